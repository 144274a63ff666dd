#pragma once
// "Read aloud" in every page's context menu: the reader's selection, all of
// it, spoken through spd-say as the speech commands speak, at the normal rate.
//
// One argument may hold at most 128 KiB (the kernel's MAX_ARG_STRLEN), and a
// law's text can be longer, so the selection travels as consecutive
// utterances of at most kUtteranceBytes, cut at sentence ends where it can.
// Each is one "spd-say -w" run, started when the one before has been spoken,
// so they are read in order and "Stop reading" knows when the reading is over.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"

namespace vemlo::read_aloud {

inline constexpr std::size_t kUtteranceBytes = 16 * 1024;

// `text` in consecutive pieces of at most `limit` bytes (limit >= 4) that
// together are `text`: each ends after the last sentence end (. ! ? ؟ ۔ or a
// line break) that fits, else after the last white space, else at the last
// whole UTF-8 sequence. Pieces holding only white space are left out.
std::vector<std::string_view> utterances(std::string_view text, std::size_t limit = kUtteranceBytes);

// The language to speak `text` in: "fa" when most of its letters are of the
// Arabic script, else the prefix of the page's lang when that is ASCII
// letters alone, else none ("").
std::string language_of(std::string_view text, std::string_view page_lang);

// Speaks `text` from its start, ending whatever is being said first; does
// nothing for a blank text.
void read(const std::string& text, const std::string& page_lang);
// Whether a reading is under way.
bool reading();
// Ends it, as tts_stop ends speech.
void stop();

// The context-menu items: "Read aloud" on selected text, "Stop reading"
// while a reading runs; none when spd-say is not installed.
shell::ContextMenuHook context_menu_hook();

}  // namespace vemlo::read_aloud
