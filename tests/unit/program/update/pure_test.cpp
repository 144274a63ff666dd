// Pure parts of self-update: installer name cleaning, the lenient base64
// decoder, percent, installer kinds, path text, the progress payload.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "program/update/update.hpp"
#include "text/json.hpp"

namespace {

using vemlo::shell::Json;
namespace update = vemlo::update;

// The stream check is EXPECT_TRUE because the ASSERT macros return without a value and so cannot
// be used in a function that returns one. A missing table is therefore recorded as a failure under
// its name, and the parse still runs.
Json read_table(const char* name) {
  std::ifstream in(std::string(VEMLO_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in) << name;
  return Json::parse(in);
}

// Turns each byte into two lower-case digits, so binary results can be compared with the table's
// "hex" column and ill-formed text stays legible in failure messages.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed. Without the cast, 0xFF would be -1, the shift would stay negative
    // and the lookup would leave the array; with it, both indexes are 15.
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An independent encoder, with or without line breaks.
std::string reference_base64(const std::string& bytes, bool break_lines = false) {
  const auto* data = reinterpret_cast<const guchar*>(bytes.data());
  if (!break_lines) {
    gchar* text = g_base64_encode(data, bytes.size());
    std::string out(text);
    g_free(text);
    return out;
  }
  // Room for the 4/3 growth, the line breaks and the final padded group. For 54 bytes this is 72 +
  // 1 + 16 = 89 characters, and the surplus is cut off once the written length is known.
  std::string out(bytes.size() * 4 / 3 + bytes.size() / 36 + 16, '\0');
  // These carry the bytes of an unfinished group and the line position from the step call to the
  // close call, so both must start at zero and be passed to both calls. Close then writes the last
  // group with its padding.
  gint state = 0, save = 0;
  gsize n = g_base64_encode_step(data, bytes.size(), TRUE, out.data(), &state, &save);
  n += g_base64_encode_close(TRUE, out.data() + n, &state, &save);
  out.resize(n);
  return out;
}

// The fixed seed makes a failing length or offset repeatable from run to run. The distribution
// yields int because the standard does not allow character types there.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(byte(gen));
  return out;
}

// Each row carries either "clean", the expected name, or "error", the exact refusal text. The
// ASSERT checks come before the result is read, since only one of value and error exists; the
// first wrong kind of outcome ends the whole test.
TEST(UpdateNames, Table) {
  for (const auto& row : read_table("update-names.json")) {
    const std::string label = row["case"].get<std::string>();
    const auto got = update::clean_installer_name(row["input"].get<std::string>());
    if (row.contains("clean")) {
      ASSERT_TRUE(got.has_value()) << label << ": " << got.error();
      EXPECT_EQ(*got, row["clean"].get<std::string>()) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label << ": accepted as " << *got;
      EXPECT_EQ(got.error(), row["error"].get<std::string>()) << label;
    }
  }
}

// For rows marked "error" only the refusal counts, not its wording. The streamed hex(*got) is
// evaluated only when the expectation fails, which is exactly when a value is there to read.
TEST(UpdateBase64, Table) {
  for (const auto& row : read_table("update-base64.json")) {
    const std::string label = row["case"].get<std::string>();
    const auto got = update::decode_base64(row["input"].get<std::string>());
    if (row.contains("error")) {
      EXPECT_FALSE(got.has_value()) << label << ": decoded to " << hex(*got);
    } else {
      ASSERT_TRUE(got.has_value()) << label;
      EXPECT_EQ(hex(*got), row["hex"].get<std::string>()) << label;
    }
  }
}

// Every length around the fast paths' strides, so each tail shape is met.
TEST(UpdateBase64, AgreesWithReferenceForEveryShortLength) {
  const std::string bytes = random_bytes(100, 1);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string original = bytes.substr(0, n);
    const std::string text = reference_base64(original);
    EXPECT_EQ(update::decode_base64(text), original) << "length " << n;
    // Without padding the same bytes come out (leftover bits are dropped).
    const std::string bare = text.substr(0, text.find('='));
    // When n is a multiple of 3 there is no '=', find gives npos and the text stays whole.
    // Otherwise a short tail is left: one byte becomes two characters, 12 bits with 4 to drop, and
    // two bytes become three, 18 bits with 2 to drop.
    EXPECT_EQ(update::decode_base64(bare), original) << "unpadded length " << n;
  }
}

TEST(UpdateBase64, LongRandomBuffer) {
  // 3 MiB divides evenly by 3, so the extra 2 bytes force a padded last group after more than four
  // million characters.
  const std::string bytes = random_bytes((3u << 20) + 2, 7);
  EXPECT_EQ(update::decode_base64(reference_base64(bytes)), bytes);
  EXPECT_EQ(update::decode_base64(reference_base64(bytes, true)), bytes) << "with line breaks";
}

// Specials at every offset of a run long enough for the wide paths: each
// stops a clean block and must come out as the one-at-a-time rules say.
TEST(UpdateBase64, SpecialsAtEveryOffset) {
  const std::string bytes = random_bytes(150, 3);
  const std::string text = reference_base64(bytes);  // 200 characters, no padding
  ASSERT_EQ(text.find('='), std::string::npos);
  // The bound is inclusive, so the insertions also happen after the last character, at offset 200.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    std::string spaced = text;
    spaced.insert(at, at % 2 ? "\r\n" : " \t");
    EXPECT_EQ(update::decode_base64(spaced), bytes) << "whitespace at " << at;

    const std::string stopped = text.substr(0, at) + "=" + text.substr(at) + "-";
    // Everything from the '=' on must be ignored, even the final '-', which the loop below shows
    // to be refused elsewhere. The expected value comes from decoding the prefix alone, so every
    // prefix has to decode, including lengths such as 5 that leave a single character over.
    EXPECT_EQ(update::decode_base64(stopped), *update::decode_base64(text.substr(0, at))) << "'=' at " << at;

    // '-' and '_' belong to the URL-safe alphabet, which is not accepted here. The bytes 0x80 and
    // 0xFF are negative where char is signed, so they also exercise the decoder's handling of high
    // bytes.
    for (const char* bad : {"-", "_", "\x80", "\xFF", "*"}) {
      std::string broken = text;
      broken.insert(at, bad);
      EXPECT_FALSE(update::decode_base64(broken).has_value()) << "invalid byte at " << at;
    }
  }
}

// A total of 0 means unknown and gives -1, whatever was received. Excess is capped, so 250 of 200
// is 100. Rounding lets 199 of 200, 99.5, show as 100 before the end. The rows with the largest
// 64-bit value would go wrong if received * 100 were computed in 64 bits.
TEST(UpdatePercent, Values) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t received, total;
    std::int32_t percent;
  } rows[] = {
      {0, 0, -1},  {5, 0, -1},      {0, 200, 0},     {1, 200, 1},  // 0.5 rounds away from zero
      {3, 200, 2}, {199, 200, 100}, {250, 200, 100}, {100, 200, 50}, {1, 3, 33}, {max, max, 100}, {1, max, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(update::percent(row.received, row.total), row.percent) << row.received << " of " << row.total;
  }
}

// The dot is part of the suffix: ".exe" alone counts as a Windows installer, while "exe" and
// "appimage" fall through to the opener like any other name.
TEST(UpdateKinds, DecidedOnLowerCasedName) {
  using K = update::InstallerKind;
  const std::pair<const char*, K> rows[] = {
      {"setup.exe", K::windows}, {"SETUP.EXE", K::windows},   {"x.Msi", K::windows},
      {".exe", K::windows},      {"a.AppImage", K::appimage}, {".appimage", K::appimage},
      {"appimage", K::opener},   {"vemlo.deb", K::opener},    {"exe", K::opener},
  };
  for (const auto& [name, kind] : rows) EXPECT_EQ(update::installer_kind(name), kind) << name;
}

TEST(UpdatePathText, IllFormedBytesBecomeReplacements) {
  // EF BF BD is U+FFFD in UTF-8. A cut-off but so far valid sequence such as E2 82 collapses into
  // one replacement, whereas in ED A0 80 the second byte can never follow the first, so each byte
  // is replaced separately.
  const std::pair<std::string, std::string> rows[] = {
      {"/tmp/vemlo-update/a.deb", "/tmp/vemlo-update/a.deb"},
      {"/t\xD9\x82/\xF0\x9F\x98\x80", "/t\xD9\x82/\xF0\x9F\x98\x80"},
      {"/t\xFF/a", "/t\xEF\xBF\xBD/a"},
      {"/t\xE2\x82/a", "/t\xEF\xBF\xBD/a"},                                      // truncated: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate: one each
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(update::lossy_utf8(bytes), text) << hex(bytes);
}

// Comparing the serialized text rather than parsed objects pins the key order too. The largest
// 64-bit count must appear digit for digit; passing through a double would round it to
// 18446744073709551616.
TEST(UpdateProgress, PayloadKeysInOrder) {
  const update::UpdateProgress progress{1, 200, 1};
  EXPECT_EQ(vemlo::shell::to_json_text(update::to_json(progress)), R"({"received":1,"total":200,"percent":1})");
  const update::UpdateProgress unknown{std::numeric_limits<std::uint64_t>::max(), 0, -1};
  EXPECT_EQ(vemlo::shell::to_json_text(update::to_json(unknown)),
            R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

}  // namespace

// What a signature's trusted comment must name, against the running
// program 1.4.2: this program, a newer version, the file's own name.
TEST(UpdateRelease, TrustedCommentNamesProgramNewerVersionAndFile) {
  const update::Release running{"io.vemlo.desktop.legislation", "1.4.2"};
  const std::string file = "vemlo_1.5.0_amd64.deb";
  const std::string ok = "program:io.vemlo.desktop.legislation version:1.5.0 file:" + file;
  struct Case {
    std::string comment;
    std::string_view error;  // empty: accepted
  };
  // The program is judged first: a comment naming none of the three fields yields
  // kOtherProgramText. A repeated program or file field is refused even when one copy matches, and
  // both compare case-sensitively. Build metadata does not count, so 1.4.2+rebuilt equals 1.4.2,
  // and a missing or two-part version is reported as not newer.
  const Case cases[] = {
      {ok, ""},
      {"file:" + file + "\tversion:1.5.0\tprogram:io.vemlo.desktop.legislation", ""},  // any order, tabs
      {"timestamp:1767225600 " + ok + " note:x", ""},                                  // others ignored
      {"program:io.vemlo.desktop.legislation version:1.4.3-rc.1 file:" + file, ""},
      {"program:io.vemlo.desktop.legislation version:2.0.0+build.7 file:" + file, ""},
      // Another program, or none named.
      {"program:io.vemlo.desktop.other version:1.5.0 file:" + file, update::kOtherProgramText},
      {"version:1.5.0 file:" + file, update::kOtherProgramText},
      {"vemlo 0.1 withdrawn", update::kOtherProgramText},
      {"", update::kOtherProgramText},
      {ok + " program:io.vemlo.desktop.legislation", update::kOtherProgramText},  // named twice
      {"program:IO.vemlo.desktop.legislation version:1.5.0 file:" + file, update::kOtherProgramText},
      // Another file, or none named.
      {"program:io.vemlo.desktop.legislation version:1.5.0 file:vemlo_1.5.0_amd64.DEB", update::kOtherFileText},
      {"program:io.vemlo.desktop.legislation version:1.5.0", update::kOtherFileText},
      {"program:io.vemlo.desktop.legislation version:1.5.0 file:" + file + " file:x.deb", update::kOtherFileText},
      // Not newer: the same, older, a pre-release of the same, not a version.
      {"program:io.vemlo.desktop.legislation version:1.4.2 file:" + file, update::kNotNewerText},
      {"program:io.vemlo.desktop.legislation version:1.4.2+rebuilt file:" + file, update::kNotNewerText},
      {"program:io.vemlo.desktop.legislation version:1.4.1 file:" + file, update::kNotNewerText},
      {"program:io.vemlo.desktop.legislation version:0.99.99 file:" + file, update::kNotNewerText},
      {"program:io.vemlo.desktop.legislation version:1.4.2-rc.9 file:" + file, update::kNotNewerText},
      {"program:io.vemlo.desktop.legislation version:1.10 file:" + file, update::kNotNewerText},
      {"program:io.vemlo.desktop.legislation file:" + file, update::kNotNewerText},
  };
  for (const auto& c : cases) {
    const auto checked = update::check_release(c.comment, running, file);
    // Success is mapped to an empty string, so one comparison covers accepted and refused rows
    // alike.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.comment;
  }

  // Pre-releases among themselves, against a running pre-release.
  const update::Release rc{"p", "2.0.0-rc.2"};
  // Semantic version precedence: numeric fields compare as numbers, so rc.10 beats rc.2; with an
  // equal start the longer list wins, so rc.2.1 is newer and rc older; a numeric field ranks below
  // a textual one, so 2.0.0-1 is older; and the plain release tops its pre-releases.
  for (const auto& [version, newer] : std::initializer_list<std::pair<const char*, bool>>{{"2.0.0-rc.10", true},
                                                                                          {"2.0.0-rc.2.1", true},
                                                                                          {"2.0.0-rd", true},
                                                                                          {"2.0.0", true},
                                                                                          {"2.0.0-rc.2", false},
                                                                                          {"2.0.0-rc.1", false},
                                                                                          {"2.0.0-rc", false},
                                                                                          {"2.0.0-1", false}}) {
    // Program and file match in every row, so the version alone decides the outcome.
    const auto checked = update::check_release(std::string("program:p file:f version:") + version, rc, "f");
    EXPECT_EQ(checked.has_value(), newer) << version;
  }
}
