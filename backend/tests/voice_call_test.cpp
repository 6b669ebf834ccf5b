// Voice calls with an agent: the simulated assistant's spoken replies (a table of calls), the
// synthesised call sounds, and POST /app/call over a loopback socket of the real server: the
// simulation check, connect, the paced reply stream, speech and the sound loops.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <chrono>

#include "chat_support.hpp"
#include "domain/phone_settings.hpp"
#include "http/server.hpp"
#include "sim/assistant/call_talk.hpp"
#include "sim/phone/audio_codec.hpp"
#include "voice/call_sounds.hpp"
#include "voice/managed_call_script.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace talk = sim::assistant;
using Kind = talk::CallEvent::Kind;

// The replies below are expected to name Bluebird Bakery, and in this agent the name appears only
// in the instructions.
json bakery_agent() {
  auto a = agent("a1", "Ava");
  a["instructions"] = "You answer the phone for Bluebird Bakery. Be warm and brief.";
  return a;
}

// Each record tests one filter: k1 is shared with calls, k2 is private, and k3 belongs to another
// agent. k3 has the same title as k1, so the word "garage" in a reply shows that the agent id was
// ignored.
json bakery_memories() {
  return json::array({{{"id", "k1"},
                       {"agentId", "a1"},
                       {"kind", "Text"},
                       {"title", "Parking"},
                       {"content", "Customers park behind the bakery on Elm Street."},
                       {"shareWithCalls", true}},
                      {{"id", "k2"},
                       {"agentId", "a1"},
                       {"kind", "Text"},
                       {"title", "Supplier prices"},
                       {"content", "The flour supplier charges twelve dollars a sack."},
                       {"shareWithCalls", false}},
                      {{"id", "k3"},
                       {"agentId", "other"},
                       {"kind", "Text"},
                       {"title", "Parking"},
                       {"content", "Another agent's garage."}}});
}

// Joins only the Text events, in order and with nothing between them, so each sentence has to
// bring its own spacing. Tool and end events are left out.
std::string text_of(const std::vector<talk::CallEvent>& events) {
  std::string out;
  for (const auto& e : events)
    if (e.kind == Kind::Text) out += e.value;
  return out;
}

std::vector<Kind> kinds_of(const std::vector<talk::CallEvent>& events) {
  std::vector<Kind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

TEST(CallTalk, RepliesAsTheAssistantTheBusinessOrTheCaller) {
  // An empty direction stands for an in-app call with the subscriber, while "inbound" and
  // "outbound" stand for simulated phone calls. The says and not_says parts are searched for in
  // the joined text, so a case need not fix the whole reply.
  struct Case {
    const char* name;
    std::string direction;
    std::vector<talk::CallTurn> turns;
    std::vector<std::string> says;      // parts of the spoken text
    std::vector<std::string> not_says;  // parts it must not contain
    bool ends;
    const char* tool;  // a long tool the reply uses, or null
  };
  // In the last case the first of the four user turns is only the connection marker. That leaves
  // three answers from the business, and the third one brings the wrap-up and the end of the call.
  const std::vector<Case> cases = {
      {"an inbound call opens for the business",
       "inbound",
       {{"user", talk::kCallConnected}},
       {"Thanks for calling Bluebird Bakery.", "This is Ava", "local practice call"},
       {},
       false,
       nullptr},
      {"an outbound call opens with its purpose",
       "outbound",
       {{"user", talk::kCallConnected}},
       {"calling for Bluebird Bakery", "I'm calling to order two dozen bagels."},
       {},
       false,
       nullptr},
      {"an in-app call opens as the subscriber's assistant",
       "",
       {{"user", talk::kCallConnected}},
       {"Hi, it's Ava", "local simulated assistant"},
       {},
       false,
       nullptr},
      {"a caller hears the knowledge shared with calls",
       "inbound",
       {{"user", "Where can I park my car?"}},
       {"Customers park behind the bakery on Elm Street."},
       {"garage"},
       false,
       nullptr},
      {"a caller never hears private knowledge",
       "inbound",
       {{"user", "What does the flour supplier charge?"}},
       {"take a message"},
       {"twelve dollars"},
       false,
       nullptr},
      {"the subscriber hears private knowledge in an in-app call",
       "",
       {{"user", "What does the flour supplier charge?"}},
       {"twelve dollars a sack"},
       {},
       false,
       nullptr},
      {"a question and a goodbye are answered and end a simulation",
       "inbound",
       {{"user", "Where can I park? Thanks, goodbye."}},
       {"Elm Street", "Thanks for calling Bluebird Bakery. Goodbye!"},
       {},
       true,
       nullptr},
      {"a goodbye in an in-app call does not end it",
       "",
       {{"user", "That's all, bye."}},
       {"Goodbye!"},
       {},
       false,
       nullptr},
      {"availability is looked up with a long tool",
       "inbound",
       {{"user", "Do you have an appointment free next week?"}},
       {"Next Tuesday at 9:30"},
       {},
       false,
       "checkAvailability"},
      {"a booking is noted, and the text says nothing was booked",
       "inbound",
       {{"user", "Can I book a cake tasting?"}},
       {"nothing was booked"},
       {},
       false,
       "bookAppointment"},
      {"changes in an in-app call are sent to the chat",
       "",
       {{"user", "Rename yourself to Bea"}},
       {"in our chat"},
       {},
       false,
       nullptr},
      {"the outbound caller wraps up after three answers",
       "outbound",
       {{"user", talk::kCallConnected},
        {"assistant", "Hi..."},
        {"user", "Sure, we can do that."},
        {"assistant", "Thank you..."},
        {"user", "They will be ready at noon."},
        {"assistant", "Thank you..."},
        {"user", "It costs thirty dollars."}},
       {"That's everything I needed.", "Goodbye!"},
       {},
       true,
       nullptr},
  };
  for (const auto& c : cases) {
    talk::CallSetting setting{bakery_agent(),
                              bakery_memories(),
                              {},
                              c.direction,
                              c.direction == "outbound" ? "Order two dozen bagels." : ""};
    auto events = talk::call_reply(setting, c.turns);
    auto text = text_of(events);
    for (const auto& part : c.says)
      EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
    for (const auto& part : c.not_says)
      EXPECT_EQ(text.find(part), std::string::npos) << c.name << ": " << text;
    // End counts only as the last event. The test for an empty list comes first because back() may
    // not be called on one.
    EXPECT_EQ(!events.empty() && events.back().kind == Kind::End, c.ends) << c.name;
    auto kinds = kinds_of(events);
    bool tool = std::find(kinds.begin(), kinds.end(), Kind::Tool) != kinds.end();
    EXPECT_EQ(tool, c.tool != nullptr) << c.name;
    // A lookup has to come before any speech: first Tool with the tool's name, then ToolEnd. The
    // positive after_ms on ToolEnd is the time the lookup seems to take, which the stream test
    // further down measures as a real pause.
    if (c.tool) {
      EXPECT_EQ(events[0].kind, Kind::Tool) << c.name;
      EXPECT_EQ(events[0].value, c.tool) << c.name;
      EXPECT_EQ(events[1].kind, Kind::ToolEnd) << c.name;
      EXPECT_GT(events[1].after_ms, 0) << c.name;
    }
    // Spoken text carries no Markdown and the same call gets the same reply.
    EXPECT_EQ(text.find_first_of("*#|`"), std::string::npos) << c.name;
    EXPECT_EQ(text_of(talk::call_reply(setting, c.turns)), text) << c.name;
  }
}

TEST(CallTalk, ConfirmedFactsAnswerAndMarkdownIsReadAsText) {
  // There are no memories here, so the opening time can only come from the confirmed fact.
  talk::CallSetting setting{
      bakery_agent(), json::array(), {{"opening-time", "We open at 7 am."}}, "inbound", ""};
  auto text = text_of(talk::call_reply(setting, {{"user", "When do you open?"}}));
  EXPECT_NE(text.find("We open at 7 am."), std::string::npos) << text;
  // The heading and bold marks go, the link keeps its label and loses its address, the table bars
  // go, and line breaks shrink to single spaces. The space before the colon is where the closing
  // bold mark stood.
  EXPECT_EQ(talk::spoken("### Hours\n\n- **Mon**: see [the page](https://x.example/a)\n| a | b |"),
            "Hours - Mon : see the page a b");
}

TEST(CallSounds, LoopsAreAudibleQuietAtTheSeamsAndTheSameEveryTime) {
  auto office = voice::office_ambience();
  auto typing = voice::typing_sounds();
  // The loops last exactly 8 and 3 seconds. These are fatal checks because the peaks below index
  // into the samples without a bounds check.
  ASSERT_EQ(office.size(), 8u * voice::kCallSoundRate);
  ASSERT_EQ(typing.size(), 3u * voice::kCallSoundRate);
  // Gives the largest magnitude in the range from `from` up to but not including `to`. Samples are
  // widened to int because the magnitude of -32768 does not fit in 16 bits.
  auto peak = [](const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int p = 0;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
    return p;
  };
  // Room tone stays well behind a voice; the loop point does not jump.
  EXPECT_GT(peak(office, 0, office.size()), 300);
  // Full scale is 32767, so the room tone must stay below a little more than a third of it.
  EXPECT_LT(peak(office, 0, office.size()), 12000);
  // When the loop repeats, the last sample is followed by the first, and a large step between them
  // would be heard as a click.
  EXPECT_LT(std::abs(office.back() - office.front()), 1500);
  // Typing is clicks with silence at both ends of the loop.
  EXPECT_GT(peak(typing, 0, typing.size()), 3000);
  // A twentieth of the rate is 50 milliseconds, and that stretch must be exactly zero here and at
  // the end.
  EXPECT_EQ(peak(typing, 0, voice::kCallSoundRate / 20), 0);
  EXPECT_EQ(peak(typing, typing.size() - voice::kCallSoundRate / 20, typing.size()), 0);
  // A second call has to give identical samples, which the API test relies on when it compares
  // served audio with a freshly made loop.
  EXPECT_EQ(voice::office_ambience(), office);
  auto wav = sim::phone::parse_wav(voice::typing_sounds_wav());
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->rate, voice::kCallSoundRate);
  EXPECT_TRUE(voice::background_track("Office").has_value());
  EXPECT_FALSE(voice::background_track("Default").has_value());
}

// The chunks hold the bytes as they came off the socket, header included, while body starts after
// the header. A status of 0 means that no complete header arrived.
struct RawAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
  std::vector<std::pair<long, std::string>> chunks;  // ms after the request, data
};

// POSTs `body` to /app/call and reads the answer to its end, noting when each piece arrived.
RawAnswer post_call(unsigned short port, const std::string& token, const json& body) {
  RawAnswer out;
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(15));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  auto text = body.dump();
  // "Connection: close" makes the server end the connection after its answer, and that is what
  // ends the read loop below.
  std::string request =
      "POST /app/call HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/json\r\nAuthorization: Bearer " +
      token + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  // The clock starts before the request is sent, so the times include the server's own work. Tests
  // should compare two chunks with each other and not rely on a single time.
  auto start = std::chrono::steady_clock::now();
  asio::write(stream, asio::buffer(request));
  std::string received;
  char buffer[8192];
  for (;;) {
    beast::error_code ec;
    // End of stream also arrives through ec, so bytes that were read are stored before ec is
    // looked at.
    auto n = stream.read_some(asio::buffer(buffer), ec);
    if (n > 0) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
      out.chunks.emplace_back(ms, std::string(buffer, n));
      received.append(buffer, n);
    }
    if (ec) break;
  }
  auto head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) return out;
  auto head = received.substr(0, head_end);
  // In "HTTP/1.1 200 OK" the three status digits start at offset 9.
  out.status = std::stoi(head.substr(9, 3));
  auto type_at = head.find("Content-Type: ");
  // "Content-Type: " is 14 characters long. If it is the last header line, the search for its end
  // gives npos, and the resulting huge count makes substr run to the end of head.
  if (type_at != std::string::npos)
    out.content_type = head.substr(type_at + 14, head.find("\r\n", type_at) - type_at - 14);
  out.body = received.substr(head_end + 4);
  return out;
}

// Puts a listening HTTP server in front of the harness's App, because the paced replies can only
// be timed over a socket. The harness is declared first since both the account and the router
// depend on it, and the destructor stops the server before any member is destroyed.
class CallServer {
 public:
  CallServer() : account(h, "cal@example.com", bakery_agent()) {
    server = std::make_unique<http::Server>();
    // Port 0 lets the system pick a free port, so the number has to be read back before any call
    // is made.
    port = server->listen("127.0.0.1", 0).port();
    server->start(h.app().router());
  }
  ~CallServer() { server->stop(); }

  RawAnswer call(json body) {
    // Fills in agent a1 unless the test names another. The body is taken by value, so the caller's
    // object is not changed.
    body["agentId"] = body.value("agentId", "a1");
    return post_call(port, account.token, body);
  }

  Harness h;
  ChatAccount account;
  std::unique_ptr<http::Server> server;
  unsigned short port = 0;
};

TEST(CallApi, SimulationStatusConnectAndRefusals) {
  CallServer s;
  // Every use sends a new request, so the answer follows the memories stored just before it.
  auto status = [&] { return json::parse(s.call({{"action", "simulation-status"}}).body); };
  EXPECT_EQ(status(), json({{"hasKnowledge", false}}));
  // Knowledge that callers may not hear is no knowledge for a simulation.
  auto memories = bakery_memories();
  // memories[1] is k2, which belongs to the agent but is not shared with calls.
  json private_only = json::array({memories[1]});
  s.account.put("memories", private_only);
  EXPECT_EQ(status()["hasKnowledge"], false);
  s.account.put("memories", memories);
  EXPECT_EQ(status()["hasKnowledge"], true);

  auto connect = s.call({{"action", "connect"}, {"simulation", {{"direction", "inbound"}}}});
  ASSERT_EQ(connect.status, 200) << connect.body;
  auto answer = json::parse(connect.body);
  EXPECT_EQ(answer["transport"], "turn-based");
  EXPECT_FALSE(answer["ticket"].get<std::string>().empty());
  EXPECT_EQ(answer["backgroundAudio"], nullptr);
  EXPECT_EQ(answer["typingSounds"], false);
  // Each connect has to issue a ticket of its own, even for the same agent and account.
  EXPECT_NE(json::parse(s.call({{"action", "connect"}}).body)["ticket"], answer["ticket"]);

  // Without phone settings the sounds were null and false above. With them, the stored name
  // "Office" is answered as "office", which is the spelling the background action takes.
  auto with_sounds = bakery_agent();
  with_sounds["phone"] = domain::default_phone_settings();
  with_sounds["phone"]["backgroundAudio"] = "Office";
  with_sounds["phone"]["typingSounds"] = true;
  s.account.put("workspace", workspace({with_sounds}));
  answer = json::parse(s.call({{"action", "connect"}}).body);
  EXPECT_EQ(answer["backgroundAudio"], "office");
  EXPECT_EQ(answer["typingSounds"], true);

  struct Refusal {
    json body;
    int status;
    const char* code;
  };
  // The rows pair with accepted requests elsewhere: 1501 characters are one more than the longest
  // text allowed, and three spaces count as no text. An agent id of the wrong form gets 400, while
  // a well-formed id that is unknown gets 404.
  const std::vector<Refusal> refusals = {
      {{{"action", "dance"}}, 400, "INVALID_ACTION"},
      {{{"action", "connect"}, {"agentId", "nobody"}}, 404, "AGENT_NOT_FOUND"},
      {{{"action", "connect"}, {"agentId", "../x"}}, 400, "INVALID_AGENT"},
      {{{"action", "connect"}, {"simulation", {{"direction", "sideways"}}}},
       400,
       "VALIDATION_ERROR"},
      {{{"action", "reply"},
        {"simulation", {{"direction", "outbound"}}},
        {"messages", json::array()}},
       400,
       "VALIDATION_ERROR"},
      {{{"action", "reply"}, {"messages", json::array({{{"role", "system"}, {"content", "x"}}})}},
       400,
       "VALIDATION_ERROR"},
      {{{"action", "speak"}, {"text", "   "}}, 400, "INVALID_TEXT"},
      {{{"action", "speak"}, {"text", std::string(1501, 'a')}}, 400, "INVALID_TEXT"},
      {{{"action", "background"}, {"track", "beach"}}, 400, "INVALID_TRACK"},
  };
  for (const auto& r : refusals) {
    auto a = s.call(r.body);
    EXPECT_EQ(a.status, r.status) << r.body.dump() << " " << a.body;
    EXPECT_EQ(json::parse(a.body, nullptr, false).value("code", ""), r.code) << r.body.dump();
  }
  // Another account cannot call this account's agent.
  auto other = s.h.verified_account("other@example.com");
  // The answer is 404, the same as for an agent that does not exist, so a stranger does not learn
  // that the id is in use.
  auto foreign = post_call(s.port, other, {{"action", "connect"}, {"agentId", "a1"}});
  EXPECT_EQ(foreign.status, 404);
  // The empty token still sends an Authorization header, only with nothing after "Bearer ", and
  // that counts as not signed in.
  EXPECT_EQ(post_call(s.port, "", {{"action", "connect"}, {"agentId", "a1"}}).status, 401);
}

TEST(CallApi, TheReplyStreamsSentencesToolsAndTheEndOfASimulation) {
  CallServer s;
  s.account.put("memories", bakery_memories());
  json inbound = {{"direction", "inbound"}};
  // The last turn both asks and says goodbye, so one reply has to hold an answer, a farewell and
  // the end event.
  auto reply = s.call(
      {{"action", "reply"},
       {"events", true},
       {"simulation", inbound},
       {"messages", json::array({{{"role", "user"}, {"content", "[Call connected]"}},
                                 {{"role", "assistant"}, {"content", "Thanks..."}},
                                 {{"role", "user"}, {"content", "Where can I park? Bye."}}})}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.content_type.find("text/event-stream"), std::string::npos);
  std::vector<json> events;
  // Each event is read from after "data: ", which is 6 characters, to the end of its line, so an
  // event must not span several lines.
  for (auto at = reply.body.find("data: "); at != std::string::npos;
       at = reply.body.find("data: ", at + 1)) {
    events.push_back(json::parse(reply.body.substr(at + 6, reply.body.find('\n', at) - at - 6)));
  }
  ASSERT_GE(events.size(), 3u);
  std::string spoken;
  for (const auto& e : events)
    if (e["type"] == "text") spoken += e["text"].get<std::string>();
  EXPECT_NE(spoken.find("Elm Street"), std::string::npos) << spoken;
  EXPECT_NE(spoken.find("Goodbye!"), std::string::npos) << spoken;
  // Each text event is one sentence.
  EXPECT_EQ(events.front()["type"], "text");
  // The trailing space belongs to the sentence, so a client can join the pieces as they are.
  EXPECT_EQ(events.front()["text"], "Here's what I know. ");
  EXPECT_EQ(events.back(), json({{"type", "end"}}));
  // The first sentence arrives on its own, before the rest of the reply.
  EXPECT_GE(reply.chunks.size(), 3u);

  // A looked-up answer: the tool starts, and its end comes a while later.
  auto lookup =
      s.call({{"action", "reply"},
              {"events", true},
              {"messages",
               json::array({{{"role", "user"}, {"content", "Any appointment slots free?"}}})}});
  ASSERT_EQ(lookup.status, 200);
  auto tool_at = lookup.body.find("\"type\":\"tool\"");
  auto end_at = lookup.body.find("\"type\":\"tool-end\"");
  ASSERT_NE(tool_at, std::string::npos);
  ASSERT_NE(end_at, std::string::npos);
  // -1 marks a time not found yet, so only the first chunk that reaches a marker sets it.
  long tool_ms = -1, end_ms = -1;
  std::size_t seen = 0;
  // Finds when each marker arrived by counting the bytes received so far. With a 200-byte header
  // and the tool marker at body offset 10, the marker starts at byte 210. After a first chunk of
  // 200 bytes, a second one of 60 reaches 260, so its time is taken. This needs the whole header
  // to be in the first chunk.
  for (const auto& [ms, data] : lookup.chunks) {
    auto before = seen;
    seen += data.size();
    auto head = lookup.chunks.front().second.find("\r\n\r\n") + 4;
    if (tool_ms < 0 && before + data.size() > tool_at + head) tool_ms = ms;
    if (end_ms < 0 && before + data.size() > end_at + head) end_ms = ms;
  }
  // The pause is real time on the socket: the end of the tool must arrive at least 800
  // milliseconds after its start.
  EXPECT_GE(end_ms - tool_ms, 800) << lookup.body;
  // This call is not a simulation, so no end event may follow. The quotes in the pattern keep it
  // from matching "tool-end".
  EXPECT_EQ(lookup.body.find("\"type\":\"end\""), std::string::npos);

  // Without `events` the reply is plain text.
  auto plain = s.call(
      {{"action", "reply"}, {"messages", json::array({{{"role", "user"}, {"content", "Hello"}}})}});
  EXPECT_NE(plain.content_type.find("text/plain"), std::string::npos);
  EXPECT_EQ(plain.body.find("data:"), std::string::npos);
  EXPECT_FALSE(plain.body.empty());
}

TEST(CallApi, SpeechInTheAgentsVoiceAndTheSoundLoops) {
  CallServer s;
  auto speak = [&](const std::string& text) {
    return s.call({{"action", "speak"}, {"text", text}});
  };
  auto short_one = speak("We open at nine.");
  ASSERT_EQ(short_one.status, 200) << short_one.body;
  EXPECT_EQ(short_one.content_type, "audio/wav");
  auto pcm = sim::phone::parse_wav(short_one.body);
  ASSERT_TRUE(pcm.has_value());
  // Half the rate is half a second of audio, so a reply with next to no sound fails.
  EXPECT_GT(pcm->samples.size(), static_cast<std::size_t>(pcm->rate / 2));
  // 1500 characters are the most one piece may hold.
  std::string long_text;
  while (long_text.size() + 6 <= 1500) long_text += "bread ";
  // "bread " is 6 characters, so 250 of them make exactly 1500. One character more is refused in
  // the test above.
  EXPECT_EQ(speak(long_text).status, 200);

  // A slower agent speaks the same text for longer.
  auto slow = bakery_agent();
  // The speed is stored as a string. Below normal it must stretch the speech, so the same sentence
  // has to give more samples than before.
  slow["speed"] = "0.9";
  s.account.put("workspace", workspace({slow}));
  auto slow_pcm = sim::phone::parse_wav(speak("We open at nine.").body);
  ASSERT_TRUE(slow_pcm.has_value());
  EXPECT_GT(slow_pcm->samples.size(), pcm->samples.size());

  auto background = s.call({{"action", "background"}, {"track", "office"}});
  auto typing = s.call({{"action", "typing"}});
  ASSERT_EQ(background.status, 200);
  ASSERT_EQ(typing.status, 200);
  // The bytes are compared with loops made anew, which works only because the generators give the
  // same samples on every call.
  EXPECT_EQ(background.body, voice::office_ambience_wav());
  EXPECT_EQ(typing.body, voice::typing_sounds_wav());
}

TEST(ManagedCallScript, TheDevelopmentScriptSwitchesTheTransportAndMirrorsOffers) {
  CallServer s;
  // Connects again on each use, so a switch of the script has to show in the very next call,
  // without a restart of the server.
  auto transport = [&] { return json::parse(s.call({{"action", "connect"}}).body)["transport"]; };
  EXPECT_EQ(transport(), "turn-based");
  EXPECT_EQ(s.h.post("/dev/managed-call", {{"on", true}, {"policy", "relay"}}).body,
            json({{"on", true}, {"policy", "relay"}}));
  EXPECT_EQ(transport(), "telnyx-webrtc");
  s.h.post("/dev/managed-call", {{"on", false}});
  EXPECT_EQ(transport(), "turn-based");

  // An offer with one audio section that holds what the answer has to treat differently: a
  // candidate, a source line, ICE credentials, an open setup role and a codec line.
  const std::string offer =
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=candidate:1 1 udp 1 10.0.0.1 5000 "
      "typ "
      "host\r\na=ice-ufrag:abcd\r\na=ice-pwd:0123456789012345678901\r\na=ice-options:trickle\r\n"
      "a=fingerprint:sha-256 AA:BB\r\na=setup:actpass\r\na=mid:0\r\na=sendrecv\r\n"
      "a=rtpmap:111 opus/48000/2\r\na=ssrc:1 cname:x\r\n";
  // The answer must not repeat the offerer's candidate, source line or ICE user name "abcd", since
  // those describe the other end. The codec line stays, and "actpass", which leaves the choice of
  // role to the answerer, becomes "active".
  auto answer = voice::mirrored_answer(offer);
  EXPECT_EQ(answer.find("a=candidate"), std::string::npos);
  EXPECT_EQ(answer.find("a=ssrc"), std::string::npos);
  EXPECT_NE(answer.find("a=setup:active\r\n"), std::string::npos);
  EXPECT_NE(answer.find("a=rtpmap:111 opus/48000/2\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("abcd"), std::string::npos);
}

}  // namespace
}  // namespace qb::test
