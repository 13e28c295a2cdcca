/*
 * Puts a real D-Bus tray icon on a given bus and runs its loop on a second thread, so a test can
 * drive it through icon() and check what arrives on the bus. The constructor connects and starts
 * the thread; finish(), which the destructor also calls, ends the loop and joins.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/linux/image.hpp"
#include "platform/linux/tray_icon.hpp"

namespace tolvek::testing {

inline platform::ImagePtr solid_image(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto image = std::make_shared<platform::Image>();
  for (int size : platform::kIconSizes) {
    platform::Pixmap pixmap{size, size, {}};
    // Four bytes a pixel, alpha first: solid_image(200, 100, 50) repeats 255, 200, 100, 50.
    for (int i = 0; i < size * size; ++i) pixmap.argb.insert(pixmap.argb.end(), {255, r, g, b});
    image->pixmaps.push_back(std::move(pixmap));
  }
  return image;
}

// The icon running on an event thread of its own, with a setup routine that
// only waits for the end; the test thread plays the monitor thread.
class RunningIcon {
 public:
  RunningIcon(const std::string& address, platform::MenuBuilder menu,
              std::function<void(platform::Icon&)> setup = nullptr,
              platform::ImagePtr image = solid_image(200, 100, 50)) {
    auto connection = sdbus::createSessionBusConnectionWithAddress(address);
    // Read before the connection is moved into the icon.
    unique_name_ = connection->getUniqueName();
    icon_ = std::make_unique<platform::DbusTrayIcon>(std::move(connection), "Test Tray",
                                                     std::move(image), std::move(menu));
    if (!setup) {
      // Shared because std::function needs a copyable callable, which a plain future would
      // prevent.
      setup = [done = done_.get_future().share()](platform::Icon&) { done.wait(); };
    }
    thread_ = std::thread([this, setup = std::move(setup)] {
      try {
        icon_->run(setup);
      } catch (const std::exception& e) {
        // An exception leaving the thread would terminate the whole test program.
        failure_ = e.what();
      }
    });
  }

  ~RunningIcon() { finish(); }

  void finish() {
    // Makes a second call harmless: set_value() would throw if repeated.
    if (!thread_.joinable()) return;
    // Releases the default setup first; still waiting, it would block the join.
    done_.set_value();
    icon_->set_visible(false);
    icon_->stop();
    thread_.join();
  }

  platform::Icon& icon() { return *icon_; }
  const std::string& unique_name() const { return unique_name_; }
  std::thread::id event_thread() const { return thread_.get_id(); }
  const std::string& failure() const { return failure_; }

 private:
  std::string unique_name_;
  std::unique_ptr<platform::DbusTrayIcon> icon_;
  std::promise<void> done_;
  std::thread thread_;
  std::string failure_;
};

}  // namespace tolvek::testing
