#include "shell/ipc.hpp"

namespace vemlo::shell {

struct Responder::State {
  Sink sink;
  bool answered = false;
  ~State() {
    // A call that nobody answered must still settle on the page.
    if (!answered && sink) sink(std::unexpected(std::string("command was dropped without an answer")));
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::respond(CommandResult result) {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  if (state_->sink) state_->sink(std::move(result));
}

bool Responder::answered() const { return state_ && state_->answered; }

}  // namespace vemlo::shell
