/*
 * Turns the icon's operations into closures on a Face and hands them to with_face(). The arguments
 * are moved into the closures, so these do not depend on the caller's variables. The three ways to
 * show a notification meet in post_notification().
 */
#include "platform/linux/xembed/face_icon.hpp"

#include <utility>

namespace tolvek::platform {

// The lock is held while the closure is handed over, so that with two threads setting images, the
// one remembered is also the one handed over last. A null image, or the same one again, is
// dropped.
void FaceIcon::set_image(ImagePtr image) {
  std::lock_guard lock(posted_mutex_);
  if (!image || image == posted_image_) return;
  posted_image_ = image;
  with_face(
      [image = std::move(image)](Face& face) mutable { face.view.set_image(std::move(image)); });
}

void FaceIcon::set_tooltip(std::string text) {
  std::lock_guard lock(posted_mutex_);
  // Readings that leave the text unchanged cost no closure.
  if (text == posted_tooltip_) return;
  posted_tooltip_ = text;
  with_face(
      [text = std::move(text)](Face& face) mutable { face.view.set_tooltip(std::move(text)); });
}

void FaceIcon::rebuild_menu() {
  // The menu is built from the program's items each time it opens, so it
  // never shows stale readings; one open now is left as it is.
}

void FaceIcon::refresh_menu_labels() {
  with_face([](Face& face) { face.view.refresh_menu_labels(); });
}

void FaceIcon::show_notification(std::string message, std::string title) {
  post_notification(std::move(message), std::move(title), std::nullopt, Notifier::Urgency::normal);
}

void FaceIcon::withdraw_notification() {
  with_face([](Face& face) { face.notifier.withdraw(); });
}

void FaceIcon::show_notification_with_action(std::string message, std::string title,
                                             NotificationAction action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::normal);
}

void FaceIcon::show_critical_notification(std::string message, std::string title,
                                          std::optional<NotificationAction> action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::critical);
}

// Without an action the button stays as default-constructed.
void FaceIcon::post_notification(std::string message, std::string title,
                                 std::optional<NotificationAction> action,
                                 Notifier::Urgency urgency) {
  with_face([message = std::move(message), title = std::move(title), action = std::move(action),
             urgency](Face& face) {
    Notifier::Button button;
    if (action) {
      button = {action->key, action->label,
                [&actions = face.actions, run = action->run] { run(actions); }};
    }
    // The image is read when the closure runs, so it is the one the view holds then, not the one
    // at the time of the call.
    face.notifier.show(title, message, face.view.image(), std::move(button), urgency);
  });
}

}  // namespace tolvek::platform
