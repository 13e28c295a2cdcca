#pragma once

#include <glib.h>

#include <exception>
#include <functional>

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// Serves a bus connection from the GLib main loop, so the toolkit's thread
// is also the one thread that touches the bus. `lost` is called once, on
// that thread, when the connection fails.
class BusSource {
 public:
  BusSource(sdbus::IConnection& connection, std::function<void(std::exception_ptr)> lost);
  ~BusSource();
  BusSource(const BusSource&) = delete;
  BusSource& operator=(const BusSource&) = delete;

 private:
  struct Source;
  static gboolean prepare(GSource* source, gint* timeout);
  static gboolean check(GSource* source);
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);

  Source* source_;
};

}  // namespace tolvek::platform
