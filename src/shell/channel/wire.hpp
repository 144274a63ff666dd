#pragma once
// The channel's wire format, free of GLib and WebKit so that it is tested and
// fuzzed on its own. protocol.md beside this file describes the whole road: page
// object, web-process extension, UI process.
//
// A call reaches the UI process as a user message kCallMessage with the
// parameters kCallType:
//   s    the calling frame's address, read in the web process
//   s    the frame's origin ("null" when opaque), read in the web process
//   b    whether the frame is the page's main frame
//   ay   the head: "kind\nname\nbody" (UTF-8, written by the page object)
//   aay  the parts: the bytes payload, or the long strings cut out of the body
// A call with long parts has kCallSealedType, one more field:
//   au   the indices of the parts that travel in sealed memfds (sealed.hpp),
//        in the order of the message's file descriptors; those parts are
//        empty in "aay"
// and is answered with a reply kReplyMessage of kReplyType: (b ok, ay text),
// where text is the value as JSON when ok and the error text otherwise.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.hpp"

namespace vemlo::shell::wire {

inline constexpr const char* kCallMessage = "vemlo-call";
inline constexpr const char* kCallType = "(ssbayaay)";
inline constexpr const char* kCallSealedType = "(ssbayaayau)";
inline constexpr const char* kReplyMessage = "vemlo-reply";
inline constexpr const char* kReplyType = "(bay)";
// Sent by the extension once for every page it serves, so the UI process
// knows the module loaded.
inline constexpr const char* kHelloMessage = "vemlo-hello";
// Web process to UI process, what the window needs to know of the page's
// frames, each with parameter "s", the frame's origin ("null" when opaque),
// read in the web process:
// - the user pressed a key, a button or the screen in that frame (sent before
//   the page sees the event, so before anything it starts);
// - a frame other than the main frame has a new document;
// - a script dialog of that frame is about to show (sent just before it).
inline constexpr const char* kActivationMessage = "vemlo-activation";
inline constexpr const char* kFrameMessage = "vemlo-frame";
inline constexpr const char* kDialogMessage = "vemlo-dialog";
// UI process to page: one event for the page object of the main frame,
// parameter "ay", JSON text {"event", "ids", "payload"}.
inline constexpr const char* kEventMessage = "vemlo-event";

// The parameters of a call with no parts as they are serialised (kCallType):
// the web process writes them in one piece instead of building the tuple.
std::string call_parameters(std::string_view address, std::string_view origin, bool main_frame, std::string_view head);

// The message types whose values both processes make and read for every
// call. GLib drops what it knows of a type's layout with the last value of
// that type and works it out again for the next one, which cost about as much
// as the rest of reading a call; each process keeps one value of these types
// for its whole life.
inline constexpr const char* kPerCallTypes[] = {kCallType, kReplyType};

// The marker that stands for part I in a body of kind "parts NONCE":
// "\0vemlo-part:NONCE:" followed by I in decimal.
std::string part_marker(std::string_view nonce);

// A call read from its head and parts.
struct Call {
  std::string command;
  Payload payload;
  // The body was not JSON, or a part marker named no string part: the call
  // still meets the access check before it is refused.
  bool malformed_payload = false;
  // What the reader noted for single-precision arguments (see NearestFloats).
  NearestFloats nearest_floats;
};

// Reads one call. Fails (with a short reason) only where not even the
// command name can be read: no three lines, a name that isn't a JSON string,
// or an unknown kind.
std::expected<Call, std::string> read_call(std::string_view head, std::span<const std::string_view> parts);

// The command's name alone, read from the head without looking at the body
// or the parts; fails as read_call does on a head it can't read.
std::expected<std::string, std::string> read_command(std::string_view head);

// A call read in the order that keeps refused calls cheap. `refusal` is the
// access check on the command's name: it answers the refusal text, or
// nullopt to admit. Only an admitted call's parts are read (`read_parts`
// fills the views, false when they are malformed), so a refused call's long
// parts are never mapped, copied or read. Fails with the refusal text or
// "malformed call".
std::expected<Call, std::string> read_admitted_call(
    std::string_view head, const std::function<std::optional<std::string>(const std::string&)>& refusal,
    const std::function<bool(std::vector<std::string_view>&)>& read_parts);

// The reply's two fields for a command result.
struct Reply {
  bool ok = false;
  std::string text;
};
Reply encode_reply(const CommandResult& result);
// The reply as its parameters are serialised (kReplyType): a tuple of a
// boolean and a byte string is laid out as the boolean's byte and then the
// bytes, with nothing around them, so a reply is made in one piece and read
// without unpacking.
std::string reply_parameters(Reply reply);
// The reverse, as the page object reads it; for tests and the fuzzer.
CommandResult decode_reply(const Reply& reply);

}  // namespace vemlo::shell::wire
