// lib::run never destroys a user's file: an output that names an input is
// refused before anything is read or written, and a write that fails (a
// full disk) leaves the earlier output whole and nothing beside it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/run.hpp"

namespace cc::lib {
namespace {

constexpr const char* kLibOutputSafetyDir = "/home/user/workspace";

// The span points into the caller's text and copies nothing, so the text must outlive its use.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each instance is a separate in-memory disk with the working directory already made. The disk is
// shared with the context of each run(), so files from one run are still there for the next, which
// the full-disk test depends on.
struct Workspace {
  std::shared_ptr<fs::MemFs> fs = std::make_shared<fs::MemFs>(fs::Flavor::posix());

  Workspace() { (void)fs->create_dir_all(kLibOutputSafetyDir); }
  void put(const std::string& name, std::string_view text) { (void)fs->write(at(name), bytes(text)); }
  static std::string at(const std::string& name) { return std::string(kLibOutputSafetyDir) + "/" + name; }
  // A failed read comes back as its error text in angle brackets, so a lost file fails the
  // comparison and shows the reason.
  std::string content(const std::string& name) {
    auto r = fs->read(at(name));
    return r.ok() ? std::string(r->begin(), r->end()) : "<" + r.error().text() + ">";
  }
  // Sorted so that two listings compare equal whatever order the directory gives. Comparing them
  // before and after a run exposes a stray output or a leftover temporary file; an unreadable
  // directory gives an empty list.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    if (auto entries = fs->read_dir(kLibOutputSafetyDir); entries.ok())
      for (const auto& e : *entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The exit code and the error stream of one run.
  std::pair<int, std::string> run(const DriverOptions& opts) {
    auto env = std::make_shared<env::MockEnvironment>();
    DriverContext ctx{std::vector<std::uint8_t>{}, fs, env, nullptr};
    testing::internal::CaptureStderr();
    // The qualification is needed: a plain run would find this member function instead of the
    // library's entry point.
    const int code = lib::run(opts, ctx);
    return {code, testing::internal::GetCapturedStderr()};
  }
};

constexpr std::string_view kSource = "int f(void) { return 42; }\n";

TEST(OutputSafety, AnOutputNamingAnInputIsRefusedAndTheInputKept) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each gets default
    // options and sets just what its collision needs.
    void (*set)(DriverOptions&);
    const char* refused;  // the output the message names
  };
  const Case cases[] = {
      {"object over the source",
       [](DriverOptions& o) {
         o.compile_only = true;
         o.inputs = {Workspace::at("s.c")};
         o.output = Workspace::at("s.c");
       },
       "/home/user/workspace/s.c"},
      {"program over an archive it links",
       [](DriverOptions& o) {
         o.nostdlib = true;
         o.inputs = {Workspace::at("a.o"), Workspace::at("lib.a")};
         o.output = Workspace::at("lib.a");
       },
       "/home/user/workspace/lib.a"},
      {"depfile over the source",
       [](DriverOptions& o) {
         o.compile_only = true;
         o.emit_depfile = true;
         o.inputs = {Workspace::at("s.c")};
         o.output = Workspace::at("s.o");
         // The object goes to s.o, which is no input, so the dependency file is the only thing
         // that can cause the refusal.
         o.depfile = Workspace::at("s.c");
       },
       "/home/user/workspace/s.c"},
      {"dependency rules over the source",
       [](DriverOptions& o) {
         o.dep_only = true;
         o.inputs = {Workspace::at("s.c")};
         o.depfile = Workspace::at("s.c");
       },
       "/home/user/workspace/s.c"},
      {"preprocessed text over the source through a link",
       [](DriverOptions& o) {
         o.preprocess_only = true;
         o.inputs = {Workspace::at("s.c")};
         // alias.c is a symbolic link to s.c, so comparing path text would miss the clash. The
         // message names the path as given, not the link's target.
         o.output = Workspace::at("alias.c");
       },
       "/home/user/workspace/alias.c"},
      {"assembly over an assembly input",
       [](DriverOptions& o) {
         o.emit_asm = true;
         // The same file as the output but spelled through "..", so the paths have to be resolved
         // before they are compared.
         o.inputs = {"/home/user/workspace/../workspace/start.s"};
         o.output = Workspace::at("start.s");
       },
       "/home/user/workspace/start.s"},
      {"map beside the program over an input",
       [](DriverOptions& o) {
         o.nostdlib = true;
         // No map path is given: it follows from the output, prog.tos giving prog.map in the same
         // directory, and that derived name is the one that hits an input.
         o.emit_map = true;
         o.inputs = {Workspace::at("a.o"), Workspace::at("prog.map")};
         o.output = Workspace::at("prog.tos");
       },
       "/home/user/workspace/prog.map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace w;
    w.put("s.c", kSource);
    w.put("a.o", "object bytes");
    w.put("lib.a", "!<arch>\n");
    w.put("start.s", "\trts\n");
    w.put("prog.map", "old map");
    // The link must exist before the listing is taken, or alias.c would count as a new file.
    // Without it the link case would prove nothing, hence the ASSERT.
    ASSERT_TRUE(w.fs->symlink_file(Workspace::at("s.c"), Workspace::at("alias.c")).ok());
    const auto before = w.names();
    DriverOptions o;
    c.set(o);
    const auto [code, err] = w.run(o);
    EXPECT_EQ(code, 1);
    // The whole of stderr is compared. "object bytes" is no real object file, so a complaint about
    // its contents ahead of the refusal would fail here.
    EXPECT_EQ(err, fmt::format("da-zo: error: output file '{}' is also an input\n", c.refused));
    EXPECT_EQ(w.content("s.c"), kSource);
    EXPECT_EQ(w.content("lib.a"), "!<arch>\n");
    EXPECT_EQ(w.content("start.s"), "\trts\n");
    EXPECT_EQ(w.content("prog.map"), "old map");
    EXPECT_EQ(w.names(), before);
  }
}

// A dependency file over a header the unit reads, and two outputs at one
// path, are refused before anything is written.
TEST(OutputSafety, DependencyFilesAndTwoOutputsAtOnePath) {
  struct Case {
    const char* what;
    void (*set)(DriverOptions&);
    const char* message;
  };
  const Case cases[] = {
      {"dependency file over a header",
       [](DriverOptions& o) {
         o.compile_only = o.emit_depfile = true;
         o.inputs = {Workspace::at("t.c")};
         o.output = Workspace::at("t.o");
         // h.h is not on the command line; it is an input only because t.c includes it, so this
         // clash can be known only once the unit's includes have been followed.
         o.depfile = Workspace::at("h.h");
         o.include_paths = {kLibOutputSafetyDir};
       },
       "da-zo: error: dependency file '/home/user/workspace/h.h' is also an input (read by "},
      {"dependency file over the object",
       [](DriverOptions& o) {
         o.compile_only = o.emit_depfile = true;
         o.inputs = {Workspace::at("s.c")};
         o.output = Workspace::at("s.o");
         // Neither path is an input here; the object and the dependency file collide with each
         // other.
         o.depfile = Workspace::at("s.o");
       },
       "da-zo: error: two outputs would be written to '/home/user/workspace/s.o'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace w;
    w.put("s.c", kSource);
    w.put("h.h", "#define H 1\n");
    w.put("t.c", "#include \"h.h\"\nint t(void) { return H; }\n");
    const auto before = w.names();
    DriverOptions o;
    c.set(o);
    const auto [code, err] = w.run(o);
    EXPECT_EQ(code, 1);
    // rfind with position 0 can match only at the start, so this is a prefix test. It leaves the
    // rest of the header message, after "(read by ", open.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(w.content("h.h"), "#define H 1\n");
    EXPECT_EQ(w.names(), before);
  }
}

TEST(OutputSafety, AFullDiskKeepsTheEarlierObject) {
  Workspace w;
  w.put("s.c", kSource);
  DriverOptions o;
  o.compile_only = true;
  o.inputs = {Workspace::at("s.c")};
  o.output = Workspace::at("s.o");
  auto [code, err] = w.run(o);
  ASSERT_EQ(code, 0) << err;
  const std::string first = w.content("s.o");
  // Shows that the first run wrote a real object, and one well above the 16 spare bytes allowed
  // below, so a second copy of that size cannot fit beside it.
  ASSERT_GT(first.size(), 64u);

  // The second compile writes a larger object; the disk holds only a few
  // more bytes than the files already there.
  w.put("s.c", "int f(void) { return 42; }\nint g(int x) { return x * 3 + f(); }\n");
  // The limit is set after the new source is stored, so used() already counts it and only the
  // compiler's own writes can run out of space.
  w.fs->set_disk_capacity(w.fs->fault()->used() + 16);
  // Works because code and err were bound with a non-const auto, so tie can assign to them.
  std::tie(code, err) = w.run(o);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("cannot write /home/user/workspace/s.o"), std::string::npos) << err;
  w.fs->set_disk_capacity(std::nullopt);
  EXPECT_EQ(w.content("s.o"), first);
  // Exactly these two names: a partly written temporary file left behind would appear as a third.
  EXPECT_EQ(w.names(), (std::vector<std::string>{"s.c", "s.o"}));
}

}  // namespace
}  // namespace cc::lib
