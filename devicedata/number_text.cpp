/*
 * Compares and writes numbers that may be 64-bit, real or of any size, without letting a
 * conversion to double decide an order. as_number takes the numeric kinds out of a RecordValue,
 * and the other functions branch on the kind held. number_less sends pairs with a BigWhole to
 * compare_big and mixed 64-bit and real pairs to two helpers, once NaN is ruled out. Text for
 * reals comes from std::to_chars, which ignores the locale.
 */
#include "devicedata/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "devicedata/big_whole.hpp"

namespace tolvek {

namespace {

// 2^63 as a real number: the first value above every std::int64_t.
constexpr double kTwoTo63 = 9223372036854775808.0;

// i < d, exactly. d is not NaN.
bool whole_less_real(std::int64_t i, double d) {
  // Both range checks must come before the cast below, since casting a double outside the 64-bit
  // range is undefined. -2^63 itself fits, so the lower test is strict.
  if (d >= kTwoTo63) return true;
  if (d < -kTwoTo63) return false;
  const double t = std::trunc(d);
  const auto ti = static_cast<std::int64_t>(t);
  if (i != ti) return i < ti;
  // The whole parts are equal here, so the fraction decides: 2 < 2.5 holds as 2.5 > 2, while -2 <
  // -2.5 fails as -2.5 lies below its cut value -2.
  return d > t;
}

// d < i, exactly. d is not NaN.
bool real_less_whole(double d, std::int64_t i) {
  if (d >= kTwoTo63) return false;
  if (d < -kTwoTo63) return true;
  const double t = std::trunc(d);
  const auto ti = static_cast<std::int64_t>(t);
  if (ti != i) return ti < i;
  // Only a negative fraction puts d below its cut value: -2.5 < -2 is true, 2.5 < 2 is not.
  return d < t;
}

// Large enough for any double in fixed notation with two decimals
// (309 digits, sign, point, decimals).
using NumberBuffer = std::array<char, 400>;

std::string fixed_chars(double value, int decimals) {
  NumberBuffer buf;
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return {};  // cannot happen with this buffer size
  return std::string(buf.data(), end);
}

}  // namespace

std::optional<RecordNumber> as_number(const RecordValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* b = std::get_if<BigWhole>(&value)) return *b;
  return std::nullopt;
}

// Can round: 9007199254740993 becomes 9007199254740992. Use number_less where order matters.
double as_real(const RecordNumber& number) {
  if (const auto* b = std::get_if<BigWhole>(&number)) return big_to_real(*b);
  if (const auto* i = std::get_if<std::int64_t>(&number)) return static_cast<double>(*i);
  return std::get<double>(number);
}

namespace {

// `big` < `other`, exactly.
bool big_less(BigWhole big, const RecordNumber& other) {
  if (const auto* b = std::get_if<BigWhole>(&other)) return compare_big(big, *b) < 0;
  if (const auto* i = std::get_if<std::int64_t>(&other)) return compare_big(big, *i) < 0;
  const double d = std::get<double>(other);
  return !std::isnan(d) && compare_big(big, d) < 0;
}

// `other` < `big`, exactly.
bool less_than_big(const RecordNumber& other, BigWhole big) {
  if (const auto* b = std::get_if<BigWhole>(&other)) return compare_big(big, *b) > 0;
  if (const auto* i = std::get_if<std::int64_t>(&other)) return compare_big(big, *i) > 0;
  const double d = std::get<double>(other);
  return !std::isnan(d) && compare_big(big, d) > 0;
}

}  // namespace

// A NaN is less than nothing and nothing is less than it, so it would seem equal to every number.
// That breaks the ordering std::sort needs; callers that sort must drop NaN first, as rssi_median
// does.
bool number_less(const RecordNumber& a, const RecordNumber& b) {
  if (const auto* big = std::get_if<BigWhole>(&a)) return big_less(*big, b);
  if (const auto* big = std::get_if<BigWhole>(&b)) return less_than_big(a, *big);
  const auto* ai = std::get_if<std::int64_t>(&a);
  const auto* bi = std::get_if<std::int64_t>(&b);
  if (ai && bi) return *ai < *bi;
  if (!ai && !bi) return std::get<double>(a) < std::get<double>(b);
  if (ai) {
    const double d = std::get<double>(b);
    return !std::isnan(d) && whole_less_real(*ai, d);
  }
  const double d = std::get<double>(a);
  return !std::isnan(d) && real_less_whole(d, *bi);
}

std::optional<std::string> whole_text(const RecordNumber& number) {
  if (const auto* i = std::get_if<std::int64_t>(&number)) return std::to_string(*i);
  if (const auto* b = std::get_if<BigWhole>(&number)) return big_digits(*b);
  const double d = std::get<double>(number);
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  if (t == 0) return "0";  // no "-0" for values between -1 and 0
  // t has no fraction left, so zero decimals write it exactly, without an exponent: 1e20 gives a 1
  // and twenty zeros.
  return fixed_chars(t, 0);
}

std::string fixed_text(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return fixed_chars(value, decimals);
}

std::string shortest_real_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  std::array<char, 64> buf;
  // Without a precision, to_chars picks the fewest digits that read back as the same value. The
  // code below only moves the point and never changes a digit.
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  if (ec != std::errc{}) return {};        // cannot happen with this buffer size
  const std::string sci(buf.data(), end);  // e.g. "-1.5e+16"

  const auto e_pos = sci.find('e');
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(),
                  exponent);
  const bool negative = sci[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }

  // Position of the decimal point relative to the digits. Moderate values are
  // written out in full; very large and very small ones keep the exponent.
  const int point = exponent + 1;
  // 1e15 has point 16 and is written out; 1e16 has point 17 and keeps its exponent. At the small
  // end 0.0001 has point -3 and is written out, while 1e-05 has point -4 and is not.
  if (point <= -4 || point > 16) return sci;

  std::string text = negative ? "-" : "";
  const auto count = static_cast<int>(digits.size());
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    // 1500 arrives as "1.5e+03": digits "15", point 4, so two zeros are added before ".0".
    text += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

std::string plain_number_text(const RecordNumber& number) {
  if (const auto* i = std::get_if<std::int64_t>(&number)) return std::to_string(*i);
  if (const auto* b = std::get_if<BigWhole>(&number)) {
    auto digits = big_digits(*b);
    // The return type has no empty state, so this case throws where whole_text gives std::nullopt.
    if (!digits) throw std::length_error("whole number too long to write");
    return std::move(*digits);
  }
  return shortest_real_text(std::get<double>(number));
}

}  // namespace tolvek
