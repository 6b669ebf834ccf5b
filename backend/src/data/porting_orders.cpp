/*
 * Keeps one porting order per agent, with its form, sealed passcodes, documents and the state of
 * the simulated carrier. Reads bring the carrier state up to the present in memory; changes load
 * the order the same way inside a store write, alter it and store it under the next version
 * number. Saving and acting first compare the version the caller read, so a stale page cannot
 * overwrite newer data. Document bytes are files in a private directory, written before their row
 * and deleted after it, and are served through signed links that expire.
 */
#include "data/porting_orders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sodium.h>

#include <fstream>

#include "data/document_store.hpp"
#include "data/porting_form.hpp"
#include "domain/rules.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;
namespace fs = std::filesystem;
namespace carrier = sim::carrier;

namespace {

// select_order reads these columns by position, so a change in the order here must be matched
// there.
constexpr const char* kOrderColumns = "id, agent_id, version, form, secrets, provider, created_at";

PortingError conflict() {
  return PortingError(409, "VERSION_CONFLICT",
                      "This porting order changed since it was loaded. Refresh the draft and try "
                      "again.");
}

PortingError no_order() {
  return PortingError(404, "NOT_FOUND", "There is no such porting order for this agent.");
}

std::vector<PortingDocument> select_documents(Database& db, const std::string& user_id,
                                              const std::string& order_id) {
  std::vector<PortingDocument> out;
  // Documents of the same millisecond are ordered by rowid, so the list does not shuffle between
  // reads.
  auto st = db.prepare(
      "SELECT id, name, content_type, size, created_at, storage_name FROM porting_documents "
      "WHERE user_id = ?1 AND order_id = ?2 ORDER BY created_at, rowid");
  st.bind_all(user_id, order_id);
  while (st.step()) {
    out.push_back({st.text(0), st.text(1), st.text(2), st.integer(3), st.integer(4), st.text(5)});
  }
  return out;
}

// Returns nothing when the agent has no order. The carrier state is advanced to `now` in the
// returned copy only; the row changes when a caller passes the order on to store_order.
std::optional<PortingOrder> select_order(Database& db, const std::string& user_id,
                                         const std::string& agent_id, std::int64_t now) {
  auto st = db.prepare(std::string("SELECT ") + kOrderColumns +
                       " FROM porting_orders WHERE user_id = ?1 AND agent_id = ?2");
  st.bind_all(user_id, agent_id);
  if (!st.step()) return std::nullopt;
  PortingOrder o;
  o.id = st.text(0);
  o.agent_id = st.text(1);
  o.version = st.integer(2);
  o.form = json::parse(st.text(3));
  // An empty string stands for "no passcodes saved" in memory, and store_order turns it back into
  // NULL.
  o.sealed_secrets = st.is_null(4) ? std::string() : st.blob(4);
  o.provider = st.is_null(5) ? json() : carrier::advance(json::parse(st.text(5)), now);
  o.created_at = st.integer(6);
  o.documents = select_documents(db, user_id, o.id);
  return o;
}

// Stores everything but the documents, raising the version by one.
void store_order(Database& db, const std::string& user_id, PortingOrder& o, std::int64_t now) {
  // Changes the caller's order as well, so what save returns carries the version that was stored.
  // A new order starts at 0 and is stored as 1.
  o.version += 1;
  auto status = carrier::order_status(o.provider);
  std::optional<std::string> provider;
  if (!o.provider.is_null()) provider = o.provider.dump();
  // One statement serves the first save and later ones. The id and creation time are not in the
  // update list, so an existing row keeps those it was first stored with.
  auto st = db.prepare(
      "INSERT INTO porting_orders (user_id, agent_id, id, version, status, form, secrets, "
      "provider, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT (user_id, agent_id) DO UPDATE SET version = excluded.version, status = "
      "excluded.status, form = excluded.form, secrets = excluded.secrets, provider = "
      "excluded.provider, updated_at = excluded.updated_at");
  st.bind_all(user_id, o.agent_id, o.id, o.version, status, o.form.dump());
  // Parameter 7 is bound apart from the first six because it is either NULL or a blob; the sealed
  // bytes are binary, not text.
  if (o.sealed_secrets.empty()) {
    st.bind(7, nullptr);
  } else {
    st.bind(7, store::Blob{o.sealed_secrets});
  }
  st.bind(8, provider).bind(9, o.created_at).bind(10, now).run();
}

// The order of this id for the agent, advanced, with the version the caller read.
PortingOrder checked_order(Database& db, const std::string& user_id, const std::string& agent_id,
                           const std::string& id, std::int64_t version, std::int64_t now) {
  auto o = select_order(db, user_id, agent_id, now);
  // An id that is not the agent's current order answers 404; only the right id with an outdated
  // version answers 409.
  if (!o || o->id != id) throw no_order();
  if (o->version != version) throw conflict();
  return *o;
}

// Writes under a ".part" name and renames at the end, so the final name appears only once all
// bytes are written. The file is created with mode 0600. A ".part" left behind by an interrupted
// run is removed by the PortingOrders constructor.
void write_private_file(const fs::path& path, const std::string& bytes) {
  auto tmp = path;
  tmp += ".part";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not create a porting document");
  std::size_t done = 0;
  // write may accept fewer bytes than it was offered, so the loop carries on from the offset
  // reached.
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      fs::remove(tmp);
      throw std::runtime_error("could not write a porting document");
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // Comes after the fsync, so the content is flushed before the final name points to it.
  fs::rename(tmp, path);
}

// Ignores a missing file or a failed delete, because it is used for clean-up that must not hide an
// earlier error or undo a finished change.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Overwrites the text with zeros and leaves its length alone. sodium_memzero is used because a
// compiler may drop an ordinary memset on memory that is not read again.
void wipe(std::string& s) { sodium_memzero(s.data(), s.size()); }

// A text member of an action body; "" when absent or not text.
std::string member(const json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The text that a link's signature covers. link and linked_document must build it identically, and
// a change to any of the five values makes the signature fail. The expiry stays text, so what is
// verified is exactly what the link carried.
std::string link_message(const std::string& user_id, const std::string& agent_id,
                         const std::string& order_id, const std::string& document_id,
                         const std::string& expires) {
  return "porting-document\n" + user_id + "\n" + agent_id + "\n" + order_id + "\n" + document_id +
         "\n" + expires;
}

}  // namespace

// Finds the agent in the user's workspace document. Returns nothing when the workspace has no list
// of agents or none with this id; an agent without a phone object yields an AgentLine with its
// default values.
std::optional<AgentLine> agent_line(Database& db, const std::string& user_id,
                                    const std::string& agent_id) {
  auto workspace = read_document(db, user_id, "workspace").value;
  if (!workspace.is_object() || !workspace.contains("agents") || !workspace["agents"].is_array()) {
    return std::nullopt;
  }
  for (const auto& agent : workspace["agents"]) {
    if (!agent.is_object() || agent.value("id", "") != agent_id) continue;
    AgentLine line;
    if (agent.contains("phone") && agent["phone"].is_object()) {
      const auto& phone = agent["phone"];
      line.business_number = phone.value("businessNumber", "");
      // A phone object without these members counts as a local number with forwarding, so porting
      // has to be chosen explicitly.
      line.number_type = phone.value("numberType", "local");
      line.method = phone.value("method", "forwarding");
    }
    return line;
  }
  return std::nullopt;
}

// Goes by the leading bytes and not by a file name or a declared type. An empty result means the
// type is not accepted, and add_document refuses the upload.
std::string sniff_document_type(std::string_view b) {
  if (starts_with(b, "%PDF-")) return "application/pdf";
  if (starts_with(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(b, std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  return "";
}

// Answers ready only when the agent uses the porting method, has a business number and its carrier
// state is completed. Switching the agent back to forwarding therefore ends the connection without
// touching the order.
std::optional<json> porting_connection(Database& db, const std::string& user_id,
                                       const std::string& agent_id, std::int64_t now) {
  auto line = agent_line(db, user_id, agent_id);
  if (!line || line->method != "porting" || line->business_number.empty()) return std::nullopt;
  auto order = select_order(db, user_id, agent_id, now);
  if (!order || !carrier::completed(order->provider)) return std::nullopt;
  return json{{"status", "ready"}};
}

// Reads the names from the document rows, so it has to run before those rows are deleted;
// discard_porting_files can then remove the files afterwards.
std::vector<std::string> porting_storage_names(Database& db, const std::string& user_id) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT storage_name FROM porting_documents WHERE user_id = ?1");
  st.bind_all(user_id);
  while (st.step()) out.push_back(st.text(0));
  return out;
}

void discard_porting_files(const fs::path& data_dir, const std::vector<std::string>& names) {
  for (const auto& name : names) remove_quietly(data_dir / "porting" / name);
}

PortingOrders::PortingOrders(store::Store& store, const Clock& clock, const fs::path& data_dir)
    : store_(store), clock_(clock), dir_(data_dir / "porting"), keys_(data_dir / "porting.key") {
  fs::create_directories(dir_);
  // Replaces the permissions instead of adding to them, so a directory that already existed with
  // wider access is narrowed to its owner.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  // Runs before this object can accept an upload, so a ".part" file found here is not one that it
  // is still writing.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().extension() == ".part") remove_quietly(entry.path());
  }
}

std::optional<PortingOrder> PortingOrders::find(const std::string& user_id,
                                                const std::string& agent_id) {
  auto now = clock_.now_ms();
  return store_.read([&](Database& db) { return select_order(db, user_id, agent_id, now); });
}

// Like find, but throws 404 when the agent has no order or its order has a different id.
PortingOrder PortingOrders::require(const std::string& user_id, const std::string& agent_id,
                                    const std::string& order_id) {
  auto o = find(user_id, agent_id);
  if (!o || o->id != order_id) throw no_order();
  return *o;
}

// The same expiry text is signed and placed in the address. The user id is signed but not part of
// the address, so whoever calls linked_document must supply it. The signature is base64url and
// needs no further escaping.
std::string PortingOrders::link(const std::string& user_id, const std::string& agent_id,
                                const std::string& order_id, const std::string& document_id) {
  auto expires = std::to_string(clock_.now_ms() + kDocumentLinkMs);
  auto signature = keys_.sign(link_message(user_id, agent_id, order_id, document_id, expires));
  return "/app/telephony/" + text::url_encode(agent_id) + "/documents/" +
         text::url_encode(document_id) + "?orderId=" + text::url_encode(order_id) +
         "&expires=" + expires + "&signature=" + signature;
}

json PortingOrders::to_json(const std::string& user_id, const std::optional<PortingOrder>& o) {
  // An agent without an order is shown as a blank draft with a null id and version 0, which is
  // what save expects for a first save.
  if (!o) {
    return {{"id", nullptr},
            {"version", 0},
            {"status", "draft"},
            {"form", default_porting_form()},
            {"documents", json::array()},
            {"secretsSaved", false}};
  }
  json documents = json::array();
  for (const auto& d : o->documents) {
    documents.push_back({{"id", d.id},
                         {"name", d.name},
                         {"contentType", d.content_type},
                         {"size", d.size},
                         {"createdAt", d.created_at},
                         {"url", link(user_id, o->agent_id, o->id, d.id)}});
  }
  // Tells the client only whether passcodes are saved, not what they are.
  json out = {
      {"id", o->id},     {"version", o->version},  {"status", carrier::order_status(o->provider)},
      {"form", o->form}, {"documents", documents}, {"secretsSaved", !o->sealed_secrets.empty()}};
  if (!o->provider.is_null()) out["provider"] = carrier::client_view(o->provider);
  return out;
}

// Missing `secrets` keep the stored passcodes, a pin and pac that are both empty clear them, and
// anything else replaces them. Checking and sealing happen before the store write; comparing the
// version and storing happen together inside it.
PortingOrder PortingOrders::save(const std::string& user_id, const std::string& agent_id,
                                 const std::optional<std::string>& id, std::int64_t version,
                                 const json& form, const std::optional<json>& secrets) {
  if (auto error = porting_form_error(form)) throw PortingError(400, "VALIDATION_ERROR", *error);
  std::string sealed;
  bool replace_secrets = secrets.has_value();
  if (secrets) {
    if (auto error = porting_secrets_error(*secrets)) {
      throw PortingError(400, "VALIDATION_ERROR", *error);
    }
    // Taking references to the texts relies on porting_secrets_error having found both members and
    // seen that they are text.
    const auto& pin = (*secrets)["pin"].get_ref<const std::string&>();
    const auto& pac = (*secrets)["pac"].get_ref<const std::string&>();
    if (!pin.empty() || !pac.empty()) sealed = keys_.seal(secrets->dump());
  }
  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    auto existing = select_order(db, user_id, agent_id, now);
    PortingOrder o;
    if (!existing) {
      // A first save must come without an id and with version 0. A caller that has either is
      // working from an order that does not exist here, so it gets a conflict and not a new order.
      if ((id && !id->empty()) || version != 0) throw conflict();
      if (!agent_line(db, user_id, agent_id)) {
        throw PortingError(404, "NOT_FOUND", "There is no agent with this id.");
      }
      o.id = crypto::random_token(16);
      o.agent_id = agent_id;
      o.created_at = now;
      o.provider = carrier::open_review();
    } else {
      // Both must match: with version 3 stored, a caller that still holds version 2 is refused and
      // has to reload.
      if (!id || *id != existing->id || version != existing->version) throw conflict();
      o = *existing;
    }
    o.form = form;
    if (replace_secrets) o.sealed_secrets = sealed;
    store_order(db, user_id, o, now);
    return o;
  });
}

// Writes the file first and then its row, so a stored row has its file from the start; if the
// write fails, the file is removed again. The caller passes no version, but the order's version
// still rises, so a draft loaded before the upload gets a conflict when it is saved.
void PortingOrders::add_document(const std::string& user_id, const std::string& agent_id,
                                 const std::string& order_id, const std::string& document_id,
                                 const std::string& name, const std::string& bytes) {
  if (bytes.empty() || bytes.size() > kMaxPortingDocumentBytes) {
    throw PortingError(400, "INVALID_FILE_SIZE", "Choose a document smaller than 10 MB.");
  }
  auto type = sniff_document_type(bytes);
  if (type.empty()) {
    throw PortingError(415, "UNSUPPORTED_FILE_TYPE", "Upload a PDF, JPEG or PNG document.");
  }
  // The file is named by 16 random bytes as 32 hex digits. The user's own file name goes only into
  // the row and does not become part of a path.
  auto storage_name = crypto::hex_encode(crypto::random_bytes(16));
  write_private_file(dir_ / storage_name, bytes);
  auto now = clock_.now_ms();
  try {
    store_.write([&](Database& db) {
      // The order is read again inside the write, so the limit and the duplicate check apply to
      // the same state that the insert changes.
      auto o = select_order(db, user_id, agent_id, now);
      if (!o || o->id != order_id) throw no_order();
      if (o->documents.size() >= kMaxPortingDocuments) {
        throw PortingError(409, "TOO_MANY_DOCUMENTS",
                           "An order can hold at most 20 documents. Remove one first.");
      }
      for (const auto& d : o->documents) {
        if (d.id == document_id) {
          throw PortingError(409, "DOCUMENT_EXISTS", "This document was already uploaded.");
        }
      }
      db.prepare(
            "INSERT INTO porting_documents (user_id, order_id, id, name, content_type, size, "
            "storage_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
          .bind_all(user_id, order_id, document_id, name, type,
                    static_cast<std::int64_t>(bytes.size()), storage_name, now)
          .run();
      // The document row is already inserted; this call raises the version and stores the advanced
      // carrier state.
      store_order(db, user_id, *o, now);
    });
  } catch (...) {
    // Catches the refusals thrown above as well as database errors, since the file exists in both
    // cases, and then passes the error on.
    remove_quietly(dir_ / storage_name);
    throw;
  }
}

// Returns false when the agent has no order or the order has no such document. The name of the
// file comes out of the write, and the file is deleted only after the write has succeeded, so a
// failed write leaves both row and file in place.
bool PortingOrders::remove_document(const std::string& user_id, const std::string& agent_id,
                                    const std::string& document_id) {
  auto now = clock_.now_ms();
  auto storage = store_.write([&](Database& db) -> std::optional<std::string> {
    auto o = select_order(db, user_id, agent_id, now);
    if (!o) return std::nullopt;
    for (const auto& d : o->documents) {
      if (d.id != document_id) continue;
      db.prepare("DELETE FROM porting_documents WHERE user_id = ?1 AND id = ?2")
          .bind_all(user_id, document_id)
          .run();
      store_order(db, user_id, *o, now);
      return d.storage_name;
    }
    return std::nullopt;
  });
  if (storage) remove_quietly(dir_ / *storage);
  return storage.has_value();
}

std::optional<std::string> PortingOrders::document_bytes(const PortingDocument& d) {
  std::ifstream in(dir_ / d.storage_name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Verifies the signature first, then the expiry, and only then looks up the order. A bad signature
// and an unreadable expiry get the same answer as an expired link, so the reply does not tell
// which test failed.
std::pair<PortingDocument, std::string> PortingOrders::linked_document(
    const std::string& user_id, const std::string& agent_id, const std::string& order_id,
    const std::string& document_id, const std::string& expires, const std::string& signature) {
  PortingError expired(403, "LINK_EXPIRED",
                       "This document link has expired. Refresh the draft to get a new one.");
  if (!keys_.verify(link_message(user_id, agent_id, order_id, document_id, expires), signature)) {
    throw expired;
  }
  std::int64_t until = 0;
  try {
    until = std::stoll(expires);
  } catch (...) {
    throw expired;
  }
  // The link still works in the very millisecond of its expiry and fails from the next one.
  if (clock_.now_ms() > until) throw expired;
  auto o = require(user_id, agent_id, order_id);
  for (const auto& d : o.documents) {
    if (d.id != document_id) continue;
    auto bytes = document_bytes(d);
    // A row whose file cannot be opened ends in the same 404 as a removed document.
    if (!bytes) break;
    return {d, std::move(*bytes)};
  }
  throw PortingError(404, "NOT_FOUND", "This document was removed.");
}

// Returns "" when no passcodes are saved, when they do not open under this key, or when the opened
// text lacks the member, so callers need only one test for "not available".
std::string PortingOrders::passcode(const PortingOrder& order, const char* which) {
  if (order.sealed_secrets.empty()) return "";
  auto plain = keys_.open(order.sealed_secrets);
  if (!plain) {
    log::warn("a porting order's passcodes could not be opened with this data directory's key");
    return "";
  }
  // With exceptions off, invalid JSON gives a discarded value, which the object test below turns
  // into "".
  auto secrets = json::parse(*plain, nullptr, false);
  wipe(*plain);
  if (!secrets.is_object()) return "";
  return secrets.value(which, "");
}

// Loads the order, checks its version, lets one carrier step produce the new state and stores the
// result, all in one store write. An exception in any branch leaves before store_order, so a
// refused action neither saves a new state nor raises the version.
void PortingOrders::act(const std::string& user_id, const std::string& agent_id,
                        const std::string& id, std::int64_t version, const std::string& action,
                        const json& body) {
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    auto o = checked_order(db, user_id, agent_id, id, version, now);
    auto line = agent_line(db, user_id, agent_id);
    if (!line) throw PortingError(404, "NOT_FOUND", "There is no agent with this id.");
    if (action == "refresh") {
      // Nothing to send: the carrier's latest progress is what `advance` brought.
    } else if (action == "prepare") {
      if (line->method != "porting" || line->business_number.empty()) {
        throw PortingError(409, "NOT_PORTING",
                           "Save a business number with the porting method first.");
      }
      // Uses the number and type saved with the agent at this moment, not anything from the form.
      auto check = check_portability(line->business_number, line->number_type);
      if (!check.eligible) throw PortingError(422, "NOT_PORTABLE", check.reason);
      const auto& f = o.form;
      // A draft may be saved with empty texts, so completeness is checked here. Trimming makes a
      // value of spaces count as empty.
      for (const char* name : {"holderName", "address", "carrier", "accountNumber"}) {
        if (text::trim(f.value(name, "")).empty()) {
          throw PortingError(422, "FORM_INCOMPLETE",
                             "Fill in the account holder, service address, current carrier and "
                             "account number, and save the draft before preparing it.");
        }
      }
      // Any one of these makes it a multi-line request: a form with line type "single" but one
      // associated number is still prepared as multi.
      bool multi = f.value("lineType", "single") == "multi" || f.value("partialPort", false) ||
                   !f.value("associatedNumbers", json::array()).empty() ||
                   !f.value("rangeStart", "").empty();
      o.provider = carrier::prepare(o.provider, {check.country, check.line_type, multi}, now);
    } else if (action == "send-document") {
      auto document_id = member(body, "documentId");
      auto purpose = member(body, "purpose");
      // Points into o.documents, which must stay unchanged until send_document below has read the
      // name and type.
      const PortingDocument* chosen = nullptr;
      for (const auto& d : o.documents) {
        if (d.id == document_id) chosen = &d;
      }
      if (!chosen) throw PortingError(404, "NOT_FOUND", "Choose one of this order's documents.");
      o.provider = carrier::send_document(o.provider, purpose, chosen->name,
                                          chosen->content_type == "application/pdf", now);
    } else if (action == "fulfill") {
      // A missing source means text. A source that is present but not text becomes "" and is
      // refused by the last branch.
      auto source = body.contains("source") ? member(body, "source") : std::string("text");
      std::string value;
      if (source == "text") {
        value = member(body, "value");
        if (domain::text_length(value) > 2000) {
          throw PortingError(400, "VALIDATION_ERROR",
                             "The requested value can have at most 2000 characters.");
        }
      } else if (source == "pin" || source == "pac") {
        // For a saved passcode the client names only which one to use; the value is opened here
        // and does not have to be sent again.
        value = passcode(o, source.c_str());
        if (value.empty()) {
          throw PortingError(409, "NO_SAVED_PASSCODE",
                             source == "pin" ? "Save the transfer PIN in Porting details first."
                                             : "Save the UK mobile PAC in Porting details first.");
        }
      } else {
        throw PortingError(400, "VALIDATION_ERROR", "source must be text, pin or pac.");
      }
      o.provider = carrier::fulfill(o.provider, member(body, "requirementId"), value, now);
      // The value may be a passcode, so it is overwritten once the carrier step has used it.
      wipe(value);
    } else if (action == "submit") {
      // Only the JSON value true counts as attested; the text "true" or the number 1 does not. The
      // contains test comes first because reading a missing member of a const object is not
      // allowed.
      o.provider = carrier::submit(
          o.provider, body.contains("attested") && body["attested"] == true, o.id, now);
    } else if (action == "cancel") {
      o.provider = carrier::cancel(o.provider, now);
    } else {
      throw PortingError(400, "VALIDATION_ERROR",
                         "action must be prepare, refresh, send-document, fulfill, submit or "
                         "cancel.");
    }
    // Reached by refresh too, which makes the progress brought by loading permanent and raises the
    // version, so clients must read the order again after any action.
    store_order(db, user_id, o, now);
  });
}

}  // namespace qb::data
