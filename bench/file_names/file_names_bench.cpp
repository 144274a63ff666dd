// Cleaning a download's suggested name whose start is a long run of dots and
// spaces, beside the baseline of decoding and encoding the same text once
// (UTF-8 to code points and back, which every name goes through).
// Usage: bench-file-names CHARACTERS REPEATS
// Prints "clean SECONDS" and "baseline SECONDS" lines, alternating.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/window/file_names.hpp"
#include "text/utf8.hpp"

namespace {

template <class F>
double seconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CHARACTERS REPEATS\n", argv[0]);
    return 2;
  }
  const long characters = std::strtol(argv[1], nullptr, 10);
  const long repeats = std::strtol(argv[2], nullptr, 10);
  std::string name(static_cast<std::size_t>(characters), '.');
  for (std::size_t i = 0; i < name.size(); i += 2) name[i] = ' ';
  name += "report.pdf";
  std::size_t sink = 0;
  for (long r = 0; r < repeats; ++r) {
    std::printf("clean %.6f\n", seconds([&] { sink += vemlo::shell::clean_file_name(name).size(); }));
    std::printf("baseline %.6f\n",
                seconds([&] { sink += vemlo::utf8::from_utf32(vemlo::utf8::to_utf32(name)).size(); }));
  }
  return sink == 0 ? 1 : 0;
}
