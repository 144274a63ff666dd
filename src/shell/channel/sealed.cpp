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

UniqueFd seal_bytes(std::string_view bytes) {
  UniqueFd fd(memfd_create("vemlo-part", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return {};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  if (fcntl(fd.get(), F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL) != 0) return {};
  return fd;
}

std::optional<SealedBytes> SealedBytes::map(UniqueFd fd) {
  struct stat status{};
  if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
  // Only memory files have seals; any other descriptor fails here.
  const int seals = fcntl(fd.get(), F_GET_SEALS);
  if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals) return std::nullopt;
  const auto size = static_cast<std::uintmax_t>(status.st_size);
  if (static_cast<std::uintmax_t>(status.st_blocks) * 512 < size || size > SIZE_MAX / 2) return std::nullopt;
  if (size == 0) return SealedBytes(nullptr, 0);
  // Populated at once: a part is read whole, right away.
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
  if (data == MAP_FAILED) return std::nullopt;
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

}  // namespace vemlo::shell::sealed
