/*
 * Follows XFCE's panel on the bus and turns its stored settings into one icon size. A start of the
 * panel, or a settings signal while it runs, leads to an asynchronous read of the whole channel;
 * the reply is narrowed to plain values, run through xfce_tray_icon_size and handed to set(),
 * which reports only differences. `generation_` ties late answers to the state they were asked in,
 * and `panel_running_` keeps settings signals from querying the store while no panel runs. The
 * size calculation itself uses no bus, only the map it is given.
 */
#include "platform/linux/item/xfce_tray_size.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvek::platform {

namespace {

constexpr const char* kXfconf = "org.xfce.Xfconf";
constexpr const char* kPanelChannel = "xfce4-panel";
constexpr std::chrono::seconds kReplyTimeout{10};
// The status tray's "maximum icon size" while the panel's settings don't
// say otherwise.
constexpr std::int64_t kDefaultIconSize = 22;
// Nothing drawn for a tray is larger.
constexpr std::int64_t kLargestIcon = 1024;

using Channel = std::map<std::string, XfconfValue>;

std::optional<std::int64_t> whole(const Channel& channel, const std::string& key) {
  const auto found = channel.find(key);
  if (found == channel.end()) return std::nullopt;
  if (const auto* value = std::get_if<std::int64_t>(&found->second)) return *value;
  return std::nullopt;
}

bool flag(const Channel& channel, const std::string& key) {
  const auto found = channel.find(key);
  const bool* value = found == channel.end() ? nullptr : std::get_if<bool>(&found->second);
  return value && *value;
}

// The id of the first status tray plugin ("/plugins/plugin-<id>" naming
// "systray").
std::optional<std::int64_t> first_tray(const Channel& channel) {
  constexpr std::string_view kPrefix = "/plugins/plugin-";
  // The map orders keys as text, "plugin-10" before "plugin-9", so the scan can't stop at the
  // first match; it keeps the lowest number.
  std::optional<std::int64_t> first;
  for (const auto& [key, value] : channel) {
    const auto* kind = std::get_if<std::string>(&value);
    if (!kind || *kind != "systray" || !key.starts_with(kPrefix)) continue;
    const char* begin = key.data() + kPrefix.size();
    const char* end = key.data() + key.size();
    std::int64_t id = 0;
    const auto parsed = std::from_chars(begin, end, id);
    // The id must run to the end of the key: "/plugins/plugin-7" gives 7, while a deeper key such
    // as "/plugins/plugin-7/name" is skipped.
    if (parsed.ec != std::errc() || parsed.ptr != end) continue;
    if (!first || id < *first) first = id;
  }
  return first;
}

// "/panels/panel-<n>", the panel that lists plugin `id`; empty when none does.
std::string panel_of(const Channel& channel, std::int64_t id) {
  constexpr std::string_view kIds = "/plugin-ids";
  for (const auto& [key, value] : channel) {
    const auto* ids = std::get_if<std::vector<std::int64_t>>(&value);
    if (!ids || !key.starts_with("/panels/panel-") || !key.ends_with(kIds)) continue;
    if (std::find(ids->begin(), ids->end(), id) != ids->end())
      return key.substr(0, key.size() - kIds.size());
  }
  return {};
}

std::optional<std::int64_t> whole_of(const sdbus::Variant& v) {
  if (v.containsValueOfType<std::int32_t>()) return v.get<std::int32_t>();
  if (v.containsValueOfType<std::uint32_t>()) return v.get<std::uint32_t>();
  if (v.containsValueOfType<std::int64_t>()) return v.get<std::int64_t>();
  // Values beyond the signed range are left out, since converting them would turn them negative.
  if (v.containsValueOfType<std::uint64_t>()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// The kinds of value the panel keeps; anything else is left out.
std::optional<XfconfValue> value_of(const sdbus::Variant& v) {
  // All four integer types end up as std::int64_t, so the lookups above need to test for that one
  // alone.
  if (auto n = whole_of(v)) return *n;
  if (v.containsValueOfType<bool>()) return v.get<bool>();
  if (v.containsValueOfType<std::string>()) return v.get<std::string>();
  if (v.containsValueOfType<std::vector<sdbus::Variant>>()) {
    std::vector<std::int64_t> numbers;
    for (const auto& item : v.get<std::vector<sdbus::Variant>>()) {
      if (auto n = whole_of(item)) numbers.push_back(*n);
    }
    return numbers;
  }
  return std::nullopt;
}

}  // namespace

// With a panel size of 48 and the default icon size of 22, cells are 24 wide, 48 / 24 gives 2 rows
// of 24, and the icon stays 22. Square icons with nrows 2, a panel size of 50 and an icon size of
// 32 get cells of 25, rounded down to 24.
int xfce_tray_icon_size(const Channel& channel) {
  const auto tray = first_tray(channel);
  if (!tray) return 0;
  const std::string panel = panel_of(channel, *tray);
  const auto panel_size = whole(channel, panel + "/size");
  if (panel.empty() || !panel_size || *panel_size <= 0) return 0;
  const std::string plugin = "/plugins/plugin-" + std::to_string(*tray);
  std::int64_t icon = whole(channel, plugin + "/icon-size").value_or(kDefaultIconSize);
  // 0 follows the panel's own icon size, itself 0 when the panel works it
  // out, which is not told here.
  if (icon <= 0) icon = whole(channel, panel + "/icon-size").value_or(0);
  if (icon <= 0) return 0;

  // The tray lays its icons out in rows across the panel.
  const bool single_row = flag(channel, plugin + "/single-row");
  std::int64_t cell_width = 0, cell_height = 0;
  if (flag(channel, plugin + "/square-icons")) {
    const std::int64_t rows =
        single_row ? 1 : std::max<std::int64_t>(1, whole(channel, panel + "/nrows").value_or(1));
    cell_width = cell_height = *panel_size / rows;
  } else {
    cell_width = std::min(icon + 2, *panel_size);
    const std::int64_t rows = single_row ? 1 : std::max<std::int64_t>(1, *panel_size / cell_width);
    cell_height = *panel_size / rows;
  }
  std::int64_t size = std::min({icon, cell_width, cell_height, kLargestIcon});
  // An odd size drops by one, so 1 becomes 0, the same answer as for an unknown size. The cap at
  // kLargestIcon keeps the result within int.
  size -= size % 2;
  return static_cast<int>(std::max<std::int64_t>(size, 0));
}

XfceTraySize::XfceTraySize(sdbus::IConnection& connection, std::function<void(int size)> changed)
    : changed_(std::move(changed)),
      bus_(sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus")),
      xfconf_(sdbus::createProxy(connection, kXfconf, "/org/xfce/Xfconf")) {
  // Both matches are added before the question below is sent, so a panel that starts or stops
  // meanwhile is still noticed.
  panel_match_ = connection.addMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.xfce.Panel'",
      [this](sdbus::Message& message) {
        std::string name, old_owner, new_owner;
        try {
          message >> name >> old_owner >> new_owner;
        } catch (const sdbus::Error&) {
          return;
        }
        panel_running_ = !new_owner.empty();
        if (panel_running_) {
          read_settings();
        } else {
          // A settings reply still on its way must not bring back a size after the panel has gone.
          ++generation_;
          set(0);
        }
      });
  // Any change of the panel's settings may move the tray's size.
  settings_match_ = connection.addMatch(
      "type='signal',interface='org.xfce.Xfconf',arg0='xfce4-panel'", [this](sdbus::Message&) {
        if (panel_running_) read_settings();
      });
  // The settings store is only asked while the panel runs: asked otherwise,
  // the bus would start it and it would answer with a panel not in use.
  try {
    auto call = bus_->createMethodCall("org.freedesktop.DBus", "NameHasOwner");
    call << std::string("org.xfce.Panel");
    // Captured without raising it: an owner change handled before the answer raises generation_,
    // and the answer, by then older news, is dropped.
    const std::uint64_t generation = generation_;
    bus_->callMethod(
        call,
        [this, generation](sdbus::MethodReply& reply, const sdbus::Error* error) {
          if (error || generation != generation_) return;
          bool running = false;
          try {
            reply >> running;
          } catch (const sdbus::Error&) {
            return;
          }
          panel_running_ = running;
          if (running) read_settings();
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    // Not asked: the panel's NameOwnerChanged still tells when it starts.
  }
}

// Defined here, where sdbus::IProxy is complete; the header only declares it, and the unique_ptr
// members need the full type to delete it.
XfceTraySize::~XfceTraySize() = default;

void XfceTraySize::read_settings() {
  // Reads may overlap; each raises the generation, so after several quick changes only the last
  // read's reply takes effect.
  const std::uint64_t generation = ++generation_;
  try {
    auto call = xfconf_->createMethodCall(kXfconf, "GetAllProperties");
    call << std::string(kPanelChannel) << std::string("/");
    xfconf_->callMethod(
        call,
        [this, generation](sdbus::MethodReply& reply, const sdbus::Error* error) {
          if (generation != generation_) return;
          std::map<std::string, sdbus::Variant> properties;
          try {
            if (!error) reply >> properties;
          } catch (const sdbus::Error&) {
            // A reply that fails partway is treated like an error: the map ends up empty, which
            // gives size 0.
            properties.clear();
          }
          Channel channel;
          for (const auto& [key, value] : properties) {
            if (auto v = value_of(value)) channel.emplace(key, std::move(*v));
          }
          set(xfce_tray_icon_size(channel));
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    set(0);
  }
}

void XfceTraySize::set(int size) {
  // size_ starts at 0, so a first result of 0 is not reported. The new value is stored before the
  // callback runs.
  if (size == size_) return;
  size_ = size;
  changed_(size);
}

}  // namespace tolvek::platform
