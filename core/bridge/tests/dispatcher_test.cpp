/*
 * Runs commands through a whole Core and checks what the caller gets back: a result, or an error
 * object built from whatever the handler threw. The commands and error translations are
 * namespace-scope objects whose constructors make them known before a test starts, so the tests
 * reach them by name alone. Each test has its own Core, and invokeAndWait carries the arguments to
 * the handler and blocks until the call settles. On failure, ok is false and value holds the error
 * object.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "bridge/command_registry.hpp"
#include "bridge/dispatcher.hpp"
#include "crypto/envelope.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
// Stand-ins for the typed errors other areas throw; each is translated the way their owners do.
struct FakeApiError : std::runtime_error {
  FakeApiError() : std::runtime_error("Your session has expired.") {}
};
struct FakeConflict : std::runtime_error {
  FakeConflict() : std::runtime_error("Someone else changed this item.") {}
};
struct FakeNeedsCode : std::runtime_error {
  FakeNeedsCode() : std::runtime_error("Enter the code we sent.") {}
};
struct FakeDecrypt : std::runtime_error {
  FakeDecrypt() : std::runtime_error("This item could not be decrypted.") {}
};

// Handles a single exception type. The sentence comes from the exception, while the status, code
// and body are fixed here and come back unchanged in the "test.api" row below.
ErrorTranslation apiT([](const std::exception_ptr& e) {
  return translateAs<FakeApiError>(e, [](const FakeApiError& x) {
    return apiErrorObject(401, "token_expired", x.what(), json{{"code", "token_expired"}});
  });
});
ErrorTranslation conflictT([](const std::exception_ptr& e) {
  return translateAs<FakeConflict>(e, [](const FakeConflict& x) {
    // This JSON ends up under "current" in the error object, and "body" stays null.
    return conflictErrorObject(x.what(), json{{"id", "i1"}, {"revision", 4}});
  });
});
ErrorTranslation codeT([](const std::exception_ptr& e) {
  return translateAs<FakeNeedsCode>(e, [](const FakeNeedsCode& x) {
    // The last three arguments become pendingId, maskedEmail and email, in that order.
    return needsDeviceCodeObject(x.what(), "p-1", "a•••@example.com", "ann@example.com");
  });
});
ErrorTranslation decryptT([](const std::exception_ptr& e) {
  return translateAs<FakeDecrypt>(e, [](const FakeDecrypt& x) { return decryptErrorObject(x.what()); });
});

// Hands its arguments straight back, so a test can see exactly what reached the handler.
SyncCommand echo({.name = "test.echo"}, [](const json& args, CoreSession&) { return args; });
SyncCommand throwsApi({.name = "test.api"}, [](const json&, CoreSession&) -> json { throw FakeApiError(); });
SyncCommand throwsConflict({.name = "test.conflict"}, [](const json&, CoreSession&) -> json { throw FakeConflict(); });
SyncCommand throwsCode({.name = "test.code"}, [](const json&, CoreSession&) -> json { throw FakeNeedsCode(); });
SyncCommand throwsDecrypt({.name = "test.decrypt"}, [](const json&, CoreSession&) -> json { throw FakeDecrypt(); });
// Throws the crypto library's own error, which none of the translations above covers, yet the
// caller must see the same name and code as for the fake one.
SyncCommand throwsRealDecrypt({.name = "test.realDecrypt"},
                              [](const json&, CoreSession&) -> json { throw zqr::crypto::DecryptError(); });
SyncCommand throwsPlain({.name = "test.plain"},
                        [](const json&, CoreSession&) -> json { throw std::runtime_error("Plain sentence."); });
// An int is no std::exception and has no what(), so the caller must get the generic sentence.
SyncCommand throwsOther({.name = "test.other"}, [](const json&, CoreSession&) -> json { throw 42; });
SyncCommand needsText({.name = "test.needsText"}, [](const json& args, CoreSession&) -> json {
  return requireString(args, "text");
});
// On an empty object, at() throws the JSON library's own exception, not a CommandError.
SyncCommand badJsonAccess({.name = "test.badJson"}, [](const json& args, CoreSession&) -> json {
  return args.at("missing").get<int>();
});
// The 7 comes out as {"version": 7} in the "changed" event.
SyncCommand emits({.name = "test.emit"}, [](const json&, CoreSession& s) -> json {
  s.notifyChanged(7);
  return nullptr;
});
// Settles later, from another task on the core thread.
AsyncCommand later({.name = "test.later"}, [](std::shared_ptr<Call> call) {
  // The lambda holds its own reference to the call, which keeps it alive after the handler has
  // returned and until the posted task runs.
  call->session().thread().post([call] { call->resolve("done"); });
});
// Lets its reference go without settling the call. The caller must then get a failure instead of
// waiting forever.
AsyncCommand dropped({.name = "test.dropped"}, [](std::shared_ptr<Call>) {});
// Per-area state survives between commands.
struct Counter {
  int n = 0;
};
// The session hands out the same Counter each time, so two calls give 1 and then 2.
SyncCommand count({.name = "test.count"}, [](const json&, CoreSession& s) -> json { return ++s.service<Counter>().n; });

class DispatcherTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no session state such as the counter passes
  // from one test to the next.
  Core core{CoreConfig{}};
};
}  // namespace

TEST_F(DispatcherTest, ResolvesWithTheCommandsResult) {
  auto out = core.invokeAndWait("test.echo", {{"a", 1}});
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.value, (json{{"a", 1}}));
  // Missing arguments arrive as an empty object.
  EXPECT_EQ(core.invokeAndWait("test.echo", nullptr).value, json::object());
}

TEST_F(DispatcherTest, MapsEveryTypedErrorToItsObject) {
  struct Case {
    const char* command;
    json expected;
  };
  // Whole objects are compared, so a member that is missing, extra or absent instead of null fails
  // the row.
  const Case cases[] = {
      {"test.api",
       {{"name", "ApiError"}, {"message", "Your session has expired."}, {"code", "token_expired"}, {"status", 401},
        {"body", {{"code", "token_expired"}}}}},
      {"test.conflict",
       {{"name", "ConflictError"}, {"message", "Someone else changed this item."}, {"code", "conflict"},
        {"status", 409}, {"body", nullptr}, {"current", {{"id", "i1"}, {"revision", 4}}}}},
      {"test.code",
       {{"name", "NeedsDeviceCode"}, {"message", "Enter the code we sent."}, {"code", nullptr}, {"status", nullptr},
        {"body", nullptr}, {"pendingId", "p-1"}, {"maskedEmail", "a•••@example.com"}, {"email", "ann@example.com"}}},
      {"test.decrypt",
       {{"name", "DecryptError"}, {"message", "This item could not be decrypted."}, {"code", "decrypt"},
        {"status", nullptr}, {"body", nullptr}}},
      {"test.realDecrypt",
       {{"name", "DecryptError"}, {"message", "Decryption failed: wrong key or damaged data"}, {"code", "decrypt"},
        {"status", nullptr}, {"body", nullptr}}},
      {"test.plain",
       {{"name", "Error"}, {"message", "Plain sentence."}, {"code", nullptr}, {"status", nullptr}, {"body", nullptr}}},
      {"test.other",
       {{"name", "Error"}, {"message", "Something went wrong."}, {"code", nullptr}, {"status", nullptr},
        {"body", nullptr}}},
  };
  for (const auto& c : cases) {
    auto out = core.invokeAndWait(c.command, json::object());
    EXPECT_FALSE(out.ok) << c.command;
    EXPECT_EQ(out.value, c.expected) << c.command;
  }
}

TEST_F(DispatcherTest, RefusesUnknownCommandsAndMalformedArguments) {
  auto unknown = core.invokeAndWait("noSuchThing", {});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value["code"], "unknown_command");

  // The echo command would accept any of these, so the refusal has to come from the dispatcher
  // before the handler runs.
  for (json args : {json::array({1}), json("text"), json(3)}) {
    auto out = core.invokeAndWait("test.echo", args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value["code"], "bad_arguments");
  }
  // A member of the wrong kind is reported just like a missing one.
  auto missing = core.invokeAndWait("test.needsText", {{"text", 5}});
  EXPECT_EQ(missing.value["code"], "bad_arguments");
  EXPECT_EQ(missing.value["message"], "Missing text argument: text");
  // The JSON library's own texts describe internals; the UI gets a plain bad_arguments.
  auto internal = core.invokeAndWait("test.badJson", {});
  EXPECT_EQ(internal.value["code"], "bad_arguments");
  EXPECT_EQ(internal.value["message"], "The command's arguments are not valid.");
}

TEST_F(DispatcherTest, AsyncCommandsSettleLaterOrFailWhenDropped) {
  auto later = core.invokeAndWait("test.later", {});
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(later.value, "done");
  auto dropped = core.invokeAndWait("test.dropped", {});
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.value["message"], "Something went wrong.");
}

TEST_F(DispatcherTest, RunsCommandsOnTheCoreThreadAndKeepsAreaState) {
  bool onCore = false;
  // runAndWait returns after the lambda has run, so onCore is set before it is read. The same
  // question asked from the test's own thread must give false.
  core.thread().runAndWait([&] { onCore = core.thread().onCoreThread(); });
  EXPECT_TRUE(onCore);
  EXPECT_FALSE(core.thread().onCoreThread());
  EXPECT_EQ(core.invokeAndWait("test.count", {}).value, 1);
  EXPECT_EQ(core.invokeAndWait("test.count", {}).value, 2);
}

TEST_F(DispatcherTest, ChangedEventsReachEverySubscriber) {
  // A promise can be set once, so a second "changed" event to the same subscriber would throw. The
  // get calls below block until the event arrives, so the test does not depend on when it is
  // delivered.
  std::promise<json> first, second;
  // Other event names are ignored, since they would use up the promise.
  auto a = core.events().subscribe([&](const std::string& name, const json& p) {
    if (name == "changed") first.set_value(p);
  });
  auto b = core.events().subscribe([&](const std::string& name, const json& p) {
    if (name == "changed") second.set_value(p);
  });
  core.invokeAndWait("test.emit", {});
  EXPECT_EQ(first.get_future().get(), (json{{"version", 7}}));
  EXPECT_EQ(second.get_future().get(), (json{{"version", 7}}));
  // Both callbacks refer to promises on this stack frame, and the core outlives the test body, so
  // they are removed before the promises go.
  core.events().unsubscribe(a);
  core.events().unsubscribe(b);
}
