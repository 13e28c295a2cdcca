/*
 * Trims and checks the topics and JSON paths given in the settings, with one shared test for size,
 * encoding and control characters, and returns an owned copy of what passes.
 */
#include "settings/broker_values.hpp"

#include "platform/text_encoding.hpp"
#include "settings/value_text.hpp"

namespace tolvek {

namespace {

// What topics and paths share: some text, not too long, UTF-8, printable.
bool plain_text(std::string_view text) {
  return !text.empty() && text.size() <= kMaxBrokerTopicBytes && platform::is_utf8(text) &&
         !has_control_character(text);
}

}  // namespace

std::optional<std::string> subscription_topic(std::string_view text) {
  text = trim_value(text);
  if (!plain_text(text) || text.find_first_of("+#") != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> json_path(std::string_view text) {
  text = trim_value(text);
  // plain_text comes first because front() and back() need a character to look at.
  if (!plain_text(text) || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace tolvek
