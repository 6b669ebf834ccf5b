/*
 * Writes the dialogue of simulated calls as fixed scripts. For an incoming call a template is
 * picked by scenario, its placeholders are filled with caller and agent details, a greeting goes
 * in front and urgent calls get an alert; an outgoing call uses one built-in dialogue. Nothing
 * here is random: the same arguments give the same script, because the seed alone picks the
 * caller. Scenario ids are plain strings matched in several places, so the list, the templates and
 * the special cases must agree.
 */
#include "sim/phone/scenarios.hpp"

#include <array>

#include "util/text.hpp"

namespace qb::sim::phone {

namespace {

struct Caller {
  const char* name;
  const char* number;  // 555-01xx numbers are set aside for fiction
  const char* voice;
  int pitch;
};

// Picked by seed modulo the size, so adding, removing or moving an entry can give existing seeds
// another caller.
constexpr std::array kCallers = {
    Caller{"Dana Whitfield", "+13125550142", "en-us+f4", 58},
    Caller{"Marcus Ortega", "+13125550157", "en-us+m3", 40},
    Caller{"Priya Raman", "+13125550163", "en-gb-x-rp+f1", 62},
    Caller{"Tomás Álvarez", "+13125550178", "en-us+m5", 45},
    Caller{"Chloé Martin", "+13125550181", "en-gb-scotland+f2", 56},
    Caller{"Ben Okoro", "+13125550194", "en-gb-x-rp+m2", 38},
};

const std::vector<ScenarioInfo> kScenarios = {
    {"booking", "Booking", "A caller wants to book an appointment."},
    {"complaint", "Complaint", "An unhappy customer complains about a recent visit."},
    {"message", "Message for the owner", "A caller leaves a message for the owner."},
    {"order", "Order", "A customer places an order to pick up."},
    {"quote", "Quote request", "A caller asks what a job would cost."},
    {"wrong-number", "Wrong number", "Someone dialled the wrong number."},
    {"spam", "Spam", "A robocaller offers an extended warranty."},
    {"urgent-leak", "Urgent leak", "A caller reports water leaking through a ceiling."},
};

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again and the loop ends. The pattern must not be empty, as an empty one matches
// everywhere.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string first_name(const std::string& name) {
  auto space = name.find(' ');
  return space == std::string::npos ? name : name.substr(0, space);
}

// Raw text before fill: lines and summary may hold placeholders such as {caller}. The pointers are
// to string literals, so copies stay valid. An empty follow_up means nothing is left to do.
struct Template {
  std::vector<std::pair<Speaker, const char*>> lines;
  const char* summary;
  const char* follow_up;
};

// Returns the dialogue without the greeting, so its line i becomes line i + 1 of the script. An id
// that matches no branch gets the last dialogue, urgent-leak, so check ids with is_scenario first.
// {first} is used only after the caller has given a name; edits should keep that order.
Template template_of(const std::string& scenario, const AgentProfile& agent) {
  using S = Speaker;
  if (scenario == "booking") {
    return {
        {{S::Caller,
          "Hi, I'd like to book an appointment for next Tuesday morning, if you have anything."},
         {S::Agent, "Of course. May I have your name, please?"},
         {S::Caller, "It's {caller}."},
         {S::Agent,
          "Thank you, {first}. I can request Tuesday at nine thirty for you. Does that work?"},
         {S::Caller, "Nine thirty is perfect."},
         {S::Agent,
          agent.calendar_booking
              ? "Great. I've put in the request and the team will confirm it shortly."
              : "Great. I've noted the request and someone will confirm the time with you."},
         {S::Caller, "Thanks so much, bye."},
         {S::Agent, "Thanks for calling {business}. Goodbye."}},
        "{caller} asked to book an appointment next Tuesday at 9:30. The request waits for the "
        "business to approve it.",
        "booking-approval"};
  }
  if (scenario == "complaint") {
    return {
        {{S::Caller, "Hello. I was in last week and honestly the service was not what I expected."},
         {S::Agent, "I'm sorry to hear that. Can you tell me what happened?"},
         {S::Caller, "I waited forty minutes past my appointment and nobody told me why."},
         {S::Agent,
          "That's frustrating, and I apologise. May I have your name so the manager can follow "
          "up?"},
         {S::Caller, "{caller}. I'd like someone to call me back."},
         {S::Agent,
          "I've written it all down, {first}. The manager will call you back about this."},
         {S::Caller, "All right. Thank you."}},
        "{caller} complained about a forty-minute wait at a recent appointment and wants the "
        "manager to call back.",
        "complaint"};
  }
  if (scenario == "message") {
    return {
        {{S::Caller, "Hi, is the owner around? I need to pass something along."},
         {S::Agent, "They're not available right now, but I can take a message."},
         {S::Caller, "Sure. This is {caller}. Tell them the delivery on Friday moved to Monday."},
         {S::Agent, "Got it: the Friday delivery moves to Monday. Should they call you back?"},
         {S::Caller, "Only if there's a problem. Thanks."},
         {S::Agent, "I'll pass it on, {first}. Have a good day."}},
        "{caller} left a message for the owner: the Friday delivery moved to Monday. Call back "
        "only if there is a problem.",
        "message"};
  }
  if (scenario == "order") {
    return {{{S::Caller, "Hi, I'd like to place an order for pick-up this afternoon."},
             {S::Agent, "Happy to help. What would you like?"},
             {S::Caller, "Two of the large boxes and one small one, please."},
             {S::Agent, "Two large and one small. And the name for the order?"},
             {S::Caller, "{caller}. I can come by around four."},
             {S::Agent, "Thank you, {first}. I've sent the order to the team for four o'clock."},
             {S::Caller, "Perfect, see you then."}},
            "{caller} ordered two large and one small box for pick-up around 4 pm.",
            "order-request"};
  }
  // The knowledge is dropped in as it stands and the next sentence follows after a single space,
  // so it reads best when it ends with its own full stop. With none on file the agent just
  // promises a call back.
  if (scenario == "quote") {
    return {{{S::Caller, "Hi there, I'm wondering what you'd charge for a job at my place."},
             {S::Agent, "I can help with that. What do you need done?"},
             {S::Caller, "It's a small kitchen job, probably half a day of work."},
             {S::Agent,
              agent.knowledge.empty()
                  ? "Prices depend on the details, so I'll have someone call you back with a quote."
                  : "From what I have on file: {knowledge} I'll have someone call you back with an "
                    "exact quote."},
             {S::Caller, "That works. I'm {caller}, and this number is fine."},
             {S::Agent, "Thanks, {first}. You'll hear from us soon."}},
            "{caller} asked for a quote for a half-day kitchen job and wants a call back with the "
            "price.",
            "callback"};
  }
  if (scenario == "wrong-number") {
    return {{{S::Caller, "Hi, is this Giovanni's Pizza?"},
             {S::Agent, "No, I'm afraid you've reached {business}."},
             {S::Caller, "Oh, sorry about that. Wrong number."},
             {S::Agent, "No problem at all. Have a good day."}},
            "Wrong number: the caller was looking for a pizza restaurant.",
            ""};
  }
  if (scenario == "spam") {
    // With blocking on, the agent says goodbye after one remark. Even this short version makes
    // three lines with the greeting, enough for the urgent lines that incoming_script inserts at
    // index 2.
    if (agent.block_spam) {
      return {{{S::Caller, "This is an important message about your vehicle's extended warranty."},
               {S::Agent,
                "This line does not accept sales calls. Please remove this number from your list. "
                "Goodbye."}},
              "Spam screened: an automated extended-warranty sales call. The assistant ended it.",
              ""};
    }
    return {{{S::Caller, "This is an important message about your vehicle's extended warranty."},
             {S::Agent, "Thanks, but we're not interested."},
             {S::Caller, "Press one to speak to a specialist about your coverage today."},
             {S::Agent, "We're not interested. Goodbye."}},
            "An automated extended-warranty sales call.",
            ""};
  }
  // urgent-leak
  return {{{S::Caller, "Hi, I need help right away. Water is coming through my ceiling!"},
           {S::Agent,
            "I understand, that sounds urgent. Is anyone in danger, and can you turn off the main "
            "water valve?"},
           {S::Caller, "Nobody's hurt. I can't find the valve and it's getting worse."},
           {S::Agent,
            "I'm flagging this as urgent for the team right now. What's your name and address?"},
           {S::Caller, "{caller}, at 14 Cedar Lane, the upstairs flat."},
           {S::Agent,
            "Thank you, {first}. Someone will call you back within minutes. Keep away from any wet "
            "electrics."},
           {S::Caller, "Okay. Please hurry."}},
          "{caller} reported water leaking through a ceiling at 14 Cedar Lane and needs someone "
          "urgently. The assistant flagged the call and promised a quick call back.",
          "callback"};
}

// Order matters, because each step also scans text put in by earlier ones. The knowledge goes in
// last, so a {caller} written inside it stays as it is.
std::string fill(const std::string& text, const AgentProfile& agent, const std::string& caller) {
  std::string out = replace_all(text, "{caller}", caller);
  out = replace_all(out, "{first}", first_name(caller));
  out = replace_all(out, "{business}", business_name(agent));
  out = replace_all(out, "{agent}", agent.name);
  out = replace_all(out, "{knowledge}", agent.knowledge);
  return out;
}

std::string greeting(const AgentProfile& agent) {
  return "Thanks for calling " + business_name(agent) + ". This is " +
         (agent.name.empty() ? std::string("the assistant") : agent.name) +
         ", the virtual assistant. How can I help?";
}

}  // namespace

// Mixes in one byte at a time by xor and then a multiplication that wraps at 64 bits, so the order
// of the letters counts and the result is the same in every run, which std::hash does not promise.
// Reading unsigned char keeps bytes above 127, as in accented names, from being sign-extended.
std::uint64_t seed_of(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

const std::vector<ScenarioInfo>& scenarios() { return kScenarios; }

bool is_scenario(const std::string& id) {
  for (const auto& s : kScenarios)
    if (s.id == id) return true;
  return false;
}

// Guesses the name from free text. "You answer for Bluebird Bakery. Be brief." gives "Bluebird
// Bakery": the marker is found, a capital follows, and the name runs to the full stop. The " for "
// matches are all tried before the first " at ".
std::string business_name(const AgentProfile& agent) {
  // "... for Bluebird Bakery." / "... at Bluebird Bakery," names the business.
  const std::string& text = agent.instructions;
  for (const char* marker : {" for ", " at "}) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      auto start = at + std::string(marker).size();
      // Skips phrases such as "for the owner"; the size test comes first because a marker may end
      // the text. Only A to Z count as capitals, so a name starting with an accented letter is
      // passed over.
      if (start >= text.size() || !(text[start] >= 'A' && text[start] <= 'Z')) continue;
      auto end = text.find_first_of(".,;:!?\n", start);
      auto name = text::trim(
          text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (!name.empty() && name.size() <= 60) return name;
    }
  }
  return "the business";
}

Script incoming_script(const std::string& scenario, const AgentProfile& agent, std::uint64_t seed,
                       bool urgent) {
  // With six callers, seed 8 gives index 2, Priya Raman.
  const auto& caller = kCallers[seed % kCallers.size()];
  Script s;
  s.scenario = scenario;
  // Spam has no contact name, and a number and voice of its own whatever the seed; only the pitch
  // still comes from the picked caller.
  s.contact_name = scenario == "spam" ? "" : caller.name;
  s.external_number = scenario == "spam" ? "+18885550117" : caller.number;
  s.caller_voice = scenario == "spam" ? "en-us+m7" : caller.voice;
  s.caller_pitch = caller.pitch;
  auto t = template_of(scenario, agent);
  s.lines.push_back({Speaker::Agent, greeting(agent)});
  for (const auto& [who, text] : t.lines) s.lines.push_back({who, fill(text, agent, caller.name)});
  s.summary = fill(t.summary, agent, caller.name);
  s.follow_up = t.follow_up;
  if (scenario == "urgent-leak") {
    s.urgent = true;
    s.alert_reason = "Water is leaking through the caller's ceiling.";
    s.lines[4].effect = "alert";
  } else if (urgent) {
    // The caller says it cannot wait; the assistant raises an alert.
    s.lines.insert(s.lines.begin() + 2,
                   {Speaker::Caller, "And please, this is urgent. I need an answer today."});
    // The first insert put the caller's plea at 2, so the answer goes to 3 and the template's own
    // first reply ends up at 4 instead of 2.
    s.lines.insert(
        s.lines.begin() + 3,
        {Speaker::Agent, "Understood. I'm marking this as urgent for the team.", "alert"});
    s.urgent = true;
    s.alert_reason = "The caller says the matter is urgent and needs an answer today.";
    // Wrong-number and spam calls have no follow-up of their own and get a callback; the others
    // keep theirs, such as booking-approval.
    if (s.follow_up.empty()) s.follow_up = "callback";
  }
  return s;
}

// Speaker::Caller is here the person being called, who speaks first, so no greeting is added. The
// seed chooses just voice and pitch; name and number come from the arguments. The urgent, alert
// and follow-up fields keep their defaults.
Script outgoing_script(const AgentProfile& agent, const std::string& to, const std::string& name,
                       const std::string& purpose, std::uint64_t seed) {
  const auto& callee = kCallers[seed % kCallers.size()];
  Script s;
  s.scenario = "outgoing";
  s.contact_name = name;
  s.external_number = to;
  s.caller_voice = callee.voice;
  s.caller_pitch = callee.pitch;
  std::string who = name.empty() ? std::string("Hello?") : "Hello, " + name + ".";
  std::string business = business_name(agent);
  std::string reason = text::trim(purpose);
  // Tested after trimming, so a purpose of blanks also gets these words, and both the agent's
  // opening and the summary read as full sentences.
  if (reason.empty()) reason = "a quick question";
  s.lines = {{Speaker::Caller, who + " How can I help?"},
             {Speaker::Agent, "Hi, this is " + agent.name + ", a virtual assistant calling for " +
                                  business + ". I'm calling about " + reason + "."},
             {Speaker::Caller, "Sure, I can help with that."},
             {Speaker::Agent, "Thank you. I'll make a note of it and pass it on."},
             {Speaker::Caller, "Sounds good. Anything else?"},
             {Speaker::Agent, "That's all for now. Thanks for your time. Goodbye."}};
  s.summary = "The assistant called " + (name.empty() ? to : name) + " about " + reason +
              ". The other side agreed to help.";
  return s;
}

}  // namespace qb::sim::phone
