/*
 * Orders whole numbers wider than 64 bits against other numbers and turns them into doubles or
 * decimal text. Each operation first splits the number into a sign and a trimmed byte magnitude,
 * so that comparing, rounding and dividing work on plain unsigned bytes. The split copies the
 * bytes, so the storage a BigWhole views is only read. No state is kept between calls.
 */
#include "devicedata/big_whole.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace tolvek {

namespace {

// Sign and magnitude, the magnitude least significant byte first with no
// zero bytes on top.
struct SignMagnitude {
  bool negative = false;
  std::vector<unsigned char> magnitude;
};

void trim(std::vector<unsigned char>& m) {
  while (!m.empty() && m.back() == 0) m.pop_back();
}

SignMagnitude split(BigWhole big) {
  SignMagnitude out;
  out.negative = big.negative();
  out.magnitude.assign(big.bytes.begin(), big.bytes.end());
  if (out.negative) {
    // Two's complement: invert and add one.
    unsigned carry = 1;
    for (auto& b : out.magnitude) {
      const unsigned v = static_cast<unsigned char>(~b) + carry;
      b = static_cast<unsigned char>(v & 0xFF);
      carry = v >> 8;
    }
  }
  // A positive number may carry a 00 on top just to keep its sign bit clear; compare() needs it
  // gone.
  trim(out.magnitude);
  return out;
}

SignMagnitude split(std::uint64_t magnitude, bool negative) {
  SignMagnitude out;
  out.negative = negative;
  for (; magnitude != 0; magnitude >>= 8) {
    out.magnitude.push_back(static_cast<unsigned char>(magnitude & 0xFF));
  }
  return out;
}

int compare(const SignMagnitude& a, const SignMagnitude& b) {
  const bool a_zero = a.magnitude.empty(), b_zero = b.magnitude.empty();
  // A zero magnitude counts as not negative: -0.5 arrives from the double overload as negative
  // with no bytes.
  const bool a_neg = a.negative && !a_zero, b_neg = b.negative && !b_zero;
  if (a_neg != b_neg) return a_neg ? -1 : 1;
  int order = 0;
  // More bytes mean a larger magnitude only because neither side has zero bytes on top.
  if (a.magnitude.size() != b.magnitude.size()) {
    order = a.magnitude.size() < b.magnitude.size() ? -1 : 1;
  } else {
    for (std::size_t i = a.magnitude.size(); i-- > 0 && order == 0;) {
      if (a.magnitude[i] != b.magnitude[i]) order = a.magnitude[i] < b.magnitude[i] ? -1 : 1;
    }
  }
  return a_neg ? -order : order;
}

}  // namespace

double big_to_real(BigWhole big) {
  const SignMagnitude v = split(big);
  const auto& m = v.magnitude;
  // Needs a non-empty magnitude. Nine bytes with 01 on top give 8 * 8 + 1 = 65 bits.
  const auto bits = (m.size() - 1) * 8 + static_cast<std::size_t>(std::bit_width(m.back()));
  const auto bit = [&](std::size_t i) { return (m[i / 8] >> (i % 8)) & 1u; };
  // The top 64 bits, and whether anything below them is set, round exactly
  // once in the conversion to double.
  const std::size_t shift = bits > 64 ? bits - 64 : 0;
  std::uint64_t top = 0;
  for (std::size_t i = bits; i-- > shift;) top = (top << 1) | bit(i);
  bool sticky = false;
  for (std::size_t i = 0; i < shift && !sticky; ++i) sticky = bit(i) != 0;
  // The lowest of 64 bits is far below the 53 a double keeps, so setting it only breaks ties: 2^64
  // + 2^11 + 1 rounds up instead of to even.
  if (sticky) top |= 1;
  // The cap keeps the cast to int in range; top is at least 2^63 whenever shift is not 0, so 4096
  // already gives infinity.
  const double magnitude =
      std::ldexp(static_cast<double>(top), static_cast<int>(std::min<std::size_t>(shift, 4096)));
  return v.negative ? -magnitude : magnitude;
}

int compare_big(BigWhole big, BigWhole other) {
  return compare(split(big), split(other));
}

int compare_big(BigWhole big, std::int64_t other) {
  // Negating as unsigned gives 2^63 for the smallest int64_t, where signed negation would
  // overflow.
  const auto magnitude =
      other < 0 ? 0 - static_cast<std::uint64_t>(other) : static_cast<std::uint64_t>(other);
  return compare(split(big), split(magnitude, other < 0));
}

int compare_big(BigWhole big, double other) {
  if (std::isinf(other)) return other > 0 ? -1 : 1;
  // Any fraction of `other` can't change the order: a big whole number is
  // at least 2^63 from zero, where doubles hold whole numbers only, and
  // below that its magnitude already decides.
  const double t = std::trunc(std::fabs(other));
  SignMagnitude o;
  o.negative = other < 0;
  if (t != 0) {
    int exponent = 0;
    const double fraction = std::frexp(t, &exponent);  // t = fraction * 2^exponent
    // The fraction is in [0.5, 1), so this is a whole number in [2^52, 2^53) and nothing is lost.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = exponent - 53;  // may be negative for small values
    std::vector<unsigned char> bits;
    if (shift <= 0) {
      // t is at least 1, so the shift is at most 52 and drops only zero bits: 5 is 0.625 * 2^3,
      // shifted right by 50.
      bits = split(mantissa >> -shift, false).magnitude;
    } else {
      // Whole bytes of the shift become zeros, the other 0 to 7 bits go through the carry. 2^64
      // has mantissa 2^52 and shift 12: one zero byte, then a shift by 4.
      bits.assign(static_cast<std::size_t>(shift) / 8, 0);
      const auto rest = split(mantissa, false).magnitude;
      unsigned carry = 0;
      const int s = shift % 8;
      for (unsigned char b : rest) {
        const unsigned v = (static_cast<unsigned>(b) << s) | carry;
        bits.push_back(static_cast<unsigned char>(v & 0xFF));
        carry = v >> 8;
      }
      bits.push_back(static_cast<unsigned char>(carry));
    }
    trim(bits);
    o.magnitude = std::move(bits);
  }
  return compare(split(big), o);
}

std::optional<std::string> big_digits(BigWhole big) {
  if (big.bytes.size() > kMaxWrittenWholeBytes) return std::nullopt;
  const SignMagnitude v = split(big);
  // 32-bit limbs, most significant first, divided by 10^9 until nothing is left.
  std::vector<std::uint32_t> limbs((v.magnitude.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < v.magnitude.size(); ++i) {
    limbs[limbs.size() - 1 - i / 4] |= std::uint32_t{v.magnitude[i]} << (8 * (i % 4));
  }
  std::vector<std::uint32_t> chunks;  // base 10^9, least significant first
  std::size_t start = 0;
  while (start < limbs.size()) {
    std::uint64_t rest = 0;
    // rest stays below 10^9, so cur / 10^9 is below 2^32 and fits the limb again.
    for (std::size_t i = start; i < limbs.size(); ++i) {
      const std::uint64_t cur = (rest << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(cur / 1000000000);
      rest = cur % 1000000000;
    }
    chunks.push_back(static_cast<std::uint32_t>(rest));
    while (start < limbs.size() && limbs[start] == 0) ++start;
  }
  std::string out = v.negative ? "-" : "";
  out += std::to_string(chunks.back());
  for (std::size_t i = chunks.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(chunks[i]);
    // Chunks below the top one keep their leading zeros: 1 and 5 make 1000000005.
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

}  // namespace tolvek
