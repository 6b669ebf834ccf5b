// Searching the call log: the service answering GET /app/telephony/calls?q= (full-text index,
// through the router with a real session, as the client asks) against a plain LIKE scan of the
// same stored calls, over 100,000 calls of one account. Prints JSON for bench.py.
//
//   calls_search_bench [--calls N] [--rounds R]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app.hpp"
#include "sim/phone/call_log.hpp"
#include "sim/phone/scenarios.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Sixteen entries, like kLast: the fill loop indexes both with a literal % 16, so a change in
// length has to be made there too. The accented names are what queries such as "tomas alvarez" and
// "ZOË" are aimed at.
const char* kFirst[] = {"Dana", "Marcus", "Priya", "Tomás", "Chloé", "Ben", "Zoë",   "Renée",
                        "Amir", "Lena",   "Hugo",  "Inès",  "Kofi",  "Mei", "Oskar", "Sofía"};
const char* kLast[] = {"Whitfield", "Ortega", "Raman",  "Álvarez", "Martin",  "Okoro",
                       "Müller",    "Dubois", "Haddad", "Nowak",   "Lefèvre", "Mensah",
                       "Chen",      "Berg",   "García", "Novak"};

// Signs up in process, with no socket: sign-up leaves a mail in the app's outbox, the one-time
// token is cut out of its link, and verifying that token answers the session token.
std::string token_for(qb::App& app) {
  auto send = [&](const std::string& path, const json& body) {
    qb::http::Request req;
    req.method = "POST";
    req.target = path;
    req.headers.set("Content-Type", "application/json");
    req.body = body.dump();
    return json::parse(app.handle(req).body);
  };
  send("/api/auth/sign-up/email",
       {{"name", "Bench"}, {"email", "bench@example.com"}, {"password", "long enough"}});
  auto link = app.outbox().list("bench@example.com").at(0).value("deepLink", "");
  // Skips the four characters of "ott=" and takes all that follows, so ott has to be the link's
  // last parameter.
  auto ott = link.substr(link.find("ott=") + 4);
  return send("/api/auth/one-time-token/verify", {{"token", ott}})["token"];
}

// Nearest-rank percentile on a sorted copy; v must hold at least one sample. With 15 samples, p =
// 0.5 gives 0.5 * 14 + 0.5 = 7.5, index 7, the median; p = 0.95 gives 13.8, index 13, the second
// slowest.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 100000, rounds = 15;
  // Options come in pairs of name and value; an unknown name is passed over with its value, and a
  // last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--calls") calls = std::atoi(argv[i + 1]);
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  qb::log::set_enabled(false);
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/qb-calls-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::filesystem::path dir = pattern;
  int status = 0;
  {
    qb::api::Settings settings;
    settings.data_dir = dir / "data";
    settings.hash_cost = qb::account::HashCost::Minimal;
    settings.recurring_check_interval = std::chrono::milliseconds(0);
    settings.phone_tick = std::chrono::milliseconds(0);
    auto clock = std::make_shared<qb::ManualClock>(1'750'000'000'000);
    qb::App app(settings, clock);
    auto token = token_for(app);
    // Called on the spot: asks the service for the id behind the session, because the rows
    // inserted below must carry the user that the LIKE query filters on.
    auto user = [&] {
      qb::http::Request req;
      req.target = "/app/bootstrap";
      req.headers.set("Authorization", "Bearer " + token);
      return json::parse(app.handle(req).body)["user"]["id"].get<std::string>();
    }();

    // 100,000 finished calls made from the scenario library, with varied callers.
    auto fill_started = Clock::now();
    qb::sim::phone::AgentProfile agent;
    agent.id = "a1";
    agent.name = "Riley";
    agent.instructions = "You answer calls for Bluebird Bakery.";
    const auto& scenarios = qb::sim::phone::scenarios();
    app.store().write([&](qb::store::Database& db) {
      for (int i = 0; i < calls; ++i) {
        // The index alone feeds the seed, which in turn picks the script, the caller's name and
        // the number.
        auto seed = qb::sim::phone::seed_of(std::to_string(i));
        const auto& sc = scenarios[static_cast<std::size_t>(i) % scenarios.size()];
        auto script = qb::sim::phone::incoming_script(sc.id, agent, seed, i % 17 == 0);
        // Separate bits choose the two names, giving up to 256 pairs: seed 771 (0x303) has 3 in
        // its low four bits and 3 in bits 8 to 11, which makes "Tomás Álvarez".
        std::string name = std::string(kFirst[seed % 16]) + " " + kLast[(seed >> 8) % 16];
        qb::sim::phone::CallRecord c;
        c.id = "call-" + std::to_string(i);
        c.user_id = user;
        c.agent_id = i % 3 == 0 ? "a2" : "a1";
        c.agent_name = "Riley";
        c.contact_name = sc.id == "spam" ? "" : name;
        char number[16];
        // Four padded digits keep the length fixed: a seed ending in 0142 gives +13125550142,
        // which the query "5550142" is meant to find. The 12 characters and the terminator fit in
        // the 16 bytes.
        std::snprintf(number, sizeof number, "+1312555%04d", static_cast<int>(seed % 10000));
        c.external_number = number;
        // Widened before multiplying, since 99,999 * 60,000 is about 6 billion and would overflow
        // an int. With the default count, every call still starts before the manual clock's time.
        c.started_at = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 60'000;
        c.ended_at = c.started_at + 90'000;
        c.status = "completed";
        c.scenario = sc.id;
        c.summary = script.summary;
        for (const auto& line : script.lines) c.transcript += line.text + "\n";
        qb::sim::phone::insert_call(db, c);
      }
    });
    double fill_s = std::chrono::duration<double>(Clock::now() - fill_started).count();

    const std::vector<std::string> queries = {
        "leak",    "tomas alvarez",   "ZOË",   "warr",    "cedar lane", "chloe",
        "5550142", "delivery monday", "nowak", "giovanni"};
    // One search as the client makes it: the time covers encoding the query, routing, the search
    // and parsing the JSON answer. The result is the number of calls on the page.
    auto service = [&](const std::string& q) {
      qb::http::Request req;
      req.target = "/app/telephony/calls?agentId=&q=" + qb::text::url_encode(q);
      req.headers.set("Authorization", "Bearer " + token);
      auto res = app.handle(req);
      return json::parse(res.body)["calls"].size();
    };
    // The same page with LIKE: every word must occur in one of the four columns.
    auto like = [&](const std::string& q) {
      return app.store().read([&](qb::store::Database& db) {
        std::vector<std::string> words;
        std::string w;
        // The added space flushes the last word, and empty words are dropped: "cedar lane" becomes
        // "%cedar%" and "%lane%".
        for (char ch : q + " ") {
          if (ch == ' ') {
            if (!w.empty()) words.push_back("%" + w + "%");
            w.clear();
          } else {
            w += ch;
          }
        }
        std::string sql = "SELECT id, contact_name, summary FROM calls WHERE user_id = ?1";
        for (std::size_t i = 0; i < words.size(); ++i) {
          // ?1 is the user, so words start at ?2. Repeating the same number across the four
          // columns lets a single bind per word serve them all.
          auto n = std::to_string(i + 2);
          sql += " AND (contact_name LIKE ?" + n + " OR external_number LIKE ?" + n +
                 " OR summary LIKE ?" + n + " OR transcript LIKE ?" + n + ")";
        }
        sql += " ORDER BY seq DESC LIMIT 26";  // the service's order: newest first
        auto st = db.prepare(sql);
        st.bind(1, user);
        for (std::size_t i = 0; i < words.size(); ++i) st.bind(static_cast<int>(i + 2), words[i]);
        std::size_t n = 0;
        while (st.step()) ++n;
        return n;
      });
    };
    json rows = json::array();
    // Samples of all queries are pooled, so the overall percentiles come from the single timings
    // and not from averages of the per-query figures.
    std::vector<double> all_service, all_like;
    for (const auto& q : queries) {
      std::vector<double> s_ms, l_ms;
      std::size_t s_n = 0, l_n = 0;
      for (int r = 0; r < rounds; ++r) {
        // Both searches run in each round, so a slow spell of the machine tends to touch both. t1
        // ends the first timing and starts the second.
        auto t0 = Clock::now();
        s_n = service(q);
        auto t1 = Clock::now();
        l_n = like(q);
        auto t2 = Clock::now();
        s_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        l_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      }
      all_service.insert(all_service.end(), s_ms.begin(), s_ms.end());
      all_like.insert(all_like.end(), l_ms.begin(), l_ms.end());
      // The row counts are those of the last round; side by side they show whether the two
      // searches found equally many calls.
      rows.push_back({{"q", q},
                      {"service_p50", percentile(s_ms, 0.5)},
                      {"service_p95", percentile(s_ms, 0.95)},
                      {"like_p50", percentile(l_ms, 0.5)},
                      {"like_p95", percentile(l_ms, 0.95)},
                      {"service_rows", s_n},
                      {"like_rows", l_n}});
    }
    json out = {{"calls", calls},
                {"rounds", rounds},
                {"fill_seconds", fill_s},
                {"queries", rows},
                {"service_p95", percentile(all_service, 0.95)},
                {"service_p50", percentile(all_service, 0.5)},
                {"like_p95", percentile(all_like, 0.95)},
                {"like_p50", percentile(all_like, 0.5)}};
    std::cout << out.dump(2) << std::endl;
  }
  // The block above has ended, so the App is destroyed before its data folder is deleted. With an
  // error code, remove_all reports a failure there and does not throw it.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
