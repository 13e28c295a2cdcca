/*
 * Turns calls on an item into tasks for the event loop. Each task shares ownership of the parts
 * and looks for the one it needs only when it runs, since the item may go between posting and
 * running. Arguments travel inside the task, so nothing refers back to the caller's strings or
 * images.
 */
#include "platform/linux/item/item_icon.hpp"

#include <utility>

namespace tolvek::platform {

ItemIcon::ItemIcon(EventLoop& loop, Icon& actions_icon)
    : loop_(loop), actions_icon_(actions_icon) {}

void ItemIcon::set_image(ImagePtr image) {
  // mutable lets the task move the captured image on; in a const lambda std::move would only copy
  // it.
  loop_.post([parts = parts_, image = std::move(image)]() mutable {
    if (parts->item) parts->item->set_image(std::move(image));
  });
}

void ItemIcon::set_tooltip(std::string text) {
  // The monitor hands over the tooltip every cycle, mostly unchanged; only a
  // new text is worth waking the event thread for. Posting under the lock
  // keeps the tasks in the order of the texts compared.
  std::lock_guard lock(tooltip_mutex_);
  // Compared with the last text posted, not the one shown: "A", "A", "B" posts two tasks. The
  // stored text starts empty, so an empty first tooltip posts nothing.
  if (text == posted_tooltip_) return;
  posted_tooltip_ = text;
  loop_.post([parts = parts_, text = std::move(text)]() mutable {
    if (parts->item) parts->item->set_tooltip(std::move(text));
  });
}

void ItemIcon::set_label(std::string label, std::string guide) {
  loop_.post([parts = parts_, label = std::move(label), guide = std::move(guide)]() mutable {
    if (parts->item) parts->item->set_label(std::move(label), std::move(guide));
  });
}

void ItemIcon::rebuild_menu() {
  loop_.post([parts = parts_] {
    if (parts->menu) parts->menu->rebuild();
  });
}

void ItemIcon::refresh_menu_labels() {
  loop_.post([parts = parts_] {
    if (parts->menu) parts->menu->refresh_labels();
  });
}

void ItemIcon::show_notification(std::string message, std::string title) {
  post_notification(std::move(message), std::move(title), std::nullopt, Notifier::Urgency::normal);
}

void ItemIcon::withdraw_notification() {
  loop_.post([parts = parts_] {
    if (parts->notifier) parts->notifier->withdraw();
  });
}

void ItemIcon::show_notification_with_action(std::string message, std::string title,
                                             NotificationAction action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::normal);
}

void ItemIcon::show_critical_notification(std::string message, std::string title,
                                          std::optional<NotificationAction> action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::critical);
}

void ItemIcon::post_notification(std::string message, std::string title,
                                 std::optional<NotificationAction> action,
                                 Notifier::Urgency urgency) {
  // Unlike the parts, the icon is captured by plain reference, so neither the task nor the button
  // keeps it alive.
  loop_.post([parts = parts_, &icon = actions_icon_, message = std::move(message),
              title = std::move(title), action = std::move(action), urgency] {
    // The item is used below without a check of its own, so a notifier must not be present without
    // an item; ItemParts::reset() drops the notifier first.
    if (!parts->notifier) return;
    Notifier::Button button;
    // Without an action the button stays as default-constructed. run is copied into the callback,
    // which therefore does not depend on this task's captures.
    if (action) button = {action->key, action->label, [&icon, run = action->run] { run(icon); }};
    parts->notifier->show(title, message, parts->item->image(), std::move(button), urgency);
  });
}

void ItemIcon::show_notice(std::string kind, std::string message, std::string title) {
  loop_.post([parts = parts_, kind = std::move(kind), message = std::move(message),
              title = std::move(title)] {
    if (parts->notifier) parts->notifier->show_notice(kind, title, message, parts->item->image());
  });
}

void ItemIcon::withdraw_notice(std::string kind) {
  // The loop runs tasks in posting order, so a notice shown and then withdrawn from one thread
  // reaches the notifier in that order.
  loop_.post([parts = parts_, kind = std::move(kind)] {
    if (parts->notifier) parts->notifier->withdraw_notice(kind);
  });
}

}  // namespace tolvek::platform
