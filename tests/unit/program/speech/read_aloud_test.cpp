// Read aloud: how a selection is cut into utterances and which language it
// is spoken in, and the context-menu items against the recording spd-say.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/speech/read_aloud.hpp"
#include "program/speech/speech.hpp"
#include "stub_fixture.hpp"

namespace vemlo::read_aloud {
namespace {

std::string joined(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

TEST(ReadAloudUtterances, CutAtSentenceEndsThenSpacesThenWholeCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"short text is one piece", "مادهٔ ۱.", 64, {"مادهٔ ۱."}},
      {"at the last sentence end that fits", "One. Two. Three.", 11, {"One. Two.", " Three."}},
      {"Persian question and full stop marks", "آیا؟ بله۔ نه", 14, {"آیا؟", " بله۔ نه"}},
      {"a line break ends a sentence", "first line\nsecond", 14, {"first line\n", "second"}},
      {"no sentence end: the last space", "alpha beta gamma", 12, {"alpha beta ", "gamma"}},
      {"no space: whole UTF-8 sequences only", "قانونقانون", 5, {"قا", "نو", "نق", "ان", "ون"}},
      {"white-space pieces are left out", "One.     \n Two.", 5, {"One.", " Two."}},
      {"nothing to say", "   \n ", 4, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view piece : utterances(c.text, c.limit)) {
      EXPECT_LE(piece.size(), c.limit) << c.name;
      got.emplace_back(piece);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A law well past one argument's 128 KiB comes back whole, in order, in pieces
// that each fit, every one valid UTF-8.
TEST(ReadAloudUtterances, ALongLawComesBackWholeInPiecesThatFit) {
  std::string law;
  for (int i = 0; law.size() < 300 * 1024; ++i) {
    law += "مادهٔ " + std::to_string(i) + " – هر قانون مغایر با این قانون لغو می‌شود";
    law += i % 9 == 0 ? "؟ " : i % 13 == 0 ? "\n" : ". ";
  }
  law += "بی‌پایان";
  const auto pieces = utterances(law);
  EXPECT_GT(pieces.size(), 300u * 1024 / kUtteranceBytes);
  EXPECT_EQ(joined(pieces), law);
  for (std::string_view piece : pieces) {
    EXPECT_LE(piece.size(), kUtteranceBytes);
    EXPECT_TRUE(g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr));
  }
}

TEST(ReadAloudLanguage, ArabicScriptIsPersianElseThePagesLanguage) {
  struct Case {
    const char* text;
    const char* page_lang;
    const char* want;
  };
  const Case cases[] = {
      {"مادهٔ ۱ – این قانون", "en", "fa"},
      {"مادهٔ یکم of Act", "", "fa"},              // more Arabic-script letters than Latin
      {"Article 1 of the قانون", "fa-IR", "fa"},  // the page's prefix
      {"Article 1 of the Act", "en-GB", "en"},
      {"Article 1", "de_AT", "de"},
      {"Article 1", "", ""},
      {"Article 1", "x1-private", ""},  // a prefix of more than letters
      {"Article 1", "en\nSET SELF RATE 100", ""},
      {"۱۲۳ ۴۵", "fr", "fr"},  // digits alone are no letters
  };
  for (const Case& c : cases) EXPECT_EQ(language_of(c.text, c.page_lang), c.want) << c.text << " / " << c.page_lang;
}

class ReadAloudMenu : public speech::testing::StubPath {
 protected:
  std::vector<std::string> labels(bool selection) {
    std::vector<std::string> out;
    for (const auto& item : context_menu_hook()({.has_selection = selection})) out.push_back(item.label);
    return out;
  }
  static bool spin_until(const std::function<bool()>& done) {
    return speech::testing::eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return done();
    });
  }
};

TEST_F(ReadAloudMenu, OnlyWithSpdSayAndOnlyOnASelection) {
  EXPECT_EQ(labels(true), std::vector<std::string>{});
  install_stub();
  EXPECT_EQ(labels(false), std::vector<std::string>{});
  EXPECT_EQ(labels(true), std::vector<std::string>{"Read aloud"});
  // A blank selection (one in another site's frame reads as empty) cancels nothing.
  read(" \n ", "fa");
  EXPECT_FALSE(reading());
  EXPECT_TRUE(runs().empty());
}

// A speaking run lasts while the file "hold" exists: the reading is under way
// until then, the menu offers "Stop reading", and choosing it cancels.
TEST_F(ReadAloudMenu, StopReadingWhileItSpeaksAndNotAfter) {
  const auto hold = bin().parent_path() / "hold";
  std::ofstream(hold) << "";
  install_script("#!/bin/sh\n'" + std::string(VEMLO_STUB_SPD_SAY) + "' \"$@\"\n" +
                 "if [ \"$1\" = -w ]; then while [ -e '" + hold.string() + "' ]; do sleep 0.05; done; fi\n");
  read("مادهٔ ۱. مادهٔ ۲.", "fa");
  ASSERT_TRUE(spin_until([&] { return runs().size() >= 2; })) << runs().size();
  EXPECT_EQ(runs()[0], std::vector<std::string>{"-C"});
  EXPECT_EQ(runs()[1], (std::vector<std::string>{"-w", "-r", "0", "-l", "fa", "--", "مادهٔ ۱. مادهٔ ۲."}));
  EXPECT_TRUE(reading());
  auto items = context_menu_hook()({.has_selection = false});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Stop reading");
  items[0].activate({});
  EXPECT_FALSE(reading());
  EXPECT_EQ(runs().back(), std::vector<std::string>{"-C"});
  EXPECT_EQ(labels(false), std::vector<std::string>{});

  // Left to run to its end, a reading is over once its last utterance is.
  std::filesystem::remove(hold);
  read("Article 1.", "en");
  ASSERT_TRUE(spin_until([] { return !reading(); }));
  EXPECT_EQ(runs().back(), (std::vector<std::string>{"-w", "-r", "0", "-l", "en", "--", "Article 1."}));
}

// Speech from a page cancels a reading: the rest of it is not said.
TEST_F(ReadAloudMenu, APagesSpeechEndsTheReading) {
  const auto hold = bin().parent_path() / "hold";
  std::ofstream(hold) << "";
  install_script("#!/bin/sh\n'" + std::string(VEMLO_STUB_SPD_SAY) + "' \"$@\"\n" +
                 "if [ \"$1\" = -w ]; then while [ -e '" + hold.string() + "' ]; do sleep 0.05; done; fi\n");
  std::string law;
  while (law.size() < 2 * kUtteranceBytes) law += "مادهٔ یک. ";
  read(law, "fa");
  ASSERT_TRUE(spin_until([&] { return runs().size() >= 2; }));
  ASSERT_TRUE(speech::tts_speak("page", std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(reading());
  std::filesystem::remove(hold);
  const std::size_t after = runs().size();
  spin_until([&] { return runs().size() > after; });  // the page's own utterance, at most
  for (std::size_t i = 2; i < runs().size(); ++i) EXPECT_NE(runs()[i][0], "-w") << i;
}

}  // namespace
}  // namespace vemlo::read_aloud
