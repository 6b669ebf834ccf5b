// Porting orders through the service: versions, documents and their expiring links, passcodes
// that never come back, the letter of authorization, the review package, and the carrier
// review from a prepared draft to a completed port that makes the agent's line ready.

#include <sys/stat.h>

#include "data/porting_orders.hpp"
#include "porting_support.hpp"

namespace qb::test {
namespace {

// True if either passcode appears anywhere in the bytes. It finds only the plain form, so
// compressed content must be unpacked before it is passed in.
bool holds_passcode(const std::string& bytes) {
  return bytes.find(kPin) != std::string::npos || bytes.find(kPac) != std::string::npos;
}

// The version is traced through the test: 1 after creation, 2 after the city edit, 3 after the
// upload and 4 after the refresh. Adding a write in between shifts each later number.
TEST(PortingApi, AnOrderIsCreatedOnceAndEveryWriteNeedsTheVersionLastRead) {
  Harness h;
  PortingOwner ann(h);
  auto fresh = ann.order();
  ASSERT_EQ(fresh.status, 200) << fresh.raw;
  // Reading before anything is saved still answers 200 with an empty draft. The null id and
  // version 0 are what the first save must send back.
  EXPECT_TRUE(fresh.body["id"].is_null());
  EXPECT_EQ(fresh.body["version"], 0);
  EXPECT_EQ(fresh.body["status"], "draft");
  EXPECT_EQ(fresh.body["form"]["lineType"], "single");
  EXPECT_EQ(fresh.body["form"]["associatedNumbers"], json::array());
  EXPECT_FALSE(fresh.body.contains("provider"));

  // A null id with version 0 asks for a new order.
  auto created = ann.save(nullptr, 0, filled_form());
  ASSERT_EQ(created.status, 200) << created.raw;
  auto id = created.body["id"].get<std::string>();
  EXPECT_EQ(created.body["version"], 1);
  // A second "new" order, or a write based on an older version, is refused.
  EXPECT_EQ(ann.save(nullptr, 0, filled_form()).status, 409);
  auto form = filled_form();
  form["city"] = "York";
  ASSERT_EQ(ann.save(id, 1, form).body["version"], 2);
  // Version 1 was right for the previous save, which raised it to 2, so this repeat is now one
  // behind. The city read back below shows that the refused form did not overwrite York.
  auto stale = ann.save(id, 1, filled_form());
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "VERSION_CONFLICT");
  EXPECT_EQ(ann.order().body["form"]["city"], "York");

  // Uploads, removals and carrier actions raise it too; a stale action is refused.
  ASSERT_EQ(ann.upload(id, "d1", "bill.pdf", pdf_bytes()).status, 200);
  EXPECT_EQ(ann.order().body["version"], 3);
  // Sent by hand to control the version: the upload made it 3, so 2 is stale.
  EXPECT_EQ(h.post(ann.base() + "/porting/actions",
                   {{"id", id}, {"version", 2}, {"action", "refresh"}}, ann.token)
                .status,
            409);
  ASSERT_EQ(ann.act("refresh").status, 200);
  EXPECT_EQ(ann.order().body["version"], 4);

  // The form's member set and limits are the client's.
  struct Case {
    const char* what;
    json form;
  };
  // Starts from a valid form and changes one member, so a refusal can be put down to that member
  // alone.
  auto with = [](const char* name, json value) {
    auto f = filled_form();
    f[name] = std::move(value);
    return f;
  };
  // A passcode belongs beside the form, not in it. As an unknown member it makes the save fail
  // instead of being stored with the readable fields.
  auto extra = filled_form();
  extra["pin"] = "1234";
  for (const auto& c : std::vector<Case>{
           {"unknown member", extra},
           {"holder over 500", with("holderName", std::string(501, 'a'))},
           {"billing over 24", with("billingNumber", std::string(25, '1'))},
           {"line type", with("lineType", "pbx")},
           {"switch as text", with("partialPort", "yes")},
           {"numbers not a list", with("associatedNumbers", "+442079460124")},
       }) {
    // Version 4 is current, so these get 400 for their content and not 409. Refused saves leave
    // the version alone, which is why every row and the save below can use 4.
    EXPECT_EQ(ann.save(id, 4, c.form).status, 400) << c.what;
  }
  // Exactly 500 characters is still accepted; 501 was refused above.
  EXPECT_EQ(ann.save(id, 4, with("holderName", std::string(500, 'a'))).status, 200);

  // Another account sees none of it.
  PortingOwner bob(h, "bob@example.com");
  // Bob gets his own empty draft, not an error that would reveal Ann's order. Below, an unknown
  // agent gives 404 and a request without a token gives 401.
  EXPECT_TRUE(bob.order().body["id"].is_null());
  EXPECT_EQ(h.get("/app/telephony/nobody/porting", ann.token).status, 404);
  EXPECT_EQ(h.get(ann.base() + "/porting").status, 401);
}

TEST(PortingApi, DocumentsAreCheckedByContentAndTheirLinksExpire) {
  Harness h;
  PortingOwner ann(h);
  // No order yet: nothing to attach to.
  EXPECT_EQ(ann.upload("missing", "d0", "bill.pdf", pdf_bytes()).status, 404);
  auto id = ann.saved_order();

  // The length is given explicitly because the bytes contain zeros, at which a plain C string
  // would end. The 16 bytes are the 8-byte PNG signature, a 4-byte chunk length and the IHDR type.
  std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  ASSERT_EQ(ann.upload(id, "d1", "signed authorization.pdf", pdf_bytes("loa")).status, 200);
  ASSERT_EQ(ann.upload(id, "d2", "bill.png", png, "image/png").status, 200);
  // A text file named .pdf, an empty one, or one over 10 MiB is refused.
  EXPECT_EQ(ann.upload(id, "d3", "fake.pdf", "just text").status, 415);
  // The three refusals differ: 415 when the content does not match, 400 for an empty body and 400
  // for one that is too large. Over a real socket the size limit answers 413 instead, as the
  // process test shows.
  EXPECT_EQ(ann.upload(id, "d4", "empty.pdf", "").status, 400);
  EXPECT_EQ(
      ann.upload(id, "d5", "big.pdf", pdf_bytes() + std::string(10 * 1024 * 1024, ' ')).status,
      400);

  auto order = ann.order().body;
  ASSERT_EQ(order["documents"].size(), 2u);
  EXPECT_EQ(order["documents"][0]["name"], "signed authorization.pdf");
  EXPECT_EQ(order["documents"][1]["contentType"], "image/png");
  auto url = order["documents"][0]["url"].get<std::string>();
  // The link needs the session token as well as its own signature, so the owner's token goes with
  // it.
  auto got = h.get(url, ann.token);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.raw, pdf_bytes("loa"));
  EXPECT_EQ(got.header("Content-Type"), "application/pdf");

  // Someone else's session, a changed signature or another document's id do not open it.
  PortingOwner bob(h, "bob@example.com");
  // A valid session that is not the owner's gives 403, while no session at all gives 401.
  EXPECT_EQ(h.get(url, bob.token).status, 403);
  EXPECT_EQ(h.get(url).status, 401);
  auto tampered = url;
  // Swaps only the document id and keeps the rest of the link. The document d2 exists and is
  // Ann's, so the 403 can only come from the signature not covering it.
  tampered.replace(tampered.find("/d1?"), 4, "/d2?");
  EXPECT_EQ(h.get(tampered, ann.token).status, 403);

  // One millisecond past the lifetime, on the harness clock, so no real waiting is needed. The
  // session itself must outlast this step, or the answer would not be LINK_EXPIRED.
  h.clock().advance_ms(data::kDocumentLinkMs + 1);
  auto expired = h.get(url, ann.token);
  EXPECT_EQ(expired.status, 403);
  EXPECT_EQ(expired.body["code"], "LINK_EXPIRED");
  // Loading the order again gives links that work.
  auto renewed = ann.order().body["documents"][0]["url"].get<std::string>();
  EXPECT_EQ(h.get(renewed, ann.token).status, 200);

  // Removing a document removes its bytes from the data folder.
  auto stored_files = [&] {
    // Counts directory entries afresh on every call. The folder must exist, since
    // directory_iterator throws if it does not.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(h.tmp() / "data" / "porting"))
      ++n;
    return n;
  };
  // Two files for d1 and d2: the three refused uploads left nothing behind.
  EXPECT_EQ(stored_files(), 2u);
  // The lambda builds the request and is called at once, so the whole exchange fits inside the
  // assertion.
  ASSERT_EQ(h.send([&] {
               http::Request r;
               r.method = "DELETE";
               r.target = ann.base() + "/documents/d1";
               r.headers.set("Authorization", "Bearer " + ann.token);
               return r;
             }())
                .status,
            200);
  EXPECT_EQ(ann.order().body["documents"].size(), 1u);
  // This link opened the document a moment ago, and the clock has not moved since. The 404
  // therefore comes from the removal, not from expiry.
  EXPECT_EQ(h.get(renewed, ann.token).status, 404);
  EXPECT_EQ(stored_files(), 1u);

  // Removing the account removes the rest.
  ASSERT_EQ(h.post("/app/data-controls", {{"action", "delete-account"}, {"confirmation", "DELETE"}},
                   ann.token)
                .status,
            200);
  // The file of d2 was still there, so this shows that deleting the account clears files and not
  // just database rows.
  EXPECT_EQ(stored_files(), 0u);
}

// Passcodes are followed through the places where they could surface: answers to saves and
// actions, other account pages, generated files, and the database on disk.
TEST(PortingApi, PasscodesAreSealedAndNeverLeaveTheService) {
  Harness h;
  PortingOwner ann(h);
  auto saved = ann.save(nullptr, 0, filled_form(), {{"pin", kPin}, {"pac", kPac}});
  ASSERT_EQ(saved.status, 200);
  auto id = saved.body["id"].get<std::string>();
  // The raw text is searched, not a chosen member, so a passcode echoed under any name would be
  // found.
  EXPECT_FALSE(holds_passcode(saved.raw));
  ASSERT_EQ(ann.upload(id, "d1", "bill.pdf", pdf_bytes()).status, 200);
  auto order = ann.order();
  // The client learns only that passcodes exist, through this flag.
  EXPECT_EQ(order.body["secretsSaved"], true);
  EXPECT_FALSE(holds_passcode(order.raw));

  // A save without passcodes keeps them; the saved PIN can answer a carrier requirement.
  ASSERT_EQ(ann.save(id, 2, filled_form()).status, 200);
  EXPECT_EQ(ann.order().body["secretsSaved"], true);
  ASSERT_EQ(ann.act("prepare").status, 200);
  // The simulated carrier answers after this delay. Without it the requirement req-pin would not
  // be there to fulfill.
  h.clock().advance_ms(sim::carrier::kExchangeMs);
  // The request names the source and carries no value, so the service has to open the sealed PIN
  // itself. Its answer must not echo what it used.
  auto fulfilled = ann.act("fulfill", {{"requirementId", "req-pin"}, {"source", "pin"}});
  EXPECT_EQ(fulfilled.status, 200) << fulfilled.raw;
  EXPECT_FALSE(holds_passcode(fulfilled.raw));
  // Lets the carrier's answer to the PIN arrive first, so the order collected below includes
  // whatever that exchange added.
  h.clock().advance_ms(sim::carrier::kExchangeMs);

  std::vector<std::string> answers = {ann.order().raw, h.get("/app/data-controls", ann.token).raw,
                                      h.get("/app/bootstrap", ann.token).raw,
                                      h.get("/app/telephony?agentId=a1", ann.token).raw};
  auto loa = h.get(ann.base() + "/porting/loa?orderId=" + id, ann.token);
  auto package = h.get(ann.base() + "/porting/package?orderId=" + id, ann.token);
  ASSERT_EQ(package.status, 200);
  // The text is extracted first, because a PDF may store its text compressed, where a search of
  // the raw bytes would miss it. The package entries are unpacked for the same reason.
  answers.push_back(pdf_text(h.tmp(), loa.raw));
  for (const auto& [name, bytes] : zip_entries(package.raw)) answers.push_back(bytes);
  // On a failure only the first 200 characters are printed, to keep long answers out of the test
  // output.
  for (const auto& a : answers) EXPECT_FALSE(holds_passcode(a)) << a.substr(0, 200);

  // Nor are they in the database files in the clear; the key file is private.
  auto data = h.tmp() / "data";
  // SQLite in write-ahead mode keeps recent changes in the -wal file until a checkpoint, so
  // looking at the main file alone could miss a passcode just written. Either file may be absent.
  for (const char* f : {"quorbell.db", "quorbell.db-wal"}) {
    if (std::filesystem::exists(data / f)) {
      EXPECT_FALSE(holds_passcode(file_bytes(data / f))) << f;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((data / "porting.key").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // New passcodes replace both; both empty forgets them.
  ASSERT_EQ(
      ann.save(id, ann.order().body["version"], filled_form(), {{"pin", ""}, {"pac", ""}}).status,
      200);
  // Sending empty strings is not the same as leaving the passcodes out: the earlier save without
  // them kept the flag true, and this one turns it false.
  EXPECT_EQ(ann.order().body["secretsSaved"], false);
}

// The letter is checked as extracted text and the package entry by entry, so a change of layout
// does not break the test but a lost value or file does.
TEST(PortingApi, TheLetterOfAuthorizationShowsTheFormAndThePackageListsItsFiles) {
  Harness h;
  PortingOwner ann(h);
  auto id = ann.saved_order();
  ASSERT_EQ(ann.upload(id, "d1", "bill.pdf", pdf_bytes("bill")).status, 200);

  auto loa = h.get(ann.base() + "/porting/loa?orderId=" + id, ann.token);
  ASSERT_EQ(loa.status, 200);
  EXPECT_EQ(loa.header("Content-Type"), "application/pdf");
  auto text = pdf_text(h.tmp(), loa.raw);
  // Stops here if there is no text; otherwise each value below would be reported missing and hide
  // the real cause.
  ASSERT_FALSE(text.empty()) << "pdftotext could not open the letter";
  for (const char* value :
       {"Letter of authorization", "Ada Fenwick", "Fenwick Bakery Ltd", "12 Mill Lane", "LS1 4AP",
        "Northern Telecom", "ACC-99120", "+442079460123", "+442079460124", "Signature"}) {
    EXPECT_NE(text.find(value), std::string::npos) << value << " missing from:\n" << text;
  }

  auto package = h.get(ann.base() + "/porting/package?orderId=" + id, ann.token);
  ASSERT_EQ(package.status, 200);
  EXPECT_EQ(package.header("Content-Type"), "application/zip");
  auto entries = zip_entries(package.raw);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : entries) names.push_back(name);
  // The expected list is in byte order, where the capital R of README.txt sorts before lowercase
  // names. A document's entry joins its id and file name, as in d1-bill.pdf.
  EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "documents/d1-bill.pdf",
                                             "letter-of-authorization.pdf", "order.json"}));
  // The upload must come back byte for byte.
  EXPECT_EQ(entries["documents/d1-bill.pdf"], pdf_bytes("bill"));
  auto summary = json::parse(entries["order.json"]);
  EXPECT_EQ(summary["orderId"], id);
  EXPECT_EQ(summary["form"]["holderName"], "Ada Fenwick");
  // The summary may say that passcodes are saved but must not carry them, not even in sealed form
  // under "secrets".
  EXPECT_EQ(summary["secretsSaved"], true);
  EXPECT_FALSE(summary.contains("secrets"));

  // An id that matches no order gives 404, while a missing id is a bad request and gives 400.
  EXPECT_EQ(h.get(ann.base() + "/porting/loa?orderId=other", ann.token).status, 404);
  EXPECT_EQ(h.get(ann.base() + "/porting/package", ann.token).status, 400);
}

// The steps build on one another: each relies on the state left by the one before and on the clock
// having moved past the carrier's answer.
TEST(PortingApi, TheCarrierReviewMovesFromDraftToACompletedPortAndAReadyLine) {
  Harness h;
  PortingOwner ann(h);
  auto id = ann.saved_order();
  // Reads the order again on every call and returns a copy. A value kept in p is a snapshot, so p
  // has to be assigned again after the clock or the order moves.
  auto provider = [&] { return ann.order().body["provider"]; };
  EXPECT_EQ(provider()["prepared"], false);
  ASSERT_EQ(ann.upload(id, "loa", "signed.pdf", pdf_bytes("signed")).status, 200);

  ASSERT_EQ(ann.act("prepare").status, 200);
  EXPECT_EQ(provider()["sync"], "creating");
  // While the carrier has not answered, nothing else is sent.
  auto busy = ann.act("prepare");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body["message"],
            "Waiting for carrier confirmation. Check progress before resending.");
  // Cancelling is held back too: an unanswered request blocks every action that would send
  // something new.
  EXPECT_EQ(ann.act("cancel").status, 409);

  h.clock().advance_ms(sim::carrier::kExchangeMs);
  auto p = provider();
  EXPECT_EQ(p["prepared"], true);
  EXPECT_EQ(p["sync"], "action-required");
  EXPECT_EQ(ann.order().body["status"], "carrier-review");
  std::vector<std::string> ids;
  // Collected in the order given, which matters further down, where a requirement is picked by its
  // position.
  for (const auto& r : p["requirements"]) ids.push_back(r["id"]);
  // A UK geographic number with an associated number: PIN, service type and the service record
  // (the signed authorization and the bill are sent with their own purposes).
  EXPECT_EQ(ids, (std::vector<std::string>{"req-pin", "req-service-type", "req-csr"}));
  EXPECT_NE(p["notice"].get<std::string>().find("the signed authorization"), std::string::npos);
  // The attestation is given, so this 409 comes from the requirements still being open.
  EXPECT_EQ(ann.act("submit", {{"attested", true}}).status, 409);

  // Runs one action and then lets the carrier answer, so the next step does not meet the busy
  // refusal. A 200 here means the action was sent, not that the carrier accepted it, as the
  // rejected value below shows.
  auto step = [&](const std::string& action, json members) {
    auto a = ann.act(action, std::move(members));
    EXPECT_EQ(a.status, 200) << action << ": " << a.raw;
    h.clock().advance_ms(sim::carrier::kExchangeMs);
  };
  step("send-document", {{"documentId", "loa"}, {"purpose", "req-csr"}});
  step("fulfill", {{"requirementId", "req-pin"}, {"source", "pin"}});
  // A value outside the accepted ones is sent, then rejected by the carrier.
  step("fulfill", {{"requirementId", "req-service-type"}, {"source", "text"}, {"value", "shop"}});
  // Position 1 is req-service-type in the list checked above. A rejected requirement stays open
  // and can be answered again.
  EXPECT_EQ(provider()["requirements"][1]["status"], "rejected");
  EXPECT_EQ(provider()["sync"], "action-required");
  step("fulfill",
       {{"requirementId", "req-service-type"}, {"source", "text"}, {"value", "Business"}});
  // Every requirement is met, but not the signed authorization yet; a bill is optional.
  EXPECT_EQ(provider()["sync"], "action-required");
  step("send-document", {{"documentId", "loa"}, {"purpose", "bill"}});
  EXPECT_EQ(provider()["sync"], "action-required");
  // The same document serves three purposes in turn, and each must be sent separately. Only this
  // last one turns the order ready.
  step("send-document", {{"documentId", "loa"}, {"purpose", "loa"}});
  EXPECT_EQ(provider()["sync"], "ready");

  // The order is ready now, so the 400 is about the attestation alone.
  auto unattested = ann.act("submit", {{"attested", false}});
  EXPECT_EQ(unattested.status, 400);
  step("submit", {{"attested", true}});
  p = provider();
  EXPECT_EQ(p["status"], "submitted");
  // A match at position 0 means the reference starts with the prefix; what follows it is left
  // open.
  EXPECT_EQ(p["supportReference"].get<std::string>().rfind("LOCAL-", 0), 0u);
  EXPECT_EQ(p["actions"][0]["status"], "pending");
  // Submitting does not make a line; the connection stays null until the port is done.
  EXPECT_TRUE(h.get("/app/telephony?agentId=a1", ann.token).body["connection"].is_null());
  // Business calls wait for the port.
  json call = {{"id", "call-1"}, {"to", "+14155550100"}, {"purpose", "Confirm the order."}};
  auto early = h.post(ann.base() + "/outbound", call, ann.token);
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.body["code"], "LINE_NOT_READY");

  h.clock().advance_ms(sim::carrier::kScheduleAfterMs);
  p = provider();
  EXPECT_EQ(p["status"], "foc-date-confirmed");
  // A literal time can be expected because the harness clock starts from a fixed moment, not from
  // today's date.
  EXPECT_EQ(p["scheduledAt"], "2025-06-16 15:07 UTC");
  EXPECT_EQ(ann.order().body["status"], "scheduled");

  // The schedule and the port are reached by time alone, with no action from the owner in between.
  h.clock().advance_ms(sim::carrier::kPortAfterMs);
  EXPECT_EQ(provider()["status"], "ported");
  EXPECT_EQ(ann.order().body["status"], "completed");
  auto summary = h.get("/app/telephony?agentId=a1", ann.token).body;
  EXPECT_EQ(summary["connection"], json({{"status", "ready"}}));
  EXPECT_EQ(summary["numberLocked"], true);
  auto placed = h.post(ann.base() + "/outbound", call, ann.token);
  EXPECT_EQ(placed.status, 200) << placed.raw;
  EXPECT_EQ(placed.body["outcome"], "queued");
  // A completed port can no longer be cancelled, and the message must point to the process that
  // applies instead.
  auto late = ann.act("cancel");
  EXPECT_EQ(late.status, 409);
  EXPECT_NE(late.body["message"].get<std::string>().find("separate port-out process"),
            std::string::npos);
}

TEST(PortingApi, CancellationIsFinalOnlyWhenTheCarrierConfirmsIt) {
  Harness h;
  PortingOwner ann(h);
  ann.saved_order();
  ASSERT_EQ(ann.act("prepare").status, 200);
  h.clock().advance_ms(sim::carrier::kExchangeMs);
  ASSERT_EQ(ann.act("cancel").status, 200);
  // The cancel was accepted for sending but not yet confirmed, so the order is busy and not
  // cancelled.
  EXPECT_EQ(ann.order().body["provider"]["sync"], "busy");
  h.clock().advance_ms(sim::carrier::kExchangeMs);
  EXPECT_EQ(ann.order().body["status"], "cancelled");
  // A second cancel finds nothing left to stop.
  EXPECT_EQ(ann.act("cancel").status, 409);
  // A new draft can be prepared afterwards.
  ASSERT_EQ(ann.act("prepare").status, 200);
  EXPECT_EQ(ann.order().body["provider"]["sync"], "creating");
}

// Ann has a toll-free number that cannot be ported and Bob has default settings, so the two
// refusals can be told apart.
TEST(PortingApi, PortabilityFollowsTheSavedNumberAndPreparingNeedsAPortableOne) {
  Harness h;
  PortingOwner ann(h, "ann@example.com", porting_phone("+18005550199"));
  // The body is empty because the number comes from the agent's saved phone settings, not from the
  // request.
  auto check = h.post(ann.base() + "/portability", json::object(), ann.token);
  ASSERT_EQ(check.status, 200) << check.raw;
  EXPECT_EQ(check.body["eligible"], false);
  EXPECT_EQ(check.body["country"], "US");
  EXPECT_EQ(check.body["lineType"], "toll-free");
  ann.saved_order();
  // The order itself could be saved; the number is judged when preparing. The refusal repeats the
  // reason the check gave, so both places tell the owner the same thing.
  auto refused = ann.act("prepare");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["message"], check.body["reason"]);

  PortingOwner bob(h, "bob@example.com", domain::default_phone_settings());
  // With default settings the check gives 409 instead of a verdict, while an unknown agent gives
  // 404.
  EXPECT_EQ(h.post(bob.base() + "/portability", json::object(), bob.token).status, 409);
  EXPECT_EQ(h.post("/app/telephony/nobody/portability", json::object(), bob.token).status, 404);
}

}  // namespace
}  // namespace qb::test
