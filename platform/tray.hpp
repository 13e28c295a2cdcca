#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rgba_image.hpp"

namespace tolvek::platform {

// An image the tray facility can show; what it holds depends on the backend.
struct Image;
using ImagePtr = std::shared_ptr<const Image>;

// Loads a PNG file. Throws std::runtime_error naming the file and the reason.
ImagePtr load_image(const std::filesystem::path& path);

// An image the program draws itself: `render` returns the picture at a
// size x size the facility needs (it may ask for several, now or later, on
// its own thread); each size is drawn once and kept with the image.
ImagePtr image_from_pixels(std::function<RgbaImage(int size)> render);

class Icon;
struct MenuItem;

using MenuBuilder = std::function<std::vector<MenuItem>()>;

struct MenuItem {
  std::string label;
  // Called on the event thread when the user chooses the item; empty: none.
  std::function<void(Icon&, const MenuItem&)> action;
  bool enabled = true;
  bool radio = false;
  // Evaluated when the menu is built; empty: never checked.
  std::function<bool(const MenuItem&)> checked;
  // Builds the item's submenu; empty: no submenu.
  MenuBuilder submenu;
  // The submenu is built only as it opens, where the facility can tell, and
  // not with the rest of the menu: for long lists whose labels follow the
  // readings, which would otherwise be built every time the menu is.
  bool submenu_when_opened = false;
  // Shown beside the label where the facility shows item icons; null: none.
  ImagePtr icon;
};

// A button on a notification, where the notification server offers them.
struct NotificationAction {
  std::string key;    // the action's name for the server
  std::string label;  // the button's text
  // Called on the event thread when the user chooses the button.
  std::function<void(Icon&)> run;
};

// Who a room's own icon is, for hosts that remember icons across restarts
// (order, "always show").
struct RoomIdentity {
  std::string key;    // the sensor's device key
  std::string id;     // "tolvek-tray-" and the key's id: the same in every run
  std::string title;  // "Tolvek Tray: " and the room's name, or its key
};

// The notification-area icon. Operations marked "any thread" may be called
// from the monitor thread; the backend hands them to its event thread.
class Icon {
 public:
  virtual ~Icon() = default;

  // Runs the event loop on the calling thread until stop(); starts `setup`
  // once, with this icon, on a thread of its own, and joins it before
  // returning.
  virtual void run(std::function<void(Icon&)> setup) = 0;
  // Ends the event loop so that run() returns.
  virtual void stop() = 0;

  // Any thread. True shows the icon, false hides it.
  virtual void set_visible(bool visible) = 0;
  virtual bool visible() const = 0;
  // Any thread. Sleeps for `seconds`, returning early once the icon is hidden.
  virtual void sleep(double seconds) = 0;

  // Any thread.
  virtual void set_image(ImagePtr image) = 0;
  virtual void set_tooltip(std::string text) = 0;
  virtual void rebuild_menu() = 0;
  // Any thread. The menu builder is asked again; where the new menu has the
  // same items in the same places, only the labels that changed are updated
  // in place (also in a menu that is open), otherwise the menu is rebuilt.
  // For texts that follow the readings, which a rebuild would make a host
  // fetch the whole menu for.
  virtual void refresh_menu_labels() { rebuild_menu(); }
  virtual void show_notification(std::string message, std::string title) = 0;
  virtual void withdraw_notification() = 0;
  // Any thread. As show_notification, with `action` as a button where the
  // notification server offers actions; the others show it without.
  virtual void show_notification_with_action(std::string message, std::string title,
                                             NotificationAction /*action*/) {
    show_notification(std::move(message), std::move(title));
  }
  // Any thread. An alert that must reach the user even in "do not disturb":
  // as show_notification (with `action` as its button, when given), sent as
  // critical where notifications have an urgency; elsewhere like any alert.
  virtual void show_critical_notification(std::string message, std::string title,
                                          std::optional<NotificationAction> action) {
    if (action) {
      show_notification_with_action(std::move(message), std::move(title), std::move(*action));
    } else {
      show_notification(std::move(message), std::move(title));
    }
  }
  // Any thread. A notice: something the program tells the user that is not
  // a CO2 alert (another start, no scanner, a settings mistake). `kind`
  // names it; each kind has at most one on screen, and a notice never
  // replaces or withdraws an alert (on Windows, where an icon has one
  // balloon, it waits while an alert is shown). Backends that can't keep
  // them apart show it as a notification.
  virtual void show_notice(std::string /*kind*/, std::string message, std::string title) {
    show_notification(std::move(message), std::move(title));
  }
  // Monitor thread. A second icon, for one room: shown in the tray in this
  // icon's place while any room icon lives, removed when destroyed. Its
  // visible flag, sleep and stop are this icon's, so Quit from its menu ends
  // the program. Null where the facility shows only one icon.
  virtual std::unique_ptr<Icon> add_room_icon(RoomIdentity /*room*/, ImagePtr /*image*/,
                                              MenuBuilder /*menu*/) {
    return nullptr;
  }
  // Any thread. Withdraws the notice of `kind`, if shown or waiting; never
  // an alert.
  virtual void withdraw_notice(std::string /*kind*/) {}
  // Any thread. Text shown beside the icon where the tray has room for it,
  // and the widest text it will hold, so the panel keeps its width. Trays
  // without a label ignore it.
  virtual void set_label(std::string /*label*/, std::string /*guide*/) {}
};

// Where the user finds the icon, as the facility sees it at one moment.
enum class IconPlace {
  notification_area,  // Windows: maybe among the hidden icons
  panel_tray,         // a panel's tray shows it
  no_tray,            // no tray shows it (yet)
};

// What ties the icon to the home it watches, so that another start of the
// program for the same home can reach this copy.
struct IconHome {
  // The home's hash (as claim_home takes it); empty: nothing is tied.
  std::string hash;
  // Called on the event thread, with this icon, when another start for the
  // same home asks this copy to say that it runs. Must not wait.
  std::function<void(Icon&, IconPlace)> another_start;
  // Called on the event thread, with this icon, when another copy turns out
  // to run for the same home (one that got past the claim, as an older
  // version keeping its claim elsewhere would). Must not wait.
  std::function<void(Icon&)> another_copy;
};

// Creates the icon, hidden until its visible flag is set. The facility calls
// `menu` whenever it builds the menu.
std::unique_ptr<Icon> create_icon(std::string name, ImagePtr image, MenuBuilder menu,
                                  IconHome home = {});

}  // namespace tolvek::platform
