// Internal: lookups in the tables of unicode_tables.hpp. Each table gets an
// index by 256-code-point block, so a lookup searches only the entries of
// its block (most blocks have a handful) instead of the whole table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "url/unicode_tables.hpp"

namespace vemlo::url::unicode {

class BlockIndex {
 public:
  static constexpr std::size_t kBlocks = 0x110000 / 256;

  // `key(i)` is the last code point that element i covers; the elements
  // are sorted by it.
  template <class Key>
  BlockIndex(std::size_t size, Key key) : start_(kBlocks + 1) {
    std::size_t i = 0;
    for (std::size_t b = 0; b <= kBlocks; ++b) {
      while (i < size && key(i) < b * 256) ++i;
      start_[b] = static_cast<std::uint32_t>(i);
    }
  }
  // The elements whose key may be the first at or above c: [first, last).
  std::pair<std::size_t, std::size_t> around(char32_t c, std::size_t size) const {
    const std::size_t b = c >> 8;
    return {start_[b], std::min<std::size_t>(start_[b + 1] + 1, size)};
  }

 private:
  std::vector<std::uint32_t> start_;
};

inline const IdnaEntry& idna_entry(char32_t c) {
  // An entry covers code points up to the next one's first.
  static const BlockIndex index(
      kIdna.size(), [](std::size_t i) { return i + 1 < kIdna.size() ? kIdna[i + 1].first - 1 : char32_t{0x10FFFF}; });
  const auto [lo, hi] = index.around(c, kIdna.size());
  const auto it =
      std::upper_bound(kIdna.begin() + static_cast<std::ptrdiff_t>(lo), kIdna.begin() + static_cast<std::ptrdiff_t>(hi),
                       c, [](char32_t x, const IdnaEntry& e) { return x < e.first; });
  return *(it - 1);
}

class RangeTable {
 public:
  explicit RangeTable(std::span<const Range> table)
      : table_(table), index_(table.size(), [table](std::size_t i) { return table[i].last; }) {}
  // The value for c, or 0 outside every range.
  std::uint8_t operator()(char32_t c) const {
    const auto [lo, hi] = index_.around(c, table_.size());
    const auto it = std::lower_bound(table_.begin() + static_cast<std::ptrdiff_t>(lo),
                                     table_.begin() + static_cast<std::ptrdiff_t>(hi), c,
                                     [](const Range& r, char32_t x) { return r.last < x; });
    return it != table_.begin() + static_cast<std::ptrdiff_t>(hi) && it->first <= c ? it->value : 0;
  }

 private:
  std::span<const Range> table_;
  BlockIndex index_;
};

inline const Decomposition* find_decomposition(char32_t c) {
  static const BlockIndex index(kDecompositions.size(), [](std::size_t i) { return kDecompositions[i].code_point; });
  const auto [lo, hi] = index.around(c, kDecompositions.size());
  const auto end = kDecompositions.begin() + static_cast<std::ptrdiff_t>(hi);
  const auto it = std::lower_bound(kDecompositions.begin() + static_cast<std::ptrdiff_t>(lo), end, c,
                                   [](const Decomposition& d, char32_t x) { return d.code_point < x; });
  return it != end && it->code_point == c ? &*it : nullptr;
}

}  // namespace vemlo::url::unicode
