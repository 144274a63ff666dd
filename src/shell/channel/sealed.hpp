#pragma once
// Long parts of a call cross from the web process to the UI process in a
// sealed memfd passed beside the message, not inside it: the engine copies a
// message's body several times on its way, a file descriptor not at all.
//
// The web process writes the bytes and seals the file against any change
// (SealedWriter, seal_bytes). The UI process takes whatever descriptor arrives as untrusted
// (SealedBytes::map): it maps only a memfd that can no longer shrink, grow or
// be written, since a file cut short under a mapping kills its reader with
// SIGBUS, and one whose bytes change while it is read is not one part.
// Plain POSIX, no GLib: tested on its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/support/unique_fd.hpp"

namespace vemlo::shell::sealed {

// A memfd filled piece by piece, then sealed against shrinking, growing,
// writing and further seals.
class SealedWriter {
 public:
  // Invalid where the system refuses memfds.
  static SealedWriter open();
  explicit operator bool() const { return static_cast<bool>(fd_); }
  // False (and the writer invalid) when the bytes could not all be written.
  bool write(std::string_view bytes);
  // The sealed memfd; invalid where any step failed.
  UniqueFd seal() &&;

 private:
  UniqueFd fd_;
};

// A sealed memfd that holds `bytes`; invalid where the system refuses.
UniqueFd seal_bytes(std::string_view bytes);

// The bytes of a received memfd, mapped read-only while the object lives.
class SealedBytes {
 public:
  // Takes the descriptor and closes it on every path. Refuses anything but a
  // memfd sealed against shrinking, growing and writing whose every byte is
  // backed by memory (a sparse file could name far more than the sender
  // ever held).
  static std::optional<SealedBytes> map(UniqueFd fd);

  SealedBytes(const SealedBytes&) = delete;
  SealedBytes& operator=(const SealedBytes&) = delete;
  SealedBytes(SealedBytes&& other) noexcept;
  SealedBytes& operator=(SealedBytes&& other) noexcept;
  ~SealedBytes();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  SealedBytes(void* data, std::size_t size) : data_(data), size_(size) {}
  void release();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Whether a call's `indices` (the parts its descriptors carry, in their
// order) fit its `fds` descriptors and `parts` as they stand in the message:
// one index per descriptor, ascending (so no part is named twice), each
// naming a part that is empty in the message.
bool indices_fit(std::span<const std::uint32_t> indices, std::size_t fds, std::span<const std::string_view> parts);

}  // namespace vemlo::shell::sealed
