#include "mqtt/announcement.hpp"

namespace tolvek {

// Not read yet: nothing announced is taken in.
std::optional<Announcement> read_announcement(std::string_view, std::string_view, std::string_view,
                                              std::string& problem) {
  problem.clear();
  return std::nullopt;
}

}  // namespace tolvek
