// The program's own table, with a real application handle (its runtime is
// never started, so no display is needed). Only calls that must fail before
// the body run here: they pin down each row's parameters, in order, without
// speaking or writing an installer.
#include <gtest/gtest.h>

#include <memory>

#include "program/access_rules.hpp"
#include "program/commands.hpp"
#include "program/update/update.hpp"
#include "shell/app.hpp"
#include "shell/runtime/runtime.hpp"
#include "support.hpp"

namespace vemlo::bridge_test {
namespace {

shell::AppHandle make_app(bool with_slot) {
  shell::AppHandle app(std::make_shared<shell::Runtime>(shell::Manifest{}, shell::CommandHandler{}, shell::SetupHook{},
                                                        shell::WebContextHook{}));
  if (with_slot) app.manage(std::make_shared<update::DownloadSlot>());
  return app;
}

shell::CommandResult call(shell::AppHandle& app, const std::string& name, shell::Payload payload) {
  Answers answers;
  auto invoke = make_invoke(name, std::move(payload), answers);
  EXPECT_TRUE(program::commands().handle(app, invoke)) << name;
  EXPECT_EQ(answers.list->size(), 1u) << name;
  return answers.list->empty() ? std::unexpected(std::string("no answer")) : answers.list->front();
}

TEST(ProgramTable, FailsEveryBadCallLikeTheCaseTable) {
  auto app = make_app(true);
  const Json cases = read_data("args-cases.json")["cases"];
  std::size_t checked = 0;
  for (const auto& c : cases) {
    if (!c.contains("error")) continue;
    const std::string name = c["name"];
    const auto result = call(app, c["command"], payload_of(c["payload"]));
    ASSERT_FALSE(result) << name << ": " << describe(result);
    EXPECT_EQ(result.error(), c["error"].get<std::string>()) << name;
    ++checked;
  }
  EXPECT_GT(checked, 30u);
}

TEST(ProgramTable, NamesTheSixCommandsAllOfThemGranted) {
  const auto names = program::commands().names();
  EXPECT_EQ(names, (std::vector<std::string>{"tts_available", "tts_speak", "tts_stop", "vemlo_update_begin",
                                             "vemlo_update_chunk", "vemlo_update_install"}));
  auto rules = program_access_rules();
  ASSERT_TRUE(rules) << rules.error().message;
  for (const auto& name : names) EXPECT_TRUE(rules->allowed().contains(name)) << name;

  auto app = make_app(true);
  for (const std::string near : {"tts_stop ", "TTS_STOP", "tts_Stop", "tts", "plugin:tts|tts_stop"}) {
    Answers answers;
    auto invoke = make_invoke(near, Json::object(), answers);
    EXPECT_FALSE(program::commands().handle(app, invoke)) << near;
    EXPECT_TRUE(answers.list->empty()) << near;
  }
}

TEST(ProgramTable, UpdateCommandsNeedTheSlot) {
  auto app = make_app(false);
  for (const std::string name : {"vemlo_update_begin", "vemlo_update_chunk", "vemlo_update_install"}) {
    const auto result = call(app, name, Json{{"filename", "a.deb"}, {"data", ""}});
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "state not managed for field `slot` on command `" + name + "`");
  }
}

}  // namespace
}  // namespace vemlo::bridge_test
