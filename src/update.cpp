#include "update.hpp"

#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "process.hpp"
#include "text/utf8.hpp"

namespace vemlo::update {

// ---- the download slot ----------------------------------------------------------

DownloadSlot::Guard::Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)),
      record_(&slot.record_),
      poisoned_(&slot.poisoned_),
      uncaught_at_start_(std::uncaught_exceptions()) {}

DownloadSlot::Guard::~Guard() {
  // More exceptions in flight than when the lock was taken: this holder is
  // being unwound, and the record may be half-changed.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_start_) *poisoned_ = true;
}

std::expected<DownloadSlot::Guard, std::string> DownloadSlot::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kPoisonedText));
  return Guard(*this, std::move(lock));
}

bool DownloadSlot::poisoned() {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

shell::Json to_json(const UpdateProgress& progress) {
  shell::Json json = shell::Json::object();
  json["received"] = progress.received;
  json["total"] = progress.total;
  json["percent"] = progress.percent;
  return json;
}

// ---- pure parts -----------------------------------------------------------------

namespace {

constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string system_error(int errnum) { return process::system_error_text(errnum); }

}  // namespace

std::expected<std::string, std::string> clean_installer_name(std::string_view filename) {
  const auto separator = filename.find_last_of("/\\");
  const std::string_view segment = separator == std::string_view::npos ? filename : filename.substr(separator + 1);

  std::string name;
  name.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') name.push_back(ch);
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string(kBadNameText));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kNameLimit) return std::unexpected(std::string(kBadNameText));

  const std::string lower = ascii_lowered(name);
  for (const std::string_view ending : {".exe", ".msi", ".appimage", ".deb"}) {
    if (lower.ends_with(ending)) return name;
  }
  return std::unexpected(std::string(kUnsupportedKindText));
}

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

std::optional<std::string> decode_base64(std::string_view text) {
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

std::int32_t percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double ratio = static_cast<double>(received) / static_cast<double>(total);
  return static_cast<std::int32_t>(std::min(std::round(ratio * 100.0), 100.0));
}

InstallerKind installer_kind(std::string_view file_name) {
  const std::string lower = ascii_lowered(file_name);
  if (lower.size() >= 4 && (lower.ends_with(".exe") || lower.ends_with(".msi"))) return InstallerKind::windows;
  if (lower.size() >= 9 && lower.ends_with(".appimage")) return InstallerKind::appimage;
  return InstallerKind::opener;
}

std::string lossy_utf8(std::string_view bytes) { return utf8::to_valid(bytes); }

// ---- files ----------------------------------------------------------------------

std::filesystem::path download_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  return base / kDirectoryName;
}

std::expected<void, std::string> prepare_download_directory(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);  // 0777 before the umask
    if (ec) return std::unexpected(system_error(ec.value()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error(errno));

  // Check what is there now, whoever made it: it must be ours alone.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(system_error(errno));
  const std::string shown = "download directory " + lossy_utf8(dir.native());
  if (S_ISLNK(st.st_mode)) return std::unexpected(shown + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected(shown + " is not a directory");
  if (st.st_uid != ::geteuid()) return std::unexpected(shown + " is owned by another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::unexpected(shown + " is writable by group or others");
  return {};
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// ---- commands -------------------------------------------------------------------

std::expected<std::string, std::string> begin(DownloadSlot& slot, const std::string& filename,
                                              std::optional<std::uint64_t> total) {
  auto name = clean_installer_name(filename);
  if (!name) return std::unexpected(std::move(name.error()));

  const auto dir = download_directory();
  if (auto ready = prepare_download_directory(dir); !ready) return std::unexpected(std::move(ready.error()));

  auto path = dir / *name;
  {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(system_error(errno));
    ::close(fd);
  }

  auto guard = slot.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  std::string text = lossy_utf8(path.native());
  **guard = DownloadSlot::Record{std::move(path), total.value_or(0), 0};
  return text;
}

std::expected<std::uint64_t, std::string> chunk(DownloadSlot& slot, std::string_view data,
                                                const std::function<void(const UpdateProgress&)>& emit_progress) {
  const auto bytes = decode_base64(data);
  if (!bytes) return std::unexpected(std::string(kBadBase64Text));

  UpdateProgress progress{};
  {
    auto guard = slot.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto& record = **guard;
    if (!record.path) return std::unexpected(std::string(kNoDownloadText));

    const Fd file(open_retrying(record.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(system_error(errno));
    if (auto written = write_all(file.get(), *bytes); !written) return std::unexpected(std::move(written.error()));
    record.received += bytes->size();
    progress.received = record.received;
    progress.total = record.total;
  }
  progress.percent = percent(progress.received, progress.total);
  if (emit_progress) {
    try {
      emit_progress(progress);
    } catch (...) {
      // A progress event that cannot be sent does not fail the chunk.
    }
  }
  return progress.received;
}

std::expected<std::string, std::string> install(DownloadSlot& slot, ExitControl exit) {
  DownloadSlot::Record record;
  {
    auto guard = slot.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    if (!(*guard)->path) return std::unexpected(std::string(kNoDownloadText));
    record = **guard;
  }
  const std::filesystem::path& path = *record.path;

  struct stat st {};
  const std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size == 0 || size != record.received) return std::unexpected(std::string(kIncompleteText));
  if (record.total != 0 && record.total != record.received) return std::unexpected(std::string(kSizeMismatchText));

  std::string program = path.native();
  std::vector<std::string> args;
  switch (installer_kind(path.filename().native())) {
    case InstallerKind::windows:
      args = {"/S", "/UPDATE", "/R"};
      break;
    case InstallerKind::appimage:
      // A failed chmod is not reported: the start below then fails or not on its own.
      if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), 0755);
      break;
    case InstallerKind::opener:
      args = {path.native()};
      program = "xdg-open";
      break;
  }
  if (auto started = process::start_detached(program, args, process::Output::null_device); !started) {
    return std::unexpected(std::move(started.error()));
  }

  const auto end_shell = [](const ExitControl& control) {
    if (!control.request || !control.request(0)) {
      if (control.immediate) control.immediate(0);
    }
  };
  try {
    std::thread([exit, end_shell] {
      std::this_thread::sleep_for(kExitDelay);
      end_shell(exit);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the timer: end now rather than never.
    end_shell(exit);
  }
  return lossy_utf8(path.native());
}

}  // namespace vemlo::update
