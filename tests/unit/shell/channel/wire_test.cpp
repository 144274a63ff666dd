// The channel's wire format: calls as the page object writes them, and
// replies as the page object reads them.
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "shell/channel/wire.hpp"

namespace vemlo::shell::wire {
namespace {

using namespace std::literals;

std::expected<Call, std::string> read(std::string_view head, std::vector<std::string_view> parts = {}) {
  return read_call(head, parts);
}

TEST(Wire, ReadsNamesAndJsonBodies) {
  struct Case {
    std::string head;
    std::string command;
    Json payload;
  };
  const Case cases[] = {
      {"json\n\"tts_speak\"\n{\"text\":\"a\"}", "tts_speak", Json{{"text", "a"}}},
      {"json\n\"plugin:app|version\"\n{}", "plugin:app|version", Json::object()},
      // Escapes in the name are read as JSON; a trailing space stays.
      {"json\n\"tts\\u005fstop \"\n[]", "tts_stop ", Json::array()},
      {"json\n\"a\\nb\"\nnull", "a\nb", Json(nullptr)},
      // The body may hold line feeds and U+0000 escaped or raw in strings.
      {"json\n\"x\"\n{\"k\":\n\"\\u0000\"}", "x", Json{{"k", "\0"s}}},
      {"json\n\"\"\n1", "", Json(1)},
  };
  for (const auto& c : cases) {
    auto call = read(c.head);
    ASSERT_TRUE(call) << c.head << ": " << call.error();
    EXPECT_EQ(call->command, c.command) << c.head;
    ASSERT_TRUE(std::holds_alternative<Json>(call->payload)) << c.head;
    EXPECT_EQ(std::get<Json>(call->payload), c.payload) << c.head;
    EXPECT_FALSE(call->malformed_payload) << c.head;
  }
}

// The reader's notes on single-precision arguments travel with the call.
TEST(Wire, CarriesTheNearestFloatsOfTheBody) {
  auto call = read("json\n\"tts_speak\"\n{\"rate\":16777217.0000000000001,\"x\":-0}");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->nearest_floats, (NearestFloats{{"rate", 16777218.0f}, {"x", -0.0f}}));
  EXPECT_TRUE(std::signbit(call->nearest_floats["x"]));
}

TEST(Wire, RefusesWhatHasNoName) {
  for (std::string_view head : {""sv, "json"sv, "json\n\"x\""sv, "json\nx\n{}"sv, "json\n1\n{}"sv, "json\n\"x\n{}"sv,
                                "text\n\"x\"\n{}"sv, "parts \n\"x\"\n{}"sv, "JSON\n\"x\"\n{}"sv}) {
    EXPECT_FALSE(read(head)) << head;
  }
}

TEST(Wire, BodiesThatAreNotJsonStillNameTheCommand) {
  // The access check comes first, so the call keeps its name.
  for (std::string_view head :
       {"json\n\"x\"\n"sv, "json\n\"x\"\n{"sv, "json\n\"x\"\n\"\\ud800\""sv, "json\n\"x\"\n{} {}"sv}) {
    auto call = read(head);
    ASSERT_TRUE(call) << head;
    EXPECT_EQ(call->command, "x");
    EXPECT_TRUE(call->malformed_payload) << head;
  }
}

TEST(Wire, BytesPayloadsArriveWhole) {
  const std::string bytes("\0\xff\n\x80z", 5);
  auto call = read("bytes\n\"vemlo_update_chunk\"\n", {bytes});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "vemlo_update_chunk");
  ASSERT_TRUE(std::holds_alternative<Bytes>(call->payload));
  EXPECT_EQ(std::get<Bytes>(call->payload), Bytes(bytes.begin(), bytes.end()));

  auto empty = read("bytes\n\"x\"\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<Bytes>(empty->payload).empty());
}

TEST(Wire, PartsTakeTheirMarkersPlaces) {
  const std::string nonce = "0f1e";
  const std::string marker = part_marker(nonce);
  EXPECT_EQ(marker, "\0vemlo-part:0f1e:"s);
  const auto json_marker = [&](int i) { return "\\u0000vemlo-part:" + nonce + ":" + std::to_string(i); };
  const std::string long_text = std::string(5000, 'a') + "\0\xd9\x85"s;
  const std::string head = "parts " + nonce + "\n\"x\"\n{\"a\":\"" + json_marker(0) + "\",\"b\":[\"" + json_marker(1) +
                           "\",\"" + json_marker(0) + "\"],\"c\":\"\\u0000vemlo-part:other:0\"}";
  auto call = read(head, {long_text, "second"});
  ASSERT_TRUE(call);
  ASSERT_FALSE(call->malformed_payload);
  const Json& args = std::get<Json>(call->payload);
  EXPECT_EQ(args["a"], long_text);
  EXPECT_EQ(args["b"], Json::array({"second", long_text}));
  // A marker of another nonce is just a string.
  EXPECT_EQ(args["c"], "\0vemlo-part:other:0"s);

  // A part of several huge pages, not a multiple of one, comes back whole.
  std::string huge((5u << 20) + 7, '\0');
  for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<char>('a' + i % 23);
  auto big = read("parts " + nonce + "\n\"x\"\n[\"" + json_marker(0) + "\"]", {huge});
  ASSERT_TRUE(big);
  ASSERT_FALSE(big->malformed_payload);
  EXPECT_TRUE(std::get<Json>(big->payload)[0] == huge);

  // Each part is its own bytes and nothing beside them, at every short
  // length too (16 to 29 bytes once came back as 30, the rest from the heap).
  const std::string neighbours(64, '#');
  const std::string_view around(neighbours);
  for (std::size_t size = 0; size <= 40; ++size) {
    auto small = read("parts " + nonce + "\n\"x\"\n[\"" + json_marker(0) + "\"]", {around.substr(0, size)});
    ASSERT_TRUE(small && !small->malformed_payload) << size;
    EXPECT_EQ(std::get<Json>(small->payload)[0], std::string(size, '#')) << size;
  }

  // Markers that name no part make the arguments malformed.
  for (std::string tail : {"2", "", "1x", "-1", "99999999999999999999999"}) {
    auto bad = read("parts " + nonce + "\n\"x\"\n[\"\\u0000vemlo-part:" + nonce + ":" + tail + "\"]", {"a", "b"});
    ASSERT_TRUE(bad) << tail;
    EXPECT_TRUE(bad->malformed_payload) << tail;
  }
}

// The access check sees the command's name before anything else is read: a
// refused call's parts are never asked for, so its long parts stay unmapped.
TEST(Wire, RefusedCallsLeaveTheirPartsUnread) {
  const std::string nonce = "0f1e";
  const std::string head = "parts " + nonce + "\n\"tts\\u005fstop \"\n[\"\\u0000vemlo-part:" + nonce + ":0\"]";
  struct Case {
    const char* name;
    std::string head;
    bool admit;
    bool parts_ok;
    std::string_view error;  // empty: read
    bool checked;
    bool parts_read;
  };
  const Case cases[] = {
      {"refused", head, false, true, "refused: tts_stop ", true, false},
      {"admitted", head, true, true, "", true, true},
      {"admitted, parts malformed", head, true, false, "malformed call", true, true},
      {"refused, parts malformed", head, false, false, "refused: tts_stop ", true, false},
      {"no name", "parts " + nonce + "\nx\n[]", true, true, "malformed call", false, false},
      {"unknown kind", "text\n\"tts_stop\"\n[]", true, true, "malformed call", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> checked;
    bool parts_read = false;
    auto call = read_admitted_call(
        c.head,
        [&](const std::string& command) -> std::optional<std::string> {
          checked.push_back(command);
          if (c.admit) return std::nullopt;
          return "refused: " + command;
        },
        [&](std::vector<std::string_view>& parts) {
          parts_read = true;
          parts.push_back("the part");
          return c.parts_ok;
        });
    EXPECT_EQ(checked, c.checked ? std::vector<std::string>{"tts_stop "} : std::vector<std::string>{});
    EXPECT_EQ(parts_read, c.parts_read);
    if (c.error.empty()) {
      ASSERT_TRUE(call) << call.error();
      EXPECT_EQ(std::get<Json>(call->payload), Json::array({"the part"}));
    } else {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error(), c.error);
    }
  }
}

TEST(Wire, RepliesRoundTrip) {
  const CommandResult results[] = {
      Json(nullptr),
      Json(true),
      Json("text with \0 and \xd9\x85"s),
      Json(18446744073709551615u),
      std::unexpected("Command x not allowed by ACL"s),
      std::unexpected("name with \0 inside"s),
  };
  for (const auto& result : results) {
    const Reply reply = encode_reply(result);
    EXPECT_EQ(reply.ok, result.has_value());
    EXPECT_EQ(decode_reply(reply), result);
  }
  EXPECT_EQ(encode_reply(Json{{"a", 1}}).text, "{\"a\":1}");
  // Small answers take a shorter way, which must write what the JSON writer does.
  for (const Json& value :
       {Json(nullptr), Json(false), Json(true), Json("1.0.0"), Json(""), Json(" ~!/"), Json("q\"uote"),
        Json("back\\slash"), Json("tab\t"), Json("\x7f"), Json("\x1f"), Json("\xd9\x85"), Json(1.5), Json::array()}) {
    EXPECT_EQ(encode_reply(value).text, to_json_text(value)) << to_json_text(value);
  }
}

// So are a call's without parts, whose offsets widen with its size.
TEST(Wire, CallParametersAreTheSerialisedCall) {
  ASSERT_STREQ(kCallType, "(ssbayaay)");
  const std::string address = "https://app.vemlo.ir/\xd8\xac?q=1";
  // The fields before the head; three offsets of one, then two bytes each.
  const std::size_t before = address.size() + 1 + 5 + 1;
  std::vector<std::size_t> sizes = {0, 1, 100, 70000};
  for (const std::size_t limit : {std::size_t{255} - 3, std::size_t{65535} - 6}) {
    for (const std::size_t near : {limit - before - 1, limit - before, limit - before + 1}) sizes.push_back(near);
  }
  for (const std::size_t head_size : sizes) {
    for (const bool main_frame : {true, false}) {
      const std::string head(head_size, 'h');
      const std::string written = call_parameters(address, "null", main_frame, head);
      GVariant* head_value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, head.data(), head.size(), 1);
      GVariant* no_parts = g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, nullptr, 0);
      GVariant* expected =
          g_variant_ref_sink(g_variant_new("(ssb@ay@aay)", address.c_str(), "null", main_frame, head_value, no_parts));
      const std::string_view serialised(static_cast<const char*>(g_variant_get_data(expected)),
                                        g_variant_get_size(expected));
      EXPECT_EQ(written, serialised) << "head of " << head_size;
      g_variant_unref(expected);
    }
  }
}

// The reply's parameters are written by hand: they must be what GLib itself
// serialises for the reply type, or the web process reads another value.
TEST(Wire, ReplyParametersAreTheSerialisedReply) {
  for (const Reply& reply : {Reply{true, "\"1.0.0\""}, Reply{false, "name with \0 inside"s}, Reply{true, ""},
                             Reply{false, std::string(70000, 'x')}}) {
    const std::string written = reply_parameters(reply);
    GVariant* text = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, reply.text.data(), reply.text.size(), 1);
    GVariant* expected = g_variant_ref_sink(g_variant_new("(b@ay)", reply.ok, text));
    const std::string_view serialised(static_cast<const char*>(g_variant_get_data(expected)),
                                      g_variant_get_size(expected));
    EXPECT_EQ(written, serialised) << reply.text.substr(0, 40);
    g_variant_unref(expected);
  }
}

}  // namespace
}  // namespace vemlo::shell::wire
