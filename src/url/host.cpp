/*
 * Turns the host part of a URL into its canonical text or an error message. parse_host picks the
 * route: a leading '[' means IPv6, an opaque host is only checked and escaped, and anything else
 * is percent-decoded, repaired to valid UTF-8 and passed to domain_to_ascii. IPv4 is recognised
 * last, on the finished ASCII domain, so an address written with escapes or non-ASCII digits is
 * still found. The functions share no state, and a failure at one step ends the parse.
 */
#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/encoding.hpp"
#include "url/idna.hpp"

namespace vemlo::url::detail {
namespace {

using HostResult = std::expected<std::string, std::string>;

std::unexpected<std::string> fail(const char* why) { return std::unexpected<std::string>(why); }

bool is_forbidden_host_code_point(char c) noexcept {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) noexcept {
  // '%' is refused here but not in opaque hosts: a domain has been percent-decoded by now, while
  // an opaque host keeps its escapes.
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// --- IPv6 (section 3.5, "IPv6 parser") --------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  // Reading past the end gives -1, which is neither ':' nor a digit, so look-ahead needs no bounds
  // checks. Going through unsigned char keeps byte 0xFF distinct from that -1.
  const auto c = [&](std::size_t at) -> int { return at < input.size() ? static_cast<unsigned char>(input[at]) : -1; };
  if (c(pointer) == ':') {
    if (c(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    // "::" uses up one piece, which stays zero, and compress is the index just after it. The
    // pieces from there on are moved to the end of the address once their number is known.
    compress = piece_index;
  }
  while (c(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(c(pointer))) {
      const int h = c(pointer);
      value = value * 16 +
              static_cast<unsigned>(is_ascii_digit(h) ? h - '0' : (ascii_lower(static_cast<char>(h)) - 'a' + 10));
      ++pointer;
      ++length;
    }
    if (c(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and read
      // them again as decimal.
      pointer -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(pointer) == '.' && numbers_seen < 4)
            ++pointer;
          else
            return std::nullopt;
        }
        if (!is_ascii_digit(c(pointer))) return std::nullopt;
        while (is_ascii_digit(c(pointer))) {
          const int number = c(pointer) - '0';
          // -1 means no digit yet, and 0 means a leading zero, after which another digit is an
          // error: "0" passes and "01" fails.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        const auto idx = static_cast<std::size_t>(piece_index);
        // Two decimal numbers make one piece: 192 and then 168 give 192 * 0x100 + 168 = 0xC0A8.
        address[idx] = static_cast<std::uint16_t>(address[idx] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(pointer) == ':') {
      ++pointer;
      // A single colon at the end is an error, as in "1:". For "1::" the second colon is still
      // there and is handled at the top of the loop.
      if (c(pointer) == -1) return std::nullopt;
    } else if (c(pointer) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // For "::1", compress is 1 and piece_index is 2, so one swap exchanges address[1] and
    // address[7] and gives 0:0:0:0:0:0:0:1. Working from the back keeps the moved pieces in order.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below keeps
  // the first of two equally long runs.
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const auto piece = address[static_cast<std::size_t>(i)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece its separator is already written, so one more colon completes the
      // "::".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (piece >> shift) & 0xFu;
      // Leading zeros are dropped, but the last digit is written in any case, so a zero piece
      // prints as "0".
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- IPv4 (section 3.5, "IPv4 parser") --------------------------------------

// "IPv4 number parser"; values are saturated just above 2^32 since anything
// that large fails later anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero. A lone "0" does not get here, since both prefixes need at least
  // two characters.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = (std::uint64_t{1} << 33);
  for (const char ch : input) {
    int digit = -1;
    if (radix == 16 && is_ascii_hex_digit(ch))
      digit = is_ascii_digit(ch) ? ch - '0' : ascii_lower(ch) - 'a' + 10;
    else if (radix == 10 && is_ascii_digit(ch))
      digit = ch - '0';
    else if (radix == 8 && ch >= '0' && ch <= '7')
      digit = ch - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap keeps long input from overflowing and still lies above 2^32, the largest limit
    // parse_ipv4 applies. The loop goes on so that a bad digit further along is still rejected.
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// "ends in a number checker"
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  // One trailing dot is ignored, so "1.2.3.4." still counts as an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (const char ch : last) all_digits = all_digits && is_ascii_digit(ch);
    // All digits is enough, even where the number parser would refuse them: "08" is bad octal, yet
    // answering true here makes parse_ipv4 reject the host instead of letting it pass as a domain.
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // The last number fills all the bytes the others leave. "127.1" has two parts, so the shift is
  // 24, the 1 must be below 2^24, and 127 << 24 plus 1 prints as 127.0.0.1.
  const unsigned shift = static_cast<unsigned>(8 * (5 - numbers.size()));
  if (numbers.back() >= (std::uint64_t{1} << shift)) return fail("invalid IPv4 address");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFFu);
    if (i != 0) out += '.';
  }
  return out;
}

// --- Domains ----------------------------------------------------------------

}  // namespace

HostResult domain_to_ascii(std::string_view domain) {
  std::string result;
  bool ascii = true;
  for (const char ch : domain) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    // With beStrict false, UTS #46 maps an ASCII domain only by lower-casing
    // it; the standard does not validate its labels any further.
    result = ascii_lowercase(domain);
  } else {
    auto ascii_domain = idna::to_ascii(domain);
    if (!ascii_domain) return fail("invalid domain");
    result = std::move(*ascii_domain);
  }
  // Non-ASCII input can also end up empty, for instance a lone soft hyphen, which the mapping
  // drops.
  if (result.empty()) return fail("empty host");
  // The check runs on the result because decoding and mapping can bring in forbidden characters:
  // "a%2Fb" arrives here as "a/b" and fails.
  for (const char ch : result)
    if (is_forbidden_domain_code_point(ch)) return fail("forbidden host code point");
  return result;
}

HostResult parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail("invalid IPv6 address");
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    // The raw input is checked before escaping. Control characters outside the forbidden list,
    // such as 0x01, are accepted and come out as "%01". An empty opaque host stays empty.
    for (const char ch : input)
      if (is_forbidden_host_code_point(ch)) return fail("forbidden host code point");
    std::string out;
    append_percent_encoded(input, EncodeSet::c0_control, out);
    return out;
  }
  const std::string domain = to_well_formed_utf8(percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain;
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  return ascii_domain;
}

}  // namespace vemlo::url::detail
