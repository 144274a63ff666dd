// Reads one JSON object per line on standard input, {"input": string,
// "base": string or null}, parses each with vemlo::url::Url and writes one
// JSON object per line: {"ok": false} or {"ok": true, "href": ..., ...} with
// the URL class getters. Used by node_diff.mjs to compare with node's URL.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.hpp"

int main() {
  using nlohmann::json;
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const json request = json::parse(line);
    const std::string input = request.at("input").get<std::string>();
    std::expected<vemlo::url::Url, vemlo::url::Error> url =
        request.at("base").is_null() ? vemlo::url::Url::parse(input)
                                     : vemlo::url::Url::parse(input, request.at("base").get<std::string>());
    json out;
    out["ok"] = url.has_value();
    if (url) {
      out["href"] = url->href();
      out["origin"] = url->origin();
      out["protocol"] = url->protocol();
      out["username"] = url->username();
      out["password"] = url->password();
      out["host"] = url->host();
      out["hostname"] = url->hostname();
      out["port"] = url->port();
      out["pathname"] = url->pathname();
      out["search"] = url->search();
      out["hash"] = url->hash();
    } else {
      out["error"] = url.error().description;
    }
    std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
}
