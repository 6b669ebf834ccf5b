#pragma once
// Fault injection for development runs (`--chaos SEED`, with `--dev` only). A share of requests
// is answered with a fault instead of the route's answer: a 500 JSON error, an HTML error page,
// a 200 whose body is not JSON, a delay of a few seconds before the route runs, or an answer cut
// in the middle (an event stream or WebSocket closed after a moment, a plain body half sent).
//
// Which request gets which fault is a pure function of the seed, the method, the path and how
// many requests of that method and path came before, so a run with the same seed and the same
// requests meets the same faults. Paths under /dev/ and CORS preflights never get one: a test
// can always reach the controls, including the one that turns chaos off.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace qb::http::chaos {

enum class Fault { None, ServerError, HtmlBody, NotJson, Delay, Cut };

inline constexpr Fault kFaults[] = {Fault::ServerError, Fault::HtmlBody, Fault::NotJson,
                                    Fault::Delay, Fault::Cut};

std::string_view fault_name(Fault fault);

struct Pick {
  Fault fault = Fault::None;
  // Delay: how long before the route runs. Cut: how long a stream or socket lives.
  std::chrono::milliseconds wait{0};
  std::uint32_t variant = 0;  // picks among the bodies of a fault
};

inline constexpr double kDefaultShare = 0.2;

// The fault of the `count`-th earlier request (0 for the first) of `method` and `path`.
// `share` is the fraction of requests that get one, from 0 to 1.
Pick pick(std::uint64_t seed, std::string_view method, std::string_view path, std::uint64_t count,
          double share);

// The answer that replaces the route's for ServerError, HtmlBody and NotJson.
Response fault_response(const Pick& pick);

// The state of one service: on or off, the seed, the share, and the counts so far. Safe to use
// from every thread.
class Chaos {
 public:
  explicit Chaos(std::optional<std::uint64_t> seed = std::nullopt, double share = kDefaultShare);

  // Counts the request and answers its fault; None when chaos is off or the path is exempt.
  Pick next(std::string_view method, std::string_view path);

  struct Status {
    bool enabled = false;
    std::uint64_t seed = 0;
    double share = kDefaultShare;
    std::uint64_t requests = 0;  // requests seen while on
    std::uint64_t injected = 0;  // faults handed out
    std::map<std::string, std::uint64_t> by_fault;
  };
  Status status() const;

  // Changes what is given; a new seed also starts the per-path counts again.
  void configure(std::optional<bool> enabled, std::optional<std::uint64_t> seed,
                 std::optional<double> share);

 private:
  mutable std::mutex mutex_;
  Status status_;
  std::map<std::string, std::uint64_t, std::less<>> counts_;
};

}  // namespace qb::http::chaos
