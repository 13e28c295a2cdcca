// Any bytes: the decoder must fail cleanly or give a table that encodes and
// decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicedata/stream_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto table = tolvek::decode_device_table(bytes);
  if (!table) return 0;
  const std::string encoded = tolvek::encode_device_table(*table);
  const auto again = tolvek::decode_device_table(encoded);
  // Compared as bytes: a real that is not a number never equals itself.
  if (!again || again->size() != table->size() || tolvek::encode_device_table(*again) != encoded) {
    std::abort();
  }
  return 0;
}
