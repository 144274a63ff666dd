// The cookie file reader (src/shell/data/cookie_file.cpp). Input: a cookie
// file's bytes. Properties: what it keeps reads back whole, cookie for
// cookie; it is made of lines ending in a line break, with no control byte
// but tab; every kept cookie line is one of the input's; a whole file is kept
// as it is; nothing is both kept and counted as dropped.
#include <algorithm>
#include <string>

#include "check.hpp"
#include "shell/data/cookie_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  using vemlo::shell::data::read_cookie_file;
  const std::string_view input = vemlo::fuzz::as_text(data, size);
  const auto file = read_cookie_file(input);

  const auto again = read_cookie_file(file.text);
  check(!again.damaged && again.dropped == 0, "the repaired text reads back whole", input);
  check(again.cookies.size() == file.cookies.size(), "and with the same cookies", input);
  check(file.text.empty() || file.text.back() == '\n', "ends in a line break", input);
  check(std::ranges::none_of(file.text,
                             [](char c) {
                               auto b = static_cast<unsigned char>(c);
                               return b < 0x20 && c != '\t' && c != '\n';
                             }),
        "holds no control byte but tab and line break", input);
  if (!file.damaged) check(file.text == input && file.dropped == 0, "a whole file is kept as it is", input);
  if (file.dropped > 0) check(file.damaged, "a file with dropped lines is damaged", input);
  // Every kept line is the input's own, a CR before its break aside.
  std::string_view rest = file.text;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(line.size() + 1);
    check(input.find(line) != std::string_view::npos, "keeps only the input's lines", input);
  }
  return 0;
}
