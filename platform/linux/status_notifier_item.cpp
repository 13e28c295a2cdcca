#include "platform/linux/status_notifier_item.hpp"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <tuple>
#include <vector>

#include "platform/linux/image.hpp"
#include "platform/linux/wire_pixmaps.hpp"
#include "platform/markup.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

using WirePixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<WirePixmap>, std::string, std::string>;

}  // namespace

StatusNotifierItem::StatusNotifierItem(sdbus::IConnection& connection, EventLoop& loop,
                                       ItemName name, ImagePtr image, std::string menu_path,
                                       RegistrationPace pace, std::function<void()> watcher_gone)
    : connection_(connection),
      id_(std::move(name.id)),
      title_(std::move(name.title)),
      image_(std::move(image)),
      menu_path_(std::move(menu_path)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(name.number)),
      object_(sdbus::createObject(connection, kPath)),
      registration_(connection, loop, kPath, pace, std::move(watcher_gone)),
      xfce_size_(connection, [this](int size) {
        host_size_ = size;
        offer_image();
      }) {
  offered_ = largest_for_host(image_, host_size_);
  // Everything is exported before the item is ever announced.
  register_interface();
}

StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::set_shown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  object_->emitSignal("NewStatus")
      .onInterface(kInterface)
      .withArguments(std::string(shown ? "Active" : "Passive"));
  if (shown) {
    std::vector<std::string> names{connection_.getUniqueName()};
    try {
      connection_.requestName(bus_name_);
      owns_bus_name_ = true;
      names.push_back(bus_name_);
    } catch (const sdbus::Error&) {
      // The name is taken (a process with our pid in another namespace);
      // the unique name serves as well.
    }
    registration_.start(std::move(names));
  } else {
    registration_.stop();
    if (owns_bus_name_) {
      try {
        // Hosts that found us by this name drop us with it.
        connection_.releaseName(bus_name_);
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
  object_->emitSignal("NewIcon").onInterface(kInterface);
}

void StatusNotifierItem::set_tooltip(std::string text) {
  // The monitor sets the tooltip every cycle; telling hosts only about real
  // changes spares them re-reading the tooltip (icon pixmaps included).
  if (text == tooltip_) return;
  tooltip_ = std::move(text);
  object_->emitSignal("NewToolTip").onInterface(kInterface);
}

void StatusNotifierItem::set_label(std::string label, std::string guide) {
  // Hosts redraw the panel on each announcement; the guide only matters
  // together with a label.
  if (label == label_ && guide == label_guide_) return;
  const bool announce = label != label_;
  label_ = std::move(label);
  label_guide_ = std::move(guide);
  if (announce) {
    object_->emitSignal("XAyatanaNewLabel")
        .onInterface(kInterface)
        .withArguments(label_, label_guide_);
  }
}

void StatusNotifierItem::register_interface() {
  auto text = [this](std::string StatusNotifierItem::*member) {
    return [this, member] { return this->*member; };
  };
  auto constant = [](std::string value) { return [value] { return value; }; };
  auto no_pixmaps = [] { return std::vector<WirePixmap>{}; };

  object_->registerProperty("Category").onInterface(kInterface).withGetter(constant("Hardware"));
  object_->registerProperty("Id")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::id_));
  object_->registerProperty("Title")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::title_));
  object_->registerProperty("Status").onInterface(kInterface).withGetter([this] {
    return std::string(shown_ ? "Active" : "Passive");
  });
  object_->registerProperty("WindowId").onInterface(kInterface).withGetter([] {
    return std::int32_t{0};
  });
  object_->registerProperty("IconName").onInterface(kInterface).withGetter(constant(""));
  object_->registerProperty("IconThemePath").onInterface(kInterface).withGetter(constant(""));
  object_->registerProperty(
      kInterface, "IconPixmap", "a(iiay)",
      [this](sdbus::PropertyGetReply& reply) { append_wire_pixmaps(reply, offered_.get()); });
  object_->registerProperty("OverlayIconName").onInterface(kInterface).withGetter(constant(""));
  object_->registerProperty("OverlayIconPixmap").onInterface(kInterface).withGetter(no_pixmaps);
  object_->registerProperty("AttentionIconName").onInterface(kInterface).withGetter(constant(""));
  object_->registerProperty("AttentionIconPixmap").onInterface(kInterface).withGetter(no_pixmaps);
  object_->registerProperty("AttentionMovieName").onInterface(kInterface).withGetter(constant(""));
  // Hosts re-read every property after NewToolTip and draw the item's own
  // icon beside the text, so the tooltip's optional pixmaps would only
  // double the bytes of each of those readings. Hosts read the body as
  // markup; the summary line must show verbatim.
  object_->registerProperty("ToolTip").onInterface(kInterface).withGetter([this] {
    return ToolTip(std::string(), std::vector<WirePixmap>{}, title_, escape_markup(tooltip_));
  });
  // The text some hosts draw beside the icon; empty until the program shows
  // one, so those hosts show nothing.
  object_->registerProperty("XAyatanaLabel")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::label_));
  object_->registerProperty("XAyatanaLabelGuide")
      .onInterface(kInterface)
      .withGetter(text(&StatusNotifierItem::label_guide_));
  object_->registerProperty("ItemIsMenu").onInterface(kInterface).withGetter([] { return true; });
  object_->registerProperty("Menu").onInterface(kInterface).withGetter([this] {
    return sdbus::ObjectPath(menu_path_);
  });

  // Hosts open the menu themselves (ItemIsMenu); these are accepted and
  // ignored. There is deliberately no Activate, so hosts that try it fall
  // back to the menu.
  object_->registerMethod("ContextMenu")
      .onInterface(kInterface)
      .withInputParamNames("x", "y")
      .implementedAs([](const std::int32_t&, const std::int32_t&) {});
  object_->registerMethod("SecondaryActivate")
      .onInterface(kInterface)
      .withInputParamNames("x", "y")
      .implementedAs([](const std::int32_t&, const std::int32_t&) {});
  object_->registerMethod("Scroll")
      .onInterface(kInterface)
      .withInputParamNames("delta", "orientation")
      .implementedAs([](const std::int32_t&, const std::string&) {});

  object_->registerSignal("NewTitle").onInterface(kInterface);
  object_->registerSignal("NewIcon").onInterface(kInterface);
  object_->registerSignal("NewAttentionIcon").onInterface(kInterface);
  object_->registerSignal("NewOverlayIcon").onInterface(kInterface);
  object_->registerSignal("NewToolTip").onInterface(kInterface);
  object_->registerSignal("XAyatanaNewLabel")
      .onInterface(kInterface)
      .withParameters<std::string, std::string>("label", "guide");
  object_->registerSignal("NewStatus")
      .onInterface(kInterface)
      .withParameters<std::string>("status");

  object_->finishRegistration();
}

}  // namespace tolvek::platform
