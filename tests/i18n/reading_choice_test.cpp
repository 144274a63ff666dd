// The pure choices behind the reader's language: which family draws Persian,
// which dictionaries to ask for.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "shell/reading/persian_face.hpp"
#include "shell/reading/spelling.hpp"

namespace vemlo::shell::reading {
namespace {

std::set<char32_t> persian() {
  auto points = persian_code_points();
  return {points.begin(), points.end()};
}

enum class Digits { urdu, persian };

FamilyCoverage family(std::string name, std::set<char32_t> covered, Digits digits = Digits::urdu) {
  return {std::move(name), [covered = std::move(covered)](char32_t c) { return covered.contains(c); },
          [digits] { return digits == Digits::persian; }};
}

std::set<char32_t> persian_without(char32_t missing) {
  auto points = persian();
  points.erase(missing);
  return points;
}

TEST(PersianFace, CodePointsHoldTheLettersAndMarksPersianNeeds) {
  auto points = persian();
  for (char32_t c : {U'\u0621', U'\u0627', U'\u064A', U'\u0654', U'\u067E', U'\u0686', U'\u0698', U'\u06A9', U'\u06AF',
                     U'\u06CC', U'\u06F0', U'\u06F9', U'\u200C'}) {
    EXPECT_TRUE(points.contains(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Letters of other languages that the usual Persian faces (DejaVu Sans,
  // Nazli) lack would rule those faces out.
  for (char32_t c = U'\u063B'; c <= U'\u063F'; ++c) EXPECT_FALSE(points.contains(c)) << std::hex << unsigned(c);
}

TEST(PersianFace, Choice) {
  const std::string_view preferred[] = {"Vazirmatn", "Noto Naskh Arabic", "DejaVu Sans"};
  struct Case {
    const char* name;
    std::vector<FamilyCoverage> installed;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"the first preferred family that covers, whatever the system's order",
       {family("DejaVu Sans", persian()), family("Noto Naskh Arabic", persian())},
       "Noto Naskh Arabic"},
      {"a preferred family lacking the ezafe's hamza above is passed over",
       {family("Vazirmatn", persian_without(U'\u0654')), family("DejaVu Sans", persian())},
       "DejaVu Sans"},
      {"a family lacking the zero-width non-joiner is passed over",
       {family("Vazirmatn", persian_without(U'\u200C')), family("Noto Naskh Arabic", persian())},
       "Noto Naskh Arabic"},
      {"no preferred family: the first other one that covers, in the system's order",
       {family("Noto Sans", {U'a'}), family("Sahel", persian()), family("Parastoo", persian())},
       "Sahel"},
      {"names compare ignoring case and blanks", {family("notonaskharabic", persian())}, "notonaskharabic"},
      {"nothing covers: no choice",
       {family("Noto Sans", {U'a'}), family("Vazirmatn", persian_without(U'\u06AF'))},
       std::nullopt},
      {"no families at all", {}, std::nullopt},
      {"Persian digits before the preferred names",
       {family("Noto Naskh Arabic", persian()), family("Sahel", persian(), Digits::persian)},
       "Sahel"},
      {"among Persian-digit faces the preferred names first",
       {family("Sahel", persian(), Digits::persian), family("DejaVu Sans", persian(), Digits::persian)},
       "DejaVu Sans"},
      {"Persian digits don't make up for a missing letter",
       {family("Sahel", persian_without(U'\u0654'), Digits::persian), family("Noto Naskh Arabic", persian())},
       "Noto Naskh Arabic"},
      {"a face that can't tell counts as drawing Urdu digits",
       {FamilyCoverage{"Noto Naskh Arabic", [](char32_t) { return true; }, {}},
        family("Parastoo", persian(), Digits::persian)},
       "Parastoo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_persian_family(preferred, c.installed), c.chosen) << c.name;
  }
}

TEST(Spelling, Candidates) {
  struct Case {
    std::vector<std::string_view> locale_names;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      // g_get_language_names() for LANG=fa_IR.UTF-8
      {{"fa_IR.UTF-8", "fa_IR", "fa.UTF-8", "fa", "C"}, {"fa_IR", "fa", "en_US"}},
      {{"de_AT.UTF-8@euro", "de_AT", "de", "C"}, {"de_AT", "de", "fa", "en_US"}},
      {{"C.UTF-8", "C"}, {"fa", "en_US"}},
      {{"POSIX"}, {"fa", "en_US"}},
      {{"en_US.UTF-8", "en_US", "en", "C"}, {"en_US", "en", "fa"}},
      // Nothing that could name a file elsewhere reaches the spell checker.
      {{"../../x", "fa/../en", ""}, {"fa", "en_US"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling_candidates(c.locale_names), c.candidates) << c.locale_names.front();
  }
}

TEST(Spelling, OnlyInstalledDictionariesOnePerLanguage) {
  const std::vector<std::string_view> fa = {"fa_IR.UTF-8", "fa_IR", "fa", "C"};
  auto have = [](std::set<std::string> installed) {
    return [installed = std::move(installed)](const std::string& tag) { return installed.contains(tag); };
  };
  EXPECT_EQ(installed_spelling_languages(fa, have({"fa_IR", "fa", "en_US"})),
            (std::vector<std::string>{"fa_IR", "en_US"}));
  EXPECT_EQ(installed_spelling_languages(fa, have({"fa", "en_US"})), (std::vector<std::string>{"fa", "en_US"}));
  EXPECT_EQ(installed_spelling_languages(fa, have({"en_US"})), (std::vector<std::string>{"en_US"}));
  EXPECT_TRUE(installed_spelling_languages(fa, have({})).empty());
}

}  // namespace
}  // namespace vemlo::shell::reading
