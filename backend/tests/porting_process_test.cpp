// Porting documents over a real socket: the 10 MiB body limit of an upload, and a log that never
// holds a passcode.

#include <gtest/gtest.h>

#include "porting_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

// Runs the service as its own process, because the limit on the request body and the log are seen
// from outside.
TEST(PortingProcess, UploadsUpTo10MiBAreTakenAndPasscodesStayOutOfTheLog) {
  TempDir dir;
  auto log = dir.path() / "service.log";
  Process p(dir.path() / "data", {.log = log});
  ASSERT_NE(p.port(), 0) << p.first_line();
  auto token = wire_account(p.port(), "ann@example.com");
  WireClient c(p.port(), token);
  json agent = test::agent("a1");
  agent["phone"] = porting_phone();
  // Version 0 marks the first save of the workspace. The agent a1 must exist before the porting
  // paths below can use it.
  ASSERT_EQ(c.put("/app/data/workspace", {{"value", workspace({agent})}, {"version", 0}}).status,
            200);
  auto saved = c.put("/app/telephony/a1/porting", {{"id", nullptr},
                                                   {"version", 0},
                                                   {"form", filled_form()},
                                                   {"secrets", {{"pin", kPin}, {"pac", kPac}}}});
  ASSERT_EQ(saved.status, 200) << saved.raw.body();
  auto id = saved.body["id"].get<std::string>();

  auto upload = [&](const std::string& doc, std::size_t size) {
    auto bytes = pdf_bytes();
    // Padding with spaces gives the exact size and keeps the PDF header at the front, so size
    // alone decides the outcome.
    bytes.resize(size, ' ');
    return c.send(bhttp::verb::put, "/app/telephony/a1/documents/" + doc + "?orderId=" + id, bytes,
                  {{"Content-Type", "application/pdf"}, {"x-file-name", "bill.pdf"}});
  };
  EXPECT_EQ(upload("exact", 10 * 1024 * 1024).status, 200);
  // One byte over 10485760 is refused, and the single document counted below shows that nothing of
  // it was kept.
  EXPECT_EQ(upload("over", 10 * 1024 * 1024 + 1).status, 413);
  auto order = c.get("/app/telephony/a1/porting");
  ASSERT_EQ(order.body["documents"].size(), 1u);
  auto url = order.body["documents"][0]["url"].get<std::string>();
  auto got = c.get(url);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.raw.body().size(), 10u * 1024 * 1024);

  // The log is read only after a clean exit, when the process can write no more to it.
  ASSERT_EQ(p.stop(SIGTERM), 0);
  auto text = file_bytes(log);
  // Proves that requests were logged at all; without it, the absences below would also hold for an
  // empty log.
  EXPECT_NE(text.find("/app/telephony/a1/porting"), std::string::npos);
  EXPECT_EQ(text.find(kPin), std::string::npos);
  EXPECT_EQ(text.find(kPac), std::string::npos);
  // The document was fetched through its signed link, so this checks that the signature is left
  // out of the log.
  EXPECT_EQ(text.find("signature="), std::string::npos);
}

}  // namespace
}  // namespace qb::test
