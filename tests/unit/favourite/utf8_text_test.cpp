#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.hpp"

namespace tolvek {
namespace {

TEST(Utf8Text, StrictForms) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"AA:BB", true},
      {"\xC2\x80", true},              // first two-byte form
      {"\xDF\xBF", true},              // last two-byte form
      {"\xE0\xA0\x80", true},          // first three-byte form
      {"\xED\x9F\xBF", true},          // just below the surrogates
      {"\xEE\x80\x80", true},          // just above them
      {"\xF0\x90\x80\x80", true},      // first four-byte form
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xC0\xAF", false},             // overlong "/"
      {"\xC1\xBF", false},             // overlong
      {"\xE0\x9F\xBF", false},         // overlong
      {"\xF0\x8F\xBF\xBF", false},     // overlong
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xF5\x80\x80\x80", false},     // no such lead byte
      {"\xFF", false},                 //
      {"\x80", false},                 // continuation without a lead
      {"A\xC3", false},                // cut off
      {"\xE2\x82", false},             // cut off
      {"\xE2\x28\xA1", false},         // lead followed by a plain byte
      {std::string("A\0B", 3), true},  // NUL is a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tolvek
