// The argument JSON reader against nlohmann's parser as the strict reference
// (RFC 8259). Properties: both accept the same texts and read the same values
// with the same key order, except where the reader is stricter on purpose:
// nesting deeper than kMaxJsonDepth, and text after a NUL byte, which
// nlohmann never reads. Noted nearest floats belong to top-level numbers.
#include <string>

#include "check.hpp"
#include "text/json_reader.hpp"

namespace {

int depth(const vemlo::shell::Json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
  return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  using vemlo::shell::Json;
  const std::string_view text = vemlo::fuzz::as_text(data, size);
  vemlo::shell::NearestFloats noted;
  const auto ours = vemlo::shell::read_json(text, &noted);
  const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  const bool has_nul = text.find('\0') != std::string_view::npos;
  if (reference.is_discarded()) {
    check(!ours.has_value(), "accepts only what the reference accepts", text);
  } else if (!ours) {
    check(has_nul || depth(reference) > vemlo::shell::kMaxJsonDepth, "accepts what the reference accepts",
          std::string(text) + " : " + ours.error());
  } else {
    check(*ours == reference, "reads the same value", text);
    check(ours->dump() == reference.dump(), "keeps the same types and key order", text);
  }
  if (ours) {
    for (const auto& [key, value] : noted) {
      check(ours->is_object() && ours->contains(key) && (*ours)[key].is_number(), "notes only top-level numbers", text);
    }
  } else {
    check(noted.empty(), "notes nothing for a refused text", text);
  }
  return 0;
}
