// The installer signature check against the real minisign: key pairs and
// signatures it makes, in both algorithms, and a table of damaged variants
// whose verdict must agree with `minisign -V` on the same files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "program/update/minisign.hpp"
#include "support.hpp"

namespace vemlo::minisign {
namespace {

namespace fs = std::filesystem;
using update::testing::read_file;
using update::testing::TempDir;
using update::testing::write_file;

// The shell's exit status decides: 0 means a minisign was found on PATH. Any other value,
// including the -1 of a shell that could not be started, counts as absent.
bool have_minisign() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

// gtest builds a new fixture object for each test, so each one gets its own directory, two new key
// pairs and new signatures. check() runs the code under test and run() the real tool on files in
// that same directory, which makes their verdicts comparable.
class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so a machine without the tool
    // reports a skip rather than a failure.
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    // -W makes a key without a password. Otherwise minisign would ask for one here and at every
    // signing below.
    ASSERT_TRUE(run("minisign -G -W -p key.pub -s key.sec"));
    ASSERT_TRUE(run("minisign -G -W -p other.pub -s other.sec"));
    write_file(at("installer"), "#!/bin/sh\necho an installer\n" + std::string(100000, 'x'));
    ASSERT_TRUE(run("minisign -S -s key.sec -m installer -x prehashed.minisig -t 'release 1.1'"));
    // -l signs the file's bytes directly, where the command above signs a hash of them. The two
    // signatures take different paths through verify().
    ASSERT_TRUE(run("minisign -S -l -s key.sec -m installer -x legacy.minisig"));
    // Valid for the same installer but made by the second key, so only the key can be the reason
    // to refuse it.
    ASSERT_TRUE(run("minisign -S -s other.sec -m installer -x other.minisig"));
  }

  fs::path at(const std::string& name) const { return dir_.path() / name; }
  // The cd makes the plain file names in the commands resolve inside the test directory. The
  // command itself is read by the shell, so quoted arguments such as 'release 1.1' work. All
  // output is dropped, and true means that both the cd and the command ended with status 0.
  bool run(const std::string& command) const {
    return std::system(("cd '" + dir_.path().string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  PublicKey key(const std::string& name = "key.pub") const {
    auto parsed = parse_public_key(read_file(at(name)));
    // ASSERT_* returns without a value and so cannot be used in a function that returns one. A key
    // that does not parse is recorded as a failure here, and the caller goes on with an empty key.
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(PublicKey{});
  }
  std::expected<std::string, std::string> check(const PublicKey& with, const std::string& file,
                                                const std::string& sig) {
    // Each check opens the file anew, so reading starts at offset 0 whatever an earlier verify()
    // did with its own descriptor.
    const int fd = ::open(at(file).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << file;
    auto result = verify(with, fd, sig);
    ::close(fd);
    return result;
  }

  // Its destructor removes the directory with the keys and every file a test wrote.
  TempDir dir_;
};

// Splits at line feeds and drops them, but keeps a carriage return as part of its line. A final
// line feed adds no empty last element: for "a\nb\n" the search finds 1, then 3, and at becomes 4,
// the size, which ends the loop with "a" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    // Without a further line feed end is npos. The difference is then still larger than what is
    // left, and substr stops at the end of the text.
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Puts eol after the last part too, so joined(lines(text)) gives back a text that ends in a line
// feed. Parts are added as std::string, so NUL bytes inside them survive.
std::string joined(const std::vector<std::string>& parts, const char* eol = "\n") {
  std::string out;
  for (const auto& part : parts) out += part + eol;
  return out;
}

// Flips one bit of the base64 character at `index` of `line` to another
// alphabet character.
std::string flip_char(std::string line, std::size_t index) {
  // 'A' becomes 'B' and everything else becomes 'A', so the result always differs from the input
  // and stays decodable base64. The index must lie inside the line.
  line[index] = line[index] == 'A' ? 'B' : 'A';
  return line;
}

TEST_F(Signatures, PublicKeyLineOrFile) {
  const std::string file = read_file(at("key.pub"));
  const std::string line = lines(file)[1];
  const auto from_file = parse_public_key(file);
  const auto from_line = parse_public_key(line);
  ASSERT_TRUE(from_file && from_line);
  EXPECT_EQ(from_file->key, from_line->key);
  EXPECT_EQ(from_file->id, from_line->id);
  // A key is 42 bytes, which base64 writes as 42 / 3 * 4 = 56 characters without padding. 55
  // characters are one too few, and an "A" at the end or an "R" in front makes 57. The comment
  // line alone has no key after it.
  for (const std::string& bad :
       std::vector<std::string>{"", "RWQ", line.substr(0, 55), line + "A", "untrusted comment: x\n", "R" + line}) {
    EXPECT_FALSE(parse_public_key(bad).has_value()) << bad;
  }
}

TEST_F(Signatures, AgreeWithMinisignOnEveryVariant) {
  const std::string good = read_file(at("prehashed.minisig"));
  const std::string legacy = read_file(at("legacy.minisig"));
  const auto g = lines(good);
  const auto l = lines(legacy);
  // The cases below index g[0] to g[3]: untrusted comment, signature, trusted comment, global
  // signature.
  ASSERT_EQ(g.size(), 4u);
  write_file(at("flipped"), [&] {
    std::string bytes = read_file(at("installer"));
    // The size stays the same and only the content differs: the middle byte lies in the run of 'x'
    // (0x78) and becomes 'y' (0x79).
    bytes[bytes.size() / 2] ^= 0x01;
    return bytes;
  }());
  {
    // The other key's bytes under this key's id: the id alone proves nothing.
    gsize n = 0, m = 0;
    guchar* mine = g_base64_decode(lines(read_file(at("key.pub")))[1].c_str(), &n);
    guchar* theirs = g_base64_decode(lines(read_file(at("other.pub")))[1].c_str(), &m);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The check comes before the memcpy,
    // which relies on both buffers being that long.
    ASSERT_TRUE(n == 42 && m == 42);
    // Bytes 2 to 9 are the key id. With this key's id in front of the other key's bytes, the id
    // comparison passes and the signature itself has to fail, hence kBadText and not kOtherKeyText
    // in the table.
    std::memcpy(theirs + 2, mine + 2, 8);
    write_file(at("impostor.pub"),
               "untrusted comment: impostor\n" +
                   update::testing::base64(std::string_view(reinterpret_cast<const char*>(theirs), m)) + "\n");
    g_free(mine);
    g_free(theirs);
  }

  // The defaults describe the good case, so a row with only a name and a signature expects the
  // untouched installer to pass under key.pub.
  struct Case {
    const char* name;
    std::string signature;
    std::string file = "installer";
    std::string key = "key.pub";
    std::string_view error = {};  // empty: good
  };
  // The edits aim at one part each. Character 40 of the signature line falls in byte 40 * 6 / 8 =
  // 30, past the 10 bytes of algorithm and id, so the result is a bad signature and not another
  // key. "RW" begins the base64 of "Ed" and "RU" that of "ED"; the third character is the same for
  // both, so replacing two characters changes the algorithm and nothing else. "RX" gives a pair
  // that is neither.
  const std::vector<Case> cases{
      {"prehashed (ED)", good},
      {"legacy (Ed)", legacy},
      {"CRLF line ends", joined(g, "\r\n")},
      {"no final line break", good.substr(0, good.size() - 1)},
      {"prehashed, one flipped byte in the file", good, "flipped", "key.pub", kBadText},
      {"legacy, one flipped byte in the file", legacy, "flipped", "key.pub", kBadText},
      {"signed by another key", read_file(at("other.minisig")), "installer", "key.pub", kOtherKeyText},
      {"checked against another key", good, "installer", "other.pub", kOtherKeyText},
      {"another key under this key's id", good, "installer", "impostor.pub", kBadText},
      {"tampered trusted comment", joined({g[0], g[1], "trusted comment: release 9.9", g[3]}), "installer", "key.pub",
       kBadText},
      {"tampered global signature", joined({g[0], g[1], g[2], flip_char(g[3], 10)}), "installer", "key.pub", kBadText},
      {"tampered signature", joined({g[0], flip_char(g[1], 40), g[2], g[3]}), "installer", "key.pub", kBadText},
      {"legacy signature relabelled prehashed", joined({l[0], "RU" + l[1].substr(2), l[2], l[3]}), "installer",
       "key.pub", kBadText},
      {"truncated", good.substr(0, good.size() / 2), "installer", "key.pub", kMalformedText},
      {"signature line cut short", joined({g[0], g[1].substr(0, 60), g[2], g[3]}), "installer", "key.pub",
       kMalformedText},
      {"empty", "", "installer", "key.pub", kMalformedText},
      {"no untrusted comment", joined({g[1], g[2], g[3]}), "installer", "key.pub", kMalformedText},
      {"no trusted comment", joined({g[0], g[1], g[3], g[3]}), "installer", "key.pub", kMalformedText},
      {"an unknown algorithm", joined({g[0], "RX" + g[1].substr(2), g[2], g[3]}), "installer", "key.pub",
       kMalformedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ours = check(key(c.key), c.file, c.signature);
    if (c.error.empty()) {
      // The message is only evaluated when the expectation fails. That matters because error() may
      // not be called on a result that holds a value.
      EXPECT_TRUE(ours.has_value()) << ours.error();
    } else {
      // ASSERT, since the next line reads error(), which is undefined on a success. It ends the
      // whole test, not just this case.
      ASSERT_FALSE(ours.has_value());
      EXPECT_EQ(ours.error(), c.error);
    }
    write_file(at("case.minisig"), c.signature);
    const bool theirs = run("minisign -V -p " + c.key + " -m " + c.file + " -x case.minisig");
    // Only the verdicts are compared; the error texts above belong to this program alone.
    EXPECT_EQ(ours.has_value(), theirs) << "minisign -V disagrees";
  }
}

// The lines minisign reads, and what the .minisig of `prehashed` becomes when
// a line is longer or holds what minisign refuses. The untrusted comment's
// limit is minisign's buffer: 1,022 bytes and its line feed.
TEST_F(Signatures, ReadLikeMinisignReadsThem) {
  const auto g = lines(read_file(at("prehashed.minisig")));
  const std::string pub = read_file(at("key.pub"));
  const std::string other_pub = read_file(at("other.pub"));
  // Builds a comment line of exactly the given total length. The prefix takes 19 bytes, so 1,022
  // leaves 1,003 of 'c'. A length below 19 would wrap around in the subtraction.
  const auto comment_of = [](std::size_t bytes) {
    const std::string prefix = "untrusted comment: ";
    return prefix + std::string(bytes - prefix.size(), 'c');
  };
  // A .pub file whose last line is another key: minisign reads line 2.
  write_file(at("two-keys.pub"), pub + lines(other_pub)[1] + "\n");
  write_file(at("other-first.pub"), other_pub + lines(pub)[1] + "\n");
  struct Case {
    const char* name;
    std::string signature;
    std::string key = "key.pub";
    bool good = false;
  };
  // The carriage return counts towards the limit: 1,021 bytes plus CR fit, 1,022 plus CR do not.
  // NUL bytes are added as std::string(1, '\0') because a plain literal would end at them. After
  // the global signature, a NUL or further lines change nothing.
  const std::vector<Case> cases{
      {"untrusted comment of 1,022 bytes", joined({comment_of(1022), g[1], g[2], g[3]}), "key.pub", true},
      {"untrusted comment of 1,023 bytes", joined({comment_of(1023), g[1], g[2], g[3]})},
      {"untrusted comment of 1,021 bytes and CR LF", joined({comment_of(1021) + "\r", g[1], g[2], g[3]}), "key.pub",
       true},
      {"untrusted comment of 1,022 bytes and CR LF", joined({comment_of(1022) + "\r", g[1], g[2], g[3]})},
      {"untrusted comment of 5,000 bytes", joined({comment_of(5000), g[1], g[2], g[3]})},
      {"NUL in the untrusted comment", joined({g[0] + std::string(1, '\0') + "x", g[1], g[2], g[3]})},
      {"NUL at the untrusted comment's end", joined({g[0] + std::string(1, '\0'), g[1], g[2], g[3]})},
      {"NUL in the trusted comment", joined({g[0], g[1], g[2] + std::string(1, '\0'), g[3]})},
      {"NUL after the global signature", joined({g[0], g[1], g[2], g[3] + std::string(1, '\0') + "x"}), "key.pub",
       true},
      {"lines after the signature", joined({g[0], g[1], g[2], g[3], "more", "lines"}), "key.pub", true},
      {"space after the signature line", joined({g[0], g[1] + " ", g[2], g[3]})},
      {".pub file with another key last", joined(g), "two-keys.pub", true},
      {".pub file with this key last", joined(g), "other-first.pub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed directly and not through key(), because a refused key file is a possible verdict here
    // and not a failure of the test.
    const auto with = parse_public_key(read_file(at(c.key)));
    const bool ours = with && check(*with, "installer", c.signature).has_value();
    // Each side is held to the expected verdict on its own, so the two agreeing on a wrong answer
    // fails as well.
    EXPECT_EQ(ours, c.good);
    write_file(at("case.minisig"), c.signature);
    EXPECT_EQ(run("minisign -V -p " + c.key + " -m installer -x case.minisig"), c.good) << "minisign -V disagrees";
  }
}

// A carriage return inside one of the first `count` lines of `text`.
bool carriage_return_inside(const std::string& text, std::size_t count) {
  const auto parts = lines(text);
  for (std::size_t i = 0; i < std::min(parts.size(), count); ++i) {
    std::string_view line = parts[i];
    // Only one CR belongs to the line end. A line ending in CR CR still has one inside.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return true;
  }
  return false;
}

// Where minisign 0.11 (Debian 12's) is laxer than later minisign, which this
// follows: a carriage return inside one of the first four lines (0.11 cut
// the line there), or a trusted comment it would not print.
bool laxer_reading_accepts(const std::string& text) {
  if (carriage_return_inside(text, 4)) return true;
  const auto parts = lines(text);
  // With fewer than three lines there is no trusted comment to judge.
  if (parts.size() < 3) return false;
  std::string_view trusted = parts[2];
  if (trusted.ends_with('\r')) trusted.remove_suffix(1);
  trusted = trusted.substr(0, trusted.find('\r'));
  // Given a length, g_utf8_validate also refuses NUL bytes. It has to come before the loop, since
  // g_utf8_next_char and g_utf8_get_char need valid UTF-8.
  if (!g_utf8_validate(trusted.data(), static_cast<gssize>(trusted.size()), nullptr)) return true;
  for (const gchar* p = trusted.data(); p < trusted.data() + trusted.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Control characters: those below 0x20 except the tab, then 0x7f and the range 0x80 to 0x9f.
    if ((c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

// Mutated .minisig and .pub files, checked by both: the verdicts agree, but
// for what only minisign 0.11 accepts (a carriage return inside a line, a
// trusted comment it would not print), which this refuses.
TEST_F(Signatures, AgreeWithMinisignOnMutatedFiles) {
  const std::string signature = read_file(at("prehashed.minisig"));
  const std::string pub = read_file(at("key.pub"));
  // The fixed seed repeats the same random numbers on every run. The key and signature texts they
  // are applied to are new each time, though.
  std::mt19937 random(20270102);
  // Characters likely to matter to a parser: line ends, blanks, base64 letters and padding, a NUL,
  // and bytes that form a valid UTF-8 character (c3 a9) or a broken one (80 alone).
  const std::string alphabet = std::string("\n\r\t =+/AQgw09Ed:") + std::string(1, '\0') + "\x7f\xc3\xa9\x80";
  const auto mutate = [&](std::string text) {
    const int edits = 1 + static_cast<int>(random() % 3);
    // An erase can empty the text, and the modulo by its size would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          text.erase(at, 1 + random() % 3);
          break;
        default:
          // Runs of up to 1,100 characters can push a line over the 1,022-byte limit.
          text.insert(at, std::string(1 + random() % 1100, c));
          break;
      }
    }
    return text;
  };
  int disagreements = 0, accepted = 0;
  for (int i = 0; i < 240 && disagreements < 5; ++i) {
    // Every fourth round, beginning with 3, damages the key file, so 60 of the 240 rounds test the
    // key and 180 the signature. The other file stays intact.
    const bool key_mutated = i % 4 == 3;
    const std::string sig = key_mutated ? signature : mutate(signature);
    const std::string key_text = key_mutated ? mutate(pub) : pub;
    write_file(at("mutated.minisig"), sig);
    write_file(at("mutated.pub"), key_text);
    const auto with = parse_public_key(key_text);
    const bool ours = with && check(*with, "installer", sig).has_value();
    const bool theirs = run("minisign -V -p mutated.pub -m installer -x mutated.minisig");
    accepted += theirs ? 1 : 0;
    const bool laxer = key_mutated ? carriage_return_inside(key_text, 2) : laxer_reading_accepts(sig);
    // The tolerance works one way only. A file that this accepts and minisign refuses is always a
    // disagreement.
    if (ours == theirs || (theirs && !ours && laxer)) continue;
    ++disagreements;
    // Printed as base64, since a mutated file may hold NUL and control bytes. The keys differ on
    // each run, so this text is what is needed to repeat the case.
    ADD_FAILURE() << "minisign -V says " << (theirs ? "good" : "bad") << " for mutation " << i << " of the "
                  << (key_mutated ? "key" : "signature") << ":\n"
                  << update::testing::base64(key_mutated ? key_text : sig);
  }
  EXPECT_GT(accepted, 0) << "no mutation was harmless: the comparison proves little";
}

long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 tests for a prefix. The number starts after the 6 characters of
    // "VmHWM:"; strtol skips the blanks and stops before the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// A prehashed signature is checked in pieces: a 512 MiB file moves the
// process's peak memory by far less than its size.
TEST_F(Signatures, LargeFileInBoundedMemory) {
  {
    // The inner scope closes the stream, so the whole file is written before minisign reads it.
    std::ofstream out(at("large"), std::ios::binary);
    const std::string block(1 << 20, 'z');
    for (int i = 0; i < 512; ++i) out << block;
  }
  // Without -x the signature goes to large.minisig.
  ASSERT_TRUE(run("minisign -S -s key.sec -m large"));
  const std::string sig = read_file(at("large.minisig"));
  const auto with = key();
  {
    // Without the reset, an earlier and higher peak in this process could hide the growth that
    // verify() causes. The temporary stream is closed, and so flushed, at the end of the
    // statement.
    std::ofstream("/proc/self/clear_refs") << "5";
  }  // resets the peak to the current size
  const long before = peak_kib();
  const auto result = check(with, "large", sig);
  const long after = peak_kib();
  EXPECT_TRUE(result.has_value()) << result.error();
  // Where the peak cannot be read it is -1, and only the verdict is tested. The bound is 16 MiB, a
  // 32nd of the file's size.
  if (before > 0) {
    EXPECT_LT(after - before, 16 * 1024) << "KiB of peak growth";
  }
}

}  // namespace
}  // namespace vemlo::minisign
