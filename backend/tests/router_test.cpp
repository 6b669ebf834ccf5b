/*
 * Checks how requests are routed and refused, without opening a socket. A small router with a few
 * fixed routes is built afresh for the tests, and hand-made requests go straight into its handle
 * call, so the status, headers and JSON body can be compared directly. Tables of cases cover path
 * matching, body parsing and cross-origin headers. The Host check is called as a plain function,
 * and the development routes are tried through the full test harness instead.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/errors.hpp"
#include "http/host_check.hpp"
#include "http/router.hpp"
#include "test_support.hpp"

namespace qb::http {
namespace {

using nlohmann::json;

// The flag reaches only the cross-origin policy; the routes are the same either way. GET and PUT
// share one pattern so that a third method on it can be answered with 405.
Router make_router(bool dev = true) {
  Router r(CorsPolicy({"quorbell-ui://app", "http://127.0.0.1:8731"}, dev));
  r.get("/app/data/{key}", [](const Request& req) {
    return Response::json({{"key", req.params.at("key")}});
  });
  r.add("PUT", "/app/data/{key}", [](const Request&) { return Response::json({{"put", true}}); });
  r.get("/app/files/{id}/meta", [](const Request& req) {
    return Response::json({{"id", req.params.at("id")}});
  });
  // The return type is spelled out because a body that only throws would be deduced as void.
  r.get("/boom", [](const Request&) -> Response { throw std::runtime_error("secret detail"); });
  // Echoes the parsed body, so a failure inside json_body shows up as the status of the answer.
  r.post("/json", [](const Request& req) { return Response::json(json_body(req)); });
  return r;
}

Request make(std::string method, std::string target) {
  Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  return req;
}

// A path that no pattern matches gives 404, while a known path under an unregistered method gives
// 405. An empty segment does not fill a placeholder, so /app/data/ is not found. Where the value
// is null only the presence of the field is checked.
TEST(Router, MatchesMethodsAndPatterns) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* field;
    const char* value;
  } cases[] = {
      {"GET", "/app/data/workspace", 200, "key", "workspace"},
      {"GET", "/app/data/a%20b?x=1", 200, "key", "a b"},
      {"PUT", "/app/data/workspace", 200, "put", nullptr},
      {"GET", "/app/files/f1/meta", 200, "id", "f1"},
      // An encoded slash belongs to its segment.
      {"GET", "/app/data/a%2Fb", 200, "key", "a/b"},
      {"GET", "/app/files/x%2Fy/meta", 200, "id", "x/y"},
      {"GET", "/app/data/", 404, "code", "NOT_FOUND"},
      {"GET", "/app/data/x/y", 404, "code", "NOT_FOUND"},
      {"GET", "/app/data", 404, "code", "NOT_FOUND"},
      {"DELETE", "/app/data/workspace", 405, "code", "METHOD_NOT_ALLOWED"},
      {"GET", "/nowhere", 404, "code", "NOT_FOUND"},
  };
  auto router = make_router();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto res = router.handle(make(c.method, c.target));
    EXPECT_EQ(res.status, c.status);
    auto body = json::parse(res.body);
    if (c.value) {
      EXPECT_EQ(body[c.field], c.value);
    } else {
      EXPECT_TRUE(body.contains(c.field));
    }
    if (c.status >= 400) {
      EXPECT_TRUE(body["message"].is_string());
    }
  }
  auto res = router.handle(make("DELETE", "/app/data/workspace"));
  // The text is compared exactly, so the order of the methods and the separator are fixed too.
  EXPECT_EQ(res.headers.get("Allow"), "GET, PUT");
}

TEST(Router, TurnsFailuresIntoJsonErrorsWithoutDetails) {
  auto router = make_router();
  auto res = router.handle(make("GET", "/boom"));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(json::parse(res.body)["code"], "INTERNAL_ERROR");
  // The exception's own text must not reach the client; only the general code does.
  EXPECT_EQ(res.body.find("secret detail"), std::string::npos);

  // The body must be a JSON object: [1,2] parses well and is still refused as INVALID_JSON.
  // Parameters after the media type do not matter.
  struct Case {
    const char* type;
    const char* body;
    int status;
    const char* code;
  } cases[] = {
      {"application/json", "{\"a\":1}", 200, nullptr},
      {"application/json; charset=utf-8", "{}", 200, nullptr},
      {"text/plain", "{\"a\":1}", 415, "UNSUPPORTED_MEDIA_TYPE"},
      {"application/json", "{\"a\":", 400, "INVALID_JSON"},
      {"application/json", "[1,2]", 400, "INVALID_JSON"},
      {"application/json", "{\"a\":[[[[{\"b\":[1]}]]]]}", 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto req = make("POST", "/json");
    req.headers.set("Content-Type", c.type);
    req.body = c.body;
    auto r = router.handle(req);
    EXPECT_EQ(r.status, c.status);
    if (c.code) {
      EXPECT_EQ(json::parse(r.body)["code"], c.code);
    }
  }
  // Deep nesting is refused while parsing, before it can build a huge tree.
  for (std::size_t depth : {100u, 200000u}) {
    SCOPED_TRACE(depth);
    auto req = make("POST", "/json");
    req.headers.set("Content-Type", "application/json");
    // The enclosing object adds a level, so a depth of 100 is 101 levels and must pass. The other
    // body is about 400 KB of brackets and must fail.
    req.body = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    auto r = router.handle(req);
    EXPECT_EQ(r.status, depth <= 100 ? 200 : 400);
  }
}

TEST(Cors, AllowsTheShellAndItsOwnPagesAndLoopbackOriginsOnlyInDevelopment) {
  struct Case {
    const char* origin;
    bool dev;     // allowed with --dev
    bool normal;  // allowed without
  } cases[] = {
      {"quorbell-ui://app", true, true},
      {"http://127.0.0.1:8731", true, true},
      {"http://127.0.0.1:5173", true, false},
      {"http://localhost:4173", true, false},
      {"http://[::1]:8080", true, false},
      {"http://localhost", true, false},
      {"quorbell-ui://other", false, false},
      {"https://127.0.0.1:5173", false, false},
      {"http://127.0.0.1.evil.example", false, false},
      {"http://localhost.evil.example:80", false, false},
      {"http://localhost:80/path", false, false},
      {"http://127.0.0.2:80", false, false},
      {"null", false, false},
  };
  for (bool dev : {true, false}) {
    auto router = make_router(dev);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.origin) + (dev ? " --dev" : ""));
      bool allowed = dev ? c.dev : c.normal;
      auto req = make("GET", "/app/data/x");
      req.headers.set("Origin", c.origin);
      auto res = router.handle(req);
      // An absent header reads as an empty string, so the refused rows prove that none was sent.
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Origin").value_or(""),
                allowed ? c.origin : "");
      if (allowed) {
        EXPECT_EQ(res.headers.get("Access-Control-Allow-Credentials"), "true");
        EXPECT_EQ(res.headers.get("Access-Control-Expose-Headers"), "set-auth-token");
      }

      auto pre = make("OPTIONS", "/app/data/x");
      pre.headers.set("Origin", c.origin);
      pre.headers.set("Access-Control-Request-Method", "PUT");
      pre.headers.set("Access-Control-Request-Headers", "authorization, content-type");
      auto p = router.handle(pre);
      EXPECT_EQ(p.status, 204);
      // The preflight is answered with 204 either way; a refusal shows only in the missing header,
      // and it is the browser that then blocks the request.
      EXPECT_EQ(p.headers.has("Access-Control-Allow-Methods"), allowed);
      if (allowed) {
        EXPECT_EQ(p.headers.get("Access-Control-Allow-Headers"), "authorization, content-type");
      }
    }
  }
}

TEST(HostCheck, AnswersTheListeningAddressAndLoopbackNamesOnly) {
  struct Case {
    const char* host;
    const char* listen;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8731", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"LOCALHOST:8731", "127.0.0.1", true},
      {"[::1]:8731", "127.0.0.1", true},
      {"127.0.0.2:8731", "127.0.0.1", true},
      {"192.168.1.5:8731", "192.168.1.5", true},
      {"192.168.1.5:8731", "0.0.0.0", true},
      {"192.168.1.5:8731", "127.0.0.1", false},
      {"attacker.example:8731", "0.0.0.0", false},
      {"localhost.attacker.example", "127.0.0.1", false},
      {"127.0.0.1:87x1", "127.0.0.1", false},
      {"[::1", "127.0.0.1", false},
      {"", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " on " + c.listen);
    EXPECT_EQ(host_allowed(c.host, c.listen), c.allowed);
  }
}

TEST(DevControls, ExistOnlyWithDev) {
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "--dev" : "no --dev");
    test::Harness h(dev);
    EXPECT_EQ(h.get("/dev/outbox").status, dev ? 200 : 404);
  }
}

}  // namespace
}  // namespace qb::http
