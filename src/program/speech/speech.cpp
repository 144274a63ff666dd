#include "program/speech/speech.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "process/process.hpp"
#include "text/utf8.hpp"

namespace vemlo::speech {

// ---- pure parts ---------------------------------------------------------------

std::string rate_argument(float rate) {
  // NaN cannot come from JSON; should it come anyway, it means the normal rate.
  if (std::isnan(rate)) rate = kDefaultRate;
  rate = std::fmin(std::fmax(rate, kMinRate), kMaxRate);
  const float steps = std::round((rate - 1.0f) * 100.0f);
  const auto value = static_cast<std::int32_t>(steps);  // in range: |steps| <= 100
  return std::to_string(std::clamp(value, std::int32_t{-100}, std::int32_t{100}));
}

std::string_view language_prefix(std::string_view lang) { return lang.substr(0, lang.find_first_of("-_")); }

std::string_view cut_text(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t seen = 0; seen < limit && i < text.size(); ++seen) i += utf8::decode(text, i).length;
  return text.substr(0, i);
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded c = utf8::decode(text, i);
    if (!c.well_formed || !is_white_space(c.code_point)) return false;
    i += c.length;
  }
  return true;
}

namespace {

// spd-say writes the language into speech-dispatcher's line protocol as it
// stands, so a prefix of anything but ASCII letters (a CR or LF above all)
// could add commands of its own: it is dropped, and the text spoken without a
// language. One holding a NUL is passed on all the same, so that the start
// refuses it as it refuses a NUL in the text.
bool passes_as_language(std::string_view prefix) {
  if (prefix.find('\0') != std::string_view::npos) return true;
  return std::all_of(prefix.begin(), prefix.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

std::vector<std::string> speak_arguments(float rate, const std::optional<std::string>& lang, std::string_view text) {
  std::vector<std::string> args{"-r", rate_argument(rate)};
  if (lang && passes_as_language(language_prefix(*lang))) {
    args.emplace_back("-l");
    args.emplace_back(language_prefix(*lang));
  }
  args.emplace_back("--");  // nothing in the text can pass for an option
  args.emplace_back(text);
  return args;
}

// ---- commands -----------------------------------------------------------------

namespace {

constexpr std::string_view kClient = "spd-say";

// "which spd-say", output discarded; a probe that does not answer in time
// counts as "absent".
bool client_present() {
  const std::string args[] = {std::string(kClient)};
  const auto ending = process::run_waited("which", args, process::Output::null_device, kWaitLimit);
  return ending && *ending == process::Ending::success;
}

unsigned cancels = 0;  // main thread only

// "spd-say -C" with the shell's own output; its outcome does not matter.
void cancel_speech() {
  ++cancels;
  const std::string args[] = {"-C"};
  (void)process::run_waited(kClient, args, process::Output::inherit, kWaitLimit);
}

// Main thread only, like every command, so it needs no lock.
struct AvailabilityCache {
  bool probed = false;
  bool available = false;
};
AvailabilityCache availability;

// The speaking run last started; a healthy one has long ended by the next call.
std::optional<process::Run> speaking;  // main thread only

void end_speaking() {
  if (speaking) speaking->end();
  speaking.reset();
}

}  // namespace

bool tts_available() {
  if (!availability.probed) {
    availability.available = client_present();
    availability.probed = true;
  }
  return availability.available;
}

std::expected<void, std::string> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                           std::optional<float> rate) {
  const float r = rate.value_or(kDefaultRate);
  if (!client_present()) return std::unexpected(std::string(kNoBackendText));
  const std::string_view cut = cut_text(text);
  if (is_blank(cut)) return {};
  end_speaking();
  cancel_speech();
  auto run = process::start_run(kClient, speak_arguments(r, lang, cut), process::Output::null_device);
  if (!run) return std::unexpected(std::move(run.error()));
  speaking = std::move(*run);
  return {};
}

unsigned cancel_count() { return cancels; }

void tts_stop() {
  if (!client_present()) return;
  end_speaking();
  cancel_speech();
}

}  // namespace vemlo::speech
