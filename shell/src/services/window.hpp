#pragma once
// Queries on the one window and its web view, the maximize toggle and the inspector toggle.
// Positions and sizes are physical pixels: {x, y} and {width, height}. Monitors are
// {name, position, size, workArea: {position, size}, scaleFactor}.
// `activity_name` and `scene_identifier` belong to mobile platforms and are refused here.

#include <nlohmann/json.hpp>

#include "services/platform.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

nlohmann::json to_json(const Point& p);
nlohmann::json to_json(const Extent& e);
nlohmann::json to_json(const MonitorInfo& m);

// The monitor whose area holds the physical point, if any.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Point p);

void register_window(bridge::Router& router, Platform& platform);
void register_webview(bridge::Router& router, Platform& platform);

}  // namespace qb::services
