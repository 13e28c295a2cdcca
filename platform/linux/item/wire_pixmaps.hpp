#pragma once

namespace sdbus {
class Message;
}

namespace tolvek::platform {

struct Image;

// Appends the image's pixmaps to `message` as the tray protocol's a(iiay):
// width, height and the A,R,G,B bytes of each size; an empty array for no
// image. Throws sdbus::Error when the message refuses them.
void append_wire_pixmaps(sdbus::Message& message, const Image* image);

}  // namespace tolvek::platform
