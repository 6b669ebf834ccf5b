// The key-value store: the token file must survive restarts, stay private to the user and
// never be left half-written.

#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives the key-value store through its bridge commands and then looks at the file on disk. A
// test loads a path, gets a numeric handle back and passes it as rid to the later calls; changes
// stay in memory until save, or until autoSave writes them. A second harness on the same home
// plays the part of a restarted process. The helpers read permission bits without the file type
// and list a folder's contents to reveal leftovers.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

class StoreTest : public ::testing::Test {
 protected:
  // Must match the data folder the harness derives from its home, or the checks on the file would
  // look in the wrong place.
  fs::path store_file() const {
    return home.path() / ".local/share/com.quorbell.desktop/auth.json";
  }

  testing::TempDir home;
};

TEST_F(StoreTest, SavedValuesSurviveARestart) {
  {
    // The inner block destroys this harness before the second one starts, so only the file can
    // carry values across.
    testing::Harness first(home.path());
    const auto rid = first.ok("plugin:store|load", {{"path", "auth.json"}});
    // Nothing is written before the interface saves.
    EXPECT_FALSE(fs::exists(store_file()));
    first.ok("plugin:store|set", {{"rid", rid}, {"key", "quorbell_auth_token"}, {"value", "t-1"}});
    first.ok("plugin:store|set", {{"rid", rid}, {"key", "gone"}, {"value", {1, 2}}});
    EXPECT_EQ(first.ok("plugin:store|delete", {{"rid", rid}, {"key", "gone"}}), true);
    first.ok("plugin:store|save", {{"rid", rid}});
    // Set after the save and never saved: lost with the process.
    first.ok("plugin:store|set", {{"rid", rid}, {"key", "unsaved"}, {"value", true}});
  }
  testing::Harness second(home.path());
  const auto rid = second.ok("plugin:store|load", {{"path", "auth.json"}});
  // get answers a pair of value and found flag, so a missing key gives null and false, distinct
  // from a key whose stored value is null.
  EXPECT_EQ(second.ok("plugin:store|get", {{"rid", rid}, {"key", "quorbell_auth_token"}}),
            json::array({"t-1", true}));
  EXPECT_EQ(second.ok("plugin:store|get", {{"rid", rid}, {"key", "gone"}}),
            json::array({nullptr, false}));
  EXPECT_EQ(second.ok("plugin:store|has", {{"rid", rid}, {"key", "unsaved"}}), false);
  // json::array is spelled out because nested braces with a string first would build an object
  // instead.
  EXPECT_EQ(second.ok("plugin:store|entries", {{"rid", rid}}),
            json::array({json::array({"quorbell_auth_token", "t-1"})}));
  // The file is the JSON object of the keys.
  EXPECT_EQ(json::parse(std::ifstream(store_file())), json({{"quorbell_auth_token", "t-1"}}));
}

TEST_F(StoreTest, FileIsPrivateAndReplacedAtomically) {
  testing::Harness h(home.path());
  const auto rid = h.ok("plugin:store|load", {{"path", "auth.json"}});
  // Five saves in a row, with i from 0 to 4, so a temporary file left by one of them would be
  // found below and the last value is 4.
  for (int i = 0; i < 5; ++i) {
    h.ok("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", i}});
    h.ok("plugin:store|save", {{"rid", rid}});
  }
  EXPECT_EQ(mode_of(store_file()), 0600u);
  EXPECT_EQ(mode_of(store_file().parent_path()), 0700u);
  // Only the store file is left: no temporary file survives a save.
  EXPECT_EQ(names_in(store_file().parent_path()), std::vector<std::string>{"auth.json"});
  EXPECT_EQ(json::parse(std::ifstream(store_file())), json({{"k", 4}}));

  // A reader holding the old file keeps seeing the old content: the file was replaced, not
  // rewritten in place.
  std::ifstream old_reader(store_file());
  h.ok("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", "new"}});
  h.ok("plugin:store|save", {{"rid", rid}});
  EXPECT_EQ(json::parse(old_reader), json({{"k", 4}}));
}

TEST_F(StoreTest, SaveKeepsAnExistingFilePrivate) {
  fs::create_directories(store_file().parent_path());
  std::ofstream(store_file()) << R"({"a":1})";
  fs::permissions(store_file(), fs::perms(0644));
  testing::Harness h(home.path());
  const auto rid = h.ok("plugin:store|load", {{"path", "auth.json"}});
  EXPECT_EQ(h.ok("plugin:store|get", {{"rid", rid}, {"key", "a"}}), json::array({1, true}));
  h.ok("plugin:store|save", {{"rid", rid}});
  // The file began as 0644, so this fails if a save carries over the old file's mode.
  EXPECT_EQ(mode_of(store_file()), 0600u);
}

TEST_F(StoreTest, UnreadableFileRejects) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"Directory", [](const fs::path& p) { fs::create_directories(p); },
       "cannot read the store file auth.json"},
      {"NotJson", [](const fs::path& p) { std::ofstream(p) << "{\"token\": "; },
       "the store file auth.json is not valid JSON"},
      {"NotAnObject", [](const fs::path& p) { std::ofstream(p) << "[\"token\"]"; },
       "the store file auth.json does not hold a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a directory at this path, which the next one could not open as a file.
    fs::remove_all(store_file());
    fs::create_directories(store_file().parent_path());
    c.make(store_file());
    testing::Harness h(home.path());
    EXPECT_THAT(h.error("plugin:store|load", {{"path", "auth.json"}}),
                ::testing::HasSubstr(c.error));
    // A failed load must leave no handle behind; null here means that none is registered for the
    // path.
    EXPECT_EQ(h.ok("plugin:store|get_store", {{"path", "auth.json"}}), json());
  }
}

TEST_F(StoreTest, ReloadFailureKeepsTheContent) {
  testing::Harness h(home.path());
  const auto rid = h.ok("plugin:store|load", {{"path", "auth.json"}});
  h.ok("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  h.ok("plugin:store|save", {{"rid", rid}});
  std::ofstream(store_file()) << "garbage";
  EXPECT_THAT(h.error("plugin:store|reload", {{"rid", rid}}),
              ::testing::HasSubstr("not valid JSON"));
  // The file must be parsed in full before the values in memory are replaced; clearing them first
  // would give 0 here.
  EXPECT_EQ(h.ok("plugin:store|length", {{"rid", rid}}), 1);
}

TEST_F(StoreTest, HandlesAndPaths) {
  testing::Harness h(home.path());
  const auto rid = h.ok("plugin:store|load", {{"path", "auth.json"}});
  EXPECT_GE(rid.get<int>(), 1);
  // One handle per file.
  EXPECT_EQ(h.ok("plugin:store|load", {{"path", "auth.json"}}), rid);
  EXPECT_EQ(h.ok("plugin:store|get_store", {{"path", "auth.json"}}), rid);
  EXPECT_EQ(h.ok("plugin:store|get_store", {{"path", "other.json"}}), json());

  // a/../../x.json goes down one level and up two, so it ends outside the folder although it does
  // not begin with two dots. The last row names a folder, not a file.
  for (const char* bad : {"/etc/passwd", "../auth.json", "a/../../x.json", "", "dir/"}) {
    EXPECT_THAT(h.error("plugin:store|load", {{"path", bad}}),
                ::testing::HasSubstr("invalid store path"))
        << bad;
  }
  EXPECT_EQ(h.error("plugin:store|get", {{"rid", 999}, {"key", "k"}}), "unknown store handle 999");

  // A closed handle is gone; loading again gives a new one with the saved content.
  h.ok("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  h.ok("plugin:store|save", {{"rid", rid}});
  h.ok("plugin:resources|close", {{"rid", rid}});
  EXPECT_EQ(h.error("plugin:store|keys", {{"rid", rid}}), "unknown store handle " + rid.dump());
  const auto again = h.ok("plugin:store|load", {{"path", "auth.json"}});
  // A new number means that a stale handle cannot reach the reopened store by accident.
  EXPECT_NE(again, rid);
  EXPECT_EQ(h.ok("plugin:store|keys", {{"rid", again}}), json::array({"k"}));
}

TEST_F(StoreTest, DefaultsClearResetAndAutoSave) {
  testing::Harness h(home.path());
  const auto rid = h.ok("plugin:store|load",
                        {{"path", "prefs.json"},
                         {"options", {{"defaults", {{"theme", "dark"}}}, {"autoSave", true}}}});
  // The file does not exist yet, so the value comes from the defaults.
  EXPECT_EQ(h.ok("plugin:store|values", {{"rid", rid}}), json::array({"dark"}));
  h.ok("plugin:store|set", {{"rid", rid}, {"key", "volume"}, {"value", 3}});
  // autoSave wrote the change without a save call.
  const auto file = store_file().parent_path() / "prefs.json";
  EXPECT_EQ(json::parse(std::ifstream(file)), json({{"theme", "dark"}, {"volume", 3}}));
  // clear removes the defaults too, giving length 0; reset then restores them, leaving theme but
  // not volume.
  h.ok("plugin:store|clear", {{"rid", rid}});
  EXPECT_EQ(h.ok("plugin:store|length", {{"rid", rid}}), 0);
  h.ok("plugin:store|reset", {{"rid", rid}});
  EXPECT_EQ(h.ok("plugin:store|entries", {{"rid", rid}}),
            json::array({json::array({"theme", "dark"})}));
  // reset reached the file without a save call as well, so volume is gone there too.
  EXPECT_EQ(json::parse(std::ifstream(file)), json({{"theme", "dark"}}));

  EXPECT_THAT(
      h.error("plugin:store|load", {{"path", "x.json"}, {"options", {{"defaults", "nope"}}}}),
      ::testing::HasSubstr("invalid args `options` for command `plugin:store|load`: "
                           "defaults: invalid type: string \"nope\", expected a map"));
}

}  // namespace
}  // namespace qb
