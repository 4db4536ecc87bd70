/*
 * Drives Dispatcher with small fake bodies set in a CommandRegistry and checks where each body
 * runs, in what order answers arrive and what text a failure gives. A request made by call goes to
 * dispatch, which looks up the table row, reads the arguments, runs the body and hands the result
 * to the resolver. Bodies are registered under real command names because the registry refuses
 * others, and the row of that name decides the run mode. Tests that cross threads collect results
 * in Answers and hold bodies back with promises instead of sleeping, so the order they check is
 * forced and not a matter of timing.
 */
#include "shell/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace palox::commands {
namespace {

using namespace std::chrono_literals;

// Collects answers in the order they arrive.
struct Answers {
  // Guards got, since resolvers may run on several threads at once.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, CommandResult>> got;

  // The resolver keeps a pointer to this object, which must outlive every pending call. The tests
  // declare Answers after the runtime, so it is destroyed first; each of them waits for its last
  // answer before it ends.
  Resolver for_call(std::string tag) {
    return [this, tag](CommandResult r) {
      // Notifying while the lock is held keeps a waiter from returning, and going on to destroy
      // cv, before this thread has finished with it.
      std::lock_guard lock(mutex);
      got.emplace_back(tag, std::move(r));
      cv.notify_all();
    };
  }
  // Returns once at least n answers are in, so got may already hold more. A time-out records a
  // fatal failure but leaves only this helper, not the calling test.
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return got.size() >= n; }));
  }
};

InvokeRequest call(std::string name, std::string args, Resolver r) {
  // The window label "main" is what a body sees as CallContext::window.
  return InvokeRequest{std::move(name), Payload(Json::parse(args)), "main", std::move(r)};
}

TEST(Dispatcher, UnknownNameIsLeftToTheShellUnanswered) {
  CommandRegistry registry;
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  bool answered = false;
  auto req = call("Dish_request", "{}", [&](CommandResult) { answered = true; });
  // A false return must leave the request untouched, so that the caller can still answer it
  // through its resolver.
  EXPECT_FALSE(d.dispatch(req));
  EXPECT_FALSE(answered);
  EXPECT_TRUE(req.resolve);  // still owned by the caller
  EXPECT_EQ(command_not_found_text("Dish_request"), "Command Dish_request not found");
}

TEST(Dispatcher, MainCommandIsAnsweredBeforeDispatchReturns) {
  CommandRegistry registry;
  registry.set_body("get_device_id", [](const CommandArgs&, const CallContext& c) -> CommandResult {
    return Json("PLX-" + c.window);
  });
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  // Needs no lock or wait: a main command resolves on this thread inside dispatch.
  std::optional<CommandResult> got;
  auto req = call("get_device_id", "{}", [&](CommandResult r) { got = std::move(r); });
  EXPECT_TRUE(d.dispatch(req));
  ASSERT_TRUE(got.has_value());
  // The first star opens the optional, the second the CommandResult.
  EXPECT_EQ(**got, "PLX-main");
}

TEST(Dispatcher, CommandWithoutBodySaysItIsNotBuilt) {
  CommandRegistry registry;
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  Answers answers;
  auto req = call("list_sessions_cmd", "{}", answers.for_call("list"));
  // The name is in the table, so dispatch takes the call and returns true even though no body is
  // set; the failure arrives as the answer.
  ASSERT_TRUE(d.dispatch(req));
  answers.wait_for(1);
  ASSERT_FALSE(answers.got[0].second);
  EXPECT_EQ(answers.got[0].second.error(), "Command list_sessions_cmd is not built yet");
}

// A store command held up (a locked database) holds neither the calling thread nor the
// window; the store commands behind it still run one at a time in the order called.
// Writes on one lane and reads on another, each one at a time in call order: a read never
// waits behind a write that waits for another program's lock.
TEST(Dispatcher, StoreCommandsRunOffTheCallingThreadInCallOrderAndReadsPassAHeldWrite) {
  CommandRegistry registry;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::string> ran;
  std::map<bool, int> running, most;  // per lane: is it a read
  const auto caller = std::this_thread::get_id();
  // Builds a body that records its lane's load and its tag. The flags are copied into the inner
  // lambda because this call's parameters are gone by the time the body runs.
  auto body = [&](std::string tag, bool read, bool hold) {
    return [&, tag, read, hold](const CommandArgs&, const CallContext&) -> CommandResult {
      {
        // This lock ends before the wait below. Held across it, the mutex would stop the reads
        // from recording themselves while the write is held.
        std::lock_guard lock(mutex);
        most[read] = std::max(most[read], ++running[read]);
      }
      if (hold) released.wait();
      std::lock_guard lock(mutex);
      --running[read];
      ran.push_back(tag);
      // The answer tells whether the body ran off the calling thread; the last loop expects true
      // from all five.
      return Json(std::this_thread::get_id() != caller);
    };
  };
  // The read flag passed here has to match the lane that the command's table row selects, or the
  // per-lane counts mean nothing.
  registry.set_body("vacuum_db_cmd", body("vacuum", false, true));
  registry.set_body("delete_session_cmd", body("delete", false, false));
  registry.set_body("list_sessions_cmd", body("list", true, false));
  registry.set_body("get_db_stats_cmd", body("stats", true, false));
  AsyncRuntime runtime(2, 4);
  Dispatcher d(registry, runtime);
  Answers answers;
  const std::vector<std::pair<const char*, const char*>> calls = {{"vacuum_db_cmd", "{}"},
                                                                  {"list_sessions_cmd", "{}"},
                                                                  {"delete_session_cmd", R"({"sessionId":"s"})"},
                                                                  {"get_db_stats_cmd", "{}"},
                                                                  {"list_sessions_cmd", "{}"}};
  for (const auto& [name, args] : calls) {
    auto req = call(name, args, answers.for_call(name));
    ASSERT_TRUE(d.dispatch(req));
  }
  // The reads are answered while the first write still waits; the second write waits behind it.
  answers.wait_for(3);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"list", "stats", "list"}));
  }
  release.set_value();
  answers.wait_for(5);
  // Read without the mutex: each body is done with ran before its answer is stored, and wait_for
  // has seen all five answers.
  EXPECT_EQ(ran, (std::vector<std::string>{"list", "stats", "list", "vacuum", "delete"}));
  // Had delete started while vacuum was held, running[false] would have reached 2 and most[false]
  // would be 2 instead of 1.
  EXPECT_EQ(most, (std::map<bool, int>{{false, 1}, {true, 1}}));
  for (const auto& [tag, result] : answers.got) EXPECT_EQ(result, Json(true)) << tag;
}

TEST(Dispatcher, TaskArgumentErrorsArriveFromTheTask) {
  CommandRegistry registry;
  bool ran = false;
  registry.set_body("native_ping", [&](const CommandArgs&, const CallContext&) -> CommandResult {
    ran = true;
    return Json("{}");
  });
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  Answers answers;
  auto req = call("native_ping", "{}", answers.for_call("ping"));
  // Dispatch returns true although `address` is missing, because a task reads its arguments later;
  // the error comes through the resolver.
  EXPECT_TRUE(d.dispatch(req));
  answers.wait_for(1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(answers.got[0].second.error(),
            "invalid args `address` for command `native_ping`: command native_ping missing required key address");
}

TEST(Dispatcher, SlowTaskNeverDelaysAMainCommandAndTasksAnswerInCompletionOrder) {
  CommandRegistry registry;
  std::promise<void> release_slow;
  auto slow_released = release_slow.get_future().share();
  registry.set_body("dish_request", [slow_released](const CommandArgs& a, const CallContext&) -> CommandResult {
    // Only the slow call waits, so one body serves both and the two calls differ in nothing but
    // their argument.
    if (a.text("command") == "slow") slow_released.wait();
    return Json(a.text("command"));
  });
  registry.set_body("get_system_locale", [](const CommandArgs&, const CallContext&) -> CommandResult {
    return Json("en-GB");
  });
  AsyncRuntime runtime(4, 2);
  Dispatcher d(registry, runtime);
  Answers answers;
  auto slow = call("dish_request", R"({"command":"slow"})", answers.for_call("slow"));
  auto fast = call("dish_request", R"({"command":"fast"})", answers.for_call("fast"));
  auto locale = call("get_system_locale", "{}", answers.for_call("locale"));
  ASSERT_TRUE(d.dispatch(slow));
  ASSERT_TRUE(d.dispatch(fast));
  ASSERT_TRUE(d.dispatch(locale));
  answers.wait_for(2);
  {
    std::lock_guard lock(answers.mutex);
    // Compared as a set because either of the two may finish first; what matters is that slow is
    // not among them.
    std::set<std::string> first_two{answers.got[0].first, answers.got[1].first};
    EXPECT_EQ(first_two, (std::set<std::string>{"fast", "locale"}));
  }
  release_slow.set_value();
  answers.wait_for(3);
  EXPECT_EQ(answers.got[2].first, "slow");
}

TEST(Dispatcher, BlockingStepRunsOffTheWorkers) {
  CommandRegistry registry;
  std::promise<void> release;
  auto released = release.get_future().share();
  registry.set_body("check_port", [released](const CommandArgs&, const CallContext&) -> CommandResult {
    released.wait();
    return Json("{}");
  });
  registry.set_body("dish_request", [](const CommandArgs&, const CallContext&) -> CommandResult {
    return Json("ok");
  });
  AsyncRuntime runtime(1, 2);  // a single worker: a blocking body held on it would stall the next task
  Dispatcher d(registry, runtime);
  Answers answers;
  auto port = call("check_port", R"({"host":"127.0.0.1","port":1,"timeoutMs":10})", answers.for_call("port"));
  auto dish = call("dish_request", R"({"command":"x"})", answers.for_call("dish"));
  ASSERT_TRUE(d.dispatch(port));
  ASSERT_TRUE(d.dispatch(dish));
  // The port call was dispatched first and is still held, so an answer at this point can only be
  // the dish call's.
  answers.wait_for(1);
  EXPECT_EQ(answers.got[0].first, "dish");
  release.set_value();
  answers.wait_for(2);
}

TEST(Dispatcher, BodyThatThrowsIsAnsweredAsAnError) {
  CommandRegistry registry;
  registry.set_body("get_device_id", [](const CommandArgs&, const CallContext&) -> CommandResult {
    throw std::runtime_error("boom");
  });
  AsyncRuntime runtime(1, 1);
  Dispatcher d(registry, runtime);
  std::optional<CommandResult> got;
  auto req = call("get_device_id", "{}", [&](CommandResult r) { got = std::move(r); });
  ASSERT_TRUE(d.dispatch(req));
  // The exception does not escape dispatch; its text follows the command name in an ordinary error
  // result.
  EXPECT_EQ(got->error(), "get_device_id failed: boom");
}

TEST(Dispatcher, ArgumentsNestedTooDeepAreRefusedInEveryRunMode) {
  CommandRegistry registry;
  int ran = 0;
  for (std::string_view name : {"frontend_log", "dish_request", "check_port"})
    registry.set_body(name, [&](const CommandArgs&, const CallContext&) -> CommandResult {
      ++ran;
      return Json(nullptr);
    });
  AsyncRuntime runtime(2, 2);
  Dispatcher d(registry, runtime);
  Answers answers;
  // Carries the keys that the three commands need and puts the nesting under one they do not read,
  // so depth is the only ground for refusal.
  const std::string deep = R"({"msg":"x","command":"x","host":"h","port":1,"timeoutMs":1,"extra":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}";
  for (std::string name : {"frontend_log", "dish_request", "check_port"}) {
    auto req = call(name, deep, answers.for_call(name));
    ASSERT_TRUE(d.dispatch(req)) << name;
  }
  answers.wait_for(3);
  EXPECT_EQ(ran, 0);
  for (const auto& [name, result] : answers.got)
    EXPECT_EQ(result, CommandResult(std::unexpected(std::string("invalid args: arguments nested deeper than 64 levels"))))
        << name;
}

TEST(Dispatcher, NamesEchoedInErrorsCarryNoControlCharacters) {
  EXPECT_EQ(command_not_found_text("x\n[Collector] Dish back online\x1b[2K"),
            "Command x\\n[Collector] Dish back online\\x1b[2K not found");
  // Newline has its own short form, while other control characters become two hex digits, so a
  // carriage return reads \x0d.
  EXPECT_EQ(not_built_text("a\rb"), "Command a\\x0db is not built yet");
}

TEST(Registry, RemembersWhichModuleRegisteredEachBody) {
  CommandRegistry registry;
  // Must come before registering_as, whose owner stays in force for later set_body calls on the
  // same registry.
  registry.set_body("get_device_id", {});
  registry.registering_as(Owner::Starlink).set_body("dish_request", {});
  EXPECT_EQ(registry.registered_by("get_device_id"), std::nullopt);
  EXPECT_EQ(registry.registered_by("dish_request"), Owner::Starlink);
  // A name that has no body also gives nullopt, the same answer as a body set without an owner.
  EXPECT_EQ(registry.registered_by("router_request"), std::nullopt);
}

TEST(Registry, RefusesNamesOutsideTheTable) {
  CommandRegistry registry;
  EXPECT_THROW(registry.set_body("no_such_command", {}), std::logic_error);
  // Every table row is still unbuilt, so the refused call left nothing behind.
  EXPECT_EQ(registry.unbuilt().size(), 116u);
}

// A non-blocking body starts on the dispatching thread and answers exactly once, whatever
// it does after handing on its resolver; bad arguments never reach it.
TEST(Dispatcher, NonBlockingBodyStartsOnTheCallingThreadAndAnswersOnce) {
  struct Case {
    const char* name;
    std::string args;
    int resolves;      // how often the body calls its resolver
    bool throws;       // the body throws after that
    bool ok;           // the one answer delivered
  };
  const Case cases[] = {
      {"answers later", R"({"command":"get_status"})", 1, false, true},
      {"answers twice", R"({"command":"get_status"})", 2, false, true},
      {"throws after answering", R"({"command":"get_status"})", 1, true, true},
      {"throws before answering", R"({"command":"get_status"})", 0, true, false},
      {"missing argument", R"({})", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRegistry registry;
    std::thread::id started_on;
    std::thread later;
    registry.set_async_body("dish_request", [&](const CommandArgs& a, const CallContext&, Resolver done) {
      started_on = std::this_thread::get_id();
      const std::string command = a.text("command");
      // The thread copies the resolver, the command and the count, since the body may return
      // before it runs.
      later = std::thread([done, command, n = c.resolves] {
        // Numbers the answers, so that a second one, "get_status1", could be told from the first.
        for (int i = 0; i < n; ++i) done(Json(command + std::to_string(i)));
      });
      if (c.throws) {
        // Joining before the throw settles the order: with one resolve the answer is already in
        // and the error is dropped, with none the error becomes the only answer.
        later.join();
        throw std::runtime_error("boom");
      }
    });
    AsyncRuntime runtime(1, 1);
    Dispatcher d(registry, runtime);
    Answers answers;
    auto req = call("dish_request", c.args, answers.for_call("x"));
    ASSERT_TRUE(d.dispatch(req));
    // Only the body's thread calls the resolver, and the wrapper answers on the calling
    // thread: once it is joined every answer there will be has arrived.
    if (later.joinable()) later.join();
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].second.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(answers.got[0].second->get<std::string>(), "get_status0");
    }
    // With "{}" the required argument is missing and the body never starts, so started_on keeps
    // its default value.
    if (c.args != "{}") {
      EXPECT_EQ(started_on, std::this_thread::get_id());
    }
    if (c.throws && !c.ok) {
      EXPECT_EQ(answers.got[0].second.error(), "dish_request failed: boom");
    }
  }
}

}  // namespace
}  // namespace palox::commands
