#pragma once
// An account with an agent that has a business line, and helpers that move the phone
// simulator on with the test's clock.

#include "chat_support.hpp"
#include "sim/phone/simulator.hpp"

namespace qb::test {

inline json phone_agent(const std::string& handoff = "+14155550100") {
  json a = agent("a1", "Riley");
  a["instructions"] = "You answer calls for Bluebird Bakery.";
  a["phone"] = domain::default_phone_settings();
  a["phone"]["businessNumber"] = "+14155550123";
  a["phone"]["handoffNumber"] = handoff;
  return a;
}

struct PhoneAccount : ChatAccount {
  PhoneAccount(Harness& harness, std::string address, json agent_record = phone_agent())
      : ChatAccount(harness, std::move(address), std::move(agent_record)) {}

  // Moves the clock on by `ms` in steps, letting the simulator catch up after each.
  void run_for(std::int64_t ms, std::int64_t step = 250) {
    for (std::int64_t t = 0; t < ms; t += step) {
      h.clock().advance_ms(step);
      h.app().phone().advance();
    }
  }
  std::string dev_call(const std::string& scenario, bool urgent = false) {
    auto a = h.post("/dev/calls", {{"agentId", "a1"}, {"scenario", scenario}, {"urgent", urgent}},
                    token);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  json call(const std::string& id) {
    auto a = h.get("/app/telephony/calls?agentId=&q=&call=" + id, token);
    return a.body["calls"].empty() ? json() : a.body["calls"][0];
  }
  json control(const std::string& id, const std::string& action, const std::string& digits = "") {
    json body = {{"sessionId", id}, {"action", action}};
    if (!digits.empty()) body["digits"] = digits;
    return h.post("/app/telephony/calls", body, token).body;
  }
  json tasks() { return h.get("/app/telephony/tasks?agentId=a1", token).body; }
  // Runs until the call has ended (at most `limit_ms` of clock time).
  json run_until_ended(const std::string& id, std::int64_t limit_ms = 10 * 60 * 1000) {
    for (std::int64_t t = 0; t < limit_ms; t += 1000) {
      auto c = call(id);
      if (c.contains("endedAt")) return c;
      run_for(1000);
    }
    return call(id);
  }
};

}  // namespace qb::test
