// Internal: the Unicode data behind host processing (UTS #46 and NFC), as
// tables that tools/unicode-gen.cpp writes from third_party/unicode-*/ when
// the library is built. Every table is sorted by code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vemlo::url::unicode {

// The Unicode version of the tables, such as "17.0.0".
extern const char kVersion[];

enum class IdnaStatus : std::uint8_t { valid, ignored, mapped, deviation, disallowed };

// One run of code points from `first` up to the next entry's `first`, all
// with the same status and, for mapped ones, the same mapping:
// kIdnaMappingData[offset .. offset + length).
struct IdnaEntry {
  char32_t first;
  std::uint32_t offset : 24;
  std::uint32_t length : 8;
  IdnaStatus status;
};
extern const std::span<const IdnaEntry> kIdna;
extern const char32_t kIdnaMappingData[];

// Ranges of code points sharing one property value; code points outside
// every range have the default value (0, L, U, not a mark).
struct Range {
  char32_t first;
  char32_t last;
  std::uint8_t value;
};

enum class BidiClass : std::uint8_t {
  L,
  R,
  AL,
  EN,
  ES,
  ET,
  AN,
  CS,
  NSM,
  BN,
  B,
  S,
  WS,
  ON,
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI
};
enum class JoiningType : std::uint8_t { U, C, D, R, L, T };

extern const std::span<const Range> kCombiningClass;  // Canonical_Combining_Class
extern const std::span<const Range> kBidiClass;       // value: BidiClass
extern const std::span<const Range> kJoiningType;     // value: JoiningType
extern const std::span<const Range> kMarks;           // General_Category=Mark

// Full canonical decompositions (applied recursively), Hangul syllables
// excepted: kDecompositionData[offset .. offset + length).
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;
  std::uint8_t length;
};
extern const std::span<const Decomposition> kDecompositions;
extern const char32_t kDecompositionData[];

// The primary composites: pairs that canonical composition joins, Hangul
// syllables excepted. Sorted by (first, second).
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};
extern const std::span<const Composition> kCompositions;
// Every `second` of kCompositions, sorted, without repeats.
extern const std::span<const char32_t> kCompositionSeconds;

}  // namespace vemlo::url::unicode
