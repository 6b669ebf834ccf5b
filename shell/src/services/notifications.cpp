/*
 * Serves the two bridge commands that show and withdraw a desktop notification, and handles its
 * later activation. Arguments are checked here before the platform sees them, and a failed check
 * comes back to the caller as a failed reply. The target is checked on both ways: when a
 * notification is shown, and again on activation, before the window is presented and the event
 * that makes the page navigate is emitted.
 */
#include "services/notifications.hpp"

#include <glib.h>

#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

bool is_id_char(unsigned char c) {
  return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
}

// The characters a URL carries as they are; everything else must come percent-encoded.
bool is_url_char(unsigned char c) {
  if (g_ascii_isalnum(c)) return true;
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?%#";
  return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// Text checks shared by title and body: valid UTF-8, a length cap in characters, and no
// control characters beyond the line breaks the body may carry.
std::optional<std::string> text_problem(std::string_view text, std::size_t max, bool breaks,
                                        std::string_view what) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(what) + " is not valid UTF-8";
  }
  // The cap counts code points, not bytes: "é" is two bytes but counts once. Counting and the
  // stepping below both presume valid UTF-8, so the validation has to stay first.
  const auto length =
      static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  if (length > max) {
    return std::string(what) + " is longer than " + std::to_string(max) + " characters";
  }
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (breaks && c == '\n') continue;
    // U+2028 and U+2029 are separators, not control characters, to GLib, so they are named here.
    // They are refused even where '\n' is allowed, as are tabs and the '\r' of a "\r\n".
    if (g_unichar_iscntrl(c) || c == 0x2028 || c == 0x2029) {
      return std::string(what) + " holds a control character";
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_notification_id(std::string_view id) {
  if (id.empty() || id.size() > kNotificationIdMax) return false;
  for (unsigned char c : id) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

bool is_app_target(std::string_view target) {
  if (target.size() > kNotificationTargetMax) return false;
  // The character after "/app" matters: "/app/calls" and "/app?x=1" pass, while "/application"
  // does not.
  if (target != "/app" && !target.starts_with("/app/") && !target.starts_with("/app?")) {
    return false;
  }
  for (unsigned char c : target) {
    if (!is_url_char(c)) return false;
  }
  // The path's segments, up to the query or fragment: none may step out of /app.
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  // Starting at 1 skips the leading slash. For "/app/calls?call=1" the path is "/app/calls": the
  // first segment ends at 4, the second at 10, and start becomes 11, which ends the loop.
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    // "%2e" and "%2f" are the encoded '.' and '/', in either case of the hex digit. A segment that
    // merely begins with an encoded dot is refused too, so "%2econfig" fails. The query is not
    // held to this, since it was cut off above.
    if (segment == "." || segment == ".." || segment.starts_with("%2e") ||
        segment.starts_with("%2E") || segment.find("%2f") != std::string_view::npos ||
        segment.find("%2F") != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::string> title_problem(std::string_view title) {
  if (title.empty()) return std::string("the title is empty");
  return text_problem(title, kNotificationTitleMax, false, "the title");
}

std::optional<std::string> body_problem(std::string_view body) {
  return text_problem(body, kNotificationBodyMax, true, "the body");
}

// Escapes in one pass, so the '&' of an inserted entity is not escaped again; running it twice on
// the same text would turn "&lt;" into "&amp;lt;". The show handler does not call it and passes
// the body on as written.
std::string escape_body_markup(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool activate_notification(EventHub& hub, std::string_view target,
                           const std::function<void()>& present) {
  // Checked before anything visible happens, so a refused target neither raises the window nor
  // reaches the page.
  if (!is_app_target(target)) return false;
  if (present) present();
  hub.emit(kNotificationActivatedEvent, nlohmann::json{{"target", std::string(target)}});
  return true;
}

// Both handlers hold the platform by reference, so it must outlive their registration in the
// router.
void register_notification(bridge::Router& router, Platform& platform) {
  router.add("plugin:notification|show", [&platform](const Call& call, Reply reply) {
    Args in(call);
    NotificationRequest request;
    request.id = in.string("id");
    request.title = in.string("title");
    request.body = in.optional_string("body").value_or("");
    request.target = in.string("target");
    request.urgent = in.optional_boolean("urgent").value_or(false);
    if (!in) return reply(Outcome::failure(in.error()));
    // The chain stops at the first problem, and invalid() only records it; the test of `in` after
    // the chain is what sends the failure.
    if (!is_notification_id(request.id)) {
      in.invalid("id", "1 to 80 letters, digits, '-', '_', '.' or ':' expected");
    } else if (auto problem = title_problem(request.title)) {
      in.invalid("title", *problem);
    } else if (auto problem = body_problem(request.body)) {
      in.invalid("body", *problem);
    } else if (!is_app_target(request.target)) {
      in.invalid("target", "a path of the application below /app/ expected");
    }
    if (!in) return reply(Outcome::failure(in.error()));
    // The reply moves into the completion callback, so this handler must not use it afterwards:
    // the platform now decides when the caller gets its answer.
    platform.show_notification(
        request, [reply = std::move(reply)](std::optional<std::string> error) {
          if (error) {
            reply(Outcome::failure("the notification could not be shown: " + *error));
          } else {
            reply(Outcome::success());
          }
        });
  });

  router.add("plugin:notification|withdraw", [&platform](const Call& call, Reply reply) {
    Args in(call);
    const auto id = in.string("id");
    if (!in) return reply(Outcome::failure(in.error()));
    if (!is_notification_id(id)) {
      in.invalid("id", "1 to 80 letters, digits, '-', '_', '.' or ':' expected");
      return reply(Outcome::failure(in.error()));
    }
    // Withdrawing reports no result, so success means only that a well-formed id was passed on,
    // not that a notification was showing.
    platform.withdraw_notification(id);
    reply(Outcome::success());
  });
}

}  // namespace qb::services
