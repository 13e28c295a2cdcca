#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devicedata/device_table.hpp"

namespace tolvek {

// Whole numbers too large for 64 bits. Writing one as digits takes time
// that grows with the square of its length, so one longer than this many
// bytes (about 4300 digits) is not written out at all.
inline constexpr std::size_t kMaxWrittenWholeBytes = 1792;

// The nearest real number (infinite beyond the range of double).
double big_to_real(BigWhole big);
// -1, 0 or 1 as `big` is less than, equal to or greater than `other`, exactly.
int compare_big(BigWhole big, BigWhole other);
int compare_big(BigWhole big, std::int64_t other);
// `other` is not NaN.
int compare_big(BigWhole big, double other);
// The decimal digits, with a minus sign when negative; std::nullopt when
// longer than kMaxWrittenWholeBytes.
std::optional<std::string> big_digits(BigWhole big);

}  // namespace tolvek
