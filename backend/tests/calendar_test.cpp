// The Google Calendar connector: the consent flow through the simulated Google, the status and
// the agent's resources, calendar proposals applied to the simulated calendar, and (over a real
// socket) the tokens never leaving the service nor resting in the database in the clear.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "chat_support.hpp"
#include "phone_support.hpp"
#include "sim/calendar.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

// Runs each scenario against a service that contains a simulated Google, so the whole OAuth round
// trip happens without outside network. The shared path is the consent helper: it asks the service
// for a consent URL, submits that URL's own query fields back as the consent form, and follows the
// redirect to the callback. The tests then look at the outcome from two sides, through the
// service's HTTP answers and by reading the simulated calendar's events from the database. Tests
// that expect events or calendars must complete a consent first. The last test repeats the flow
// against a separate service process, because it inspects the log, database and key files left on
// disk.
constexpr const char* kGoogleAccount = "avery.quinn@example.com";

std::string path_of(const std::string& url) {
  auto scheme = url.find("://");
  auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// Decodes everything after the first question mark into form fields. A URL without a query gives
// an empty map, so callers can add fields to the result either way.
std::map<std::string, std::string> query_of(const std::string& url) {
  auto q = url.find('?');
  return q == std::string::npos ? std::map<std::string, std::string>{}
                                : text::parse_form(url.substr(q + 1));
}

// Starts a consent, chooses `google_email` on the consent page (or cancels), and follows the
// redirect back to the service. Answers the page the service ends on.
Answer consent(Harness& h, const std::string& token, const std::string& google_email,
               bool cancel = false) {
  // Only this request carries the account's token. The consent page, the form and the callback are
  // fetched without it, as a browser would, so the state in the URL is what ties the callback to
  // the account.
  auto started = h.post("/app/connectors/calendar", {{"native", true}}, token);
  EXPECT_EQ(started.status, 200) << started.raw;
  std::string url = started.body.value("url", "");
  EXPECT_EQ(url.rfind(std::string(kPublicUrl) + "/sim/google/o/oauth2/v2/auth?", 0), 0u) << url;
  auto page = h.get(path_of(url));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.raw.find("Google Calendar"), std::string::npos);
  EXPECT_NE(page.raw.find("local test Google"), std::string::npos);
  // The URL's query is sent back as the form's fields, which carries the state through to the
  // redirect. Only the user's choice is added.
  auto form = query_of(url);
  if (cancel) {
    form["cancel"] = "1";
  } else {
    form["email"] = google_email;
    form["name"] = "Avery Quinn";
  }
  auto chosen = h.post_form("/sim/google/o/oauth2/v2/auth", form);
  EXPECT_EQ(chosen.status, 302) << chosen.raw;
  // The redirect is followed by hand from the location header. With no such header path_of gets an
  // empty string and this requests "/", so the caller's checks fail on the wrong page instead of
  // crashing here.
  return h.get(path_of(chosen.header("location").value_or("")));
}

json resources(Harness& h, const std::string& token, const std::string& agent_id = "a1") {
  auto a = h.get("/app/telephony/" + agent_id + "/resources", token);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.body;
}

TEST(Calendar, ConsentConnectsTheGoogleAccountWithTheSameCalendarsEveryTime) {
  std::vector<json> listed;
  // Each run builds a new harness, so nothing carries over except the collected lists. Comparing
  // them at the end shows that the calendars, ids included, are the same for the same Google
  // account and not made up anew per run.
  for (int run = 0; run < 2; ++run) {
    Harness h;
    ChatAccount ann(h, "ann@example.com");
    auto before = h.get("/app/connectors/calendar", ann.token);
    ASSERT_EQ(before.status, 200);
    // The whole object is compared, so an added or missing field fails too. The email is null, not
    // an empty string, while nothing is connected.
    EXPECT_EQ(before.body, json({{"connected", false}, {"email", nullptr}, {"configured", true}}));
    EXPECT_EQ(resources(h, ann.token)["calendarConnected"], false);

    auto done = consent(h, ann.token, kGoogleAccount);
    EXPECT_EQ(done.status, 200);
    EXPECT_NE(done.raw.find("Google Calendar is connected for avery.quinn@example.com"),
              std::string::npos);
    auto after = h.get("/app/connectors/calendar", ann.token).body;
    EXPECT_EQ(after["connected"], true);
    EXPECT_EQ(after["email"], kGoogleAccount);

    auto r = resources(h, ann.token);
    EXPECT_EQ(r["calendarConnected"], true);
    EXPECT_EQ(r["calendarError"], "");
    ASSERT_EQ(r["calendars"].size(), 3u) << r;
    // The first calendar has the fixed id "primary" and is named after the account's address;
    // later tests pick the second and third to get one that is not the primary.
    EXPECT_EQ(r["calendars"][0], json({{"id", "primary"}, {"name", kGoogleAccount}}));
    listed.push_back(r["calendars"]);

    // Another account of the service does not see this connection.
    ChatAccount bob(h, "bob@example.com");
    EXPECT_EQ(h.get("/app/connectors/calendar", bob.token).body["connected"], false);
  }
  EXPECT_EQ(listed[0], listed[1]);
}

TEST(Calendar, ACancelledExpiredOrReplayedConsentConnectsNothing) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  auto cancelled = consent(h, ann.token, kGoogleAccount, true);
  EXPECT_NE(cancelled.raw.find("Calendar authorization was cancelled"), std::string::npos);
  EXPECT_EQ(h.get("/app/connectors/calendar", ann.token).body["connected"], false);

  // A state is good for ten minutes and once.
  auto started = h.post("/app/connectors/calendar", {{"native", true}}, ann.token);
  auto form = query_of(started.body["url"]);
  form["email"] = kGoogleAccount;
  // The clock moves after the state was issued but before the form is submitted, so the callback
  // arrives eleven minutes into a ten-minute lifetime. The refusal has to come as a 400 and leave
  // the account unconnected.
  h.clock().advance_ms(11 * kMinute);
  auto chosen = h.post_form("/sim/google/o/oauth2/v2/auth", form);
  auto late = h.get(path_of(chosen.header("location").value_or("")));
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(h.get("/app/connectors/calendar", ann.token).body["connected"], false);

  auto done = consent(h, ann.token, kGoogleAccount);
  ASSERT_EQ(done.status, 200);
  // Sends the state of the expired attempt a second time with an invented code. The consent
  // completed just above used a state of its own, so it does not make this older one valid.
  EXPECT_EQ(h.get("/api/connectors/calendar/callback?state=" +
                  query_of(started.body["url"])["state"] + "&code=4/sim-x")
                .status,
            400);
  // Without a session token both reading the status and starting a consent are refused.
  EXPECT_EQ(h.get("/app/connectors/calendar").status, 401);
  EXPECT_EQ(h.post("/app/connectors/calendar", {{"native", true}}).status, 401);
}

TEST(Calendar, ResourcesListTheAgentsKnowledgeSharedPerTheSavedSelection) {
  // One row of the sharing table. The flags are in the order in which the items are stored below,
  // and the test compares them by index.
  struct Case {
    const char* what;
    json phone;                // the agent's saved phone settings, or null
    std::vector<bool> shared;  // m1 (shareWithCalls true), m2 (no choice), m3 (file)
  };
  json chosen = domain::default_phone_settings();
  chosen["knowledgeIds"] = {"m2"};
  // The copy is taken before the revision is set, so the two settings hold the same list and
  // differ only in knowledgeSelectionRevision. That field alone decides whether the list adds to
  // the items' own choice or replaces it: m1 is shared by its own flag in the second case and
  // drops out in the third, where only the listed m2 remains.
  json listed_only = chosen;
  chosen["knowledgeSelectionRevision"] = "rev-1";
  std::vector<Case> cases = {
      {"no phone settings: the items' own choice", nullptr, {true, false, false}},
      {"a saved list without a selection in the tools adds to the items' choice",
       listed_only,
       {true, true, false}},
      {"a selection made in the tools rules", chosen, {false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    json a = agent("a1");
    // The phone key is left out entirely for the null case, so the agent is one that never had
    // phone settings saved.
    if (!c.phone.is_null()) a["phone"] = c.phone;
    ChatAccount ann(h, "ann@example.com", a);
    json m2 = knowledge("m2", "a1");
    // Removing the key makes m2 an item with no choice of its own, which counts as not shared
    // unless the saved list names it.
    m2.erase("shareWithCalls");
    m2["title"] = "Prices";
    // The fourth item belongs to agent a2, so the three results expected below also show that
    // another agent's knowledge is left out.
    ann.put("memories", json::array({knowledge("m1", "a1"), m2, knowledge_file("m3", "a1", "f1"),
                                     knowledge("other", "a2")}));
    auto r = resources(h, ann.token);
    ASSERT_EQ(r["knowledge"].size(), 3u) << r;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r["knowledge"][i]["shared"], c.shared[i]) << i;
    EXPECT_EQ(
        r["knowledge"][1],
        json({{"id", "m2"}, {"title", "Prices"}, {"status", "ready"}, {"shared", c.shared[1]}}));
    // A file item whose file is not stored has no usable status.
    EXPECT_EQ(r["knowledge"][2]["status"], "missing");
  }
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  // An agent that does not exist is a 404 for a signed-in account, while a missing token is a 401
  // even for an agent id that is in use.
  EXPECT_EQ(h.get("/app/telephony/nobody/resources", ann.token).status, 404);
  EXPECT_EQ(h.get("/app/telephony/a1/resources").status, 401);
}

// Two harnesses run one after the other on the same data directory to imitate a restart. The first
// lives in its own block so that it is destroyed before the key file is overwritten; the session
// token is kept outside because it stays valid across the restart.
TEST(Calendar, AConnectionWhoseTokensNoLongerOpenCountsAsNotConnected) {
  TempDir dir;
  std::string token;
  {
    Harness h(true, dir.path() / "data");
    ChatAccount ann(h, "ann@example.com");
    token = ann.token;
    ASSERT_EQ(consent(h, token, kGoogleAccount).status, 200);
  }
  // The key file was replaced (restored from another machine, say).
  {
    std::ofstream key(dir.path() / "data" / "calendar-token.key",
                      std::ios::binary | std::ios::trunc);
    // The replacement has the 32 bytes of a real key, so it has the right size and only fails to
    // open what the old key sealed.
    key << std::string(32, 'k');
  }
  Harness h(true, dir.path() / "data");
  // The connection's row is still stored, yet the status reports it as not connected because its
  // tokens cannot be opened.
  EXPECT_EQ(h.get("/app/connectors/calendar", token).body["connected"], false);
  auto r = resources(h, token);
  EXPECT_EQ(r["calendarConnected"], false);
  // The resources request itself still succeeds with 200. It gives an empty list and a message
  // telling the user what to do, where a working connection has an empty error.
  EXPECT_EQ(r["calendars"], json::array());
  EXPECT_EQ(r["calendarError"],
            "Google Calendar could not be read. Reconnect Calendar under Settings → Connectors.");
  // Connecting again seals new tokens with the key now in place.
  ASSERT_EQ(consent(h, token, kGoogleAccount).status, 200);
  EXPECT_EQ(resources(h, token)["calendarConnected"], true);
}

// Reads the simulated calendar straight from the store, bypassing the service's answers. It takes
// the first connection's google_sub and does not check that a row exists, so call it only after a
// consent and in tests with a single connected account.
json events_of(Harness& h) {
  return h.app().store().read([](store::Database& db) {
    auto st = db.prepare("SELECT google_sub FROM calendar_connections");
    st.step();
    return sim::calendar::events(db, st.text(0));
  });
}

TEST(Calendar, ApprovedCalendarProposalsChangeTheConnectedCalendar) {
  Harness h;
  json a = agent("a1");
  a["phone"] = domain::default_phone_settings();
  // The agent's time zone is what a spoken time such as "at 10" is read in, and it comes back as
  // the event's timeZone.
  a["phone"]["timezone"] = "Europe/London";
  ChatAccount ann(h, "ann@example.com", a);

  // Without a connected calendar nothing is proposed.
  auto idle = ann.ask("req-0", "Add Dentist check-up tomorrow at 10 to my calendar");
  EXPECT_NE(idle["output"].get<std::string>().find("not connected"), std::string::npos);
  // The answer says why, and no job is left behind for the user to approve.
  EXPECT_EQ(ann.jobs(), json::array());
  ASSERT_EQ(consent(h, ann.token, kGoogleAccount).status, 200);

  // Asks in the chat, finds the job by the request's id, approves it and returns the job as it
  // stands afterwards. The list is fetched again after the decision because the first copy still
  // holds the state from before it. Returns null when the request led to no job, so the status
  // checks of the caller fail.
  auto approve_last = [&](const std::string& id, const std::string& text,
                          json extra = json::object()) {
    auto request = ann.ask(id, text, std::move(extra));
    json job;
    for (const auto& j : ann.jobs())
      if (j["executionId"] == id) job = j;
    EXPECT_FALSE(job.is_null()) << request["output"];
    if (job.is_null()) return json();
    EXPECT_EQ(job["payload"]["type"], "calendar");
    EXPECT_EQ(job["payload"]["accountEmail"], kGoogleAccount);
    ann.decide(job["id"], "approve");
    for (const auto& j : ann.jobs())
      if (j["id"] == job["id"]) return j;
    return json();
  };

  auto created = approve_last("req-1", "Add Dentist check-up tomorrow at 10 to my calendar");
  EXPECT_EQ(created["status"], "completed") << created;
  // The harness clock stands on 2025-06-15, so "tomorrow" is the 16th. No length was given and the
  // event gets 30 minutes. Times are local without an offset; the zone is a separate field.
  EXPECT_EQ(created["payload"]["event"], json({{"summary", "Dentist check-up"},
                                               {"start", "2025-06-16T10:00:00"},
                                               {"end", "2025-06-16T10:30:00"},
                                               {"timeZone", "Europe/London"}}));
  auto events = events_of(h);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["summary"], "Dentist check-up");

  auto moved = approve_last("req-2", "Move Dentist check-up to 2025-06-20 at 14:15",
                            {{"intent", {{"type", "calendar"}}}});
  EXPECT_EQ(moved["status"], "completed") << moved;
  EXPECT_EQ(moved["payload"]["operation"], "updateEvent");
  events = events_of(h);
  EXPECT_EQ(events[0]["start"], "2025-06-20T14:15:00");
  // Only a new start was given, so the event keeps its length: 14:15 plus the original 30 minutes
  // is 14:45.
  EXPECT_EQ(events[0]["end"], "2025-06-20T14:45:00");

  auto shared = approve_last("req-3", "Share my calendar with sam@example.com so they can edit");
  EXPECT_EQ(shared["status"], "completed") << shared;
  // The wish that the other person can edit is turned into the role "writer".
  EXPECT_EQ(shared["payload"]["role"], "writer");

  auto deleted = approve_last("req-4", "Delete the event Dentist check-up from my calendar");
  EXPECT_EQ(deleted["status"], "completed") << deleted;
  EXPECT_EQ(events_of(h), json::array());

  // A proposal about an event that is gone by the time it is approved fails with the reason.
  auto lunch =
      approve_last("req-5", "Add Team lunch on 2025-06-18 at 12:30 for 90 minutes to my calendar");
  EXPECT_EQ(lunch["status"], "completed") << lunch;
  // The stated length replaces the 30 minutes: 12:30 plus 90 minutes is 14:00.
  EXPECT_EQ(events_of(h)[0]["end"], "2025-06-18T14:00:00");
  // This proposal is left pending on purpose. Both cancellations have to be made while the event
  // still exists; approving the second one then removes the event from under the first.
  ann.ask("req-6", "Cancel Team lunch in my calendar");
  auto first = approve_last("req-7", "Cancel Team lunch in my calendar");
  EXPECT_EQ(first["status"], "completed");
  for (const auto& j : ann.jobs()) {
    if (j["executionId"] != "req-6") continue;
    // The decision is made on the older job only now, when its event is gone. The jobs are read
    // again below to see the outcome.
    ann.decide(j["id"], "approve");
  }
  for (const auto& j : ann.jobs()) {
    if (j["executionId"] != "req-6") continue;
    EXPECT_EQ(j["status"], "failed");
    EXPECT_EQ(j["error"], "This event was removed after the proposal was made.");
  }

  // With the calendar intent a title, a day and a time are enough.
  auto haircut =
      approve_last("req-8", "Haircut on 2025-06-19 at 9am",
                   {{"intent", {{"agentId", "a1"}, {"intent", {{"type", "calendar"}}}}}});
  // The text never mentions a calendar; the intent passed with it supplies that. Here it is nested
  // together with an agentId, while the move above passes it directly, and both forms are
  // accepted.
  EXPECT_EQ(haircut["status"], "completed") << haircut;
  events = events_of(h);
  // One event again, since the lunch was removed by the approved cancellation.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["summary"], "Haircut");
  EXPECT_EQ(events[0]["start"], "2025-06-19T09:00:00");
}

TEST(Calendar, TheBookingCalendarIsProposedAsAPhoneChangeWithItsName) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  ASSERT_EQ(consent(h, ann.token, kGoogleAccount).status, 200);
  auto calendars = resources(h, ann.token)["calendars"];
  // The second calendar is used because its name differs from the primary one's. The name is put
  // into the request and the proposal has to resolve it to the id.
  std::string name = calendars[1]["name"], id = calendars[1]["id"];
  ann.ask("req-1", "Use the " + name + " calendar for bookings");
  auto jobs = ann.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const auto& p = jobs[0]["payload"];
  EXPECT_EQ(p["type"], "agent");
  EXPECT_EQ(p["changes"]["phone"]["calendarId"], id);
  // The settings store only the id, so the proposal carries the name beside it under the key
  // "calendar:" plus the id, for showing to the person who approves.
  EXPECT_EQ(p["phoneResourceNames"]["calendar:" + id], name);
  ann.decide(jobs[0]["id"], "approve");
  EXPECT_EQ(ann.value("workspace")["agents"][0]["phone"]["calendarId"], id);
}

TEST(Calendar, AnApprovedBookingFromACallGoesIntoTheBookingCalendar) {
  // The same booking is approved with calendar access on and off. Both approvals must succeed, and
  // only the first may write an event.
  for (bool access : {true, false}) {
    SCOPED_TRACE(access ? "calendar access on" : "calendar access off");
    Harness h;
    json a = phone_agent();
    a["phone"]["calendarAccess"] = access;
    a["phone"]["appointmentMinutes"] = 45;
    PhoneAccount ann(h, "ann@example.com", a);
    ASSERT_EQ(consent(h, ann.token, kGoogleAccount).status, 200);
    auto calendar = resources(h, ann.token)["calendars"][2]["id"].get<std::string>();
    a["phone"]["calendarId"] = calendar;
    // The workspace is saved a second time because the calendar's id is known only after the
    // consent. This has to happen before the call, so that the booking is made with the calendar
    // already chosen.
    ann.put("workspace", workspace({a}));

    ann.run_until_ended(ann.dev_call("booking"));
    json approval, tasks = ann.tasks();
    for (const auto& t : tasks["tasks"])
      if (t["category"] == "booking-approval") approval = t;
    ASSERT_FALSE(approval.is_null()) << tasks;
    // The task's version is sent along with its id, taken from the list just read, so the approval
    // refers to that state of the task.
    auto done = h.post(
        "/app/telephony/tasks",
        {{"id", approval["id"]}, {"version", approval["version"]}, {"action", "approve-booking"}},
        ann.token);
    ASSERT_EQ(done.status, 200) << done.raw;
    auto events = events_of(h);
    if (!access) {
      // Without access the booking is still approved, but the connected calendar stays untouched.
      EXPECT_EQ(events, json::array());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["calendarId"], calendar);
    EXPECT_EQ(events[0]["timeZone"], "UTC");
    // Skips the eleven characters of the date and the "T", as in "2025-06-16T", so only the time
    // of day is checked. The 45 appointment minutes set above give the end: 09:30 to 10:15.
    EXPECT_EQ(events[0]["start"].get<std::string>().substr(11), "09:30:00");
    EXPECT_EQ(events[0]["end"].get<std::string>().substr(11), "10:15:00");
    tasks = ann.tasks();
    for (const auto& t : tasks["tasks"]) {
      if (t["id"] == approval["id"]) {
        EXPECT_EQ(t["actionStatus"], "Booking approved and added to Google Calendar");
      }
    }
  }
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string, which
// callers must tell apart from a file without matches where that matters.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Process, CalendarConsentOverASocketKeepsTheTokensOutOfAnswersAndTheDatabase) {
  TempDir dir;
  auto data = dir.path() / "data";
  Process p(data, {.dev = true, .log = dir.path() / "service.log"});
  ASSERT_NE(p.port(), 0) << p.first_line();
  auto token = wire_account(p.port(), "wire@example.com");
  // This client is signed in; the second one below has no token and plays the browser that walks
  // through the consent.
  WireClient c(p.port(), token);
  ASSERT_EQ(
      c.put("/app/data/workspace", {{"value", workspace({agent("a1")})}, {"version", 0}}).status,
      200);
  std::string answers;
  auto started = c.post("/app/connectors/calendar", {{"native", true}});
  ASSERT_EQ(started.status, 200);
  std::string url = started.body["url"];
  // The service builds its links from the address it listens on, and the port is known only once
  // it runs, so the expected prefix is put together here.
  std::string base = "http://127.0.0.1:" + std::to_string(p.port());
  ASSERT_EQ(url.rfind(base + "/sim/google/o/oauth2/v2/auth?", 0), 0u) << url;

  WireClient browser(p.port());
  auto page = browser.get(path_of(url));
  ASSERT_EQ(page.status, 200);
  auto form = query_of(url);
  form["email"] = kGoogleAccount;
  form["name"] = "Avery Quinn";
  auto chosen =
      browser.send(bhttp::verb::post, "/sim/google/o/oauth2/v2/auth", text::encode_form(form),
                   {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(chosen.status, 302);
  std::string location(chosen.raw[bhttp::field::location]);
  ASSERT_EQ(location.rfind(base + "/api/connectors/calendar/callback?", 0), 0u) << location;
  auto back = browser.get(path_of(location));
  ASSERT_EQ(back.status, 200);
  // The bodies the service sends from here on are collected in one string, which is searched for
  // tokens at the end.
  answers += back.raw.body();

  // The 2000 ms poll of the client sees the connection.
  auto status = c.get("/app/connectors/calendar");
  EXPECT_EQ(status.body["connected"], true);
  EXPECT_EQ(status.body["email"], kGoogleAccount);
  answers += status.raw.body();
  auto r = c.get("/app/telephony/a1/resources");
  EXPECT_EQ(r.body["calendars"].size(), 3u);
  answers += r.raw.body();
  auto backup = c.get("/app/data-controls");
  EXPECT_EQ(backup.status, 200);
  answers += backup.raw.body();
  // The process is stopped before its files are read, so that they are complete and no longer
  // changing. A clean exit on SIGTERM is checked as well.
  EXPECT_EQ(p.stop(SIGTERM), 0);

  // The simulated Google's tokens begin "ya29.sim-" (access) and "1//sim-" (refresh).
  for (const char* prefix : {"ya29.sim-", "1//sim-"}) {
    EXPECT_EQ(answers.find(prefix), std::string::npos) << prefix;
    EXPECT_EQ(file_bytes(dir.path() / "service.log").find(prefix), std::string::npos) << prefix;
    // The main database must have content, otherwise the searches below would pass on a file that
    // could not be read.
    ASSERT_FALSE(file_bytes(data / "quorbell.db").empty());
    for (const char* file : {"quorbell.db", "quorbell.db-wal"}) {
      // SQLite may keep recent writes in the "-wal" file before moving them to the main one, so
      // both are searched. After a clean close that file may be gone, which reads as empty and
      // passes.
      EXPECT_EQ(file_bytes(data / file).find(prefix), std::string::npos) << file << " " << prefix;
    }
  }
  struct stat key {};
  ASSERT_EQ(stat((data / "calendar-token.key").c_str(), &key), 0);
  // The mask keeps only the permission bits. The key opens the sealed tokens, so its owner alone
  // may read and write the file.
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(file_bytes(data / "calendar-token.key").size(), 32u);
}

}  // namespace
}  // namespace qb::test
