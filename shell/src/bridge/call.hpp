#pragma once
// One bridge call from the interface and the outcome the shell answers with.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qb::bridge {

struct Call {
  std::string command;  // "plugin:store|get", "google_oauth_loopback", ...
  nlohmann::json args = nlohmann::json::object();  // named arguments
  std::string body;                                // raw byte body (fs write_file), else empty
  std::map<std::string, std::string> headers;      // string headers sent with a raw body
  std::string window = "main";                     // label of the window the call came from
};

struct Outcome {
  bool ok = true;
  nlohmann::json value;  // the result when ok
  std::string error;     // the rejection string when not ok

  static Outcome success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Called exactly once per call, on the main thread.
using Reply = std::function<void(Outcome)>;
using Handler = std::function<void(const Call&, Reply)>;

}  // namespace qb::bridge
