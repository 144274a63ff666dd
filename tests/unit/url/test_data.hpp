// Shared by the URL conformance tests: where the data file is and how to
// read it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

namespace vemlo::url::test {

// The data file: the first command-line argument that gtest did not take,
// or the compiled-in default.
inline std::string& data_path() {
  static std::string path;
  return path;
}

inline int run_with_data_path(int argc, char** argv, const char* default_path) {
  ::testing::InitGoogleTest(&argc, argv);
  data_path() = argc > 1 ? argv[1] : default_path;
  return RUN_ALL_TESTS();
}

// JSON strings are UTF-16 in the test files' home (JavaScript), and a few
// hold lone surrogate escapes. The WebIDL USVString conversion that the URL
// APIs apply turns those into U+FFFD, so the same is done here before parsing.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
  const auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    v = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char c = text[k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // other escapes, including "\\\\"
      i += 2;
      continue;
    }
    unsigned v = 0;
    if (hex4(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      unsigned low = 0;
      if (v <= 0xDBFF && hex4(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

inline std::optional<nlohmann::json> load_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(replace_lone_surrogate_escapes(text));
}

// A JSON rendering of a value for failure messages (keeps control
// characters and quotes readable).
inline std::string quoted(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vemlo::url::test
