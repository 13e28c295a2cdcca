#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvek::platform {

using Sha256 = std::array<std::uint8_t, 32>;

// HMAC-SHA256 of `message` under `key`, by the system's own cryptography
// (CNG). Nothing when the system can't hash.
std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view message);

}  // namespace tolvek::platform
