/*
 * Implements the header list, the views of a request and the ready-made kinds of response. Headers
 * are kept as pairs in insertion order, with names compared without regard to case. Path, query
 * and cookies are worked out from the raw target and headers at each call, with nothing cached.
 * The response builders each fill a fresh `Response`.
 */
#include "http/message.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qb::http {

// With repeated names the first one added is returned.
std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (text::iequals(k, name)) return v;
  return std::nullopt;
}

void Headers::set(std::string name, std::string value) {
  // Drops every field of that name, not just one, and must run before `name` is moved from.
  remove(name);
  fields_.emplace_back(std::move(name), std::move(value));
}

// Keeps earlier fields of the same name, as headers like Set-Cookie need.
void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return text::iequals(f.first, name); });
}

std::string Request::path() const {
  auto q = target.find('?');
  // The query is cut off before decoding, so an encoded "%3F" stays in the path: "/a%3Fb?x=1" is
  // cut to "/a%3Fb". Without a '?', `q` is npos and the whole target is taken.
  return text::url_decode(std::string_view(target).substr(0, q), false);
}

std::string Request::raw_path() const { return target.substr(0, target.find('?')); }

std::map<std::string, std::string> Request::query() const {
  auto q = target.find('?');
  if (q == std::string::npos) return {};
  return text::parse_form(std::string_view(target).substr(q + 1));
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  // Parses the whole query each time; to read several values, call `query` once.
  auto all = query();
  auto it = all.find(std::string(name));
  if (it == all.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  auto header = headers.get("cookie");
  if (!header) return std::nullopt;
  std::string_view rest = *header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto part = text::trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    auto eq = part.find('=');
    // Splits at the first '=', so a value may contain more of them: "t=a=b" gives "a=b" for "t".
    // Parts without '=' are skipped, the first match wins, and cookie names, unlike header names,
    // are case-sensitive.
    if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
  }
  return std::nullopt;
}

Response Response::json(const nlohmann::json& body, int status) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", "application/json");
  // With the `replace` handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
  // would throw while the answer is being built.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Response Response::html(std::string body, int status) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", "text/html; charset=utf-8");
  // Pages of this service are plain forms: no scripts, no framing.
  r.headers.set("Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; "
                "frame-ancestors 'none'; base-uri 'none'");
  // Repeats `frame-ancestors 'none'` for browsers that do not know that directive.
  r.headers.set("X-Frame-Options", "DENY");
  r.headers.set("Referrer-Policy", "no-referrer");
  r.body = std::move(body);
  return r;
}

Response Response::text(std::string body, int status) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.set("Location", std::move(location));
  // Keeps the address being left, with its query, out of the Referer header sent to the new
  // location.
  r.headers.set("Referrer-Policy", "no-referrer");
  return r;
}

Response Response::no_content() {
  Response r;
  r.status = 204;
  return r;
}

Response Response::event_stream(std::shared_ptr<StreamBody> stream) {
  Response r;
  r.headers.set("Content-Type", "text/event-stream; charset=utf-8");
  // Tells an nginx proxy not to buffer the answer, which would hold events back.
  r.headers.set("X-Accel-Buffering", "no");
  r.stream = std::move(stream);
  return r;
}

Response Response::bytes(std::string body, std::string content_type, int status) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

}  // namespace qb::http
