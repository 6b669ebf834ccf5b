// /dev/: controls for tests and development. Registered only when the service runs with --dev.

#include "account/users.hpp"
#include "data/document_store.hpp"
#include "api/services.hpp"
#include "domain/plans.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

void add_dev_routes(http::Router& router, const Services& s) {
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

  // POST {failNext?, stepDelayMs?}: the next chat request fails (with `failNext` as its error
  // when that is a text), and the assistant pauses `stepDelayMs` between reply increments.
  // Answers the settings now in force.
  router.post("/dev/assistant", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    if (auto it = body.find("failNext"); it != body.end()) {
      if (it->is_string()) s.assistant.fail_next(it->get<std::string>());
      else if (it->is_boolean() && it->get<bool>()) s.assistant.fail_next("");
      else if (!it->is_boolean()) throw http::HttpError(400, "VALIDATION_ERROR", "failNext must be a text or true.");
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
    auto user = s.store.read([&](store::Database& db) { return account::find_user_by_email(db, email); });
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
}

}  // namespace qb::api
