#include "url/regex.hpp"

#include <glib.h>

#include "url/encoding.hpp"

namespace vemlo::url::detail {
namespace {

// Backtracking steps and heap (KiB) one match may use. Linear patterns need
// about one step and some 32 bytes of heap per input character (for
// repeated segment groups such as "/:seg+"), so these admit addresses of
// 4 MiB, twice what browsers accept, while a hostile pattern gives up after
// a fraction of a second.
constexpr const char* kLimits = "(*LIMIT_MATCH=10000000)(*LIMIT_HEAP=262144)";

// GLib's messages quote the whole pattern, which for a translated URL pattern
// may be many times the size of what the caller wrote; PCRE2's reason
// follows the last ": ".
std::string reason_of(GError*& error, const char* fallback) {
  std::string message = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  if (const auto colon = message.rfind(": "); colon != std::string::npos) message.erase(0, colon + 2);
  return message;
}

struct MatchInfoFree {
  void operator()(GMatchInfo* p) const noexcept { g_match_info_free(p); }
};

}  // namespace

std::expected<Regex, std::string> Regex::compile(const std::string& pattern, bool ignore_case) {
  const std::string full = std::string(kLimits) + pattern;
  GError* error = nullptr;
  const auto flags = static_cast<GRegexCompileFlags>(ignore_case ? G_REGEX_CASELESS : 0);
  GRegex* re = g_regex_new(full.c_str(), flags, static_cast<GRegexMatchFlags>(0), &error);
  if (re == nullptr) return std::unexpected(reason_of(error, "invalid regular expression"));
  Regex r;
  r.re_ = std::shared_ptr<GRegex>(re, g_regex_unref);
  return r;
}

std::expected<std::optional<Regex::Captures>, std::string> Regex::exec(std::string_view raw) const {
  // GRegex needs well-formed UTF-8; callers pass canonicalized text, which is.
  std::string fixed;
  std::string_view subject = raw;
  if (!is_well_formed_utf8(raw)) {
    fixed = to_well_formed_utf8(raw);
    subject = fixed;
  }
  GMatchInfo* info_raw = nullptr;
  GError* error = nullptr;
  // An empty view may hold no pointer at all; GLib refuses NULL even with length 0.
  const gchar* text = subject.data() != nullptr ? subject.data() : "";
  const gboolean matched = g_regex_match_full(re_.get(), text, static_cast<gssize>(subject.size()), 0,
                                              static_cast<GRegexMatchFlags>(0), &info_raw, &error);
  const std::unique_ptr<GMatchInfo, MatchInfoFree> info(info_raw);
  if (error != nullptr) {
    // A limit was reached: neither a match nor its absence is known.
    return std::unexpected("the match needs more work than allowed: " + reason_of(error, "limit reached"));
  }
  if (!matched) return std::optional<Captures>();
  const int groups = g_regex_get_capture_count(re_.get());
  Captures captures;
  captures.reserve(static_cast<std::size_t>(groups) + 1);
  for (int i = 0; i <= groups; ++i) {
    gint start = -1;
    gint end = -1;
    if (g_match_info_fetch_pos(info.get(), i, &start, &end) && start >= 0 && end >= start)
      captures.emplace_back(
          std::string(subject.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
    else
      captures.emplace_back(std::nullopt);
  }
  return captures;
}

int Regex::group_number(const std::string& name) const { return g_regex_get_string_number(re_.get(), name.c_str()); }

}  // namespace vemlo::url::detail
