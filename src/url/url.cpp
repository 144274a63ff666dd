// The basic URL parser (WHATWG URL Standard, section 4.4), the URL
// serializer (4.5) and the URL class getters (6.1).
//
// The parser works on the UTF-8 bytes of the input. Every branch of the
// state machine tests ASCII code points only, and every non-ASCII code point
// ends up percent-encoded byte by byte or handed to the host parser whole, so
// this gives the same result as walking code points.

#include "url/url.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "url/encoding.hpp"
#include "url/host.hpp"
#include "url/url_canon.hpp"

namespace vemlo::url {

namespace detail {

// Matches exactly and case-sensitively, so it relies on the scheme already being lowercase; the
// parser's scheme states lowercase each letter before storing it.
bool is_special_scheme(std::string_view s) noexcept {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// "file" is special but has no default here. An empty result never equals a port number, so the
// comparison in the port state then keeps the port as given.
std::optional<std::uint16_t> default_port(std::string_view s) noexcept {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

namespace {

// Accepts both "C:" and "C|". The path state rewrites the second form to the first, which is the
// only one the normalized check below accepts.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The two characters must be the whole rest of the input or be followed by a delimiter: "C:/x" and
// "C|" count, while "C:x" is an ordinary segment name.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The path state does not decode percent escapes, so a dot written as "%2e" or "%2E" has to be
// recognised in its escaped spelling, here and in the double-dot test.
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) noexcept {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Lies outside 0 to 255, the values an input byte can take, so a NUL byte in the input is not
// mistaken for the end.
constexpr int kEof = -1;

}  // namespace

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Has static functions only. The state of a parse lives in the locals of run() and in the Url
// passed to it, and the small factories below prepare records for entering the machine in the
// middle.
class Parser {
 public:
  // Runs the basic URL parser on `input` into `url`. Returns an error
  // description on failure. A state override is honoured for the states URL
  // patterns need (hostname, port, path start, opaque path, query, fragment).
  static std::optional<std::string> run(std::string_view raw, const Url* base, Url& url,
                                        std::optional<State> state_override);

  // Dummy URL records for the URL Pattern encoding callbacks.
  static Url empty() { return Url(); }
  // The scheme is stored unchecked. It decides what the machine does later: "https" makes "\" a
  // delimiter and 443 a default port to drop, while an empty one is not special.
  static Url with_scheme(std::string scheme) {
    Url u;
    u.scheme_ = std::move(scheme);
    return u;
  }
  // The opaque path state appends to path_[0] without checking, so that one empty segment must
  // exist before the machine starts there.
  static Url with_empty_opaque_path() {
    Url u;
    u.opaque_path_ = true;
    u.path_.assign(1, std::string());
    return u;
  }
  // The query state dereferences query_ when it finishes, so the optional must hold a string
  // beforehand; the fragment factory below does the same for fragment_.
  static Url with_empty_query() {
    Url u;
    u.query_ = std::string();
    return u;
  }
  static Url with_empty_fragment() {
    Url u;
    u.fragment_ = std::string();
    return u;
  }
  static std::string host_of(const Url& u) { return u.host_.value_or(std::string()); }
  static std::string query_of(const Url& u) { return u.query_.value_or(std::string()); }
  static std::string fragment_of(const Url& u) { return u.fragment_.value_or(std::string()); }

 private:
  // Removes the last segment, except that a file path consisting of just a drive stays put: ".."
  // applied to "/C:" leaves "/C:". An empty path is left alone.
  static void shorten_path(Url& url) {
    if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0])) return;
    if (!url.path_.empty()) url.path_.pop_back();
  }
};

// Returns nullopt on success. The record is filled in as parsing proceeds, so after an error it
// may hold a partial result, and callers must discard it.
std::optional<std::string> Parser::run(std::string_view raw, const Url* base, Url& url,
                                       std::optional<State> state_override) {
  // Preprocessing: strip leading and trailing C0 controls and spaces (only
  // when no URL is given), then drop every ASCII tab or newline.
  std::string input;
  {
    // Must be a named variable, because v is a view into it and is read until the copying loop
    // ends.
    const std::string utf8 = to_well_formed_utf8(raw);
    std::string_view v = utf8;
    // The casts to unsigned char matter where char is signed: UTF-8 bytes from 0x80 up would
    // compare as negative and be stripped along with the spaces.
    if (!state_override) {
      while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
      while (!v.empty() && static_cast<unsigned char>(v.back()) <= 0x20) v.remove_suffix(1);
    }
    input.reserve(v.size());
    for (const char ch : v)
      if (ch != '\t' && ch != '\n' && ch != '\r') input += ch;
  }

  State state = state_override.value_or(State::scheme_start);
  // Collects the bytes of the component being read. A state empties it before handing over, with
  // one deliberate exception: file_host leaves a drive letter in it for the path state.
  std::string buffer;
  bool at_sign_seen = false;
  // While set, a ":" belongs to a bracketed address such as "[::1]" and does not begin the port.
  bool inside_brackets = false;
  bool password_token_seen = false;

  // Signed, because a state may step the pointer back to -1 before the loop advances it to 0
  // again.
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;
  // Looks at what follows the current byte, whereas rest_from_pointer below includes the current
  // byte.
  const auto remaining_starts_with = [&](std::string_view s) {
    const std::ptrdiff_t from = pointer + 1;
    if (from < 0 || from > n) return false;
    return std::string_view(input).substr(static_cast<std::size_t>(from)).starts_with(s);
  };
  const auto rest_from_pointer = [&]() {
    return pointer >= 0 && pointer <= n ? std::string_view(input).substr(static_cast<std::size_t>(pointer))
                                        : std::string_view();
  };

  for (;;) {
    const int c =
        (pointer >= 0 && pointer < n) ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)]) : kEof;
    // Computed before the state runs, so it is stale once a state changes the scheme. The scheme
    // and relative states therefore call url.is_special() again after assigning it.
    const bool special = url.is_special();
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::scheme;
        } else if (!state_override) {
          state = State::no_scheme;
          // Steps back so that no_scheme sees this same position. For empty input it takes pointer
          // to -1, and the next pass still runs and handles the end.
          --pointer;
        } else {
          return "invalid scheme";
        }
        break;

      case State::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme_ = std::move(buffer);
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::file;
          } else if (url.is_special() && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::special_relative_or_authority;
          } else if (url.is_special()) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with("/")) {
            state = State::path_or_authority;
            // Skips the first slash, so path_or_authority looks at the character after it: a
            // second slash starts an authority, and anything else starts the path.
            ++pointer;
          } else {
            url.opaque_path_ = true;
            url.path_.assign(1, std::string());
            state = State::opaque_path;
          }
        } else if (!state_override) {
          buffer.clear();
          state = State::no_scheme;
          // What looked like a scheme was not one, as in "foo/bar", where "/" comes before any
          // ":". The buffered letters are dropped and read again as a relative reference.
          pointer = -1;  // start over from the first code point
        } else {
          return "invalid scheme";
        }
        break;

      case State::no_scheme:
        if (base == nullptr) return "relative URL without a base";
        if (base->opaque_path_ && c != '#') return "relative URL with a base that cannot be a base";
        // A base such as "mailto:a" has no hierarchy to resolve against, so only a fragment can be
        // applied: "#x" gives "mailto:a#x". The "#" is consumed here, hence no step back.
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_ = std::string();
          state = State::fragment;
        } else if (base->scheme_ != "file") {
          state = State::relative;
          --pointer;
        } else {
          state = State::file;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with("/")) {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      // Entered from no_scheme or special_relative_or_authority, which have both made sure that
      // base is not null. At the end of input everything copied from the base stays, including the
      // query but not the fragment, so an empty reference yields the base without its fragment.
      case State::relative:
        url.scheme_ = base->scheme_;
        if (c == '/' || (url.is_special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            // A new path replaces the base's query and last segment: "c" against "/a/b?q" gives
            // "/a/c".
            url.query_.reset();
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single slash keeps the base's authority but not its path, which has not been copied
          // at this point. That slash is already consumed, so the path state starts directly with
          // the first segment.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && remaining_starts_with("/")) {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::special_authority_ignore_slashes;
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          // An earlier "@" turned out to be part of the credentials, so it is put back in escaped
          // form. In "a@b@h" the first "@" stores "a", the second adds "%40b", and the username
          // becomes "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            const char ch = buffer[i];
            // Only the first ":" separates username from password; later ones become part of the
            // password. The flag outlives this pass, so text after a further "@" continues the
            // password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(std::string_view(&buffer[i], 1), EncodeSet::userinfo,
                                   password_token_seen ? url.password_ : url.username_);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return "missing host";
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::host:
      case State::hostname:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return "missing host";
          // A hostname on its own may not carry a port, so "h:80" is an error instead of being cut
          // at the colon.
          if (state_override == State::hostname) return "unexpected port";
          auto host = parse_host(buffer, !special);
          if (!host) return std::move(host.error());
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return "missing host";
          if (state_override && buffer.empty() && (!url.username_.empty() || !url.password_.empty() || url.port_))
            return "missing host";
          auto host = parse_host(buffer, !special);
          if (!host) return std::move(host.error());
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::path_start;
          // With an override the host alone was asked for, so whatever follows the delimiter is
          // ignored.
          if (state_override) return std::nullopt;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || state_override) {
          if (!buffer.empty()) {
            // Leading zeros do not count toward the length limit, and one digit is kept so that
            // "000" still reads as 0. Five digits reach at most 99999, which fits in value, and
            // the last test rejects 65536 and up.
            std::string_view digits = buffer;
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            unsigned value = 0;
            if (digits.size() > 5 ||
                std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc() || value > 65535)
              return "port out of range";
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url.scheme_) == port)
              url.port_.reset();
            else
              url.port_ = port;
            buffer.clear();
            if (state_override) return std::nullopt;
          }
          if (state_override) return "invalid port";
          state = State::path_start;
          --pointer;
        } else {
          return "invalid port";
        }
        break;

      case State::file:
        url.scheme_ = "file";
        // A file URL gets a host even when it is empty, which is why its serialization has "//".
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A reference that begins with a drive letter replaces the whole base path; otherwise
            // only the last segment is dropped, as in the relative state.
            if (!starts_with_windows_drive_letter(rest_from_pointer()))
              shorten_path(url);
            else
              url.path_.clear();
            state = State::path;
            --pointer;
          }
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0]))
              url.path_.push_back(base->path_[0]);
          }
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            state = State::path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host_ = std::string();
            if (state_override) return std::nullopt;
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::move(host.error());
            // A file URL naming "localhost" is stored with an empty host, so both spellings give
            // the same URL.
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            if (state_override) return std::nullopt;
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          url.query_ = std::string();
          state = State::query;
        } else if (!state_override && c == '#') {
          url.fragment_ = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --pointer;
        } else if (state_override && !url.host_) {
          url.path_.emplace_back();
        }
        break;

      case State::path:
        // Under an override "?" and "#" do not end the path; they fall through to the encoding
        // branch as ordinary data.
        if (c == kEof || c == '/' || (special && c == '\\') || (!state_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            // When the dot segment comes last, an empty segment stands for the trailing slash:
            // "/a/b/.." drops "b", adds "" and gives "/a/". With a slash after it, the next
            // segment takes that place. The single-dot case below adds "" for the same reason.
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            url.path_.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          }
        } else {
          const char ch = static_cast<char>(c);
          // Encoded as it is collected, so the dot and drive checks above see the encoded segment.
          append_percent_encoded(std::string_view(&ch, 1), EncodeSet::path, buffer);
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.query_ = std::string();
          state = State::query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::fragment;
        } else if (c == ' ') {
          // A space is kept as is unless a query or fragment follows it, so
          // that the serialization never ends the path in a space.
          if (remaining_starts_with("?") || remaining_starts_with("#"))
            url.path_[0] += "%20";
          else
            url.path_[0] += ' ';
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          append_percent_encoded(std::string_view(&ch, 1), EncodeSet::c0_control, url.path_[0]);
        }
        break;

      case State::query:
        if ((!state_override && c == '#') || c == kEof) {
          // The query is gathered raw and encoded in one go at its end, with a set chosen by
          // whether the scheme is special. Under an override "#" is data and is encoded with the
          // rest.
          append_percent_encoded(buffer, special ? EncodeSet::special_query : EncodeSet::query, *url.query_);
          buffer.clear();
          if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      // Nothing but the end of input closes a fragment, so a further "#" becomes part of it.
      case State::fragment:
        if (c != kEof) {
          const char ch = static_cast<char>(c);
          append_percent_encoded(std::string_view(&ch, 1), EncodeSet::fragment, *url.fragment_);
        }
        break;
    }
    if (pointer >= n) break;
    ++pointer;
  }
  return std::nullopt;
}

// --- URL Pattern encoding callbacks ------------------------------------------

namespace {
Error error_from(std::string description) { return Error{std::move(description)}; }
}  // namespace

std::expected<std::string, Error> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // A well-formed scheme is its own lowercase form; only the rest needs the
  // URL parser (which, for one, drops tabs and newlines).
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  const bool alpha_first = (value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z');
  // Handles the common case without a parse: "HTTPS" returns "https" directly. Reading value[0]
  // just before this relies on the check for an empty value.
  if (alpha_first && std::ranges::all_of(value, scheme_char)) {
    std::string scheme(value);
    for (char& c : scheme)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scheme;
  }
  // Parsed as the scheme of a whole URL, not with a state override, since
  // the override's restrictions only suit the protocol setter.
  std::string probe(value);
  // The added host lets special schemes parse too, since they fail without one.
  probe += "://dummy.test";
  auto parsed = Url::parse(probe);
  if (!parsed) return std::unexpected(error_from("invalid protocol"));
  return std::string(parsed->scheme());
}

// Encodes the value directly without running the state machine, so a ":" or "@" in it is data and
// cannot end the username.
std::string canonicalize_username(std::string_view value) {
  std::string out;
  append_percent_encoded(to_well_formed_utf8(value), EncodeSet::userinfo, out);
  return out;
}

std::string canonicalize_password(std::string_view value) { return canonicalize_username(value); }

std::expected<std::string, Error> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The dummy URL is given a special scheme, so that hosts are parsed as
  // domains (IDNA, forbidden domain code points) and "\" ends the host, as
  // the standard's tests expect of hostname patterns.
  Url dummy = Parser::with_scheme("https");
  if (auto err = Parser::run(value, nullptr, dummy, State::hostname))
    return std::unexpected(error_from("invalid hostname: " + *err));
  return Parser::host_of(dummy);
}

// Checks characters only, not the structure of an address, so a piece such as "[FE80:" passes and
// comes back as "[fe80:".
std::expected<std::string, Error> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
      return std::unexpected(error_from("invalid IPv6 hostname"));
    out += ascii_lower(c);
  }
  return out;
}

std::expected<std::string, Error> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // Without a protocol the scheme is empty and no port counts as default: "443" stays "443", but
  // with "https" it gives an empty string.
  Url dummy = Parser::with_scheme(std::string(protocol.value_or(std::string_view())));
  if (auto err = Parser::run(value, nullptr, dummy, State::port)) return std::unexpected(error_from(*err));
  return dummy.port();
}

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // A fake first segment keeps the parser from adding its own leading "/"
  // and from collapsing a leading dot segment of this piece.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  // The record has no scheme, so "\" is not a separator here. The result of run() can be ignored
  // because neither path_start nor path returns an error.
  Url dummy = Parser::empty();
  (void)Parser::run(modified, nullptr, dummy, State::path_start);
  std::string result = dummy.pathname();
  // Removes the "/-" added above: "../x" was parsed as "/-../x", whose first segment "-.." is no
  // dot segment, and comes back as "../x".
  if (!leading_slash) result.erase(0, 2);
  return result;
}

std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = Parser::with_empty_opaque_path();
  (void)Parser::run(value, nullptr, dummy, State::opaque_path);
  return dummy.pathname();
}

std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  // Has no scheme, so the query state uses the plain query set and not the one for special
  // schemes.
  Url dummy = Parser::with_empty_query();
  (void)Parser::run(value, nullptr, dummy, State::query);
  return Parser::query_of(dummy);
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = Parser::with_empty_fragment();
  (void)Parser::run(value, nullptr, dummy, State::fragment);
  return Parser::fragment_of(dummy);
}

}  // namespace detail

// --- Url ---------------------------------------------------------------------

std::expected<Url, Error> Url::parse(std::string_view input, const Url* base) {
  Url url;
  if (auto err = detail::Parser::run(input, base, url, std::nullopt)) return std::unexpected(Error{std::move(*err)});
  return url;
}

std::expected<Url, Error> Url::parse(std::string_view input, std::string_view base) {
  // The base is parsed first, so an invalid base is an error even when the input is absolute. The
  // local base_url outlives the inner call, which uses it only by pointer.
  auto base_url = parse(base);
  if (!base_url) return std::unexpected(Error{"invalid base URL: " + base_url.error().description});
  return parse(input, &*base_url);
}

bool Url::is_special() const { return detail::is_special_scheme(scheme_); }

std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  }
  // Keeps "web+demo:/.//not-a-host/" from reparsing with a host.
  if (!host_ && !opaque_path_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// Each segment brings its own leading slash, so a single empty segment gives "/" and no segments
// give an empty string. An opaque path is one string without an added slash.
std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // Names the special schemes one by one because "file" must be left out: it has no origin of its
  // own and falls through to "null".
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_.value_or(std::string());
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

}  // namespace vemlo::url
