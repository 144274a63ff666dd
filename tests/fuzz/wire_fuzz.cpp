// The channel's wire format (src/shell/channel/wire.cpp). Input: the call's
// head, then its parts, each introduced by the byte 0x1E. Properties: reading
// never fails on a well-formed head (three lines, a JSON string name, a known
// kind); a bytes payload is its first part, whole; a "json" body is malformed
// exactly when the JSON reader refuses it; restored parts hold no marker of
// the call's nonce, and each is exactly its part's bytes; a reply decodes to the result it encodes.
#include <string>
#include <vector>

#include "check.hpp"
#include "shell/channel/wire.hpp"
#include "text/json_reader.hpp"

namespace {

using vemlo::shell::Json;

bool holds_marker(const Json& value, const std::string& marker) {
  if (value.is_string()) return value.get_ref<const std::string&>().starts_with(marker);
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (holds_marker(item, marker)) return true;
    }
  }
  return false;
}

// Where `body` holds a marker, `restored` holds exactly that part's bytes.
bool parts_in_place(const Json& body, const Json& restored, const std::string& marker,
                    const std::vector<std::string_view>& parts) {
  if (body.is_string()) {
    const std::string& text = body.get_ref<const std::string&>();
    if (!text.starts_with(marker)) return restored == body;
    const std::size_t index = std::stoul(text.substr(marker.size()));
    return restored.is_string() && restored.get_ref<const std::string&>() == parts.at(index);
  }
  if (body.is_array() || body.is_object()) {
    if (body.size() != restored.size()) return false;
    auto b = body.begin();
    auto r = restored.begin();
    for (; b != body.end(); ++b, ++r) {
      if (!parts_in_place(*b, *r, marker, parts)) return false;
    }
    return true;
  }
  return restored == body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace wire = vemlo::shell::wire;
  using vemlo::fuzz::check;
  const std::string_view input = vemlo::fuzz::as_text(data, size);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\x1e', start)) != std::string_view::npos; start = end + 1) {
    pieces.push_back(input.substr(start, end - start));
  }
  pieces.push_back(input.substr(start));
  const std::string_view head = pieces.front();
  const std::vector<std::string_view> parts(pieces.begin() + 1, pieces.end());

  const auto call = wire::read_call(head, parts);
  const auto lines = vemlo::fuzz::split_lines<3>(head);
  const bool three_lines = std::count(head.begin(), head.end(), '\n') >= 2;
  const auto name = vemlo::shell::read_json(lines[1]);
  const bool known_kind =
      lines[0] == "json" || lines[0] == "bytes" || (lines[0].starts_with("parts ") && lines[0].size() > 6);
  check(call.has_value() == (three_lines && name && name->is_string() && known_kind),
        "reads exactly the well-formed heads", input);
  if (!call) return 0;
  check(call->command == name->get_ref<const std::string&>(), "reads the name as JSON does", input);

  if (lines[0] == "bytes") {
    const auto& bytes = std::get<vemlo::shell::Bytes>(call->payload);
    const std::string_view first = parts.empty() ? std::string_view() : parts.front();
    check(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == first,
          "a bytes payload is its first part, whole", input);
    return 0;
  }
  const auto body = vemlo::shell::read_json(lines[2]);
  if (lines[0] == "json") {
    check(call->malformed_payload == !body.has_value(), "a json body is malformed exactly when it isn't JSON", input);
    if (body) check(std::get<Json>(call->payload) == *body, "a json body reads as JSON", input);
  } else if (!call->malformed_payload) {
    const std::string marker = wire::part_marker(lines[0].substr(6));
    bool part_has_marker = false;
    for (const auto part : parts) part_has_marker = part_has_marker || part.starts_with(marker);
    check(part_has_marker || !holds_marker(std::get<Json>(call->payload), marker), "every marker is replaced", input);
    check(!body || parts_in_place(*body, std::get<Json>(call->payload), marker, parts),
          "each part is exactly its own bytes", input);
  }

  if (!call->malformed_payload) {
    const vemlo::shell::CommandResult result = std::get<Json>(call->payload);
    const auto reply = wire::encode_reply(result);
    const auto again = vemlo::shell::read_json(reply.text);
    // Text that isn't UTF-8 is replaced on the way out, so compare what was written.
    if (again)
      check(wire::decode_reply(reply) == vemlo::shell::CommandResult(*again), "a reply decodes as written", input);
  }
  const auto error = wire::encode_reply(std::unexpected(std::string(input)));
  check(!error.ok && wire::decode_reply(error) == vemlo::shell::CommandResult(std::unexpected(std::string(input))),
        "an error reply is its text, whole", input);
  return 0;
}
