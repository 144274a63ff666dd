// The serialised parameters of a call without parts, written in one piece by
// the web-process extension (which has no other part of the shell core).
#include <array>
#include <cstdint>

#include "shell/channel/wire.hpp"

namespace vemlo::shell::wire {

std::string call_parameters(std::string_view address, std::string_view origin, bool main_frame, std::string_view head) {
  // A tuple lays its fields out one after another (every field here is
  // byte-aligned), then the end of each variable-size field but the last, as
  // little-endian offsets of the narrowest width that can address the
  // whole, the first field's end last. The empty list of parts takes no
  // bytes.
  const std::size_t address_end = address.size() + 1;
  const std::size_t origin_end = address_end + origin.size() + 1;
  const std::size_t head_end = origin_end + 1 + head.size();
  constexpr std::size_t kOffsets = 3;
  std::size_t width = 1;
  while (width < 8 && head_end + kOffsets * width > (std::size_t{1} << (8 * width)) - 1) width *= 2;
  std::string out;
  out.reserve(head_end + kOffsets * width);
  out.append(address).push_back('\0');
  out.append(origin).push_back('\0');
  out.push_back(main_frame ? '\1' : '\0');
  out.append(head);
  for (const std::size_t end : std::array{head_end, origin_end, address_end}) {
    for (std::size_t byte = 0; byte < width; ++byte) out.push_back(static_cast<char>((end >> (8 * byte)) & 0xff));
  }
  return out;
}

}  // namespace vemlo::shell::wire
