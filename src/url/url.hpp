// URL parsing following the WHATWG URL Standard (https://url.spec.whatwg.org/).
//
// Url::parse runs the basic URL parser with no state override and UTF-8 as
// the encoding; the getters return what the standard's URL class getters
// return for the same input. Input text is UTF-8; ill-formed sequences are
// read as U+FFFD, as a browser reads them when decoding bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemlo::url {

// A failure of the URL or URL pattern code: a short description in English,
// meant to follow a caller's own message (e.g. "invalid host").
struct Error {
  std::string description;
};

namespace detail {
class Parser;
}

class Url {
 public:
  // Parses `input` against `base` (no base when null). Fails on every input
  // the standard's parser returns failure for.
  static std::expected<Url, Error> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first (its failure is reported as "invalid base URL: ..."),
  // then `input` against it.
  static std::expected<Url, Error> parse(std::string_view input, std::string_view base);

  // The serialization of the URL, e.g. "https://example.com/a?b#c".
  std::string href() const;
  // The scheme followed by ":", e.g. "https:".
  std::string protocol() const;
  // The percent-encoded user name and password; empty when absent.
  std::string username() const;
  std::string password() const;
  // The serialized host followed by ":" and the port when there is one;
  // empty when the URL has no host.
  std::string host() const;
  // The serialized host: a lower-case ASCII domain, "a.b.c.d", "[v6]", an
  // opaque host, or empty (no host, or the empty host).
  std::string hostname() const;
  // The port in decimal; empty when absent or equal to the scheme's default.
  std::string port() const;
  // The URL path serialized: "/seg/seg" or the opaque path.
  std::string pathname() const;
  // "?" followed by the query, or empty when the query is absent or empty.
  std::string search() const;
  // "#" followed by the fragment, or empty when it is absent or empty.
  std::string hash() const;
  // The serialized origin: "scheme://host[:port]" for http(s), ws(s) and ftp
  // (and blob: URLs wrapping http(s) URLs); "null" otherwise.
  std::string origin() const;
  // The scheme without ":", always lower case.
  std::string_view scheme() const { return scheme_; }

  // True when the URL has an opaque path ("mailto:x", "data:...").
  bool has_opaque_path() const { return opaque_path_; }
  // The port as a number; nullopt when absent or the scheme's default.
  std::optional<std::uint16_t> port_number() const { return port_; }
  // True when the scheme is one of the standard's special schemes
  // (ftp, file, http, https, ws, wss).
  bool is_special() const;

 private:
  friend class detail::Parser;
  Url() = default;  // only the parser makes URLs

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialized; nullopt = no host
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments, or a single opaque path
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace vemlo::url
