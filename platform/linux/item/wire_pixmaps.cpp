#include "platform/linux/item/wire_pixmaps.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

namespace {

// sdbus-c++ 1.2 writes a byte vector one sd-bus call per byte, about 1 ms
// for the 35 KB of an icon's sizes, and hosts read the icon again after
// every tooltip change. sd-bus itself takes each size's bytes in one call;
// the message's handle for it is a protected member, so a derived class
// may hand it out.
struct SdBusHandle : sdbus::Message {
  static sd_bus_message* of(sdbus::Message& message) {
    return static_cast<sd_bus_message*>(message.*(&SdBusHandle::msg_));
  }
};

void check(int result, const char* what) {
  if (result < 0) throw sdbus::createError(-result, what);
}

}  // namespace

void append_wire_pixmaps(sdbus::Message& message, const Image* image) {
  sd_bus_message* m = SdBusHandle::of(message);
  check(sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(iiay)"), "icon pixmaps");
  if (image) {
    for (const Pixmap& p : image->pixmaps) {
      check(sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "iiay"), "icon pixmap");
      check(sd_bus_message_append(m, "ii", std::int32_t{p.width}, std::int32_t{p.height}),
            "icon pixmap size");
      check(sd_bus_message_append_array(m, SD_BUS_TYPE_BYTE, p.argb.data(), p.argb.size()),
            "icon pixmap bytes");
      check(sd_bus_message_close_container(m), "icon pixmap");
    }
  }
  check(sd_bus_message_close_container(m), "icon pixmaps");
}

}  // namespace tolvek::platform
