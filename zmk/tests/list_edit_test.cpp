// The list editors of target properties and the include-option helpers.
#include <gtest/gtest.h>

#include "zmk/list_edit.hpp"

namespace {

using zmk::AssignOp;
using zmk::graph::Texts;

// One edit: applying op with values to before, in place, must give after. The text in what labels
// a failure.
struct EditCase {
  const char* what;
  Texts before;
  AssignOp op;
  Texts values;
  Texts after;
};

// A value starting with ! removes every equal flag, even under Append. The forms -Ia, -I=a and the
// pair -I, a count as the same flag. From -I, -I, a the removal of -Ia takes the last two and
// leaves the first -I alone. Set clears the list and then applies its values in order, so -O1,
// !-O1, -O2 ends as -O2.
TEST(ListEdit, Flags) {
  const EditCase cases[] = {
      {"repeat kept", {"-O2"}, AssignOp::Append, {"-O2"}, {"-O2", "-O2"}},
      {"bang removes all", {"-O2", "-O2"}, AssignOp::Append, {"!-O2"}, {}},
      {"include forms", {"-Ia", "-I", "a", "-I=a", "-Wall"}, AssignOp::Remove, {"-Ia"}, {"-Wall"}},
      {"negated with blank", {"-Ia", "-I", "a", "-I=a", "-Wall"}, AssignOp::Append, {"!-I a"}, {"-Wall"}},
      {"pair found again after a removal", {"-I", "-I", "a"}, AssignOp::Remove, {"-Ia"}, {"-I"}},
      {"remove trims", {"-g", "-O2"}, AssignOp::Remove, {"  -g "}, {"-O2"}},
      {"remove ignores one bang", {"-g", "!-g"}, AssignOp::Remove, {"!-g"}, {"!-g"}},
      {"set empties first", {"-g"}, AssignOp::Set, {"-O1", "!-O1", "-O2"}, {"-O2"}},
      {"set of nothing", {"-g", "-O2"}, AssignOp::Set, {}, {}},
  };
  for (const auto& c : cases) {
    // The editors change the list in place and the cases are const, hence the copy.
    Texts l = c.before;
    zmk::graph::edit_flag_list(l, c.op, c.values);
    EXPECT_EQ(l, c.after) << c.what;
  }
}

TEST(ListEdit, Defines) {
  Texts l = {"FOO=1"};
  // Defines are keyed by the name before the =, so FOO=2 replaces FOO=1 instead of joining it, and
  // a leading -D is stripped. The calls that follow work on the list this one leaves.
  zmk::graph::edit_define_list(l, AssignOp::Append, {"FOO=2", "BAR", "-DBAZ=3"});
  EXPECT_EQ(l, (Texts{"FOO=2", "BAR", "BAZ=3"}));
  zmk::graph::edit_define_list(l, AssignOp::Remove, {"FOO"});
  EXPECT_EQ(l, (Texts{"BAR", "BAZ=3"}));
  zmk::graph::edit_define_list(l, AssignOp::Append, {"!BAR"});
  EXPECT_EQ(l, (Texts{"BAZ=3"}));

  // A leading -D comes off before the ! is looked for. So -D!FOO removes FOO, while !-DFOO asks
  // for a define literally named -DFOO and changes nothing. A replacement keeps its place: B=2
  // stays between A=1 and C.
  const EditCase cases[] = {
      {"bang before -D names -DFOO", {"FOO"}, AssignOp::Append, {"!-DFOO"}, {"FOO"}},
      {"-D before bang", {"FOO"}, AssignOp::Append, {"-D!FOO"}, {}},
      {"removing with a value removes every value", {"FOO", "FOO=1", "BAR"}, AssignOp::Remove, {"FOO=9"}, {"BAR"}},
      {"-D alone is empty", {}, AssignOp::Append, {"-D"}, {""}},
      {"replaced in place", {"A=1", "B", "C"}, AssignOp::Append, {"B=2"}, {"A=1", "B=2", "C"}},
      {"no trimming", {"FOO"}, AssignOp::Remove, {" FOO"}, {"FOO"}},
  };
  for (const auto& c : cases) {
    Texts d = c.before;
    zmk::graph::edit_define_list(d, c.op, c.values);
    EXPECT_EQ(d, c.after) << c.what;
  }
}

// Names are kept without repeats. Only removal trims blanks, so adding " m" next to "m" gives two
// entries, and removing a name that is not there does nothing.
TEST(ListEdit, Names) {
  const EditCase cases[] = {
      {"no repeats", {"m"}, AssignOp::Append, {"m", "gem"}, {"m", "gem"}},
      {"bang trims the rest", {"m", "gem"}, AssignOp::Append, {"! m "}, {"gem"}},
      {"adding does not trim", {"m"}, AssignOp::Append, {" m"}, {"m", " m"}},
      {"remove", {"a", "b"}, AssignOp::Remove, {"!a", "c"}, {"b"}},
  };
  for (const auto& c : cases) {
    Texts l = c.before;
    zmk::graph::edit_name_list(l, c.op, c.values);
    EXPECT_EQ(l, c.after) << c.what;
  }
}

TEST(ListEdit, PathsWindows) {
  auto w = fs::Flavor::windows();
  Texts l;
  // Both texts normalize to the same directory, so one entry is added.
  zmk::graph::edit_path_list(w, l, AssignOp::Append, {"inc", "src/../inc/"}, "C:\\proj");
  EXPECT_EQ(l, (Texts{"C:\\proj\\inc"}));
  // Removal trims the blanks and resolves against the base before comparing.
  zmk::graph::edit_path_list(w, l, AssignOp::Remove, {"  inc  "}, "C:\\proj");
  EXPECT_EQ(l, Texts{});
  // Empty text resolves to the base itself. The second path names the same directory, as the case
  // of a drive letter does not count, and the first spelling stays.
  zmk::graph::edit_path_list(w, l, AssignOp::Append, {"", "c:/proj"}, "C:\\proj");
  EXPECT_EQ(l, (Texts{"C:\\proj"}));
  zmk::graph::edit_path_list(w, l, AssignOp::Append, {"!C:/PROJ/./"}, "C:\\proj");
  EXPECT_EQ(l, (Texts{"C:\\proj"})) << "names compare byte for byte";
  zmk::graph::edit_path_list(w, l, AssignOp::Set, {}, "C:\\proj");
  EXPECT_EQ(l, Texts{});
}

TEST(ListEdit, PathsPosix) {
  auto p = fs::Flavor::posix();
  Texts l;
  // Under this flavour too, a backslash written in a path list separates: sub\x becomes sub/x.
  zmk::graph::edit_path_list(p, l, AssignOp::Append, {"inc", "src/../inc/", "/usr/inc", "sub\\x"}, "/proj");
  EXPECT_EQ(l, (Texts{"/proj/inc", "/usr/inc", "/proj/sub/x"}));
  // The path is absolute, so the different base has no influence on what is removed.
  zmk::graph::edit_path_list(p, l, AssignOp::Append, {"!/proj/inc"}, "/other");
  EXPECT_EQ(l, (Texts{"/usr/inc", "/proj/sub/x"}));
}

// Option names are case-sensitive: -Isystem is -I with the directory system. A missing or blank
// directory gives no result, nor does -I-x, while -iquote=-x yields a directory that still holds
// its equals sign.
TEST(ListEdit, ParseIncludeOption) {
  struct Case {
    const char* text;
    const char* flag;  // nullptr: not an include option
    const char* dir;
  };
  const Case cases[] = {
      {"-Iinc", "-I", "inc"},          {"-I inc", "-I", "inc"},       {"-I=inc", "-I", "inc"},
      {"-isystemfoo", "-isystem", "foo"}, {"-Isystem", "-I", "system"}, {"-I-x", nullptr, nullptr},
      {"-I", nullptr, nullptr},        {"-I  ", nullptr, nullptr},    {"-iquote=-x", "-iquote", "=-x"},
      {"-idirafter=d", "-idirafter", "d"}, {"-iquote q", "-iquote", "q"}, {"-O2", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = zmk::graph::parse_include_option(c.text);
    if (!c.flag) {
      EXPECT_FALSE(r.has_value()) << c.text;
      continue;
    }
    // Stops here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->first, c.flag) << c.text;
    EXPECT_EQ(r->second, c.dir) << c.text;
  }
}

TEST(ListEdit, ResolveFlagIncludeDirs) {
  struct Case {
    Texts in;
    Texts out;
  };
  // Resolved directories use forward slashes even for Windows. An -I stays in one element with its
  // directory, whereas -iquote=q becomes two. A negated pair such as ! -I, inc is joined into a
  // single element, so that the ! covers option and directory together.
  const Case windows[] = {
      {{"-Iinc"}, {"-IC:/proj/inc"}},
      {{"-isystem", "sys"}, {"-isystem", "C:/proj/sys"}},
      {{"-iquote=q"}, {"-iquote", "C:/proj/q"}},
      {{"!-I inc"}, {"!-I C:/proj/inc"}},
      {{"! -I", "inc"}, {"!-I C:/proj/inc"}},
      {{"-I"}, {"-I"}},
      {{"-O2"}, {"-O2"}},
      {{"!-O2"}, {"!-O2"}},
  };
  // The first input element labels a failure, so a case needs at least one.
  for (const auto& c : windows)
    EXPECT_EQ(zmk::graph::resolve_flag_include_dirs(fs::Flavor::windows(), c.in, "C:\\proj"), c.out)
        << c.in[0];
  EXPECT_EQ(zmk::graph::resolve_flag_include_dirs(fs::Flavor::posix(), {"-I../x", "-I", "/abs"}, "/p/q"),
            (Texts{"-I/p/x", "-I", "/abs"}));

  // The negated form read back by the flag editor removes every form.
  Texts l = {"-I/p/inc", "-I", "/p/inc", "-I=/p/inc", "-g"};
  // !-Iinc becomes !-I /p/inc, which the editor must read as the same directory in all three
  // spellings; only -g is left.
  zmk::graph::edit_flag_list(l, AssignOp::Append,
                             zmk::graph::resolve_flag_include_dirs(fs::Flavor::posix(), {"!-Iinc"}, "/p"));
  EXPECT_EQ(l, (Texts{"-g"}));
}

}  // namespace
