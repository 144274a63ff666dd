/*
 * Carries long byte strings in sealed memfds: one side fills and seals a file, the other checks
 * the seals, size and backing before mapping it. Once creating, writing or sealing fails, the
 * writer's descriptor stays empty through later calls, so testing the final descriptor is enough.
 * A mapping has one owner, and moving it leaves the source empty.
 */
#include "shell/channel/sealed.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace vemlo::shell::sealed {
namespace {

constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

SealedWriter SealedWriter::open() {
  SealedWriter writer;
  writer.fd_ = UniqueFd(memfd_create("vemlo-part", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  return writer;
}

bool SealedWriter::write(std::string_view bytes) {
  while (fd_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop would spin; the reset also ends the loop.
    if (n <= 0) fd_.reset();
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return static_cast<bool>(fd_);
}

UniqueFd SealedWriter::seal() && {
  if (fd_ && fcntl(fd_.get(), F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL) != 0) fd_.reset();
  return std::move(fd_);
}

UniqueFd seal_bytes(std::string_view bytes) {
  SealedWriter writer = SealedWriter::open();
  // The result can be ignored: a failed write empties the descriptor, and seal() then returns it
  // empty.
  writer.write(bytes);
  return std::move(writer).seal();
}

std::optional<SealedBytes> SealedBytes::map(UniqueFd fd) {
  struct stat status{};
  if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
  // Only memory files have seals; any other descriptor fails here.
  const int seals = fcntl(fd.get(), F_GET_SEALS);
  if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals) return std::nullopt;
  const auto size = static_cast<std::uintmax_t>(status.st_size);
  // st_blocks counts 512-byte units: 5000 bytes with one 4096-byte page backed give 8 * 512 =
  // 4096, so the file is refused.
  if (static_cast<std::uintmax_t>(status.st_blocks) * 512 < size || size > SIZE_MAX / 2) return std::nullopt;
  // mmap rejects a zero length, so an empty part has no mapping and release() skips munmap.
  if (size == 0) return SealedBytes(nullptr, 0);
  // Populated at once: a part is read whole, right away.
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
  if (data == MAP_FAILED) return std::nullopt;
  // The mapping outlives the descriptor, which closes on return.
  return SealedBytes(data, static_cast<std::size_t>(size));
}

SealedBytes::SealedBytes(SealedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SealedBytes& SealedBytes::operator=(SealedBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SealedBytes::~SealedBytes() { release(); }

void SealedBytes::release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool indices_fit(std::span<const std::uint32_t> indices, std::size_t fds, std::span<const std::string_view> parts) {
  if (indices.size() != fds) return false;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // The range test comes first because it guards the parts lookup. With three empty parts, {0,
    // 2} fits, but {2, 0} and {1, 1} fail.
    if (indices[i] >= parts.size() || (i > 0 && indices[i] <= indices[i - 1]) || !parts[indices[i]].empty()) {
      return false;
    }
  }
  return true;
}

}  // namespace vemlo::shell::sealed
