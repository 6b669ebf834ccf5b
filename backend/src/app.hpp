/*
 * Owns every long-lived part of the service and hands out references to them. A request enters
 * through the router, whose handlers use the parts through the Services object; background work
 * runs in the scheduler, the phone simulator and the file processor on the same store. The parts
 * refer to one another, so they all live exactly as long as the App.
 */
#pragma once
// The whole service behind one router: storage, accounts, simulators and every endpoint.
// main() puts it behind the socket server; tests call `handle` directly.

#include <memory>

#include "account/account_service.hpp"
#include "account/passwords.hpp"
#include "api/services.hpp"
#include "data/document_store.hpp"
#include "http/router.hpp"
#include "sim/google.hpp"
#include "sim/outbox.hpp"
#include "sim/phone/simulator.hpp"
#include "sim/phone/stored_call_history.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"
#include "voice/listen_tickets.hpp"
#include "voice/recognizer.hpp"
#include "voice/voice_previews.hpp"

namespace qb {

class App {
 public:
  // Creates the data directory (owner-only) and opens its database.
  App(api::Settings settings, std::shared_ptr<const Clock> clock);
  // Deleting the copy operations also rules out moving, which keeps the references between members
  // and the `this` held by the router valid.
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The caller shares ownership of the router only. Its handlers still refer to parts owned by the
  // App, so the App must outlive any use of it.
  std::shared_ptr<const http::Router> router() const { return router_; }
  http::Response handle(http::Request req) const { return router_->handle(std::move(req)); }

  const api::Settings& settings() const { return settings_; }
  store::Store& store() { return *store_; }
  sim::Outbox& outbox() { return *outbox_; }
  const sim::GoogleSim& google() const { return *google_; }
  sim::assistant::Runner& assistant() { return *assistant_; }
  sim::assistant::Scheduler& scheduler() { return *scheduler_; }
  sim::phone::PhoneSim& phone() { return *phone_; }
  const http::CorsPolicy& cors() const { return cors_; }
  data::FileProcessor& processor() { return *processor_; }
  data::LearnedFacts& facts() { return *facts_; }
  voice::ListenTickets& listen_tickets() { return *listen_tickets_; }
  voice::Recognizer& recognizer() { return *recognizer_; }
  const Clock& clock() const { return *clock_; }

 private:
  // The order of these members matters: each is built from earlier ones and destroyed before them,
  // so the scheduler goes before the runner it drives, and the store outlasts its users.
  api::Settings settings_;
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<store::Store> store_;
  account::PasswordHasher hasher_;
  std::unique_ptr<sim::Outbox> outbox_;
  std::unique_ptr<sim::GoogleSim> google_;
  std::unique_ptr<account::AccountService> accounts_;
  std::unique_ptr<data::DocumentStore> documents_;
  voice::VoicePreviews voices_;
  sim::phone::StoredCallHistory calls_;
  std::shared_ptr<data::Conversations> conversations_;
  std::unique_ptr<data::FileStore> files_;
  std::unique_ptr<data::LearnedFacts> facts_;
  std::unique_ptr<data::AgentJobs> jobs_;
  std::unique_ptr<sim::assistant::Runner> assistant_;
  std::unique_ptr<sim::assistant::Scheduler> scheduler_;
  std::unique_ptr<sim::phone::PhoneSim> phone_;
  std::unique_ptr<data::FileProcessor> processor_;
  std::unique_ptr<voice::ListenTickets> listen_tickets_;
  std::unique_ptr<voice::Recognizer> recognizer_;
  http::CorsPolicy cors_;
  std::unique_ptr<api::Services> services_;
  std::shared_ptr<http::Router> router_;
};

}  // namespace qb
