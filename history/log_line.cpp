#include "history/log_line.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace tolvek {

namespace {

void append_two(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// Shortest text that reads back as the same double, always with a point
// where it has a fraction and never in the user's locale.
void append_number(std::string& out, double value) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Reads exactly `width` digits.
template <typename T>
bool read_digits(std::string_view text, std::size_t pos, std::size_t width, T& out) {
  if (pos + width > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    out = static_cast<T>(out * 10 + (c - '0'));
  }
  return true;
}

bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// A spreadsheet takes a cell starting with one of these for a formula, even
// when it is quoted.
bool looks_like_formula(std::string_view key) {
  return !key.empty() && std::string_view("=+-@'").find(key.front()) != std::string_view::npos;
}

bool needs_quotes(std::string_view key) {
  return key.empty() || key.find_first_of(",\"") != std::string_view::npos ||
         std::any_of(key.begin(), key.end(), is_control);
}

void append_quoted(std::string& out, std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char c : key) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (is_control(c)) {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_quoted_if_needed(std::string& out, std::string_view key) {
  if (needs_quotes(key)) {
    append_quoted(out, key);
  } else {
    out += key;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The character an escape at `pos` (just after its backslash) stands for,
// moving `pos` past it. Logs written before keys were escaped hold
// backslashes of their own: any other backslash stands for itself.
char unescape(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return '\\';
  switch (text[pos]) {
    case '\\':
      ++pos;
      return '\\';
    case 'n':
      ++pos;
      return '\n';
    case 'r':
      ++pos;
      return '\r';
    case 't':
      ++pos;
      return '\t';
    case 'x': {
      const int high = pos + 1 < text.size() ? hex_digit(text[pos + 1]) : -1;
      const int low = pos + 2 < text.size() ? hex_digit(text[pos + 2]) : -1;
      if (high < 0 || low < 0) return '\\';
      pos += 3;
      return static_cast<char>(high * 16 + low);
    }
    default:
      return '\\';
  }
}

// Splits off the key field at `pos`: a quoted one has its doubled quotes and
// escapes undone; a plain one is taken as it is. False when the quoting is
// broken, or the field is empty without quotes.
bool key_field(std::string_view text, std::size_t& pos, std::string& field) {
  field.clear();
  if (pos < text.size() && text[pos] == '"') {
    ++pos;
    while (true) {
      if (pos >= text.size()) return false;
      const char c = text[pos++];
      if (c == '\\') {
        field += unescape(text, pos);
      } else if (c != '"') {
        field += c;
      } else if (pos < text.size() && text[pos] == '"') {
        field += '"';
        ++pos;
      } else {
        break;
      }
    }
    if (pos < text.size() && text[pos] != ',') return false;
  } else {
    const std::size_t end = std::min(text.find(',', pos), text.size());
    field.assign(text.substr(pos, end - pos));
    if (field.empty() || field.find('"') != std::string::npos) return false;
    pos = end;
  }
  if (pos < text.size()) ++pos;  // the comma
  // The apostrophe written before a key that looks like a formula.
  if (field.size() >= 2 && field.front() == '\'' && looks_like_formula(field.substr(1)))
    field.erase(0, 1);
  return true;
}

// A reading's value; none for an empty field and for NaN and infinities,
// which are no readings (the log's reader would take them for damage).
std::optional<double> summary_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

LogValues log_values_of(const SensorSummary& s) {
  LogValues values;
  values[LogField::co2] = summary_number(s.co2);
  values[LogField::temperature] = summary_number(s.temperature);
  values[LogField::humidity] = summary_number(s.humidity);
  values[LogField::pressure] = summary_number(s.pressure);
  values[LogField::battery] = summary_number(s.battery);
  values[LogField::rssi] = summary_number(s.rssi);
  return values;
}

LogValues log_values_of(const SensorNumbers& n) {
  LogValues values;
  values[LogField::co2] = n.co2;
  values[LogField::temperature] = n.temperature;
  values[LogField::humidity] = n.humidity;
  values[LogField::pressure] = n.pressure;
  values[LogField::battery] = n.battery;
  values[LogField::rssi] = n.rssi;
  return values;
}

LogLine log_line_of(const platform::LocalTime& time, std::string key, const SensorSummary& s) {
  return {time, std::move(key), log_values_of(s)};
}

LogLine log_line_of(const platform::LocalTime& time, std::string key, const SensorNumbers& n) {
  return {time, std::move(key), log_values_of(n)};
}

std::string iso_local_time(const platform::LocalTime& time) {
  const platform::CivilTime c = platform::civil_time(time);
  std::string out;
  out.reserve(25);
  // Four digits, as the reader wants them, also for the years before 1000.
  const std::string year = std::to_string(c.year);
  if (c.year >= 0 && year.size() < 4) out.append(4 - year.size(), '0');
  out += year;
  out += '-';
  append_two(out, c.month);
  out += '-';
  append_two(out, c.day);
  out += 'T';
  append_two(out, c.hour);
  out += ':';
  append_two(out, c.minute);
  out += ':';
  append_two(out, c.second);
  const std::int32_t offset = time.utc_offset_seconds;
  out += offset < 0 ? '-' : '+';
  const auto minutes = static_cast<unsigned>((offset < 0 ? -offset : offset) / 60);
  append_two(out, minutes / 60);
  out += ':';
  append_two(out, minutes % 60);
  return out;
}

std::optional<platform::LocalTime> parse_iso_local_time(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS+HH:MM
  if (t.size() != 25 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || (t[19] != '+' && t[19] != '-') || t[22] != ':')
    return std::nullopt;
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, off_h = 0, off_m = 0;
  if (!read_digits(t, 0, 4, year) || !read_digits(t, 5, 2, month) || !read_digits(t, 8, 2, day) ||
      !read_digits(t, 11, 2, hour) || !read_digits(t, 14, 2, minute) ||
      !read_digits(t, 17, 2, second) || !read_digits(t, 20, 2, off_h) ||
      !read_digits(t, 23, 2, off_m))
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                            std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || off_h > 23 || off_m > 59)
    return std::nullopt;
  const std::int32_t offset =
      static_cast<std::int32_t>((off_h * 60 + off_m) * 60) * (t[19] == '-' ? -1 : 1);
  const std::int64_t local = sys_days{date}.time_since_epoch().count() * std::int64_t{86400} +
                             hour * 3600 + minute * 60 + second;
  return platform::LocalTime{local - offset, offset};
}

std::string csv_line(const LogLine& line) {
  std::string out;
  append_csv_line(out, iso_local_time(line.time), line.key, line.values);
  return out;
}

void append_csv_line(std::string& out, std::string_view iso_time, std::string_view key,
                     const LogValues& values) {
  out += iso_time;
  out += ',';
  if (looks_like_formula(key)) {
    std::string marked = "'";
    marked += key;
    append_quoted_if_needed(out, marked);
  } else {
    append_quoted_if_needed(out, key);
  }
  for (const auto& value : values) {
    out += ',';
    if (value) append_number(out, *value);
  }
  out += '\n';
}

std::optional<LogLine> parse_csv_line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  LogLine line;
  if (text.size() < 26 || text[25] != ',') return std::nullopt;
  const auto time = parse_iso_local_time(text.substr(0, 25));
  if (!time) return std::nullopt;
  line.time = *time;
  std::size_t pos = 26;
  if (!key_field(text, pos, line.key)) return std::nullopt;
  for (std::size_t i = 0; i < LogField::count; ++i) {
    // Every field must be there, the last one possibly empty.
    if (pos > text.size() || (pos == text.size() && text.back() != ',')) return std::nullopt;
    const std::size_t end = std::min(text.find(',', pos), text.size());
    const std::string_view f = text.substr(pos, end - pos);
    pos = end + 1;
    if (f.empty()) continue;
    double value = 0;
    const auto res = std::from_chars(f.data(), f.data() + f.size(), value);
    if (res.ec != std::errc() || res.ptr != f.data() + f.size() || !std::isfinite(value))
      return std::nullopt;
    line.values[i] = value;
  }
  if (pos <= text.size()) return std::nullopt;  // more fields than the header has
  return line;
}

}  // namespace tolvek
