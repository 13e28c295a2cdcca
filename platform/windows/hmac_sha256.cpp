/*
 * Computes the MAC in one call, opening and closing a CNG provider each time. The steps are nested
 * so that each handle opened is released on every path, and the result stays empty unless all
 * steps succeed.
 */
#include "platform/windows/hmac_sha256.hpp"

#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

namespace tolvek::platform {

namespace {

// CNG takes bytes by non-const pointer though it never writes them.
PUCHAR bytes_of(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view message) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return std::nullopt;
  }
  std::optional<Sha256> mac;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The key counts only because the provider was opened with the HMAC flag. Given no buffer for
  // the hash object, CNG allocates it and frees it in BCryptDestroyHash.
  if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, bytes_of(key),
                                      static_cast<ULONG>(key.size()), 0))) {
    Sha256 out{};
    if (BCRYPT_SUCCESS(
            BCryptHashData(hash, bytes_of(message), static_cast<ULONG>(message.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0))) {
      mac = out;
    }
    BCryptDestroyHash(hash);
  }
  // Closed last, since the hash made from this provider must be destroyed first.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return mac;
}

}  // namespace tolvek::platform
