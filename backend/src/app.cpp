/*
 * Builds the service in three stages: the initialiser list creates the parts, the constructor body
 * repairs state left by the previous run and registers the routes, and the last lines start the
 * background work. Each part receives references to parts created before it, so the order of
 * construction is also the order of dependency. The routes reach the parts through one Services
 * object, which must exist before the first route is added.
 */
#include "app.hpp"

#include "api/session_guard.hpp"
#include "config.hpp"
#include "util/crypto.hpp"

namespace qb {

namespace fs = std::filesystem;

// Running this inside the first initialiser makes the crypto library ready before any other member
// is constructed.
static api::Settings with_crypto_ready(api::Settings settings) {
  crypto::init();
  return settings;
}

// An existing directory is accepted, but its mode is still replaced, so a folder that others could
// read becomes owner-only again. The call sits in the store's initialiser because the directory
// must exist before the database in it is opened.
static fs::path prepare_data_dir(const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

// Members are initialised in the order the header declares them, whatever the order of this list.
// The settings parameter is moved from in the first initialiser, so the later ones read settings_.
App::App(api::Settings settings, std::shared_ptr<const Clock> clock)
    : settings_(with_crypto_ready(std::move(settings))),
      clock_(std::move(clock)),
      store_(std::make_unique<store::Store>(prepare_data_dir(settings_.data_dir) / "quorbell.db")),
      hasher_(settings_.hash_cost),
      outbox_(std::make_unique<sim::Outbox>(settings_.data_dir / "outbox")),
      google_(std::make_unique<sim::GoogleSim>(*store_, *clock_, settings_.public_url)),
      accounts_(std::make_unique<account::AccountService>(*store_, *clock_, hasher_, *outbox_,
                                                          settings_.public_url)),
      documents_(std::make_unique<data::DocumentStore>(*store_, *clock_)),
      conversations_(std::make_shared<data::Conversations>(*store_, *clock_)),
      files_(std::make_unique<data::FileStore>(*store_, *clock_, settings_.data_dir / "files")),
      facts_(std::make_unique<data::LearnedFacts>(*store_, *clock_)),
      jobs_(std::make_unique<data::AgentJobs>(*store_, *clock_)),
      assistant_(std::make_unique<sim::assistant::Runner>(*conversations_, *jobs_, *files_,
                                                          *documents_, *facts_, *store_, *clock_)),
      scheduler_(
          std::make_unique<sim::assistant::Scheduler>(*store_, *documents_, *assistant_, *clock_)),
      phone_(std::make_unique<sim::phone::PhoneSim>(*store_, *documents_, *clock_)),
      processor_(std::make_unique<data::FileProcessor>(*files_, *documents_)),
      listen_tickets_(std::make_unique<voice::ListenTickets>(*clock_)),
      recognizer_(voice::make_sphinx_recognizer()),
      // The application's own document and this service's pages; loopback development servers
      // only in development mode.
      cors_({config::kAppOrigin, settings_.public_url}, settings_.dev) {
  // Work that was under way when the service last stopped cannot resume.
  conversations_->fail_unfinished("The service restarted before this request finished.");
  jobs_->fail_unfinished("The service restarted before this action finished.");
  // Clean-up comes before the scheduler and the phone start below; run afterwards, it could mark
  // newly started work as failed.
  phone_->recover();
  // The values are matched to the fields of Services by position, so a new field must be added at
  // the same place in both.
  services_ = std::make_unique<api::Services>(api::Services{
      settings_,   *clock_,     *store_,        *accounts_, *outbox_,         *google_,    cors_,
      *documents_, voices_,     conversations_, *files_,    *processor_,      *facts_,     *jobs_,
      *assistant_, *scheduler_, *phone_,        calls_,     *listen_tickets_, *recognizer_});
  router_ = std::make_shared<http::Router>(cors_);
  // This check only answers yes or no from the request head; signed_in is what hands a handler its
  // caller. The lambda holds `this`, which stays valid because an App can be neither copied nor
  // moved.
  router_->set_session_check([this](const http::Request& head) {
    return api::authenticate(*services_, head).has_value();
  });
  api::add_config_routes(*router_, *services_);
  api::add_auth_routes(*router_, *services_);
  api::add_bootstrap_routes(*router_, *services_);
  api::add_data_routes(*router_, *services_);
  api::add_voice_routes(*router_, *services_);
  api::add_chat_routes(*router_, *services_);
  api::add_file_routes(*router_, *services_);
  api::add_agent_memory_routes(*router_, *services_);
  api::add_agent_job_routes(*router_, *services_);
  api::add_settings_routes(*router_, *services_);
  api::add_data_control_routes(*router_, *services_);
  api::add_telephony_routes(*router_, *services_);
  api::add_porting_routes(*router_, *services_);
  api::add_page_routes(*router_, *services_);
  api::add_public_page_routes(*router_, *services_);
  api::add_call_routes(*router_, *services_);
  api::add_voice_call_routes(*router_, *services_);
  api::add_task_routes(*router_, *services_);
  api::add_test_phone_routes(*router_, *services_);
  api::add_forwarding_routes(*router_, *services_);
  api::add_caller_id_routes(*router_, *services_);
  api::add_mcp_routes(*router_, *services_);
  api::add_calendar_routes(*router_, *services_);
  api::add_speech_routes(*router_, *services_);
  google_->add_routes(*router_);
  if (settings_.dev) api::add_dev_routes(*router_, *services_);
  // Background work starts once every part and route is in place, so a failure earlier in the
  // constructor leaves none of it running.
  scheduler_->start(settings_.recurring_check_interval);
  phone_->start(settings_.phone_tick);
  processor_->resume();
}

}  // namespace qb
