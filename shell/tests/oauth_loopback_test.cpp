// The loopback command end to end: a real listener, a fake browser that connects over TCP, and a
// main-thread queue the test thread pumps.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_config.hpp"
#include "oauth/answer_page.hpp"
#include "oauth/loopback.hpp"
#include "oauth/percent.hpp"
#include "oauth/socket.hpp"

namespace qb::oauth {
namespace {

using namespace std::chrono_literals;
using bridge::Outcome;

// Functions posted to "the main thread", run when the test thread pumps.
class MainQueue {
 public:
  // May be called from any thread. The function is only queued here and runs later, on the thread
  // that calls pump_until.
  void post(std::function<void()> fn) {
    // Notified under the lock: once the pumping thread sees the function, the poster no longer
    // touches the queue, which may then go away with the test.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }

  // Runs posted functions on the calling thread until `done()` holds or `limit` passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The deadline is set once, so each wait gets what is left of the limit rather than a fresh
    // one after every function.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done() is evaluated on the pumping thread between functions, so it can read state that
    // posted functions change without a lock of its own.
    while (!done()) {
      std::unique_lock lock(mutex_);
      // On a timeout done() decides the result one last time. It is called with the mutex held
      // here, so it must not post to this queue.
      if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return done();
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked before the call so that the function can post again itself and other threads are
      // not held up while it runs.
      lock.unlock();
      fn();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Connects to the loopback address only. An empty result means that the connection was not
// accepted, which Attempt also uses to find out whether a listener is gone.
UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  return fd;
}

// The port of the redirect_uri a URL carries, as a browser following it would see it.
std::optional<std::uint16_t> redirect_port(const std::string& url, std::string* redirect_uri) {
  const std::string key = "redirect_uri=";
  const auto start = url.find(key);
  if (start == std::string::npos) return std::nullopt;
  // If redirect_uri is the last parameter, end is npos and the count below reaches past the end of
  // the string, so substr takes everything that remains.
  const auto end = url.find('&', start);
  *redirect_uri = form_decode(url.substr(start + key.size(), end - start - key.size()));
  const std::string prefix = "http://127.0.0.1:";
  if (redirect_uri->rfind(prefix, 0) != 0) return std::nullopt;
  // stoi stops at the first non-digit: "4321/callback" gives 4321.
  return static_cast<std::uint16_t>(std::stoi(redirect_uri->substr(prefix.size())));
}

enum class Browser {
  kSendsRequest,  // connects, sends the request, reads the answer to the end
  kClosesAtOnce,  // connects and closes without sending anything
  kStaysSilent,   // connects and sends nothing, waits for the receiver to close
  kNeverComes,    // the redirect never arrives
};

// One command call with its browser.
class Attempt {
 public:
  // The queue is held by reference and must outlive the attempt. The constructing thread is taken
  // as the main thread, so build the attempt on the thread that pumps.
  Attempt(MainQueue& main, Browser browser, std::string request = {})
      : main_(main), browser_(browser), request_(std::move(request)) {}
  // Needed when a test ends before await(): destroying a std::thread that is still joinable
  // terminates the process.
  ~Attempt() {
    if (client_.joinable()) client_.join();
  }

  // Builds the hooks that the command calls instead of a real browser, window and main loop. They
  // capture this, so the attempt must stay in place until the command has finished with them. The
  // two limits are parameters so that timeout cases can be kept short.
  LoopbackEnv env(std::chrono::milliseconds accept_limit = 5s,
                  std::chrono::milliseconds read_timeout = 5s) {
    LoopbackEnv env;
    env.open_browser = [this](const std::string& url) -> Result<void> {
      ++opened;
      url_ = url;
      // Recorded before the browser thread starts, because browse() dereferences port, and before
      // open_error is looked at, so that a failed opening still leaves a port to probe when the
      // reply comes.
      port = redirect_port(url, &redirect_uri);
      if (!port) return fail("no redirect_uri in " + url);
      if (!open_error.empty()) return fail(open_error);
      // The browser gets its own thread so that this hook returns at once, as opening a real
      // browser would, while the connection is still being made.
      if (browser_ != Browser::kNeverComes) client_ = std::thread([this] { browse(); });
      return {};
    };
    env.focus_main_window = [this] {
      ++focus_requests;
      if (std::this_thread::get_id() != main_thread_) off_main = true;
    };
    // Runs on the posting thread, so the probe sees the listener as it is at that moment and not
    // when the queue is pumped. Every post overwrites the flag, which leaves the value of the last
    // one. With no port known, as when the arguments are refused, it stays false without
    // connecting.
    env.post_to_main = [this](std::function<void()> fn) {
      // The reply is the last thing posted; the listener must be gone by then.
      listener_open_at_reply = port && connect_to(*port);
      main_.post(std::move(fn));
    };
    env.accept_limit = accept_limit;
    env.read_timeout = read_timeout;
    return env;
  }

  // Counts calls instead of just storing the outcome, so that a second reply shows up as replies
  // == 2.
  bridge::Reply reply() {
    return [this](Outcome o) {
      ++replies;
      outcome = std::move(o);
      if (std::this_thread::get_id() != main_thread_) off_main = true;
    };
  }

  // Makes the call as the bridge would, with the command name and JSON arguments. The tests read
  // port right after this returns, so they rely on the browser being opened within the call and
  // not later.
  void start(const nlohmann::json& args, LoopbackEnv env) {
    bridge::Call call;
    call.command = kLoopbackCommand;
    call.args = args;
    run_google_oauth_loopback(call, reply(), std::move(env));
  }

  // Pumps the main queue until the reply came, then a little longer to catch a second one.
  const Outcome& await() {
    EXPECT_TRUE(main_.pump_until([this] { return replies > 0; }, 10s)) << "no reply";
    // The condition is never true, so this pumps for the full 50 ms.
    main_.pump_until([] { return false; }, 50ms);
    // Joined before returning because browse() writes received_ and silent_for on its own thread
    // without a lock; the join makes them readable here.
    if (client_.joinable()) client_.join();
    return *outcome;
  }

  const std::string& opened_url() const { return url_; }
  std::string received() const { return received_; }

  std::string open_error;
  // Empty until the browser hook has run, and also if the URL carried no usable redirect_uri.
  std::optional<std::uint16_t> port;
  std::string redirect_uri;
  int opened = 0;
  int replies = 0;
  int focus_requests = 0;
  // Set if the reply or a focus request ran on a thread other than the constructing one. It is not
  // reset, so one stray call is enough.
  bool off_main = false;
  bool listener_open_at_reply = false;
  std::optional<Outcome> outcome;
  // Time from the established connection until the receiving side ended it, measured by browse().
  std::chrono::milliseconds silent_for{0};

 private:
  // Body of the browser thread. A silent browser differs from a sending one only in skipping the
  // write: both then read until the other side closes.
  void browse() {
    UniqueFd fd = connect_to(*port);
    if (!fd) return;
    // Leaving here drops the descriptor, so the receiver sees the end of the stream with no bytes
    // before it.
    if (browser_ == Browser::kClosesAtOnce) return;
    // Bounds each recv to 10 seconds, so a receiver that never closes makes the test fail instead
    // of blocking the join forever.
    timeval tv{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const auto started = std::chrono::steady_clock::now();
    if (browser_ == Browser::kSendsRequest) write_all(fd, request_);
    char buf[4096];
    // recv gives 0 once the peer has closed and -1 on a timeout or error; both end the loop, and
    // what arrived before is kept.
    ssize_t n;
    while ((n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0) received_.append(buf, n);
    silent_for = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
  }

  MainQueue& main_;
  Browser browser_;
  std::string request_;
  std::string url_;
  std::string received_;
  std::thread client_;
  std::thread::id main_thread_ = std::this_thread::get_id();
};

// Accepted arguments shared by the tests that get as far as a listener; the refusal table brings
// its own.
const nlohmann::json kArgs = {{"clientId", "1234-abc.apps.example"},
                              {"codeChallenge", "E9Mel_oq-b2Zw1pJ4zLdGr0wYlXvUaKiN7cTh8sB5fQ"}};

// One browser behaviour with the page it should be shown and the outcome the command should
// report. The page and the outcome are separate fields because they can disagree, as in the
// CodeAndError row.
struct RedirectCase {
  const char* name;
  Browser browser;
  std::string request;
  std::optional<AnswerPage> answer;  // none: nothing is written
  std::string error;                 // empty: success
  std::string code;
};

// Lets the test framework print a failing row by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const RedirectCase& c) { return os << c.name; }

class LoopbackRedirect : public testing::TestWithParam<RedirectCase> {};

TEST_P(LoopbackRedirect, AnswersTheBrowserAndEndsWithItsOutcome) {
  const RedirectCase& c = GetParam();
  MainQueue main;
  Attempt attempt(main, c.browser, c.request);
  const auto started = std::chrono::steady_clock::now();
  // Short limits keep the silent and absent browser rows quick. They also appear in the expected
  // errors, 1000 ms as "1 second" and 300 ms as "300 milliseconds", so change them together with
  // the table.
  attempt.start(kArgs, attempt.env(/*accept_limit=*/1000ms, /*read_timeout=*/300ms));
  // The waiting happens elsewhere: the call is back long before any limit could pass.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  // Holds even if the command has already finished elsewhere, since a reply can only run once the
  // queue is pumped.
  EXPECT_EQ(attempt.replies, 0);

  const Outcome& outcome = attempt.await();
  ASSERT_EQ(attempt.opened, 1);
  ASSERT_TRUE(attempt.port.has_value());
  EXPECT_EQ(attempt.redirect_uri,
            "http://127.0.0.1:" + std::to_string(*attempt.port) + "/callback");
  // The expected URL is built by the same function, so this checks which values are passed to it;
  // its format has a test of its own below.
  EXPECT_EQ(attempt.opened_url(),
            authorization_url(config::kGoogleAuthEndpoint, kArgs["clientId"].get<std::string>(),
                              attempt.redirect_uri, kArgs["codeChallenge"].get<std::string>()));

  if (c.error.empty()) {
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // Compared as text, which also rules out extra fields. The code goes through a JSON dump so
    // that it is quoted and escaped the same way.
    EXPECT_EQ(outcome.value.dump(),
              "{\"code\":" + nlohmann::json(c.code).dump() +
                  ",\"redirect_uri\":" + nlohmann::json(attempt.redirect_uri).dump() + "}");
  } else {
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, c.error);
  }
  EXPECT_EQ(attempt.received(), c.answer ? answer_response(*c.answer) : "");
  // The window is asked to come forward once a request was read, whatever it said.
  const bool read_a_request =
      c.browser == Browser::kSendsRequest || c.browser == Browser::kClosesAtOnce;
  EXPECT_EQ(attempt.focus_requests, read_a_request ? 1 : 0);
  EXPECT_EQ(attempt.replies, 1);
  EXPECT_FALSE(attempt.off_main) << "reply or focus ran off the main thread";
  EXPECT_FALSE(attempt.listener_open_at_reply) << "listener still open when the reply came";
  if (c.browser == Browser::kStaysSilent) {
    // The receiver has to wait out its whole read timeout; closing early would show up as a
    // shorter time.
    EXPECT_GE(attempt.silent_for, 300ms);
  }
}

// The empty line at the end finishes the request head, and there is no body.
const std::string kTail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";

// The page follows the code and the outcome follows the error: with both present the browser is
// shown the signed-in page while the command fails. The path is not checked, so a code on
// /favicon.ico counts too. In the Code row "4%2F0AeX+y%zz" becomes "4/0AeX y%zz": the escape is
// decoded, the plus turns into a space, and "%zz" is kept because it is not hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackRedirect,
    testing::Values(
        RedirectCase{"UserDeclined", Browser::kSendsRequest,
                     "GET /callback?error=access_denied" + kTail, AnswerPage::kCancelled,
                     "Google sign-in error: access_denied", ""},
        RedirectCase{"CodeAndError", Browser::kSendsRequest,
                     "GET /callback?code=abc&error=interaction_required" + kTail,
                     AnswerPage::kSignedIn, "Google sign-in error: interaction_required", ""},
        RedirectCase{"Code", Browser::kSendsRequest,
                     "GET /callback?code=4%2F0AeX+y%zz&scope=openid%20email" + kTail,
                     AnswerPage::kSignedIn, "", "4/0AeX y%zz"},
        RedirectCase{"CodeOnAnotherPath", Browser::kSendsRequest, "GET /favicon.ico?code=k" + kTail,
                     AnswerPage::kSignedIn, "", "k"},
        RedirectCase{"NoParameters", Browser::kSendsRequest, "GET /callback" + kTail,
                     AnswerPage::kCancelled, "No authorization code received from Google.", ""},
        RedirectCase{"ConnectionClosedEmpty", Browser::kClosesAtOnce, "", std::nullopt,
                     "No authorization code received from Google.", ""},
        RedirectCase{"SilentConnection", Browser::kStaysSilent, "", std::nullopt,
                     "Failed to read Google callback request: timed out after 300 milliseconds",
                     ""},
        RedirectCase{"BrowserNeverComes", Browser::kNeverComes, "", std::nullopt,
                     "Did not receive Google callback: timed out after 1 second", ""}),
    [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

// Two calls wait at the same time and are answered in reverse order, so a shared port or mixed-up
// state would hand a code to the wrong one.
TEST(LoopbackCommand, EachCallHasItsOwnListener) {
  MainQueue main;
  Attempt first(main, Browser::kNeverComes);
  Attempt second(main, Browser::kNeverComes);
  first.start(kArgs, first.env());
  second.start(kArgs, second.env());
  ASSERT_TRUE(first.port && second.port);
  EXPECT_NE(*first.port, *second.port);

  // Plays the browser on the test thread, which works because the listeners do not depend on the
  // queue being pumped. Reading to the end waits until the receiver has closed the connection.
  auto answer = [](std::uint16_t port, const std::string& code) {
    UniqueFd fd = connect_to(port);
    write_all(fd, "GET /callback?code=" + code + " HTTP/1.1\r\n\r\n");
    char buf[4096];
    while (::recv(fd.get(), buf, sizeof buf, 0) > 0) {
    }
  };
  answer(*second.port, "two");
  EXPECT_EQ(second.await().value.at("code"), "two");
  // Both attempts share the queue, so a reply to the first would have run while the second was
  // awaited.
  EXPECT_EQ(first.replies, 0);
  answer(*first.port, "one");
  EXPECT_EQ(first.await().value.at("code"), "one");
}

// The hook records the port before it reports the failure, so the probe at the reply tests a real
// port rather than passing for lack of one.
TEST(LoopbackCommand, BrowserFailureClosesTheListener) {
  MainQueue main;
  Attempt attempt(main, Browser::kNeverComes);
  attempt.open_error = "no handler for http URLs";
  attempt.start(kArgs, attempt.env());
  const Outcome& outcome = attempt.await();
  EXPECT_EQ(outcome.error, "Failed to open browser: no handler for http URLs");
  EXPECT_FALSE(attempt.listener_open_at_reply);
  EXPECT_EQ(attempt.focus_requests, 0);
}

struct ArgsCase {
  const char* name;
  nlohmann::json args;
  std::string error;
};

std::ostream& operator<<(std::ostream& os, const ArgsCase& c) { return os << c.name; }

class LoopbackArgs : public testing::TestWithParam<ArgsCase> {};

// The attempt has a browser that would connect if it were opened, so opened == 0 shows that the
// command stopped earlier. The refusal still arrives through the main queue like any other reply.
TEST_P(LoopbackArgs, AreRefusedBeforeAnyListenerOrBrowser) {
  MainQueue main;
  Attempt attempt(main, Browser::kSendsRequest);
  attempt.start(GetParam().args, attempt.env());
  const Outcome& outcome = attempt.await();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, GetParam().error);
  EXPECT_EQ(attempt.opened, 0);
  EXPECT_FALSE(attempt.off_main);
}

// Follows the quoted field name, hence the leading space; each row adds the JSON type found.
const std::string kInvalid = " for command `google_oauth_loopback`: invalid type: ";

// clientId is looked up first, so empty arguments name it and not codeChallenge. Arguments that
// are not an object give the same missing key error rather than a type error. A null value,
// however, counts as present with the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackArgs,
    testing::Values(
        ArgsCase{"NoArgs", nlohmann::json::object(),
                 "command google_oauth_loopback missing required key clientId"},
        ArgsCase{"ArgsNotAnObject", nullptr,
                 "command google_oauth_loopback missing required key clientId"},
        ArgsCase{"MissingCodeChallenge",
                 {{"clientId", "c"}},
                 "command google_oauth_loopback missing required key codeChallenge"},
        ArgsCase{"SnakeCaseIsNotAccepted",
                 {{"clientId", "c"}, {"code_challenge", "x"}},
                 "command google_oauth_loopback missing required key codeChallenge"},
        ArgsCase{"IntegerClientId",
                 {{"clientId", 7}, {"codeChallenge", "x"}},
                 "invalid args `clientId`" + kInvalid + "integer `7`, expected a string"},
        ArgsCase{"NullChallenge",
                 {{"clientId", "c"}, {"codeChallenge", nullptr}},
                 "invalid args `codeChallenge`" + kInvalid + "null, expected a string"},
        ArgsCase{"BooleanChallenge",
                 {{"clientId", "c"}, {"codeChallenge", true}},
                 "invalid args `codeChallenge`" + kInvalid + "boolean `true`, expected a string"},
        ArgsCase{
            "FloatChallenge",
            {{"clientId", "c"}, {"codeChallenge", 1.5}},
            "invalid args `codeChallenge`" + kInvalid + "floating point `1.5`, expected a string"},
        ArgsCase{"ArrayChallenge",
                 {{"clientId", "c"}, {"codeChallenge", nlohmann::json::array()}},
                 "invalid args `codeChallenge`" + kInvalid + "sequence, expected a string"},
        ArgsCase{"ObjectClientId",
                 {{"clientId", nlohmann::json::object()}, {"codeChallenge", "x"}},
                 "invalid args `clientId`" + kInvalid + "map, expected a string"}),
    [](const testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

// A space becomes %20 and a plus %2B, since a bare plus would be read back as a space; the hyphen
// and underscore in the challenge stay as they are. The second check compares just the first 29
// characters, enough to see that the parameters join an existing query with an ampersand and not a
// second question mark.
TEST(AuthorizationUrl, SendsTheParametersInOrderEachEncoded) {
  EXPECT_EQ(authorization_url("https://auth.example/o/oauth2/v2/auth", "id 1+2",
                              "http://127.0.0.1:4321/callback", "ab-_c"),
            "https://auth.example/o/oauth2/v2/auth"
            "?client_id=id%201%2B2"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Fcallback"
            "&response_type=code"
            "&scope=openid%20email%20profile"
            "&code_challenge=ab-_c"
            "&code_challenge_method=S256"
            "&access_type=offline"
            "&prompt=select_account");
  // An endpoint that already has a query gets the parameters appended to it.
  EXPECT_EQ(authorization_url("http://h/auth?hd=x", "c", "r", "s").substr(0, 29),
            "http://h/auth?hd=x&client_id=");
}

// Whole seconds are given in seconds, with the singular for exactly one. Anything else stays in
// milliseconds, so 1500 ms is not rounded.
TEST(TimedOutText, NamesTheWaitInWholeUnits) {
  EXPECT_EQ(timed_out_text(kDefaultAcceptLimit), "timed out after 600 seconds");
  EXPECT_EQ(timed_out_text(kDefaultReadTimeout), "timed out after 15 seconds");
  EXPECT_EQ(timed_out_text(1s), "timed out after 1 second");
  EXPECT_EQ(timed_out_text(1500ms), "timed out after 1500 milliseconds");
}

}  // namespace
}  // namespace qb::oauth
