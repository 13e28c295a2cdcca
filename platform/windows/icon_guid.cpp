#include "platform/windows/icon_guid.hpp"

// After windows.h, which it builds on.
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// 3c3c7d5c-18a0-448a-af89-5a6389208bfc, in the byte order the UUID is hashed in.
constexpr std::array<std::uint8_t, 16> kNamespace{0x3c, 0x3c, 0x7d, 0x5c, 0x18, 0xa0, 0x44, 0x8a,
                                                  0xaf, 0x89, 0x5a, 0x63, 0x89, 0x20, 0x8b, 0xfc};

using Sha1 = std::array<std::uint8_t, 20>;

std::optional<Sha1> sha1(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
    return std::nullopt;
  }
  std::optional<Sha1> digest;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    Sha1 out{};
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (BCRYPT_SUCCESS(BCryptHashData(hash, data, static_cast<ULONG>(bytes.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0))) {
      digest = out;
    }
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return digest;
}

std::uint32_t big_endian(const Sha1& bytes, int at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = (value << 8) | bytes[at + i];
  }
  return value;
}

}  // namespace

std::optional<GUID> icon_guid(std::wstring_view program_path, std::string_view home_hash,
                              std::string_view key) {
  // Neither a path nor a hex hash holds a line break, and the key comes last,
  // so the joined name reads back one way only.
  std::string name(kNamespace.begin(), kNamespace.end());
  name += narrow(program_path);
  name += '\n';
  name += home_hash;
  name += '\n';
  name += key;
  std::optional<Sha1> hash = sha1(name);
  if (!hash) {
    return std::nullopt;
  }
  Sha1& h = *hash;
  h[6] = static_cast<std::uint8_t>((h[6] & 0x0F) | 0x50);  // version 5
  h[8] = static_cast<std::uint8_t>((h[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  GUID guid{};
  guid.Data1 = big_endian(h, 0, 4);
  guid.Data2 = static_cast<unsigned short>(big_endian(h, 4, 2));
  guid.Data3 = static_cast<unsigned short>(big_endian(h, 6, 2));
  for (int i = 0; i < 8; ++i) {
    guid.Data4[i] = h[8 + i];
  }
  return guid;
}

}  // namespace tolvek::platform
