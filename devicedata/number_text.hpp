#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "devicedata/device_table.hpp"

namespace tolvek {

// A record element that is a number, whole or real. A BigWhole views the
// table it came from.
using RecordNumber = std::variant<std::int64_t, double, BigWhole>;

// The element as a number; std::nullopt for anything that is not one.
std::optional<RecordNumber> as_number(const RecordValue& value);
double as_real(const RecordNumber& number);
// Exact comparison, also between a whole and a real number and for whole
// numbers of any size.
bool number_less(const RecordNumber& a, const RecordNumber& b);

// The texts below are locale-independent: the user's locale must not turn a
// decimal point into a comma in a tooltip.

// A whole number as digits, as %d writes it: a real number loses its
// fraction, cut towards zero. std::nullopt for NaN and infinities, which have
// no whole value, and for whole numbers too long to write (big_whole.hpp).
std::optional<std::string> whole_text(const RecordNumber& number);
// Fixed-point with `decimals` decimals, rounded from the exact binary value,
// a half going to the even digit, as %.1f and %.2f do.
std::string fixed_text(double value, int decimals);
// The fewest digits that read back as the same value, always marked as a
// real number: "1500.0", "1500.5", "1e+20", "1e-05".
std::string shortest_real_text(double value);
// Whole numbers as digits, real numbers as shortest_real_text. Throws
// std::length_error for a whole number too long to write.
std::string plain_number_text(const RecordNumber& number);

}  // namespace tolvek
