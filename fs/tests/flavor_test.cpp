// The flavour rules: GEMDOS name checks, absolute paths and name folding.
#include "fs/flavor.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

// The two switches are strict 8.3 checking and drive letters, in that order, as the text checked
// in FlavorDebug shows. The fourth combination, loose names with drives, is built inline in its
// one row.
const Flavor kStrictDrives = Flavor::atari_tos(true, true);
const Flavor kLooseNoDrives = Flavor::atari_tos(false, false);
const Flavor kStrictNoDrives = Flavor::atari_tos(true, false);

struct NameCase {
  Flavor flavor;
  const char* path;
  // Compared as a whole, so the wording, the quoted name and the count are all part of what is
  // checked.
  const char* error;  // nullptr: accepted
};

TEST(ValidatePath, AcceptsOrNamesTheBrokenRule) {
  // Drives end at P: "P:/X" passes and "Q:/X" fails, and the message gives the letter in upper
  // case even for "q:/x". With drives off, a leading "C:" is refused, yet the colon in "/DIR/A:B"
  // passes because it is not at the start of the path.
  const NameCase cases[] = {
      {kStrictDrives, "C:/AUTO/DESKTOP.INF", nullptr},
      {kStrictDrives, "c:/auto", nullptr},
      {kStrictDrives, "Q:/X", "Invalid Atari GEMDOS drive letter: Q:"},
      {kStrictDrives, "q:/x", "Invalid Atari GEMDOS drive letter: Q:"},
      {kStrictDrives, "P:/X", nullptr},
      {kStrictDrives, "A:", nullptr},
      {kLooseNoDrives, "C:FOO", "Drive letters disabled under this Atari TOS flavor configuration"},
      {kLooseNoDrives, "/LONGNAMEFILE.TEXT", nullptr},
      {Flavor::atari_tos(false, true), "Z:/LONGNAMEFILE.TEXT",
       "Invalid Atari GEMDOS drive letter: Z:"},
      {kStrictNoDrives, "README.TXT.BAK",
       "Atari 8.3 filename cannot contain multiple dots: 'README.TXT.BAK'"},
      {kStrictNoDrives, "LONGFILENAME",
       "Atari 8.3 filename stem must be 1..8 chars (got 12 chars in 'LONGFILENAME')"},
      {kStrictNoDrives, "FOO.TEXT",
       "Atari 8.3 filename extension must be 1..3 chars (got 4 chars in 'TEXT')"},
      {kStrictNoDrives, "/D/A B", "Invalid character in Atari GEMDOS filename: 'A B'"},
      {kStrictNoDrives, "A+B", "Invalid character in Atari GEMDOS filename: 'A+B'"},
      // The character check runs before the dot count.
      {kStrictNoDrives, "A.B.C?", "Invalid character in Atari GEMDOS filename: 'A.B.C?'"},
      {kStrictNoDrives, "/DIR/A:B", nullptr},
      {kStrictNoDrives, "/DIR/../FILE.C", nullptr},
      {kStrictNoDrives, "./A\\B.C//", nullptr},
      {kStrictNoDrives, ".PROFILE",
       "Atari 8.3 filename stem must be 1..8 chars (got 0 chars in '')"},
      {kStrictNoDrives, "FOO.",
       "Atari 8.3 filename extension must be 1..3 chars (got 0 chars in '')"},
      {kStrictNoDrives, "12345678.123", nullptr},
      {kStrictNoDrives, "a~b\x7f.c", nullptr},
      // Lengths are bytes: four two-byte letters plus one fill nine bytes.
      {kStrictNoDrives, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4x",
       "Atari 8.3 filename stem must be 1..8 chars (got 9 chars in "
       "'\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4x')"},
      // The first bad piece wins.
      {kStrictNoDrives, "/TOOLONGNAME/A B",
       "Atari 8.3 filename stem must be 1..8 chars (got 11 chars in 'TOOLONGNAME')"},
      {Flavor::posix(), "Q:/x/a very long name.with.dots", nullptr},
      {Flavor::windows(), "Q:/x/a very long name.with.dots", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug(c.flavor) + " " + c.path);
    auto r = validate_path(c.flavor, c.path);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(r.ok()) << r.error().text();
    } else {
      // A fatal check: it leaves the test here, before error() is asked of a result that holds
      // none. Rows after it are then not run.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidFilename);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

struct AbsCase {
  Flavor flavor;
  const char* cwd;
  const char* path;
  const char* expected;
};

TEST(AbsolutePath, JoinsAndNormalises) {
  const Flavor P = Flavor::posix(), W = Flavor::windows();
  // Under posix, ".." stays in a path without a drive ("/a/../b"), since dropping it could change
  // the meaning when a is a link. Behind a drive or a share it is folded, and it stops at the
  // root: "C:/.." gives "C:/". A rooted path takes its prefix from cwd, so "C:/work" with "/x"
  // gives "C:/x", while "D:y" ignores cwd altogether.
  const AbsCase cases[] = {
      {P, "/", "x/y", "/x/y"},
      {P, "/", "", "/"},
      {P, "/", ".", "/"},
      {P, "/", "/a/./b//c", "/a/b/c"},
      {P, "/", "/a/../b", "/a/../b"},
      {P, "/", "..", "/.."},
      {P, "/work", "../x", "/work/../x"},
      {P, "/work", "/x", "/x"},
      {P, "/work/", "x", "/work/x"},
      {P, "C:/work", "/x", "C:/x"},
      {P, "C:/work", "x", "C:/work/x"},
      {P, "C:/work", "D:y", "D:/y"},
      {P, "/", "C:/A/../B", "C:/B"},
      {P, "/", "C:/..", "C:/"},
      {P, "/", "C:X", "C:/X"},
      {P, "/", "C:", "C:"},
      {P, "/", "c:/x", "c:/x"},
      {P, "C:", "x", "C:/x"},
      {P, "/", "a\\b", "/a/b"},
      {W, "/", "\\dir\\file", "/dir/file"},
      {W, "C:/work", "..\\x", "C:/x"},
      {W, "/", "//server/share/a/../b", "//server/share/b"},
      {W, "//server/share/w", "/x", "//server/share/x"},
      {W, "//server/share/w", "x", "//server/share/w/x"},
      {Flavor::atari_tos(true, true), "A:/", "auto\\x.prg", "A:/auto/x.prg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + " + " + c.path);
    EXPECT_EQ(absolute_path(c.flavor, c.cwd, c.path), c.expected);
  }
}

TEST(NormalizeName, FoldsAsciiOnlyOutsidePosix) {
  EXPECT_EQ(normalize_name(Flavor::posix(), "foo.c"), "foo.c");
  EXPECT_EQ(normalize_name(Flavor::windows(), "foo.c"), "FOO.C");
  EXPECT_EQ(normalize_name(kStrictDrives, "foo.c"), "FOO.C");
  for (Flavor f : {Flavor::posix(), Flavor::windows(), kStrictDrives}) {
    // These two bytes are one non-ASCII letter in UTF-8. Folding must leave bytes above 0x7f
    // alone, or the name would turn into a different or broken one.
    EXPECT_EQ(normalize_name(f, "\xc3\xa4"), "\xc3\xa4");
  }
}

// ValidatePath puts the same text in its trace, so it tells which switches a failing row used.
TEST(FlavorDebug, NamesVariantAndSwitches) {
  EXPECT_EQ(debug(Flavor::posix()), "Posix");
  EXPECT_EQ(debug(Flavor::windows()), "Windows");
  EXPECT_EQ(debug(Flavor::atari_tos(true, false)),
            "AtariTos { strict_8_3: true, drive_letters: false }");
}

}  // namespace
}  // namespace fs
