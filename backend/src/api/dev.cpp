// /dev/: controls for tests and development. Registered only when the service runs with --dev.

#include "account/users.hpp"
#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "data/document_store.hpp"
#include "data/telephony_setup.hpp"
#include "domain/phone_settings.hpp"
#include "domain/plans.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

void add_dev_routes(http::Router& router, const Services& s) {
  // POST {advanceMs}: moves the service's clock forward (sessions, links, throttles). Answers
  // {now} in milliseconds since the epoch.
  router.get("/dev/outbox", [&s](const http::Request& req) {
    return http::Response::json({{"messages", s.outbox.list(req.query_value("to").value_or(""))}});
  });

  // POST {email, plan}: puts an account on a plan, since paid plans cannot be bought yet.
  router.post("/dev/plan", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    auto email = http::string_field(body, "email");
    auto plan = domain::plan_from_name(http::string_field(body, "plan"));
    if (!plan) {
      throw http::HttpError(400, "VALIDATION_ERROR",
                            "plan must be Free, Personal, Plus or Business.");
    }
    bool found = s.store.write([&](store::Database& db) {
      auto user = account::find_user_by_email(db, email);
      if (user) account::set_user_plan(db, user->id, domain::plan_name(*plan), s.clock.now_ms());
      return user.has_value();
    });
    if (!found) throw http::HttpError(404, "NOT_FOUND", "There is no account with this address.");
    return http::Response::json({{"status", true}});
  });

  // POST {email, phone}: gives an account phone settings from before each agent had its own, so
  // its agents' phone setup asks where they go.
  router.post("/dev/telephony/previous-settings", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    auto email = http::string_field(body, "email");
    auto phone = body.value("phone", nlohmann::json());
    auto checked = domain::check_phone_settings(phone);
    if (!checked.ok()) throw http::HttpError(400, "VALIDATION_ERROR", "phone " + checked.error);
    bool found = s.store.write([&](store::Database& db) {
      auto user = account::find_user_by_email(db, email);
      if (user) data::store_previous_phone(db, user->id, *checked.value, s.clock.now_ms());
      return user.has_value();
    });
    if (!found) throw http::HttpError(404, "NOT_FOUND", "There is no account with this address.");
    return http::Response::json({{"status", true}});
  });

  // POST {failNext?, stepDelayMs?}: the next chat request fails (with `failNext` as its error
  // when that is a text), and the assistant pauses `stepDelayMs` between reply increments.
  // Answers the settings now in force.
  router.post("/dev/assistant", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    if (auto it = body.find("failNext"); it != body.end()) {
      if (it->is_string())
        s.assistant.fail_next(it->get<std::string>());
      else if (it->is_boolean() && it->get<bool>())
        s.assistant.fail_next("");
      else if (!it->is_boolean())
        throw http::HttpError(400, "VALIDATION_ERROR", "failNext must be a text or true.");
    }
    if (auto it = body.find("stepDelayMs"); it != body.end()) {
      if (!domain::is_integral(*it)) {
        throw http::HttpError(400, "VALIDATION_ERROR", "stepDelayMs must be a whole number.");
      }
      s.assistant.set_step_delay_ms(static_cast<int>(it->get<double>()));
    }
    return http::Response::json({{"stepDelayMs", s.assistant.step_delay_ms()}});
  });

  // POST {hold}: while held, uploaded documents stay "queued"; releasing reads them.
  router.post("/dev/files", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    auto it = body.find("hold");
    if (it == body.end() || !it->is_boolean()) {
      throw http::HttpError(400, "VALIDATION_ERROR", "hold must be true or false.");
    }
    s.processor.hold(it->get<bool>());
    return http::Response::json({{"hold", it->get<bool>()}});
  });

  // POST {email, taskId}: runs a recurring task now. Answers {requestId}.
  router.post("/dev/recurring/run", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    auto email = http::string_field(body, "email");
    auto task_id = http::string_field(body, "taskId");
    auto user =
        s.store.read([&](store::Database& db) { return account::find_user_by_email(db, email); });
    if (!user) throw http::HttpError(404, "NOT_FOUND", "There is no account with this address.");
    auto recurring = s.documents.read(user->id, "recurring").value;
    if (recurring.is_array()) {
      for (const auto& task : recurring) {
        if (task.is_object() && task.value("id", "") == task_id) {
          return http::Response::json({{"requestId", s.assistant.run_recurring(user->id, task)}});
        }
      }
    }
    throw http::HttpError(404, "NOT_FOUND", "There is no recurring task with this id.");
  });

  // POST {}: checks the recurring tasks against their schedules now, as the periodic check
  // does. Answers {requestIds} of the runs it started.
  router.post("/dev/recurring/check", [&s](const http::Request&) {
    return http::Response::json({{"requestIds", s.scheduler.check()}});
  });

  // POST {agentId, scenario, urgent?} as a signed-in user (bearer token), or with `email`:
  // an incoming call to that agent starts now. Answers {id}.
  router.post("/dev/calls", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    std::string user_id;
    if (auto caller = authenticate(s, req)) {
      user_id = caller->session.user_id;
    } else {
      auto email = http::string_field(body, "email");
      auto user =
          s.store.read([&](store::Database& db) { return account::find_user_by_email(db, email); });
      if (!user)
        throw http::HttpError(401, "UNAUTHORIZED", "Sign in, or name the account's email.");
      user_id = user->id;
    }
    return http::Response::json({{"id", start_test_call(s, user_id, body)}});
  });

  router.get("/dev/calls/scenarios", [](const http::Request&) {
    return http::Response::json({{"scenarios", scenario_catalog()}});
  });

  // POST {speed}: the phone simulator runs calls `speed` times faster than real time
  // (0.1 to 100; 1 is real time). Answers the speed in force.
  // Moves the service's clock forward (`advanceMs`) and/or runs the phone simulator faster
  // (`speed`); answers the clock and the speed (an empty body only reads them).
  router.post("/dev/clock", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    if (auto it = body.find("advanceMs"); it != body.end()) {
      auto* movable = dynamic_cast<const MovableClock*>(&s.clock);
      if (!movable)
        throw http::HttpError(409, "CLOCK_FIXED", "This service's clock cannot be moved.");
      if (!domain::is_integral(*it) || it->get<double>() < 0) {
        throw http::HttpError(400, "VALIDATION_ERROR",
                              "advanceMs must be a whole number of 0 or more.");
      }
      movable->advance_ms(static_cast<std::int64_t>(it->get<double>()));
    }
    if (body.contains("speed")) {
      const auto& v = body["speed"];
      if (!v.is_number() || v.get<double>() < 0.1 || v.get<double>() > 100) {
        throw http::HttpError(400, "VALIDATION_ERROR", "speed must be a number from 0.1 to 100.");
      }
      s.phone.set_speed(v.get<double>());
    }
    return http::Response::json({{"now", s.clock.now_ms()}, {"speed", s.phone.speed()}});
  });

  // GET: the server's fault injection (`--chaos`) and its counts. POST {enabled, seed, share}
  // (each optional) switches it at run time; a new seed starts the per-path counts again.
  auto chaos_status = [&s] {
    if (!s.settings.chaos) return http::Response::json({{"available", false}});
    auto st = s.settings.chaos->status();
    return http::Response::json({{"available", true},
                                 {"enabled", st.enabled},
                                 {"seed", st.seed},
                                 {"share", st.share},
                                 {"requests", st.requests},
                                 {"injected", st.injected},
                                 {"byFault", st.by_fault}});
  };
  router.get("/dev/chaos", [chaos_status](const http::Request&) { return chaos_status(); });
  router.post("/dev/chaos", [&s, chaos_status](const http::Request& req) {
    if (!s.settings.chaos) {
      throw http::HttpError(409, "CHAOS_UNAVAILABLE", "This service injects no faults.");
    }
    auto body = http::json_body(req);
    std::optional<bool> enabled;
    std::optional<std::uint64_t> seed;
    std::optional<double> share;
    if (body.contains("enabled")) {
      if (!body["enabled"].is_boolean())
        throw http::HttpError(400, "VALIDATION_ERROR", "enabled must be true or false.");
      enabled = body["enabled"].get<bool>();
    }
    if (body.contains("seed")) {
      const auto& v = body["seed"];
      if (!domain::is_integral(v) || v.get<double>() < 0)
        throw http::HttpError(400, "VALIDATION_ERROR", "seed must be a whole number of 0 or more.");
      seed = v.is_number_unsigned() ? v.get<std::uint64_t>()
                                    : static_cast<std::uint64_t>(v.get<double>());
    }
    if (body.contains("share")) {
      const auto& v = body["share"];
      if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1)
        throw http::HttpError(400, "VALIDATION_ERROR", "share must be a number from 0 to 1.");
      share = v.get<double>();
    }
    s.settings.chaos->configure(enabled, seed, share);
    return chaos_status();
  });
}

}  // namespace qb::api
