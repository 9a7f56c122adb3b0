// replace_file: an output is replaced whole or not at all. The in-memory
// file system's faults (a full disk, a failing write, a failing rename)
// show that a failed write leaves the earlier output and no stray
// temporary; the host cases show what the rename must keep (the mode, a
// link, a device written in place).
#include "fs/output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fs/input.hpp"
#include "fs/mem_fs.hpp"
#include "fs/real_fs.hpp"
#include "fs/temp.hpp"
#include "real_fs_posix.hpp"

namespace fs {
namespace {

// The span borrows the characters of s and copies nothing, so they must outlive its use. The
// callers pass named strings or literals straight into one call.
std::span<const std::uint8_t> output_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A failed read comes back as text starting with "error: ", so a comparison with the expected
// image fails and prints the reason instead of stopping the test here.
std::string content(FileSystem& fs, const std::string& path) {
  auto r = fs.read(path);
  return r.ok() ? std::string(r->begin(), r->end()) : "error: " + r.error().text();
}

// The names are sorted so that a comparison does not depend on the order in which the directory is
// listed. A directory that cannot be read gives an empty list, which matches none of the lists
// expected below.
std::vector<std::string> names_in(FileSystem& fs, const std::string& dir) {
  std::vector<std::string> out;
  auto entries = fs.read_dir(dir);
  if (entries.ok()) {
    for (const auto& e : *entries) out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Names = std::vector<std::string>;

// One way to make replace_file fail. arm is a plain function pointer, so the lambdas in the table
// may capture nothing and get the file system as their argument. kind is the error the caller of
// replace_file must then see.
struct FaultCase {
  const char* what;
  void (*arm)(MemFs&);
  IoErrorKind kind;
};

TEST(ReplaceFile, AFailedWriteKeepsTheEarlierOutputAndLeavesNoTemporary) {
  const std::string old_image(4096, 'O');
  const std::string new_image(6000, 'N');
  // In the first case the disk holds 4196 bytes, of which the old image takes 4096. The new image
  // of 6000 bytes cannot fit beside it, nor even in its place.
  const FaultCase cases[] = {
      {"disk full", [](MemFs& m) { m.set_disk_capacity(4096 + 100); }, IoErrorKind::StorageFull},
      {"write of the temporary fails",
       [](MemFs& m) {
         // The pattern matches names that begin with ".prog.tos." in the same directory. The
         // target "prog.tos" lacks the leading dot, so the rule cannot strike it.
         m.fault()->add_rule(FaultRule(FaultOp::Write, IoErrorKind::Other, "/out/.prog.tos.*"));
       },
       IoErrorKind::Other},
      {"rename over the target fails",
       [](MemFs& m) {
         // This rule names the target exactly, so the temporary can be written in full and the
         // fault strikes at the step that puts it in place. By then a complete temporary exists
         // and has to be cleaned up.
         m.fault()->add_rule(FaultRule(FaultOp::Write, IoErrorKind::PermissionDenied, "/out/prog.tos"));
       },
       IoErrorKind::PermissionDenied},
      {"creating the temporary fails",
       [](MemFs& m) {
         m.fault()->add_rule(FaultRule(FaultOp::Open, IoErrorKind::Other, "/out/.prog.tos.*"));
       },
       IoErrorKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file system for each case keeps the capacity and the rules of one case from reaching
    // the next.
    MemFs m(Flavor::posix());
    ASSERT_TRUE(m.create_dir_all("/out").ok());
    ASSERT_TRUE(m.write("/out/prog.tos", output_bytes(old_image)).ok());
    // Arming must follow the first write: the rule on "/out/prog.tos" would otherwise refuse the
    // old image itself.
    c.arm(m);
    auto r = replace_file(m, "/out/prog.tos", output_bytes(new_image));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().text();
    // With the faults gone, the checks below see what is really stored and cannot be disturbed by
    // a rule that is still armed.
    m.clear_faults();
    EXPECT_EQ(content(m, "/out/prog.tos"), old_image);
    // The list must hold exactly one name, so a leftover ".prog.tos.*" shows up here as a second
    // entry.
    EXPECT_EQ(names_in(m, "/out"), Names{"prog.tos"});
  }
}

// The bare name "a.o" has no directory part, so it must resolve against the current directory,
// also for the temporary. The first call creates the file, the second replaces it, and "b.o" takes
// the absolute way to the same directory.
TEST(ReplaceFile, ASuccessfulWriteReplacesOrCreatesWithNothingBeside) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/home/user/workspace").ok());
  ASSERT_TRUE(m.set_current_dir("/home/user/workspace").ok());
  ASSERT_TRUE(replace_file(m, "a.o", std::string_view("first")).ok());
  ASSERT_TRUE(replace_file(m, "a.o", std::string_view("second")).ok());
  ASSERT_TRUE(replace_file(m, "/home/user/workspace/b.o", std::string_view("b")).ok());
  EXPECT_EQ(content(m, "a.o"), "second");
  // The parentheses keep the comma within the braces from splitting the macro's arguments.
  EXPECT_EQ(names_in(m, "/home/user/workspace"), (Names{"a.o", "b.o"}));
}

// A rename straight onto the link would put a plain file in its place and leave "real.o" old. Both
// checks are therefore needed: the link is still a link, and the file behind it has the new bytes.
TEST(ReplaceFile, ALinkStaysAndItsFileIsReplaced) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/d").ok());
  ASSERT_TRUE(m.write("/d/real.o", output_bytes("old")).ok());
  ASSERT_TRUE(m.symlink_file("/d/real.o", "/d/link.o").ok());
  ASSERT_TRUE(replace_file(m, "/d/link.o", std::string_view("new")).ok());
  EXPECT_TRUE(m.symlink_metadata("/d/link.o")->is_symlink());
  EXPECT_EQ(content(m, "/d/real.o"), "new");
}

// On a POSIX host a rename asks for rights on the directory and not on the file it replaces, so
// mode 0444 alone would not stop it. The refusal has to come from looking at the target itself.
TEST(ReplaceFile, ADirectoryOrReadOnlyTargetIsRefusedUnchanged) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/d/sub").ok());
  ASSERT_TRUE(m.write("/d/ro.o", output_bytes("keep")).ok());
  ASSERT_TRUE(m.set_permissions("/d/ro.o", 0444, true).ok());
  EXPECT_FALSE(replace_file(m, "/d/sub", std::string_view("x")).ok());
  EXPECT_FALSE(replace_file(m, "/d/ro.o", std::string_view("x")).ok());
  EXPECT_EQ(content(m, "/d/ro.o"), "keep");
  EXPECT_EQ(names_in(m, "/d"), (Names{"ro.o", "sub"}));
}

// Spelling does not decide the answer. A relative path, one with "..", and a link all lead to one
// file, while "missing.c" compared with itself is false because nothing exists there.
TEST(SameExistingFile, LinksAndSpellingsOfOnePathAreOneFile) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/w/src").ok());
  ASSERT_TRUE(m.set_current_dir("/w").ok());
  ASSERT_TRUE(m.write("/w/src/s.c", output_bytes("int x;")).ok());
  ASSERT_TRUE(m.symlink_file("/w/src/s.c", "/w/alias.c").ok());
  EXPECT_TRUE(same_existing_file(m, "src/s.c", "/w/src/../src/s.c"));
  EXPECT_TRUE(same_existing_file(m, "alias.c", "src/s.c"));
  EXPECT_FALSE(same_existing_file(m, "src/s.c", "src/s.o"));
  EXPECT_FALSE(same_existing_file(m, "missing.c", "missing.c"));
}

TEST(ReadRegularFile, OnlyARegularFileOfBoundedSizeIsRead) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/src/dir").ok());
  ASSERT_TRUE(m.write("/src/five.c", output_bytes("int x")).ok());
  // The limit is inclusive: a file of 5 bytes passes with limit 5 and fails with limit 4.
  EXPECT_EQ(read_regular_file(m, "/src/five.c", 5).value().size(), 5u);
  auto big = read_regular_file(m, "/src/five.c", 4);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind(), IoErrorKind::FileTooLarge);
  EXPECT_EQ(big.error().text(), "file of 5 bytes is larger than the 4 bytes a source may have");
  auto dir = read_regular_file(m, "/src/dir");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "not a regular file");
  EXPECT_EQ(read_regular_file(m, "/src/missing.c").error().kind(), IoErrorKind::NotFound);

  RealFs real;
  // "/dev/zero" never ends, so it has to be refused for its kind and not after an attempt to read
  // it whole.
  auto device = read_regular_file(real, "/dev/zero");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().text(), "not a regular file");
}

// The text read answers as the bytes read does: the same bytes, or the
// same error kind and text.
TEST(ReadRegularFile, TheTextMatchesTheBytes) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/src/dir").ok());
  ASSERT_TRUE(m.write("/src/five.c", output_bytes("int x")).ok());
  ASSERT_TRUE(m.write("/src/empty.c", output_bytes("")).ok());
  // The byte 0x82 is not valid UTF-8 on its own, so this file shows that the text read hands bytes
  // on without checking or converting them. Its 100001 bytes are one more than the smaller limit
  // used below.
  ASSERT_TRUE(m.write("/src/long.c", std::vector<std::uint8_t>(100001, 0x82)).ok());
  RealFs real;
  struct Case {
    FileSystem* fs;
    const char* path;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {&m, "/src/five.c", 5},      {&m, "/src/five.c", 4},      {&m, "/src/empty.c", 0},
      {&m, "/src/long.c", 200000}, {&m, "/src/long.c", 100000}, {&m, "/src/dir", 10},
      {&m, "/src/missing.c", 10},  {&real, "/dev/zero", 10},
  };
  for (const Case& c : cases) {
    auto bytes = read_regular_file(*c.fs, c.path, c.limit);
    auto text = read_regular_text(*c.fs, c.path, c.limit);
    ASSERT_EQ(text.ok(), bytes.ok()) << c.path << " " << c.limit;
    if (bytes.ok()) {
      EXPECT_EQ(text.value(), std::string(bytes->begin(), bytes->end())) << c.path;
    } else {
      EXPECT_EQ(text.error().kind(), bytes.error().kind()) << c.path << " " << c.limit;
      EXPECT_EQ(text.error().text(), bytes.error().text()) << c.path << " " << c.limit;
    }
  }
}

TEST(ReadInputFile, ADeviceIsReadAsAStreamUpToTheLimit) {
  RealFs real;
  auto empty = read_input_file(real, "/dev/null");
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  EXPECT_TRUE(empty->empty());
  // A stream has no size to check beforehand, so the limit can only be noticed while reading. That
  // is why the message says "more than 100000 bytes" and gives no total, unlike the one for a
  // regular file.
  auto endless = read_input_file(real, "/dev/zero", 100000);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().kind(), IoErrorKind::FileTooLarge);
  EXPECT_EQ(endless.error().text(), "more than 100000 bytes, the most a source may have");
}

// --- the host

class HostScratch {
 public:
  // keep() gives the path for use beyond the guard that created the directory; from then on the
  // destructor below does the removal.
  HostScratch() {
    TempSpec spec;
    spec.hint = "kz-output-";
    root_ = create_host_temp_dir(spec).value().keep().value();
  }
  ~HostScratch() { (void)host::remove_dir_all(root_); }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_;
};

// The result holds the file type as well as the permission bits, so callers mask it with 07777 or
// test it with S_ISCHR. EXPECT is used because ASSERT cannot return from a function with a value;
// if stat fails, the zeroed record gives mode 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode;
}

TEST(ReplaceFileHost, KeepsTheModeOfTheFileItReplacesAndGivesANewOneTheUsualMode) {
  HostScratch d;
  RealFs real;
  ASSERT_TRUE(real.write(d.at("kept"), output_bytes("old")).ok());
  // A plain create normally asks for 0666 at most, so the execute bits of 0751 can survive only if
  // the mode is carried over from the old file.
  ASSERT_EQ(::chmod(d.at("kept").c_str(), 0751), 0);
  ASSERT_TRUE(replace_file(real, d.at("kept"), std::string_view("new")).ok());
  EXPECT_EQ(mode_of(d.at("kept")) & 07777, 0751u);
  EXPECT_EQ(content(real, d.at("kept")), "new");

  // A new file gets what a plain create gives it under the same umask.
  ASSERT_TRUE(real.write(d.at("plain"), output_bytes("p")).ok());
  ASSERT_TRUE(replace_file(real, d.at("fresh"), std::string_view("f")).ok());
  EXPECT_EQ(mode_of(d.at("fresh")) & 07777, mode_of(d.at("plain")) & 07777);
}

TEST(ReplaceFileHost, FollowsALinkAndWritesADeviceInPlace) {
  HostScratch d;
  RealFs real;
  ASSERT_TRUE(real.write(d.at("real.o"), output_bytes("old")).ok());
  ASSERT_EQ(::symlink(d.at("real.o").c_str(), d.at("link.o").c_str()), 0);
  ASSERT_TRUE(replace_file(real, d.at("link.o"), std::string_view("new")).ok());
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  struct stat link {};
  ASSERT_EQ(::lstat(d.at("link.o").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(content(real, d.at("real.o")), "new");

  // Replacing by rename would turn the device into a regular file. The mode check after the write
  // shows that it is still a character device.
  ASSERT_TRUE(replace_file(real, "/dev/null", std::string_view("discarded")).ok());
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

// Two writers of one output and a reader beside them: every read gives one
// writer's whole image, never a cut or a mix of both.
void race_on(FileSystem& fs, const std::string& path) {
  // Different letters and lengths make any damage visible. Writing B over A in place, for example,
  // would leave 50000 B followed by 20000 A, which equals neither image.
  const std::string a(70000, 'A'), b(50000, 'B');
  // The file must exist before the reader starts, since a missing one would read as "error: ..."
  // and count as torn. A failure here returns before any thread exists, so no running thread is
  // left behind.
  ASSERT_TRUE(replace_file(fs, path, std::string_view(a)).ok());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = content(fs, path);
      if (seen != a && seen != b) ++torn;
    }
  });
  auto writer = [&](const std::string& image) {
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(replace_file(fs, path, std::string_view(image)).ok());
  };
  std::thread first(writer, a), second(writer, b);
  first.join();
  second.join();
  // The flag is set once both writers have finished, so the reader overlaps their whole run. It is
  // joined before the strings and counters it refers to go out of scope.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  const std::string last = content(fs, path);
  EXPECT_TRUE(last == a || last == b);
}

TEST(ReplaceFile, ConcurrentWritersLeaveOneWholeImage) {
  MemFs m(Flavor::posix());
  ASSERT_TRUE(m.create_dir_all("/out").ok());
  race_on(m, "/out/prog.tos");
  // After 81 replacements, 40 from each writer and the first one, not a single temporary may
  // remain.
  EXPECT_EQ(names_in(m, "/out"), Names{"prog.tos"});

  HostScratch d;
  RealFs real;
  race_on(real, d.at("prog.tos"));
}

}  // namespace
}  // namespace fs
