// Tests of temporary files and directories: the TempSpec check, in-memory
// names (plain and strict 8.3), the host's temporary files through RealFs,
// and the guards' keep, persist, close and release on host and in-memory
// artefacts.
#include "fs/temp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/real_fs.hpp"
#include "real_fs_posix.hpp"
#include "traits_stub_fs.hpp"

namespace fs {
namespace {

// A scratch directory that the host's temporary files go into.
class Scratch {
 public:
  // mkdtemp overwrites the trailing X characters in place, so the template has to be a writable
  // array and not a string literal. The pointer it returns points into that array, and the
  // assignment to root_ copies the text before the array goes out of scope.
  Scratch() {
    char tmpl[] = "/tmp/kz-temp-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  // The tests declare their Scratch first, so it is destroyed last: guards declared after it
  // release their artefacts while the directory still exists. The removal result is dropped
  // because a destructor cannot return it.
  ~Scratch() { (void)host::remove_dir_all(root_); }
  const std::string& root() const { return root_; }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_;
};

// Uses lstat so that a symbolic link counts by itself, even when its target is gone. A failing
// lstat reads as absent, whatever the errno.
bool on_host(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The default hint and suffix repeat the TempSpec defaults that TempSpec.DefaultValue pins down,
// so a call with the parent alone differs from a default spec in the parent only.
TempSpec spec_in(const std::string& parent, std::string hint = "kz-fs-", std::string suffix = "") {
  TempSpec s;
  s.hint = std::move(hint);
  s.suffix = std::move(suffix);
  s.parent = parent;
  return s;
}

TEST(TempSpec, DefaultValue) {
  const TempSpec s;
  EXPECT_EQ(s.hint, "kz-fs-");
  EXPECT_EQ(s.suffix, "");
  // An absent parent is a case of its own: create_temp_file then uses the host's directory for
  // temporary files, as NamesDifferAndParentsResolve checks.
  EXPECT_FALSE(s.parent.has_value());
}

// Sends each bad spec through the direct check, the in-memory naming and both host creation calls,
// which must all give the same text. The backslash is refused although POSIX allows it in a file
// name.
TEST(TempSpec, PathSeparatorsAreRefused) {
  struct Case {
    std::string hint, suffix, message;
  };
  // The message says "hint" for a bad suffix too, as the third row shows. When both parts are bad,
  // the hint is the one quoted: 'bad/' and not 'bad/too'.
  const Case cases[] = {
      {"a/b", "", "temp name hint 'a/b' contains a path separator"},
      {"a\\b", "", "temp name hint 'a\\b' contains a path separator"},
      {"ok", ".o\\x", "temp name hint '.o\\x' contains a path separator"},
      {"bad/", "bad/too", "temp name hint 'bad/' contains a path separator"},
  };
  Scratch t;
  RealFs fs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempSpec s = spec_in(t.root(), c.hint, c.suffix);
    auto r = check_temp_spec(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(make_temp_name(s, false, 0).error().text(), c.message);
    EXPECT_EQ(fs.create_temp_file(s).error().text(), c.message);
    EXPECT_EQ(fs.create_temp_dir(s).error().text(), c.message);
  }
  // Looks at the directory after all the refusals, to show that the spec is checked before
  // something is made on the host.
  EXPECT_TRUE(fs.read_dir(t.root())->empty()) << "nothing was created";
  EXPECT_TRUE(check_temp_spec(TempSpec{}).ok());
}

TEST(TempNames, InMemoryNames) {
  struct Case {
    std::string hint, suffix;
    bool strict;
    std::uint64_t v;
    std::string want;  // a name, or the error text
    // Rows that expect a name leave this at its default; the refused rows set it to false.
    bool ok = true;
  };
  // In strict rows the counter and the suffix's stem part are kept whole, and the hint is cut to
  // what remains of eight characters. With "kz-fs-" and 12345, three remain, giving "KZ-12345";
  // with "abc.tar.gz" and 1, four remain, giving "KZ-F1ABC", and the extension is cut to "TAR". A
  // hint of dots alone is replaced by "KZFS", and a suffix ending in a dot adds no extension.
  // "abcd.e" with 12345 needs 4 + 5 = 9 characters, so it is refused.
  const Case cases[] = {
      {"kz-fs-", "", false, 0, "kz-fs-0"},
      {"kz-fs-", ".o", false, 17, "kz-fs-17.o"},
      {"", "", false, 5, "5"},
      {"kz-fs-", "", true, 0, "KZ-FS-0"},
      {"kz-fs-", "", true, 12345, "KZ-12345"},
      {"kz-fs-", ".o", true, 7, "KZ-FS-7.O"},
      {"kz-fs-", "abc.tar.gz", true, 1, "KZ-F1ABC.TAR"},
      {"....", "", true, 3, "KZFS3"},
      {"obj_", ".s", true, 12, "OBJ_12.S"},
      {"kz", "x.", true, 4, "KZ4X"},
      {"kz-fs-", "", true, 12345678, "12345678"},
      {"", "stem", true, 9999, "9999STEM"},
      {"kz", "12345678", true, 0, "", false},
      {"kz-fs-", "123456789", true, 1,
       "temp name suffix '123456789' leaves no room for the name counter in an 8.3 stem", false},
      {"kz-fs-", "abcd.e", true, 12345,
       "temp name suffix 'abcd.e' leaves no room for the name counter in an 8.3 stem", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint + "|" + c.suffix + "|" + std::to_string(c.v));
    TempSpec s;
    s.hint = c.hint;
    s.suffix = c.suffix;
    auto r = make_temp_name(s, c.strict, c.v);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
      // A refused row with an empty want checks the error kind alone.
      if (!c.want.empty()) {
        EXPECT_EQ(r.error().text(), c.want);
      }
    }
  }
}

// Compares against the first value drawn instead of a fixed number, so the test holds wherever the
// counter stands. If the first draw gives 5, the peek shows 6 and the next draw returns that same
// 6, so peeking uses nothing up.
TEST(TempNames, CounterOnlyGrows) {
  const std::uint64_t first = next_temp_name_counter();
  EXPECT_EQ(peek_temp_name_counter(), first + 1);
  EXPECT_EQ(next_temp_name_counter(), first + 1);
}

// ---------------------------------------------------------------------------
// Host temporary files

bool random_part_ok(std::string_view s) {
  // The host's random part has a fixed length of six, which lets the callers cut it out by
  // position.
  if (s.size() != 6) return false;
  for (char c : s) {
    // Plain ASCII ranges keep the check independent of the locale.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

TEST(HostTemp, FileNameAndRelease) {
  Scratch t;
  RealFs fs;
  // Declared outside the block because the path is needed after the guard is gone.
  std::string path;
  {
    auto g = fs.create_temp_file(spec_in(t.root(), "obj-", ".o"));
    ASSERT_TRUE(g.ok()) << g.error().text();
    path = g->path();
    const std::string prefix = t.root() + "/obj-";
    ASSERT_TRUE(path.starts_with(prefix)) << path;
    ASSERT_TRUE(path.ends_with(".o"));
    // The length leaves out the prefix and the two characters of ".o". For a name such as
    // "obj-AbCdEf.o" the part tested is "AbCdEf".
    EXPECT_TRUE(random_part_ok(path.substr(prefix.size(), path.size() - prefix.size() - 2)))
        << path;
    ASSERT_TRUE(g->artefact().has_value());
    EXPECT_TRUE(std::holds_alternative<HostTempPath>(*g->artefact()));
    auto m = fs.metadata(path);
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(m->is_file());
    // Creation leaves an empty file behind, not merely a reserved name.
    EXPECT_EQ(m->len, 0u);
  }
  EXPECT_FALSE(on_host(path)) << "released with the guard";
}

// Fills the directory with nested entries before the guard ends, because removing a directory that
// is not empty takes a recursive delete.
TEST(HostTemp, DirectoryReleaseRemovesTheContent) {
  Scratch t;
  RealFs fs;
  std::string path;
  {
    auto g = fs.create_temp_dir(spec_in(t.root()));
    ASSERT_TRUE(g.ok());
    path = g->path();
    EXPECT_TRUE(std::holds_alternative<HostTempDir>(*g->artefact()));
    EXPECT_TRUE(fs.metadata(path)->is_dir());
    ASSERT_TRUE(fs.create_dir_all(path + "/a/b").ok());
    ASSERT_TRUE(fs.write(path + "/a/b/f", Bytes{1, 2}).ok());
  }
  EXPECT_FALSE(on_host(path));
}

TEST(HostTemp, NamesDifferAndParentsResolve) {
  Scratch t;
  RealFs fs;
  auto a = fs.create_temp_file(spec_in(t.root()));
  auto b = fs.create_temp_file(spec_in(t.root()));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path(), b->path());

  // A relative parent is taken against the current directory.
  char cwd[4096];
  // The current directory belongs to the whole process, so it is saved here and restored before
  // the result is judged. The guard's path must already be absolute by then, or its later removal
  // would look under the wrong directory.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(t.root().c_str()), 0);
  ASSERT_TRUE(fs.create_dir("sub").ok());
  auto rel = fs.create_temp_file(spec_in("sub"));
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(rel.ok());
  // rfind with position 0 can match at the very start only, so this is a prefix test. The random
  // part after the prefix is left open.
  EXPECT_EQ(rel->path().rfind(t.root() + "/sub/kz-fs-", 0), 0u) << rel->path();

  // Without a parent, the host's directory for temporary files.
  auto def = fs.create_temp_file(TempSpec{});
  ASSERT_TRUE(def.ok());
  EXPECT_EQ(def->path().rfind(host::join(fs.temp_dir(), "kz-fs-"), 0), 0u);

  // A missing parent is not created on the way; the host's ENOENT comes back with its code intact.
  auto missing = fs.create_temp_file(spec_in(t.at("none")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().raw_os_error(), ENOENT);
}

// keep hands over the path and gives up ownership. From then on another keep or a persist is an
// error, while close succeeds without touching the file. path() still answers on a disarmed guard.
TEST(HostTemp, KeepDisarms) {
  Scratch t;
  RealFs fs;
  auto f = fs.create_temp_file(spec_in(t.root()));
  auto d = fs.create_temp_dir(spec_in(t.root()));
  ASSERT_TRUE(f.ok() && d.ok());
  EXPECT_EQ(f->keep().value(), f->path());
  EXPECT_EQ(d->keep().value(), d->path());
  EXPECT_FALSE(f->armed());
  EXPECT_EQ(f->keep().error().text(), "temp file guard is already disarmed");
  EXPECT_EQ(d->keep().error().text(), "temp directory guard is already disarmed");
  EXPECT_EQ(f->keep().error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(f->persist(t.at("x")).error().text(), "temp file guard is already disarmed");
  EXPECT_EQ(d->persist(t.at("x")).error().text(), "temp directory guard is already disarmed");
  EXPECT_TRUE(f->close().ok()) << "closing a disarmed guard does nothing";
  // The paths are copied first, since the assignments that follow destroy the guards holding them.
  const std::string fp = f->path(), dp = d->path();
  // Assigning an error to the result destroys the guard inside it, which forces the release here,
  // while the scratch directory still exists to be looked at.
  f = base::err(IoError(IoErrorKind::Other));
  d = base::err(IoError(IoErrorKind::Other));
  EXPECT_TRUE(on_host(fp));
  EXPECT_TRUE(on_host(dp));
}

// close removes at once instead of waiting for the destructor, and takes a directory's content
// with it. A second close after a successful one is fine, since there is nothing left to own.
TEST(HostTemp, CloseRemovesNow) {
  Scratch t;
  RealFs fs;
  auto f = fs.create_temp_file(spec_in(t.root()));
  auto d = fs.create_temp_dir(spec_in(t.root()));
  ASSERT_TRUE(f.ok() && d.ok());
  ASSERT_TRUE(fs.write(d->path() + "/inner", Bytes{1}).ok());
  EXPECT_TRUE(f->close().ok());
  EXPECT_TRUE(d->close().ok());
  EXPECT_FALSE(on_host(f->path()));
  EXPECT_FALSE(on_host(d->path()));
  EXPECT_TRUE(f->close().ok());

  // A removal that fails is reported by close.
  auto g = fs.create_temp_file(spec_in(t.root()));
  ASSERT_TRUE(g.ok());
  // Deletes the file without the guard's knowledge, so that the guard's own removal meets a
  // missing file.
  ASSERT_TRUE(fs.remove_file(g->path()).ok());
  auto r = g->close();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound);
}

TEST(HostTemp, PersistMovesAndReplaces) {
  Scratch t;
  RealFs fs;
  // The target already exists with three bytes. Reading back exactly one byte afterwards shows
  // that persist replaced the file instead of writing over its start.
  ASSERT_TRUE(fs.write(t.at("out.o"), Bytes{9, 9, 9}).ok());
  auto f = fs.create_temp_file(spec_in(t.root()));
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(fs.write(f->path(), Bytes{1}).ok());
  EXPECT_EQ(f->persist(t.at("out.o")).value(), t.at("out.o"));
  EXPECT_EQ(fs.read(t.at("out.o")).value(), Bytes{1});
  // The old name is gone after persist, so the file was moved and not copied.
  EXPECT_FALSE(on_host(f->path()));
  EXPECT_FALSE(f->armed());

  auto d = fs.create_temp_dir(spec_in(t.root()));
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(fs.write(d->path() + "/x", Bytes{2}).ok());
  EXPECT_EQ(d->persist(t.at("final")).value(), t.at("final"));
  EXPECT_EQ(fs.read(t.at("final/x")).value(), Bytes{2});
  // Destroys the disarmed guard, to show that its destructor leaves the new path alone.
  d = base::err(IoError(IoErrorKind::Other));
  EXPECT_TRUE(on_host(t.at("final"))) << "a persisted directory stays after release";
}

// The target's parent does not exist, so the move fails. The caller gets the move's error, but the
// temporary file is removed and the guard disarmed, so the same guard cannot be used for another
// try.
TEST(HostTemp, FailedPersistRemovesTheArtefact) {
  Scratch t;
  RealFs fs;
  auto f = fs.create_temp_file(spec_in(t.root()));
  ASSERT_TRUE(f.ok());
  auto r = f->persist(t.at("no/such/dir/out"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
  EXPECT_FALSE(on_host(f->path()));
  EXPECT_FALSE(f->armed());
}

// A guard's constructor accepts an artefact of either kind, and the mismatch comes to light in
// persist. The error text quotes the artefact's Debug form, and the refused guard ends up
// disarmed.
TEST(HostTemp, GuardsRefuseArtefactsOfTheOtherKind) {
  Scratch t;
  RealFs fs;
  auto d = fs.create_temp_dir(spec_in(t.root()));
  ASSERT_TRUE(d.ok());
  // keep disarms the first guard, so that two guards do not own the same directory.
  const std::string p = d->keep().value();
  TempFileGuard wrong(p, HostTempDir{p});
  auto r = wrong.persist(t.at("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().text(), "HostDir(TempDir(\"" + p + "\")) does not own a temp file");
  EXPECT_FALSE(wrong.armed());

  auto m = std::make_shared<testing::StubFs>();
  TempDirGuard wrong_mem("/t/f", MemTempArtefact{m, "/t/f", TempKind::File});
  EXPECT_EQ(wrong_mem.persist("/t/g").error().text(),
            "Mem { fs: StubFs, path: \"/t/f\", kind: File } does not own a temp directory");
}

// Moving out of the result leaves a guard in it that is still there but disarmed. Ownership passes
// to the new guard, so the file goes exactly when that one ends.
TEST(HostTemp, MovedGuardOwnsTheArtefact) {
  Scratch t;
  RealFs fs;
  auto f = fs.create_temp_file(spec_in(t.root()));
  ASSERT_TRUE(f.ok());
  const std::string p = f->path();
  {
    TempFileGuard moved = std::move(*f);
    EXPECT_FALSE(f->armed());
    EXPECT_TRUE(moved.armed());
    // Destroys the moved-from guard while the new owner is alive; the file must outlast it.
    f = base::err(IoError(IoErrorKind::Other));
    EXPECT_TRUE(on_host(p)) << "the moved-from guard removed nothing";
  }
  EXPECT_FALSE(on_host(p));
}

// ---------------------------------------------------------------------------
// In-memory artefacts go back to their own file system.

TEST(MemArtefact, RemovalAndMoveGoThroughItsFileSystem) {
  // The guards share this stub through their artefacts, and the test keeps its own pointer to read
  // the log after they are gone.
  auto m = std::make_shared<testing::StubFs>();
  {
    TempFileGuard released("/tmp/kz-fs-1", MemTempArtefact{m, "/tmp/kz-fs-1", TempKind::File});
    TempDirGuard closed("/tmp/kz-fs-2", MemTempArtefact{m, "/tmp/kz-fs-2", TempKind::Dir});
    EXPECT_TRUE(closed.close().ok());
    TempFileGuard kept("/tmp/kz-fs-3", MemTempArtefact{m, "/tmp/kz-fs-3", TempKind::File});
    EXPECT_EQ(kept.keep().value(), "/tmp/kz-fs-3");
    TempFileGuard persisted("/tmp/kz-fs-4", MemTempArtefact{m, "/tmp/kz-fs-4", TempKind::File});
    EXPECT_EQ(persisted.persist("/out.o").value(), "/out.o");
  }
  // close logs a checked removal at once, keep logs nothing, and persist logs a rename. At the end
  // of the block only the first guard is still armed, so its unchecked removal comes last. Each
  // removal shows two entries, because the stub passes it on to FileSystem::remove_temp_artefact,
  // which calls remove_file or remove_dir_all by kind.
  const std::vector<std::string> want = {
      "remove_temp_artefact /tmp/kz-fs-2 Dir checked",
      "remove_dir_all /tmp/kz-fs-2",
      "rename /tmp/kz-fs-4 /out.o",
      "remove_temp_artefact /tmp/kz-fs-1 File unchecked",
      "remove_file /tmp/kz-fs-1",
  };
  EXPECT_EQ(m->calls, want);
}

// Lets the move fail and varies what the removal after it does. A removal that reports NotFound
// counts as done, so the move error stands alone; another removal error is joined to it, with the
// path still left behind. The kind is the move's in all three rows.
TEST(MemArtefact, FailedPersistCleansUpOrSaysWhy) {
  struct Case {
    const char* name;
    std::optional<IoError> remove_error;
    std::string text;
  };
  const IoError move_error(IoErrorKind::NotFound, "parent missing");
  const Case cases[] = {
      {"cleaned up", std::nullopt, "parent missing"},
      {"already gone", IoError(IoErrorKind::NotFound, "gone"), "parent missing"},
      {"stuck", IoError(IoErrorKind::PermissionDenied, "Cannot delete"),
       "cannot move temp artefact /tmp/kz-fs-5 to /a/b: parent missing; it could not be "
       "cleaned up either, so it is still there: Cannot delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_shared<testing::StubFs>();
    m->rename_error = move_error;
    m->remove_error = c.remove_error;
    TempFileGuard g("/tmp/kz-fs-5", MemTempArtefact{m, "/tmp/kz-fs-5", TempKind::File});
    auto r = g.persist("/a/b");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound) << "the move error's kind";
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_FALSE(g.armed());
    // The rename is entry 0 and the removal entry 1. When the removal is allowed to succeed, a
    // third entry from remove_file follows, hence the lower bound.
    ASSERT_GE(m->calls.size(), 2u);
    EXPECT_EQ(m->calls[1], "remove_temp_artefact /tmp/kz-fs-5 File unchecked");
  }
}

}  // namespace
}  // namespace fs
