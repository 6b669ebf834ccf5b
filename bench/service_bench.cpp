// Latency of the local service's workspace documents under concurrent clients.
//
//   service_bench BACKEND_EXE [--clients N] [--writes N] [--reads N]
//
// Starts the real executable on a free loopback port with a fresh data folder, signs up one
// account per client, and drives it over keep-alive HTTP connections, one thread and one
// connection per client:
//
//   write, one client           the baseline: one client writes its own document
//   write, N accounts           N clients, each writing its own account's document
//   write, one document         N clients of one account writing the same document: read,
//                               change, write back, and again after a conflict
//   read, one client            the baseline: one client reads its document, nothing else runs
//   read, during a write storm  readers while N clients write to N accounts
//
// The time of a write is the time of the PUT that was accepted (200). Prints one JSON object
// with p50/p99 in milliseconds for each scenario.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Answer {
  int status = 0;
  json body;
};

// One keep-alive connection to the service.
class Client {
 public:
  Client(unsigned short port, std::string token = "") : port_(port), token_(std::move(token)) {}

  void set_token(std::string token) { token_ = std::move(token); }

  Answer send(bhttp::verb method, const std::string& target, const std::string& body = "") {
    if (!stream_) {
      stream_.emplace(io_);
      stream_->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
      stream_->socket().set_option(asio::ip::tcp::no_delay(true));
    }
    bhttp::request<bhttp::string_body> req{method, target, 11};
    req.set(bhttp::field::host, "127.0.0.1");
    if (!token_.empty()) req.set(bhttp::field::authorization, "Bearer " + token_);
    if (!body.empty()) req.set(bhttp::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    stream_->expires_after(std::chrono::seconds(30));
    bhttp::write(*stream_, req);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(*stream_, buffer, res);
    if (!res.keep_alive()) stream_.reset();
    return {static_cast<int>(res.result_int()), json::parse(res.body(), nullptr, false)};
  }
  Answer get(const std::string& target) { return send(bhttp::verb::get, target); }
  Answer post(const std::string& target, const json& body) {
    return send(bhttp::verb::post, target, body.dump());
  }
  Answer put(const std::string& target, const json& body) {
    return send(bhttp::verb::put, target, body.dump());
  }

 private:
  asio::io_context io_;
  unsigned short port_;
  std::string token_;
  std::optional<beast::tcp_stream> stream_;
};

// The service, on a free port of 127.0.0.1 with its own data folder; killed when this goes.
class Service {
 public:
  Service(const std::string& exe, const std::filesystem::path& data) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string data_arg = data.string();
    const char* argv[] = {exe.c_str(),
                          "--listen",
                          "127.0.0.1:0",
                          "--data",
                          data_arg.c_str(),
                          "--dev",
                          "--fast-password-hashing",
                          nullptr};
    int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + exe);
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    close(fds[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("the service did not start: " + line);
    port_ = static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
  }
  ~Service() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

std::string query_value(const std::string& url, const std::string& name) {
  auto at = url.find(name + "=");
  if (at == std::string::npos) return "";
  auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

// Signs up through the service, follows the mailed link, answers the session token.
std::string sign_up(unsigned short port, const std::string& email) {
  Client c(port);
  auto up = c.post("/api/auth/sign-up/email",
                   {{"name", "Bench"}, {"email", email}, {"password", "long enough"}});
  if (up.status != 200) throw std::runtime_error("sign-up answered " + std::to_string(up.status));
  auto outbox = c.get("/dev/outbox?to=" + email);
  if (outbox.body["messages"].empty()) throw std::runtime_error("no mail for " + email);
  auto link = outbox.body["messages"][0]["deepLink"].get<std::string>();
  auto in = c.post("/api/auth/one-time-token/verify", {{"token", query_value(link, "ott")}});
  if (in.status != 200) throw std::runtime_error("sign-in answered " + std::to_string(in.status));
  return in.body["token"];
}

// A recurring-task list of about 4 KB, different for each write.
json tasks(int client, int n) {
  json list = json::array();
  for (int i = 0; i < 16; ++i) {
    list.push_back(
        {{"id", "t" + std::to_string(client) + "-" + std::to_string(n) + "-" + std::to_string(i)},
         {"agentId", "a1"},
         {"title", "Weekly supplier check"},
         {"instructions", "Call the supplier and confirm Friday's delivery."},
         {"schedule", "Every Monday at 9"}});
  }
  return list;
}

const std::string kDocument = "/app/data/recurring";

struct Samples {
  std::mutex mutex;
  std::vector<double> ms;
  void add(const std::vector<double>& more) {
    std::lock_guard lock(mutex);
    ms.insert(ms.end(), more.begin(), more.end());
  }
};

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Writes `count` versions of the client's own document, each based on the last one answered.
std::vector<double> write_own(unsigned short port, const std::string& token, int client, int count,
                              const std::atomic<bool>* stop = nullptr) {
  Client c(port, token);
  std::int64_t version = c.get(kDocument).body["version"];
  std::vector<double> out;
  for (int n = 0; n < count && !(stop && *stop); ++n) {
    auto body = json{{"value", tasks(client, n)}, {"version", version}}.dump();
    auto start = Clock::now();
    auto answer = c.send(bhttp::verb::put, kDocument, body);
    double ms = elapsed_ms(start);
    if (answer.status != 200) throw std::runtime_error("a write was refused");
    version = answer.body["version"];
    out.push_back(ms);
  }
  return out;
}

// Read, change, write back, again after a conflict, until `count` writes were accepted.
std::vector<double> write_shared(unsigned short port, const std::string& token, int client,
                                 int count, std::atomic<int>& conflicts) {
  Client c(port, token);
  std::vector<double> out;
  for (int n = 0; n < count;) {
    auto current = c.get(kDocument);
    auto body = json{{"value", tasks(client, n)}, {"version", current.body["version"]}}.dump();
    auto start = Clock::now();
    auto answer = c.send(bhttp::verb::put, kDocument, body);
    double ms = elapsed_ms(start);
    if (answer.status == 409) {
      ++conflicts;
      continue;
    }
    if (answer.status != 200) throw std::runtime_error("a write was refused");
    out.push_back(ms);
    ++n;
  }
  return out;
}

std::vector<double> read_own(unsigned short port, const std::string& token, int count) {
  Client c(port, token);
  std::vector<double> out;
  for (int n = 0; n < count; ++n) {
    auto start = Clock::now();
    auto answer = c.get(kDocument);
    double ms = elapsed_ms(start);
    if (answer.status != 200) throw std::runtime_error("a read was refused");
    out.push_back(ms);
  }
  return out;
}

// Runs `work(i)` on `n` threads at once and gathers what they timed.
template <class F>
std::vector<double> together(int n, F work) {
  Samples samples;
  std::vector<std::thread> threads;
  std::atomic<bool> failed = false;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      try {
        samples.add(work(i));
      } catch (const std::exception& e) {
        std::cerr << "service_bench: " << e.what() << "\n";
        failed = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failed) throw std::runtime_error("a client failed");
  return std::move(samples.ms);
}

json summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) {
    auto rank = static_cast<std::size_t>(p * static_cast<double>(ms.size()) + 0.999999);
    return ms[std::clamp<std::size_t>(rank, 1, ms.size()) - 1];
  };
  return {{"count", ms.size()}, {"p50", at(0.50)}, {"p99", at(0.99)}, {"max", ms.back()}};
}

int arg(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 2; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: service_bench BACKEND_EXE [--clients N] [--writes N] [--reads N]\n";
    return 2;
  }
  const int clients = arg(argc, argv, "--clients", 50);
  const int writes = arg(argc, argv, "--writes", 100);  // per client
  const int reads = arg(argc, argv, "--reads", 1000);   // per reader
  const int readers = 4;
  try {
    char pattern[] = "/tmp/quorbell-service-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    std::filesystem::path dir = pattern;
    json report;
    {
      Service service(argv[1], dir / "data");
      auto port = service.port();
      std::vector<std::string> tokens(static_cast<std::size_t>(clients + readers));
      together(static_cast<int>(tokens.size()), [&](int i) {
        tokens[i] = sign_up(port, "bench" + std::to_string(i) + "@example.com");
        return std::vector<double>{};
      });
      // Warm-up: the service's connections and caches, and the first version of each document.
      together(clients + readers, [&](int i) { return write_own(port, tokens[i], i, 5); });

      report["clients"] = clients;
      report["readers"] = readers;
      report["write_single"] = summary(write_own(port, tokens[0], 0, writes * 10));
      report["write_accounts"] =
          summary(together(clients, [&](int i) { return write_own(port, tokens[i], i, writes); }));
      std::atomic<int> conflicts = 0;
      report["write_document"] = summary(together(
          clients, [&](int i) { return write_shared(port, tokens[0], i, writes / 5, conflicts); }));
      report["write_document"]["conflicts"] = conflicts.load();
      report["read_single"] = summary(read_own(port, tokens[clients], reads));

      std::atomic<bool> stop = false;
      std::atomic<int> storm_writes = 0;
      std::thread storm([&] {
        together(clients, [&](int i) {
          auto ms = write_own(port, tokens[i], i, 1 << 30, &stop);
          storm_writes += static_cast<int>(ms.size());
          return std::vector<double>{};
        });
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the storm is under way
      auto storm_start = Clock::now();
      auto during =
          together(readers, [&](int i) { return read_own(port, tokens[clients + i], reads); });
      double storm_ms = elapsed_ms(storm_start);
      stop = true;
      storm.join();
      report["read_storm"] = summary(std::move(during));
      report["read_storm"]["writes_per_second"] = storm_writes / (storm_ms / 1000.0 + 0.2);
    }
    std::filesystem::remove_all(dir);
    std::cout << report.dump() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "service_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
