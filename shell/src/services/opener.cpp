/*
 * Lets the interface open links and reveal files through the platform, after checking what it asks
 * for. A URL must pass the scheme list, and a path must be a local one that the file scope
 * accepts. Failed checks are answered at once; otherwise the reply travels inside the platform's
 * completion callback and is settled there.
 */
#include "services/opener.hpp"

#include <array>
#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"
#include "services/encoding.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

constexpr std::array<std::string_view, 4> kOpenable = {"http", "https", "mailto", "tel"};

bool has_control_or_space(std::string_view s) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and match the first test.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Turns a bridge reply into a platform callback that owns it. An error "x" is answered as "PREFIX:
// x".
Platform::Done done_for(Reply reply, std::string failure_prefix) {
  return [reply = std::move(reply),
          prefix = std::move(failure_prefix)](std::optional<std::string> error) {
    if (error) {
      reply(Outcome::failure(prefix + ": " + *error));
    } else {
      reply(Outcome::success());
    }
  };
}

}  // namespace

bool is_openable_url(std::string_view url) {
  // A URL with blanks or control characters is not what a link carries; refuse it rather
  // than guess how a handler would split it.
  if (has_control_or_space(url)) return false;
  auto scheme = uri_scheme(url);
  if (!scheme) return false;
  // The comparison is exact and the list is lower case, so accepting "HTTPS:" depends on
  // uri_scheme folding the case.
  for (std::string_view allowed : kOpenable) {
    if (*scheme == allowed) return true;
  }
  return false;
}

// The handlers keep references to the platform and the scope, so both must outlive their
// registration.
void register_opener(bridge::Router& router, Platform& platform, const FsScope& scope) {
  router.add("plugin:opener|open_url", [&platform](const Call& call, Reply reply) {
    Args in(call);
    const auto url = in.string("url");
    const auto with = in.optional_string("with");
    if (!in) return reply(Outcome::failure(in.error()));
    // Refused openly rather than ignored, so a caller never gets the default program when it asked
    // for another.
    if (with) return reply(Outcome::failure("opening with a chosen program is not supported"));
    if (!is_openable_url(url)) {
      return reply(Outcome::failure(
          "URL not allowed: only http, https, mailto and tel links can be opened"));
    }
    platform.open_uri(url, done_for(std::move(reply), "no application could open the URL"));
  });

  router.add("plugin:opener|reveal_item_in_dir", [&platform, &scope](const Call& call,
                                                                     Reply reply) {
    Args in(call);
    std::vector<std::string> paths;
    if (in.has("paths")) {
      paths = in.string_list("paths");
    } else {
      paths.push_back(in.string("path"));
    }
    if (!in) return reply(Outcome::failure(in.error()));
    // An empty "paths" list gets this far; without this test, front() below would be called on an
    // empty vector.
    if (paths.empty()) return reply(Outcome::failure("no path to reveal"));
    std::vector<std::filesystem::path> checked;
    // Each path is checked although only the first is shown, so one refused path fails the whole
    // request.
    for (const auto& raw : paths) {
      auto local = path_from_file_url(raw);
      if (!local) return reply(Outcome::failure("not a local file path: " + raw));
      auto p = scope.check(*local);
      if (!p) return reply(Outcome::failure(p.error()));
      checked.push_back(std::move(*p));
    }
    // File managers show one selection per window; the first path is the one shown.
    platform.reveal_in_folder(checked.front(), done_for(std::move(reply), "cannot show the file"));
  });
}

}  // namespace qb::services
