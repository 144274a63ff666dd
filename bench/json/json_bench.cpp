// Reads a JSON text with the shell's argument reader, the way a page call's
// arguments are read, and prints the seconds of each read.
// Usage: bench-json-read write FILE KEYS   (writes the object text)
//        bench-json-read read FILE REPEATS (one line per read: seconds)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "text/json_reader.hpp"

namespace {

// One object of `keys` members, half numbers and half short strings, about
// 15 bytes a member (80k keys make 1.2 MB).
std::string object_text(long keys) {
  std::string text = "{";
  for (long i = 0; i < keys; ++i) {
    if (i != 0) text += ',';
    text += "\"key" + std::to_string(i) + "\":";
    text += i % 2 == 0 ? std::to_string(i) : "\"v" + std::to_string(i) + "\"";
  }
  text += '}';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s write FILE KEYS | read FILE REPEATS\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const long n = std::strtol(argv[3], nullptr, 10);
  if (mode == "write") {
    std::ofstream(argv[2], std::ios::binary) << object_text(n);
    return 0;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (long r = 0; r < n; ++r) {
    const auto start = std::chrono::steady_clock::now();
    vemlo::shell::NearestFloats nearest_floats;  // as the channel reads a call
    const auto value = vemlo::shell::read_json(text, &nearest_floats);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!value || !value->is_object()) {
      std::fprintf(stderr, "not read: %s\n", value ? "not an object" : value.error().c_str());
      return 1;
    }
    std::printf("%.6f\n", took.count());
  }
  return 0;
}
