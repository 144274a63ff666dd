#include "program/panel_address.hpp"

#include "url/url.hpp"

namespace vemlo::program {

std::expected<shell::Content, std::string> choose_content(std::string_view panel_url) {
  // A plain, byte-exact prefix test: "HTTPS://..." or "file:..." fall back to the
  // placeholder page, while "httpx" passes the test and then fails to parse.
  if (panel_url.size() >= 4 && panel_url.substr(0, 4) == "http") {
    auto parsed = url::Url::parse(panel_url);
    if (!parsed) return std::unexpected(parsed.error().description);
    return shell::WebAddress{parsed->href()};
  }
  return shell::AssetPath{"index.html"};
}

std::string first_host(std::string_view panel_url) {
  const auto content = choose_content(panel_url);
  const auto* web = content ? std::get_if<shell::WebAddress>(&*content) : nullptr;
  if (web == nullptr) return {};
  const auto parsed = url::Url::parse(web->href);
  return parsed ? parsed->hostname() : std::string();
}

}  // namespace vemlo::program
