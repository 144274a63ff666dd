#pragma once
// One page call as the channel hands it over: name, payload, who called, and a
// one-shot responder that settles the page's promise.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/json.hpp"
#include "text/json_reader.hpp"

namespace vemlo::shell {

class AppHandle;

using Bytes = std::vector<std::uint8_t>;
// A JSON argument object, or raw bytes when the page sent an ArrayBuffer/typed array.
using Payload = std::variant<Json, Bytes>;

struct Caller {
  Caller() = default;
  // A caller judged by its own document alone.
  Caller(std::string window, std::string webview, std::optional<std::string> address)
      : window_label(std::move(window)), webview_label(std::move(webview)), url(std::move(address)) {}

  std::string window_label;
  std::string webview_label;
  // The calling frame's own address; nullopt for a page of the shell's embedded assets.
  std::optional<std::string> url;
  // The calling document's origin is opaque: a frame or document sandboxed by
  // its attribute or by a CSP sandbox header.
  bool opaque_origin = false;
  // The caller is the window's top-level document.
  bool top_document = true;
  // Where the window's top-level document is, as the UI process knows it (the
  // address being loaded and the one shown; nullopt for a page of the shell's
  // own). Each must be admitted too, so that framing an admitted page lends
  // it no rights. Empty: the caller is judged alone.
  std::vector<std::optional<std::string>> top_documents;
};

// Success value (any JSON) or error text.
using CommandResult = std::expected<Json, std::string>;

// Accepts exactly one result; later ones are ignored. If dropped unanswered it
// rejects, so a page's promise always settles.
class Responder {
 public:
  using Sink = std::function<void(CommandResult)>;
  Responder() = default;
  explicit Responder(Sink sink);
  void respond(CommandResult result);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  Payload payload;
  Caller caller;
  Responder responder;
  // The page sent argument text the JSON reader refused.
  bool malformed_payload = false;
  // What the reader noted for single-precision arguments (see NearestFloats).
  NearestFloats nearest_floats;
};

// The hand-over from the shell to the program's own commands. Every admitted
// call whose name is not a built-in ("plugin:...", shell/runtime/builtins/) goes to
// this one handler, which answers through invoke.responder and returns true,
// or returns false without answering for a name it does not know. The program
// gives it to Builder::commands(): its table of rows is program::commands() in
// src/program/commands.cpp, made into a handler by command_handler() in src/program/program.cpp.
using CommandHandler = std::function<bool(AppHandle& app, Invoke& invoke)>;

}  // namespace vemlo::shell
