#pragma once
// A command is a table row: a name, its parameters in decoding order, a body.
//
//   CommandTable table{
//       command("greet", Arg<std::string>{"name"}, Opt<float>{"rate"},
//               [](const std::string& name, std::optional<float> rate) { ... }),
//       command("reset", App{}, State<Counter>{"counter"},
//               [](AppHandle& app, Counter& counter) { ... }),
//   };
//
// Parameters are decoded one after another; the first that fails ends the call
// with its text and the body does not run. Whatever the body returns (void,
// bool, a string, an unsigned integer, a Json, or a std::expected of one of
// those with a string error) becomes the call's one answer.
//
// A body that takes a Later{} parameter answers by itself instead, through the
// Reply it is given, from any thread and at any time: work that would stop the
// window goes elsewhere, and the answer is carried back to the main loop.
//
//       command("digest", Arg<std::string>{"data"}, Later{},
//               [](std::string data, Reply reply) { pool.run([...] { reply.respond(...); }); }),
//
// The table is generic over the handle type so that it can be exercised
// without a running shell; the shell's own table is CommandTable.
#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/args.hpp"
#include "shell/ipc.hpp"
#include "text/json.hpp"

namespace vemlo::shell {

class AppHandle;

// What a parameter sees while it is decoded. The call is the table's to use
// up: a parameter may move its value out of the payload (see Take).
template <class Handle>
struct CallContext {
  Handle& app;
  Invoke& invoke;
};

// A required page argument.
template <args::Decodable T>
struct Arg {
  std::string key;
  template <class Handle>
  std::expected<T, std::string> decode(const CallContext<Handle>& call) const {
    return args::required<T>(call.invoke.payload, call.invoke.command, key, &call.invoke.nearest_floats);
  }
};

// A required string argument moved out of the payload instead of copied, for
// texts that can be large (an installer chunk); the same failures as Arg.
struct Take {
  std::string key;
  template <class Handle>
  std::expected<std::string, std::string> decode(const CallContext<Handle>& call) const {
    auto found = args::lookup(call.invoke.payload, call.invoke.command, key);
    if (found && *found != nullptr && (*found)->is_string()) {
      // lookup() answers into the payload, which this call owns.
      return std::move(const_cast<Json*>(*found)->template get_ref<std::string&>());
    }
    return args::required<std::string>(call.invoke.payload, call.invoke.command, key);
  }
};

// An optional page argument: absent or null gives std::nullopt.
template <args::Decodable T>
struct Opt {
  std::string key;
  template <class Handle>
  std::expected<std::optional<T>, std::string> decode(const CallContext<Handle>& call) const {
    return args::optional<T>(call.invoke.payload, call.invoke.command, key, &call.invoke.nearest_floats);
  }
};

// The application handle of the call.
struct App {
  template <class Handle>
  std::expected<std::reference_wrapper<Handle>, std::string> decode(const CallContext<Handle>& call) const {
    return std::ref(call.app);
  }
};

std::string state_not_managed(std::string_view field, std::string_view command);

// The answer of a call whose body answers later. respond() may be called from
// any thread: the result is carried to the main loop and settles the page's
// promise there, after whatever the main loop already had queued. A Reply
// dropped unanswered rejects, also on the main loop.
class Reply {
 public:
  using Task = std::move_only_function<void()>;
  using Post = std::function<void(Task)>;

  Reply(Responder responder, Post post) : responder_(std::move(responder)), post_(std::move(post)) {}
  Reply(Reply&& other) noexcept
      : responder_(std::exchange(other.responder_, std::nullopt)), post_(std::move(other.post_)) {}
  Reply& operator=(Reply&&) = delete;
  Reply(const Reply&) = delete;
  ~Reply() {
    if (responder_ && post_) post_([responder = std::move(*responder_)]() mutable { responder = Responder(); });
  }

  // `first`, when given, runs on the main loop just before the answer goes,
  // for what the page must see ahead of it (an event).
  void respond(CommandResult result, Task first = {}) {
    if (!responder_ || !post_) return;
    post_([responder = std::move(*responder_), result = std::move(result), first = std::move(first)]() mutable {
      if (first) first();
      responder.respond(std::move(result));
    });
    responder_.reset();
  }

 private:
  std::optional<Responder> responder_;
  Post post_;
};

// The call's Reply; a body taking one answers by itself and returns nothing.
struct Later {
  template <class Handle>
  std::expected<Reply, std::string> decode(const CallContext<Handle>& call) const {
    return Reply(call.invoke.responder, call.app.poster());
  }
};

// Shared state registered with the handle by type; `field` names it in the
// error text when nothing of that type is registered.
template <class T>
struct State {
  std::string field;
  template <class Handle>
  std::expected<std::reference_wrapper<T>, std::string> decode(const CallContext<Handle>& call) const {
    T* state = call.app.template state<T>();
    if (state == nullptr) return std::unexpected(state_not_managed(field, call.invoke.command));
    return std::ref(*state);
  }
};

namespace detail {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// The success values this table answers with, as JSON.
template <class T>
Json success_json(T&& value) {
  using V = std::remove_cvref_t<T>;
  static_assert(std::same_as<V, Json> || std::same_as<V, bool> || std::same_as<V, std::string> ||
                    std::same_as<V, std::uint64_t> || std::same_as<V, std::nullptr_t>,
                "a command answers null, a boolean, a string, an unsigned integer or a Json");
  return Json(std::forward<T>(value));
}

template <class R>
CommandResult to_result(R&& returned) {
  using V = std::remove_cvref_t<R>;
  if constexpr (is_expected<V>::value) {
    static_assert(std::convertible_to<typename V::error_type, std::string>, "command errors are texts");
    if (!returned) return std::unexpected(std::string(std::forward<R>(returned).error()));
    if constexpr (std::is_void_v<typename V::value_type>) {
      return Json(nullptr);
    } else {
      return success_json(*std::forward<R>(returned));
    }
  } else {
    return success_json(std::forward<R>(returned));
  }
}

template <class Param, class Handle>
using decoded_t =
    typename decltype(std::declval<const Param&>().decode(std::declval<const CallContext<Handle>&>()))::value_type;

template <class... Params>
inline constexpr bool answers_later = (std::same_as<Params, Later> || ...);

}  // namespace detail

// A row before it is put in a table: handle-agnostic until then.
template <class Body, class... Params>
struct CommandRow {
  std::string name;
  std::tuple<Params...> params;
  Body body;
};

// command(name, params..., body)
template <class... Ts>
auto command(std::string name, Ts... parts) {
  static_assert(sizeof...(Ts) >= 1, "a command needs a body");
  auto all = std::make_tuple(std::move(parts)...);
  constexpr std::size_t n = sizeof...(Ts) - 1;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Body = std::tuple_element_t<n, decltype(all)>;
    return CommandRow<Body, std::tuple_element_t<I, decltype(all)>...>{
        std::move(name), std::make_tuple(std::move(std::get<I>(all))...), std::move(std::get<n>(all))};
  }(std::make_index_sequence<n>{});
}

template <class Handle>
class BasicCommand {
 public:
  // The answer, or nullopt when the body took the call's Reply.
  using Run = std::function<std::optional<CommandResult>(Handle&, Invoke&)>;

  template <class Body, class... Params>
  BasicCommand(CommandRow<Body, Params...> row)  // NOLINT(google-explicit-constructor): rows read as a table
      : name_(std::move(row.name)), run_(make_run(std::move(row.params), std::move(row.body))) {}

  const std::string& name() const { return name_; }

  // Decodes, runs the body and gives the answer (nullopt: the body answers
  // through its Reply); never throws.
  std::optional<CommandResult> run(Handle& app, Invoke& invoke) const {
    try {
      return run_(app, invoke);
    } catch (const std::exception& e) {
      return std::unexpected("command " + name_ + " failed: " + e.what());
    } catch (...) {
      return std::unexpected("command " + name_ + " failed");
    }
  }

 private:
  template <class Body, class... Params>
  static Run make_run(std::tuple<Params...> params, Body body) {
    return [params = std::move(params), body = std::move(body)](Handle& app,
                                                                Invoke& invoke) -> std::optional<CommandResult> {
      const CallContext<Handle> call{app, invoke};
      std::tuple<std::optional<detail::decoded_t<Params, Handle>>...> values;
      std::string error;
      // && stops at the first parameter that fails: later ones are not decoded.
      const bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
          auto value = std::get<I>(params).decode(call);
          if (!value) {
            error = std::move(value.error());
            return false;
          }
          std::get<I>(values).emplace(std::move(*value));
          return true;
        }() && ...);
      }(std::index_sequence_for<Params...>{});
      if (!decoded) return std::unexpected(std::move(error));

      return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::optional<CommandResult> {
        using Returned = std::invoke_result_t<const Body&, detail::decoded_t<Params, Handle>&&...>;
        if constexpr (detail::answers_later<Params...>) {
          static_assert(std::is_void_v<Returned>, "a body that takes a Reply answers through it");
          std::invoke(body, std::move(*std::get<I>(values))...);
          return std::nullopt;
        } else if constexpr (std::is_void_v<Returned>) {
          std::invoke(body, std::move(*std::get<I>(values))...);
          return Json(nullptr);
        } else {
          return detail::to_result(std::invoke(body, std::move(*std::get<I>(values))...));
        }
      }(std::index_sequence_for<Params...>{});
    };
  }

  std::string name_;
  Run run_;
};

template <class Handle>
class BasicCommandTable {
 public:
  BasicCommandTable(std::initializer_list<BasicCommand<Handle>> commands)
      : commands_(std::make_shared<const std::vector<BasicCommand<Handle>>>(commands)) {}

  // The command whose name equals `name` byte for byte, or nullptr.
  const BasicCommand<Handle>* find(std::string_view name) const {
    for (const auto& entry : *commands_) {
      if (entry.name() == name) return &entry;
    }
    return nullptr;
  }

  // Answers a call whose name is in the table exactly once and returns true;
  // returns false without answering otherwise.
  bool handle(Handle& app, Invoke& invoke) const {
    const auto* entry = find(invoke.command);
    if (entry == nullptr) return false;
    if (auto result = entry->run(app, invoke)) invoke.responder.respond(std::move(*result));
    return true;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : *commands_) out.push_back(entry.name());
    return out;
  }

  // A handler that shares this table (copies are cheap).
  std::function<bool(Handle&, Invoke&)> handler() const {
    return [table = *this](Handle& app, Invoke& invoke) { return table.handle(app, invoke); };
  }

 private:
  std::shared_ptr<const std::vector<BasicCommand<Handle>>> commands_;
};

using Command = BasicCommand<AppHandle>;
using CommandTable = BasicCommandTable<AppHandle>;

}  // namespace vemlo::shell
