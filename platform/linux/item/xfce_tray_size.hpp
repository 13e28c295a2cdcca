#pragma once

#include <sdbus-c++/IConnection.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace sdbus {
class IProxy;
}

namespace tolvek::platform {

// One property of XFCE's settings store, as the panel keeps it.
using XfconfValue = std::variant<std::int64_t, bool, std::string, std::vector<std::int64_t>>;

// The size XFCE's status tray draws item icons at, from the properties of
// the "xfce4-panel" channel: its "maximum icon size", held to the rows of its
// panel and rounded down to an even size. 0 when the channel has no status
// tray or its panel's size is not there.
int xfce_tray_icon_size(const std::map<std::string, XfconfValue>& panel_channel);

// XFCE's panel shows the largest pixmap an item offers, scaled down to the
// size of its tray, which blurs pixel-drawn digits. This tells the item that
// size while XFCE's panel runs, and again whenever its settings change; 0
// when the panel is not there or its tray's size can't be told. Lives on the
// event thread; the replies come in its loop.
class XfceTraySize {
 public:
  XfceTraySize(sdbus::IConnection& connection, std::function<void(int size)> changed);
  ~XfceTraySize();
  XfceTraySize(const XfceTraySize&) = delete;
  XfceTraySize& operator=(const XfceTraySize&) = delete;

 private:
  void read_settings();
  void set(int size);

  std::function<void(int)> changed_;
  std::unique_ptr<sdbus::IProxy> bus_;
  std::unique_ptr<sdbus::IProxy> xfconf_;
  sdbus::Slot panel_match_;
  sdbus::Slot settings_match_;
  bool panel_running_ = false;
  // Replies to an earlier question carry an older generation and are ignored.
  std::uint64_t generation_ = 0;
  int size_ = 0;
};

}  // namespace tolvek::platform
