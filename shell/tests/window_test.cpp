// Window and web-view queries, the two toggles, and message dialogs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/window.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using nlohmann::json;

// State is written straight into the platform object and then read back through commands, so each
// expectation shows that a query reports the platform's current value. Calls without a label still
// get an answer.
TEST(Window, QueriesAnswerFromThePlatform) {
  testing::TempDir home;
  testing::Harness h(home.path());
  h.platform.state.title = "Quorbell";
  h.platform.state.inner_size = {2560, 1640};
  h.platform.state.scale_factor = 2;
  h.platform.state.maximized = true;
  h.platform.state.theme = "dark";
  EXPECT_EQ(h.ok("plugin:window|title", {{"label", "main"}}), "Quorbell");
  EXPECT_EQ(h.ok("plugin:window|inner_size"), json({{"width", 2560}, {"height", 1640}}));
  EXPECT_EQ(h.ok("plugin:window|scale_factor"), 2.0);
  EXPECT_EQ(h.ok("plugin:window|is_maximized"), true);
  EXPECT_EQ(h.ok("plugin:window|theme"), "dark");
  EXPECT_EQ(h.ok("plugin:window|get_all_windows"), json::array({"main"}));
  // The label is checked even for a plain query: an unknown one gives an error that names it, not
  // the main window's title.
  EXPECT_EQ(h.error("plugin:window|title", {{"label", "settings"}}), "window not found: settings");
  EXPECT_EQ(h.error("plugin:window|activity_name"),
            "plugin:window|activity_name is not supported by the Quorbell desktop shell on this "
            "platform");
}

TEST(Window, MaximizeToggleRespectsResizable) {
  testing::TempDir home;
  testing::Harness h(home.path());
  h.ok("plugin:window|internal_toggle_maximize", {{"label", "main"}});
  EXPECT_EQ(h.platform.maximize_toggles, 1);
  // Clearing the flag turns the second toggle into a quiet no-op: the command still succeeds, but
  // the count stays at 1.
  h.platform.state.resizable = false;
  h.ok("plugin:window|internal_toggle_maximize", {{"label", "main"}});
  EXPECT_EQ(h.platform.maximize_toggles, 1);
}

TEST(Window, MonitorFromPoint) {
  testing::TempDir home;
  testing::Harness h(home.path());
  services::MonitorInfo left;
  left.name = "left";
  left.size = {1920, 1080};
  services::MonitorInfo right;
  right.name = "right";
  right.position = {1920, 0};
  right.size = {3840, 2160};
  right.scale_factor = 2;
  // The screens sit side by side: left spans x from 0 up to 1920, and right spans 1920 up to 5760
  // (1920 + 3840). The scale factor of 2 does not shrink the right one.
  h.platform.screens = {left, right};
  struct Case {
    double x, y;
    json name;
  };
  // Edges are half-open: 1919.5 is still on the left screen, 1920 is already on the right one, and
  // 5760 is past the end. The point (100, 1080) lies just below the shorter left screen, so it
  // belongs to none.
  for (const Case& c : {Case{0, 0, "left"}, Case{1919.5, 1079, "left"}, Case{1920, 0, "right"},
                        Case{5759, 2159, "right"}, Case{5760, 0, nullptr}, Case{100, 1080, nullptr},
                        Case{-1, 5, nullptr}}) {
    auto m = h.ok("plugin:window|monitor_from_point", {{"x", c.x}, {"y", c.y}});
    // A point off every screen gives null, which equals the nullptr held in the case.
    EXPECT_EQ(m.is_null() ? json() : m["name"], c.name) << c.x << "," << c.y;
  }
  EXPECT_EQ(h.ok("plugin:window|available_monitors")[1]["scaleFactor"], 2.0);
}

TEST(Webview, DevtoolsOnlyWhenAskedFor) {
  testing::TempDir home;
  testing::Harness h(home.path());
  EXPECT_EQ(h.error("plugin:webview|internal_toggle_devtools"),
            "the web inspector is not enabled for this run");
  // The refusal comes before the platform is asked to toggle anything.
  EXPECT_EQ(h.platform.devtools_toggles, 0);
  // The flag is read at call time, so setting it after the harness is built is enough.
  h.platform.developer_extras = true;
  h.ok("plugin:webview|internal_toggle_devtools");
  EXPECT_EQ(h.platform.devtools_toggles, 1);
  EXPECT_EQ(h.ok("plugin:webview|webview_size"), json({{"width", 1280}, {"height", 820}}));
  EXPECT_EQ(h.ok("plugin:webview|get_all_webviews"),
            json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
}

TEST(MessageDialog, AnswersThePressedLabel) {
  struct Case {
    const char* name;
    json args;
    // Index into the shown buttons, or nullopt when the dialog is closed without a press, which
    // answers "Cancel" in the OkCancel case.
    std::optional<std::size_t> pressed;
    std::vector<std::string> shown;
    json answer;
  };
  const std::vector<Case> cases = {
      {"Default", {{"message", "Saved"}}, 0, {"Ok"}, "Ok"},
      {"OkCancelClosed",
       {{"message", "Delete?"}, {"buttons", "OkCancel"}},
       std::nullopt,
       {"Ok", "Cancel"},
       "Cancel"},
      {"YesNo", {{"message", "Sure?"}, {"buttons", "YesNo"}}, 0, {"Yes", "No"}, "Yes"},
      {"CustomLabels",
       {{"message", "Leave?"}, {"buttons", {{"ok", "Leave"}, {"cancel", "Stay"}}}},
       1,
       {"Leave", "Stay"},
       "Stay"},
      {"LegacyLabels",
       {{"message", "m"}, {"okButtonLabel", "Go"}, {"cancelButtonLabel", "Back"}},
       0,
       {"Go", "Back"},
       "Go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case keeps the request list at exactly one entry.
    testing::TempDir home;
    testing::Harness h(home.path());
    h.platform.message_answer = c.pressed;
    EXPECT_EQ(h.ok("plugin:dialog|message", c.args), c.answer);
    // Must be an ASSERT, since the next lines index element 0; a failure here also ends the
    // remaining cases.
    ASSERT_EQ(h.platform.message_requests.size(), 1u);
    EXPECT_EQ(h.platform.message_requests[0].buttons, c.shown);
    EXPECT_EQ(h.platform.message_requests[0].title, "Quorbell");
  }
  testing::TempDir home;
  testing::Harness h(home.path());
  EXPECT_THAT(h.error("plugin:dialog|message", {{"message", "m"}, {"buttons", "Maybe"}}),
              ::testing::HasSubstr("unknown button set"));
  EXPECT_THAT(h.error("plugin:dialog|message", {{"message", "m"}, {"kind", "fatal"}}),
              ::testing::StartsWith("invalid args `kind`"));
  // Both rejected calls share this harness, so an empty list shows that bad arguments are caught
  // before a dialog is requested.
  EXPECT_TRUE(h.platform.message_requests.empty());
}

}  // namespace
}  // namespace qb
