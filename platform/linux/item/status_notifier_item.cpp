#include "platform/linux/item/status_notifier_item.hpp"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <tuple>
#include <vector>

#include "platform/linux/images/images.hpp"
#include "platform/linux/item/wire_pixmaps.hpp"
#include "platform/markup.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

using WirePixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<WirePixmap>, std::string, std::string>;

}  // namespace

StatusNotifierItem::Bus::Bus(sdbus::IConnection& connection, EventLoop& loop, RegistrationPace pace,
                             std::function<void()> watcher_gone, std::function<void(int)> host_size)
    : connection(connection),
      object(sdbus::createObject(connection, kPath)),
      registration(connection, loop, kPath, pace, std::move(watcher_gone)),
      xfce_size(connection, std::move(host_size)) {}

StatusNotifierItem::StatusNotifierItem(sdbus::IConnection& connection, EventLoop& loop,
                                       ItemName name, ImagePtr image, std::string menu_path,
                                       RegistrationPace pace, std::function<void()> watcher_gone)
    : loop_(loop),
      pace_(pace),
      watcher_gone_(std::move(watcher_gone)),
      id_(std::move(name.id)),
      title_(std::move(name.title)),
      image_(std::move(image)),
      menu_path_(std::move(menu_path)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(name.number)) {
  offered_ = largest_for_host(image_, host_size_);
  join_bus(connection);
}

StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::join_bus(sdbus::IConnection& connection) {
  if (bus_) return;
  bus_ = std::make_unique<Bus>(connection, loop_, pace_, watcher_gone_, [this](int size) {
    host_size_ = size;
    offer_image();
  });
  if (listed_) bus_->registration.on_confirmed(listed_);
  // Everything is exported before the item is ever announced.
  register_interface();
  if (shown_) announce(true);
}

void StatusNotifierItem::leave_bus() {
  // No NewStatus and no releasing of the name first: a host that starts
  // reading the item on NewStatus and finds its name gone midway can fall
  // over. The connection's end takes the name and the registration along.
  bus_.reset();
  owns_bus_name_ = false;
}

void StatusNotifierItem::on_listed(std::function<void()> listed) {
  listed_ = std::move(listed);
  if (bus_) bus_->registration.on_confirmed(listed_);
}

void StatusNotifierItem::emit(const char* signal) {
  if (bus_) bus_->object->emitSignal(signal).onInterface(kInterface);
}

void StatusNotifierItem::set_shown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (!bus_) return;
  bus_->object->emitSignal("NewStatus")
      .onInterface(kInterface)
      .withArguments(std::string(shown ? "Active" : "Passive"));
  announce(shown);
}

void StatusNotifierItem::announce(bool shown) {
  sdbus::IConnection& connection = bus_->connection;
  if (shown) {
    std::vector<std::string> names{connection.getUniqueName()};
    try {
      connection.requestName(bus_name_);
      owns_bus_name_ = true;
      names.push_back(bus_name_);
    } catch (const sdbus::Error&) {
      // The name is taken (a process with our pid in another namespace);
      // the unique name serves as well.
    }
    bus_->registration.start(std::move(names));
  } else {
    bus_->registration.stop();
    if (owns_bus_name_) {
      try {
        // Hosts that found us by this name drop us with it.
        connection.releaseName(bus_name_);
      } catch (const sdbus::Error&) {
      }
      owns_bus_name_ = false;
    }
  }
}

void StatusNotifierItem::set_image(ImagePtr image) {
  if (!image || image == image_) return;
  image_ = std::move(image);
  offer_image();
}

void StatusNotifierItem::offer_image() {
  offered_ = largest_for_host(image_, host_size_);
  emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string text) {
  // The monitor sets the tooltip every cycle; telling hosts only about real
  // changes spares them re-reading the tooltip (icon pixmaps included).
  if (text == tooltip_) return;
  tooltip_ = std::move(text);
  emit("NewToolTip");
}

void StatusNotifierItem::set_label(std::string label, std::string guide) {
  // Hosts redraw the panel on each announcement; the guide only matters
  // together with a label.
  if (label == label_ && guide == label_guide_) return;
  const bool changed = label != label_;
  label_ = std::move(label);
  label_guide_ = std::move(guide);
  if (changed && bus_) {
    bus_->object->emitSignal("XAyatanaNewLabel")
        .onInterface(kInterface)
        .withArguments(label_, label_guide_);
  }
}

void StatusNotifierItem::register_interface() {
  sdbus::IObject& object = *bus_->object;
  auto text = [this](std::string StatusNotifierItem::*member) {
    return [this, member] { return this->*member; };
  };
  auto constant = [](std::string value) { return [value] { return value; }; };
  auto no_pixmaps = [] { return std::vector<WirePixmap>{}; };

  object.registerProperty("Category").onInterface(kInterface).withGetter(constant("Hardware"));
  object.registerProperty("Id").onInterface(kInterface).withGetter(text(&StatusNotifierItem::id_));
  object.registerProperty("Title")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::title_));
  object.registerProperty("Status").onInterface(kInterface).withGetter([this] {
    return std::string(shown_ ? "Active" : "Passive");
  });
  object.registerProperty("WindowId").onInterface(kInterface).withGetter([] {
    return std::int32_t{0};
  });
  object.registerProperty("IconName").onInterface(kInterface).withGetter(constant(""));
  object.registerProperty("IconThemePath").onInterface(kInterface).withGetter(constant(""));
  object.registerProperty(
      kInterface, "IconPixmap", "a(iiay)",
      [this](sdbus::PropertyGetReply& reply) { append_wire_pixmaps(reply, offered_.get()); });
  object.registerProperty("OverlayIconName").onInterface(kInterface).withGetter(constant(""));
  object.registerProperty("OverlayIconPixmap").onInterface(kInterface).withGetter(no_pixmaps);
  object.registerProperty("AttentionIconName").onInterface(kInterface).withGetter(constant(""));
  object.registerProperty("AttentionIconPixmap").onInterface(kInterface).withGetter(no_pixmaps);
  object.registerProperty("AttentionMovieName").onInterface(kInterface).withGetter(constant(""));
  // Hosts re-read every property after NewToolTip and draw the item's own
  // icon beside the text, so the tooltip's optional pixmaps would only
  // double the bytes of each of those readings. Hosts read the body as
  // markup; the summary line must show verbatim.
  object.registerProperty("ToolTip").onInterface(kInterface).withGetter([this] {
    return ToolTip(std::string(), std::vector<WirePixmap>{}, title_, escape_markup(tooltip_));
  });
  // The text some hosts draw beside the icon; empty until the program shows
  // one, so those hosts show nothing.
  object.registerProperty("XAyatanaLabel")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::label_));
  object.registerProperty("XAyatanaLabelGuide")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::label_guide_));
  object.registerProperty("ItemIsMenu").onInterface(kInterface).withGetter([] { return true; });
  object.registerProperty("Menu").onInterface(kInterface).withGetter([this] {
    return sdbus::ObjectPath(menu_path_);
  });

  // Hosts open the menu themselves (ItemIsMenu); these are accepted and
  // ignored. There is deliberately no Activate, so hosts that try it fall
  // back to the menu.
  object.registerMethod("ContextMenu")
      .onInterface(kInterface)
      .withInputParamNames("x", "y")
      .implementedAs([](const std::int32_t&, const std::int32_t&) {});
  object.registerMethod("SecondaryActivate")
      .onInterface(kInterface)
      .withInputParamNames("x", "y")
      .implementedAs([](const std::int32_t&, const std::int32_t&) {});
  object.registerMethod("Scroll")
      .onInterface(kInterface)
      .withInputParamNames("delta", "orientation")
      .implementedAs([](const std::int32_t&, const std::string&) {});

  object.registerSignal("NewTitle").onInterface(kInterface);
  object.registerSignal("NewIcon").onInterface(kInterface);
  object.registerSignal("NewAttentionIcon").onInterface(kInterface);
  object.registerSignal("NewOverlayIcon").onInterface(kInterface);
  object.registerSignal("NewToolTip").onInterface(kInterface);
  object.registerSignal("XAyatanaNewLabel")
      .onInterface(kInterface)
      .withParameters<std::string, std::string>("label", "guide");
  object.registerSignal("NewStatus").onInterface(kInterface).withParameters<std::string>("status");

  object.finishRegistration();
}

}  // namespace tolvek::platform
