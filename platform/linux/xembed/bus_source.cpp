#include "platform/linux/xembed/bus_source.hpp"

#include <poll.h>

#include <sdbus-c++/sdbus-c++.h>
#include <stdexcept>
#include <string>

#include "platform/linux/item/item.hpp"

namespace tolvek::platform {

struct BusSource::Source {
  GSource base;
  sdbus::IConnection* connection;
  std::function<void(std::exception_ptr)>* lost;
  gpointer tag;
  short events;
  gint64 deadline;  // monotonic microseconds; -1: none
  bool failed;
};

namespace {

GSourceFuncs bus_source_funcs = {};

}  // namespace

BusSource::BusSource(sdbus::IConnection& connection, std::function<void(std::exception_ptr)> lost) {
  bus_source_funcs.prepare = &BusSource::prepare;
  bus_source_funcs.check = &BusSource::check;
  bus_source_funcs.dispatch = &BusSource::dispatch;
  source_ = reinterpret_cast<Source*>(g_source_new(&bus_source_funcs, sizeof(Source)));
  source_->connection = &connection;
  source_->lost = new std::function<void(std::exception_ptr)>(std::move(lost));
  source_->failed = false;
  source_->deadline = -1;
  const auto data = connection.getEventLoopPollData();
  source_->events = data.events;
  source_->tag =
      g_source_add_unix_fd(&source_->base, data.fd, static_cast<GIOCondition>(data.events));
  g_source_attach(&source_->base, nullptr);
}

BusSource::~BusSource() {
  g_source_destroy(&source_->base);
  delete source_->lost;
  g_source_unref(&source_->base);
}

gboolean BusSource::prepare(GSource* base, gint* timeout) {
  auto* source = reinterpret_cast<Source*>(base);
  *timeout = -1;
  source->deadline = -1;
  if (source->failed) return FALSE;
  try {
    // sd-bus asks for POLLOUT only while it has something to send, and its
    // timeout is that of the earliest pending call (0: messages already
    // read and waiting).
    const auto data = source->connection->getEventLoopPollData();
    // Changing the fd's events wakes the loop, so only real changes do it.
    if (data.events != source->events) {
      source->events = data.events;
      g_source_modify_unix_fd(base, source->tag, static_cast<GIOCondition>(data.events));
    }
    *timeout = data.getPollTimeout();
  } catch (const sdbus::Error&) {
    return TRUE;  // dispatch finds out what is wrong
  }
  if (*timeout == 0) return TRUE;
  if (*timeout > 0) source->deadline = g_get_monotonic_time() + gint64{*timeout} * 1000;
  return FALSE;
}

gboolean BusSource::check(GSource* base) {
  auto* source = reinterpret_cast<Source*>(base);
  if (source->failed) return FALSE;
  // A pending call's timeout is due even though the fd is quiet. (Checking
  // by the clock rather than always saying yes: every dispatch wakes the
  // loop once more, so "always ready" would spin.)
  if (source->deadline >= 0 && g_get_monotonic_time() >= source->deadline) return TRUE;
  return g_source_query_unix_fd(base, source->tag) != 0;
}

gboolean BusSource::dispatch(GSource* base, GSourceFunc, gpointer) {
  auto* source = reinterpret_cast<Source*>(base);
  const auto events = g_source_query_unix_fd(base, source->tag);
  try {
    bool worked = false;
    while (source->connection->processPendingRequest()) worked = true;
    if (!worked && (events & (G_IO_HUP | G_IO_ERR | G_IO_NVAL))) {
      throw BusLost("the bus connection hung up");
    }
  } catch (const sdbus::Error& e) {
    source->failed = true;
    (*source->lost)(
        std::make_exception_ptr(BusLost("lost the D-Bus session bus: " + e.getMessage())));
  } catch (const BusLost&) {
    source->failed = true;
    (*source->lost)(std::current_exception());
  }
  if (source->failed) g_source_remove_unix_fd(base, source->tag);
  return G_SOURCE_CONTINUE;
}

}  // namespace tolvek::platform
