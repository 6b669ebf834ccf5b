/*
 * Builds the starting point for porting tests: phone settings that port a UK number, a completed
 * form, and an account whose workspace holds one agent with those settings. The account object
 * sends its requests through a shared test harness with its own token, saving an order first and
 * then uploading documents or acting on it under the version the service last answered. The free
 * functions at the end read back ZIP archives, PDFs and plain files so that tests can check their
 * contents.
 */
#pragma once
// An account with one agent whose saved phone settings port a UK number, and helpers for its
// porting order.

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "document_support.hpp"
#include "test_support.hpp"

namespace qb::test {

inline constexpr const char* kPin = "pin-4821-quartz";
inline constexpr const char* kPac = "PAC-731-HERON";

// Only the number varies; the country stays GB, so a test passing a number from elsewhere has to
// change that member itself.
inline json porting_phone(const std::string& number = "+442079460123") {
  json phone = domain::default_phone_settings();
  phone["businessNumber"] = number;
  phone["country"] = "GB";
  phone["method"] = "porting";
  return phone;
}

inline json filled_form() {
  return {{"holderName", "Ada Fenwick"},
          {"businessName", "Fenwick Bakery Ltd"},
          {"authorizedRole", "Director"},
          {"address", "12 Mill Lane"},
          {"city", "Leeds"},
          {"region", "West Yorkshire"},
          {"postcode", "LS1 4AP"},
          {"carrier", "Northern Telecom"},
          {"accountNumber", "ACC-99120"},
          {"billingNumber", "+442079460100"},
          {"lineType", "single"},
          {"associatedNumbers", json::array({"+442079460124"})},
          {"rangeStart", ""},
          {"rangeEnd", ""},
          {"partialPort", false},
          {"dependenciesReviewed", true}};
}

// A minimal PDF's bytes (the service checks the signature, not the layout).
inline std::string pdf_bytes(const std::string& marker = "signed") {
  // The marker sits on a PDF comment line, so two documents can differ in their bytes and still
  // begin with the same signature.
  return "%PDF-1.4\n% " + marker + "\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
}

struct PortingOwner {
  // Held by reference, so the harness must outlive this object. It is also declared before the
  // token, because the token's initializer already calls through it.
  Harness& h;
  std::string token;
  std::string agent = "a1";

  explicit PortingOwner(Harness& harness, const std::string& email = "ann@example.com",
                        json phone = porting_phone())
      : h(harness), token(h.verified_account(email)) {
    json doc = workspace({agent_with_phone(std::move(phone))});
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(h.put("/app/data/workspace", {{"value", doc}, {"version", 0}}, token).status, 200);
  }

  json agent_with_phone(json phone) {
    // The qualifier is needed: inside this struct the plain name is the member string, which hides
    // the function.
    json a = test::agent(agent);
    a["phone"] = std::move(phone);
    return a;
  }

  std::string base() const { return "/app/telephony/" + agent; }
  Answer order() { return h.get(base() + "/porting", token); }
  Answer save(const json& id, std::int64_t version, const json& form,
              const json& secrets = nullptr) {
    json body = {{"id", id}, {"version", version}, {"form", form}};
    // Null leaves the member out of the request altogether, which is different from sending empty
    // passcodes.
    if (!secrets.is_null()) body["secrets"] = secrets;
    return h.put(base() + "/porting", body, token);
  }
  Answer upload(const std::string& order_id, const std::string& document_id,
                const std::string& name, const std::string& bytes,
                const std::string& type = "application/pdf") {
    http::Request req;
    req.method = "PUT";
    req.target = base() + "/documents/" + document_id + "?orderId=" + order_id;
    req.headers.set("Authorization", "Bearer " + token);
    req.headers.set("Content-Type", type);
    req.headers.set("x-file-name", text::url_encode(name));
    req.body = bytes;
    return h.send(std::move(req));
  }
  Answer act(const std::string& action, json members = json::object()) {
    // Reads the order first so that the action carries its current id and version; members of
    // those names given by the caller are overwritten.
    auto current = order().body;
    members["id"] = current["id"];
    members["version"] = current["version"];
    members["action"] = action;
    return h.post(base() + "/porting/actions", members, token);
  }
  // Saves the filled form with both passcodes; answers the order id.
  std::string saved_order() {
    auto saved = save(nullptr, 0, filled_form(), {{"pin", kPin}, {"pac", kPac}});
    EXPECT_EQ(saved.status, 200) << saved.raw;
    return saved.body.value("id", "");
  }
};

// The entries of a ZIP archive, by name.
inline std::map<std::string, std::string> zip_entries(const std::string& bytes) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so the bytes must stay alive until the archive is
  // closed.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // An opened archive owns its source and frees it on closing; after a failed open it still has
    // to be freed here.
    if (src) zip_source_free(src);
    ADD_FAILURE() << "not a ZIP archive";
    return out;
  }
  auto count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string content(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (f) {
      zip_fread(f, content.data(), st.size);
      zip_fclose(f);
    }
    out[st.name] = content;
  }
  zip_close(archive);
  return out;
}

// The text pdftotext reads from a PDF (empty when it cannot open it).
inline std::string pdf_text(const std::filesystem::path& dir, const std::string& pdf) {
  auto file = dir / "letter.pdf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // pdftotext opens it.
  std::ofstream(file, std::ios::binary) << pdf;
  std::string cmd = "pdftotext -layout '" + file.string() + "' - 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A failing exit status also covers a missing pdftotext, for which the shell answers 127.
    if (pclose(p) != 0) return "";
  }
  return out;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qb::test
