// Events to the page, and deep links that arrive through them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/events.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using nlohmann::json;

// The outer braces hold one key and value pair, so this becomes a JSON object, not an array.
json any_target() { return {{"kind", "Any"}}; }

// The handler numbers are chosen by the caller and come back with each delivery, while the id
// returned by listen is a separate value that unlisten needs.
TEST(Events, ListenersReceiveUntilTheyUnlisten) {
  testing::TempDir home;
  testing::Harness h(home.path());
  const auto a =
      h.ok("plugin:event|listen",
           {{"event", "quorbell-plan-limit"}, {"target", any_target()}, {"handler", 41}});
  const auto b =
      h.ok("plugin:event|listen",
           {{"event", "quorbell-plan-limit"}, {"target", any_target()}, {"handler", 42}});
  h.ok("plugin:event|listen", {{"event", "other"}, {"target", any_target()}, {"handler", 43}});
  ASSERT_NE(a, b);

  // Three listeners are registered by now, but the one with handler 43 waits for another event, so
  // two deliveries are expected, in the order of registration.
  h.ok("plugin:event|emit", {{"event", "quorbell-plan-limit"}, {"payload", {{"limit", 3}}}});
  ASSERT_EQ(h.delivered.size(), 2u);
  EXPECT_EQ(h.delivered[0].handler, 41u);
  EXPECT_EQ(h.delivered[0].message,
            json({{"event", "quorbell-plan-limit"}, {"id", a}, {"payload", {{"limit", 3}}}}));
  EXPECT_EQ(h.delivered[1].handler, 42u);
  EXPECT_EQ(h.delivered[1].message["id"], b);

  h.ok("plugin:event|unlisten", {{"event", "quorbell-plan-limit"}, {"eventId", a}});
  // Unlistening under another event name does not remove b.
  h.ok("plugin:event|unlisten", {{"event", "other"}, {"eventId", b}});
  // Without clearing, the two deliveries above would be counted again. A count of one now shows
  // that a is gone and that b survived the unlisten sent under the wrong event name.
  h.delivered.clear();
  h.ok("plugin:event|emit", {{"event", "quorbell-plan-limit"}});
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_EQ(h.delivered[0].handler, 42u);
  // A default-constructed json is null, so an emit without a payload has to read back as null.
  EXPECT_EQ(h.delivered[0].message["payload"], json());

  // Listener b is still registered here, so silence after this call shows that forgetting the page
  // drops the listeners nobody removed.
  h.services().forget_page();
  h.delivered.clear();
  h.ok("plugin:event|emit", {{"event", "quorbell-plan-limit"}});
  EXPECT_TRUE(h.delivered.empty());
}

TEST(Events, ArgumentChecks) {
  testing::TempDir home;
  testing::Harness h(home.path());
  EXPECT_EQ(h.error("plugin:event|listen", {{"event", "x"}, {"target", any_target()}}),
            "command plugin:event|listen missing required key handler");
  // This call also lacks a target, yet the error has to name the event. Only the start of the
  // message is compared, which leaves its detail free to change.
  EXPECT_THAT(h.error("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}),
              ::testing::StartsWith("invalid args `event` for command `plugin:event|listen`"));
  EXPECT_THAT(h.error("plugin:event|listen",
                      {{"event", "x"}, {"target", {{"kind", "Martian"}}}, {"handler", 1}}),
              ::testing::StartsWith("invalid args `target`"));
  EXPECT_EQ(h.error("plugin:event|unlisten", {{"event", "x"}}),
            "command plugin:event|unlisten missing required key eventId");
}

// Works on the hub directly, without the bridge. Any matches from either side and AnyLabel matches
// on the label alone, but a Window and a Webview stay apart even when both are labelled main.
TEST(Events, TargetsChooseTheListeners) {
  struct Case {
    services::EventTarget emitted;
    services::EventTarget listener;
    bool reaches;
  };
  const services::EventTarget any{"Any", ""};
  const services::EventTarget main_window{"Window", "main"};
  const services::EventTarget main_webview{"Webview", "main"};
  const services::EventTarget other_window{"Window", "other"};
  const services::EventTarget label_main{"AnyLabel", "main"};
  for (const Case& c :
       {Case{any, main_window, true}, Case{main_window, any, true},
        Case{main_window, main_window, true}, Case{main_window, main_webview, false},
        Case{other_window, main_window, false}, Case{label_main, main_webview, true},
        Case{main_webview, label_main, true}, Case{label_main, other_window, false}}) {
    std::vector<std::uint64_t> got;
    // Each row gets its own hub, so a listener from an earlier row cannot answer for this one. The
    // callback writes to got by reference, which is why got is declared first.
    services::EventHub hub([&](std::uint64_t handler, const json&) { got.push_back(handler); });
    hub.listen("e", c.listener, 7);
    hub.emit_to(c.emitted, "e", 1);
    EXPECT_EQ(!got.empty(), c.reaches) << c.emitted.kind << ":" << c.emitted.label << " -> "
                                       << c.listener.kind << ":" << c.listener.label;
  }
}

TEST(Events, EmitToThroughTheBridge) {
  testing::TempDir home;
  testing::Harness h(home.path());
  h.ok("plugin:event|listen",
       {{"event", "e"}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 1}});
  h.ok("plugin:event|emit_to",
       {{"target", {{"kind", "Window"}, {"label", "other"}}}, {"event", "e"}, {"payload", 1}});
  EXPECT_TRUE(h.delivered.empty());
  // A bare string is accepted as a target too and reaches the Window listener labelled main.
  // Payload 2 identifies this emit, since payload 1 went to a window nobody listens on.
  h.ok("plugin:event|emit_to", {{"target", "main"}, {"event", "e"}, {"payload", 2}});
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_EQ(h.delivered[0].message["payload"], 2);
}

TEST(DeepLinks, StartingUrlsAndLaterOnes) {
  testing::TempDir home;
  testing::Harness h(home.path());
  // Before any URL is set the answer is null, not an empty array.
  EXPECT_EQ(h.ok("plugin:deep-link|get_current"), json());

  // The plain file path is filtered out, so arguments of both kinds can be passed in together.
  h.services().deep_links().set_initial({"/home/u/file.txt", "quorbell://auth?code=1"});
  EXPECT_EQ(h.ok("plugin:deep-link|get_current"), json::array({"quorbell://auth?code=1"}));

  const auto id =
      h.ok("plugin:event|listen",
           {{"event", "deep-link://new-url"}, {"target", any_target()}, {"handler", 9}});
  // The scheme is matched without regard to case, but the URL is passed on as spelled. The foreign
  // URL is dropped from the payload and does not suppress the event.
  h.services().deep_links().deliver({"QUORBELL://reset?token=abc", "https://evil.example"});
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_EQ(h.delivered[0].handler, 9u);
  EXPECT_EQ(h.delivered[0].message,
            json({{"event", "deep-link://new-url"},
                  {"id", id},
                  {"payload", json::array({"QUORBELL://reset?token=abc"})}}));
  // Nothing of the own scheme: no event.
  h.services().deep_links().deliver({"https://example.com"});
  // The list was not cleared, so one is still the earlier delivery.
  EXPECT_EQ(h.delivered.size(), 1u);
  // The starting URLs stay what they were.
  EXPECT_EQ(h.ok("plugin:deep-link|get_current"), json::array({"quorbell://auth?code=1"}));
}

TEST(App, FactsAndListeners) {
  testing::TempDir home;
  testing::Harness h(home.path());
  EXPECT_EQ(h.ok("plugin:app|name"), "Quorbell");
  EXPECT_EQ(h.ok("plugin:app|version"), "1.0.0");
  EXPECT_EQ(h.ok("plugin:app|identifier"), "com.quorbell.desktop");
  EXPECT_EQ(h.ok("plugin:app|supports_multiple_windows"), false);
  const auto id = h.ok("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 3}});
  // App listeners are not page events of the same name.
  h.ok("plugin:event|emit", {{"event", "back-button"}});
  EXPECT_TRUE(h.delivered.empty());
  // Removal takes the event name together with the id that registration returned.
  h.ok("plugin:app|remove_listener", {{"event", "back-button"}, {"id", id}});
  EXPECT_EQ(h.services().events().size(), 0u);
}

}  // namespace
}  // namespace qb
