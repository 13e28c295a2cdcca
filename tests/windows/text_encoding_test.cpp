#include "platform/text_encoding.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/path_text.hpp"

namespace tolvek::platform {
namespace {

TEST(SystemEncoding, EmptyAndInvalidInput) {
  EXPECT_EQ(to_system_encoding(""), "");
  EXPECT_EQ(from_system_encoding(""), "");
  EXPECT_EQ(to_system_encoding("AA:\xC3"), std::nullopt);       // cut-off UTF-8
  EXPECT_EQ(to_system_encoding("\xED\xA0\x80"), std::nullopt);  // encoded lone surrogate
  EXPECT_EQ(to_system_encoding("AA:BB:CC"), "AA:BB:CC");
  EXPECT_EQ(from_system_encoding("AA:BB:CC"), "AA:BB:CC");
}

TEST(SystemEncoding, WesternCodePage) {
  if (GetACP() != 1252) {
    GTEST_SKIP() << "ANSI code page is " << GetACP();
  }
  EXPECT_EQ(to_system_encoding("K\xC3\xBC"
                               "che \xC2\xB0"),
            "K\xFC"
            "che \xB0");
  EXPECT_EQ(from_system_encoding("K\xFC"
                                 "che \xB0"),
            "K\xC3\xBC"
            "che \xC2\xB0");
  // Not in the code page: refused, never written as a look-alike or "?".
  EXPECT_EQ(to_system_encoding("\xE6\xB8\xA9"), std::nullopt);
  EXPECT_EQ(to_system_encoding("\xC4\x8C"), std::nullopt);  // C with caron, best fit "C"
}

// Messages name files in UTF-8, whatever the code page can hold.
TEST(PathText, NamesOutsideTheCodePage) {
  EXPECT_EQ(path_text(std::filesystem::path(L"C:\\Users\\\u6E29\\Tolvek_settings.ini")),
            "C:\\Users\\\xE6\xB8\xA9\\Tolvek_settings.ini");
}

}  // namespace
}  // namespace tolvek::platform
