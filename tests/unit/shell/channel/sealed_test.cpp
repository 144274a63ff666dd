// Long parts in sealed memfds: what the web process makes is accepted whole,
// anything else a descriptor can be is refused, and every descriptor handed
// over is closed either way. Real memfds, pipes and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/channel/sealed.hpp"

namespace vemlo::shell::sealed {
namespace {

using namespace std::literals;

// EBADF is the one error that means the number names no descriptor; a failure of another kind
// still counts as open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Maps `fd` and checks that the descriptor is gone afterwards.
std::optional<SealedBytes> map_and_close(UniqueFd fd) {
  // Read before the move, after which `fd` no longer owns the descriptor. Nothing may open a
  // descriptor between map() and the check: the kernel hands out the lowest free number, so a
  // closed one could look open again.
  const int number = fd.get();
  auto mapped = SealedBytes::map(std::move(fd));
  EXPECT_FALSE(is_open(number)) << "descriptor " << number << " left open";
  return mapped;
}

// Seals go on last because F_SEAL_WRITE would make the write fail. Non-zero seals need
// MFD_ALLOW_SEALING in `flags`, or F_ADD_SEALS is refused.
UniqueFd memfd(unsigned flags, std::string_view bytes, int seals) {
  UniqueFd fd(memfd_create("sealed-test", MFD_CLOEXEC | flags));
  EXPECT_TRUE(fd);
  if (!bytes.empty()) {
    EXPECT_EQ(write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  if (seals != 0) {
    EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, seals), 0);
  }
  return fd;
}

TEST(Sealed, WhatTheWebProcessSealsArrivesWhole) {
  std::string long_text(3u << 20, 'x');
  long_text[0] = '\0';
  long_text.back() = '\xff';
  for (const std::string& bytes : {"\0a\0"s, "جست\u200cوجو"s, long_text, ""s}) {
    UniqueFd fd = seal_bytes(bytes);
    ASSERT_TRUE(fd);
    // Nothing can change it any more.
    EXPECT_EQ(write(fd.get(), "y", 1), -1);
    // Length 1 shrinks the non-empty bodies and grows the empty one, so both size seals are tried.
    EXPECT_NE(ftruncate(fd.get(), 1), 0);
    // A shared writable mapping would change the bytes without write(), so it must be refused as
    // well.
    EXPECT_EQ(mmap(nullptr, 4096, PROT_WRITE, MAP_SHARED, fd.get(), 0), MAP_FAILED);
    auto mapped = map_and_close(std::move(fd));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes(), bytes);
    // The mapping outlives a move.
    SealedBytes moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes(), bytes);
  }
}

TEST(Sealed, WrittenInPiecesArrivesWhole) {
  SealedWriter writer = SealedWriter::open();
  ASSERT_TRUE(writer);
  std::string whole;
  // The pieces add up to 1048576 + 1 + 0 + 5 = 1048582 bytes; the empty one must neither fail nor
  // end the part.
  for (const std::string& piece : {std::string(1 << 20, 'p'), "\0"s, ""s, std::string(5, 'q')}) {
    EXPECT_TRUE(writer.write(piece));
    whole += piece;
  }
  auto mapped = map_and_close(std::move(writer).seal());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->bytes(), whole);
}

TEST(Sealed, RefusesWhatCouldChangeOrIsNoMemfd) {
  constexpr int kAll = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  // These bytes are really written, so the memfds below that lack a seal differ from an accepted
  // one by their seals alone.
  const std::string data(10000, 'd');
  struct Case {
    const char* name;
    std::function<UniqueFd()> make;
  };
  const Case cases[] = {
      {"unsealed memfd", [&] { return memfd(MFD_ALLOW_SEALING, data, 0); }},
      {"memfd that may still shrink", [&] { return memfd(MFD_ALLOW_SEALING, data, kAll & ~F_SEAL_SHRINK); }},
      {"memfd that may still grow", [&] { return memfd(MFD_ALLOW_SEALING, data, kAll & ~F_SEAL_GROW); }},
      {"memfd that may still be written", [&] { return memfd(MFD_ALLOW_SEALING, data, kAll & ~F_SEAL_WRITE); }},
      {"memfd that allows no seals", [&] { return memfd(0, data, 0); }},
      {"sealed sparse memfd",
       [] {
         // Carries every seal, so what sets it apart is 1 GiB of length with no page written
         // behind it. The length is set first, as F_SEAL_GROW would stop it.
         UniqueFd fd(memfd_create("sparse", MFD_CLOEXEC | MFD_ALLOW_SEALING));
         EXPECT_EQ(ftruncate(fd.get(), 1 << 30), 0);
         EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, kAll), 0);
         return fd;
       }},
      {"pipe",
       [] {
         int ends[2];
         EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
         close(ends[1]);
         return UniqueFd(ends[0]);
       }},
      {"regular file",
       [&] {
         const char* dir = std::getenv("TMPDIR");
         std::string path = std::string(dir && *dir ? dir : "/tmp") + "/sealed-test-XXXXXX";
         UniqueFd fd(mkstemp(path.data()));
         // The file lives on until its descriptor is closed, so nothing stays on disk.
         unlink(path.c_str());
         EXPECT_EQ(write(fd.get(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
         return fd;
       }},
      {"directory", [] { return UniqueFd(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }},
  };
  for (const Case& c : cases) {
    UniqueFd fd = c.make();
    // An empty descriptor is refused too, so a case that failed to make its own would otherwise
    // pass.
    ASSERT_TRUE(fd) << c.name;
    EXPECT_FALSE(map_and_close(std::move(fd))) << c.name;
  }
  EXPECT_FALSE(SealedBytes::map(UniqueFd()));
}

TEST(Sealed, IndicesFitTheDescriptorsAndEmptyParts) {
  const std::string_view parts[] = {"", "inline", "", ""};
  struct Case {
    std::vector<std::uint32_t> indices;
    std::size_t fds;
    bool fits;
  };
  // A list fits when it has one index per descriptor, ascends strictly and names empty parts among
  // the four. {0} with one descriptor fits although parts 2 and 3 are empty too: a part may simply
  // be empty.
  const Case cases[] = {
      {{}, 0, true},
      {{0}, 1, true},
      {{0, 2, 3}, 3, true},
      {{0, 2}, 3, false},  // a descriptor without a part
      {{0, 2, 3}, 2, false},
      {{2, 0}, 2, false},  // not ascending
      {{2, 2}, 2, false},  // named twice
      {{1}, 1, false},     // the part is in the message already
      {{4}, 1, false},     // no such part
      {{0xFFFFFFFF}, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indices_fit(c.indices, c.fds, parts), c.fits) << ::testing::PrintToString(c.indices) << " " << c.fds;
  }
}

}  // namespace
}  // namespace vemlo::shell::sealed
