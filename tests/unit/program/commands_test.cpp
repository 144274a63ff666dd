// The program's own table, with a real application handle (its runtime is
// never started, so no display is needed). Only calls that must fail before
// the body run here: they pin down each row's parameters, in order, without
// speaking or writing an installer.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "program/access_rules.hpp"
#include "program/commands.hpp"
#include "program/update/update.hpp"
#include "shell/app.hpp"
#include "shell/core/dispatch.hpp"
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
  ASSERT_TRUE(cases.is_array() && !cases.empty()) << "args-cases.json holds no cases";
  std::set<std::string> commands_with_cases;
  for (const auto& c : cases) {
    const std::string name = c["name"];
    commands_with_cases.insert(c["command"].get<std::string>());
    // A case is either refused with its text or runs to an answer; one that
    // is neither would be skipped here without a word.
    if (!c.contains("error")) {
      EXPECT_TRUE(c.contains("answer")) << name << ": neither an error nor an answer";
      continue;
    }
    const auto result = call(app, c["command"], payload_of(c["payload"]));
    ASSERT_FALSE(result) << name << ": " << describe(result);
    EXPECT_EQ(result.error(), c["error"].get<std::string>()) << name;
  }
  // Every row of the table has its cases.
  for (const auto& command : program::commands().names()) {
    EXPECT_TRUE(commands_with_cases.contains(command)) << command << " has no cases in args-cases.json";
  }
}

TEST(ProgramTable, EveryCommandIsGrantedAndEveryGrantHasItsCommand) {
  const auto names = program::commands().names();
  const std::set<std::string> table(names.begin(), names.end());
  EXPECT_EQ(table.size(), names.size()) << "a name is in the table twice";
  auto rules = program_access_rules();
  ASSERT_TRUE(rules) << rules.error().message;
  for (const auto& name : names) EXPECT_TRUE(rules->allowed().contains(name)) << name << " is never granted";
  // A granted name that neither the shell nor the table answers would only
  // ever be "not found".
  for (const auto& [name, granted] : rules->allowed()) {
    if (name.starts_with(shell::kBuiltinPrefix)) continue;
    EXPECT_TRUE(table.contains(name)) << name << " is granted but no command has that name";
  }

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
