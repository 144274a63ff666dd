#include "shell/channel/wire.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "text/json_reader.hpp"

namespace vemlo::shell::wire {
namespace {

struct Head {
  std::string_view kind;
  std::string_view name;
  std::string_view body;
};

// No line of the first two holds a line feed: kinds don't, and JSON escapes
// them in the name.
std::optional<Head> split_head(std::string_view text) {
  Head head;
  for (std::string_view* field : {&head.kind, &head.name}) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    *field = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  head.body = text;
  return head;
}

// The command name, a JSON string: almost always ASCII without escapes, whose
// text is the name itself; anything else is read as JSON, which checks it.
std::optional<std::string> read_name(std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
    std::string_view inner = literal.substr(1, literal.size() - 2);
    if (std::ranges::none_of(inner, [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return c == '"' || c == '\\' || byte < 0x20 || byte >= 0x80;
        })) {
      return std::string(inner);
    }
  }
  auto value = read_json(literal);
  if (!value || !value->is_string()) return std::nullopt;
  return std::move(value->get_ref<std::string&>());
}

// A copy of a part. Most of the time of copying a long part (an installer
// chunk of a hundred megabytes) goes to faulting in the fresh pages one by
// one, on the window's thread; asking for huge pages first cuts that to a
// fraction. Only whole huge pages inside the new buffer are advised, so no
// other allocation is touched, and where the system declines, nothing changes.
std::string copy_part(std::string_view part) {
  static constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  std::string copy;
  // The callback's length is not the part's: libstdc++ hands it the grown
  // capacity. Only the part's own bytes are copied, and only they are kept.
  copy.resize_and_overwrite(part.size(), [part](char* data, std::size_t) {
    const std::size_t size = part.size();
    if (size >= 2 * kHugePage) {
      const auto start = reinterpret_cast<std::uintptr_t>(data);
      const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
      const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
      if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    if (size > 0) std::memcpy(data, part.data(), size);
    return size;
  });
  return copy;
}

// Puts the parts back in place of their markers. Each marker is replaced by
// a copy of its part, so a part named twice is simply there twice.
bool restore_parts(Json& value, std::string_view marker, std::span<const std::string_view> parts) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!text.starts_with(marker)) return true;
    std::size_t index = 0;
    std::string_view digits = std::string_view(text).substr(marker.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || index >= parts.size()) {
      return false;
    }
    value = copy_part(parts[index]);
    return true;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& item : value) {
      if (!restore_parts(item, marker, parts)) return false;
    }
  }
  return true;
}

}  // namespace

std::string part_marker(std::string_view nonce) {
  std::string marker("\0vemlo-part:", 12);
  marker.append(nonce).append(1, ':');
  return marker;
}

namespace {

constexpr std::string_view kMalformed = "malformed call";

bool known_kind(std::string_view kind) {
  return kind == "json" || kind == "bytes" || (kind.starts_with("parts ") && kind.size() > 6);
}

}  // namespace

std::expected<std::string, std::string> read_command(std::string_view head_text) {
  auto head = split_head(head_text);
  if (!head || !known_kind(head->kind)) return std::unexpected(std::string(kMalformed));
  auto name = read_name(head->name);
  if (!name) return std::unexpected(std::string(kMalformed));
  return std::move(*name);
}

std::expected<Call, std::string> read_admitted_call(
    std::string_view head, const std::function<std::optional<std::string>(const std::string&)>& refusal,
    const std::function<bool(std::vector<std::string_view>&)>& read_parts) {
  const auto command = read_command(head);
  if (!command) return std::unexpected(command.error());
  if (auto refused = refusal(*command)) return std::unexpected(std::move(*refused));
  std::vector<std::string_view> parts;
  if (!read_parts(parts)) return std::unexpected(std::string(kMalformed));
  return read_call(head, parts);
}

std::expected<Call, std::string> read_call(std::string_view head_text, std::span<const std::string_view> parts) {
  auto head = split_head(head_text);
  if (!head) return std::unexpected(std::string(kMalformed));
  auto name = read_name(head->name);
  if (!name) return std::unexpected(std::string(kMalformed));

  Call call;
  call.command = std::move(*name);
  if (head->kind == "bytes") {
    std::string_view bytes = parts.empty() ? std::string_view() : parts.front();
    call.payload = Bytes(bytes.begin(), bytes.end());
    return call;
  }
  const bool with_parts = head->kind.starts_with("parts ") && head->kind.size() > 6;
  if (head->kind != "json" && !with_parts) return std::unexpected(std::string(kMalformed));
  auto args = read_json(head->body, &call.nearest_floats);
  bool restored = true;
  if (args && with_parts) restored = restore_parts(*args, part_marker(head->kind.substr(6)), parts);
  call.malformed_payload = !args || !restored;
  call.payload = args ? std::move(*args) : Json();
  return call;
}

Reply encode_reply(const CommandResult& result) {
  // The common small answers are written directly; the JSON writer's set-up
  // costs more than the rest of the reply. A string of printable ASCII
  // without quotes or backslashes is its own JSON text between quotes.
  if (result && result->is_null()) return {true, "null"};
  if (result && result->is_boolean()) return {true, result->get<bool>() ? "true" : "false"};
  if (result && result->is_string()) {
    const std::string& text = result->get_ref<const std::string&>();
    if (std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; })) {
      std::string json;
      json.reserve(text.size() + 2);
      json.append(1, '"').append(text).append(1, '"');
      return {true, std::move(json)};
    }
  }
  if (result) return {true, to_json_text(*result)};
  return {false, result.error()};
}

std::string reply_parameters(Reply reply) {
  reply.text.insert(reply.text.begin(), reply.ok ? '\1' : '\0');
  return std::move(reply.text);
}

CommandResult decode_reply(const Reply& reply) {
  if (!reply.ok) return std::unexpected(reply.text);
  auto value = read_json(reply.text);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

}  // namespace vemlo::shell::wire
