#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/tray.hpp"

namespace tolvek::platform {

// The image at size x size as a new pixbuf (the caller owns the reference);
// null for an image with nothing to show.
GdkPixbuf* pixbuf_of(const Image& image, int size);

}  // namespace tolvek::platform
