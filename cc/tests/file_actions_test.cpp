// File actions and staging on an in-memory file system: placeholder
// substitution, the "#cmakedefine" lines of a configured template, copies
// with and without a base directory, staging, every message, and that an
// unchanged destination is not written again.
#include "zmk/file_actions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fs/mem_fs.hpp"

namespace cc::actions {
namespace {

// The tests hand file actions and staging requests to an in-memory POSIX file system and compare
// the returned status and the files left behind as text. The fixture below holds that file system,
// and its helpers fill it, read it back and make chosen paths refuse writes. Several tests share
// one pattern: run an action, forbid writes to its destinations, run it again and expect success,
// which is possible only if unchanged content is left alone. The substitution tests need no file
// system and run tables of template, variables and expected text.
struct Files {
  fs::MemFs fs{fs::Flavor::posix()};

  // The parent is the part of the path before its last slash and is made first, so a test can name
  // deep paths at once. A path without a slash would be taken whole as the directory, so callers
  // pass absolute paths.
  void put(const std::string& path, std::string_view text) {
    (void)fs.create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs.write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // A read that fails for whatever reason gives the text "<missing>", so a comparison with the
  // expected content fails with a readable value and an error result is never dereferenced.
  std::string get(const std::string& path) {
    auto text = fs.read_to_string(path);
    return text ? *text : "<missing>";
  }
  // Every later write to `path` fails: an action that writes it anyway
  // reports an error.
  void forbid_writes(const std::string& path) {
    fs.fault()->add_rule(fs::FaultRule(fs::FaultOp::Write, fs::IoErrorKind::Other, path));
  }
};

// Success and failure both become text, so a test that expects "<ok>" prints the error message
// when the action fails.
std::string message_of(const Status& s) { return s ? "<ok>" : s.error().message; }

TEST(FileActions, SubstituteVars) {
  struct Case {
    const char* text;
    ConfigureVars vars;
    const char* expected;
  };
  // In "a@b@C@" the text "@b@" is no known variable, so its second "@" must stay free to open
  // "@C@"; with C as 1 the result is "a@b1". In the rescanning cases A inserts "@B@", and that
  // text stays although B has a value. Names are case-sensitive, and an unknown name keeps its
  // whole placeholder.
  const Case cases[] = {
      {"v=@V@ w=${V}", {{"V", "2"}}, "v=2 w=2"},
      {"@V@@V@${V}${V}", {{"V", "x"}}, "xxxx"},
      {"$V @V ${V @V}", {{"V", "x"}}, "$V @V ${V @V}"},
      {"@W@ ${W}", {{"V", "x"}}, "@W@ ${W}"},
      {"@v@", {{"V", "x"}}, "@v@"},
      // Inserted values are not scanned again, whatever order the names take.
      {"@A@", {{"A", "@B@"}, {"B", "x"}}, "@B@"},
      {"@B@", {{"A", "x"}, {"B", "@A@"}}, "@A@"},
      {"${A}", {{"A", "${B}"}, {"B", "x"}}, "${B}"},
      // An "@" that opens no variable's placeholder is text.
      {"a@b@C@", {{"C", "1"}}, "a@b1"},
      {"mail@host @N@", {{"N", "n"}}, "mail@host n"},
      {"@N", {{"N", "n"}}, "@N"},
      {"no vars @N@", {}, "no vars @N@"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_vars(c.text, c.vars), c.expected) << c.text;
}

TEST(FileActions, ConfigureText) {
  struct Case {
    const char* what;
    const char* text;
    ConfigureVars vars;
    const char* expected;
  };
  // The values that undefine a name are the exact texts "0", "FALSE" and the empty one; "off" and
  // " 0" define it, the latter with two blanks in the output because the value keeps its own. When
  // words follow the name, the variable decides only between define and undef: VERSION is 1, but
  // "@V@" supplies the 2 in "#define VERSION 2". Each line keeps its own ending, and a last line
  // without one gains none.
  const Case cases[] = {
      {"value 1", "#cmakedefine HAVE_X\n", {{"HAVE_X", "1"}}, "#define HAVE_X 1\n"},
      {"value FALSE", "#cmakedefine HAVE_X\n", {{"HAVE_X", "FALSE"}}, "/* #undef HAVE_X */\n"},
      {"value 0", "#cmakedefine HAVE_X\n", {{"HAVE_X", "0"}}, "/* #undef HAVE_X */\n"},
      {"value empty", "#cmakedefine HAVE_X\n", {{"HAVE_X", ""}}, "/* #undef HAVE_X */\n"},
      {"value off", "#cmakedefine HAVE_X\n", {{"HAVE_X", "off"}}, "#define HAVE_X off\n"},
      {"value not trimmed", "#cmakedefine HAVE_X\n", {{"HAVE_X", " 0"}}, "#define HAVE_X  0\n"},
      {"missing variable", "#cmakedefine HAVE_X\n", {}, "/* #undef HAVE_X */\n"},
      {"remaining words", "#cmakedefine VERSION @V@\n", {{"VERSION", "1"}, {"V", "2"}}, "#define VERSION 2\n"},
      {"remaining words joined", "#cmakedefine X  a \t b\n", {{"X", "1"}}, "#define X a b\n"},
      {"remaining words, undefined", "#cmakedefine X a b\n", {{"X", "0"}}, "/* #undef X */\n"},
      {"indented", "  \t#cmakedefine X\n  int a;\n", {{"X", "1"}}, "#define X 1\n  int a;\n"},
      {"no name", "#cmakedefine   \n", {{"X", "1"}}, "#cmakedefine   \n"},
      {"word joined to the directive", "#cmakedefineX\n", {{"X", "1"}}, "#define X 1\n"},
      {"crlf endings", "#cmakedefine A\r\n#cmakedefine B\r\nx @A@\r\n", {{"A", "1"}},
       "#define A 1\r\n/* #undef B */\r\nx 1\r\n"},
      {"last line without an ending", "x\n#cmakedefine A", {{"A", "yes"}}, "x\n#define A yes"},
      {"other lines", "a ${A}\n@A@ b", {{"A", "1"}}, "a 1\n1 b"},
      {"empty template", "", {{"A", "1"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(configure_text(c.text, c.vars), c.expected) << c.what;
}

TEST(FileActions, ConfigureWritesOnceAndLaterPairsWin) {
  Files f;
  f.put("/p/v.h.in", "#define V @V@\n#cmakedefine HAVE_Y\n");
  // V appears twice in the list and the later pair must win, so the header reads "#define V 2".
  const zmk::FileAction action = zmk::ConfigureFile{"/p/v.h.in", "/p/gen/v.h", {{"V", "1"}, {"HAVE_Y", "1"}, {"V", "2"}}};
  EXPECT_EQ(message_of(run_file_actions(f.fs, action)), "<ok>");
  EXPECT_EQ(f.get("/p/gen/v.h"), "#define V 2\n#define HAVE_Y 1\n");
  // From here a write to the header fails, so the second run can succeed only by comparing the
  // result with the existing file first.
  f.forbid_writes("/p/gen/v.h");
  EXPECT_EQ(message_of(run_file_actions(f.fs, action)), "<ok>") << "an unchanged result is not written again";
  // Without the HAVE_Y line the result differs from the file, so the action has to write and runs
  // into the rule. This also proves that the rule works and that the success before it was no
  // accident.
  f.put("/p/v.h.in", "#define V @V@\n");
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the text; the file system's own words follow it.
  EXPECT_EQ(message_of(run_file_actions(f.fs, action)).rfind("failed to write '/p/gen/v.h': ", 0), 0u)
      << "a changed result is written";
}

TEST(FileActions, WriteFile) {
  Files f;
  // Neither "/p/a" nor "/p/a/b" exists yet; the action has to make both before it writes.
  const zmk::FileAction action = zmk::WriteFile{"/p/a/b/c.h", "int x;\n"};
  EXPECT_EQ(message_of(run_file_actions(f.fs, action)), "<ok>");
  EXPECT_EQ(f.get("/p/a/b/c.h"), "int x;\n");
  f.forbid_writes("/p/a/b/c.h");
  EXPECT_EQ(message_of(run_file_actions(f.fs, action)), "<ok>");
}

TEST(FileActions, CopyFiles) {
  struct Case {
    const char* what;
    std::optional<std::string> base_dir;
    bool flatten;
    std::vector<std::pair<std::string, std::string>> expected;  // destination, content
  };
  // With the base directory "/p/src" the source "/p/src/a/b.h" keeps its remainder "a/b.h" and
  // lands in "/p/out/a/b.h". "/p/top.h" lies outside the base and falls back to its bare file
  // name. Flattening, or having no base directory, gives the bare name for each source.
  const Case cases[] = {
      {"base dir", "/p/src", false, {{"/p/out/a/b.h", "b"}, {"/p/out/c.h", "c"}, {"/p/out/top.h", "t"}}},
      {"flatten over a base dir", "/p/src", true, {{"/p/out/b.h", "b"}, {"/p/out/c.h", "c"}, {"/p/out/top.h", "t"}}},
      {"no base dir", std::nullopt, false, {{"/p/out/b.h", "b"}, {"/p/out/c.h", "c"}, {"/p/out/top.h", "t"}}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh file system, because the write rules and copies of one case would
    // change the outcome of the next.
    Files f;
    f.put("/p/src/a/b.h", "b");
    f.put("/p/src/c.h", "c");
    f.put("/p/top.h", "t");
    const zmk::FileAction action =
        zmk::CopyFiles{{"/p/src/a/b.h", "/p/src/c.h", "/p/top.h"}, "/p/out", c.base_dir, c.flatten};
    EXPECT_EQ(message_of(run_file_actions(f.fs, action)), "<ok>") << c.what;
    for (const auto& [path, text] : c.expected) EXPECT_EQ(f.get(path), text) << c.what << ": " << path;
    for (const auto& [path, text] : c.expected) f.forbid_writes(path);
    EXPECT_EQ(message_of(run_file_actions(f.fs, action)), "<ok>") << c.what << ": copied again";
  }
}

TEST(FileActions, Staging) {
  Files f;
  f.put("/p/build/lib.a", "A");
  f.put("/p/build/x/APP.PRG", "P");
  // Staging drops the directories of its sources: "/p/build/x/APP.PRG" goes to
  // "/p/dist/bin/APP.PRG", beside lib.a from another directory.
  EXPECT_EQ(message_of(stage_files(f.fs, {{"/p/build/lib.a", "/p/build/x/APP.PRG"}, "/p/dist/bin"})), "<ok>");
  EXPECT_EQ(f.get("/p/dist/bin/lib.a"), "A");
  EXPECT_EQ(f.get("/p/dist/bin/APP.PRG"), "P");
  f.forbid_writes("/p/dist/bin/*");
  EXPECT_EQ(message_of(stage_files(f.fs, {{"/p/build/lib.a", "/p/build/x/APP.PRG"}, "/p/dist/bin"})), "<ok>");
}

TEST(FileActions, Messages) {
  struct Case {
    const char* what;
    // The action gets the fixture itself, so a case can add files or write rules of its own before
    // it runs.
    std::function<Status(Files&)> act;
    const char* message;  // the whole message, or its start before the file system's text
    bool whole;
  };
  const Case cases[] = {
      {"template", [](Files& f) { return run_file_actions(f.fs, zmk::ConfigureFile{"/p/none.in", "/p/o.h", {}}); },
       "file_configure: failed to read template '/p/none.in': ", false},
      {"copy destination",
       [](Files& f) { return run_file_actions(f.fs, zmk::CopyFiles{{"/p/a.h"}, "/p/file/sub", std::nullopt, false}); },
       "files_copy: failed to create destination directory '/p/file/sub': ", false},
      {"copy read", [](Files& f) { return run_file_actions(f.fs, zmk::CopyFiles{{"/p/none.h"}, "/p/o", std::nullopt, false}); },
       "files_copy: failed to read '/p/none.h': ", false},
      {"copy into a file",
       [](Files& f) {
         // "/p/d" is a plain file from the common setup. Below the base "/p/src" the source is
         // "d/x.h", so the copy needs a directory "/p/d" and fails there, after the destination
         // "/p" itself was accepted. That separates this message from the one about the
         // destination directory.
         f.put("/p/src/d/x.h", "x");
         return run_file_actions(f.fs, zmk::CopyFiles{{"/p/src/d/x.h"}, "/p", std::string("/p/src"), false});
       },
       "files_copy: failed to create directory '/p/d': ", false},
      {"write below a file", [](Files& f) { return run_file_actions(f.fs, zmk::WriteFile{"/p/file/x.h", "x"}); },
       "failed to create directory '/p/file': ", false},
      {"write refused",
       [](Files& f) {
         // The parent "/p" exists already, so the write is the step that fails, not the making of
         // a directory.
         f.forbid_writes("/p/w.h");
         return run_file_actions(f.fs, zmk::WriteFile{"/p/w.h", "x"});
       },
       "failed to write '/p/w.h': ", false},
      {"stage directory", [](Files& f) { return stage_files(f.fs, {{"/p/a.h"}, "/p/file"}); },
       "files_stage: failed to create directory '/p/file': ", false},
      {"stage read", [](Files& f) { return stage_files(f.fs, {{"/p/a.h", "/p/none"}, "/p/s"}); },
       "files_stage: failed to read '/p/none': ", false},
  };
  for (const Case& c : cases) {
    // The setup puts plain files at "/p/file" and "/p/d", where some cases need directories, and
    // one readable source at "/p/a.h".
    Files f;
    f.put("/p/a.h", "a");
    f.put("/p/file", "not a directory");
    f.put("/p/d", "not a directory");
    const std::string m = message_of(c.act(f));
    if (c.whole) {
      EXPECT_EQ(m, c.message) << c.what;
    } else {
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << ": " << m;
      // A message that only equals the expected start would have lost the reason, so it must be
      // strictly longer.
      EXPECT_GT(m.size(), std::string_view(c.message).size()) << c.what << ": the file system's text follows";
    }
  }
  // Files written before a failure stay.
  Files f;
  f.put("/p/a.h", "a");
  // The readable source comes first in the list, so it has been staged by the time "/p/none"
  // fails. The sources are handled one after another and a failure undoes nothing.
  EXPECT_FALSE(stage_files(f.fs, {{"/p/a.h", "/p/none"}, "/p/s"}));
  EXPECT_EQ(f.get("/p/s/a.h"), "a");
}

}  // namespace
}  // namespace cc::actions
