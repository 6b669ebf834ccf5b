#pragma once
// The real service executable as a child process, for the tests and the benchmarks: a fresh
// temporary folder for its data, one run of quorbell-backend on a free port of 127.0.0.1 (it
// picks the port itself from --listen 127.0.0.1:0 and names it on its first line), and a run of
// it that is expected to end by itself.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace qb::testkit {

// A new empty folder under the system's temporary folder, removed with all it holds when the
// object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qb-backend");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// quorbell-backend --listen 127.0.0.1:0 --data DIR [--dev --fast-password-hashing] [extra...]
struct ServiceOptions {
  bool dev = true;
  std::filesystem::path log = {};  // where its standard error goes; none: /dev/null
  // A listening socket handed over as descriptor 3 the way the service manager does it, with
  // LISTEN_FDS=1 and LISTEN_PID naming the service (or, with `handed_to_other`, another
  // process). --listen is still given.
  int handed_socket = -1;
  bool handed_to_other = false;
  std::vector<std::string> extra = {};  // more arguments, after the others
  // How long the first line may take.
  std::chrono::milliseconds start_timeout = std::chrono::seconds(10);
  // What the object sends when it goes while the service still runs (then it waits for it).
  int end_signal = SIGKILL;
  // Throw, with what the service said, when it does not come up (else port() answers 0).
  bool required = false;
};

class ServiceProcess {
 public:
  // Starts `executable` and reads its first line; throws when it cannot be started at all. A
  // service that did not come up answers port() 0, with what it said in first_line().
  ServiceProcess(const std::string& executable, const std::filesystem::path& data,
                 ServiceOptions options = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const std::string& first_line() const { return first_line_; }
  pid_t pid() const { return pid_; }
  unsigned short port() const { return port_; }

  // Sends `signal` and answers the exit status (128 + signal when killed; -1 after the time-out).
  int stop(int signal);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  unsigned short port_ = 0;
  int end_signal_ = SIGKILL;
  std::string first_line_;

  std::string read_line(std::chrono::milliseconds timeout);
};

// Runs `executable` with `args`, its standard error to /dev/null, and answers its exit status
// (128 + signal when killed).
int run_to_exit(const std::string& executable, const std::vector<std::string>& args);

}  // namespace qb::testkit
