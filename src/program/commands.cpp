#include "program/commands.hpp"

#include <cstdio>
#include <cstdlib>

#include "program/speech/speech.hpp"
#include "program/update/update.hpp"
#include "shell/app.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::program {
namespace {

using shell::App;
using shell::Arg;
using shell::command;
using shell::Later;
using shell::Opt;
using shell::Reply;
using shell::State;
using shell::Take;
using update::DownloadSlot;

// The update commands run on the slot's worker, one after another in the
// order the page called them; decoding and writing a large chunk would
// otherwise stop the window.

void update_begin(DownloadSlot& slot, std::string filename, std::optional<std::uint64_t> total, Reply reply) {
  slot.run_in_order([&slot, filename = std::move(filename), total, reply = std::move(reply)]() mutable {
    reply.respond(shell::detail::to_result(update::begin(slot, filename, total)));
  });
}

void update_chunk(shell::AppHandle& app, DownloadSlot& slot, std::string data, Reply reply) {
  slot.run_in_order([app, &slot, data = std::move(data), reply = std::move(reply)]() mutable {
    std::optional<update::UpdateProgress> progress;
    auto received = update::chunk(slot, data, [&](const update::UpdateProgress& p) { progress = p; });
    std::string().swap(data);  // the text can be large: gone before the answer is
    // The event goes ahead of the answer, as when both came from the main loop.
    Reply::Task event;
    if (progress) {
      event = [app, p = *progress]() mutable { app.emit(update::kProgressEvent, update::to_json(p)); };
    }
    reply.respond(shell::detail::to_result(std::move(received)), std::move(event));
  });
}

struct InstallKey {
  bool required = false;
  std::optional<minisign::PublicKey> key;  // nullopt while required: a key that can't be read refuses everything
};

void update_install(const InstallKey& key, shell::AppHandle& app, DownloadSlot& slot,
                    std::optional<std::string> signature, Reply reply) {
  slot.run_in_order([key, app, &slot, signature = std::move(signature), reply = std::move(reply)]() mutable {
    if (key.required && !key.key) {
      reply.respond(std::unexpected(std::string(minisign::kBadText)));
      return;
    }
    // The exit timer outlives this call, so it keeps its own handle.
    update::ExitControl exit{
        [app](int status) mutable { return app.request_exit(status); },
        // The run loop has no other way out once it stopped taking requests.
        [&slot](int status) {
          slot.discard_partial();
          std::fflush(nullptr);
          std::_Exit(status);
        },
    };
    std::optional<update::SignatureCheck> check;
    if (key.key) check = update::SignatureCheck{*key.key, std::move(signature), {build::kIdentifier, build::kVersion}};
    reply.respond(shell::detail::to_result(update::install(slot, std::move(exit), check)));
  });
}

}  // namespace

shell::CommandTable make_commands(CommandOptions options) {
  InstallKey key{!options.update_public_key.empty(), minisign::parse_public_key(options.update_public_key)};
  // Without a key the command takes no arguments at all.
  auto install =
      key.required
          ? shell::Command(command(
                "vemlo_update_install", App{}, State<DownloadSlot>{"slot"}, Opt<std::string>{"signature"}, Later{},
                [key](shell::AppHandle& app, DownloadSlot& slot, std::optional<std::string> signature, Reply reply) {
                  update_install(key, app, slot, std::move(signature), std::move(reply));
                }))
          : shell::Command(command("vemlo_update_install", App{}, State<DownloadSlot>{"slot"}, Later{},
                                   [key](shell::AppHandle& app, DownloadSlot& slot, Reply reply) {
                                     update_install(key, app, slot, std::nullopt, std::move(reply));
                                   }));
  return shell::CommandTable{
      command("tts_available", &speech::tts_available),
      command("tts_speak", Arg<std::string>{"text"}, Opt<std::string>{"lang"}, Opt<float>{"rate"}, &speech::tts_speak),
      command("tts_stop", &speech::tts_stop),
      command("vemlo_update_begin", State<DownloadSlot>{"slot"}, Arg<std::string>{"filename"},
              Opt<std::uint64_t>{"total"}, Later{}, &update_begin),
      command("vemlo_update_chunk", App{}, State<DownloadSlot>{"slot"}, Take{"data"}, Later{}, &update_chunk),
      std::move(install),
  };
}

const shell::CommandTable& commands() {
  static const shell::CommandTable table = make_commands({});
  return table;
}

}  // namespace vemlo::program
