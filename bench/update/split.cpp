// Where the time of one 100 MiB chunk goes inside the program: carrying the
// text part in its sealed memfd (in the web process: its UTF-16 pieces
// converted and written, the engine's own widening of the string not counted;
// on the window's thread: the memfd mapped), reading the call on the window's
// thread (the channel's reader putting the text part back into the arguments,
// beside a plain copy of the part, the way it was read before), and off the
// window decoding its base64 text and writing the bytes to the download's file
// in TMPDIR, each timed alone (median of five).
// Prints one "VEMLO-BENCH {json}" line; run.sh puts it beside the carrying time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "program/update/base64.hpp"
#include "shell/channel/sealed.hpp"
#include "shell/channel/wire.hpp"
#include "text/utf8.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string encode(const std::string& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (const unsigned shift : {18u, 12u, 6u, 0u}) out += alphabet[(g >> shift) & 63];
  }
  if (i < bytes.size()) {  // 100 MiB leaves one byte
    out += alphabet[(at(i) >> 2) & 63];
    out += alphabet[(at(i) << 4) & 63];
    out += "==";
  }
  return out;
}

}  // namespace

int main() {
  constexpr std::size_t kBytes = 100u << 20;
  std::string bytes(kBytes, '\0');
  std::mt19937_64 gen(7);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t r = gen();
    std::memcpy(bytes.data() + i, &r, 8);
  }
  const std::string text = encode(bytes);
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string file = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/vemlo-split-bench.part";

  const std::string head = "parts 1\n\"vemlo_update_chunk\"\n{\"data\":\"\\u0000vemlo-part:1:0\"}";
  const std::string_view parts[] = {text};
  // The text as the engine hands it over in pieces: UTF-16 code units.
  const std::u16string units(text.begin(), text.end());
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<double> seal_ms, map_ms, read_ms, copy_ms, decode_ms, write_ms;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    vemlo::shell::UniqueFd sealed;
    {
      auto writer = vemlo::shell::sealed::SealedWriter::open();
      auto buffer = std::make_unique_for_overwrite<char[]>(3 * kPiece);
      for (std::size_t at = 0; at < units.size(); at += kPiece) {
        const std::u16string_view piece = std::u16string_view(units).substr(at, kPiece);
        writer.write({buffer.get(), vemlo::utf8::from_utf16(piece, buffer.get())});
      }
      sealed = std::move(writer).seal();
    }
    seal_ms.push_back(ms_since(start));
    start = Clock::now();
    auto mapped = vemlo::shell::sealed::SealedBytes::map(std::move(sealed));
    map_ms.push_back(ms_since(start));
    if (!mapped || mapped->bytes() != text) return 1;
    mapped.reset();
    start = Clock::now();
    {
      auto call = vemlo::shell::wire::read_call(head, parts);
      read_ms.push_back(ms_since(start));
      if (!call || call->malformed_payload) return 1;
    }
    start = Clock::now();
    {
      vemlo::shell::Json copied = std::string(text);
      copy_ms.push_back(ms_since(start));
      if (copied.get_ref<const std::string&>().size() != text.size()) return 1;
    }

    start = Clock::now();
    const auto decoded = vemlo::base64::decode(text);
    decode_ms.push_back(ms_since(start));
    if (!decoded || decoded->size() != kBytes) return 1;

    ::unlink(file.c_str());
    const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ::close(made);
    start = Clock::now();
    // As a chunk is stored: opened for appending, written whole, closed.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    std::string_view rest = *decoded;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) return 1;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    write_ms.push_back(ms_since(start));
  }
  ::unlink(file.c_str());
  std::printf(
      "VEMLO-BENCH {\"sealMs\":%.1f,\"mapMs\":%.1f,\"readMs\":%.1f,\"plainCopyMs\":%.1f,\"decodeMs\":%.1f,"
      "\"writeMs\":%.1f,\"textBytes\":%zu}\n",
      median(seal_ms), median(map_ms), median(read_ms), median(copy_ms), median(decode_ms), median(write_ms),
      text.size());
  return 0;
}
