// /app/files: storing, reading, previews, listing, deleting, refusals, the knowledge item of an
// uploaded document, chat requests answering their files as records, and isolation.

#include <gtest/gtest.h>

#include <fstream>

#include "chat_support.hpp"

namespace qb::test {
namespace {

// Sends the bytes as the raw request body, with everything else about the file in headers. The
// name is URL-encoded, which lets a name with a space or "ü" travel in a header.
Answer put_file(Harness& h, const std::string& token, const std::string& id,
                const std::string& name, std::string bytes, const std::string& agent = "a1",
                const std::string& share = "true") {
  http::Request req;
  req.method = "PUT";
  req.target = "/app/files/" + id;
  req.headers.set("Authorization", "Bearer " + token);
  req.headers.set("Content-Type", "application/octet-stream");
  // An empty name leaves the header out altogether, which is how the "no name" refusal below is
  // produced.
  if (!name.empty()) req.headers.set("x-file-name", text::url_encode(name));
  req.headers.set("x-agent-id", agent);
  req.headers.set("x-share-with-calls", share);
  req.body = std::move(bytes);
  return h.send(std::move(req));
}

Answer remove(Harness& h, const std::string& token, const std::string& id) {
  http::Request req;
  req.method = "DELETE";
  req.target = "/app/files/" + id;
  req.headers.set("Authorization", "Bearer " + token);
  return h.send(std::move(req));
}

// Follows one document and one image through the same steps, since the two differ in preview,
// sharing and knowledge.
TEST(Files, StoredFilesReadBackListAndDeleteAndDocumentsBecomeKnowledge) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  auto doc = put_file(h, a.token, "f-doc", "Price list ü.TXT", "Tap repair: $90\n");
  ASSERT_EQ(doc.status, 200) << doc.raw;
  EXPECT_EQ(doc.body["name"], "Price list ü.TXT");
  // Sizes count bytes including the line feed: "Tap repair: " is 12, "$90" is 3 and the newline
  // makes 16.
  EXPECT_EQ(doc.body["size"], 16);
  ASSERT_EQ(put_file(h, a.token, "f-img", "logo.PNG", "\x89PNG fake").status, 200);

  EXPECT_EQ(h.get("/app/files/f-doc", a.token).raw, "Tap repair: $90\n");
  EXPECT_EQ(h.get("/app/files/f-img?preview", a.token).raw, "\x89PNG fake");
  // The stored document exists and reads back in full, but it has no preview, so the answer is
  // 404.
  EXPECT_EQ(h.get("/app/files/f-doc?preview", a.token).status, 404);
  auto list = h.get("/app/files?agent=a1", a.token).body;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "f-doc");
  // Both uploads asked for sharing, as put_file sends "true" by default. The image is recorded as
  // not shared all the same.
  EXPECT_EQ(list[1]["shareWithCalls"], false) << "images are not used on calls";

  // The document, not the image, is now knowledge of its agent, with its text once read.
  EXPECT_EQ(doc.body["status"], "queued");
  // The text is read in the background after the upload has answered "queued". Without this wait
  // the checks for "ready" and for the content would depend on timing.
  h.app().processor().wait_idle();
  EXPECT_EQ(h.get("/app/files?agent=a1", a.token).body[0]["status"], "ready");
  auto memories = a.value("memories");
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0]["kind"], "File");
  EXPECT_EQ(memories[0]["fileId"], "f-doc");
  EXPECT_EQ(memories[0]["shareWithCalls"], true);
  EXPECT_EQ(memories[0]["content"], "Tap repair: $90\n");

  // Bytes are kept under generated names, never the client's id or file name.
  for (const auto& entry : std::filesystem::directory_iterator(h.tmp() / "data" / "files")) {
    auto name = entry.path().filename().string();
    // Both ids begin with "f-", so finding that text in a stored name would mean a client id had
    // reached the disk.
    EXPECT_EQ(name.find("f-"), std::string::npos) << name;
    EXPECT_EQ(name.find("Price"), std::string::npos) << name;
  }

  // A chat request answers its files as records.
  auto request =
      a.ask("r1", "Please review the attached files.", {{"fileIds", {"f-doc", "f-img"}}});
  ASSERT_EQ(request["files"].size(), 2u);
  EXPECT_EQ(request["files"][0]["name"], "Price list ü.TXT");
  EXPECT_EQ(request["files"][1]["size"], 9);

  EXPECT_EQ(remove(h, a.token, "f-img").status, 200);
  EXPECT_EQ(h.get("/app/files/f-img", a.token).status, 404);
  EXPECT_EQ(remove(h, a.token, "f-img").status, 404);
  // Deleting a file also takes it out of requests that were already sent: r1 had two files and now
  // answers one.
  EXPECT_EQ(a.request("r1")["files"].size(), 1u);

  // Another account reaches none of it.
  ChatAccount b(h, "bob@example.com");
  EXPECT_EQ(h.get("/app/files/f-doc", b.token).status, 404);
  EXPECT_EQ(remove(h, b.token, "f-doc").status, 404);
  EXPECT_EQ(b.send("r2", "see this", {{"fileIds", {"f-doc"}}}).status, 400);
}

// The directory is filled before the Harness is built, because the clean-up under test happens
// while the service starts.
TEST(Files, WritesCutOffByAKillAreRemovedAtStart) {
  TempDir dir;
  auto files = dir.path() / "data" / "files";
  std::filesystem::create_directories(files);
  // Each stream is a temporary that closes at the end of its statement, so the bytes are written
  // before the service looks at the directory.
  std::ofstream(files / "0a1b.part") << "half a file";
  std::ofstream(files / "0a1b") << "a whole file";
  Harness h(true, dir.path() / "data");
  EXPECT_FALSE(std::filesystem::exists(files / "0a1b.part"));
  EXPECT_TRUE(std::filesystem::exists(files / "0a1b"));
}

// Checks the limits for a single upload first, then the limits for the files of one message.
TEST(Files, RefusesWhatTheClientWouldRefuse) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  struct Case {
    const char* what;
    std::string id, name, bytes, agent;
    int status;
  };
  // The size cases sit on both sides of the limit: 10 * 1024 * 1024 = 10485760 bytes are accepted
  // and one byte more is refused.
  std::vector<Case> cases = {
      {"empty", "f1", "a.txt", "", "a1", 400},
      {"over 10 MiB", "f2", "a.txt", std::string(10 * 1024 * 1024 + 1, 'x'), "a1", 400},
      {"exactly 10 MiB", "f3", "a.txt", std::string(10 * 1024 * 1024, 'x'), "a1", 200},
      {"unsupported type", "f4", "archive.tar.gz", "x", "a1", 400},
      {"no name", "f5", "", "x", "a1", 400},
      {"unknown agent", "f6", "a.txt", "x", "zz", 404},
      {"bad id", "..", "a.txt", "x", "a1", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(put_file(h, a.token, c.id, c.name, c.bytes, c.agent).status, c.status);
  }
  // Each file of 7 MiB passes the limit for one upload, but three make 21 MiB, just over the 20
  // MiB allowed for a message.
  std::string big(7 * 1024 * 1024, 'y');
  ASSERT_EQ(put_file(h, a.token, "g1", "a.csv", big).status, 200);
  ASSERT_EQ(put_file(h, a.token, "g2", "b.csv", big).status, 200);
  ASSERT_EQ(put_file(h, a.token, "g3", "c.csv", big).status, 200);
  auto sent = a.send("r", "three big files", {{"fileIds", {"g1", "g2", "g3"}}});
  EXPECT_EQ(sent.status, 400);
  EXPECT_EQ(sent.body["message"], "Attachments must total 20 MiB or less per message.");
  json nine = json::array();
  // Repeating one id does not shrink the count: nine times g1 is nine attachments, and the answer
  // names the count and not the total size.
  for (int i = 0; i < 9; ++i) nine.push_back("g1");
  EXPECT_EQ(a.send("r", "nine", {{"fileIds", nine}}).body["message"],
            "Attach at most 8 files per message.");
}

}  // namespace
}  // namespace qb::test
