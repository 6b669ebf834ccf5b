// Path arithmetic and the base-directory numbers the interface relies on.

#include <gtest/gtest.h>

#include "services/path.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using nlohmann::json;

// Sends path commands through the bridge and compares the answers with fixed values. One table
// covers the text operations, whose sample paths need not exist on disk; the tests after it map
// directory numbers to folders below a home directory. The last one calls the resolver directly
// with a changed set of folders, since the harness builds its own.
struct PathCase {
  const char* command;
  json args;
  json expected;  // a string for an error: the error must contain it (see `fails`)
  bool fails = false;
};

class PathOperations : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOperations, Answer) {
  const PathCase& c = GetParam();
  testing::TempDir home;
  testing::Harness h(home.path());
  auto o = h.call(std::string("plugin:path|") + c.command, c.args);
  if (c.fails) {
    // ASSERT ends the test on a wrong outcome, since the error text means nothing after a success.
    ASSERT_FALSE(o.ok) << o.value;
    EXPECT_NE(o.error.find(c.expected.get<std::string>()), std::string::npos) << o.error;
  } else {
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, c.expected);
  }
}

// normalize drops empty and dot parts and lets .. remove the part before it: /a//b/./c/../d/
// becomes /a/b/d. At the root .. has no effect, but in a relative path a leading .. stays, so
// ../a/../../b gives ../../b. join keeps /b below a, while resolve starts over at /abs. basename
// strips the extension given with or without its dot, yet leaves .csv whole where nothing else
// would remain. A leading dot alone, as in .bashrc, makes no extension.
INSTANTIATE_TEST_SUITE_P(
    Table, PathOperations,
    ::testing::Values(
        PathCase{"normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d"},
        PathCase{"normalize", {{"path", "/../../x"}}, "/x"},
        PathCase{"normalize", {{"path", "../a/../../b"}}, "../../b"},
        PathCase{"normalize", {{"path", "a/.."}}, "."}, PathCase{"normalize", {{"path", ""}}, "."},
        PathCase{"join", {{"paths", {"/a", "b/", "../c", "d.txt"}}}, "/a/c/d.txt"},
        PathCase{"join", {{"paths", {"a", "/b"}}}, "a/b"},
        PathCase{"join", {{"paths", json::array()}}, "."},
        PathCase{"join", {{"paths", {"a", 1}}}, "expected a sequence of strings", true},
        PathCase{"resolve", {{"paths", {"x", "/abs", "y/../z"}}}, "/abs/z"},
        PathCase{"basename", {{"path", "/a/b/report.csv"}}, "report.csv"},
        PathCase{"basename", {{"path", "/a/b/"}}, "b"},
        PathCase{"basename", {{"path", "/a/report.csv"}, {"ext", "csv"}}, "report"},
        PathCase{"basename", {{"path", "/a/report.csv"}, {"ext", ".csv"}}, "report"},
        PathCase{"basename", {{"path", "/a/.csv"}, {"ext", ".csv"}}, ".csv"},
        PathCase{"basename", {{"path", "/"}}, "no file name", true},
        PathCase{"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
        PathCase{"dirname", {{"path", "/a"}}, "/"}, PathCase{"dirname", {{"path", "a"}}, "."},
        PathCase{"dirname", {{"path", "a//b//"}}, "a"},
        PathCase{"dirname", {{"path", "/"}}, "no parent", true},
        PathCase{"extname", {{"path", "/a/b.tar.gz"}}, "gz"},
        PathCase{"extname", {{"path", "/a/.bashrc"}}, "no extension", true},
        PathCase{"extname", {{"path", "/a.b/c"}}, "no extension", true},
        PathCase{"is_absolute", {{"path", "/x"}}, true},
        PathCase{"is_absolute", {{"path", "x/y"}}, false},
        PathCase{"is_absolute", {{"path", ""}}, false}));

TEST(BaseDirectories, NumbersNameTheApplicationsFolders) {
  testing::TempDir home;
  testing::Harness h(home.path());
  const std::string r = home.path().string();
  struct Case {
    int number;
    std::string path;
  };
  // 14 and 15 name the same folder, and the logs of 17 lie under .local/state, not with the data.
  for (const Case& c : {
           Case{2, r + "/.cache"},
           Case{3, r + "/.config"},
           Case{4, r + "/.local/share"},
           Case{6, r + "/Documents"},
           Case{7, r + "/Downloads"},
           Case{12, r + "/tmp"},
           Case{13, r + "/.config/com.quorbell.desktop"},
           Case{14, r + "/.local/share/com.quorbell.desktop"},
           Case{15, r + "/.local/share/com.quorbell.desktop"},
           Case{16, r + "/.cache/com.quorbell.desktop"},
           Case{17, r + "/.local/state/com.quorbell.desktop/logs"},
           Case{20, r + "/.local/share/fonts"},
           Case{21, r},
       }) {
    EXPECT_EQ(h.ok("plugin:path|resolve_directory", {{"directory", c.number}}), c.path) << c.number;
  }
  EXPECT_EQ(h.ok("plugin:path|resolve_directory", {{"directory", 14}, {"path", "auth.json"}}),
            r + "/.local/share/com.quorbell.desktop/auth.json");
  // 0 must be refused like any unknown number, not fall back to a default folder.
  EXPECT_EQ(h.error("plugin:path|resolve_directory", {{"directory", 0}}),
            "unknown base directory 0");
  EXPECT_EQ(h.error("plugin:path|resolve_directory", {{"directory", 24}}),
            "unknown base directory 24");
}

TEST(BaseDirectories, MissingUserFolderIsAnError) {
  services::Dirs dirs = services::Dirs::under("/home/u", "com.quorbell.desktop");
  // Emptying the path makes a known number unavailable, which has its own message, apart from the
  // one for an unknown number.
  dirs.audio.clear();
  auto r = services::resolve_base_directory(dirs, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "base directory 1 is not available");
}

}  // namespace
}  // namespace qb
