#include "url/punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vemlo::url::punycode {
namespace {

// RFC 3492, section 5. Arithmetic is bounded by kMaxInt, as the RFC's
// overflow checks suggest for 32-bit signed integers.
constexpr std::uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 128,
                        kMaxInt = 0x7FFFFFFF;
constexpr char kDelimiter = '-';
// Up to this many code points, labels are coded directly; beyond, through
// Counts, whose set-up costs more than it saves on short labels.
constexpr std::size_t kShort = 256;

std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint64_t digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint64_t>(c - '0') + 26;
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint64_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a');
  return kBase;
}

char digit_char(std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint64_t threshold(std::uint64_t k, std::uint64_t bias) {
  return k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
}

// A Fenwick tree over positions 0..n-1: counts of marked positions, and the
// k-th position by those counts. Decoding inserts and encoding counts by position;
// doing either directly is quadratic in the label's length, which URLs do not
// bound.
class Counts {
 public:
  explicit Counts(std::size_t n) : tree_(n + 1, 0) {}
  void add(std::size_t at, std::int64_t v) {
    for (std::size_t i = at + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += v;
  }
  // Sum over positions [0, end).
  std::int64_t prefix(std::size_t end) const {
    std::int64_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  // The position where the prefix sum first reaches k (k >= 1); every
  // value must be 0 or 1.
  std::size_t find(std::int64_t k) const {
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (at + step < tree_.size() && tree_[at + step] < k) {
        at += step;
        k -= tree_[at];
      }
    }
    return at;
  }

 private:
  std::vector<std::int64_t> tree_;
};

}  // namespace

std::optional<std::u32string> decode(std::string_view input) {
  std::size_t basic = input.rfind(kDelimiter);
  if (basic == std::string_view::npos) basic = 0;
  for (std::size_t j = 0; j < basic; ++j)
    if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
  // The insertions as (index at the time, code point), placed at the end.
  std::vector<std::pair<std::size_t, char32_t>> inserted;
  std::uint64_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t index = basic > 0 ? basic + 1 : 0; index < input.size();) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (index >= input.size()) return std::nullopt;
      const std::uint64_t digit = digit_value(input[index++]);
      if (digit >= kBase) return std::nullopt;
      if (digit > (kMaxInt - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint64_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const std::uint64_t out = basic + inserted.size() + 1;
    bias = adapt(i - old_i, out, old_i == 0);
    if (i / out > kMaxInt - n) return std::nullopt;
    n += i / out;
    i %= out;
    if (n > 0x10FFFF) return std::nullopt;
    inserted.emplace_back(static_cast<std::size_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  const std::size_t total = basic + inserted.size();
  if (total <= kShort) {
    std::u32string output;
    for (std::size_t j = 0; j < basic; ++j) output.push_back(static_cast<unsigned char>(input[j]));
    for (const auto& [at, c] : inserted) output.insert(output.begin() + static_cast<std::ptrdiff_t>(at), c);
    return output;
  }
  // The last insertion keeps its index; each earlier one lands on the
  // index-th slot that later ones left free; the basic code points fill the
  // rest in order.
  std::u32string output(total, U'\0');
  std::vector<bool> taken(total, false);
  Counts free_slots(total);
  for (std::size_t at = 0; at < total; ++at) free_slots.add(at, 1);
  for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
    const std::size_t slot = free_slots.find(static_cast<std::int64_t>(it->first) + 1);
    output[slot] = it->second;
    taken[slot] = true;
    free_slots.add(slot, -1);
  }
  std::size_t next_basic = 0;
  for (std::size_t at = 0; at < total; ++at)
    if (!taken[at]) output[at] = static_cast<unsigned char>(input[next_basic++]);
  return output;
}

std::optional<std::string> encode(std::u32string_view input) {
  std::string output;
  for (const char32_t c : input)
    if (c < 0x80) output.push_back(static_cast<char>(c));
  const std::uint64_t basic = output.size();
  std::uint64_t handled = basic;
  if (basic > 0) output.push_back(kDelimiter);

  std::uint64_t n = kInitialN, delta = 0, bias = kInitialBias;
  const auto emit = [&] {
    std::uint64_t q = delta;
    for (std::uint64_t k = kBase;; k += kBase) {
      const std::uint64_t t = threshold(k, bias);
      if (q < t) break;
      output.push_back(digit_char(t + (q - t) % (kBase - t)));
      q = (q - t) / (kBase - t);
    }
    output.push_back(digit_char(q));
    bias = adapt(delta, handled + 1, handled == basic);
    delta = 0;
    ++handled;
  };
  if (input.size() <= kShort) {
    // RFC 3492, 6.3, as written.
    while (handled < input.size()) {
      std::uint64_t m = kMaxInt;
      for (const char32_t c : input)
        if (c >= n && c < m) m = c;
      if (delta > kMaxInt || m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
      delta += (m - n) * (handled + 1);
      n = m;
      for (const char32_t c : input) {
        if (c < n && ++delta > kMaxInt) return std::nullopt;
        if (c == n) emit();
      }
      ++delta;
      ++n;
    }
    return output;
  }

  // The non-basic positions in the order RFC 3492 emits them: by code
  // point, then by position. `below` marks positions already handled, whose
  // code points are smaller than the one being emitted.
  std::vector<std::size_t> order;
  Counts below(input.size());
  for (std::size_t at = 0; at < input.size(); ++at) {
    if (input[at] < 0x80)
      below.add(at, 1);
    else
      order.push_back(at);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return input[a] != input[b] ? input[a] < input[b] : a < b; });

  for (std::size_t group = 0; group < order.size();) {
    const std::uint64_t m = input[order[group]];
    if (delta > kMaxInt || m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    std::size_t end = group;
    while (end < order.size() && input[order[end]] == m) ++end;
    std::size_t from = 0;
    for (std::size_t g = group; g < end; ++g) {
      const std::size_t at = order[g];
      delta += static_cast<std::uint64_t>(below.prefix(at) - below.prefix(from));
      if (delta > kMaxInt) return std::nullopt;
      emit();
      from = at + 1;
    }
    delta += static_cast<std::uint64_t>(below.prefix(input.size()) - below.prefix(from));
    if (delta > kMaxInt) return std::nullopt;
    for (std::size_t g = group; g < end; ++g) below.add(order[g], 1);
    ++delta;
    ++n;
    group = end;
  }
  return output;
}

}  // namespace vemlo::url::punycode
