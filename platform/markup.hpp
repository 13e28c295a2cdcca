#pragma once

#include <string>
#include <string_view>

namespace tolvek::platform {

// `text` made safe inside markup: the tray's tooltip, which hosts parse, and
// the history page. The five special characters become entities, the
// apostrophe "&apos;", which XML, HTML5 and the hosts' markup all read.
std::string escape_markup(std::string_view text);

}  // namespace tolvek::platform
