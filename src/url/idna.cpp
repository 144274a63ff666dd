/*
 * Converts a Unicode domain name to its ASCII form, or to nothing if one label breaks a rule.
 * to_ascii maps each code point, normalizes the whole text, cuts it at the dots, decodes the
 * labels that are already Punycode, validates, and encodes again. The order matters: labels are
 * recognised and checked in mapped, normalized form, and whether the Bidi rule applies is known
 * only once every label has been decoded. The property tables are function-local statics, built at
 * first use.
 */
#include "url/idna.hpp"

#include <algorithm>
#include <vector>

#include "text/utf8.hpp"
#include "url/nfc.hpp"
#include "url/punycode.hpp"
#include "url/unicode_lookup.hpp"
#include "url/unicode_tables.hpp"

namespace vemlo::url::idna {
namespace {

using unicode::BidiClass;
using unicode::IdnaStatus;
using unicode::JoiningType;

using unicode::idna_entry;

BidiClass bidi_class(char32_t c) {
  static const unicode::RangeTable table(unicode::kBidiClass);
  return static_cast<BidiClass>(table(c));
}
JoiningType joining_type(char32_t c) {
  static const unicode::RangeTable table(unicode::kJoiningType);
  return static_cast<JoiningType>(table(c));
}
bool is_mark(char32_t c) {
  static const unicode::RangeTable table(unicode::kMarks);
  return table(c) != 0;
}

bool starts_with_xn(std::u32string_view label) {
  return label.size() >= 4 && label[0] == U'x' && label[1] == U'n' && label[2] == U'-' && label[3] == U'-';
}

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

// RFC 5892, Appendix A.1 and A.2 (CONTEXTJ).
bool joiners_ok(std::u32string_view label) {
  constexpr unsigned kVirama = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    // A joiner straight after a virama is allowed whatever follows it. Failing that, ZWJ is
    // refused, and ZWNJ must stand between letters that join across it.
    if (i > 0 && unicode::combining_class(label[i - 1]) == kVirama) continue;
    if (c == 0x200D) return false;
    // ZWNJ: (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t before = i;
    while (before > 0 && joining_type(label[before - 1]) == JoiningType::T) --before;
    if (before == 0) return false;
    const JoiningType left = joining_type(label[before - 1]);
    if (left != JoiningType::L && left != JoiningType::D) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining_type(label[after]) == JoiningType::T) ++after;
    if (after == label.size()) return false;
    const JoiningType right = joining_type(label[after]);
    if (right != JoiningType::R && right != JoiningType::D) return false;
  }
  return true;
}

// RFC 5893, section 2: the Bidi rule, for a label of a Bidi domain name.
bool bidi_ok(std::u32string_view label) {
  using enum BidiClass;
  // Reads the first character, so the label must not be empty; to_ascii skips empty labels before
  // validation.
  const BidiClass first = bidi_class(label.front());
  const bool rtl = first == R || first == AL;
  if (!rtl && first != L) return false;  // rule 1
  bool has_en = false, has_an = false;
  BidiClass last = first;
  for (const char32_t c : label) {
    const BidiClass b = bidi_class(c);
    switch (b) {
      case L:
        if (rtl) return false;  // rule 2
        break;
      case R:
      case AL:
      case AN:
        if (!rtl) return false;  // rule 5
        break;
      case EN:
      case ES:
      case CS:
      case ET:
      case ON:
      case BN:
      case NSM:
        break;
      default:
        return false;  // rules 2 and 5
    }
    has_en = has_en || b == EN;
    has_an = has_an || b == AN;
    // Trailing nonspacing marks do not count as the end of the label, so last keeps the class of
    // the character before them.
    if (b != NSM) last = b;
  }
  if (rtl) return (last == R || last == AL || last == EN || last == AN) && !(has_en && has_an);  // rules 3, 4
  return last == L || last == EN;                                                                // rule 6
}

// UTS #46, section 4.1, Validity Criteria, for a non-empty label.
// Labels cut from the normalized domain are in NFC already (a full stop
// neither composes nor reorders); only decoded ones need the check.
bool valid_label(std::u32string_view label, bool decoded, bool bidi_domain) {
  if (decoded && !unicode::is_nfc(label)) return false;
  // Labels with this prefix have been decoded by now, so this catches a decoded label that itself
  // starts with "xn--".
  if (starts_with_xn(label)) return false;  // CheckHyphens is off
  // Labels cut at the dots cannot contain one, but a decoded label can, and it would change how
  // the name splits.
  if (label.find(U'.') != std::u32string_view::npos) return false;
  if (is_mark(label.front())) return false;
  for (const char32_t c : label) {
    const IdnaStatus s = idna_entry(c).status;
    // Mapped and ignored characters fail too. Mapping has removed them from ordinary text, but
    // Punycode can still carry one, such as a capital letter outside ASCII.
    if (s != IdnaStatus::valid && s != IdnaStatus::deviation) return false;
  }
  if (!joiners_ok(label)) return false;
  if (bidi_domain && !bidi_ok(label)) return false;
  return true;
}

bool is_rtl_or_an(char32_t c) {
  // No code point below the Hebrew block has one of these classes, so Latin text skips the table
  // look-up.
  if (c < 0x590) return false;
  const BidiClass b = bidi_class(c);
  return b == BidiClass::R || b == BidiClass::AL || b == BidiClass::AN;
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view domain) {
  // Processing (UTS #46, section 4). 1. Map.
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (const char32_t c : utf8::to_utf32(domain)) {
    const auto& e = idna_entry(c);
    switch (e.status) {
      case IdnaStatus::ignored:
        break;
      case IdnaStatus::mapped:
        // One code point may be replaced by several, so mapped can grow longer than the input.
        mapped.append(unicode::kIdnaMappingData + e.offset, e.length);
        break;
      case IdnaStatus::valid:
      case IdnaStatus::deviation:   // kept: processing is nontransitional
      case IdnaStatus::disallowed:  // kept, and rejected after normalization
        mapped.push_back(c);
        break;
    }
  }
  // 2. Normalize. 3. Break.
  const std::u32string normalized = unicode::to_nfc(mapped);
  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = normalized.find(U'.', start);
    labels.emplace_back(normalized, start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // 4. Convert/Validate. Any error fails ToASCII as a whole.
  std::vector<bool> decoded(labels.size(), false);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto& label = labels[i];
    if (!starts_with_xn(label)) continue;
    // The rest of the label is narrowed to char for the Punycode decoder, which would mangle
    // anything beyond ASCII.
    if (!is_ascii(label)) return std::nullopt;
    std::string ascii;
    for (std::size_t k = 4; k < label.size(); ++k) ascii.push_back(static_cast<char>(label[k]));
    auto decoded_label = punycode::decode(ascii);
    // A label that decodes to nothing or to plain ASCII had no need of Punycode. Refusing it
    // prevents a second spelling of the same name.
    if (!decoded_label || decoded_label->empty() || is_ascii(*decoded_label)) return std::nullopt;
    label = std::move(*decoded_label);
    decoded[i] = true;
  }
  // A Bidi domain name has a label with an R, AL or AN character.
  const bool bidi_domain = std::any_of(labels.begin(), labels.end(), [](const std::u32string& l) {
    return std::any_of(l.begin(), l.end(), is_rtl_or_an);
  });
  // One right-to-left label puts all the others under the Bidi rule: "1a" is fine in a Latin name
  // but fails next to a Hebrew label, because it starts with a digit. Empty labels are skipped, so
  // "a..b" keeps both dots.
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (!labels[i].empty() && !valid_label(labels[i], decoded[i], bidi_domain)) return std::nullopt;

  // ToASCII (section 4.2): labels with non-ASCII characters become Punycode.
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    // Decoded labels contain non-ASCII characters and are encoded afresh below. "bücher" becomes
    // "xn--bcher-kva", while "com" is copied as it is.
    if (is_ascii(labels[i])) {
      for (const char32_t c : labels[i]) out.push_back(static_cast<char>(c));
      continue;
    }
    const auto encoded = punycode::encode(labels[i]);
    if (!encoded) return std::nullopt;
    out += "xn--";
    out += *encoded;
  }
  return out;
}

}  // namespace vemlo::url::idna
