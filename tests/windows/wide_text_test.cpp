#include "platform/windows/wide_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvek::platform {
namespace {

TEST(WideText, ConvertsUtf8BothWaysIncludingCharactersBeyondTheBasicPlane) {
  // "T: 22.45°C", a key with umlaut, a CJK character and an emoji (surrogate pair).
  const std::string utf8 =
      "T: 22.45\xC2\xB0"
      "C K\xC3\xBC"
      "che \xE6\xB8\xA9 \xF0\x9F\x8C\xA1";
  const std::wstring wide = L"T: 22.45\u00B0C K\u00FCche \u6E29 \U0001F321";
  EXPECT_EQ(widen(utf8), wide);
  EXPECT_EQ(narrow(wide), utf8);
  EXPECT_EQ(widen(""), L"");
  EXPECT_EQ(narrow(L""), "");
}

TEST(WideText, InvalidUtf8BecomesReplacementCharactersNotNothing) {
  EXPECT_EQ(widen("ab\xFF"
                  "cd"),
            L"ab\uFFFDcd");
}

struct CutCase {
  const char* name;
  std::wstring text;
  std::size_t limit;
  std::size_t kept;
};

class CutToUnits : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutToUnits, KeepsWholeCharacters) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cut_to_units(c.text, c.limit), c.text.substr(0, c.kept));
}

const std::wstring kPairAt126 = std::wstring(126, L'a') + L"\U0001F321" + L"tail";

INSTANTIATE_TEST_SUITE_P(Cases, CutToUnits,
                         ::testing::Values(CutCase{"shorter", L"22.45\u00B0C", 127, 7},
                                           CutCase{"exactly127", std::wstring(127, L'x'), 127, 127},
                                           CutCase{"longer", std::wstring(200, L'x'), 127, 127},
                                           // units 126 and 127 are one character: both go
                                           CutCase{"pairAcrossTheLimit", kPairAt126, 127, 126},
                                           CutCase{"pairJustInside", kPairAt126, 128, 128},
                                           CutCase{"zero", L"abc", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WideText, TooltipFieldHoldsAtMost127UnitsAndItsNul) {
  // A summary line longer than the shell's tooltip, with the degree sign and a
  // pair of surrogates right at the cut.
  const std::wstring line = L"Tolvek Sensor | MAC: " + std::wstring(105, L'K') + L"\U0001F321" +
                            L" | T: 22.45\u00B0C | CO2: 1500ppm";
  wchar_t tip[128];
  copy_to_field(tip, line);
  EXPECT_EQ(std::wstring(tip), line.substr(0, 126));

  const std::wstring degree = L"T: 22.45\u00B0C";
  copy_to_field(tip, degree);
  EXPECT_EQ(std::wstring(tip), degree);
}

}  // namespace
}  // namespace tolvek::platform
