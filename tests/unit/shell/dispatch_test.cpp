// Where a call goes: the access check first, then the shell's own modules or
// the program's commands, and an explicit answer for every other name.
#include "shell/core/dispatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace vemlo::shell {
namespace {

using bridge_test::Answers;
using bridge_test::describe;
using bridge_test::make_invoke;

// The shell's own pages may call one built-in and two program commands; a
// remote page only the first program command.
AccessRules rules() {
  // A source without a URL matches the shell's own pages, whose caller has no URL either. The
  // label "main" is the one make_invoke gives its caller.
  auto local = [] { return RuleSource{std::nullopt, {"main"}, {}, std::nullopt}; };
  // "plugin:app|missing" and "unknown" are granted here although no route below answers them.
  // Without their rules the access check would refuse them, and the "not found" answers could not
  // be tested.
  auto compiled =
      AccessRules::compile({{"plugin:app|version", {local()}},
                            {"plugin:app|missing", {local()}},
                            {"speak", {local(), RuleSource{"https://panel.test/*", {"main"}, {}, std::nullopt}}},
                            {"unknown", {local()}}},
                           {});
  EXPECT_TRUE(compiled.has_value());
  return *compiled;
}

// Records which route each call took; a route knows the names it answers.
struct Recorder {
  // Filled through lambdas that capture this, so the Recorder has to outlive the Routes it hands
  // out.
  std::vector<std::string> taken;
  Routes routes(bool with_program = true) {
    Routes r;
    r.builtins = [this](Invoke& invoke) {
      // Recorded before the name is judged, so a route that turns a call down leaves its trace as
      // well.
      taken.push_back("builtins " + invoke.command);
      // Returning false without responding leaves the answer to dispatch, which then reports the
      // command as not found.
      if (invoke.command != "plugin:app|version") return false;
      invoke.responder.respond(Json("1.0.0"));
      return true;
    };
    // Otherwise r.program is left unset, the state of a shell without program commands; dispatch
    // must still answer such a call.
    if (with_program) {
      r.program = [this](Invoke& invoke) {
        taken.push_back("program " + invoke.command);
        if (invoke.command != "speak") return false;
        invoke.responder.respond(Json(nullptr));
        return true;
      };
    }
    return r;
  }
};

TEST(Dispatch, RoutesEachCallAndAnswersItOnce) {
  const AccessRules table = rules();
  // The two booleans in each row are malformed and then with_program. An empty taken list means
  // that no route may even be asked, as with refused calls and malformed arguments.
  const struct {
    const char* name;
    const char* command;
    std::optional<std::string> caller_url;  // nullopt: the shell's own page
    bool malformed = false;
    bool with_program = true;
    std::vector<std::string> taken;
    std::string answer;
  } cases[] = {
      {"built-in", "plugin:app|version", std::nullopt, false, true, {"builtins plugin:app|version"}, "value \"1.0.0\""},
      {"program command", "speak", std::nullopt, false, true, {"program speak"}, "value null"},
      {"admitted remote page", "speak", "https://panel.test/app", false, true, {"program speak"}, "value null"},
      {"unknown built-in is not handed to the program",
       "plugin:app|missing",
       std::nullopt,
       false,
       true,
       {"builtins plugin:app|missing"},
       "error \"Command plugin:app|missing not found\""},
      {"name no route knows",
       "unknown",
       std::nullopt,
       false,
       true,
       {"program unknown"},
       "error \"Command unknown not found\""},
      {"no program commands at all", "speak", std::nullopt, false, false, {}, "error \"Command speak not found\""},
      {"refused before any route runs",
       "plugin:app|version",
       "https://panel.test/app",
       false,
       true,
       {},
       "error \"Command plugin:app|version not allowed by ACL\""},
      {"name without a rule",
       "never-granted",
       std::nullopt,
       false,
       true,
       {},
       "error \"Command never-granted not allowed by ACL\""},
      {"refusal comes before the arguments are judged",
       "plugin:app|version",
       "https://elsewhere.test/",
       true,
       true,
       {},
       "error \"Command plugin:app|version not allowed by ACL\""},
      {"arguments that are not JSON",
       "speak",
       std::nullopt,
       true,
       true,
       {},
       "error \"invalid args for command `speak`: the arguments are not valid JSON\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    // The caller starts as the shell's own page in "main"; the next two lines turn it into the
    // case's caller and payload state.
    Invoke invoke = make_invoke(c.command, Json::object(), answers);
    invoke.caller.url = c.caller_url;
    invoke.malformed_payload = c.malformed;
    // The check the channel makes on a call's head agrees with dispatch.
    const bool refused = c.answer.find("not allowed by ACL") != std::string::npos;
    // The expected refusal is derived from the case's answer text. This has to come before
    // dispatch, which is given invoke by move, after which its caller can't be relied on.
    EXPECT_EQ(refusal(table, c.command, invoke.caller),
              refused ? std::optional<std::string>(refusal_text(c.command)) : std::nullopt);
    Recorder recorder;
    dispatch(table, std::move(invoke), recorder.routes(c.with_program));
    EXPECT_EQ(recorder.taken, c.taken);
    // Catches a call left unanswered as well as one answered twice, and it must be fatal because
    // front() needs an element. The list is shared with the responder, so it outlives the moved
    // invoke.
    ASSERT_EQ(answers.list->size(), 1u);
    EXPECT_EQ(describe(answers.list->front()), c.answer);
  }
}

}  // namespace
}  // namespace vemlo::shell
