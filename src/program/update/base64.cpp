#include "program/update/base64.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vemlo::base64 {

namespace {

// Decoding tables in the style of a quad decoder: the value of each of the
// four characters of a quad comes pre-shifted to its place in the 24-bit
// group, so a clean quad is four loads and three ORs. Every byte that is not
// in the alphabet maps to kSpecial, which sets bit 24 and up: one comparison
// of the OR sends the quad to the careful path.
constexpr std::uint32_t kSpecial = 0xFF000000u;

constexpr std::int8_t sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::int8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::int8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::int8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr std::array<std::uint32_t, 256> quad_table(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto v = sextet(static_cast<unsigned char>(c));
    table[c] = v < 0 ? kSpecial : static_cast<std::uint32_t>(v) << shift;
  }
  return table;
}

constexpr auto kQuad0 = quad_table(18);
constexpr auto kQuad1 = quad_table(12);
constexpr auto kQuad2 = quad_table(6);
constexpr auto kQuad3 = quad_table(0);

// Stores the 24-bit group as three bytes, most significant first, with one
// byte of scratch after them (the buffer has room for it).
inline void store_group(char* out, std::uint32_t group) {
  std::uint32_t word = group << 8;
  if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
  std::memcpy(out, &word, sizeof word);
}

inline void store_two_groups(char* out, std::uint32_t first, std::uint32_t second) {
  std::uint64_t word = (std::uint64_t{first} << 40) | (std::uint64_t{second} << 16);
  if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
  std::memcpy(out, &word, sizeof word);
}

inline std::uint32_t quad_at(const unsigned char* p) {
  return kQuad0[p[0]] | kQuad1[p[1]] | kQuad2[p[2]] | kQuad3[p[3]];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VEMLO_BASE64_AVX2 1

// Clean input 32 characters at a time, after Muła and Lemire, "Faster Base64
// Encoding and Decoding using AVX2 Instructions" (2018): nibble lookups
// classify each byte, a third lookup turns ASCII into sextets, two
// multiply-adds pack them. Stops before the first block holding anything but
// the 64 alphabet characters and leaves it to the table loop. Answers the
// bytes written; `i` moves past the characters taken.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in, std::size_t n, std::size_t& i,
                                                               char* out) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  char* o = out;
  while (i + 32 <= n) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask_2f);
    const __m256i lo_nibbles = _mm256_and_si256(text, mask_2f);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i is_slash = _mm256_cmpeq_epi8(text, mask_2f);
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
    const __m256i sextets = _mm256_add_epi8(text, roll);
    const __m256i pairs = _mm256_maddubs_epi16(sextets, pack_pairs);
    const __m256i groups = _mm256_madd_epi16(pairs, pack_quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), gather);
    // Exactly 24 bytes: the buffer has no room for a full 32-byte store.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(bytes, 1));
    o += 24;
    i += 32;
  }
  return static_cast<std::size_t>(o - out);
}

bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// A large output buffer is fresh memory from the kernel, and faulting it in
// 4 KiB pages costs more than decoding into it. Asking for huge pages on the
// part that holds whole 2 MiB pages makes a 48 MiB buffer fault in 24 times
// instead of 12288. Only advice: it changes no contents and may be ignored.
void advise_huge_pages(char* buffer, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~(kHuge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)size;
#endif
}

}  // namespace

std::optional<std::string> decode(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Every four characters give at most three bytes; the three spare bytes
  // also take the scratch byte of store_group and the two of store_two_groups.
  const std::size_t capacity = n / 4 * 3 + 3;

  bool valid = true;
  std::string out;
  out.resize_and_overwrite(capacity, [&](char* buffer, std::size_t) -> std::size_t {
    advise_huge_pages(buffer, capacity);
    char* o = buffer;
    std::size_t i = 0;
    std::uint32_t acc = 0;  // pending bits, in the low `bits` bits
    unsigned bits = 0;
    while (true) {
      // Clean input, group-aligned: 32 characters at a time where the CPU
      // allows, then eight to six bytes, then four to three.
#ifdef VEMLO_BASE64_AVX2
      if (have_avx2()) o += decode_blocks_avx2(in, n, i, o);
#endif
      while (i + 8 <= n) {
        const std::uint32_t a = quad_at(in + i);
        const std::uint32_t b = quad_at(in + i + 4);
        if ((a | b) >= 0x01000000u) break;
        store_two_groups(o, a, b);
        o += 6;
        i += 8;
      }
      if (i + 4 <= n) {
        const std::uint32_t a = quad_at(in + i);
        if (a < 0x01000000u) {
          store_group(o, a);
          o += 3;
          i += 4;
          continue;
        }
      }
      // One character at a time until four more sextets have come (the group
      // is aligned again), the input ends, or an "=" or invalid byte stops it.
      unsigned taken = 0;
      while (i < n && taken < 4) {
        const unsigned char c = in[i++];
        const std::uint32_t v = kQuad3[c];
        if (v < 64) {
          acc = (acc << 6) | v;
          bits += 6;
          if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<char>((acc >> bits) & 0xFF);
          }
          acc &= (1u << bits) - 1;
          ++taken;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
          continue;
        } else if (c == '=') {
          return static_cast<std::size_t>(o - buffer);
        } else {
          valid = false;
          return std::size_t{0};
        }
      }
      if (i >= n) break;
    }
    return static_cast<std::size_t>(o - buffer);
  });
  if (!valid) return std::nullopt;
  return out;
}

}  // namespace vemlo::base64
