// The Linux tray facility: the icon starts in the tray that is there and
// moves whenever that changes (switching_icon.hpp); the XEmbed module is
// loaded only once an X tray is to be used. While the icon is an item and a
// watcher is there, the item watches the watcher (or, while rooms stand in
// for it, the icon does) and calls for the follower (tray_follower.hpp) when
// it goes.
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/item/item.hpp"
#include "platform/linux/switching/switching_icon.hpp"
#include "platform/linux/switching/tray_choice.hpp"
#include "platform/linux/switching/tray_follower.hpp"
#include "platform/linux/switching/x_tray_probe.hpp"
#include "platform/linux/xembed/xembed.hpp"

namespace tolvek::platform {

namespace {

// The XEmbed module, loaded on first need by whichever thread needs it.
class XembedModuleOnce {
 public:
  // Null when it cannot be loaded; that is said once, on the first try.
  const XembedModule* get() {
    std::lock_guard lock(mutex_);
    if (!tried_) {
      tried_ = true;
      ModuleProblem problem;
      module_ = load_xembed_module(problem);
      if (!module_) std::cerr << no_module_message(problem) << std::endl;
    }
    return module_ ? &*module_ : nullptr;
  }

 private:
  std::mutex mutex_;
  bool tried_ = false;
  std::optional<XembedModule> module_;
};

Backend make_status_notifier(const std::string& name, ImagePtr image, MenuBuilder menu,
                             IconHome home, std::function<void()> watcher_gone) {
  return Backend(
      new DbusTrayIcon(connect_session_bus(), name, std::move(image), std::move(menu), {},
                       std::move(home), std::move(watcher_gone), connect_session_bus),
      [](Icon* icon) { delete icon; });
}

Backend make_xembed(const XembedModule& module, const std::string& name, ImagePtr image,
                    MenuBuilder menu, IconHome home) {
  XembedIconArgs args{connect_session_bus(), name, std::move(image), std::move(menu),
                      std::move(home)};
  return Backend(module.create(args), module.destroy);
}

}  // namespace

std::unique_ptr<Icon> create_icon(std::string name, ImagePtr image, MenuBuilder menu,
                                  IconHome home) {
  auto presence = std::make_unique<WatcherPresence>();
  auto module = std::make_shared<XembedModuleOnce>();
  TrayProbes probes;
  probes.watcher = [p = presence.get()] { return p->present(); };
  probes.x_tray = probe_x_tray;
  probes.wait = [p = presence.get()](std::optional<std::chrono::milliseconds> limit) {
    return p->wait(limit);
  };

  TrayBackend first = choose_tray(probes, std::cerr);
  if (first == TrayBackend::xembed && !module->get()) first = TrayBackend::status_notifier;

  SwitchingIcon::Follower follower =
      tray_follower(std::move(presence), [module] { return module->get() != nullptr; });

  auto make = [name, module](TrayBackend backend, ImagePtr image, MenuBuilder menu, IconHome home,
                             std::function<void()> watcher_gone) {
    if (backend == TrayBackend::xembed) {
      if (const XembedModule* m = module->get()) {
        try {
          return make_xembed(*m, name, image, menu, home);
        } catch (const std::exception& e) {
          std::cerr << "Tolvek Tray: cannot show the icon in the XEmbed system tray: " << e.what()
                    << "; waiting for a StatusNotifierWatcher." << std::endl;
        }
      }
    }
    return make_status_notifier(name, std::move(image), std::move(menu), std::move(home),
                                std::move(watcher_gone));
  };

  return std::make_unique<SwitchingIcon>(first, std::move(image), std::move(menu), std::move(make),
                                         std::move(follower), std::move(home));
}

}  // namespace tolvek::platform
