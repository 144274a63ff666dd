#include "program/update/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "process/process.hpp"

namespace vemlo::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;  // 64

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict base64 (RFC 4648 with padding) of exactly `size` bytes.
bool decode_exact(std::string_view text, unsigned char* out, std::size_t size) {
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) !=
      0) {
    return false;
  }
  return length == size && end == text.data() + text.size();
}

// One line of `text` starting at `at`, without its line break ("\n" or "\r\n").
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  const std::size_t end = text.find('\n', at);
  std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  at = end == std::string_view::npos ? text.size() : end + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

struct Signature {
  std::array<unsigned char, 2> algorithm{};
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, kSignatureSize> signature{};
  std::string trusted_comment;
  std::array<unsigned char, kSignatureSize> global_signature{};
};

std::optional<Signature> parse_signature(std::string_view text) {
  std::size_t at = 0;
  const auto untrusted = next_line(text, at);
  const auto encoded = next_line(text, at);
  const auto trusted = next_line(text, at);
  const auto encoded_global = next_line(text, at);
  if (!untrusted || !encoded || !trusted || !encoded_global) return std::nullopt;
  if (!untrusted->starts_with(kUntrustedPrefix) || !trusted->starts_with(kTrustedPrefix)) return std::nullopt;

  Signature sig;
  std::array<unsigned char, 2 + 8 + kSignatureSize> raw{};
  if (!decode_exact(*encoded, raw.data(), raw.size())) return std::nullopt;
  std::memcpy(sig.algorithm.data(), raw.data(), 2);
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, kSignatureSize);
  if (!(sig.algorithm[0] == 'E' && (sig.algorithm[1] == 'd' || sig.algorithm[1] == 'D'))) return std::nullopt;
  sig.trusted_comment = std::string(trusted->substr(kTrustedPrefix.size()));
  if (!decode_exact(*encoded_global, sig.global_signature.data(), kSignatureSize)) return std::nullopt;
  return sig;
}

std::string system_error(int errnum) { return process::system_error_text(errnum); }

// BLAKE2b-512 of the whole file, 64 KiB at a time.
std::expected<std::array<unsigned char, crypto_generichash_BYTES_MAX>, std::string> file_hash(int fd) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buffer(64 * 1024);
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// Ed25519 over the file itself: it has to be seen whole. A read-only mapping
// lets the kernel page it in and drop it again, so no copy of it is kept in
// the program's own memory whatever its size.
std::expected<bool, std::string> verify_whole_file(int fd, const unsigned char* signature, const PublicKey& key) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_error(errno));
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return crypto_sign_verify_detached(signature, nullptr, 0, key.key.data()) == 0;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return std::unexpected(system_error(errno));
  ::madvise(map, size, MADV_SEQUENTIAL);
  const bool good =
      crypto_sign_verify_detached(signature, static_cast<const unsigned char*>(map), size, key.key.data()) == 0;
  ::munmap(map, size);
  return good;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  if (const auto newline = text.rfind('\n'); newline != std::string_view::npos) text.remove_prefix(newline + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::array<unsigned char, 2 + 8 + 32> raw{};
  if (!decode_exact(text, raw.data(), raw.size()) || raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.id.data(), raw.data() + 2, key.id.size());
  std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
  return key;
}

std::expected<void, std::string> verify(const PublicKey& key, int fd, std::string_view signature) {
  if (!sodium_ready()) return std::unexpected(std::string(kBadText));
  const auto sig = parse_signature(signature);
  if (!sig) return std::unexpected(std::string(kMalformedText));
  if (sig->key_id != key.id) return std::unexpected(std::string(kOtherKeyText));

  std::expected<bool, std::string> good = false;
  if (sig->algorithm[1] == 'D') {
    const auto hash = file_hash(fd);
    if (!hash) return std::unexpected(hash.error());
    good = crypto_sign_verify_detached(sig->signature.data(), hash->data(), hash->size(), key.key.data()) == 0;
  } else {
    good = verify_whole_file(fd, sig->signature.data(), key);
  }
  if (!good) return std::unexpected(good.error());
  if (!*good) return std::unexpected(std::string(kBadText));

  // The trusted comment is signed together with the signature itself.
  std::string global(reinterpret_cast<const char*>(sig->signature.data()), sig->signature.size());
  global += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return std::unexpected(std::string(kBadText));
  }
  return {};
}

}  // namespace vemlo::minisign
