// The memory forms selection chooses (indexed addresses, merged byte
// stores, read-modify-write on memory, bit fields) checked by running:
// each C program of tests/data/select_run is built by da-zo at -O0 and -O2
// for the 68000 and the 68020 and run under qemu-m68k on that processor,
// and must write what the same program built by m68k-linux-gnu-gcc writes
// and exit with the same status. Programs write through the rig's
// rig_write_c, declared cdecl for da-zo, and call no arithmetic helper.
//
// Also here: a function selection refuses is reported with the pre-check's
// reason by `da-zo -c`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

bool peers_ready() {
  return test_support::rig_available() && fs::exists(kDazo) && test_support::have_tool("m68k-linux-gnu-gcc");
}

std::vector<fs::path> programs() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(KZ_TEST_DATA_DIR) / "select_run"))
    if (e.path().extension() == ".c") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct Built {
  bool ok = false;
  std::string log;
  test_support::RigRun run;
};

// The reference: gcc for the 68020 (its libgcc is built for it), run there.
Built gcc_run(const test_support::TempDir& dir, const fs::path& src) {
  Built b;
  const std::string o = dir.file("gcc.o").string();
  auto c = test_support::run_peer("m68k-linux-gnu-gcc -m68020 -O1 -ffreestanding -fno-builtin -c " + src.string() +
                                      " -o " + o,
                                  test_support::PeerOutput::WithErrors);
  if (c.status != 0) {
    b.log = c.output;
    return b;
  }
  auto lib = test_support::run_peer("m68k-linux-gnu-gcc -m68020 -print-libgcc-file-name");
  std::string libgcc = lib.output.substr(0, lib.output.find('\n'));
  test_support::RigProgram p;
  p.entry = "main";
  p.cpu = "m68020";
  p.inputs.push_back(test_support::RigInput::object(dir.read("gcc.o"), "gcc.o"));
  p.ld_args.push_back(libgcc);
  b.run = test_support::run_on_qemu(p);
  b.ok = true;
  return b;
}

Built dazo_run(const test_support::TempDir& dir, const fs::path& src, const std::string& level, const std::string& cpu) {
  Built b;
  const std::string s = dir.file("unit.s").string();
  const std::string o = dir.file("unit.o").string();
  auto c = test_support::run_peer(kDazo + " -S " + level + " -m" + cpu + " " + src.string() + " -o " + s,
                                  test_support::PeerOutput::WithErrors);
  if (c.status != 0) {
    b.log = c.output;
    return b;
  }
  auto a = test_support::run_peer(kDazo + " -c -m" + cpu + " " + s + " -o " + o, test_support::PeerOutput::WithErrors);
  if (a.status != 0) {
    b.log = a.output;
    return b;
  }
  test_support::RigProgram p;
  p.entry = "_main";
  p.cpu = "m" + cpu;
  p.inputs.push_back(test_support::RigInput::object(dir.read("unit.o"), "unit.o"));
  p.ld_args.push_back("--defsym=_rig_write_c=rig_write_c");
  b.run = test_support::run_on_qemu(p);
  b.ok = true;
  return b;
}

TEST(SelectRun, ProgramsMatchTheGccBuild) {
  if (!peers_ready()) GTEST_SKIP() << "needs the qemu rig, m68k-linux-gnu-gcc and da-zo";
  test_support::TempDir dir("kz_select_run");
  auto sources = programs();
  ASSERT_FALSE(sources.empty());
  for (const fs::path& src : sources) {
    Built ref = gcc_run(dir, src);
    ASSERT_TRUE(ref.ok) << src << ": " << ref.log;
    ASSERT_EQ(ref.run.outcome, test_support::RigRun::Outcome::Exited) << ref.run.log;
    for (const char* cpu : {"68000", "68020"})
      for (const char* level : {"-O0", "-O2"}) {
        SCOPED_TRACE(src.filename().string() + " -m" + cpu + " " + level);
        Built mine = dazo_run(dir, src, level, cpu);
        ASSERT_TRUE(mine.ok) << mine.log;
        ASSERT_EQ(mine.run.outcome, test_support::RigRun::Outcome::Exited) << mine.run.log << mine.run.output;
        EXPECT_EQ(mine.run.output, ref.run.output);
        EXPECT_EQ(mine.run.status, ref.run.status);
      }
  }
}

TEST(SelectRun, CompileNamesThePrecheckReason) {
  if (!fs::exists(kDazo)) GTEST_SKIP() << "needs da-zo";
  test_support::TempDir dir("kz_select_reason");
  std::string src = dir.write("saveds.c", "int __saveds f(int x) { return x + 1; }\nint g(int y) { return y; }\n");
  auto c = test_support::run_peer(kDazo + " -c " + src + " -o " + dir.file("saveds.o").string(),
                                  test_support::PeerOutput::WithErrors);
  EXPECT_NE(c.status, 0);
  EXPECT_NE(c.output.find("function `f` could not be lowered to 68000 code: reason: fn-saveds"), std::string::npos)
      << c.output;
}

}  // namespace
