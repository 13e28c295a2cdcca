#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/bus_harness.hpp"

typedef struct _XDisplay Display;

namespace tolvek::testing {

// A private Xvfb server on a free display number.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  // ":N"
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A private Wayland compositor (Debian's weston, headless): a live socket
// that GTK would take over X if it were allowed to choose.
class WaylandCompositor {
 public:
  WaylandCompositor();
  ~WaylandCompositor();
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;
  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for its clients.
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& socket() const { return socket_; }

 private:
  pid_t pid_ = -1;
  std::string runtime_dir_;
  std::string socket_ = "wayland-tolvek";
};

struct DockedIcon {
  unsigned long window = 0;
  int x = 0;  // root coordinates of the icon's top left corner
  int y = 0;
  int size = 0;
};

// A freedesktop system tray in its simplest form, as XEmbed-only panels
// are: owns _NET_SYSTEM_TRAY_S0, announces itself with MANAGER, and docks
// every window that asks, side by side at kIconSize pixels.
class StandInTray {
 public:
  static constexpr int kIconSize = 24;

  explicit StandInTray(const std::string& display);
  ~StandInTray();
  StandInTray(const StandInTray&) = delete;
  StandInTray& operator=(const StandInTray&) = delete;

  // Icons docked now (those that left again are gone from the list).
  std::vector<DockedIcon> docked() const;

 private:
  void serve();
  void dock(unsigned long window);

  Display* display_ = nullptr;
  unsigned long tray_ = 0;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<DockedIcon> docked_;
  std::thread thread_;
};

// What a user does on the display: moves the pointer, clicks, types, and
// looks at the screen.
class XUser {
 public:
  explicit XUser(const std::string& display);
  ~XUser();
  XUser(const XUser&) = delete;
  XUser& operator=(const XUser&) = delete;

  void move(int x, int y);
  void click(int x, int y, int button = 1);
  // A key by its keysym name ("Down", "Return").
  void key(const std::string& name);
  // Share of a window's pixels within `tolerance` of the colour, 0 to 1.
  double share_of_colour(unsigned long window, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         int tolerance = 40);

 private:
  Display* display_ = nullptr;
};

std::vector<std::string> split(const std::string& text, char separator);

// What the GTK observer module (gtk_observer.cpp) wrote to `log` for what
// appeared on screen: the lines of one kind, each as its fields after the kind.
std::vector<std::vector<std::string>> observed(const std::filesystem::path& log,
                                               const std::string& kind);

}  // namespace tolvek::testing
