// Conversations: the reply stream over loopback (resume with `after=`, keep-alive comments, a
// stream outliving the connection time-outs), stopping and clearing, the development controls,
// and the simulated assistant's replies.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "chat_support.hpp"
#include "http/server.hpp"

namespace qb::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The id is the number that a client passes as `after=` to go on behind this event.
struct Event {
  std::int64_t id = 0;
  std::string data;
};

// What one connection delivered. The status stays 0 if the connection ends before the headers are
// complete, and comments counts the keep-alive blocks, which are not events.
struct StreamRead {
  int status = 0;
  std::vector<Event> events;
  int comments = 0;
  bool closed_by_server = false;
};

// Opens GET `target` as an event stream and reads until `enough` events arrived (then hangs
// up) or the service closes the connection.
StreamRead read_stream(unsigned short port, const std::string& token, const std::string& target,
                       std::size_t enough = SIZE_MAX) {
  StreamRead out;
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(15));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // The request is written by hand so that the answer can be read piece by piece as it arrives,
  // not as one finished response.
  std::string request = "GET " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
                        "Authorization: Bearer " +
                        token + "\r\n\r\n";
  asio::write(stream, asio::buffer(request));
  // Collects all bytes so far. A read can end in the middle of the headers or of an event, so
  // parsed marks the first byte not yet handled and the rest waits for the next read.
  std::string received;
  std::size_t body_start = std::string::npos, parsed = 0;
  char buffer[4096];
  for (;;) {
    beast::error_code ec;
    auto n = stream.read_some(asio::buffer(buffer), ec);
    received.append(buffer, n);
    if (body_start == std::string::npos) {
      auto end = received.find("\r\n\r\n");
      if (end != std::string::npos) {
        body_start = end + 4;
        parsed = body_start;
        // "HTTP/1.1 " is nine characters long, so the three digits of the status start at position
        // 9.
        out.status = std::stoi(received.substr(9, 3));
      }
    }
    if (body_start != std::string::npos) {
      // A blank line ends each block. An unfinished block has no such end yet and stays in the
      // buffer.
      for (auto end = received.find("\n\n", parsed); end != std::string::npos;
           end = received.find("\n\n", parsed)) {
        auto block = received.substr(parsed, end - parsed);
        parsed = end + 2;
        // In an event stream a line that starts with a colon is a comment; searching backwards
        // from position 0 tests just the start of the block.
        if (block.rfind(":", 0) == 0) {
          ++out.comments;
          continue;
        }
        Event e;
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);) {
          if (line.rfind("id: ", 0) == 0) e.id = std::stoll(line.substr(4));
          if (line.rfind("data: ", 0) == 0) e.data = line.substr(6);
        }
        out.events.push_back(e);
      }
      // Tested after all complete blocks have been handled, so more events than asked for can come
      // back. Returning destroys the stream, which is what hangs up on the service.
      if (out.events.size() >= enough) return out;
    }
    if (ec) {
      // Only an orderly end of the stream counts as closed by the service; any other error leaves
      // the flag false.
      out.closed_by_server = ec == asio::error::eof;
      return out;
    }
  }
}

// Serves a harness's router on a real port, with time-outs short enough for a test to outlast. The
// harness is declared first because the account keeps a reference to it and signs in through it
// while being built.
class ServedHarness {
 public:
  ServedHarness() : account(h, "ann@example.com") {
    http::ServerOptions options;
    options.read_timeout = std::chrono::seconds(1);
    options.idle_timeout = std::chrono::seconds(1);
    options.write_timeout = std::chrono::seconds(1);
    // Much shorter than the pauses between the assistant's steps, so that comments show up within
    // a short test.
    options.keepalive_interval = std::chrono::milliseconds(60);
    server = std::make_unique<http::Server>(options);
    // Port 0 lets the system choose a free one, which is kept for the clients.
    port = server->listen("127.0.0.1", 0).port();
    server->start(h.app().router());
  }
  // Stops the server while the harness still exists, since the router it serves belongs to the
  // harness's app.
  ~ServedHarness() { server->stop(); }

  Harness h;
  ChatAccount account;
  std::unique_ptr<http::Server> server;
  unsigned short port = 0;
};

TEST(ChatStream, ResumingWithAfterContinuesWithoutRepeatingAndEndsWithTheRequest) {
  ServedHarness s;
  // Slow enough that the stream outlives the connection's one-second time-outs.
  ASSERT_EQ(s.h.post("/dev/assistant", {{"stepDelayMs", 250}}).status, 200);
  // Debug mode is what puts the progress notes counted below into the stream.
  ASSERT_EQ(s.account.send("req-1", "Tell me about our week", {{"debug", true}}).status, 200);

  auto first = read_stream(s.port, s.account.token, "/app/chat/req-1?after=0", 3);
  ASSERT_EQ(first.status, 200);
  ASSERT_GE(first.events.size(), 3u);
  // If the request had already completed in the first part, the resumed read would prove nothing
  // about a reply still in progress.
  ASSERT_EQ(first.events.back().data.find("completed"), std::string::npos) << "hung up mid-reply";
  // The number of the last event seen. Reading can return more than three events, so it is taken
  // from the events and not assumed to be 3.
  auto last = first.events.back().id;
  auto rest = read_stream(s.port, s.account.token, "/app/chat/req-1?after=" + std::to_string(last));
  EXPECT_TRUE(rest.closed_by_server);
  // Steps are 250 ms apart and comments are due every 60 ms, so about four fit into one pause.
  EXPECT_GT(rest.comments, 0) << "keep-alive comments while the assistant pauses";

  std::vector<Event> all = first.events;
  all.insert(all.end(), rest.events.begin(), rest.events.end());
  int outputs = 0, notes = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Event numbers start at 1. If the first read ended with event 3, the second must begin with
    // 4; a repeated or lost event at the seam would shift all the numbers after it.
    EXPECT_EQ(all[i].id, static_cast<std::int64_t>(i + 1))
        << "numbers run on with no gap or repeat";
    if (all[i].data.rfind(R"({"type":"progress",)", 0) == 0) ++notes;
    if (all[i].data.find(R"("type":"output")") != std::string::npos) ++outputs;
  }
  EXPECT_GE(outputs, 3) << "the reply grows over several events";
  EXPECT_GE(notes, 2);
  EXPECT_NE(all.back().data.find("completed"), std::string::npos);
  EXPECT_EQ(s.account.request("req-1")["status"], "completed");

  // A finished request has nothing after its last event: the stream ends at once.
  auto again = read_stream(s.port, s.account.token,
                           "/app/chat/req-1?after=" + std::to_string(all.back().id));
  EXPECT_EQ(again.status, 200);
  // The client asked for what follows the last event, so an old event here would mean that
  // `after=` includes its own number.
  EXPECT_TRUE(again.events.empty());
  EXPECT_TRUE(again.closed_by_server);

  // From the start again, the whole log is replayed, including after a restart of the pool.
  auto replay = read_stream(s.port, s.account.token, "/app/chat/req-1");
  // Leaving out `after=` reads from the first event, so both parts of the interrupted reading come
  // back in one.
  EXPECT_EQ(replay.events.size(), all.size());
}

TEST(ChatStream, ProgressNotesOnlyInDebugModeAndUnknownRequestsAreRefused) {
  ServedHarness s;
  // Sent without debug. Asking waits for the end, so the stream read next holds the complete log
  // of the reply.
  s.account.ask("plain", "Tell me about our week");
  auto read = read_stream(s.port, s.account.token, "/app/chat/plain?after=0");
  ASSERT_FALSE(read.events.empty());
  for (const auto& e : read.events) EXPECT_EQ(e.data.find("progress"), std::string::npos) << e.data;
  EXPECT_EQ(read_stream(s.port, s.account.token, "/app/chat/missing").status, 404);
  EXPECT_EQ(read_stream(s.port, "not-a-token", "/app/chat/plain").status, 401);
}

TEST(Chat, StoppingClearingAndTheDevelopmentControls) {
  Harness h;
  ChatAccount a(h, "ann@example.com");

  // Stop while running: the request ends cancelled and its output stops growing.
  ASSERT_EQ(h.post("/dev/assistant", {{"stepDelayMs", 100}}).status, 200);
  ASSERT_EQ(a.send("slow", "Tell me about our week").status, 200);
  // With steps of 100 ms the reply should be under way by now but not yet finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // Built by hand and used again further down with another target, to clear the whole
  // conversation.
  http::Request del;
  del.method = "DELETE";
  del.target = "/app/chat/slow";
  del.headers.set("Authorization", "Bearer " + a.token);
  auto stopped = h.send(del);
  ASSERT_EQ(stopped.status, 200) << stopped.raw;
  EXPECT_EQ(stopped.body["status"], "cancelled");
  // The output at the moment of stopping. It is compared once the assistant is idle, because a
  // step that was still running could otherwise add text to a cancelled request.
  auto output = stopped.body.value("output", "");
  h.app().assistant().wait_idle();
  EXPECT_EQ(a.request("slow")["status"], "cancelled");
  EXPECT_EQ(a.request("slow").value("output", ""), output);

  // The next request fails, with the given text.
  ASSERT_EQ(
      h.post("/dev/assistant", {{"failNext", "Simulated outage."}, {"stepDelayMs", 0}}).status,
      200);
  // The failure is used up by this one request; the next one completes normally.
  auto failed = a.ask("broken", "hello");
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["error"], "Simulated outage.");
  EXPECT_EQ(a.ask("fine", "hello")["status"], "completed");

  // A recurring run on demand.
  a.put("recurring", json::array({recurring_task("r1", "a1")}));
  auto run = h.post("/dev/recurring/run", {{"email", a.email}, {"taskId", "r1"}});
  ASSERT_EQ(run.status, 200) << run.raw;
  // The run gets an id made from the task's id, and its input is the text of the task's
  // instructions.
  auto run_id = run.body["requestId"].get<std::string>();
  EXPECT_EQ(run_id.rfind("recurring-r1-", 0), 0u);
  h.app().assistant().wait_idle();
  auto ran = a.request(run_id);
  EXPECT_EQ(ran["status"], "completed");
  EXPECT_EQ(ran["input"], recurring_task("r1", "a1")["instructions"]);
  EXPECT_EQ(a.send("recurring-x", "hello").status, 400) << "the prefix is the service's own";

  // The same id twice, an unknown agent, an empty message.
  EXPECT_EQ(a.send("fine", "hello").status, 409);
  EXPECT_EQ(h.post("/app/chat", {{"id", "n1"}, {"agentId", "zz"}, {"text", "hi"}}, a.token).status,
            404);
  // A message of nothing but spaces counts as empty.
  EXPECT_EQ(a.send("n2", "   ").status, 400);

  // Clearing removes every request of the agent.
  del.target = "/app/chat?agent=a1";
  auto cleared = h.send(del);
  ASSERT_EQ(cleared.status, 200);
  EXPECT_EQ(h.get("/app/chat?agent=a1", a.token).body, json::array());
  // The cleared request is also gone when asked for by its id, not just missing from the list.
  EXPECT_EQ(h.get("/app/chat/fine", a.token).status, 404);

  // Without --dev there are no controls.
  Harness prod(false);
  // The routes do not exist here at all, so the answer is 404 and not a refusal for lack of
  // rights.
  EXPECT_EQ(prod.post("/dev/assistant", {{"stepDelayMs", 0}}).status, 404);
  EXPECT_EQ(prod.post("/dev/recurring/run", {{"email", "x@example.com"}}).status, 404);
}

TEST(Assistant, AsksQuestionsWritesMarkdownAndIsDeterministic) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  auto voice = a.ask("v", "Change your voice");
  ASSERT_TRUE(voice.contains("question")) << voice;
  // The choices come in a fixed order, so one of them can be checked by its position.
  EXPECT_EQ(voice["question"]["choices"].size(), 10u);
  EXPECT_EQ(voice["question"]["choices"][1], "Female British");
  EXPECT_FALSE(voice["question"].value("previewText", "").empty());

  auto speed = a.ask("s", "How fast do you talk?");
  EXPECT_EQ(speed["question"]["choices"], json::array({"Slow", "Normal", "Fast"}));
  // Answering the question with a choice proposes the change.
  a.ask("s2", "Fast");
  auto jobs = a.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // The short answer "Fast" is understood from the question before it and becomes the speed "1.1".
  // The proposal also records the value it starts from, "1", under expectedAgent.
  EXPECT_EQ(jobs[0]["payload"]["changes"], json({{"speed", "1.1"}}));
  EXPECT_EQ(jobs[0]["payload"]["expectedAgent"]["speed"], "1");

  auto help = a.ask("h", "What can you do?");
  auto text = help["output"].get<std::string>();
  EXPECT_NE(text.find("## "), std::string::npos);
  // The separator row of a Markdown table; the line before looks for a heading.
  EXPECT_NE(text.find("|---|"), std::string::npos);
  EXPECT_NE(text.find("local simulated assistant"), std::string::npos);

  auto general = a.ask("g", "Plan our spring sale");
  EXPECT_NE(general["output"].get<std::string>().find("1. "), std::string::npos);
  EXPECT_TRUE(general["sources"].is_array());

  auto task = a.ask("t", "Call three plumbers for quotes in Oakland");
  EXPECT_EQ(task["sources"].size(), 3u);
  // The place is taken out of the message text, and the newest job is the last in the list.
  EXPECT_EQ(a.jobs().back()["payload"]["location"], "Oakland");

  // The same message in another account gets the same reply.
  ChatAccount b(h, "bob@example.com");
  // Bob has asked nothing before, while Ann has a whole conversation behind her, so equal replies
  // show that neither the account nor its history changes them. The ids g and t can be used again
  // because they belong to another account.
  EXPECT_EQ(b.ask("g", "Plan our spring sale")["output"], general["output"]);
  EXPECT_EQ(b.ask("t", "Call three plumbers for quotes in Oakland")["output"], task["output"]);
}

}  // namespace
}  // namespace qb::test
