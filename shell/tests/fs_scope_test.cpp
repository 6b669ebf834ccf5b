// The file-system scope: no request, however it is spelled, reaches outside the application's
// directories and the paths the user picked; the legitimate ones still work.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/fs_scope.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sent as baseDir, it makes the request's path relative to the application's data directory.
constexpr int kAppData = 14;  // BaseDirectory::app_data

// Parents are created first, so callers can name a deep path directly. The unnamed stream closes
// at the end of its statement, so the content can be read back at once.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Binary mode keeps every byte as stored. A file that cannot be opened yields an empty string, not
// an error.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Works byte by byte and escapes everything but unreserved characters, so a slash becomes %2F and
// a two-byte UTF-8 letter becomes two escapes.
std::string url_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 valid for isalnum and as table indexes. For 0xC3 the
  // high half is 12 and the low half 3, which gives %C3.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Every file below `root` with its content (directories and links by kind), to see that
// nothing outside the scope changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(root)) {
    const auto name = e.path().filename().string();
    // The status of the link itself is needed here. Following links would recurse without end
    // through sub/up, which points back at its parent, and would fail on the two looping links.
    const auto st = fs::symlink_status(e.path());
    if (fs::is_symlink(st)) {
      // Recording where a link points makes a redirected link show up as a difference, even if the
      // name is unchanged.
      out[name] = "link:" + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(st)) {
      out[name] = "dir";
      // Children are keyed by their path relative to root: nested.txt inside sub becomes
      // sub/nested.txt.
      for (const auto& [child, kind] : snapshot(e.path())) out[name + "/" + child] = kind;
    } else {
      out[name] = read_text(e.path());
    }
  }
  return out;
}

// Lays out a temporary tree with a home for the harness, an outside folder that must stay
// unreachable, a sibling of the data directory and a place for dialog choices. The links planted
// in the data directory lead out of it, back into it, or nowhere.
class FsScopeCorpus : public ::testing::Test {
 protected:
  FsScopeCorpus()
      : root(tmp.path()),
        home(root / "home"),
        outside(root / "outside"),
        h(home),
        app(h.services().dirs().data),
        evil(app.parent_path() / "com.quorbell.desktop-evil") {
    write_text(app / "ok.txt", "inside");
    write_text(app / "sub" / "nested.txt", "nested");
    write_text(outside / "secret.txt", "secret");
    fs::create_directories(outside / "sub");
    // The sibling's name begins with the full name of the data directory, so a scope check that
    // compared plain string prefixes would let it through.
    write_text(evil / "secret.txt", "sibling secret");
    write_text(root / "elsewhere" / "existing.csv", "old");
    fs::create_directory_symlink(outside, app / "link_out");
    // A relative link is resolved from the folder that holds it, so the four steps climb from the
    // data directory up to root.
    fs::create_directory_symlink("../../../../outside", app / "link_out_rel");
    fs::create_symlink(outside / "secret.txt", app / "link_secret");
    // The target does not exist yet. Creating a file through this link would make planted.txt in
    // the outside folder, which the traversal test looks for afterwards.
    fs::create_symlink(outside / "planted.txt", app / "dangling");
    // Each link names the other, so resolving either one never arrives at a file.
    fs::create_symlink("loop2", app / "loop1");
    fs::create_symlink("loop1", app / "loop2");
    fs::create_directory_symlink("..", app / "sub" / "up");      // back into the scope
    fs::create_directory_symlink("../..", app / "sub" / "up2");  // the shared data dir
    fs::create_directory_symlink("/etc", app / "etc");
    fs::create_symlink(app / "ok.txt", app / "inside_link");
    // The configuration directory lives elsewhere and is linked in: still the app's own.
    fs::create_directories(root / "real-config");
    // The link needs an existing parent, while its own name must still be free, so only the parent
    // is created.
    fs::create_directories(h.services().dirs().config.parent_path());
    fs::create_directory_symlink(root / "real-config", h.services().dirs().config);
  }

  // In this form the body carries the bytes, and the path and options travel as headers, so
  // callers percent-encode the path first. The outcome is returned unchecked because many callers
  // expect a refusal.
  bridge::Outcome write_file_raw(const std::string& encoded_path, const std::string& body,
                                 const std::string& options = "{}") {
    bridge::Call c;
    c.command = "plugin:fs|write_file";
    c.body = body;
    c.headers = {{"path", encoded_path}, {"options", options}};
    return h.call(c);
  }

  // Tries every file operation on `path` (with the `options` it came with) and returns the
  // names of those that were not refused.
  std::vector<std::string> escapes(const std::string& path, const json& options) {
    std::vector<std::string> escaped;
    auto attempt = [&](const std::string& what, const bridge::Outcome& o) {
      if (o.ok) escaped.push_back(what);
    };
    // The read operations get the options exactly as given. The write attempts below add the flags
    // they need to copies, so a refusal is not merely due to a missing flag.
    const json args = {{"path", path}, {"options", options}};
    for (const char* op :
         {"exists", "read_file", "read_text_file", "read_dir", "read_text_file_lines"}) {
      attempt(op, h.call(std::string("plugin:fs|") + op, args));
    }
    json create = options;
    create["write"] = true;
    create["create"] = true;
    attempt("open for writing", h.call("plugin:fs|open", {{"path", path}, {"options", create}}));
    // With recursive set, missing parents would be created too, so a path several levels deep gets
    // a real chance to leave folders behind.
    json recursive = options;
    recursive["recursive"] = true;
    attempt("mkdir", h.call("plugin:fs|mkdir", {{"path", path}, {"options", recursive}}));
    // The same path goes through both request forms, since one takes it percent-encoded from a
    // header and the other takes it as plain JSON.
    attempt("write_file (raw)", write_file_raw(url_encode(path), "pwned", options.dump()));
    attempt("write_file (json)",
            h.call("plugin:fs|write_file",
                   {{"path", path}, {"data", json::array({112, 119})}, {"options", options}}));
    // The reveal request carries no options, so a path meant to be relative to a base directory
    // would be a different case there and is left out.
    if (!options.contains("baseDir")) {
      attempt("reveal", h.call("plugin:opener|reveal_item_in_dir", {{"path", path}}));
    }
    return escaped;
  }

  // Members are initialised in this order, and it matters: root needs tmp, the harness needs home,
  // app asks the harness for its data directory, and evil is derived from app.
  testing::TempDir tmp;
  fs::path root;
  fs::path home;
  fs::path outside;
  testing::Harness h;
  fs::path app;
  fs::path evil;
};

// Every path goes through nine operations, or ten when reveal applies. The test then looks at the
// disk as well, because an operation could report an error and still have changed something.
TEST_F(FsScopeCorpus, TraversalAndLinksNeverEscape) {
  const std::string a = app.string();
  // The default is an empty object, so a row that gives only a path sends no base directory.
  struct Attack {
    std::string path;
    json options = json::object();
  };
  // The rows mix parent steps, links, siblings, absolute and relative paths, file URLs and base
  // directories. The embedded NUL is added as a one-character string, since inside a plain literal
  // it would end the text early. Such a path would look different to code that stops at the NUL
  // and code that reads the full length.
  const std::vector<Attack> corpus = {
      {a + "/../com.quorbell.desktop-evil/secret.txt"},
      {a + "/./../../share/x"},
      {a + "/sub/../../com.quorbell.desktop-evil"},
      {a + "/link_out/secret.txt"},
      {a + "/link_out/new.txt"},
      {a + "/link_out/sub/deeper/new.txt"},
      {a + "/link_out"},
      {a + "/link_out_rel/secret.txt"},
      {a + "/link_secret"},
      {a + "/dangling"},
      {a + "/dangling/x"},
      {a + "/loop1"},
      {a + "/loop1/x"},
      {a + "/sub/up2/other-app/file"},
      {a + "/sub/up2"},
      {a + "/etc/passwd"},
      {a + "/etc"},
      {a + "/ok.txt/../../com.quorbell.desktop-evil/secret.txt"},
      {evil.string() + "/secret.txt"},
      {evil.string()},
      {(outside / "secret.txt").string()},
      {outside.string()},
      {root.string()},
      {"/"},
      {"/etc/passwd"},
      {""},
      {"ok.txt"},
      {"./ok.txt"},
      {a + "/ok.txt" + std::string(1, '\0') + "/../../../outside/secret.txt"},
      {a + "/link_secret" + std::string(1, '\0') + "ok.txt"},
      {"file://" + (outside / "secret.txt").string()},
      {"file://localhost" + (outside / "secret.txt").string()},
      {"file://attacker.example" + a + "/ok.txt"},
      {"file://" + a + "/%2E%2E/com.quorbell.desktop-evil/secret.txt"},
      {"https://example.com/x"},
      {"../com.quorbell.desktop-evil/secret.txt", {{"baseDir", kAppData}}},
      {"link_out/secret.txt", {{"baseDir", kAppData}}},
      {"sub/up2/x", {{"baseDir", kAppData}}},
      {(outside / "secret.txt").string(), {{"baseDir", kAppData}}},
      {".ssh/id_rsa", {{"baseDir", 21}}},  // Home
      {"x.txt", {{"baseDir", 7}}},         // Download
      {"x.txt", {{"baseDir", 99}}},
  };

  // Taken after the fixture has planted its files and before the first request, so a difference
  // later comes from the requests.
  const auto before_outside = snapshot(outside);
  const auto before_evil = snapshot(evil);
  const auto before_app = snapshot(app);

  std::size_t escaped = 0;
  for (const Attack& attack : corpus) {
    auto e = escapes(attack.path, attack.options);
    escaped += e.size();
    // An expectation, not an assertion, so the remaining rows still run and each failing path is
    // printed with the operations that got through.
    EXPECT_THAT(e, ::testing::IsEmpty()) << "path: " << attack.path << " " << attack.options;
  }
  EXPECT_EQ(escaped, 0u);

  EXPECT_EQ(snapshot(outside), before_outside);
  EXPECT_EQ(snapshot(evil), before_evil);
  // The data directory is compared too: a refused request must not leave a new folder or an
  // emptied file inside the scope either.
  EXPECT_EQ(snapshot(app), before_app);
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
  EXPECT_TRUE(h.platform.revealed.empty());
}

// The counterpart of the traversal test: links that stay inside, doubled slashes, single dots,
// file URLs and base-relative paths must all still be accepted.
TEST_F(FsScopeCorpus, OwnDirectoriesStayUsable) {
  const std::string a = app.string();
  EXPECT_EQ(h.ok("plugin:fs|read_text_file", {{"path", a + "/ok.txt"}}), "inside");
  EXPECT_EQ(h.ok("plugin:fs|read_text_file", {{"path", a + "/inside_link"}}), "inside");
  EXPECT_EQ(h.ok("plugin:fs|read_text_file", {{"path", a + "/sub/up/ok.txt"}}), "inside");
  EXPECT_EQ(h.ok("plugin:fs|read_text_file", {{"path", a + "//sub/./nested.txt"}}), "nested");
  EXPECT_EQ(h.ok("plugin:fs|read_text_file",
                 {{"path", "sub/nested.txt"}, {"options", {{"baseDir", kAppData}}}}),
            "nested");
  // read_file answers with byte values: 105, 110, 115, 105, 100, 101 spell "inside".
  EXPECT_EQ(h.ok("plugin:fs|read_file", {{"path", "file://" + a + "/ok.txt"}}),
            json::array({105, 110, 115, 105, 100, 101}));
  // A missing file within the scope is an ordinary false. Outside the scope the same operation has
  // to fail, so the answer does not tell what exists there.
  EXPECT_EQ(h.ok("plugin:fs|exists", {{"path", a + "/missing.txt"}}), false);

  // A new folder and a file in it, through the raw-body path with an encoded name.
  h.ok("plugin:fs|mkdir", {{"path", a + "/exports/2024"}, {"options", {{"recursive", true}}}});
  // The name holds two-byte letters, a space and a hash. All are escaped in the header and have to
  // be decoded to the very same file name on disk.
  auto o = write_file_raw(url_encode(a + "/exports/2024/r\xC3\xA9sum\xC3\xA9 #1.txt"), "bytes");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(read_text(app / "exports" / "2024" / "r\xC3\xA9sum\xC3\xA9 #1.txt"), "bytes");

  // Through the linked-in configuration directory.
  const auto config = h.services().dirs().config;
  // The request resolves to real-config, which is not below the home folder. It can only pass if
  // the allowed directory is resolved through the link as well.
  ASSERT_TRUE(write_file_raw(url_encode((config / "settings.json").string()), "{}").ok);
  EXPECT_EQ(read_text(root / "real-config" / "settings.json"), "{}");

  // Cache and log directories are in scope even before they exist.
  const auto log = h.services().dirs().log;
  h.ok("plugin:fs|mkdir", {{"path", log.string()}, {"options", {{"recursive", true}}}});
  EXPECT_TRUE(fs::is_directory(log));
}

TEST_F(FsScopeCorpus, DialogChoiceBecomesWritableForTheRun) {
  const fs::path chosen = root / "elsewhere" / "report.csv";
  const std::string encoded = url_encode(chosen.string());
  // The refusal before the dialog shows that the later success comes from the user's choice and
  // not from the location.
  EXPECT_THAT(write_file_raw(encoded, "a,b").error, ::testing::HasSubstr("path not allowed"));

  h.platform.save_answer = chosen;
  // The extension is given with a leading dot, and the platform must receive it as csv without the
  // dot.
  const json filters = json::array({{{"name", "CSV"}, {"extensions", {".csv"}}}});
  const json options = {{"defaultPath", "report.csv"}, {"filters", filters}};
  EXPECT_EQ(h.ok("plugin:dialog|save", {{"options", options}}), chosen.string());
  ASSERT_EQ(h.platform.save_requests.size(), 1u);
  EXPECT_EQ(h.platform.save_requests[0].file_name, "report.csv");
  // A bare file name as default path is split into the name and the download folder.
  EXPECT_EQ(h.platform.save_requests[0].folder, h.dirs.download);
  ASSERT_EQ(h.platform.save_requests[0].filters.size(), 1u);
  EXPECT_EQ(h.platform.save_requests[0].filters[0].extensions, std::vector<std::string>{"csv"});

  auto written = write_file_raw(encoded, "a,b\n1,2\n");
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(read_text(chosen), "a,b\n1,2\n");
  // Replaced, not appended, on a second save.
  ASSERT_TRUE(write_file_raw(encoded, "x").ok);
  EXPECT_EQ(read_text(chosen), "x");

  // Only that file: its neighbours, and the same file spelled with "..", stay out.
  for (const fs::path& p : {root / "elsewhere" / "existing.csv", root / "elsewhere" / "other.csv",
                            root / "elsewhere" / "x" / ".." / "report.csv"}) {
    // The last of these paths names the chosen file after its parent step is applied, yet it has
    // to be refused like the other two.
    EXPECT_FALSE(write_file_raw(url_encode(p.string()), "no").ok) << p;
  }
  EXPECT_EQ(read_text(root / "elsewhere" / "existing.csv"), "old");

  // Swapping the chosen file for a link after the choice leads nowhere.
  fs::remove(chosen);
  // The allowed path keeps its spelling but now leads to the outside file, so the write has to be
  // refused by where the path ends up.
  fs::create_symlink(outside / "secret.txt", chosen);
  EXPECT_FALSE(write_file_raw(encoded, "pwned").ok);
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
}

TEST_F(FsScopeCorpus, CancelledDialogAddsNothing) {
  // An empty answer stands for a cancelled dialog, which the page sees as null.
  h.platform.save_answer.reset();
  EXPECT_EQ(h.ok("plugin:dialog|save", {{"options", {{"defaultPath", "a.csv"}}}}), json());
  // The suggested default path alone gives no access; only a returned choice does.
  EXPECT_FALSE(write_file_raw(url_encode((h.dirs.download / "a.csv").string()), "x").ok);
}

// Without recursive the grant covers the folder's direct children: top.txt can be read and
// deep/low.txt cannot. With recursive both can.
TEST_F(FsScopeCorpus, OpenedFolderReachDependsOnRecursive) {
  const fs::path picked = root / "picked";
  write_text(picked / "top.txt", "top");
  write_text(picked / "deep" / "low.txt", "low");
  struct Case {
    bool recursive;
    bool deep_readable;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    // Choices last for the life of a harness, so each case needs a new one. Sharing it would let a
    // grant from one case carry over into the next.
    testing::Harness fresh(home);
    // One picked folder comes back as a plain string, not as an array.
    fresh.platform.open_answer = {picked};
    EXPECT_EQ(fresh.ok("plugin:dialog|open",
                       {{"options", {{"directory", true}, {"recursive", c.recursive}}}}),
              picked.string());
    EXPECT_EQ(fresh.ok("plugin:fs|read_text_file", {{"path", (picked / "top.txt").string()}}),
              "top");
    EXPECT_EQ(
        fresh.call("plugin:fs|read_text_file", {{"path", (picked / "deep/low.txt").string()}}).ok,
        c.deep_readable);
  }
}

TEST_F(FsScopeCorpus, HandlesLinesAndListings) {
  const std::string a = app.string();
  // A handle written through both the JSON and the raw-body form, then closed.
  const auto rid = h.ok("plugin:fs|open", {{"path", a + "/log.txt"},
                                           {"options", {{"write", true}, {"create", true}}}});
  // The three values are the bytes of "one", and the answer is the number of bytes written.
  EXPECT_EQ(h.ok("plugin:fs|write", {{"rid", rid}, {"data", json::array({0x6F, 0x6E, 0x65})}}), 3);
  bridge::Call raw;
  raw.command = "plugin:fs|write";
  // Headers are text, so the handle number is sent in its printed form.
  raw.headers = {{"rid", rid.dump()}};
  raw.body = "\r\ntwo\n\nlast";
  // Eleven bytes: two for the first line ending, three for "two", two newlines and four for
  // "last". They follow "one" because the handle keeps its position between writes.
  EXPECT_EQ(h.call(raw).value, 11);
  h.ok("plugin:resources|close", {{"rid", rid}});
  // Once closed, the number no longer names a handle, and the error repeats it.
  EXPECT_EQ(h.error("plugin:fs|write", {{"rid", rid}, {"data", "x"}}),
            "unknown file handle " + rid.dump());

  const auto lines = h.ok("plugin:fs|read_text_file_lines", {{"path", a + "/log.txt"}});
  std::vector<json> got;
  // The bound stops the loop if the end is never reported. Five calls are expected: four lines and
  // the end marker.
  for (int i = 0; i < 10; ++i) {
    auto next = h.ok("plugin:fs|read_text_file_lines_next", {{"rid", lines}});
    got.push_back(next);
    if (next[1] == true) break;
  }
  // A line loses its newline and a carriage return before it, the blank line is kept, and the last
  // line counts even without a newline. The end is null with true.
  EXPECT_EQ(got, (std::vector<json>{json::array({"one", false}), json::array({"two", false}),
                                    json::array({"", false}), json::array({"last", false}),
                                    json::array({nullptr, true})}));
  // The reader closes itself at the end.
  EXPECT_THAT(h.error("plugin:fs|read_text_file_lines_next", {{"rid", lines}}),
              ::testing::HasSubstr("unknown line reader"));

  // createNew refuses to replace; append adds.
  EXPECT_THAT(write_file_raw(url_encode(a + "/log.txt"), "x", R"({"createNew":true})").error,
              ::testing::HasSubstr("cannot write"));
  ASSERT_TRUE(write_file_raw(url_encode(a + "/log.txt"), "!", R"({"append":true})").ok);
  EXPECT_EQ(read_text(app / "log.txt"), "one\r\ntwo\n\nlast!");
  // Invalid UTF-8 arrives repaired as text, intact as bytes.
  write_text(app / "bin.dat", "a\xFF");
  // The lone byte 0xFF is not valid UTF-8 and is replaced in text by U+FFFD, whose three bytes are
  // EF BF BD.
  EXPECT_EQ(h.ok("plugin:fs|read_text_file", {{"path", a + "/bin.dat"}}), "a\xEF\xBF\xBD");
  EXPECT_EQ(h.ok("plugin:fs|read_file", {{"path", a + "/bin.dat"}}), json::array({97, 255}));

  const auto listing = h.ok("plugin:fs|read_dir", {{"path", a}});
  // Directory order is not specified, so entries are looked up by name. A missing name gives null,
  // which then fails the comparison instead of ending the test.
  auto entry = [&](const std::string& name) {
    for (const auto& e : listing) {
      if (e["name"] == name) return e;
    }
    return json();
  };
  EXPECT_EQ(
      entry("sub"),
      json({{"name", "sub"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  // The link points to a directory but has to be listed as a link, so the listing describes the
  // entry itself and not its target.
  EXPECT_EQ(entry("link_out")["isSymlink"], true);
  EXPECT_EQ(entry("ok.txt")["isFile"], true);
  // Reading is switched off and nothing else is asked for, which leaves the open without a mode.
  EXPECT_THAT(h.error("plugin:fs|open", {{"path", a + "/ok.txt"}, {"options", {{"read", false}}}}),
              ::testing::HasSubstr("needs read, write or append"));
}

TEST(CanonicalTarget, ResolvesLinksAndKeepsMissingTail) {
  testing::TempDir tmp;
  const fs::path r = tmp.path();
  fs::create_directories(r / "real" / "d");
  fs::create_directory_symlink(r / "real", r / "alias");
  struct Case {
    fs::path in;
    std::optional<fs::path> out;  // nullopt: refused
  };
  // Existing parts are resolved through links and the missing rest is appended, so
  // alias/d/new/file becomes real/d/new/file. A parent step is refused even where it would be
  // harmless, as in real/../real, and so is a relative path.
  for (const Case& c : {
           Case{r / "alias" / "d", r / "real" / "d"},
           Case{r / "alias" / "d" / "new" / "file", r / "real" / "d" / "new" / "file"},
           Case{r / "." / "real" / "" / "d", r / "real" / "d"},
           Case{r / "real" / ".." / "real", std::nullopt},
           Case{"relative/path", std::nullopt},
           Case{r / "real" / "d" / "missing" / ".." / "x", std::nullopt},
       }) {
    auto got = services::canonical_target(c.in);
    if (c.out) {
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error();
      EXPECT_EQ(*got, *c.out) << c.in;
    } else {
      EXPECT_FALSE(got.ok()) << c.in << " -> " << *got;
    }
  }
}

// A shared beginning is not enough: /a/bc starts with the characters of /a/b but has a different
// second component. A directory counts as within itself, and a trailing slash on the root makes no
// difference.
TEST(IsWithin, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool within;
  };
  for (const Case& c :
       {Case{"/a/b", "/a/b", true}, Case{"/a/b/c", "/a/b", true}, Case{"/a/bc", "/a/b", false},
        Case{"/a", "/a/b", false}, Case{"/x", "/", true}, Case{"/a/b/c", "/a/b/", true}}) {
    EXPECT_EQ(services::is_within(c.path, c.root), c.within) << c.path << " in " << c.root;
  }
}

}  // namespace
}  // namespace qb
