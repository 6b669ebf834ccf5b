/*
 * Picks faults for requests by hashing and keeps the running counts behind a mutex. The choice
 * itself holds no state: Chaos supplies the seed, the share and the number of earlier requests
 * with the same method and path, then records the result. Replacement answers are built separately
 * from the pick, while delays and cuts are left to the caller.
 */
#include "http/chaos.hpp"

#include <algorithm>

#include "http/errors.hpp"

namespace qb::http::chaos {

namespace {

// Spreads inputs that differ by one bit over all 64, so that counts 0, 1, 2 give unrelated
// results. Overflow wraps, as unsigned arithmetic defines.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t fnv(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // A separator, so that ("ab", "c") and ("a", "bc") differ.
  h ^= 0xff;
  h *= 0x100000001b3ULL;
  return h;
}

// Keeps the top 53 bits, as many as a double holds exactly, giving a value from 0 up to but not
// including 1. A share of 1 therefore hits every request and a share of 0 none.
double unit(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

bool exempt(std::string_view method, std::string_view path) {
  return method == "OPTIONS" || path == "/dev" || path.starts_with("/dev/");
}

}  // namespace

std::string_view fault_name(Fault fault) {
  switch (fault) {
    case Fault::None:
      return "none";
    case Fault::ServerError:
      return "server-error";
    case Fault::HtmlBody:
      return "html-body";
    case Fault::NotJson:
      return "not-json";
    case Fault::Delay:
      return "delay";
    case Fault::Cut:
      return "cut";
  }
  return "none";
}

Pick pick(std::uint64_t seed, std::string_view method, std::string_view path, std::uint64_t count,
          double share) {
  std::uint64_t h = fnv(0xcbf29ce484222325ULL ^ mix(seed), method);
  h = fnv(h, path);
  h = mix(h ^ mix(count));
  Pick p;
  if (unit(h) >= std::clamp(share, 0.0, 1.0)) return p;
  // Mixed again because an h that got this far is below the share, so its high bits are no longer
  // evenly spread.
  std::uint64_t g = mix(h);
  p.fault = kFaults[g % std::size(kFaults)];
  g = mix(g);
  p.variant = static_cast<std::uint32_t>(g & 0xff);
  // Gives 2500 to 4999 ms, and a cut 300 to 1999 ms. The shift skips the bits already used for the
  // variant.
  if (p.fault == Fault::Delay) p.wait = std::chrono::milliseconds(2500 + (g >> 8) % 2500);
  if (p.fault == Fault::Cut) p.wait = std::chrono::milliseconds(300 + (g >> 8) % 1700);
  return p;
}

Response fault_response(const Pick& pick) {
  switch (pick.fault) {
    case Fault::ServerError:
      return error_response(500, "INTERNAL_ERROR", "Something went wrong. Please try again.");
    case Fault::HtmlBody:
      // What a proxy or a captive portal puts in front of a service.
      return Response::html(
          "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
          "<body><h1>Bad Gateway</h1><p>The upstream server did not answer.</p></body></html>\n",
          pick.variant % 2 ? 200 : 502);
    case Fault::NotJson:
      if (pick.variant % 2) return Response::text("OK\n");
      // Says JSON but ends in the middle.
      return Response::bytes("{\"status\":true,\"data\":[{\"id\":", "application/json");
    default:
      return error_response(500, "INTERNAL_ERROR", "Something went wrong. Please try again.");
  }
}

Chaos::Chaos(std::optional<std::uint64_t> seed, double share) {
  status_.enabled = seed.has_value();
  status_.seed = seed.value_or(0);
  status_.share = std::clamp(share, 0.0, 1.0);
}

Pick Chaos::next(std::string_view method, std::string_view path) {
  // Exempt requests return before anything is counted, so using the controls does not shift the
  // faults of a run.
  if (exempt(method, path)) return {};
  std::lock_guard lock(mutex_);
  if (!status_.enabled) return {};
  std::string key = std::string(method) + " " + std::string(path);
  auto it = counts_.try_emplace(std::move(key), 0).first;
  // The count is passed before it is raised, so the first request of a key is number 0.
  auto p = pick(status_.seed, method, path, it->second++, status_.share);
  ++status_.requests;
  if (p.fault != Fault::None) {
    ++status_.injected;
    ++status_.by_fault[std::string(fault_name(p.fault))];
  }
  return p;
}

Chaos::Status Chaos::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void Chaos::configure(std::optional<bool> enabled, std::optional<std::uint64_t> seed,
                      std::optional<double> share) {
  std::lock_guard lock(mutex_);
  if (enabled) status_.enabled = *enabled;
  if (seed) {
    status_.seed = *seed;
    // Giving the same seed again also replays its sequence from the start, while the totals in
    // status_ carry on.
    counts_.clear();
  }
  if (share) status_.share = std::clamp(*share, 0.0, 1.0);
}

}  // namespace qb::http::chaos
