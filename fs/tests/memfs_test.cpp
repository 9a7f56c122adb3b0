// MemFs behaviour that scripts cannot show well: temporary files with the
// process-wide name counter, deep copies, the 512 MiB file limit, link
// counts across removals, the fault injector's matching, deep trees.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fs/mem_fs.hpp"
#include "fs/temp.hpp"

namespace fs {
namespace {

// The span borrows the characters and copies nothing, so the text must outlive it. That holds for
// the string literals passed here. The length comes from the view, so an empty string gives an
// empty span.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Leaving parent unset selects the file system's own temp directory. A parent that is given has to
// exist already.
TempSpec spec(std::string hint, std::string suffix = "",
              std::optional<std::string> parent = std::nullopt) {
  TempSpec s;
  s.hint = std::move(hint);
  s.suffix = std::move(suffix);
  s.parent = std::move(parent);
  return s;
}

// Folds a failed read into the returned string, so a comparison with the expected contents prints
// the I/O error instead of stopping at an access to a missing value.
std::string text(const IoResult<Bytes>& r) {
  return r.ok() ? std::string(r->begin(), r->end()) : "error: " + r.error().text();
}

// --- temporary files and directories

TEST(MemFsTemp, DefaultNamesFollowTheCounterInAnyFileSystem) {
  MemFs a(Flavor::posix()), b(Flavor::posix());
  // Read before the first creation, because other tests in the process may have moved the counter.
  // If v is 7, file system a gets kz-fs-7 and b gets kz-fs-8: the two trees are separate but draw
  // from one sequence.
  const std::uint64_t v = peek_temp_name_counter();
  auto first = a.create_temp_file({});
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->path(), "/tmp/kz-fs-" + std::to_string(v));
  auto second = b.create_temp_file({});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->path(), "/tmp/kz-fs-" + std::to_string(v + 1));
  // Nobody made /tmp here; creating the temp file in the default location made it on the way.
  EXPECT_TRUE(a.metadata("/tmp").ok());
  EXPECT_EQ(a.read(first->path()).value().size(), 0u);
  // std::get throws if the artefact holds another alternative, so this line also checks that the
  // guard describes an in-memory file.
  const auto& art = std::get<MemTempArtefact>(*first->artefact());
  EXPECT_EQ(art.path, first->path());
  EXPECT_EQ(art.kind, TempKind::File);
}

TEST(MemFsTemp, DefaultDirectoryPerFlavour) {
  EXPECT_EQ(MemFs(Flavor::posix()).temp_dir(), "/tmp");
  EXPECT_EQ(MemFs(Flavor::windows()).temp_dir(), "C:/tmp");
  EXPECT_EQ(MemFs(Flavor::atari_tos(true, true)).temp_dir(), "A:/TMP");
  EXPECT_EQ(MemFs(Flavor::atari_tos(true, false)).temp_dir(), "/TMP");
  MemFs win(Flavor::windows());
  auto g = win.create_temp_dir(spec("x", ".d"));
  ASSERT_TRUE(g.ok()) << g.error().text();
  EXPECT_TRUE(win.metadata(g->path()).value().is_dir());
  EXPECT_EQ(win.canonicalize("c:/TMP").value(), "C:TMP");
}

TEST(MemFsTemp, StrictAtariNames) {
  MemFs fs(Flavor::atari_tos(true, true));
  // The path expected below holds while v has at most two digits. The hint kz-fs- fills six of the
  // eight stem characters, and a longer number cuts the hint short, as the value 12345 does in the
  // next test.
  const std::uint64_t v = peek_temp_name_counter();
  auto g = fs.create_temp_file(spec("kz-fs-", ".o"));
  ASSERT_TRUE(g.ok()) << g.error().text();
  EXPECT_EQ(g->path(), "A:/TMP/KZ-FS-" + std::to_string(v) + ".O");
  // Without a dot the whole suffix counts towards the stem. Its nine characters already exceed the
  // eight allowed, so no shortening of the hint can make room for the counter.
  auto bad = fs.create_temp_file(spec("kz-fs-", "123456789"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "temp name suffix '123456789' leaves no room for the name counter in an 8.3 stem");
}

// The counter is process-wide and only grows, so the cases run in the order
// of their values; a case whose value has passed already (other tests of
// the same process took it) is left out.
TEST(MemFsTemp, StrictAtariNamesForGivenCounterValues) {
  // The stem is hint, counter and the suffix up to its first dot, and the hint gives way when they
  // exceed eight characters. For value 1 with abc.tar.gz, the counter and ABC take four, which
  // leaves KZ-F of the hint; TAR becomes the extension and gz is dropped. For 12345, five digits
  // leave KZ-. A hint of dots alone is replaced by KZFS.
  struct Case {
    std::uint64_t v;
    const char* hint;
    const char* suffix;
    const char* path;
  } cases[] = {
      {0, "kz-fs-", "", "A:/TMP/KZ-FS-0"},      {1, "kz-fs-", "abc.tar.gz", "A:/TMP/KZ-F1ABC.TAR"},
      {3, "...", "", "A:/TMP/KZFS3"},           {7, "kz-fs-", ".o", "A:/TMP/KZ-FS-7.O"},
      {12345, "kz-fs-", "", "A:/TMP/KZ-12345"},
  };
  MemFs fs(Flavor::atari_tos(true, true));
  int checked = 0;
  for (const auto& c : cases) {
    if (peek_temp_name_counter() > c.v) continue;
    while (peek_temp_name_counter() < c.v) next_temp_name_counter();
    // The counter now equals c.v, so the first name tried carries that value. The guard lives for
    // one pass of the loop and removes its file before the next case.
    auto g = fs.create_temp_file(spec(c.hint, c.suffix));
    ASSERT_TRUE(g.ok()) << g.error().text();
    EXPECT_EQ(g->path(), c.path);
    EXPECT_TRUE(fs.exists(c.path));
    ++checked;
  }
  // One case that ran is enough for a pass; the test is skipped only when none could run.
  if (checked == 0) GTEST_SKIP() << "the counter has passed every value";
}

TEST(MemFsTemp, ChecksComeBeforeAnythingIsCreated) {
  MemFs fs(Flavor::posix());
  auto hint = fs.create_temp_file(spec("a/b"));
  ASSERT_FALSE(hint.ok());
  EXPECT_EQ(hint.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(hint.error().text(), "temp name hint 'a/b' contains a path separator");
  // A backslash is refused even under the POSIX flavour, and a bad suffix is reported with the
  // same wording as a bad hint.
  auto suffix = fs.create_temp_dir(spec("ok", "x\\y"));
  ASSERT_FALSE(suffix.ok());
  EXPECT_EQ(suffix.error().text(), "temp name hint 'x\\y' contains a path separator");
  // The default temp directory is made on demand, so its absence shows that both refusals came
  // before any change to the tree.
  EXPECT_FALSE(fs.exists("/tmp"));
  // An explicit parent is not created on demand, unlike the default directory.
  auto parent = fs.create_temp_file(spec("kz-fs-", "", "/nowhere"));
  ASSERT_FALSE(parent.ok());
  EXPECT_EQ(parent.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(parent.error().text(), "temp parent '/nowhere' does not exist");
}

TEST(MemFsTemp, SixteenTakenNamesExhaustTheAttempts) {
  MemFs fs(Flavor::posix());
  ASSERT_TRUE(fs.create_dir("/p").ok());
  const std::uint64_t v = peek_temp_name_counter();
  // Occupies every name the next creation will try. With v at 20, the files t20 to t35 exist, all
  // sixteen attempts collide, and the counter ends at 36 because a failed attempt uses up its
  // value too.
  for (std::uint64_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(fs.write("/p/t" + std::to_string(v + i), bytes("")).ok());
  }
  auto g = fs.create_temp_file(spec("t", "", "/p"));
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(g.error().text(), "could not find a free temp name");
  EXPECT_EQ(peek_temp_name_counter(), v + 16);
}

TEST(MemFsTemp, GuardsKeepPersistCloseAndRelease) {
  MemFs fs(Flavor::posix());
  std::string released;
  {
    // The inner scope ends the guard's life while it is still armed, and its destructor removes
    // the file.
    auto g = fs.create_temp_file({});
    ASSERT_TRUE(g.ok());
    released = g->path();
    EXPECT_TRUE(fs.exists(released));
  }
  EXPECT_FALSE(fs.exists(released));

  auto kept = fs.create_temp_dir({});
  ASSERT_TRUE(kept.ok());
  // keep disarms the guard but leaves the path readable, so the path can still be used afterwards.
  // A second keep is an error, not a repeated success.
  EXPECT_EQ(kept->keep().value(), kept->path());
  auto again = kept->keep();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "temp directory guard is already disarmed");
  EXPECT_TRUE(fs.exists(kept->path()));

  auto moved = fs.create_temp_file({});
  ASSERT_TRUE(moved.ok());
  ASSERT_TRUE(fs.write(moved->path(), bytes("data")).ok());
  EXPECT_EQ(moved->persist("/final").value(), "/final");
  EXPECT_EQ(text(fs.read("/final")), "data");

  // A failed move removes the artefact and disarms the guard.
  auto lost = fs.create_temp_file({});
  ASSERT_TRUE(lost.ok());
  const std::string lost_path = lost->path();
  auto p = lost->persist("/missing/dir/x");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text(), "Path component not found: 'missing'");
  EXPECT_FALSE(fs.exists(lost_path));
  EXPECT_FALSE(lost->armed());

  // close reports a removal fault; release ignores faults.
  auto closed = fs.create_temp_dir({});
  ASSERT_TRUE(closed.ok());
  fs.fault()->add_rule(FaultRule(FaultOp::Delete, IoErrorKind::PermissionDenied, ""));
  auto c = closed->close();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind(), IoErrorKind::PermissionDenied);
  fs.clear_faults();
  // A failed close leaves the directory in place, whereas the failed persist above removed its
  // file.
  EXPECT_TRUE(fs.exists(closed->path()));
  {
    auto rel = fs.create_temp_dir({});
    ASSERT_TRUE(rel.ok());
    released = rel->path();
    // Added after the creation and still active when the guard goes out of scope. The same rule
    // made close fail, yet the destructor's removal goes through.
    fs.fault()->add_rule(FaultRule(FaultOp::Delete, IoErrorKind::PermissionDenied, ""));
  }
  EXPECT_FALSE(fs.exists(released));
}

// --- whole file systems

TEST(MemFsCopy, DeepCopyIsIndependent) {
  MemFs fs(Flavor::windows());
  ASSERT_TRUE(fs.create_dir_all("C:/d/e").ok());
  ASSERT_TRUE(fs.write("C:/d/f", bytes("12345")).ok());
  ASSERT_TRUE(fs.hard_link("C:/d/f", "C:/d/g").ok());
  ASSERT_TRUE(fs.symlink_file("f", "C:/d/l").ok());
  ASSERT_TRUE(fs.set_current_dir("C:/d").ok());
  fs.fault()->add_rule(FaultRule(FaultOp::Read, IoErrorKind::Other, "nothing"));

  MemFs copy = fs.deep_copy();
  EXPECT_EQ(copy.flavor(), fs.flavor());
  EXPECT_EQ(copy.clock(), fs.clock());
  EXPECT_EQ(copy.current_dir_path(), "C:/d");
  // In the source, f and g are two names of one five-byte file. The copy gives each name its own
  // file, so it is charged 5 + 5 = 10 bytes. That is also why f has a link count of 1 below and
  // why writing g leaves f unchanged.
  EXPECT_EQ(copy.fault()->used(), 10u);
  EXPECT_EQ(copy.fault()->hits(0), 0u);
  EXPECT_EQ(copy.metadata("f").value().nlink, 1u);
  ASSERT_TRUE(copy.write("g", bytes("other")).ok());
  // Relative names work here because the copy took over the current directory C:/d.
  EXPECT_EQ(text(copy.read("f")), "12345");
  EXPECT_EQ(text(copy.read("l")), "12345");
  EXPECT_EQ(text(fs.read("g")), "12345");
  ASSERT_TRUE(copy.remove_dir_all("C:/d").ok());
  EXPECT_TRUE(fs.exists("C:/d/e"));

  // A plain copy of the value shares everything.
  MemFs shared = fs;
  ASSERT_TRUE(shared.write("C:/d/new", bytes("x")).ok());
  EXPECT_TRUE(fs.exists("C:/d/new"));
}

TEST(MemFsCopy, Constructors) {
  auto atari = shared_atari_mem_fs();
  EXPECT_FALSE(atari->is_real());
  EXPECT_NE(atari->debug().find("AtariTos { strict_8_3: true, drive_letters: true }"),
            std::string::npos);
  EXPECT_NE(shared_posix_mem_fs()->debug().find("flavor: Posix"), std::string::npos);
  MemFs p = mem::new_posix_mem_fs();
  EXPECT_TRUE(p.flavor().is_posix());
  EXPECT_EQ(p.current_dir_path(), "/");
  EXPECT_NE(p.debug().find("clock: SystemClock"), std::string::npos);
  auto md = p.metadata("/").value();
  EXPECT_EQ(md.permissions.mode, 0755u);
  // The clock keeps running, so equal stamps call for one reading shared by all three fields when
  // the root is made.
  EXPECT_EQ(md.created, md.modified);
  EXPECT_EQ(md.created, md.accessed);
}

// Trees deeper than any stack: every walk keeps its own.
TEST(MemFsDeep, DeepTreesNeedNoRecursion) {
  MemFs fs(Flavor::posix());
  std::string path;
  for (int i = 0; i < 20000; ++i) path += "/d";
  ASSERT_TRUE(fs.create_dir_all(path).ok());
  ASSERT_TRUE(fs.write(path + "/f", bytes("abc")).ok());
  // Only file contents are charged: the 20000 directories cost nothing and the file costs 3 bytes.
  // Removing the tree has to give exactly those bytes back.
  EXPECT_EQ(fs.fault()->used(), 3u);
  MemFs copy = fs.deep_copy();
  EXPECT_EQ(copy.fault()->used(), 3u);
  // The debug text is a further walk over the full depth, besides the copy, the removal and the
  // destructor.
  EXPECT_GT(copy.debug().size(), 20000u);
  ASSERT_TRUE(fs.remove_dir_all("/d").ok());
  EXPECT_EQ(fs.fault()->used(), 0u);
  // `copy` and its deep tree are dropped at the end of the test.
}

// --- link counts

TEST(MemFsLinks, RemovedTreeLowersTheCountOfAFileStillOpen) {
  MemFs fs(Flavor::posix());
  ASSERT_TRUE(fs.create_dir_all("/a/b").ok());
  ASSERT_TRUE(fs.write("/a/b/f", bytes("x")).ok());
  ASSERT_TRUE(fs.hard_link("/a/b/f", "/g").ok());
  auto h = fs.open_read("/g");
  ASSERT_TRUE(h.ok());
  // Two names plus the open handle make 3. Looked up by path, a file counts its open handle; asked
  // through the handle itself, it reports names alone. After /a is removed the path therefore
  // gives 2 and the handle 1, and closing the handle brings the path down to 1.
  EXPECT_EQ(fs.metadata("/g").value().nlink, 3u);
  ASSERT_TRUE(fs.remove_dir_all("/a").ok());
  EXPECT_EQ(fs.metadata("/g").value().nlink, 2u);
  EXPECT_EQ((*h)->metadata().value().nlink, 1u);
  h->reset();
  EXPECT_EQ(fs.metadata("/g").value().nlink, 1u);
}

TEST(MemFsLinks, ReplacingRenameOfAnOpenFile) {
  MemFs fs(Flavor::posix());
  ASSERT_TRUE(fs.write("/old", bytes("old")).ok());
  ASSERT_TRUE(fs.write("/new", bytes("new")).ok());
  auto h = fs.open("/old", OpenOptions{.read = true, .write = true});
  ASSERT_TRUE(h.ok());
  // The rename takes the last name from the old file, but the handle keeps that file alive with a
  // count of 0. The later write through the handle lands there and must not reach the file now
  // called /old.
  ASSERT_TRUE(fs.rename("/new", "/old").ok());
  EXPECT_EQ((*h)->metadata().value().nlink, 0u);
  ASSERT_TRUE((*h)->write_all(std::string_view("OLD")).ok());
  EXPECT_EQ(text(fs.read("/old")), "new");
}

// An operation that resolved a directory and waits for its lock while the
// directory is removed must not put anything into it: whatever the order
// the threads get the locks in, a change that reports success is reachable
// afterwards, and one that is not reachable reports failure.
TEST(MemFsRaces, NothingGoesIntoADirectoryRemovedMeanwhile) {
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    MemFs fs(Flavor::posix());
    ASSERT_TRUE(fs.create_dir("/d").ok());
    ASSERT_TRUE(fs.write("/src", bytes("payload")).ok());
    auto d = fs.resolve("/d", true).value().node.dir();
    // A shared hold still lets other threads look through /d, but blocks whoever needs its lock
    // exclusively. The changer can thus resolve the directory first and then wait, which is the
    // state under test.
    std::shared_lock<std::shared_mutex> hold(d->lock);
    IoResult<void> change = base::ok;
    std::thread changer([&] {
      switch (op) {
        case 0:
          change = fs.write("/d/f", bytes("x"));
          break;
        case 1:
          change = fs.rename("/src", "/d/f");
          break;
        default:
          change = fs.create_dir("/d/f");
          break;
      }
    });
    // The pauses make it likely that the changer queues before the remover, but they guarantee
    // nothing. The checks below therefore accept either winner.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    IoResult<void> removal = base::ok;
    std::thread remover([&] { removal = fs.remove_dir("/d"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must come before the joins: both threads may be waiting for this lock, and joining them
    // while holding it would never return.
    hold.unlock();
    changer.join();
    remover.join();
    // If the change wins, /d/f exists and remove_dir fails on a directory that is not empty. If
    // the removal wins, /d is gone and the change must fail. The results are read after the joins,
    // so they do not race with the threads.
    EXPECT_EQ(change.ok(), fs.exists("/d/f"));
    EXPECT_NE(removal.ok(), fs.exists("/d"));
    if (op == 1) {
      // A rename that fails must leave its source where it was; otherwise the payload would be
      // lost from both places.
      EXPECT_NE(change.ok(), fs.exists("/src"));
    }
    if (!change.ok()) {
      EXPECT_EQ(change.error().text(), "Path component not found: 'd'");
    }
  }
}

// --- the open file's limit

TEST(MemFileHandleLimit, FileMayReachExactly512MiB) {
  MemFs fs(Flavor::posix());
  auto opened = fs.open("/f", OpenOptions{.write = true, .create = true});
  ASSERT_TRUE(opened.ok());
  FileHandle& h = **opened;
  const std::uint64_t max = MemFileHandle::kMemFileCapacity;
  ASSERT_EQ(max, 536870912u);
  // With no room left on the disk, a write ending at the limit passes the
  // limit check and stops at the capacity check, so nothing is allocated.
  fs.set_disk_capacity(0);
  // Seeking past the end of the empty file is allowed. One byte written at max - 1 ends exactly at
  // max, while two bytes end at 536870913 and hit the file limit, which is checked before the disk
  // capacity.
  ASSERT_EQ(h.seek(SeekFrom::start(max - 1)).value(), max - 1);
  std::uint8_t one = 'x';
  auto at_limit = h.write({&one, 1});
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error().kind(), IoErrorKind::StorageFull);
  std::uint8_t two[2] = {'x', 'y'};
  auto beyond = h.write(two);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().kind(), IoErrorKind::OutOfMemory);
  EXPECT_EQ(beyond.error().text(),
            "In-memory file capacity limit exceeded (max 536870912 bytes, requested 536870913)");
  EXPECT_EQ(h.set_len(max).error().kind(), IoErrorKind::StorageFull);
  EXPECT_EQ(h.set_len(max + 1).error().text(),
            "In-memory file capacity limit exceeded (max 536870912 bytes, requested 536870913)");
  // From offset 2^64 - 1, adding two bytes would wrap round to 1, which looks well within the
  // limit. The overflow has to be caught before the end is compared with anything.
  ASSERT_EQ(h.seek(SeekFrom::start(~std::uint64_t{0})).value(), ~std::uint64_t{0});
  auto overflow = h.write(two);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(overflow.error().text(), "File offset calculation overflowed");
  EXPECT_EQ(fs.fault()->used(), 0u);
  EXPECT_EQ(fs.metadata("/f").value().len, 0u);
}

TEST(MemFileHandleLimit, AppendCursorStaysAtTheOldEndAfterAFailure) {
  MemFs fs(Flavor::posix());
  ASSERT_TRUE(fs.write("/f", bytes("abc")).ok());
  auto opened = fs.open("/f", OpenOptions{.append = true});
  ASSERT_TRUE(opened.ok());
  // cursor is reached through the concrete type. The cast is not checked at run time and relies on
  // MemFs having opened the file.
  auto& h = static_cast<MemFileHandle&>(**opened);
  fs.set_disk_capacity(3);
  std::uint8_t b = '!';
  EXPECT_EQ(h.write({&b, 1}).error().kind(), IoErrorKind::StorageFull);
  // The append moved the cursor to the end, 3, before the write was refused, and the failure
  // neither advances it nor changes the contents.
  EXPECT_EQ(h.cursor(), 3u);
  EXPECT_EQ(text(fs.read("/f")), "abc");
  EXPECT_TRUE(h.sync_all().ok());
  EXPECT_TRUE(h.sync_data().ok());
  EXPECT_TRUE(h.try_lock().ok());
  auto other = fs.open_read("/f");
  // This succeeds while h has not yet released its own lock, so in-memory file locks do not
  // exclude other handles.
  EXPECT_TRUE((*other)->try_lock().ok());
  EXPECT_TRUE((*other)->try_lock_shared().ok());
  EXPECT_TRUE(h.unlock().ok());
  EXPECT_TRUE(h.flush().ok());
}

TEST(MemFileHandleStream, ConveniencesOverReadWriteSeek) {
  MemFs fs(Flavor::posix());
  auto opened = fs.open("/f", OpenOptions{.read = true, .write = true, .create = true});
  ASSERT_TRUE(opened.ok());
  FileHandle& h = **opened;
  ASSERT_TRUE(h.write_fmt("{}-{}", 12, "ab").ok());
  EXPECT_EQ(h.stream_position().value(), 5u);
  EXPECT_EQ(h.stream_len().value(), 5u);
  // The write left the cursor at 5, the end of the file, where a read would find nothing.
  ASSERT_TRUE(h.rewind().ok());
  std::string s;
  EXPECT_EQ(h.read_to_string(s).value(), 5u);
  EXPECT_EQ(s, "12-ab");
  ASSERT_TRUE(h.rewind().ok());
  std::uint8_t buf[8];
  // Only five bytes are there for a buffer of eight; read_exact reports that as an error instead
  // of a short count.
  auto short_read = h.read_exact(buf);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");
}

// --- the fault injector

TEST(FaultInjector, PatternMatching) {
  // A pattern must cover the whole text, case counts, and a star also crosses slashes. For *a
  // against baba, stopping at the first a leaves ba over, so the matcher has to go back and let
  // the star take bab.
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.o", "/obj/x.o", true},
      {"*.o", "/obj/x.c", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"tmp/*", "tmp/a/b", true},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"A", "a", false},
      {"*a", "baba", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault_pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(FaultInjector, CapacityAndByteCount) {
  FaultInjector f;
  EXPECT_TRUE(f.check_capacity(~std::uint64_t{0}).ok());
  f.set_capacity(100);
  f.charge(90);
  // The limit is inclusive: 90 + 10 reaches 100 and passes, 90 + 11 does not. Without a capacity,
  // even the largest request passes.
  EXPECT_TRUE(f.check_capacity(10).ok());
  auto full = f.check_capacity(11);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().kind(), IoErrorKind::StorageFull);
  EXPECT_EQ(full.error().text(),
            "Injected disk full: capacity limit 100 bytes exceeded (currently 90 + 11 bytes)");
  // Releasing more than is charged stops at zero; an unsigned wrap would make the disk look full
  // from then on.
  f.release(200);
  EXPECT_EQ(f.used(), 0u);
  f.add_rule(FaultRule(FaultOp::All, IoErrorKind::Other, ""));
  f.clear();
  EXPECT_TRUE(f.check_fault("/x", FaultOp::Read).ok());
  EXPECT_EQ(f.capacity(), std::nullopt);
  EXPECT_EQ(f.debug(), "FaultInjector { .. }");
}

TEST(FaultInjector, HitsCountOnlyMatchingCallsOfTheRulesKind) {
  FaultInjector f;
  // The read of /a and the write to /b do not match, so they leave the count alone. The first
  // matching write passes as hit 1, the second fails, and the third passes again but is still
  // counted, giving 3.
  f.add_rule(FaultRule(FaultOp::Write, IoErrorKind::Other, "/a", FaultTrigger::on_nth(2)));
  EXPECT_TRUE(f.check_fault("/a", FaultOp::Read).ok());
  EXPECT_TRUE(f.check_fault("/b", FaultOp::Write).ok());
  EXPECT_TRUE(f.check_fault("/a", FaultOp::Write).ok());
  EXPECT_EQ(f.hits(0), 1u);
  EXPECT_FALSE(f.check_fault("/a", FaultOp::Write).ok());
  EXPECT_TRUE(f.check_fault("/a", FaultOp::Write).ok());
  EXPECT_EQ(f.hits(0), 3u);
}

}  // namespace
}  // namespace fs
