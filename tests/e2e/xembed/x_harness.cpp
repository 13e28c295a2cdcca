/*
 * Gives the tests a private X screen, a system tray on it and a simulated user. An Xvfb process
 * reports the display number that the tray and the user then open, each over its own connection.
 * The tray claims the tray selection, then a thread answers dock requests and keeps a
 * mutex-guarded list of icons that tests copy. Input is faked through XTest, and results are read
 * back as pixels or as lines of the GTK observer's log. The server must outlive whatever is
 * connected to it.
 */
#include "tests/e2e/xembed/x_harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tolvek::testing {

namespace {

// Windows come and go under the tests' feet (an icon leaving the tray);
// Xlib's default handler would end the test process over that.
int ignore_x_error(Display*, XErrorEvent*) {
  // Xlib ignores this value. With the handler in place a failed request shows up only in what the
  // call returns, such as a zero status or a null image, so callers check those.
  return 0;
}

}  // namespace

XServer::XServer() {
  XSetErrorHandler(ignore_x_error);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The write end keeps its number across the spawn, so the number passed as text is valid in Xvfb
  // too.
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd,   "-screen", "0",
                                   "640x480x24",    "-nolisten",  "tcp"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Xvfb must hold the last write end: if it dies before reporting, the read loop below then sees
  // end of file and number stays empty. With this copy still open, the loop would block forever.
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  // If Xvfb writes "99" and a newline, the loop stops at the newline and display_ becomes ":99".
  display_ = ":" + number;
}

XServer::~XServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

namespace {

Atom atom(Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

// Tells the icon that it now sits inside the tray. With an empty event mask the X server delivers
// the message to the client that created the window, whatever events it selected.
void send_xembed_notify(Display* display, Window icon, Window tray) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = icon;
  event.xclient.message_type = atom(display, "_XEMBED");
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
  event.xclient.data.l[3] = static_cast<long>(tray);
  event.xclient.data.l[4] = 0;  // protocol version
  XSendEvent(display, icon, False, NoEventMask, &event);
}

}  // namespace

StandInTray::StandInTray(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
  const Window root = DefaultRootWindow(display_);
  // A panel strip along the top of the screen.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0x303030;
  // Keeps a window manager from moving or framing the strip. It stays at 0,0, so an icon's
  // position in the tray is also its position on the screen.
  attributes.override_redirect = True;
  tray_ = XCreateWindow(display_, root, 0, 0, 320, kIconSize, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  // Substructure events report icons being destroyed, unmapped or moved to another parent, which
  // is how serve learns that one has left.
  XSelectInput(display_, tray_, SubstructureNotifyMask | StructureNotifyMask);
  XMapWindow(display_, tray_);
  long orientation = 0;  // horizontal
  XChangeProperty(display_, tray_, atom(display_, "_NET_SYSTEM_TRAY_ORIENTATION"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&orientation), 1);
  const Atom selection = atom(display_, "_NET_SYSTEM_TRAY_S0");
  XSetSelectionOwner(display_, selection, tray_, CurrentTime);

  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = atom(display_, "MANAGER");
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(tray_);
  // Announces the tray to clients already waiting for one. It follows the selection claim, so a
  // client that reacts by looking up the owner finds tray_.
  XSendEvent(display_, root, False, StructureNotifyMask, &manager);
  XSync(display_, False);
  // Started last because serve takes over the connection, and the setup above uses it without a
  // lock.
  thread_ = std::thread([this] { serve(); });
}

StandInTray::~StandInTray() {
  if (thread_.joinable()) {
    // The byte wakes serve out of its endless poll. The join must come before the pipe and the
    // display are closed, since the thread uses both.
    [[maybe_unused]] auto written = write(stop_pipe_[1], "x", 1);
    thread_.join();
  }
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  if (display_) XCloseDisplay(display_);
}

std::vector<DockedIcon> StandInTray::docked() const {
  std::lock_guard lock(mutex_);
  return docked_;
}

void StandInTray::serve() {
  const Atom opcode = atom(display_, "_NET_SYSTEM_TRAY_OPCODE");
  while (true) {
    // Drains Xlib's own queue before sleeping: events already read from the socket would not wake
    // poll. XPending also flushes requests still waiting to go out.
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == opcode &&
          event.xclient.data.l[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
        dock(static_cast<Window>(event.xclient.data.l[2]));
      } else if (event.type == DestroyNotify || event.type == UnmapNotify ||
                 (event.type == ReparentNotify && event.xreparent.parent != tray_)) {
        const Window gone = event.type == DestroyNotify ? event.xdestroywindow.window
                            : event.type == UnmapNotify ? event.xunmap.window
                                                        : event.xreparent.window;
        std::lock_guard lock(mutex_);
        std::erase_if(docked_, [gone](const DockedIcon& icon) { return icon.window == gone; });
      }
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

void StandInTray::dock(unsigned long window) {
  int x = 0;
  {
    std::lock_guard lock(mutex_);
    // Places the new icon right of the rightmost one; gaps are not refilled. If kIconSize were 24,
    // icons at 0 and 48 would put the next at 72.
    for (const auto& icon : docked_) x = std::max(x, icon.x + icon.size);
  }
  XSelectInput(display_, window, StructureNotifyMask);
  XReparentWindow(display_, window, tray_, x, 0);
  XResizeWindow(display_, window, kIconSize, kIconSize);
  send_xembed_notify(display_, window, tray_);
  XMapRaised(display_, window);
  // Waits until the server has handled the requests above, so an icon is listed by docked() only
  // after that. The mutex is not held during this round trip.
  XSync(display_, False);
  std::lock_guard lock(mutex_);
  docked_.push_back({window, x, 0, kIconSize});
}

XUser::XUser(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
}

XUser::~XUser() {
  XCloseDisplay(display_);
}

void XUser::move(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

void XUser::click(int x, int y, int button) {
  // A faked button event carries no position; it lands wherever the pointer is, so the move comes
  // first.
  move(x, y);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  XSync(display_, False);
}

void XUser::key(const std::string& name) {
  // Takes a keysym name such as "Return". No modifier is pressed, so "A" on a usual layout types a
  // lower-case a.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

double XUser::share_of_colour(unsigned long window, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                              int tolerance) {
  XWindowAttributes attributes;
  // A window that is gone or not viewable counts as showing none of the colour; XGetImage would
  // fail on it.
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) {
    return 0;
  }
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  int matching = 0;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Assumes red, green and blue from the high byte down, as on the 24-bit screen: 0xF78A1E
      // splits into 247, 138 and 30.
      const int pr = static_cast<int>((pixel >> 16) & 0xff);
      const int pg = static_cast<int>((pixel >> 8) & 0xff);
      const int pb = static_cast<int>(pixel & 0xff);
      if (std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance &&
          std::abs(pb - b) <= tolerance) {
        ++matching;
      }
    }
  }
  XDestroyImage(image);
  // The share is of the whole window, background included: 144 matching pixels in a 24 by 24 icon
  // give 0.25.
  return static_cast<double>(matching) / (attributes.width * attributes.height);
}

// Keeps empty parts between separators but not one after the last: "a,,b" gives three parts, "a,"
// gives one, and empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Returns the matching lines in log order without their kind: "menu", "|Open" and "-|Quit" on one
// line yield the last two. A log that does not exist yet yields an empty result, so it can be
// polled.
std::vector<std::vector<std::string>> observed(const std::filesystem::path& log,
                                               const std::string& kind) {
  std::vector<std::vector<std::string>> result;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    auto fields = split(line, '\t');
    if (!fields.empty() && fields[0] == kind) {
      fields.erase(fields.begin());
      result.push_back(fields);
    }
  }
  return result;
}

}  // namespace tolvek::testing
