// quorbell-backend --listen HOST:PORT --data DIR [--dev [--chaos SEED]]
// Started by the service manager with a listening socket handed over, it serves on that socket.

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app.hpp"
#include "config.hpp"
#include "http/activation.hpp"
#include "http/server.hpp"
#include "sim/phone/live_socket.hpp"
#include "util/log.hpp"
#include "voice/listen_socket.hpp"
#include "voice/managed_call_script.hpp"

namespace {

// Defaults that the command line overrides. An empty `data` is replaced at the end of parse(), and
// `chaos_seed` is set only when --chaos was given.
struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8731;
  std::filesystem::path data;
  bool dev = false;
  bool fast_hashing = false;
  std::optional<std::uint64_t> chaos_seed;
};

// Repeats the default address and port of Options; change them together.
const char* kUsage =
    "usage: quorbell-backend [--listen HOST:PORT] [--data DIR] [--dev] [--fast-password-hashing]\n"
    "                        [--chaos SEED]\n"
    "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8731; port 0 picks a free "
    "one);\n"
    "                       a socket handed over by the service manager (LISTEN_FDS) is used "
    "instead\n"
    "  --data DIR           data directory (default $XDG_DATA_HOME/quorbell/backend)\n"
    "  --dev                enable the development and test controls under /dev/\n"
    "  --fast-password-hashing  with --dev only: cheap password hashes for test runs\n"
    "  --chaos SEED         with --dev only: answer a share of requests with faults, picked\n"
    "                       from SEED (a whole number); switched at run time by /dev/chaos\n";

// An empty XDG_DATA_HOME counts as unset. Without a usable HOME either, the path becomes
// "./.local/share/quorbell/backend", relative to the working directory.
std::filesystem::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "quorbell" / "backend";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "quorbell" /
         "backend";
}

// Writes to `o` only once the whole value has been accepted.
bool parse_listen(const std::string& value, Options& o) {
  // Splits at the last colon because an IPv6 host has colons itself: "[::1]:8080" gives the host
  // "::1", with its brackets removed below, and port 8080. A value without a host, such as
  // ":8080", is refused.
  auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = value.substr(0, colon), port = value.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // With one to five digits and nothing else, stoul can neither throw nor overflow; a number such
  // as 99999 is then caught by the range check.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  unsigned long p = std::stoul(port);
  if (p > 65535) return false;
  o.host = host;
  o.port = static_cast<std::uint16_t>(p);
  return true;
}

// Returns nothing for any unknown or malformed argument, and main() then prints the usage. When an
// option is repeated, the last value wins.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves `i` past the value, so the loop does not read it as an option. Whatever comes next is
    // taken, even if it starts with dashes: "--data --dev" names a directory "--dev".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--listen") {
      auto v = value();
      if (!v || !parse_listen(*v, o)) return std::nullopt;
    } else if (arg == "--data") {
      auto v = value();
      if (!v || v->empty()) return std::nullopt;
      o.data = *v;
    } else if (arg == "--dev") {
      o.dev = true;
    } else if (arg == "--fast-password-hashing") {
      o.fast_hashing = true;
    } else if (arg == "--chaos") {
      auto v = value();
      // Nineteen digits at most, since the largest such number still fits in 64 bits and stoull
      // cannot overflow.
      if (!v || v->empty() || v->size() > 19 ||
          v->find_first_not_of("0123456789") != std::string::npos) {
        std::cerr << "quorbell-backend: --chaos needs a seed, a whole number\n";
        return std::nullopt;
      }
      o.chaos_seed = std::stoull(*v);
    } else {
      return std::nullopt;
    }
  }
  // Checked after the loop, so --dev may come before or after the options that depend on it.
  if (o.fast_hashing && !o.dev) return std::nullopt;
  if (o.chaos_seed && !o.dev) {
    std::cerr << "quorbell-backend: --chaos works only together with --dev\n";
    return std::nullopt;
  }
  if (o.data.empty()) o.data = default_data_dir();
  return o;
}

// Turns the listening host into one that a URL can hold. The wildcard addresses are no
// destination, so they become loopback, and other IPv6 addresses get brackets: "::1" becomes
// "[::1]".
std::string url_host(const std::string& host) {
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "[::1]";
  if (host.find(':') != std::string::npos) return "[" + host + "]";
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    // Exit status 2 stands for a bad command line, 1 for a failure while starting or running.
    return 2;
  }

  ::umask(077);  // the database and the outbox are the user's alone

  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before the server is built, because its thread pools start their threads in the
  // constructor. A thread without the mask could take the signal and end the process with no
  // orderly stop. A signal that arrives during start-up stays pending until sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    // Handlers mostly wait: for the database's one writer, for the disk, for password hashing.
    // A queue of writers must not occupy every worker, or reads wait behind it for a thread
    // although the database would serve them at once.
    // With --dev, faults can be injected: from the start with --chaos, or later by /dev/chaos.
    std::shared_ptr<qb::http::chaos::Chaos> chaos;
    // Without --dev this stays null. With --dev but no seed the object still exists, so that
    // faults can be switched on later.
    if (options->dev) chaos = std::make_shared<qb::http::chaos::Chaos>(options->chaos_seed);
    // Options not named here keep their defaults, among them two network threads and two password
    // threads.
    qb::http::Server server({.worker_threads = 64, .chaos = chaos});
    auto handed_over = qb::http::activation_socket();
    // The socket is opened before the application is built because the public URL needs the real
    // port. Clients that connect in between wait in the listen queue until start().
    auto endpoint =
        handed_over ? server.adopt(*handed_over) : server.listen(options->host, options->port);
    // The address from the command line plays no part with a socket handed over, so the URL and
    // its host follow the socket.
    if (handed_over) options->host = endpoint.address().to_string();
    qb::api::Settings settings;
    settings.data_dir = options->data;
    settings.dev = options->dev;
    settings.chaos = chaos;
    settings.hash_cost =
        options->fast_hashing ? qb::account::HashCost::Minimal : qb::account::HashCost::Interactive;
    // Takes the port from the bound endpoint, since the option may be 0.
    settings.public_url =
        "http://" + url_host(options->host) + ":" + std::to_string(endpoint.port());
    // With --dev the clock can be moved forward through /dev/clock.
    std::shared_ptr<const qb::Clock> clock;
    if (options->dev)
      clock = std::make_shared<qb::ShiftedSystemClock>();
    else
      clock = std::make_shared<qb::SystemClock>();
    // Built after the server and therefore destroyed before it, as is `listening` below. The
    // handlers use both, which is why the server is stopped explicitly before this scope ends.
    qb::App app(settings, clock);
    server.add_upgrade(qb::sim::phone::kLiveAudioPrefix,
                       qb::sim::phone::live_audio_handler(app.phone(), app.cors()));
    // The scripted managed voice service, for clients with WebRTC: a development control.
    if (options->dev)
      server.add_upgrade(qb::voice::kManagedCallPath,
                         qb::voice::managed_call_handler(app.listen_tickets(), app.cors()));
    qb::voice::ListenService listening(app.listen_tickets(), app.recognizer(), app.cors(), *clock);
    server.add_upgrade(qb::voice::kListenPath, listening.handler());
    // All upgrade handlers are registered by now; connections are accepted from here on.
    server.start(app.router());

    // Printed and flushed only once the server accepts, so a program that started this one can
    // wait for the line, and learn the port from it when it asked for port 0.
    std::cout << "listening on " << settings.public_url << std::endl;
    if (handed_over) qb::log::info("serving on the socket handed over by the service manager");
    qb::log::info("data directory " + options->data.string() + "; mail outbox " +
                  app.outbox().dir().string());
    if (options->dev) qb::log::info("development controls under /dev/ are enabled");
    if (options->chaos_seed) {
      // parse() lets a seed through only together with --dev, so `chaos` is not null here.
      auto st = chaos->status();
      qb::log::warn("chaos: faults in " + std::to_string(static_cast<int>(st.share * 100)) +
                    " % of requests, seed " + std::to_string(st.seed));
    }
    if (!endpoint.address().is_loopback()) {
      qb::log::warn("listening on a non-loopback address: other machines can reach this service");
    }

    int received = 0;
    // The main thread sleeps here for the whole run; the server's own threads do the work.
    sigwait(&signals, &received);
    qb::log::info(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    // Returns once running handlers have finished, so the application and the listen service can
    // then be destroyed.
    server.stop();
  } catch (const std::exception& e) {
    // Start-up failures, such as a port already in use, end here with their message.
    std::cerr << "quorbell-backend: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
