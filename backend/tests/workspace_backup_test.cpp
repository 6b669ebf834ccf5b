// The workspace backup of the data controls: what an export holds (and never holds), an import
// of it giving back the same workspace, and the refusals that leave the workspace as it was.

#include <gtest/gtest.h>

#include "chat_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

// Collects the current version of each of the five documents, in the shape an import expects. A
// write makes an earlier result stale, so tests call this again after changing anything.
json versions_of(ChatAccount& a) {
  json out = json::object();
  for (const char* key : {"workspace", "product", "contacts", "recurring", "memories"}) {
    out[key] = a.h.get(std::string("/app/data/") + key, a.token).body["version"];
  }
  return out;
}

// The versions say which state the caller believes it is replacing; the import is refused with 409
// when a document has moved on since.
Answer import(ChatAccount& a, const json& backup, const json& versions) {
  return a.h.post("/app/data-controls",
                  {{"action", "import"}, {"backup", backup}, {"versions", versions}}, a.token);
}

// Built by hand because the body is the file's own bytes, not JSON: the id f1 is in the path, and
// the name and the owning agent travel in headers.
Answer upload(Harness& h, const std::string& token) {
  http::Request req;
  req.method = "PUT";
  req.target = "/app/files/f1";
  req.headers.set("Authorization", "Bearer " + token);
  req.headers.set("Content-Type", "application/octet-stream");
  req.headers.set("x-file-name", "hours.txt");
  req.headers.set("x-agent-id", "a1");
  req.body = "Open 9 to 5\n";
  return h.send(std::move(req));
}

TEST(WorkspaceBackup, AnImportedExportGivesBackTheSameWorkspaceAndHoldsNoSecret) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  ann.put("contacts", json::array({contact("c1", "+14155550101")}));
  ann.put("memories", json::array({knowledge("k1", "a1")}));
  ann.put("product", edited(settings_document(), {set("/connections/Browser", "Connected")}));
  ASSERT_EQ(upload(h, ann.token).status, 200);
  h.app().processor().wait_idle();  // the upload's text is read before the export
  // Creates a connection token, so that the search for "qbmcp_" below has something it could find.
  ASSERT_EQ(h.post("/app/settings/mcp-token", json::object(), ann.token).status, 200);

  auto exported = h.get("/app/data-controls", ann.token);
  ASSERT_EQ(exported.status, 200) << exported.raw;
  const auto& backup = exported.body;
  EXPECT_EQ(backup["kind"], "quorbell-workspace-backup");
  EXPECT_EQ(backup["documents"]["contacts"]["value"][0]["id"], "c1");
  // Never written for this account, so it is exported as null. The import must later bring that
  // null back over the recurring task added below.
  EXPECT_EQ(backup["documents"]["recurring"]["value"], nullptr);
  ASSERT_EQ(backup["knowledgeFiles"].size(), 1u);
  EXPECT_EQ(backup["knowledgeFiles"][0]["name"], "hours.txt");
  EXPECT_EQ(backup["calls"], json::array());
  // Neither the password hash, the session or connection token, nor stored file names.
  for (const char* secret : {"$argon2", ann.token.c_str(), "qbmcp_", "storage"}) {
    // Searches the raw text and not chosen members, so a secret is found wherever in the export it
    // might appear.
    EXPECT_EQ(exported.raw.find(secret), std::string::npos) << secret;
  }

  // Change everything, then import the export over it.
  ann.put("contacts", json::array());
  ann.put("workspace", workspace({agent("a1", "Renamed")}));
  ann.put("recurring", json::array({recurring_task("r1", "a1")}));
  // Read after the changes, since the import must name the versions it overwrites, not those at
  // the time of the export.
  auto before = versions_of(ann);
  auto imported = import(ann, backup, before);
  ASSERT_EQ(imported.status, 200) << imported.raw;
  // An import writes every document once, even product and memories, which were not changed after
  // the export.
  for (auto& [key, version] : before.items())
    EXPECT_EQ(imported.body["versions"][key], version.get<int>() + 1) << key;

  // Only the values are compared, because the versions have moved on.
  auto again = h.get("/app/data-controls", ann.token).body;
  for (auto& [key, doc] : backup["documents"].items()) {
    EXPECT_EQ(again["documents"][key]["value"], doc["value"]) << key;
  }
  EXPECT_EQ(again["knowledgeFiles"], backup["knowledgeFiles"]);
}

TEST(WorkspaceBackup, RefusalsLeaveTheWorkspaceAsItWas) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  auto backup = h.get("/app/data-controls", ann.token).body;
  // Taken before the contact is added, which makes these versions stale for the first import
  // below.
  auto current = versions_of(ann);

  // The account changed since the versions were read.
  ann.put("contacts", json::array({contact("c1", "+14155550101")}));
  auto stale = import(ann, backup, current);
  EXPECT_EQ(stale.status, 409) << stale.raw;
  EXPECT_EQ(stale.body["code"], "VERSION_CONFLICT");
  EXPECT_EQ(ann.value("contacts")[0]["id"], "c1");

  // A backup with more agents than the plan includes.
  auto two = backup;
  // The versions sent with this backup are fresh, so the refusal comes from the number of agents
  // and not from a conflict.
  two["documents"]["workspace"]["value"] = workspace({agent("a1"), agent("a2")});
  auto limited = import(ann, two, versions_of(ann));
  EXPECT_EQ(limited.status, 403) << limited.raw;
  EXPECT_EQ(limited.body["code"], "PLAN_LIMIT_EXCEEDED");
  EXPECT_EQ(limited.body["feature"], "additional agents");
  EXPECT_EQ(ann.value("workspace")["agents"].size(), 1u);
  EXPECT_EQ(ann.value("contacts").size(), 1u);

  // Apart from the first, each case spoils one place in a good backup. All of them answer the same
  // code, so why tells them apart when a check fails.
  struct Case {
    const char* why;
    json backup;
  } invalid[] = {
      {"not a backup", json{{"documents", backup["documents"]}}},
      {"an unknown document", edited(backup, {set("/documents/secrets", json{{"value", 1}})})},
      {"an invalid document", edited(backup, {set("/documents/contacts/value", "nobody")})},
      {"a newer format", edited(backup, {set("/formatVersion", 2)})},
  };
  for (const auto& c : invalid) {
    auto a = import(ann, c.backup, versions_of(ann));
    EXPECT_EQ(a.status, 400) << c.why << ": " << a.raw;
    EXPECT_EQ(a.body["code"], "INVALID_BACKUP") << c.why;
  }
  // The contact was added after the export, so its survival shows that no refused import was
  // partly applied.
  EXPECT_EQ(ann.value("contacts").size(), 1u);
}

TEST(WorkspaceBackup, ClearingCallsSucceedsAndLeavesTheDocuments) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  auto a = h.post("/app/data-controls", {{"action", "clear-calls"}}, ann.token);
  ASSERT_EQ(a.status, 200) << a.raw;
  // Having no calls to clear is a success with a count of 0, not an error.
  EXPECT_EQ(a.body["cleared"], 0);
  EXPECT_EQ(ann.value("workspace")["agents"].size(), 1u);
  EXPECT_EQ(h.post("/app/data-controls", {{"action", "clear-calls"}}).status, 401);
}

TEST(WorkspaceBackup, AnImportOverFiveMebibytesIsRefusedOnTheWire) {
  // Declared before the process, so it is destroyed after it: the service is stopped before its
  // data directory goes.
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  auto token = wire_account(static_cast<unsigned short>(p.port()), "big@example.com");
  ASSERT_FALSE(token.empty());
  // Despite its name, padding is the size of the whole body. The body is dumped once with an empty
  // pad to measure the rest, then pad fills the difference; each x adds exactly one byte because
  // JSON does not escape it. The size must be at least that of the frame, or the subtraction
  // wraps.
  auto send = [&](std::size_t padding) {
    json body = {{"action", "import"},
                 {"backup", {{"kind", "x"}}},
                 {"versions", json::object()},
                 {"pad", ""}};
    auto text = body.dump();
    auto frame = text.size();
    body["pad"] = std::string(padding - frame, 'x');
    text = body.dump();
    EXPECT_EQ(text.size(), padding);
    return call(p.port(), bhttp::verb::post, "/app/data-controls", text,
                {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}});
  };
  // 5,242,880 bytes, counted over the whole request body and not just the backup in it.
  constexpr std::size_t limit = 5 * 1024 * 1024;
  // Exactly the limit is read (and then refused as no backup).
  auto exact = send(limit);
  EXPECT_EQ(exact.status, 400);
  EXPECT_EQ(exact.body["code"], "INVALID_BACKUP");

  // One byte more is refused from the header alone, before any of the body is read.
  asio::io_context io;
  // A bare stream is used because WireClient sends the body along with the header, and this
  // request must stop after the header.
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(10));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                         static_cast<unsigned short>(p.port())));
  std::string head =
      "POST /app/data-controls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(limit + 1) +
      "\r\n\r\n";
  // The announced body never follows, so a service that waited for it would not get as far as
  // answering.
  asio::write(stream, asio::buffer(head));
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> over;
  bhttp::read(stream, buffer, over);
  EXPECT_EQ(over.result_int(), 413u);
  EXPECT_EQ(json::parse(over.body(), nullptr, false)["code"], "PAYLOAD_TOO_LARGE");
}

}  // namespace
}  // namespace qb::test
