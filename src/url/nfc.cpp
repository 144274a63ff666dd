#include "url/nfc.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "url/unicode_lookup.hpp"
#include "url/unicode_tables.hpp"

namespace vemlo::url::unicode {
namespace {

// Hangul syllables compose and decompose by arithmetic (Unicode, section 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// Below U+0300 nothing has a combining class, and every decomposable
// character there is its own composition: text made of them is in NFC.
constexpr char32_t kFirstNonTrivial = 0x300;

void decompose(char32_t c, std::u32string& out) {
  if (c < 0xC0) {
    out.push_back(c);
    return;
  }
  if (c - kSBase < kSCount) {
    const char32_t s = c - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
    return;
  }
  if (const Decomposition* d = find_decomposition(c))
    out.append(kDecompositionData + d->offset, d->length);
  else
    out.push_back(c);
}

// The primary composite of a + b, or 0.
char32_t compose(char32_t a, char32_t b) {
  if (a - kLBase < kLCount && b - kVBase < kVCount) return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  if (a - kSBase < kSCount && (a - kSBase) % kTCount == 0 && b - (kTBase + 1) < kTCount - 1) return a + (b - kTBase);
  const auto it = std::lower_bound(kCompositions.begin(), kCompositions.end(), std::pair{a, b},
                                   [](const Composition& c, const std::pair<char32_t, char32_t>& x) {
                                     return c.first != x.first ? c.first < x.first : c.second < x.second;
                                   });
  return it != kCompositions.end() && it->first == a && it->second == b ? it->composite : 0;
}

bool has_decomposition(char32_t c) { return find_decomposition(c) != nullptr; }

// A quick check: text in which no character has a combining class, a
// canonical decomposition or a part as the second of a composition (Hangul
// vowels and trailing consonants included) is its own NFC. Most text outside Latin is like that.
bool stable_under_nfc(std::u32string_view text) {
  for (const char32_t c : text) {
    if (c < kFirstNonTrivial) continue;
    const bool hangul_second = c - kVBase < kVCount || c - (kTBase + 1) < kTCount - 1;
    if (hangul_second || combining_class(c) != 0 || has_decomposition(c) ||
        std::binary_search(kCompositionSeconds.begin(), kCompositionSeconds.end(), c))
      return false;
  }
  return true;
}

}  // namespace

unsigned combining_class(char32_t c) noexcept {
  if (c < kFirstNonTrivial) return 0;
  static const RangeTable table(kCombiningClass);
  return table(c);
}

std::u32string to_nfc(std::u32string_view text) {
  if (stable_under_nfc(text)) return std::u32string(text);
  std::u32string d;
  d.reserve(text.size() + text.size() / 2);
  for (const char32_t c : text) decompose(c, d);

  // Canonical ordering: each run of non-starters sorted stably by class.
  // A sort per run, not pairwise swaps, keeps long runs of marks linear-ish.
  std::vector<std::uint8_t> classes(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) classes[i] = static_cast<std::uint8_t>(combining_class(d[i]));
  // (class, position, code point): sorting by the first two is stable.
  std::vector<std::tuple<std::uint8_t, std::size_t, char32_t>> run;
  for (std::size_t i = 0; i < d.size();) {
    if (classes[i] == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < d.size() && classes[j] != 0) ++j;
    if (j - i > 1) {
      run.clear();
      for (std::size_t k = i; k < j; ++k) run.emplace_back(classes[k], k, d[k]);
      std::sort(run.begin(), run.end());
      for (std::size_t k = i; k < j; ++k) {
        classes[k] = std::get<0>(run[k - i]);
        d[k] = std::get<2>(run[k - i]);
      }
    }
    i = j;
  }

  // Canonical composition. Between the last starter and the current
  // character there are only non-starters, in class order, so the current
  // one is blocked exactly when the last one kept has a class >= its own.
  std::u32string out;
  out.reserve(d.size());
  std::size_t starter = std::u32string::npos;
  unsigned last_class = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const char32_t c = d[i];
    const unsigned cc = classes[i];
    if (starter != std::u32string::npos) {
      const bool adjacent = starter + 1 == out.size();
      if (adjacent || last_class < cc) {
        if (const char32_t composite = compose(out[starter], c); composite != 0) {
          out[starter] = composite;
          continue;
        }
      }
    }
    if (cc == 0) starter = out.size();
    last_class = cc;
    out.push_back(c);
  }
  return out;
}

bool is_nfc(std::u32string_view text) { return stable_under_nfc(text) || to_nfc(text) == text; }

}  // namespace vemlo::url::unicode
