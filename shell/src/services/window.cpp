/*
 * Answers the page's questions about the window, its web view and the monitors, and carries out
 * the maximize and inspector toggles. Most window queries are built by one helper that checks the
 * label, reads the current state from the platform and turns one field into JSON. Monitor queries
 * go through the shared JSON converters, with null for no monitor. Handlers keep a reference to
 * the platform, so it must outlive the router's use.
 */
#include "services/window.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "bridge/acl.hpp"
#include "bridge/args.hpp"
#include "bridge/router.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

constexpr std::string_view kLabel = bridge::acl::kMainWindow;

// Window and web-view operations name their target by `label`; only the main one exists.
bool label_ok(Args& in, Reply& reply, std::string_view what) {
  // A missing label is accepted as the main window. On false the failure has already been
  // answered, so the caller must return without replying again.
  const auto label = in.optional_string("label");
  if (!in) {
    reply(Outcome::failure(in.error()));
    return false;
  }
  if (label && *label != kLabel) {
    reply(Outcome::failure(std::string(what) + " not found: " + *label));
    return false;
  }
  return true;
}

// No monitor is a valid answer, sent as JSON null rather than as a failure.
nlohmann::json maybe(const std::optional<MonitorInfo>& m) {
  return m ? to_json(*m) : nlohmann::json();
}

}  // namespace

// A braced list of pairs that start with a string becomes a JSON object, here {"x": 10, "y": 20}
// for the point (10, 20).
nlohmann::json to_json(const Point& p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json to_json(const Extent& e) { return {{"width", e.width}, {"height", e.height}}; }
nlohmann::json to_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"position", to_json(m.position)},
          {"size", to_json(m.size)},
          {"workArea",
           {{"position", to_json(m.work_area_position)}, {"size", to_json(m.work_area_size)}}},
          {"scaleFactor", m.scale_factor}};
}

// The first match in list order wins, so of two mirrored monitors with the same area the earlier
// one is returned.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Point p) {
  for (const auto& m : monitors) {
    // `long` is wider than `int` on 64-bit Linux, so adding a size to a large position below has
    // room.
    const long left = m.position.x;
    const long top = m.position.y;
    // The right and bottom edges are excluded: a monitor at 0 with width 1920 holds x from 0 to
    // 1919, and 1920 belongs to a neighbour that starts there. Including the edge would make both
    // match.
    if (p.x >= left && p.y >= top && p.x < left + m.size.width && p.y < top + m.size.height) {
      return m;
    }
  }
  return std::nullopt;
}

void register_window(bridge::Router& router, Platform& platform) {
  // A query of the window state: label check, then `answer` of the current state.
  auto query = [&router, &platform](const std::string& op,
                                    std::function<nlohmann::json(const WindowState&)> answer) {
    // `answer` is captured by copy because the handler outlives this function, where the helper
    // and its arguments are locals.
    router.add("plugin:window|" + op, [&platform, answer](const Call& call, Reply reply) {
      Args in(call);
      if (!label_ok(in, reply, "window")) return;
      // The state is read anew on each call, so the answer follows changes made since
      // registration.
      reply(Outcome::success(answer(platform.window_state())));
    });
  };
  query("title", [](const WindowState& s) { return nlohmann::json(s.title); });
  query("inner_position", [](const WindowState& s) { return to_json(s.inner_position); });
  query("outer_position", [](const WindowState& s) { return to_json(s.outer_position); });
  query("inner_size", [](const WindowState& s) { return to_json(s.inner_size); });
  query("outer_size", [](const WindowState& s) { return to_json(s.outer_size); });
  query("scale_factor", [](const WindowState& s) { return nlohmann::json(s.scale_factor); });
  query("is_maximized", [](const WindowState& s) { return nlohmann::json(s.maximized); });
  query("is_minimized", [](const WindowState& s) { return nlohmann::json(s.minimized); });
  query("is_fullscreen", [](const WindowState& s) { return nlohmann::json(s.fullscreen); });
  query("is_focused", [](const WindowState& s) { return nlohmann::json(s.focused); });
  query("is_visible", [](const WindowState& s) { return nlohmann::json(s.visible); });
  query("is_decorated", [](const WindowState& s) { return nlohmann::json(s.decorated); });
  query("is_resizable", [](const WindowState& s) { return nlohmann::json(s.resizable); });
  query("is_maximizable", [](const WindowState& s) { return nlohmann::json(s.maximizable); });
  query("is_minimizable", [](const WindowState& s) { return nlohmann::json(s.minimizable); });
  query("is_closable", [](const WindowState& s) { return nlohmann::json(s.closable); });
  query("is_enabled", [](const WindowState& s) { return nlohmann::json(s.enabled); });
  query("is_always_on_top", [](const WindowState& s) { return nlohmann::json(s.always_on_top); });
  // A state without a theme is answered as null.
  query("theme",
        [](const WindowState& s) { return s.theme ? nlohmann::json(*s.theme) : nlohmann::json(); });

  // The answer is fixed, a list holding the main label, so no platform call or label check is
  // needed.
  router.add("plugin:window|get_all_windows", [](const Call&, Reply reply) {
    reply(Outcome::success(nlohmann::json::array({kLabel})));
  });
  router.add("plugin:window|available_monitors", [&platform](const Call&, Reply reply) {
    // Starting from an explicit array makes the answer [] when there are no monitors; a default
    // JSON value would be null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : platform.monitors()) list.push_back(to_json(m));
    reply(Outcome::success(std::move(list)));
  });
  router.add("plugin:window|current_monitor", [&platform](const Call& call, Reply reply) {
    Args in(call);
    if (!label_ok(in, reply, "window")) return;
    reply(Outcome::success(maybe(platform.current_monitor())));
  });
  router.add("plugin:window|primary_monitor", [&platform](const Call&, Reply reply) {
    reply(Outcome::success(maybe(platform.primary_monitor())));
  });
  router.add("plugin:window|monitor_from_point", [&platform](const Call& call, Reply reply) {
    Args in(call);
    const double x = in.number("x");
    const double y = in.number("y");
    if (!in) return reply(Outcome::failure(in.error()));
    // Rounds down instead of towards zero: -0.5 becomes -1, left of a monitor that starts at 0,
    // while a plain cast would give 0 and match it. 1919.7 becomes 1919 and stays on a monitor
    // 1920 wide.
    auto to_int = [](double v) {
      constexpr double lo = std::numeric_limits<int>::min();
      constexpr double hi = std::numeric_limits<int>::max();
      // Clamping comes before the cast because converting a double outside the range of `int` is
      // undefined; 1e12 becomes the largest `int`.
      return static_cast<int>(std::floor(std::clamp(v, lo, hi)));
    };
    reply(Outcome::success(maybe(monitor_at(platform.monitors(), {to_int(x), to_int(y)}))));
  });
  router.add("plugin:window|cursor_position", [&platform](const Call&, Reply reply) {
    auto p = platform.cursor_position();
    // Unlike a missing monitor, a missing cursor position is a failure, not null.
    if (!p) return reply(Outcome::failure("the cursor position is not available"));
    reply(Outcome::success(to_json(*p)));
  });
  router.add("plugin:window|internal_toggle_maximize", [&platform](const Call& call, Reply reply) {
    Args in(call);
    if (!label_ok(in, reply, "window")) return;
    const auto state = platform.window_state();
    // A window that may not be resized or maximized is left alone, and the call still succeeds.
    if (state.resizable && state.maximizable) platform.toggle_maximize();
    reply(Outcome::success());
  });
  for (const char* op : {"activity_name", "scene_identifier"}) {
    // The full name is built on each pass and captured by value, so each handler reports its own
    // command.
    const std::string command = std::string("plugin:window|") + op;
    router.add(command, [command](const Call&, Reply reply) {
      reply(Outcome::failure(bridge::acl::unsupported_message(command)));
    });
  }
}

void register_webview(bridge::Router& router, Platform& platform) {
  router.add("plugin:webview|get_all_webviews", [](const Call&, Reply reply) {
    // The inner braces make one object with two fields inside the array; the web view and its
    // window share the main label.
    reply(Outcome::success(nlohmann::json::array({{{"label", kLabel}, {"windowLabel", kLabel}}})));
  });
  router.add("plugin:webview|webview_position", [&platform](const Call& call, Reply reply) {
    Args in(call);
    // The last argument only sets the wording, so a wrong label is reported here as "webview not
    // found".
    if (!label_ok(in, reply, "webview")) return;
    reply(Outcome::success(to_json(platform.webview_position())));
  });
  router.add("plugin:webview|webview_size", [&platform](const Call& call, Reply reply) {
    Args in(call);
    if (!label_ok(in, reply, "webview")) return;
    reply(Outcome::success(to_json(platform.webview_size())));
  });
  router.add("plugin:webview|internal_toggle_devtools", [&platform](const Call& call, Reply reply) {
    Args in(call);
    if (!label_ok(in, reply, "webview")) return;
    // A disabled inspector is a failure the page can see, unlike the maximize toggle, which does
    // nothing silently.
    if (!platform.developer_extras_enabled()) {
      return reply(Outcome::failure("the web inspector is not enabled for this run"));
    }
    platform.toggle_devtools();
    reply(Outcome::success());
  });
}

}  // namespace qb::services
