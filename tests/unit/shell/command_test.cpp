// The command machinery: argument decoding with its exact texts, dispatch by
// exact name, the first failing parameter ending the call, one answer per call.
// Runs against a table shaped like the program's, with bodies that record what
// they were given, and a stand-in for the application handle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <typeindex>

#include "shell/command.hpp"
#include "support.hpp"

namespace vemlo::bridge_test {
namespace {

using shell::App;
using shell::Arg;
using shell::command;
using shell::Opt;
using shell::State;

// The table asks state<T>() for each State parameter; a null result is what it reports as state
// not managed.
struct FakeApp {
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::string> events;
  template <class T>
  T* state() const {
    // The cast holds only while each entry is stored under the typeid of the object it points to,
    // as the fixture does for Slot. The void pointer itself carries no type to check.
    auto it = states.find(typeid(T));
    return it == states.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  void emit(std::string_view event) { events.emplace_back(event); }
};

struct Slot {
  // Raised by each body that is handed the slot, so a test can tell that the bodies got the
  // registered object and not a copy.
  int uses = 0;
};

// What the bodies saw: one entry per body run.
struct Log {
  std::vector<std::pair<std::string, Json>> runs;
};

// An absent argument is logged as null, so a case expects null where the body got no value.
Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// The bodies keep a reference to `log`, so it must outlive the table and any copy of its handlers.
// The commands cover the parameter kinds: none, required, optional, state and application handle.
shell::BasicCommandTable<FakeApp> program_shaped_table(Log& log) {
  return {
      command("tts_available",
              [&log] {
                log.runs.emplace_back("tts_available", Json::object());
                return true;
              }),
      command("tts_speak", Arg<std::string>{"text"}, Opt<std::string>{"lang"}, Opt<float>{"rate"},
              [&log](const std::string& text, const std::optional<std::string>& lang,
                     std::optional<float> rate) -> std::expected<void, std::string> {
                // Widening a float to double is exact, so expect_ran() can cast back and get the
                // very float the body was given.
                log.runs.emplace_back("tts_speak", Json{{"text", text},
                                                        {"lang", opt_json(lang)},
                                                        {"rate", rate ? Json(static_cast<double>(*rate)) : Json()}});
                return {};
              }),
      command("tts_stop", [&log] { log.runs.emplace_back("tts_stop", Json::object()); }),
      command("vemlo_update_begin", State<Slot>{"slot"}, Arg<std::string>{"filename"}, Opt<std::uint64_t>{"total"},
              [&log](Slot& slot, const std::string& filename,
                     std::optional<std::uint64_t> total) -> std::expected<std::string, std::string> {
                ++slot.uses;
                log.runs.emplace_back("vemlo_update_begin",
                                      Json{{"filename", filename}, {"total", total ? Json(*total) : Json()}});
                return "/tmp/vemlo-update/" + filename;
              }),
      command("vemlo_update_chunk", App{}, State<Slot>{"slot"}, Arg<std::string>{"data"},
              [&log](FakeApp& app, Slot& slot, std::string_view data) -> std::expected<std::uint64_t, std::string> {
                ++slot.uses;
                app.emit("vemlo://update-progress");
                log.runs.emplace_back("vemlo_update_chunk", Json{{"data", data}});
                // 18446744073709551615 does not fit a double or a signed integer, so an answer
                // that passed through either would come out changed.
                return std::numeric_limits<std::uint64_t>::max();
              }),
      command("vemlo_update_install", App{}, State<Slot>{"slot"},
              [&log](FakeApp&, Slot& slot) {
                // This command takes nothing from the page, so it has no argument to decode and
                // runs whatever the payload is.
                ++slot.uses;
                log.runs.emplace_back("vemlo_update_install", Json::object());
                return std::string("/tmp/vemlo-update/a.deb");
              }),
  };
}

class CommandTableTest : public ::testing::Test {
 protected:
  // The key must be the typeid that state<Slot>() looks up. Each test gets a new fixture, so the
  // use count and the log start empty.
  CommandTableTest() { app.states[typeid(Slot)] = std::make_shared<Slot>(); }

  // Handles one call and returns its only answer.
  shell::CommandResult call(const std::string& name, shell::Payload payload, shell::NearestFloats nearest_floats = {}) {
    Answers answers;
    auto invoke = make_invoke(name, std::move(payload), answers);
    invoke.nearest_floats = std::move(nearest_floats);
    // The table must both claim the name and answer before handle() returns, so this helper does
    // not suit commands that answer later.
    EXPECT_TRUE(table.handle(app, invoke)) << name;
    EXPECT_EQ(answers.list->size(), 1u) << name;
    // A missing answer has already failed the check above; the error value keeps front() from
    // being called on an empty list.
    return answers.list->empty() ? std::unexpected(std::string("no answer")) : answers.list->front();
  }

  FakeApp app;
  // Must stay above `table`: members are built in this order and destroyed in reverse, so the log
  // is there for as long as the bodies refer to it.
  Log log;
  shell::BasicCommandTable<FakeApp> table = program_shaped_table(log);
};

// The "ran" values of a case against what the body saw; "rate" is decimal
// text for the nearest float.
void expect_ran(const Json& want, const Json& got, const std::string& name) {
  // Every wanted key must have been seen, and the size check at the end rules out extra ones, so
  // together the two sets of keys are equal.
  for (const auto& [key, value] : want.items()) {
    ASSERT_TRUE(got.contains(key)) << name << ": body did not see " << key;
    if (key == "rate" && value.is_string()) {
      // strtof rounds the decimal text once. Going through double can round twice:
      // 16777217.0000000000001 becomes 16777217 as a double and then 16777216 as a float, while
      // the nearest float is 16777218.
      const float expected = std::strtof(value.get<std::string>().c_str(), nullptr);
      ASSERT_TRUE(got[key].is_number()) << name;
      EXPECT_TRUE(same_float(static_cast<float>(got[key].get<double>()), expected))
          << name << ": rate " << got[key].get<double>() << ", want " << expected;
    } else {
      EXPECT_EQ(got[key], value) << name << ": " << key;
    }
  }
  EXPECT_EQ(got.size(), want.size()) << name << ": " << got.dump();
}

TEST_F(CommandTableTest, DecodesArgumentsAsTheCaseTableSays) {
  const Json cases = read_data("args-cases.json")["cases"];
  // With no cases the loop would check nothing and the test would still pass.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    // All cases share one fixture, so entries of the case before must not count towards this one.
    log.runs.clear();
    // Read from the text a page would send, as the channel reads it.
    shell::Payload payload = payload_of(c["payload"]);
    shell::NearestFloats nearest_floats;
    // A JSON payload is read again from its text because the digits are needed to fill
    // `nearest_floats`; a bytes payload goes on as it is, with no notes.
    if (std::holds_alternative<Json>(payload)) {
      auto read = shell::read_json(payload_text(c["payload"]), &nearest_floats);
      ASSERT_TRUE(read.has_value()) << name << ": " << read.error();
      payload = std::move(*read);
    }
    const auto result = call(c["command"], std::move(payload), std::move(nearest_floats));
    if (c.contains("error")) {
      ASSERT_FALSE(result.has_value()) << name << ": " << describe(result);
      EXPECT_EQ(result.error(), c["error"].get<std::string>()) << name;
      EXPECT_TRUE(log.runs.empty()) << name << ": the body ran";
    } else {
      ASSERT_TRUE(result.has_value()) << name << ": " << describe(result);
      // Compared as text, since that is the form in which an answer reaches the page.
      EXPECT_EQ(shell::to_json_text(*result), shell::to_json_text(c["answer"])) << name;
      ASSERT_EQ(log.runs.size(), 1u) << name;
      EXPECT_EQ(log.runs[0].first, c["command"].get<std::string>()) << name;
      expect_ran(c["ran"], log.runs[0].second, name);
    }
  }
}

TEST_F(CommandTableTest, MatchesNamesByteForByteAndLeavesOthersUnanswered) {
  // The length 9 keeps the final U+0000 in the name; built from a plain C string it would be
  // "tts_stop" itself and match.
  const std::vector<std::string> near_misses{"tts_stop ",          " tts_stop", "TTS_STOP",
                                             "Tts_stop",           "tts_sto",   "tts_stopp",
                                             "tts-stop",           "",          std::string("tts_stop\0", 9),
                                             "plugin:app|tts_stop"};
  for (const auto& name : near_misses) {
    Answers answers;
    auto invoke = make_invoke(name, Json::object(), answers);
    // A false result means the table did not take the call, so the responder must stay unused for
    // whoever answers it instead.
    EXPECT_FALSE(table.handle(app, invoke)) << "'" << name << "'";
    EXPECT_TRUE(answers.list->empty()) << "'" << name << "' was answered";
    EXPECT_FALSE(invoke.responder.answered()) << "'" << name << "'";
  }
  EXPECT_TRUE(log.runs.empty());
  // The registration order here is also alphabetical, so this check does not show which of the two
  // names() follows.
  EXPECT_EQ(table.names(), (std::vector<std::string>{"tts_available", "tts_speak", "tts_stop", "vemlo_update_begin",
                                                     "vemlo_update_chunk", "vemlo_update_install"}));
}

TEST_F(CommandTableTest, ShellSuppliedArgumentsReachTheBody) {
  ASSERT_TRUE(call("vemlo_update_chunk", Json{{"data", "QQ=="}}));
  // A bytes payload would not do for a command with page arguments; here it shows that the state
  // and the handle do not come from the payload.
  ASSERT_TRUE(call("vemlo_update_install", shell::Bytes{}));
  // One use from each of the two calls: both bodies were given the same registered Slot.
  EXPECT_EQ(app.state<Slot>()->uses, 2);
  EXPECT_EQ(app.events, std::vector<std::string>{"vemlo://update-progress"});
}

TEST_F(CommandTableTest, UnregisteredStateFailsFirstAndStopsTheCall) {
  // From here state<Slot>() returns null. The empty objects below also lack `filename`, so the
  // error text shows which parameter was looked at first.
  app.states.clear();
  // The slot comes before every page argument, so it is the one reported.
  auto begin = call("vemlo_update_begin", Json::object());
  ASSERT_FALSE(begin);
  EXPECT_EQ(begin.error(), "state not managed for field `slot` on command `vemlo_update_begin`");
  auto install = call("vemlo_update_install", Json::object());
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), "state not managed for field `slot` on command `vemlo_update_install`");
  // The failing state parameter must end the call before the body, so neither a run nor an event
  // is left behind.
  EXPECT_TRUE(log.runs.empty());
  EXPECT_TRUE(app.events.empty());
}

// All three calls write to one list, so the position of an answer shows its turn. The second lacks
// `text` and fails, which must not disturb the third.
TEST_F(CommandTableTest, CallsBackToBackAreAnsweredEachInTurn) {
  Answers answers;
  auto first = make_invoke("tts_speak", Json{{"text", "one"}}, answers);
  auto second = make_invoke("tts_speak", Json::object(), answers);
  auto third = make_invoke("tts_available", Json::object(), answers);
  ASSERT_TRUE(table.handle(app, first));
  ASSERT_TRUE(table.handle(app, second));
  ASSERT_TRUE(table.handle(app, third));
  ASSERT_EQ(answers.list->size(), 3u);
  EXPECT_EQ(describe((*answers.list)[0]), "value null");
  EXPECT_FALSE((*answers.list)[1]);
  EXPECT_EQ(describe((*answers.list)[2]), "value true");
}

// A body that throws is a bug, but the page still gets one answer and the
// exception stops at the table.
TEST(CommandBoundary, ExceptionsBecomeTheOneAnswer) {
  FakeApp app;
  shell::BasicCommandTable<FakeApp> table{
      command("throws_std", []() -> std::string { throw std::runtime_error("boom"); }),
      command("throws_other", []() -> bool { throw 7; }),
      command("fails", []() -> std::expected<bool, std::string> { return std::unexpected("no tts backend"); }),
  };
  // The text of a std::exception follows the command's name; a thrown int has no text to add. An
  // error that a body returns is passed on without a prefix.
  const std::pair<const char*, const char*> expected[] = {
      {"throws_std", "command throws_std failed: boom"},
      {"throws_other", "command throws_other failed"},
      {"fails", "no tts backend"},
  };
  for (const auto& [name, text] : expected) {
    Answers answers;
    auto invoke = make_invoke(name, Json::object(), answers);
    ASSERT_TRUE(table.handle(app, invoke)) << name;
    ASSERT_EQ(answers.list->size(), 1u) << name;
    ASSERT_FALSE(answers.list->front()) << name;
    EXPECT_EQ(answers.list->front().error(), text) << name;
    // A second answer through the same responder is dropped.
    invoke.responder.respond(Json(true));
    EXPECT_EQ(answers.list->size(), 1u) << name;
  }
}

TEST(CommandBoundary, SuccessValuesAreWrittenAsCompactJson) {
  FakeApp app;
  // One command per kind of result. A body without a value, plain or expected, answers null.
  shell::BasicCommandTable<FakeApp> table{
      command("void", [] {}),
      command("false", [] { return false; }),
      command("text", [] { return std::string("a \"b\"\n\u062C"); }),
      command("count", [] { return std::uint64_t{18446744073709551615u}; }),
      command("json", [] { return Json{{"k", Json::array({1, nullptr})}}; }),
      command("expected_void", []() -> std::expected<void, std::string> { return {}; }),
  };
  // Quotes and line feeds are escaped while the Arabic letter goes out as its own UTF-8 bytes, and
  // the largest 64-bit count keeps all its digits.
  const std::pair<const char*, const char*> expected[] = {
      {"void", "null"},
      {"false", "false"},
      {"text", "\"a \\\"b\\\"\\n\u062C\""},
      {"count", "18446744073709551615"},
      {"json", "{\"k\":[1,null]}"},
      {"expected_void", "null"},
  };
  for (const auto& [name, text] : expected) {
    Answers answers;
    auto invoke = make_invoke(name, Json::object(), answers);
    ASSERT_TRUE(table.handle(app, invoke)) << name;
    ASSERT_EQ(answers.list->size(), 1u) << name;
    ASSERT_TRUE(answers.list->front()) << name;
    EXPECT_EQ(shell::to_json_text(*answers.list->front()), text) << name;
  }
}

TEST(CommandBoundary, HandlerSharesTheTable) {
  FakeApp app;
  int runs = 0;
  // Declared outside the block below so that it outlives the table. The call afterwards works only
  // if the handler itself keeps the commands alive.
  std::function<bool(FakeApp&, shell::Invoke&)> handler;
  {
    shell::BasicCommandTable<FakeApp> table{command("ping", [&runs] { ++runs; })};
    handler = table.handler();
  }
  Answers answers;
  auto invoke = make_invoke("ping", Json::object(), answers);
  EXPECT_TRUE(handler(app, invoke));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(answers.list->size(), 1u);
}

// A stand-in main loop: what Reply posts waits here until run_queued().
struct LoopApp : FakeApp {
  // The mutex and the queue are shared so that a poster held by a worker thread stays valid
  // without a reference to the app.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<shell::Reply::Task>> queue = std::make_shared<std::vector<shell::Reply::Task>>();
  // The function returned may be called from any thread; it stores the task and never runs it.
  std::function<void(shell::Reply::Task)> poster() const {
    return [mutex = mutex, queue = queue](shell::Reply::Task task) {
      std::lock_guard lock(*mutex);
      queue->push_back(std::move(task));
    };
  }
  // Runs what was queued when it was called and returns how many tasks that was. The tasks are
  // swapped out under the lock and run without it, because a task that posts again would otherwise
  // lock the same mutex twice. Such a task waits for the next call.
  std::size_t run_queued() {
    std::vector<shell::Reply::Task> tasks;
    {
      std::lock_guard lock(*mutex);
      tasks.swap(*queue);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }
};

// A body that takes Later{} answers from elsewhere; the answer reaches the
// page only on the main loop, once, after what `first` sends; decoding still
// fails first and at once, and a dropped Reply still settles the call.
TEST(CommandBoundary, LaterBodiesAnswerOnTheMainLoop) {
  using shell::Later;
  using shell::Reply;
  LoopApp app;
  // Has no lock: the callback that fills it is expected to run inside run_queued(), on the test's
  // own thread.
  std::vector<std::string> seen;  // main-loop order of events and answers
  std::vector<std::thread> workers;
  shell::BasicCommandTable<LoopApp> table{
      command("digest", Arg<std::string>{"data"}, Later{},
              [&workers, &seen](std::string data, Reply reply) {
                // The reply moves into the thread, so it outlives the body and the handle() call
                // that made it. The lambda is mutable because its captures are otherwise const.
                workers.emplace_back([data = std::move(data), reply = std::move(reply), &seen]() mutable {
                  reply.respond(Json(data.size()), [&seen] { seen.push_back("event"); });
                  reply.respond(Json("second"));  // ignored
                });
              }),
      command("drop", Later{}, [](Reply reply) { Reply gone = std::move(reply); }),
  };

  Answers answers;
  auto invoke = make_invoke("digest", Json{{"data", "abcd"}}, answers);
  ASSERT_TRUE(table.handle(app, invoke));
  // Joined first, so both respond() calls are over when the list is found empty; otherwise the
  // check could pass just because the worker was slow.
  for (auto& worker : workers) worker.join();
  EXPECT_TRUE(answers.list->empty()) << "answered off the main loop";
  // One task for two respond() calls: the second one queued nothing.
  EXPECT_EQ(app.run_queued(), 1u);
  ASSERT_EQ(answers.list->size(), 1u);
  // The answer is the length of "abcd", so the argument reached the worker whole.
  EXPECT_EQ(shell::to_json_text(*answers.list->front()), "4");
  EXPECT_EQ(seen, std::vector<std::string>{"event"});

  Answers bad;
  auto missing = make_invoke("digest", Json::object(), bad);
  ASSERT_TRUE(table.handle(app, missing));
  // Checked without run_queued(), so this answer cannot have come through the queue.
  ASSERT_EQ(bad.list->size(), 1u) << "decoding failures are answered at once";
  EXPECT_EQ(bad.list->front().error(),
            "invalid args `data` for command `digest`: command digest missing required key data");

  Answers dropped;
  {
    // The invoke is gone by the end of this block, before the queue runs, so the late answer must
    // not depend on it.
    auto invoke_drop = make_invoke("drop", Json::object(), dropped);
    ASSERT_TRUE(table.handle(app, invoke_drop));
  }
  // The body destroyed its Reply before handle() returned, yet the error waits for the main loop
  // like any other late answer.
  EXPECT_TRUE(dropped.list->empty());
  app.run_queued();
  ASSERT_EQ(dropped.list->size(), 1u);
  EXPECT_EQ(dropped.list->front().error(), "command was dropped without an answer");
}

}  // namespace
}  // namespace vemlo::bridge_test
