#pragma once
// The speech commands: speech-dispatcher's command-line client "spd-say",
// started as a child process for every request. The shell keeps no record of
// utterances; replacing and stopping both go through "spd-say -C".
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemlo::speech {

// ---- commands (main thread) ---------------------------------------------------

// Is "spd-say" installed? Probed with "which" on the first call only; every
// later call, for the life of the process, gives that first answer.
bool tts_available();

// Says `text` (cut to kTextLimit characters), replacing whatever is being said.
// Probes afresh; fails with "no tts backend" when the client is missing, with
// "nul byte found in provided data" for a NUL in the text or language prefix,
// or with the system error text when the client cannot be started. A blank
// text is a no-op. Returns as soon as the speaking client has started.
std::expected<void, std::string> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                           std::optional<float> rate);

// Silences all speech ("spd-say -C") when the client is installed.
void tts_stop();

// How many times tts_speak and tts_stop have cancelled speech: a reading of
// many utterances (read_aloud.hpp) ends once someone else has.
unsigned cancel_count();

// ---- pure parts ---------------------------------------------------------------

inline constexpr std::size_t kTextLimit = 400;  // Unicode scalar values
inline constexpr float kMinRate = 0.1f;
inline constexpr float kMaxRate = 2.0f;
inline constexpr float kDefaultRate = 1.0f;
inline constexpr std::string_view kNoBackendText = "no tts backend";

// speech-dispatcher can wedge (with no audio output its clients hang for good);
// the probe and the cancel run are waited for on the main thread, so each is
// ended after this long and counted as failed. The speaking run is not waited
// for, but one still alive when the next speak or stop comes is ended then, so
// a wedged service never holds more than that one run.
inline constexpr std::chrono::milliseconds kWaitLimit{2000};

// The "-r" argument: rate limited to [0.1, 2.0], (rate - 1) * 100 in single
// precision, rounded half away from zero, limited to [-100, 100], in decimal.
std::string rate_argument(float rate);

// The part of a language tag before the first "-" or "_" (all of it when there
// is neither), case kept, unchecked, possibly empty.
std::string_view language_prefix(std::string_view lang);

// The first `limit` Unicode scalar values of UTF-8 `text` (all of it when shorter).
std::string_view cut_text(std::string_view text, std::size_t limit = kTextLimit);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// Empty, or only White_Space characters. Text that is not valid UTF-8 is not blank.
bool is_blank(std::string_view utf8);

// The speaking client's arguments: "-r" RATE ["-l" PREFIX] "--" TEXT, the
// language given only when its prefix is ASCII letters alone (or empty, or
// holds a NUL, which the start then refuses).
std::vector<std::string> speak_arguments(float rate, const std::optional<std::string>& lang, std::string_view text);

}  // namespace vemlo::speech
