#pragma once
// What the endpoint files are given: settings and the service's parts. Each file under api/
// adds the routes of one resource.

#include <chrono>
#include <filesystem>
#include <string>

#include "account/account_service.hpp"
#include "data/agent_jobs.hpp"
#include "data/call_history.hpp"
#include "data/conversations.hpp"
#include "data/document_store.hpp"
#include "data/file_processor.hpp"
#include "data/file_store.hpp"
#include "data/learned_facts.hpp"
#include "http/chaos.hpp"
#include "http/cors.hpp"
#include "http/router.hpp"
#include "sim/assistant/runner.hpp"
#include "sim/assistant/scheduler.hpp"
#include "sim/google.hpp"
#include "sim/outbox.hpp"
#include "sim/phone/simulator.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"
#include "voice/listen_tickets.hpp"
#include "voice/recognizer.hpp"
#include "voice/voice_previews.hpp"

namespace qb::api {

struct Settings {
  std::filesystem::path data_dir;
  std::string public_url = "http://127.0.0.1:8731";  // where this service is reached
  bool dev = false;                                  // enables /dev/
  account::HashCost hash_cost = account::HashCost::Interactive;
  // How often recurring tasks are checked against their schedules; 0: only on request.
  std::chrono::milliseconds recurring_check_interval{30000};
  // How often the phone simulator moves calls on; 0: only on request (tests).
  std::chrono::milliseconds phone_tick{50};
  // With --dev: the server's fault injection, switched through /dev/chaos. Null: no server.
  std::shared_ptr<http::chaos::Chaos> chaos;
};

struct Services {
  const Settings& settings;
  const Clock& clock;
  store::Store& store;
  account::AccountService& accounts;
  sim::Outbox& outbox;
  const sim::GoogleSim& google;
  const http::CorsPolicy& cors;
  data::DocumentStore& documents;
  voice::VoicePreviews& voices;
  std::shared_ptr<data::Conversations> conversations;  // shared with open event streams
  data::FileStore& files;
  data::FileProcessor& processor;
  data::LearnedFacts& facts;
  data::AgentJobs& jobs;
  sim::assistant::Runner& assistant;
  sim::assistant::Scheduler& scheduler;
  sim::phone::PhoneSim& phone;
  data::CallHistory& calls;
  voice::ListenTickets& listen_tickets;  // the speech socket's tickets (the call's connect)
  voice::Recognizer& recognizer;         // speech to text, shared by the socket and transcribe
};

void add_auth_routes(http::Router& router, const Services& services);
void add_config_routes(http::Router& router, const Services& services);
void add_bootstrap_routes(http::Router& router, const Services& services);
void add_data_routes(http::Router& router, const Services& services);
void add_voice_routes(http::Router& router, const Services& services);
void add_page_routes(http::Router& router, const Services& services);
void add_public_page_routes(http::Router& router, const Services& services);
void add_chat_routes(http::Router& router, const Services& services);
void add_file_routes(http::Router& router, const Services& services);
void add_agent_memory_routes(http::Router& router, const Services& services);
void add_agent_job_routes(http::Router& router, const Services& services);
void add_settings_routes(http::Router& router, const Services& services);
void add_data_control_routes(http::Router& router, const Services& services);
void add_mcp_routes(http::Router& router, const Services& services);
void add_telephony_routes(http::Router& router, const Services& services);
void add_porting_routes(http::Router& router, const Services& services);
void add_dev_routes(http::Router& router, const Services& services);
void add_call_routes(http::Router& router, const Services& services);
void add_voice_call_routes(http::Router& router, const Services& services);
void add_task_routes(http::Router& router, const Services& services);
void add_test_phone_routes(http::Router& router, const Services& services);
void add_forwarding_routes(http::Router& router, const Services& services);
void add_caller_id_routes(http::Router& router, const Services& services);
void add_calendar_routes(http::Router& router, const Services& services);
void add_speech_routes(http::Router& router, const Services& services);

// The scenarios of simulated incoming calls as [{id, label, description}].
nlohmann::json scenario_catalog();
// Starts the incoming call of a test-call body {agentId, scenario, urgent?}; answers its id.
std::string start_test_call(const Services& services, const std::string& user_id,
                            const nlohmann::json& body);

}  // namespace qb::api
