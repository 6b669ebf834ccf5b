// The bridge's gatekeeping: the allowed-command table, the window binding, argument checks
// and the exact refusal texts the interface relies on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/acl.hpp"
#include "bridge/args.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using bridge::Outcome;
using nlohmann::json;
using ::testing::HasSubstr;

// A stand-in for the loopback command, checking its arguments the way the real one does.
void add_loopback_stub(bridge::Router& router, int& runs) {
  // The counter is captured by reference and must outlive the router's use of the handler.
  router.add("google_oauth_loopback", [&runs](const bridge::Call& call, bridge::Reply reply) {
    bridge::Args in(call);
    const auto client_id = in.string("clientId");
    const auto challenge = in.string("codeChallenge");
    // Both arguments are read before the single check, because Args keeps the error of a failed
    // read. The counter rises only after this point, so it counts calls whose arguments were
    // accepted.
    if (!in) return reply(Outcome::failure(in.error()));
    ++runs;
    reply(Outcome::success({{"clientId", client_id}}));
  });
}

// One refused call and its expected answer. `window` is the label the call claims to come from,
// and `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct Refusal {
  const char* name;
  const char* command;
  json args;
  const char* window;
  const char* error;
};

class BridgeRefusals : public ::testing::TestWithParam<Refusal> {};

// Sends one call through the full harness and checks the answer as well as the absence of side
// effects. An exact comparison is used because the interface depends on the wording.
TEST_P(BridgeRefusals, AnswerTheExactText) {
  const Refusal& r = GetParam();
  testing::TempDir home;
  testing::Harness h(home.path());
  int loopback_runs = 0;
  // With the stub registered, the refusals of the loopback command in this table come from the
  // window or the arguments, not from a missing handler.
  add_loopback_stub(h.router, loopback_runs);
  // A handler registered under a refused name must still never run.
  bool refused_handler_ran = false;
  h.router.add("plugin:fs|remove", [&](const bridge::Call&, bridge::Reply reply) {
    refused_handler_ran = true;
    reply(Outcome::success());
  });
  // This name is unknown to the command table, so its case shows that registering a handler does
  // not by itself make a command callable.
  h.router.add("plugin:secret|run", [&](const bridge::Call&, bridge::Reply reply) {
    refused_handler_ran = true;
    reply(Outcome::success());
  });

  auto outcome = h.call(r.command, r.args, r.window);

  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, r.error);
  EXPECT_FALSE(refused_handler_ran);
  // Zero holds for the wrong-window case, where the handler is not reached, and for the
  // missing-argument case, where it returns before counting.
  EXPECT_EQ(loopback_runs, 0);
  // The opener cases must be stopped before the platform is asked to open anything.
  EXPECT_TRUE(h.platform.opened.empty());
}

// The cases follow the stages of a call. Names that are neither known nor registered are "not
// found", while known but ungranted names, and granted ones from another window, are "not allowed
// by ACL". Calls that pass those checks can still fail on their arguments, and the last two reach
// a placeholder that reports them as unsupported. The wrong-window cases carry well-formed
// arguments, so that the window is the only reason left for refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeRefusals,
    ::testing::Values(
        Refusal{"UnknownPlugin", "plugin:nothing|here", json::object(), "main",
                "Command plugin:nothing|here not found"},
        Refusal{"UnknownPlainName", "delete_everything", json::object(), "main",
                "Command delete_everything not found"},
        Refusal{"OwnCommandIsCaseSensitive", "Google_OAuth_Loopback", json::object(), "main",
                "Command Google_OAuth_Loopback not found"},
        Refusal{"UnknownOperationOfKnownService", "plugin:store|explode", json::object(), "main",
                "Command plugin:store|explode not found"},
        Refusal{"RegisteredButUnknownToTable", "plugin:secret|run", json::object(), "main",
                "Command plugin:secret|run not allowed by ACL"},
        Refusal{"FsRemove", "plugin:fs|remove", json{{"path", "/tmp/x"}}, "main",
                "Command plugin:fs|remove not allowed by ACL"},
        Refusal{"FsRename", "plugin:fs|rename", json::object(), "main",
                "Command plugin:fs|rename not allowed by ACL"},
        Refusal{"WindowClose", "plugin:window|close", json::object(), "main",
                "Command plugin:window|close not allowed by ACL"},
        Refusal{"OpenerOpenPath", "plugin:opener|open_path", json{{"path", "/bin/sh"}}, "main",
                "Command plugin:opener|open_path not allowed by ACL"},
        Refusal{"StoreFromOtherWindow", "plugin:store|set",
                json{{"rid", 1}, {"key", "k"}, {"value", 1}}, "popup",
                "Command plugin:store|set not allowed by ACL"},
        Refusal{"OpenerFromOtherWindow", "plugin:opener|open_url",
                json{{"url", "https://example.com"}}, "",
                "Command plugin:opener|open_url not allowed by ACL"},
        Refusal{"OwnCommandFromOtherWindow", "google_oauth_loopback",
                json{{"clientId", "c"}, {"codeChallenge", "x"}}, "frame",
                "Command google_oauth_loopback not allowed by ACL"},
        Refusal{"OwnCommandMissingChallenge", "google_oauth_loopback", json{{"clientId", "c"}},
                "main", "command google_oauth_loopback missing required key codeChallenge"},
        Refusal{"StoreLoadMissingPath", "plugin:store|load", json::object(), "main",
                "command plugin:store|load missing required key path"},
        Refusal{"OpenUrlWrongType", "plugin:opener|open_url", json{{"url", 3}}, "main",
                "invalid args `url` for command `plugin:opener|open_url`: invalid type: "
                "integer `3`, expected a string"},
        Refusal{"StoreGetRidAsString", "plugin:store|get", json{{"rid", "1"}, {"key", "k"}}, "main",
                "invalid args `rid` for command `plugin:store|get`: invalid type: string \"1\", "
                "expected a non-negative integer"},
        Refusal{"ArgsNotAnObject", "plugin:store|load", json::array({"auth.json"}), "main",
                "command plugin:store|load missing required key path"},
        Refusal{"TrayNew", "plugin:tray|new", json::object(), "main",
                "plugin:tray|new is not supported by the Quorbell desktop shell on this platform"},
        Refusal{"MenuPopup", "plugin:menu|popup", json::object(), "main",
                "plugin:menu|popup is not supported by the Quorbell desktop shell on this "
                "platform"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the refusals: a granted command from the expected window runs and its result
// comes back.
TEST(Bridge, AllowedOperationReachesItsHandler) {
  testing::TempDir home;
  testing::Harness h(home.path());
  // The id returned by load is what set and get use to find the store, so the calls must come in
  // this order.
  const auto rid = h.ok("plugin:store|load", {{"path", "auth.json"}});
  EXPECT_EQ(h.ok("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", {{"a", 1}}}}), json());
  // A successful get answers with a pair, here the stored object followed by true.
  EXPECT_EQ(h.ok("plugin:store|get", {{"rid", rid}, {"key", "k"}}),
            json::array({{{"a", 1}}, true}));

  int runs = 0;
  add_loopback_stub(h.router, runs);
  EXPECT_EQ(h.ok("google_oauth_loopback", {{"clientId", "id-1"}, {"codeChallenge", "abc"}}),
            json({{"clientId", "id-1"}}));
  // Checks that the handler ran once, not merely that a matching answer came back.
  EXPECT_EQ(runs, 1);
}

// The harness registers no loopback handler. The arguments here are valid, so the answer shows
// that a granted command without a handler reads as "not found", not as an ACL refusal.
TEST(Bridge, OwnCommandWithoutHandlerIsNotFound) {
  testing::TempDir home;
  testing::Harness h(home.path());
  EXPECT_EQ(h.error("google_oauth_loopback", {{"clientId", "c"}, {"codeChallenge", "x"}}),
            "Command google_oauth_loopback not found");
}

// Every operation of the table is served once the services are registered; only the ones
// with no meaning here answer "not supported", and none of them is refused or unknown.
TEST(Bridge, EveryTableOperationHasAHandler) {
  testing::TempDir home;
  testing::Harness h(home.path());
  const std::vector<std::string> unsupported_services = {"plugin:menu|", "plugin:tray|",
                                                         "plugin:image|"};
  // Growing the table is a security decision: this count changes only with it.
  ASSERT_EQ(bridge::acl::table().size(), 125u);
  for (const std::string& command : bridge::acl::table()) {
    // Empty arguments are enough, since an argument error still proves that a handler was reached.
    // Only the two texts excluded below would mean that the command was not served.
    auto outcome = h.call(command, json::object());
    // Two window operations are placeholders as well, although the rest of their service is not,
    // so they are listed by full name.
    const bool placeholder =
        std::any_of(unsupported_services.begin(), unsupported_services.end(),
                    [&](const std::string& p) { return command.starts_with(p); }) ||
        command == "plugin:window|activity_name" || command == "plugin:window|scene_identifier";
    SCOPED_TRACE(command);
    EXPECT_THAT(outcome.error, ::testing::Not(HasSubstr("not found")));
    EXPECT_THAT(outcome.error, ::testing::Not(HasSubstr("not allowed by ACL")));
    // Comparing the two booleans checks both directions: a placeholder must give the unsupported
    // text, and a real operation must not.
    EXPECT_EQ(outcome.error == bridge::acl::unsupported_message(command), placeholder);
  }
}

// Samples both sides of the table, so that moving a command from one side to the other shows up by
// name and not only as a changed count.
TEST(Bridge, TableHoldsTheListedOperationsOnly) {
  for (const char* allowed :
       {"plugin:store|save", "plugin:fs|write_file", "plugin:path|join", "plugin:event|unlisten",
        "plugin:app|shell_version", "plugin:window|internal_toggle_maximize",
        "plugin:resources|close", "plugin:webview|internal_toggle_devtools",
        "plugin:image|from_path", "plugin:deep-link|get_current", "plugin:dialog|message"}) {
    EXPECT_TRUE(bridge::acl::in_table(allowed)) << allowed;
  }
  for (const char* refused :
       {"plugin:fs|remove", "plugin:fs|write_text_file", "plugin:fs|stat", "plugin:dialog|ask",
        "plugin:deep-link|register", "plugin:window|set_title", "plugin:webview|print",
        "plugin:app|app_hide"}) {
    EXPECT_FALSE(bridge::acl::in_table(refused)) << refused;
    // Being known while outside the table is what separates "not allowed by ACL" from "not found".
    // "plugin:fs|stat" is such a name.
    EXPECT_TRUE(bridge::acl::is_known(refused)) << refused;
  }
  // The own command is allowed but is not a table row.
  const auto table = bridge::acl::table();
  EXPECT_EQ(std::find(table.begin(), table.end(), "google_oauth_loopback"), table.end());
  // The check must therefore grant this command by a path other than the table lookup.
  EXPECT_EQ(bridge::acl::check("google_oauth_loopback", "main"), bridge::acl::Verdict::allowed);
}

// Covers a handler that answers twice, one that never answers, one that throws and one that
// answers after returning. The router is used without the harness, so only these four handlers
// exist.
TEST(Bridge, EveryCallIsAnsweredExactlyOnce) {
  bridge::Router router;
  bridge::Reply kept;
  // The second reply must be dropped. If it got through, the loop below would see two answers
  // instead of one.
  router.add("plugin:app|name", [](const bridge::Call&, bridge::Reply reply) {
    reply(Outcome::success(1));
    reply(Outcome::success(2));
  });
  // The reply is destroyed unused when the handler returns, and the caller must still get an
  // answer.
  router.add("plugin:app|version", [](const bridge::Call&, bridge::Reply) {});
  // The exception must not leave dispatch. Its text becomes the end of the failure message.
  router.add("plugin:app|identifier",
             [](const bridge::Call&, bridge::Reply) { throw std::runtime_error("boom"); });
  // Moving the reply out keeps it alive after the handler returns, so the call stays open instead
  // of being reported as ended without a result.
  router.add("plugin:app|bundle_type",
             [&kept](const bridge::Call&, bridge::Reply reply) { kept = std::move(reply); });

  struct Case {
    const char* command;
    bool ok;
    std::string text;
  };
  for (const Case& c :
       {Case{"plugin:app|name", true, "1"},
        Case{"plugin:app|version", false, "Command plugin:app|version ended without a result"},
        Case{"plugin:app|identifier", false, "Command plugin:app|identifier failed: boom"}}) {
    std::vector<Outcome> answers;
    bridge::Call call;
    call.command = c.command;
    // The window is left at its default, which the router accepts for these commands.
    router.dispatch(call, [&](Outcome o) { answers.push_back(std::move(o)); });
    // Stops here when the count is wrong, because the checks below index the first answer.
    ASSERT_EQ(answers.size(), 1u) << c.command;
    EXPECT_EQ(answers[0].ok, c.ok) << c.command;
    // A value is compared in its JSON form, so the number 1 appears as "1"; a failure is compared
    // by its message.
    EXPECT_EQ(answers[0].ok ? answers[0].value.dump() : answers[0].error, c.text);
  }

  // A handler that answers later answers through the reply it kept.
  std::vector<Outcome> later;
  bridge::Call call;
  call.command = "plugin:app|bundle_type";
  router.dispatch(call, [&](Outcome o) { later.push_back(std::move(o)); });
  // Nothing may arrive while the reply is only kept. The first use then answers the call, and the
  // second is ignored.
  EXPECT_TRUE(later.empty());
  kept(Outcome::success("late"));
  kept(Outcome::success("again"));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].value, "late");
}

// Sends one value of each JSON type to a string argument. Scalars are quoted in the message, while
// arrays and objects are named by kind only, so their contents do not appear.
TEST(Bridge, WrongTypeReasonsNameWhatArrived) {
  struct Case {
    json value;
    const char* reason;
  };
  for (const Case& c : {
           Case{3, "invalid type: integer `3`, expected a string"},
           Case{-2, "invalid type: integer `-2`, expected a string"},
           Case{1.5, "invalid type: floating point `1.5`, expected a string"},
           Case{true, "invalid type: boolean `true`, expected a string"},
           Case{nullptr, "invalid type: null, expected a string"},
           Case{json::array({1}), "invalid type: a sequence, expected a string"},
           Case{json::object(), "invalid type: a map, expected a string"},
       }) {
    bridge::Call call;
    call.command = "plugin:path|normalize";
    call.args = {{"path", c.value}};
    // A new reader is needed for each value, since an error from an earlier one would remain in
    // it.
    bridge::Args in(call);
    (void)in.string("path");
    EXPECT_EQ(in.error(),
              std::string("invalid args `path` for command `plugin:path|normalize`: ") + c.reason)
        << c.value.dump();
  }
  // A long string is cut, so that a secret sent in the wrong place is not echoed whole.
  bridge::Call call;
  call.command = "plugin:store|get";
  // The 200 characters are far above the limit, so the cut must show in the message.
  call.args = {{"rid", std::string(200, 's')}, {"key", "k"}};
  bridge::Args in(call);
  (void)in.unsigned_integer("rid");
  // The message keeps 40 characters followed by "...". The next check rules out a run of 41, which
  // would mean that more of the value had leaked through.
  EXPECT_THAT(in.error(), HasSubstr("string \"" + std::string(40, 's') + "...\""));
  EXPECT_THAT(in.error(), ::testing::Not(HasSubstr(std::string(41, 's'))));
}

// An optional argument may be missing or null, and both read as no value without an error. A
// present value of the wrong type also reads as no value, but records an error.
TEST(Bridge, OptionalArgumentsAcceptAbsenceAndNullOnly) {
  bridge::Call call;
  call.command = "plugin:path|basename";
  call.args = {{"ext", nullptr}, {"n", 2}};
  bridge::Args in(call);
  EXPECT_EQ(in.optional_string("ext"), std::nullopt);
  EXPECT_EQ(in.optional_string("missing"), std::nullopt);
  // This has to come before "n" is read, as that read leaves the reader in its failed state.
  EXPECT_TRUE(in.ok());
  // The return value alone looks the same as for an absent argument, so callers must also check
  // the reader's state.
  EXPECT_EQ(in.optional_string("n"), std::nullopt);
  EXPECT_EQ(in.error(),
            "invalid args `n` for command `plugin:path|basename`: invalid type: integer `2`, "
            "expected a string");
}

}  // namespace
}  // namespace qb
