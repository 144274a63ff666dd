#include "program/update/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// Base64 as minisign decodes it: whole groups of four, "=" only in the last
// group, and that group's spare bits not looked at. True when `text` is
// exactly `size` bytes.
bool decode_exact(std::string_view text, unsigned char* out, std::size_t size) {
  constexpr unsigned char kNone = 64, kPad = 128;
  const auto value = [](char ch) -> unsigned char {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return c == '=' ? kPad : kNone;
  };
  if (text.empty() || text.size() % 4 != 0) return false;
  const std::size_t pads = (text.back() == '=' ? 1U : 0U) + (text[text.size() - 2] == '=' ? 1U : 0U);
  if (text.size() / 4 * 3 - pads != size) return false;
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const unsigned char t[4] = {value(text[at]), value(text[at + 1]), value(text[at + 2]), value(text[at + 3])};
    const std::uint32_t bits =
        (std::uint32_t{t[0]} << 18) | (std::uint32_t{t[1]} << 12) | (std::uint32_t{t[2]} << 6) | std::uint32_t{t[3]};
    if (((t[0] | t[1] | t[2] | t[3]) & (kNone | kPad)) == 0) {
      out[written++] = static_cast<unsigned char>(bits >> 16);
      out[written++] = static_cast<unsigned char>(bits >> 8);
      out[written++] = static_cast<unsigned char>(bits);
      continue;
    }
    // Padding: only in the last group, as "xx==" or "xxx=".
    if (((t[0] | t[1] | t[2] | t[3]) & kNone) != 0 || at + 4 != text.size()) return false;
    if (((t[0] | t[1]) & kPad) != 0 || t[3] != kPad) return false;
    out[written++] = static_cast<unsigned char>(bits >> 16);
    if (t[2] != kPad) out[written++] = static_cast<unsigned char>(bits >> 8);
  }
  return written == size;
}

// One read of minisign's line reader (fgets into a buffer of `buffer`
// bytes): up to buffer - 1 bytes, or through the first line feed.
std::optional<std::string_view> read_chunk(std::string_view text, std::size_t& at, std::size_t buffer) {
  if (at >= text.size()) return std::nullopt;
  std::string_view chunk = text.substr(at, buffer - 1);
  if (const auto feed = chunk.find('\n'); feed != std::string_view::npos) chunk = chunk.substr(0, feed + 1);
  at += chunk.size();
  return chunk;
}

// A line that must have fit its buffer: it ends in a line feed, holds no
// NUL, and a carriage return only just before the line feed. (minisign 0.11
// cut a line at its first carriage return instead; later versions refuse
// it, and so does this.) The line without its ending.
std::optional<std::string_view> whole_line(std::string_view chunk) {
  if (!chunk.ends_with('\n') || chunk.find('\0') != std::string_view::npos) return std::nullopt;
  chunk.remove_suffix(1);
  if (chunk.ends_with('\r')) chunk.remove_suffix(1);
  if (chunk.find('\r') != std::string_view::npos) return std::nullopt;
  return chunk;
}

// A last line, which need not end or fit: what stands before a NUL, without
// its ending; a carriage return inside it is refused.
std::optional<std::string_view> last_line(std::string_view chunk) {
  chunk = chunk.substr(0, chunk.find('\0'));
  if (chunk.ends_with('\n')) chunk.remove_suffix(1);
  if (chunk.ends_with('\r')) chunk.remove_suffix(1);
  if (chunk.find('\r') != std::string_view::npos) return std::nullopt;
  return chunk;
}

// minisign's test for a trusted comment it will show: UTF-8 without control
// characters other than tab.
bool printable(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at++]);
    if (c == '\t' || (c >= 0x20 && c <= 0x7e)) continue;
    if (c < 0x20 || c == 0x7f) return false;
    std::size_t need = 0;
    std::uint32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      need = 1, cp = c & 0x1fU;
    } else if (c >= 0xe0 && c <= 0xef) {
      need = 2, cp = c & 0x0fU;
    } else if (c >= 0xf0 && c <= 0xf4) {
      need = 3, cp = c & 0x07U;
    } else {
      return false;
    }
    if (text.size() - at < need) return false;
    const auto next = static_cast<unsigned char>(text[at]);
    if ((c == 0xe0 && next < 0xa0) || (c == 0xed && next > 0x9f) || (c == 0xf0 && next < 0x90) ||
        (c == 0xf4 && next > 0x8f)) {
      return false;
    }
    for (std::size_t i = 0; i < need; ++i) {
      const auto cc = static_cast<unsigned char>(text[at + i]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3fU);
    }
    if (cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f)) return false;
    at += need;
  }
  return true;
}

// minisign's buffers: the untrusted comment's, the signature line's (its
// base64 and a line ending), the trusted comment's, the global signature's
// and the key line's.
constexpr std::size_t kCommentBuffer = 1024;
constexpr std::size_t base64_buffer(std::size_t bytes) { return (bytes + 2) / 3 * 4 + 1 + 2; }
constexpr std::size_t kTrustedBuffer = 8192;

struct Signature {
  std::array<unsigned char, 2> algorithm{};
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, kSignatureSize> signature{};
  std::string trusted_comment;
  std::array<unsigned char, kSignatureSize> global_signature{};
};

// The four lines of a .minisig file, read as `minisign -V` reads them.
std::optional<Signature> parse_signature(std::string_view text) {
  std::size_t at = 0;
  const auto untrusted_chunk = read_chunk(text, at, kCommentBuffer);
  const auto untrusted = untrusted_chunk ? whole_line(*untrusted_chunk) : std::nullopt;
  if (!untrusted || !untrusted->starts_with(kUntrustedPrefix)) return std::nullopt;
  constexpr std::size_t kRawSize = 2 + 8 + kSignatureSize;
  const auto encoded_chunk = read_chunk(text, at, base64_buffer(kRawSize));
  const auto encoded = encoded_chunk ? whole_line(*encoded_chunk) : std::nullopt;
  if (!encoded) return std::nullopt;
  const auto trusted_chunk = read_chunk(text, at, kTrustedBuffer);
  if (!trusted_chunk || !trusted_chunk->starts_with(kTrustedPrefix)) return std::nullopt;
  const auto trusted = whole_line(trusted_chunk->substr(kTrustedPrefix.size()));
  if (!trusted || !printable(*trusted)) return std::nullopt;
  const auto global_chunk = read_chunk(text, at, base64_buffer(kSignatureSize));
  const auto encoded_global = global_chunk ? last_line(*global_chunk) : std::nullopt;
  if (!encoded_global) return std::nullopt;

  Signature sig;
  std::array<unsigned char, kRawSize> raw{};
  if (!decode_exact(*encoded, raw.data(), raw.size())) return std::nullopt;
  std::memcpy(sig.algorithm.data(), raw.data(), 2);
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, kSignatureSize);
  if (!(sig.algorithm[0] == 'E' && (sig.algorithm[1] == 'd' || sig.algorithm[1] == 'D'))) return std::nullopt;
  sig.trusted_comment = std::string(*trusted);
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
  constexpr std::size_t kRawSize = 2 + 8 + 32;
  std::string_view line;
  const auto feed = text.find('\n');
  if (feed != std::string_view::npos && feed + 1 < text.size()) {
    // A .pub file, read as minisign reads one: the key is the second line,
    // whatever follows it.
    std::size_t at = 0;
    read_chunk(text, at, kCommentBuffer);
    const auto chunk = read_chunk(text, at, base64_buffer(kRawSize));
    const auto key_line = chunk ? last_line(*chunk) : std::nullopt;
    if (!key_line) return std::nullopt;
    line = *key_line;
  } else {
    // The key line alone, as the build setting gives it.
    line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  std::array<unsigned char, kRawSize> raw{};
  if (!decode_exact(line, raw.data(), raw.size()) || raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.id.data(), raw.data() + 2, key.id.size());
  std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
  return key;
}

std::expected<std::string, std::string> verify(const PublicKey& key, int fd, std::string_view signature) {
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
  return std::move(sig->trusted_comment);
}

}  // namespace vemlo::minisign
