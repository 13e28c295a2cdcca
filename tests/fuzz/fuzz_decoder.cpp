// Any bytes: the decoder must fail cleanly or give a table that encodes and
// decodes back to the same bytes. Where the one-pass decoder gives a table,
// the decoder of the whole format must give the same one. Every entry's
// first entries' summary lines are made, so odd numbers reach the text and median code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicedata/sensor_string.hpp"
#include "devicedata/stream_codec.hpp"
#include "devicedata/stream_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto table = tolvek::decode_device_table(bytes);
  // Compared as bytes: a real that is not a number never equals itself.
  if (const auto plain = tolvek::decode_plain_table(bytes)) {
    const auto any = tolvek::decode_any_stream(bytes);
    if (!any || !table ||
        tolvek::encode_device_table(*any) != tolvek::encode_device_table(*plain)) {
      std::abort();
    }
  }
  if (!table) return 0;
  const std::string encoded = tolvek::encode_device_table(*table);
  const auto again = tolvek::decode_device_table(encoded);
  if (!again || again->size() != table->size() || tolvek::encode_device_table(*again) != encoded) {
    std::abort();
  }
  // A few entries are enough; the rest only repeat the work.
  std::size_t lines = 0;
  for (const auto& [key, record] : table->entries()) {
    if (++lines > 64) break;
    (void)tolvek::get_sensorstring(*table, key);
  }
  return 0;
}
