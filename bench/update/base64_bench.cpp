// The installer chunk decoder on 64 MiB of base64 text (and on a 1 MiB chunk,
// the size pages typically send), beside a plain strict scalar decoder (one
// character at a time, padding checked) in the same run. Throughput counts the
// base64 text read.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "program/update/update.hpp"

namespace {

// Length of the encoded text, not of the bytes behind it. As a multiple of four it comes from
// exactly 48 MiB of bytes with no padding, so a prefix cut at a multiple of four is valid base64
// too.
constexpr std::size_t kTextBytes = 64u << 20;

std::string encode(const std::string& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the step through unsigned char, a byte of 0x80 or more could sign-extend and overwrite
  // its neighbours in the group.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (const unsigned shift : {18u, 12u, 6u, 0u}) out += alphabet[(g >> shift) & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=". For "M" (0x4D), g is
  // 0x4D0000, the indexes are 19 and 16, and the result is "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest != 0) {
    const std::uint32_t g = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += alphabet[(g >> 18) & 63];
    out += alphabet[(g >> 12) & 63];
    out += rest == 2 ? alphabet[(g >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Built once and kept until exit, so views into it stay valid; the fixed seed gives the same bytes
// in each run.
const std::string& text() {
  static const std::string t = [] {
    std::mt19937_64 gen(42);
    std::string bytes(kTextBytes / 4 * 3, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t r = gen();
      std::memcpy(bytes.data() + i, &r, 8);
    }
    return encode(bytes);
  }();
  return t;
}

// RFC 4648 section 4, strictly: length a multiple of four, "=" only at the
// end, no other characters anywhere.
std::optional<std::string> strict_decode(std::string_view in) {
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
      t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  if (in.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // The length check above makes a non-empty input at least four long, so size() - 2 is in range.
  // An "=" anywhere else maps to -1 and is rejected in the loop.
  if (!in.empty() && in.back() == '=') pad = in[in.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  std::uint32_t acc = 0;
  unsigned bits = 0;
  for (std::size_t i = 0; i < in.size() - pad; ++i) {
    const auto v = table[static_cast<unsigned char>(in[i])];
    if (v < 0) return std::nullopt;
    // Old bits may shift out of the top, since only the low `bits` are still owed. "TQ==" gives 19
    // * 64 + 16 = 0x4D0 with 12 bits; shifting by 4 yields 0x4D.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string_view input(const benchmark::State& state) {
  return std::string_view(text()).substr(0, static_cast<std::size_t>(state.range(0)));
}

void report(benchmark::State& state, std::size_t decoded) {
  // Counts text characters, while the counter below shows output: 64 MiB of text decodes to 48.
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.counters["decoded_MiB"] = static_cast<double>(decoded) / (1 << 20);
}

void BM_ChunkDecoder(benchmark::State& state) {
  std::size_t decoded = 0;
  for (auto _ : state) {
    auto out = vemlo::update::decode_base64(input(state));
    if (!out) state.SkipWithError("rejected");
    decoded = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  report(state, decoded);
}

void BM_StrictScalarBaseline(benchmark::State& state) {
  std::size_t decoded = 0;
  for (auto _ : state) {
    auto out = strict_decode(input(state));
    if (!out) state.SkipWithError("rejected");
    decoded = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  report(state, decoded);
}

// Keep arguments multiples of four and within kTextBytes: substr would shorten a larger one, yet
// report would count it whole.
BENCHMARK(BM_ChunkDecoder)->Arg(kTextBytes)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_StrictScalarBaseline)->Arg(kTextBytes)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
