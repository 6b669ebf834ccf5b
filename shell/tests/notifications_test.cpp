// Desktop notifications: what the page may put in one, and where activating it may lead.

#include <gtest/gtest.h>

#include <string>

#include "bridge/acl.hpp"
#include "services/notifications.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using nlohmann::json;

// Drives the notification commands through a harness whose platform records what reaches it, then
// calls the helper functions directly. The accepted request built here is the base of the refusal
// table, where each row changes one field, so that a row's error can come only from that field.
// The later tests cover the target check, the escaping of body text, and activation, which refuses
// outside targets before it calls present or sends an event through the hub.
json valid_args() {
  return {{"id", "reply-3f2a"},
          {"title", "Ada replied"},
          {"body", "Your table is booked."},
          {"target", "/app/assistants?agent=a1"}};
}

TEST(Notifications, ShowHandsTheCheckedRequestToTheDesktop) {
  testing::TempDir home;
  testing::Harness h(home.path());
  EXPECT_TRUE(bridge::acl::in_table("plugin:notification|show"));
  EXPECT_TRUE(bridge::acl::in_table("plugin:notification|withdraw"));

  auto args = valid_args();
  args["urgent"] = true;
  EXPECT_EQ(h.ok("plugin:notification|show", args), json());
  ASSERT_EQ(h.platform.notifications.size(), 1u);
  const auto& sent = h.platform.notifications.front();
  EXPECT_EQ(sent.id, "reply-3f2a");
  EXPECT_EQ(sent.title, "Ada replied");
  EXPECT_EQ(sent.body, "Your table is booked.");
  EXPECT_EQ(sent.target, "/app/assistants?agent=a1");
  EXPECT_TRUE(sent.urgent);

  EXPECT_EQ(h.ok("plugin:notification|withdraw", {{"id", "reply-3f2a"}}), json());
  EXPECT_EQ(h.platform.withdrawn, std::vector<std::string>{"reply-3f2a"});

  // A desktop without a notification service is a failure the page hears of.
  h.platform.notification_error = "no session bus";
  // Apart from the urgent flag these arguments were accepted above, so the failure comes from the
  // desktop alone, and its text follows a fixed prefix.
  EXPECT_EQ(h.error("plugin:notification|show", valid_args()),
            "the notification could not be shown: no session bus");
}

struct BadShow {
  const char* name;
  const char* key;
  json value;  // null: the key is left out
  std::string error;
};

class NotificationRefusals : public ::testing::TestWithParam<BadShow> {};

TEST_P(NotificationRefusals, NothingReachesTheDesktop) {
  const BadShow& c = GetParam();
  testing::TempDir home;
  testing::Harness h(home.path());
  auto args = valid_args();
  // Null stands for an absent key, so the table has no way to send an explicit JSON null.
  if (c.value.is_null()) {
    args.erase(c.key);
  } else {
    args[c.key] = c.value;
  }
  EXPECT_EQ(h.error("plugin:notification|show", args), c.error);
  EXPECT_TRUE(h.platform.notifications.empty());
}

// Middle part of the invalid argument errors, with the field name in front and the reason behind.
// The error for a missing key is worded differently and does not use it.
const std::string kShow = "for command `plugin:notification|show`: ";

// The length rows sit one past their limits, 121 for 120 and 401 for 400. The row names become
// part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Args, NotificationRefusals,
    ::testing::Values(
        BadShow{"MissingTarget", "target", nullptr,
                "command plugin:notification|show missing required key target"},
        BadShow{"TitleNotAString", "title", 3,
                "invalid args `title` " + kShow + "invalid type: integer `3`, expected a string"},
        BadShow{"EmptyTitle", "title", "", "invalid args `title` " + kShow + "the title is empty"},
        // 121 characters, each two bytes: the cap counts characters, not bytes.
        BadShow{"TitleTooLong", "title",
                [] {
                  std::string s;
                  for (int i = 0; i < 121; ++i) s += "\xC3\xA9";
                  return s;
                }(),
                "invalid args `title` " + kShow + "the title is longer than 120 characters"},
        BadShow{"TitleWithLineBreak", "title", "Ada\nreplied",
                "invalid args `title` " + kShow + "the title holds a control character"},
        BadShow{"BodyTooLong", "body", std::string(401, 'x'),
                "invalid args `body` " + kShow + "the body is longer than 400 characters"},
        BadShow{"BodyWithEscape", "body", "ok\x1b[31m",
                "invalid args `body` " + kShow + "the body holds a control character"},
        BadShow{"IdWithSpace", "id", "reply 1",
                "invalid args `id` " + kShow +
                    "1 to 80 letters, digits, '-', '_', '.' or ':' expected"},
        BadShow{
            "WebTarget", "target", "https://example.com/",
            "invalid args `target` " + kShow + "a path of the application below /app/ expected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Notifications, TargetsStayInsideTheApplication) {
  for (const char* good : {"/app", "/app/calls?call=c-1", "/app/assistants?agent=a%201",
                           "/app/settings?tab=connectors#top", "/app?x=1"}) {
    EXPECT_TRUE(services::is_app_target(good)) << good;
  }
  // "/application" and "/apps/x" begin with the text "/app", so the match has to end at a segment
  // boundary. "//evil.example/app/" would be resolved as a host, and "%2e%2e" and "%2F" hide a dot
  // step or a slash behind escapes.
  for (const char* bad :
       {"", "/", "app/calls", "/application", "/apps/x", "//evil.example/app/", "/app/../login",
        "/app/./calls", "/app/%2e%2e/login", "/app/a%2Fb", "/app\\calls", "/app/calls call",
        "/app/calls\n", "javascript:alert(1)", "quorbell-ui://app/app/calls", "/app/\xC3\xA9"}) {
    EXPECT_FALSE(services::is_app_target(bad)) << bad;
  }
  // The limit is 512 characters: "/app/" is 5, so 508 more make 513 and are refused, while 507
  // make exactly 512 and pass.
  EXPECT_FALSE(services::is_app_target("/app/" + std::string(508, 'a')));
  EXPECT_TRUE(services::is_app_target("/app/" + std::string(507, 'a')));
  // ".." inside a query value is data, not a path step.
  EXPECT_TRUE(services::is_app_target("/app/calls?q=..%2F"));
}

// The ampersand is escaped as well as the angle brackets, so text that looks like an entity is
// shown as typed. Quotes and multi-byte characters pass unchanged.
TEST(Notifications, BodyMarkupIsEscapedToShowTheTextAsWritten) {
  EXPECT_EQ(services::escape_body_markup("Mia <a href=\"x\">&</a> > 3"),
            "Mia &lt;a href=\"x\"&gt;&amp;&lt;/a&gt; &gt; 3");
  EXPECT_EQ(services::escape_body_markup("plain \xC3\xA9"), "plain \xC3\xA9");
}

TEST(Notifications, ActivationReachesThePageOnlyForInAppTargets) {
  std::vector<testing::Delivered> delivered;
  // The callback takes the place of the page and writes to delivered by reference, so delivered is
  // declared before the hub and outlives it.
  services::EventHub hub([&](std::uint64_t handler, const json& message) {
    delivered.push_back({handler, message});
  });
  const auto id = hub.listen(services::kNotificationActivatedEvent, {}, 41);
  int presented = 0;
  auto present = [&] { ++presented; };

  // The refusal comes before either effect: present is not called and no event is sent.
  EXPECT_FALSE(services::activate_notification(hub, "https://example.com/", present));
  EXPECT_FALSE(services::activate_notification(hub, "/app/../login", present));
  EXPECT_EQ(presented, 0);
  EXPECT_TRUE(delivered.empty());

  EXPECT_TRUE(services::activate_notification(hub, "/app/calls?call=c-9", present));
  EXPECT_EQ(presented, 1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].handler, 41u);
  EXPECT_EQ(delivered[0].message, (json{{"event", "notification://activated"},
                                        {"id", id},
                                        {"payload", {{"target", "/app/calls?call=c-9"}}}}));
}

}  // namespace
}  // namespace qb
