#include "commands.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/app.hpp"
#include "speech.hpp"
#include "update.hpp"

namespace vemlo::program {
namespace {

using shell::App;
using shell::Arg;
using shell::command;
using shell::Opt;
using shell::State;
using update::DownloadSlot;

std::expected<std::uint64_t, std::string> update_chunk(shell::AppHandle& app, DownloadSlot& slot,
                                                       const std::string& data) {
  return update::chunk(slot, data, [&app](const update::UpdateProgress& progress) {
    app.emit(update::kProgressEvent, update::to_json(progress));
  });
}

std::expected<std::string, std::string> update_install(shell::AppHandle& app, DownloadSlot& slot) {
  // The exit timer outlives this call, so it keeps its own handle.
  update::ExitControl exit{
      [app](int status) mutable { return app.request_exit(status); },
      // The run loop has no other way out once it stopped taking requests.
      [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
      },
  };
  return update::install(slot, std::move(exit));
}

}  // namespace

const shell::CommandTable& commands() {
  static const shell::CommandTable table{
      command("tts_available", &speech::tts_available),
      command("tts_speak", Arg<std::string>{"text"}, Opt<std::string>{"lang"}, Opt<float>{"rate"}, &speech::tts_speak),
      command("tts_stop", &speech::tts_stop),
      command("vemlo_update_begin", State<DownloadSlot>{"slot"}, Arg<std::string>{"filename"},
              Opt<std::uint64_t>{"total"}, &update::begin),
      command("vemlo_update_chunk", App{}, State<DownloadSlot>{"slot"}, Arg<std::string>{"data"}, &update_chunk),
      command("vemlo_update_install", App{}, State<DownloadSlot>{"slot"}, &update_install),
  };
  return table;
}

}  // namespace vemlo::program
