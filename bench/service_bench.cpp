// Latency of the local service's workspace documents under concurrent clients.
//
//   service_bench BACKEND_EXE [--clients N] [--writes N] [--reads N] [--client-threads N]
//
// Starts the real executable on a free loopback port with a fresh data folder, signs up one
// account per client, and drives it over keep-alive HTTP connections, one connection per client
// with one request in flight on each:
//
//   write, one client           the baseline: one client writes its own document
//   write, N accounts           N clients, each writing its own account's document
//   write, one document         N clients of one account writing the same document: read,
//                               change, write back, and again after a conflict
//   read, one client            the baseline: one client reads its document, nothing else runs
//   read, during a write storm  readers while N clients write to N accounts
//
// The clients are event-driven: all connections of a scenario are served by a few threads
// (--client-threads, default 2) instead of one thread each, so that the driver adds two runnable
// threads to the machine rather than fifty and what is timed is the service. Request bodies are
// serialised before the runs; a client's time is taken from just before its request is written
// to the end of the answer. The time of a write is the time of the PUT that was accepted (200).
//
// Prints one JSON object: p50/p99 in milliseconds for each scenario, and beside each the
// service's processor time per request and the time its threads spent runnable but waiting for
// a processor (the scheduler's run-queue wait, from /proc), with the load average, so that a run
// on a busy machine can be told from a slow service.

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;
using qb::bench::Answer;
using qb::bench::Clock;
using qb::bench::elapsed_ms;
using qb::bench::make_request;
using qb::bench::sign_up;

const std::string kDocument = "/app/data/recurring";

// Processor time and run-queue wait of all threads of a process, in milliseconds, from
// /proc/PID/task/*/schedstat (time on a processor, time runnable but waiting for one).
struct Cpu {
  double run_ms = 0;
  double wait_ms = 0;
};

Cpu cpu_of(pid_t pid) {
  Cpu total;
  std::error_code ec;
  auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    double run_ns = 0, wait_ns = 0;
    if (in >> run_ns >> wait_ns) {
      total.run_ms += run_ns / 1e6;
      total.wait_ms += wait_ns / 1e6;
    }
  }
  return total;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A recurring-task list of about 4 KB, serialised.
std::string tasks(int client, int n) {
  json list = json::array();
  for (int i = 0; i < 16; ++i) {
    list.push_back(
        {{"id", "t" + std::to_string(client) + "-" + std::to_string(n) + "-" + std::to_string(i)},
         {"agentId", "a1"},
         {"title", "Weekly supplier check"},
         {"instructions", "Call the supplier and confirm Friday's delivery."},
         {"schedule", "Every Monday at 9"}});
  }
  return list.dump();
}

// What one client sends next, and what it makes of each answer.
class Script {
 public:
  virtual ~Script() = default;
  struct Request {
    bhttp::verb method;
    std::string body;
  };
  // The next request, or nothing when this client is done.
  virtual std::optional<Request> next() = 0;
  // Whether the answer's time counts; throws when the answer is wrong.
  virtual bool answered(const Answer& answer) = 0;
};

std::int64_t version_of(const Answer& answer) {
  auto body = answer.parsed();
  if (!body.is_object() || !body["version"].is_number_integer())
    throw std::runtime_error("an answer without a version: " + answer.body.substr(0, 200));
  return body["version"];
}

// Writes the client's own document `count` times (or until `stop`), each write based on the
// version the last one answered. It cycles through a few task lists serialised beforehand, so
// that every write changes the document.
class WriteOwn : public Script {
 public:
  WriteOwn(int client, int count, const std::atomic<bool>* stop = nullptr)
      : count_(count), stop_(stop) {
    for (int n = 0; n < 8; ++n) values_.push_back(tasks(client, n));
  }
  std::optional<Request> next() override {
    if (!version_) return Request{bhttp::verb::get, ""};
    if (written_ == count_ || (stop_ && *stop_)) return std::nullopt;
    return Request{bhttp::verb::put, "{\"value\":" + values_[written_ % values_.size()] +
                                         ",\"version\":" + std::to_string(*version_) + "}"};
  }
  bool answered(const Answer& answer) override {
    if (answer.status != 200)
      throw std::runtime_error("a request answered " + std::to_string(answer.status));
    bool was_write = version_.has_value();
    version_ = version_of(answer);
    if (was_write) ++written_;
    return was_write;
  }

 private:
  int count_;
  const std::atomic<bool>* stop_;
  std::vector<std::string> values_;
  std::optional<std::int64_t> version_;
  int written_ = 0;
};

// Reads the shared document, writes it back changed, and reads again after a conflict, until
// `count` writes were accepted.
class WriteShared : public Script {
 public:
  WriteShared(int client, int count, std::atomic<int>& conflicts)
      : count_(count), conflicts_(conflicts) {
    for (int n = 0; n < 8; ++n) values_.push_back(tasks(client, n));
  }
  std::optional<Request> next() override {
    if (written_ == count_) return std::nullopt;
    if (!version_) return Request{bhttp::verb::get, ""};
    return Request{bhttp::verb::put, "{\"value\":" + values_[written_ % values_.size()] +
                                         ",\"version\":" + std::to_string(*version_) + "}"};
  }
  bool answered(const Answer& answer) override {
    bool was_write = version_.has_value();
    version_.reset();
    if (was_write && answer.status == 409) {
      ++conflicts_;
      return false;
    }
    if (answer.status != 200)
      throw std::runtime_error("a request answered " + std::to_string(answer.status));
    if (!was_write) {
      version_ = version_of(answer);
      return false;
    }
    ++written_;
    return true;
  }

 private:
  int count_;
  std::atomic<int>& conflicts_;
  std::vector<std::string> values_;
  std::optional<std::int64_t> version_;
  int written_ = 0;
};

class ReadOwn : public Script {
 public:
  explicit ReadOwn(int count) : count_(count) {}
  std::optional<Request> next() override {
    if (read_ == count_) return std::nullopt;
    return Request{bhttp::verb::get, ""};
  }
  bool answered(const Answer& answer) override {
    if (answer.status != 200)
      throw std::runtime_error("a read answered " + std::to_string(answer.status));
    ++read_;
    return true;
  }

 private:
  int count_;
  int read_ = 0;
};

// One client's keep-alive connection, driven by completion handlers on an io_context: write the
// request, read the answer, hand it to the script, send the next.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, unsigned short port, std::string token,
             std::unique_ptr<Script> script)
      : socket_(io), token_(std::move(token)), script_(std::move(script)) {
    buffer_.reserve(16 * 1024);  // an answer in one read, not in pieces of 512 bytes
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket_.set_option(tcp::no_delay(true));
  }

  void start() { send_next(); }
  std::vector<double>& samples() { return samples_; }
  std::exception_ptr error() const { return error_; }

 private:
  tcp::socket socket_;
  std::string token_;
  std::unique_ptr<Script> script_;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> request_;
  std::optional<bhttp::response<bhttp::string_body>> response_;
  Clock::time_point started_;
  std::vector<double> samples_;
  std::exception_ptr error_;

  void send_next() {
    auto next = script_->next();
    if (!next) return;
    request_ = make_request(next->method, kDocument, token_, std::move(next->body));
    response_.emplace();
    started_ = Clock::now();
    bhttp::async_write(
        socket_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->fail("write: " + ec.message());
          bhttp::async_read(self->socket_, self->buffer_, *self->response_,
                            [self](beast::error_code e, std::size_t) { self->on_answer(e); });
        });
  }

  void on_answer(beast::error_code ec) {
    double ms = elapsed_ms(started_);
    if (ec) return fail("read: " + ec.message());
    try {
      Answer answer{static_cast<int>(response_->result_int()), std::move(response_->body())};
      if (script_->answered(answer)) samples_.push_back(ms);
    } catch (...) {
      error_ = std::current_exception();
      return;
    }
    send_next();
  }

  void fail(const std::string& what) { error_ = std::make_exception_ptr(std::runtime_error(what)); }
};

// Runs the scripts, one connection each, on `threads` threads, and gathers what they timed.
std::vector<double> drive(unsigned short port, const std::vector<std::string>& tokens,
                          std::vector<std::unique_ptr<Script>> scripts, int threads) {
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (int i = 0; i < threads; ++i) loops.push_back(std::make_unique<asio::io_context>(1));
  std::vector<std::shared_ptr<Connection>> connections;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    auto& io = *loops[i % loops.size()];
    connections.push_back(std::make_shared<Connection>(io, port, tokens[i], std::move(scripts[i])));
  }
  for (auto& c : connections) c->start();
  std::vector<std::thread> running;
  for (auto& io : loops) running.emplace_back([&io = *io] { io.run(); });
  for (auto& t : running) t.join();
  std::vector<double> all;
  for (auto& c : connections) {
    if (auto error = c->error()) std::rethrow_exception(error);
    all.insert(all.end(), c->samples().begin(), c->samples().end());
  }
  return all;
}

json summary(std::vector<double> ms) {
  if (ms.empty()) throw std::runtime_error("a scenario timed nothing");
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) {
    auto rank = static_cast<std::size_t>(p * static_cast<double>(ms.size()) + 0.999999);
    return ms[std::clamp<std::size_t>(rank, 1, ms.size()) - 1];
  };
  return {{"count", ms.size()}, {"p50", at(0.50)}, {"p99", at(0.99)}, {"max", ms.back()}};
}

// Times one scenario: its latencies, and the service's processor time and run-queue wait per
// request over it (`requests` counts every request the service answered meanwhile).
template <class F>
json scenario(const qb::testkit::ServiceProcess& service, F run) {
  auto before = cpu_of(service.pid());
  auto start = Clock::now();
  auto [samples, requests] = run();
  double wall_ms = elapsed_ms(start);
  auto after = cpu_of(service.pid());
  auto out = summary(std::move(samples));
  double n = std::max(1.0, static_cast<double>(requests));
  out["service_cpu_ms_per_request"] = (after.run_ms - before.run_ms) / n;
  out["service_wait_ms_per_request"] = (after.wait_ms - before.wait_ms) / n;
  out["requests_per_second"] = n / (wall_ms / 1000.0);
  return out;
}

int arg(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 2; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: service_bench BACKEND_EXE [--clients N] [--writes N] [--reads N] "
                 "[--client-threads N]\n";
    return 2;
  }
  const int clients = arg(argc, argv, "--clients", 50);
  const int writes = arg(argc, argv, "--writes", 100);  // per client
  const int reads = arg(argc, argv, "--reads", 1000);   // per reader
  const int threads = std::max(1, arg(argc, argv, "--client-threads", 2));
  const int readers = 4;
  using Scripts = std::vector<std::unique_ptr<Script>>;
  using Timed = std::pair<std::vector<double>, std::size_t>;
  try {
    qb::testkit::TempDir dir("quorbell-service-bench");
    json report;
    {
      qb::testkit::ServiceProcess service(argv[1], dir.path() / "data", qb::bench::kService);
      auto port = service.port();
      std::vector<std::string> tokens(static_cast<std::size_t>(clients + readers));
      {
        std::vector<std::thread> signing;
        std::atomic<bool> failed = false;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
          signing.emplace_back([&, i] {
            try {
              tokens[i] = sign_up(port, "bench" + std::to_string(i) + "@example.com");
            } catch (const std::exception& e) {
              std::cerr << "service_bench: " << e.what() << "\n";
              failed = true;
            }
          });
        }
        for (auto& t : signing) t.join();
        if (failed) throw std::runtime_error("signing up failed");
      }
      std::vector<std::string> writers(tokens.begin(), tokens.begin() + clients);
      std::vector<std::string> reading(tokens.begin() + clients, tokens.end());
      std::vector<std::string> shared(static_cast<std::size_t>(clients), tokens[0]);
      auto own_writes = [&](int count, const std::atomic<bool>* stop = nullptr) {
        Scripts s;
        for (int i = 0; i < clients; ++i) s.push_back(std::make_unique<WriteOwn>(i, count, stop));
        return s;
      };
      // Warm-up: the service's connections and caches, and the first version of each document.
      {
        Scripts s = own_writes(5);
        for (int i = 0; i < readers; ++i) s.push_back(std::make_unique<WriteOwn>(clients + i, 5));
        drive(port, tokens, std::move(s), threads);
      }

      report["clients"] = clients;
      report["readers"] = readers;
      report["client_threads"] = threads;
      report["processors"] = std::thread::hardware_concurrency();
      report["load_before"] = load_average();
      report["write_single"] = scenario(service, [&] {
        Scripts s;
        s.push_back(std::make_unique<WriteOwn>(0, writes * 10));
        auto ms = drive(port, writers, std::move(s), 1);
        return Timed{ms, ms.size()};
      });
      report["write_accounts"] = scenario(service, [&] {
        auto ms = drive(port, writers, own_writes(writes), threads);
        return Timed{ms, ms.size()};
      });
      std::atomic<int> conflicts = 0;
      report["write_document"] = scenario(service, [&] {
        Scripts s;
        for (int i = 0; i < clients; ++i)
          s.push_back(std::make_unique<WriteShared>(i, writes / 5, conflicts));
        auto ms = drive(port, shared, std::move(s), threads);
        // Each accepted write or conflict was a read and a write.
        return Timed{ms, 2 * (ms.size() + static_cast<std::size_t>(conflicts.load()))};
      });
      report["write_document"]["conflicts"] = conflicts.load();
      report["read_single"] = scenario(service, [&] {
        Scripts s;
        s.push_back(std::make_unique<ReadOwn>(reads));
        auto ms = drive(port, reading, std::move(s), 1);
        return Timed{ms, ms.size()};
      });

      std::size_t storm_writes = 0;
      double storm_ms = 0;
      report["read_storm"] = scenario(service, [&] {
        std::atomic<bool> stop = false;
        std::exception_ptr storm_error;
        auto storm_start = Clock::now();
        std::thread storm([&] {
          try {
            storm_writes = drive(port, writers, own_writes(1 << 30, &stop), threads).size();
          } catch (...) {
            storm_error = std::current_exception();
          }
          storm_ms = elapsed_ms(storm_start);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the storm is under way
        std::vector<double> during;
        try {
          Scripts s;
          for (int i = 0; i < readers; ++i) s.push_back(std::make_unique<ReadOwn>(reads));
          during = drive(port, reading, std::move(s), 1);
        } catch (...) {
          stop = true;
          storm.join();
          throw;
        }
        stop = true;
        storm.join();
        if (storm_error) std::rethrow_exception(storm_error);
        return Timed{during, during.size() + storm_writes};
      });
      report["read_storm"]["writes_per_second"] =
          static_cast<double>(storm_writes) / (storm_ms / 1000.0);
      report["load_after"] = load_average();
    }
    std::cout << report.dump() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "service_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
