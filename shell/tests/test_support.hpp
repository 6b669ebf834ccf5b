#pragma once
// Shared by the shell's unit tests: a temporary home, a scripted platform and a harness that
// runs bridge calls through the real router and services.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "bridge/router.hpp"
#include "services/dirs.hpp"
#include "services/platform.hpp"
#include "services/services.hpp"

namespace qb::testing {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qb-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical from the start, so expectations compare with what the scope resolves.
    path_ = std::filesystem::canonical(pattern);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Answers every request at once with what the test scripted, and records what was asked.
class FakePlatform : public services::Platform {
 public:
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::vector<services::SaveDialogRequest> save_requests;
  std::vector<services::OpenDialogRequest> open_requests;
  std::vector<services::MessageRequest> message_requests;
  std::optional<std::string> open_error;
  std::optional<std::filesystem::path> save_answer;
  std::vector<std::filesystem::path> open_answer;
  std::optional<std::size_t> message_answer;
  std::vector<services::NotificationRequest> notifications;
  std::vector<std::string> withdrawn;
  std::optional<std::string> notification_error;
  services::WindowState state;
  std::vector<services::MonitorInfo> screens;
  bool developer_extras = false;
  int maximize_toggles = 0;
  int devtools_toggles = 0;

  void open_uri(const std::string& uri, Done done) override {
    opened.push_back(uri);
    done(open_error);
  }
  void reveal_in_folder(const std::filesystem::path& path, Done done) override {
    revealed.push_back(path);
    done(std::nullopt);
  }
  void show_save_dialog(const services::SaveDialogRequest& request,
                        std::function<void(std::optional<std::filesystem::path>)> done) override {
    save_requests.push_back(request);
    done(save_answer);
  }
  void show_open_dialog(const services::OpenDialogRequest& request,
                        std::function<void(std::vector<std::filesystem::path>)> done) override {
    open_requests.push_back(request);
    done(open_answer);
  }
  void show_message_dialog(const services::MessageRequest& request,
                           std::function<void(std::optional<std::size_t>)> done) override {
    message_requests.push_back(request);
    done(message_answer);
  }
  void show_notification(const services::NotificationRequest& request, Done done) override {
    notifications.push_back(request);
    done(notification_error);
  }
  void withdraw_notification(const std::string& id) override { withdrawn.push_back(id); }
  services::WindowState window_state() const override { return state; }
  std::vector<services::MonitorInfo> monitors() const override { return screens; }
  std::optional<services::MonitorInfo> current_monitor() const override {
    return screens.empty() ? std::nullopt : std::optional(screens.front());
  }
  std::optional<services::MonitorInfo> primary_monitor() const override {
    return current_monitor();
  }
  std::optional<services::Point> cursor_position() const override { return services::Point{5, 6}; }
  void toggle_maximize() override { ++maximize_toggles; }
  services::Point webview_position() const override { return {0, 0}; }
  services::Extent webview_size() const override { return {1280, 820}; }
  bool developer_extras_enabled() const override { return developer_extras; }
  void toggle_devtools() override { ++devtools_toggles; }
};

struct Delivered {
  std::uint64_t handler;
  nlohmann::json message;
};

// Real services on a temporary home, a fake platform, and a router with everything on it.
class Harness {
 public:
  explicit Harness(const std::filesystem::path& home)
      : dirs(services::Dirs::under(home, "com.quorbell.desktop")),
        services_(std::make_unique<services::Services>(dirs, platform, sink())) {
    services_->register_all(router);
  }

  // Runs one call and returns its outcome; fails the test if it is not answered exactly once.
  bridge::Outcome call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                       std::string window = "main") {
    bridge::Call c;
    c.command = command;
    c.args = std::move(args);
    c.window = std::move(window);
    return call(c);
  }

  bridge::Outcome call(const bridge::Call& c) {
    int answers = 0;
    bridge::Outcome result = bridge::Outcome::failure("no answer");
    router.dispatch(c, [&](bridge::Outcome o) {
      ++answers;
      result = std::move(o);
    });
    EXPECT_EQ(answers, 1) << c.command;
    return result;
  }

  // The value of a call that must succeed.
  nlohmann::json ok(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto o = call(command, std::move(args));
    EXPECT_TRUE(o.ok) << command << ": " << o.error;
    return o.value;
  }

  // The error of a call that must fail.
  std::string error(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto o = call(command, std::move(args));
    EXPECT_FALSE(o.ok) << command << " answered " << o.value.dump();
    return o.error;
  }

  services::Services& services() { return *services_; }

  services::Dirs dirs;
  FakePlatform platform;
  std::vector<Delivered> delivered;
  bridge::Router router;

 private:
  services::EventSink sink() {
    return [this](std::uint64_t handler, const nlohmann::json& message) {
      delivered.push_back({handler, message});
    };
  }

  std::unique_ptr<services::Services> services_;
};

}  // namespace qb::testing
