/*
 * Runs the sign-in command in two halves. On the caller's thread, run_google_oauth_loopback checks
 * the arguments, binds a listener, builds the authorization URL around its port and opens the
 * browser. A detached worker then accepts the redirect, answers the browser and turns the request
 * into an Outcome. Task carries the state from the first half to the second. Success and failure
 * alike go through deliver, which hands the reply to the main thread.
 */
#include "oauth/loopback.hpp"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "build_config.hpp"
#include "oauth/answer_page.hpp"
#include "oauth/callback_request.hpp"
#include "oauth/percent.hpp"
#include "oauth/socket.hpp"
#include "result.hpp"

namespace qb::oauth {

namespace {

constexpr std::size_t kReadBufferBytes = 4096;
constexpr std::chrono::milliseconds kCloseLinger = std::chrono::seconds(1);

using bridge::Outcome;

// Everything the worker owns for one call.
struct Task {
  // Moved out when the outcome is delivered, so it can be used only once.
  bridge::Reply reply;
  LoopbackEnv env;
  UniqueFd listener;
  // Goes back to the interface with the code, because an OAuth token exchange must repeat the URI
  // of the authorization request exactly.
  std::string redirect_uri;
};

void on_main(const LoopbackEnv& env, std::function<void()> fn) {
  if (env.post_to_main) {
    env.post_to_main(std::move(fn));
  } else {
    fn();
  }
}

// Hands the outcome to `reply` on the main thread. The reply is moved into the posted function so
// that only the main thread ever holds it afterwards.
void deliver(const LoopbackEnv& env, bridge::Reply reply, Outcome outcome) {
  on_main(env, [reply = std::move(reply), outcome = std::move(outcome)] { reply(outcome); });
}

// The JSON description of a value that is not a string, as argument refusals word it.
std::string describe_type(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    default:
      return "unknown value";
  }
}

// A key that is absent, or arguments that are not an object, count as missing; a key holding null
// is refused for its type instead. A clientId of 42 ends with "invalid type: integer `42`,
// expected a string".
Result<std::string> string_arg(const nlohmann::json& args, const std::string& key) {
  if (!args.is_object() || !args.contains(key)) {
    return fail(std::string("command ") + kLoopbackCommand + " missing required key " + key);
  }
  const nlohmann::json& value = args.at(key);
  if (!value.is_string()) {
    return fail("invalid args `" + key + "` for command `" + kLoopbackCommand +
                "`: invalid type: " + describe_type(value) + ", expected a string");
  }
  return Result<std::string>(value.get<std::string>());
}

// Turns exceptions from the opener into ordinary failures, so the caller can still close the
// listener and send its reply.
Result<void> open_browser(const LoopbackEnv& env, const std::string& url) {
  if (!env.open_browser) return fail("no browser opener is configured");
  try {
    return env.open_browser(url);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("the browser opener failed");
  }
}

// Waits for the redirect, answers it and turns it into the command's outcome. The connection is
// closed when this returns; the listener is the caller's to close.
Outcome receive_callback(Task& task) {
  // Blocks the worker until a browser connects or the limit passes. One connection is served per
  // call.
  Result<UniqueFd> connection = accept_within(task.listener, task.env.accept_limit);
  if (!connection) {
    return Outcome::failure("Did not receive Google callback: " + connection.error());
  }

  // A single read of at most 4096 bytes is parsed; close_after_answer discards what arrives later.
  Result<std::string> request = read_once(*connection, kReadBufferBytes, task.env.read_timeout);
  if (!request) {
    return Outcome::failure("Failed to read Google callback request: " + request.error());
  }

  // The page depends only on whether a code is present, while the outcome below also looks at the
  // error.
  const CallbackQuery query = parse_callback_request(*request);
  // A browser that already went away does not change the outcome.
  (void)write_all(*connection,
                  answer_response(query.code ? AnswerPage::kSignedIn : AnswerPage::kCancelled));
  // Requested before the lingering close, so the window need not wait up to a second for the
  // browser to hang up.
  if (task.env.focus_main_window) on_main(task.env, task.env.focus_main_window);
  close_after_answer(std::move(*connection), kCloseLinger);

  // Checked before the code, so a redirect that carries an error fails even if a code came with
  // it.
  if (query.error) return Outcome::failure("Google sign-in error: " + *query.error);
  if (!query.code) return Outcome::failure("No authorization code received from Google.");
  // nlohmann::json keeps keys sorted, which for these two fields is the same order.
  return Outcome::success(nlohmann::json(to_json({*query.code, task.redirect_uri})));
}

// Body of the worker thread. An exception that left a detached thread would end the whole process,
// so both the work and the delivery are caught here.
void run_task(const std::shared_ptr<Task>& task) {
  Outcome outcome;
  try {
    outcome = receive_callback(*task);
  } catch (const std::exception& e) {
    outcome = Outcome::failure(std::string("Task join error: ") + e.what());
  } catch (...) {
    outcome = Outcome::failure("Task join error: the sign-in task failed");
  }
  // Closed before the reply is sent, so the port is already released when the interface learns the
  // result.
  task->listener.reset();
  try {
    deliver(task->env, std::move(task->reply), std::move(outcome));
  } catch (...) {
    // Nothing is left to tell; the main loop is gone or refused the reply.
  }
}

}  // namespace

nlohmann::ordered_json to_json(const GoogleLoopbackCallback& callback) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = callback.code;
  out["redirect_uri"] = callback.redirect_uri;
  return out;
}

// Expects the port in host byte order, as local_port returns it.
std::string redirect_uri_for_port(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string authorization_url(std::string_view endpoint, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view code_challenge) {
  // clang-format off
  const std::pair<std::string_view, std::string_view> params[] = {
      {"client_id", client_id},
      {"redirect_uri", redirect_uri},
      {"response_type", "code"},
      {"scope", kSignInScope},
      {"code_challenge", code_challenge},
      {"code_challenge_method", "S256"},
      {"access_type", "offline"},
      {"prompt", "select_account"},
  };
  // clang-format on
  std::string url(endpoint);
  // An endpoint that already has a query is extended with "&". The names are plain ASCII and go in
  // as they are; only values are encoded, so the scope becomes "scope=openid%20email%20profile".
  char separator = endpoint.find('?') == std::string_view::npos ? '?' : '&';
  for (const auto& [name, value] : params) {
    url += separator;
    url += name;
    url += '=';
    url += percent_encode(value);
    separator = '&';
  }
  return url;
}

// The order of steps matters: the listener must be bound before the URL is built, since the URL
// contains its port, and must be listening before the browser opens, so that an early redirect
// waits in the queue until the worker accepts it.
void run_google_oauth_loopback(const bridge::Call& call, bridge::Reply reply, LoopbackEnv env) {
  Result<std::string> client_id = string_arg(call.args, "clientId");
  if (!client_id) return deliver(env, std::move(reply), Outcome::failure(client_id.error()));
  Result<std::string> code_challenge = string_arg(call.args, "codeChallenge");
  if (!code_challenge) {
    return deliver(env, std::move(reply), Outcome::failure(code_challenge.error()));
  }

  Result<UniqueFd> listener = listen_on_loopback();
  if (!listener) {
    return deliver(env, std::move(reply),
                   Outcome::failure("Failed to bind port: " + listener.error()));
  }
  Result<std::uint16_t> port = local_port(*listener);
  if (!port) {
    return deliver(env, std::move(reply),
                   Outcome::failure("Failed to read local addr: " + port.error()));
  }

  std::string redirect_uri = redirect_uri_for_port(*port);
  // Built while redirect_uri still holds its text; the string is moved into the task further down.
  const std::string url =
      authorization_url(config::kGoogleAuthEndpoint, *client_id, redirect_uri, *code_challenge);
  if (Result<void> opened = open_browser(env, url); !opened) {
    listener->reset();
    return deliver(env, std::move(reply),
                   Outcome::failure("Failed to open browser: " + opened.error()));
  }

  // Shared rather than moved into the thread: if the thread cannot be started, this function still
  // holds the reply and the listener and can use them in the handler below.
  auto task = std::make_shared<Task>(
      Task{std::move(reply), std::move(env), std::move(*listener), std::move(redirect_uri)});
  try {
    std::thread([task] { run_task(task); }).detach();
  } catch (const std::exception& e) {
    task->listener.reset();
    deliver(task->env, std::move(task->reply),
            Outcome::failure(std::string("Task join error: ") + e.what()));
  }
}

}  // namespace qb::oauth
