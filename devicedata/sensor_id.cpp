#include "devicedata/sensor_id.hpp"

#include <set>
#include <string_view>

#include "devicedata/byte_digest.hpp"
#include "platform/text_encoding.hpp"

namespace tolvek {

namespace {

// One "_" per character, so a UTF-8 sequence of several bytes gives one.
std::string plain_id(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (platform::is_ascii_alnum(ch)) {
      out += ch;
    } else if ((c & 0xC0) != 0x80) {
      out += '_';
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> sensor_ids(std::span<const std::string> keys) {
  std::vector<std::string> ids;
  ids.reserve(keys.size());
  std::set<std::string, std::less<>> taken;
  for (const std::string& key : keys) {
    std::string id = plain_id(key);
    if (taken.count(id) != 0) {
      // Plain names never hold "-", so a suffixed one can only meet another
      // suffixed one; a longer hash settles that too.
      const std::string base = id + "-";
      for (std::size_t digits = 6; taken.count(id) != 0 && digits <= 32; digits += 2) {
        id = base + hex_digest(key, digits);
      }
    }
    taken.insert(id);
    ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace tolvek
