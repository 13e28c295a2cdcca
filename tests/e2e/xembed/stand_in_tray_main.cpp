// The end-to-end tests' XEmbed tray on a private Xvfb display, as a program
// of its own for scripts/resource-check. It prints, one line each:
//   display :N          once the display and the tray are up
//   docked              when an icon docks
//   shows COLOUR        when the band colour the docked icon shows changes
// and ends, taking the display with it, on SIGTERM or SIGINT.
#include <signal.h>

#include <ctime>
#include <iostream>
#include <string>

#include "tests/e2e/xembed/x_harness.hpp"

namespace {

struct BandColour {
  const char* name;
  std::uint8_t r, g, b;
};

// The discs of the six icons.
constexpr BandColour kBands[] = {
    {"grey", 0xA3, 0xA3, 0xA3},   {"green", 0x3F, 0xB9, 0x4A},  {"greenyellow", 0xA8, 0xD8, 0x2C},
    {"yellow", 0xF6, 0xD3, 0x1A}, {"orange", 0xF7, 0x8A, 0x1E}, {"red", 0xE8, 0x3B, 0x32},
};

std::string shown_band(tolvek::testing::XUser& user, unsigned long window) {
  const char* best = "nothing";
  double most = 0.1;
  for (const BandColour& band : kBands) {
    const double share = user.share_of_colour(window, band.r, band.g, band.b, 12);
    if (share > most) {
      most = share;
      best = band.name;
    }
  }
  return best;
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  try {
    // Xvfb inherits the signal mask, and must still end on SIGTERM.
    tolvek::testing::XServer server;
    // Blocked before the tray's thread starts, so only sigtimedwait sees them.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    tolvek::testing::StandInTray tray(server.display());
    tolvek::testing::XUser user(server.display());
    std::cout << "display " << server.display() << std::endl;
    unsigned long docked = 0;
    std::string band;
    const timespec pause{0, 500'000'000};
    while (sigtimedwait(&stop, nullptr, &pause) < 0) {
      const auto icons = tray.docked();
      if (icons.empty()) continue;
      if (icons.front().window != docked) {
        docked = icons.front().window;
        band.clear();
        std::cout << "docked" << std::endl;
      }
      if (std::string now = shown_band(user, docked); now != band) {
        band = now;
        std::cout << "shows " << band << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "stand-in tray: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
