// The local test phone: a page of this service from which a user places a simulated incoming
// call to one of their agents. The page signs in with the account's e-mail and password
// through the account API and keeps the session token in the page's memory only.
//
//   GET  /test-phone                    the page (its script is /test-phone.js)
//   GET  /app/telephony/test-calls      -> {scenarios: [{id, label, description}]}
//   POST /app/telephony/test-calls      {agentId, scenario, urgent?} -> {id}

#include "api/phone_support.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"
#include "sim/phone/scenarios.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// The ids in this page are its contract with kScript, which finds the forms, selects and message
// lines by id and fails when one is renamed here alone. The "place" form starts hidden and is
// shown only after a sign-in has filled both selects. The styles can stay inline because
// secure_page allows inline styles, but the script has to be a separate file: the same policy
// refuses inline script.
constexpr const char* kPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Test phone | Quorbell</title>
<style>
body{font-family:system-ui,sans-serif;background:#010511;color:#e8eaf2;margin:0}
main{max-width:30rem;margin:3rem auto;background:#0d1324;border-radius:10px;padding:2rem}
h1{font-size:1.4rem;margin-top:0}label{display:block;margin:.8rem 0 .2rem}
input,select{font:inherit;width:100%;box-sizing:border-box;padding:.5rem;background:#151c31;
color:#e8eaf2;border:1px solid #38415c;border-radius:6px}
.check{display:flex;gap:.5rem;align-items:center}.check input{width:auto}
button{font:inherit;margin-top:1rem;padding:.5rem 1rem;cursor:pointer;border-radius:6px;
border:0;background:#8ab4ff;color:#010511}.muted{color:#9aa3b8;font-size:.9rem}
[role=alert]{color:#ffb4a8}[role=status]{color:#9fe0b0}[hidden]{display:none}
</style></head><body><main>
<h1>Test phone</h1>
<p class="muted">This phone exists only on this computer. It places simulated calls to your
agents through your local Quorbell service; no real phone line is used.</p>
<form id="sign-in">
<label for="email">E-mail</label><input id="email" type="email" autocomplete="username" required>
<label for="password">Password</label>
<input id="password" type="password" autocomplete="current-password" required>
<button type="submit">Sign in</button>
</form>
<form id="place" hidden>
<label for="agent">Agent to call</label><select id="agent" required></select>
<label for="scenario">Caller</label><select id="scenario" required></select>
<label class="check"><input id="urgent" type="checkbox"> The caller says it is urgent</label>
<button type="submit">Call</button>
</form>
<p id="alert" role="alert"></p><p id="status" role="status"></p>
<p class="muted">Open Calls in the Quorbell app to watch the call arrive, listen or join.</p>
</main><script src="/test-phone.js"></script></body></html>
)html";

// The token lives in one script variable, so reloading the page signs the user out. `call` sends
// GET when no body is given and POST otherwise, and throws the service's own message when the
// status is not a success. After sign-in, the workspace and the scenarios load in parallel; if
// either fails, the catch shows the message and the sign-in form stays. Names and labels are
// inserted with textContent, so markup in an agent's name appears as plain text.
constexpr const char* kScript = R"js('use strict';
let token = '';
const $ = (id) => document.getElementById(id);
const say = (alert, status) => { $('alert').textContent = alert; $('status').textContent = status; };
async function call(path, body) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = 'Bearer ' + token;
  const res = await fetch(path, body === undefined ? { headers } :
    { method: 'POST', headers, body: JSON.stringify(body) });
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  if (!res.ok) throw new Error((data && data.message) || 'The local service refused the request.');
  return data;
}
function option(select, value, label) {
  const o = document.createElement('option');
  o.value = value; o.textContent = label; select.append(o);
}
$('sign-in').addEventListener('submit', async (event) => {
  event.preventDefault();
  say('', 'Signing in…');
  try {
    const answer = await call('/api/auth/sign-in/email', { email: $('email').value, password: $('password').value });
    token = answer.token;
    $('password').value = '';
    const [workspace, catalog] = await Promise.all([call('/app/data/workspace'), call('/app/telephony/test-calls')]);
    const agents = (workspace.value && workspace.value.agents) || [];
    $('agent').replaceChildren();
    for (const a of agents) {
      const number = a.phone && a.phone.businessNumber ? ' · ' + a.phone.businessNumber : '';
      option($('agent'), a.id, (a.name || a.id) + number);
    }
    $('scenario').replaceChildren();
    for (const s of catalog.scenarios) option($('scenario'), s.id, s.label + ' — ' + s.description);
    $('sign-in').hidden = true;
    $('place').hidden = false;
    say(agents.length ? '' : 'This account has no agents yet. Create one in the app first.', '');
  } catch (e) { say(e.message, ''); }
});
$('place').addEventListener('submit', async (event) => {
  event.preventDefault();
  say('', 'Calling…');
  try {
    await call('/app/telephony/test-calls', { agentId: $('agent').value, scenario: $('scenario').value, urgent: $('urgent').checked });
    say('', 'The call is ringing. Open Calls in the app to follow it.');
  } catch (e) { say(e.message, ''); }
});
)js";

// The policy starts from 'none' and opens only what the page uses: its own script, fetches to its
// own origin and the inline style block. A new image, font or outside address on the page stays
// blocked until it is listed here. 'form-action none' does not disturb the two forms, since their
// submit handlers cancel the browser's own submission and use fetch.
void secure_page(Response& res) {
  res.headers.set("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; connect-src 'self'; style-src "
                  "'unsafe-inline'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
  // With nosniff the browser keeps to the declared type, so /test-phone.js runs only while its
  // route sends a JavaScript content type.
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Referrer-Policy", "no-referrer");
}

}  // namespace

json scenario_catalog() {
  // Starting from an explicit array makes an empty catalogue serialise as [] and not null, which
  // the page's loop over the scenarios could not iterate.
  json out = json::array();
  for (const auto& sc : sim::phone::scenarios())
    out.push_back({{"id", sc.id}, {"label", sc.label}, {"description", sc.description}});
  return out;
}

// The user id comes from the session and not from the body, so a request can place calls only as
// the signed-in user. Only the agent id's form is checked here; the scenario goes on to the
// simulator as received.
std::string start_test_call(const Services& s, const std::string& user_id, const json& body) {
  auto agent = http::string_field(body, "agentId");
  auto scenario = http::string_field(body, "scenario");
  if (!domain::is_identifier(agent))
    throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
  // A request without "urgent" passes false as the fallback, so the call is an ordinary one.
  bool urgent = http::bool_field(body, "urgent", false);
  return phone_call([&] { return s.phone.start_incoming(user_id, agent, scenario, urgent); });
}

// The handlers keep a reference to the Services object, which must therefore outlive the router.
// The page and its script are served without a session because the user signs in on the page
// itself; both /app routes go through signed_in.
void add_test_phone_routes(http::Router& router, const Services& s) {
  router.get("/test-phone", [](const Request&) {
    auto res = Response::html(kPage);
    secure_page(res);
    return res;
  });
  router.get("/test-phone.js", [](const Request&) {
    auto res = Response::bytes(kScript, "text/javascript; charset=utf-8");
    secure_page(res);
    return res;
  });
  router.get("/app/telephony/test-calls", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller&) {
      return Response::json({{"scenarios", scenario_catalog()}});
    });
  });
  // The body holds two short names and a flag, so this route sets its own limit of 16 * 1024 =
  // 16384 bytes.
  router.post("/app/telephony/test-calls",
              [&s](const Request& req) {
                return signed_in(s, req, [&](const Caller& caller) {
                  return Response::json(
                      {{"id", start_test_call(s, caller.session.user_id, http::json_body(req))}});
                });
              },
              {.max_body = 16 * 1024});
}

}  // namespace qb::api
