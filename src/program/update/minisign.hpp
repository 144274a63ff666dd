#pragma once
// Checking a file against a minisign signature, as `minisign -V` does: the
// key id, the Ed25519 signature of the file (legacy "Ed", over the file
// itself, or "ED", over its BLAKE2b-512 hash) and the global signature over
// the signature and the trusted comment. The cryptography is libsodium's.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vemlo::minisign {

inline constexpr std::string_view kMissingText = "missing signature";
inline constexpr std::string_view kMalformedText = "malformed signature";
inline constexpr std::string_view kOtherKeyText = "signed with another key";
inline constexpr std::string_view kBadText = "bad signature";

struct PublicKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};

// The base64 key line that `minisign -G` writes, alone, or the text of a
// .pub file, whose second line it is (as minisign reads it, whatever comes
// after). nullopt when it is no Ed25519 minisign key.
std::optional<PublicKey> parse_public_key(std::string_view text);

// Verifies the open regular file `fd` (read from offset 0, whatever its size,
// in bounded memory) against `signature`, the text of a .minisig file read
// as `minisign -V` reads it: each comment line within minisign's buffers
// (an untrusted comment under 1,023 bytes), no NUL in either comment, a
// carriage return only at a line's end. Answers the trusted comment, which
// the signature vouches for. Fails with kMalformedText, kOtherKeyText,
// kBadText or a system error text.
std::expected<std::string, std::string> verify(const PublicKey& key, int fd, std::string_view signature);

}  // namespace vemlo::minisign
