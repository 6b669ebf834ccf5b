/*
 * Turns a seed into the course of one simulated business call and writes that call out as a
 * script. plan_task_call makes the choices, such as pickup, price and opening, and task_script
 * only reads the finished plan, so the random part stays in one place. Script lines carry effect
 * strings that the code running the call has to parse in the same form. parse_iso_time stands
 * apart and turns ISO date-times into epoch milliseconds. Nothing here keeps state between calls.
 */
#include "sim/phone/task_plan.hpp"

#include <cstdio>
#include <ctime>

#include "util/clock.hpp"
#include "util/text.hpp"

namespace qb::sim::phone {

namespace {

std::string money(int cents) {
  std::string whole = std::to_string(cents / 100);
  // Inserts commas from the right, so positions further left stay valid: "1234567" gets one at 4,
  // then at 1, and becomes "1,234,567".
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
    whole.insert(static_cast<std::size_t>(at), ",");
  int rest = cents % 100;
  // Whole dollars drop the cents: 18500 gives "$185", while 18550 gives "$185.50".
  if (rest == 0) return "$" + whole;
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%02d", rest);
  return "$" + whole + buf;
}

std::string spoken_time(const std::string& iso) {
  // "2025-06-17T09:30Z" -> "June 17 at 9:30 UTC"
  static const char* kMonths[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  // Text that does not give five numbers, or has a month outside 1 to 12, comes back unchanged;
  // the month check also keeps the kMonths index in range.
  if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d", &y, &mo, &d, &h, &mi) != 5 || mo < 1 || mo > 12)
    return iso;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %d at %d:%02d UTC", kMonths[mo - 1], d, h, mi);
  return buf;
}

}  // namespace

TaskCallPlan plan_task_call(std::uint64_t seed, const std::string& category, int attempt,
                            std::int64_t now_ms) {
  TaskCallPlan plan;
  // Drops the low `shift` bits of the seed and takes the remainder, giving 0 to sides - 1.
  // Changing a shift or a number of sides changes how existing seeds play out.
  auto roll = [&](int shift, int sides) {
    return static_cast<int>((seed >> shift) % static_cast<std::uint64_t>(sides));
  };
  // Of ten outcomes, 0 and 1 mean no answer, 2 means voicemail and the other seven keep the
  // default, Answer. Later attempts skip the roll and so keep Answer too.
  if (attempt == 0) {
    int r = roll(0, 10);
    if (r < 2)
      plan.pickup = TaskCallPlan::Pickup::NoAnswer;
    else if (r == 2)
      plan.pickup = TaskCallPlan::Pickup::Voicemail;
  }
  plan.menu = roll(8, 3) == 0;
  plan.hold = roll(12, 3) == 0;
  // Between 12 and 21 seconds, or 0 without a hold.
  plan.hold_ms = plan.hold ? (12 + roll(16, 10)) * kSecond : 0;
  plan.help = roll(20, 5) == 0;
  if (category == "quotes")
    plan.price = money((95 + roll(24, 60) * 5) * 100 + (roll(32, 4) == 0 ? 50 : 0));
  // An opening one to five days out, on the half hour between 8:00 and 16:30 UTC.
  std::int64_t day = (now_ms / kDay + 1 + roll(40, 5)) * kDay;
  std::int64_t at = day + 8 * kHour + roll(44, 18) * 30 * kMinute;
  auto iso = iso8601(at);  // "2025-06-17T09:30:00.000Z"
  // Keeps the first 16 characters, up to the minutes, and puts the zone back: "2025-06-17T09:30Z".
  // spoken_time reads this form.
  plan.availability = iso.substr(0, 16) + "Z";
  return plan;
}

Script task_script(const TaskCallPlan& plan, const AgentProfile& agent, const TaskTarget& target,
                   const std::string& goal, bool leave_voicemail) {
  using S = Speaker;
  Script s;
  s.scenario = "task";
  s.contact_name = target.name;
  s.external_number = target.number;
  s.caller_voice = target.position % 2 ? "en-gb-x-rp+m2" : "en-us+f4";
  s.caller_pitch = target.position % 2 ? 40 : 58;
  std::string business = business_name(agent);
  std::string place = target.name.empty() ? std::string("the business") : target.name;
  std::string purpose = text::trim(target.purpose.empty() ? goal : target.purpose);
  // An unanswered call has a summary but no lines, so the caller has to set its end itself.
  if (plan.pickup == TaskCallPlan::Pickup::NoAnswer) {
    s.summary = "Nobody answered at " + place + ".";
    return s;
  }
  if (plan.pickup == TaskCallPlan::Pickup::Voicemail) {
    s.lines.push_back(
        {S::Caller,
         "You've reached " + place +
             ". We can't take your call right now. Please leave a message after the tone."});
    if (leave_voicemail) {
      s.lines.push_back({S::Agent,
                         "Hi, this is " + agent.name + ", a virtual assistant calling for " +
                             business + " about " + purpose + ". Please call us back on " +
                             (agent.business_number.empty() ? std::string("our business number")
                                                            : agent.business_number) +
                             ". Thank you.",
                         "voicemail"});
      s.summary =
          "Voicemail at " + place + ": the assistant left a message with the callback number.";
    } else {
      s.lines.push_back({S::Agent, "", "hangup"});
      s.summary = "Voicemail at " + place + ": the assistant hung up without leaving a message.";
    }
    return s;
  }
  if (plan.menu) {
    s.lines.push_back(
        {S::Caller, "Thank you for calling " + place +
                        ". For new appointments and quotes, press 1. For billing, press 2."});
    s.lines.push_back({S::Agent, "", "press:1"});
  }
  if (plan.hold) {
    s.lines.push_back({S::Caller,
                       "All of our team members are busy. Please hold and we'll be right with you.",
                       "hold:" + std::to_string(plan.hold_ms)});
  }
  // From here on the order matters: greeting, then the optional help request, then the answer with
  // the quote effect, so a help request is still open when the quote arrives.
  s.lines.push_back({S::Caller, "Hello, " + place + ", how can I help?"});
  s.lines.push_back({S::Agent, "Hi, this is " + agent.name + ", a virtual assistant calling for " +
                                   business + ". I'm calling about " + purpose + "."});
  if (plan.help) {
    s.lines.push_back(
        {S::Caller,
         "I can look into that, but I'll need the account number you have with us first."});
    s.lines.push_back({S::Agent, "Let me check on that. One moment, please.", "help"});
  }
  std::string answer;
  if (!plan.price.empty()) {
    answer = "For that we'd charge " + plan.price + ", and our earliest opening is " +
             spoken_time(plan.availability) + ".";
  } else {
    answer = "We can do that. Our earliest opening is " + spoken_time(plan.availability) + ".";
  }
  // With no price the effect is "quote:|2025-06-17T09:30Z"; the bar stays, so the reader can still
  // tell the two values apart.
  s.lines.push_back({S::Caller, answer, "quote:" + plan.price + "|" + plan.availability});
  s.lines.push_back({S::Agent, "Thank you, I've noted that. That's everything I needed."});
  s.lines.push_back({S::Caller, "You're welcome. Goodbye."});
  s.summary = place + (plan.price.empty() ? "" : " quoted " + plan.price + " and") + " offered " +
              plan.availability + " as the earliest opening.";
  return s;
}

std::optional<std::int64_t> parse_iso_time(const std::string& text) {
  int y, mo, d, h, mi;
  int consumed = 0;
  auto t = text::trim(text);
  // %n stores how many characters were read without counting as a conversion, hence 5 and not 6.
  // For "2025-03-04T09:30Z" it is 16, the index of the "Z".
  if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &consumed) != 5)
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(consumed);
  double seconds = 0;
  if (at < t.size() && t[at] == ':') {
    int n = 0;
    // Seconds may have a fraction, and 60 is let through for a leap second. n counts from the
    // colon, so adding it moves `at` to the zone.
    if (std::sscanf(t.c_str() + at, ":%lf%n", &seconds, &n) != 1 || seconds >= 61)
      return std::nullopt;
    at += static_cast<std::size_t>(n);
  }
  std::int64_t offset = 0;
  if (at < t.size()) {
    if (t[at] == 'Z' || t[at] == 'z') {
      ++at;
    } else if (t[at] == '+' || t[at] == '-') {
      int oh = 0, om = 0, n = 0;
      if (std::sscanf(t.c_str() + at + 1, "%2d:%2d%n", &oh, &om, &n) != 2) return std::nullopt;
      // The sign goes with both hours and minutes, and the offset is subtracted at the end:
      // "09:30+02:00" becomes 07:30 UTC.
      offset = (t[at] == '+' ? 1 : -1) * (oh * kHour + om * kMinute);
      at += 1 + static_cast<std::size_t>(n);
    }
  }
  // Leftover characters mean the text is not a plain date-time, so it is refused rather than half
  // read.
  if (at != t.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // timegm reads the fields as UTC whatever the host's time zone, where mktime would apply the
  // local one.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + static_cast<std::int64_t>(seconds * 1000) -
         offset;
}

}  // namespace qb::sim::phone
