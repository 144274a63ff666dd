/*
 * Normalizes and joins paths purely as text, using a stack of segments, so symbolic links are not
 * taken into account.
 */
#include "shell/core/paths.hpp"

namespace vemlo::shell::paths {

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes path.size() because a trailing slash puts start there, giving one last
  // empty part.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (part == "..") {
      // For "a/../../b", the first ".." removes "a", the second finds nothing to remove and is
      // kept, and the result is "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // Doubled slashes are left to normalize: "/a" and "/b" make "/a//b", then "/a/b".
    out += (out.empty() ? "" : "/") + part;
  }
  return normalize(out);
}

}  // namespace vemlo::shell::paths
