// The wire form between the injected script and the shell, and the caller check it carries.

#include <gtest/gtest.h>

#include <glib.h>

#include "bridge/bridge_script.hpp"
#include "bridge/message.hpp"

namespace qb::bridge {
namespace {

// Passes message text to the bridge's parsing and refusing functions and compares the exact
// strings that come back. parse_message checks a call against kKey and yields either the call or
// an error text, while refuse_page_message takes no key and yields an error text. The last test
// covers the other direction: outcomes written as JSON and the scripts given to the page.
constexpr const char* kKey = "k3y";

struct Case {
  const char* text;
  const char* error;
};

// The key is checked before the command, so a wrong key gives the ACL error even when no command
// can be read, and a missing command is "not found" only once the key matched.
TEST(BridgeMessage, CallsWithoutTheRunsKeyAreRefused) {
  // "k3" is a prefix of the key, so matching the leading characters is not enough; the numeric key
  // is refused rather than raising a type error.
  const Case cases[] = {
      {R"({"key":"other","command":"plugin:store|load","args":{}})",
       "Command plugin:store|load not allowed by ACL"},
      {R"({"command":"plugin:store|load"})", "Command plugin:store|load not allowed by ACL"},
      {R"({"key":"k3","command":"plugin:store|load"})",
       "Command plugin:store|load not allowed by ACL"},
      {R"({"key":123,"command":"x"})", "Command x not allowed by ACL"},
      {"not json", "Command (unknown) not allowed by ACL"},
      {R"(["k3y"])", "Command (unknown) not allowed by ACL"},
      {R"({"key":"k3y"})", "Command (unknown) not found"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_message(c.text, kKey);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(BridgeMessage, ThePageWorldHandlerRefusesEvenACallWithTheRunsKey) {
  const char* keyed = R"({"key":"k3y","command":"plugin:store|load","args":{"path":"auth.json"}})";
  // The same text passes here, so the refusal below comes from the handler and not from the
  // message.
  ASSERT_TRUE(parse_message(keyed, kKey));  // a call on the bridge world's handler
  const Case cases[] = {
      {keyed, "Command plugin:store|load not allowed by ACL"},
      {R"({"key":"k3y"})", "Command (unknown) not allowed by ACL"},
      {"", "Command (unknown) not allowed by ACL"},
  };
  for (const auto& c : cases) EXPECT_EQ(refuse_page_message(c.text), c.error) << c.text;
}

TEST(BridgeMessage, NamedArgumentsAndRawBodies) {
  auto named = parse_message(
      R"({"key":"k3y","command":"plugin:store|get","args":{"rid":1,"key":"a"}})", kKey);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->command, "plugin:store|get");
  EXPECT_EQ(named->args["rid"], 1);

  // The length is given because the first byte is NUL; without it the string would be empty.
  const std::string bytes("\x00\xff\x10 raw", 7);
  char* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  const std::string text =
      std::string(R"({"key":"k3y","command":"plugin:fs|write_file","body":")") + encoded +
      R"(","headers":{"path":"%2Ftmp%2Fa","options":"{}","n":1}})";
  g_free(encoded);
  auto raw = parse_message(text, kKey);
  ASSERT_TRUE(raw);
  const auto& call = *raw;
  EXPECT_EQ(call.body, bytes);
  EXPECT_EQ(call.headers.at("path"), "%2Ftmp%2Fa");
  EXPECT_EQ(call.headers.count("n"), 0u);  // only string headers are kept
}

TEST(BridgeMessage, OutcomesAndScripts) {
  EXPECT_EQ(encode_outcome(Outcome::success(nlohmann::json::array({1, true}))),
            R"({"ok":true,"value":[1,true]})");
  EXPECT_EQ(encode_outcome(Outcome::failure("Command x not found")),
            R"({"error":"Command x not found","ok":false})");
  // A lone 0xff is not valid UTF-8, so it comes out as U+FFFD, bytes EF BF BD, where a strict JSON
  // dump would throw.
  EXPECT_EQ(encode_outcome(Outcome::failure("bad \xff byte")),
            "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}");

  const auto a = make_caller_key();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, make_caller_key());
  const auto script = bridge_world_script(a);
  EXPECT_NE(script.find("'" + a + "'"), std::string::npos);
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
  // The page world's script carries no key at all.
  EXPECT_EQ(page_script().find(a), std::string::npos);
  EXPECT_EQ(page_script().find("@KEY@"), std::string::npos);
  EXPECT_EQ(callback_script(7, R"({"event":"e"})"),
            R"(window.__QUORBELL__ && window.__QUORBELL__.runCallback(7, {"event":"e"});)");
}

}  // namespace
}  // namespace qb::bridge
