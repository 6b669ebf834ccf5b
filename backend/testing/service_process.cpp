/*
 * Starts the service as a child process, learns its port from the first line it prints, and ends
 * it by signal. The constructor opens a pipe, spawns the child and then blocks in read_line until
 * a line, the end of the output or the time-out. While pid_ is positive there is a child left to
 * reap, and the destructor goes by that.
 */
#include "service_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace qb::testkit {

namespace {

constexpr const char* kListening = "listening on http://127.0.0.1:";

// Decodes a waitpid status the way a shell does: exit(3) gives 3, and death by SIGKILL (9) gives
// 128 + 9 = 137.
int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// posix_spawn's file actions, destroyed when they go.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would destroy the same actions twice.
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp writes the final name over the six X characters, so it needs this string's own
  // writable buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports trouble through ec, so a file that cannot be removed does not
  // throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ServiceProcess::ServiceProcess(const std::string& executable, const std::filesystem::path& data,
                               ServiceOptions options)
    : end_signal_(options.end_signal) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), fds[1], 1);
  posix_spawn_file_actions_addclose(actions.get(), fds[0]);
  std::string log = options.log.empty() ? "/dev/null" : options.log.string();
  posix_spawn_file_actions_addopen(actions.get(), 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // args holds bare pointers, so the string behind each one must stay alive until posix_spawn has
  // returned.
  std::string data_arg = data.string();
  std::vector<const char*> args = {executable.c_str(), "--listen", "127.0.0.1:0", "--data",
                                   data_arg.c_str()};
  if (options.dev) {
    args.push_back("--dev");
    args.push_back("--fast-password-hashing");
  }
  // By reference: a copy made per turn would be gone before the spawn reads its pointer.
  for (const auto& a : options.extra) args.push_back(a.c_str());
  args.push_back(nullptr);
  // The process id is known only once it runs: a shell sets LISTEN_PID to its own and
  // replaces itself with the service, which keeps the id.
  const char* program = executable.c_str();
  if (options.handed_socket >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), options.handed_socket, 3);
    // With sh -c, the first argument after the script becomes $0 and the rest "$@", so the
    // executable already at the front of args is what exec starts.
    args.insert(args.begin(), {"/bin/sh", "-c",
                               options.handed_to_other
                                   ? "export LISTEN_PID=1 LISTEN_FDS=1; exec \"$0\" \"$@\""
                                   : "export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\""});
    program = "/bin/sh";
  }
  int rc =
      posix_spawn(&pid_, program, actions.get(), nullptr, const_cast<char**>(args.data()), environ);
  // The parent must drop its write end, or read_line would never see the end of the output when
  // the child exits early.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + executable);
  }
  out_ = fds[0];
  first_line_ = read_line(options.start_timeout);
  if (first_line_.rfind(kListening, 0) == 0)
    port_ = static_cast<unsigned short>(std::stoi(first_line_.substr(first_line_.rfind(':') + 1)));
  if (port_ == 0 && options.required)
    throw std::runtime_error("the service did not start: " + first_line_);
}

ServiceProcess::~ServiceProcess() {
  // After a successful stop the id is -1, and kill with -1 would signal every process it may
  // reach.
  if (pid_ > 0) {
    kill(pid_, end_signal_);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

int ServiceProcess::stop(int signal) {
  kill(pid_, signal);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its id may be reused, so the destructor must not signal it.
      pid_ = -1;
      return exit_status(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // pid_ is kept here, so the destructor still ends the child.
  return -1;
}

std::string ServiceProcess::read_line(std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    // Waiting at most 100 ms at a time lets the loop look at the deadline even when the child
    // stays silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    // End of output: whatever was read so far is answered as the line.
    if (read(out_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

int run_to_exit(const std::string& executable, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {executable.c_str()};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, executable.c_str(), actions.get(), nullptr, const_cast<char**>(argv.data()),
                  environ) != 0) {
    throw std::runtime_error("cannot start " + executable);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return exit_status(status);
}

}  // namespace qb::testkit
