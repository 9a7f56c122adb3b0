// C programs over the built-in C library (tests/data/e2e_runtime_c), built
// by da-zo for each runtime key and run in Hatari through the TOS runner:
// each must print what the same program prints when the host's gcc builds
// it against glibc, and end with the same status. The host's text is kept
// as NAME.expected (stdout, "--", "exit N"); the HostAgrees test checks it
// against the host and rewrites it under KZ_UPDATE_GOLDEN=1. Among a
// program's leading comment lines, "// args: ..." gives it further driver
// arguments and "// argv: ..." its command line (words split at blanks).
// The programs of e2e_runtime_c/console read lines typed at the console
// ("// console: ...", each '|' a Return) and print what NAME.expected holds,
// the console's echo included.
//
// The runtime archives of a key are built once in the test process and
// handed to every link of that key, so each build compiles only its own
// program; builds and runs of one key go side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/driver.hpp"
#include "lib/runtime_build.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::run_peer;
using test_support::TempDir;

const stdfs::path kData = KZ_TEST_DATA_DIR "/e2e_runtime_c";

struct Program {
  std::string name;  // the file's stem
  std::string text;
  std::string args;  // from "// args: ..."
  std::string argv;  // from "// argv: ..."
  std::string console = {};  // from "// console: ...", each '|' a line end
};

// The value of a "// TAG: ..." line among the leading comment lines.
std::string leading_tag(const std::string& text, const std::string& tag) {
  const std::string head = "// " + tag + ": ";
  for (std::size_t at = 0; text.compare(at, 2, "//") == 0;) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, head.size(), head) == 0) return text.substr(at + head.size(), end - at - head.size());
    at = end + 1;
  }
  return {};
}

std::vector<Program> programs(const stdfs::path& folder = kData) {
  std::vector<Program> out;
  for (const auto& e : stdfs::directory_iterator(folder))
    if (e.path().extension() == ".c") {
      Program p{e.path().stem().string(), test_support::read_file_bytes(e.path()), {}, {}};
      p.args = leading_tag(p.text, "args");
      p.argv = leading_tag(p.text, "argv");
      p.console = leading_tag(p.text, "console");
      std::replace(p.console.begin(), p.console.end(), '|', '\n');
      out.push_back(std::move(p));
    }
  std::sort(out.begin(), out.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
  return out;
}

std::string e2e_runtime_c_quote(const std::string& s) { return "'" + s + "'"; }

std::string expected_text(const Program& p) {
  return test_support::read_file_bytes(kData / (p.name + ".expected"));
}

// The programs and the host's 32-bit stand-ins (shared with the library
// check of runtime_c).
void copy_sources(const TempDir& dir) {
  for (const auto& e : stdfs::directory_iterator(kData))
    if (e.path().extension() == ".c")
      dir.write(e.path().filename().string(), test_support::read_file_bytes(e.path()));
  dir.write("host32.h", test_support::read_file_bytes(KZ_TEST_DATA_DIR "/runtime_c/host32.h"));
}

TEST(E2eRuntimeC, HostAgrees) {
  if (!test_support::have_tool("gcc")) GTEST_SKIP() << "host gcc missing";
  const bool update = std::getenv("KZ_UPDATE_GOLDEN") != nullptr;
  TempDir dir("kz_rt_host");
  copy_sources(dir);
  for (const Program& p : programs()) {
    // Each program runs in a folder of its own: the file tests create and
    // remove files beside themselves.
    const std::string d = dir.path().string() + "/run_" + p.name;
    auto run = run_peer("mkdir -p " + e2e_runtime_c_quote(d) + " && cd " + e2e_runtime_c_quote(d) + " && gcc -w -o prog ../" + p.name +
                        ".c -lm && TZ=UTC ./prog " + p.argv);
    const std::string text = run.output + "--\nexit " + std::to_string(run.status) + "\n";
    if (update) {
      std::ofstream(kData / (p.name + ".expected"), std::ios::binary) << text;
    } else {
      EXPECT_EQ(text, expected_text(p)) << p.name;
    }
  }
}

// A runtime key: the driver's arguments and the same choice in the driver's
// options, from which the key's archives are built.
struct Key {
  const char* name;
  const char* args;
  const char* abi;
  bool short_int;
  bool hard_float;  // a 68030 with its FPU, else the 68000 with soft float
};

const Key kKeys[] = {
    {"fastcall_68000", "--soft-float", "fastcall", false, false},
    {"cdecl", "--soft-float --abi cdecl", "cdecl", false, false},
    {"mshort", "--soft-float --mshort", "fastcall", true, false},
    {"purec", "--soft-float --abi purec", "purec", false, false},
    {"m68030_fpu", "--mcpu 68030 --hard-float", "fastcall", false, true},
};

class E2eRuntimeCKey : public ::testing::TestWithParam<Key> {};

// Builds one program with the key's archives and runs it; the text to
// compare with the host's, or what went wrong.
std::string build_and_run(const Program& p, const Key& k, const TempDir& dir, const std::string& archives) {
  const std::string image = p.name + "_" + k.name + ".TOS";
  const bool small_data = p.args.find("--small-data") != std::string::npos;
  auto built = run_peer("cd " + e2e_runtime_c_quote(dir.path().string()) + " && " KZ_BINARY_DIR "/da-zo --hosted -O2 " +
                            k.args + " " + p.args + " --nodefaultlibs -e __tos_shim_start -o " + image +
                            " tos_shim.o " + (small_data ? "crt0_sd.o " : "crt0.o ") + p.name + ".c" + archives,
                        test_support::PeerOutput::WithErrors);
  if (built.status != 0) return "build failed:\n" + built.output;
  const std::string bytes = dir.read(image);
  test_support::TosRunOptions machine = k.hard_float ? test_support::tt_68030(true) : test_support::TosRunOptions{};
  // Exact decimal expansions of doubles near the ends of the range take
  // the 68000 seconds of its own time.
  machine.vbls = 2500;
  machine.command_tail = p.argv;
  machine.console_input = p.console;
  auto run = test_support::run_tos(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), machine);
  std::string out;
  for (std::size_t i = 0; i < run.output.size(); ++i)
    if (!(run.output[i] == '\r' && i + 1 < run.output.size() && run.output[i + 1] == '\n')) out += run.output[i];
  return out + "--\n" + run.outcome.text() + "\n";
}

// The shim's object, the start-up objects and the key's archives in dir;
// the archives as link arguments in *archives.
void prepare_key(const Key& k, const TempDir& dir, std::string* archives) {
  std::string why;
  ASSERT_TRUE(test_support::assemble_tos_shim(dir, &why)) << why;

  cc::DriverOptions o;
  o.hosted = true;
  o.abi = k.abi;
  o.short_int = k.short_int;
  if (k.hard_float) {
    o.cpu = "68030";
    o.hard_float = true;
  } else {
    o.soft_float = true;
  }
  cc::DriverContext ctx{std::nullopt, fs::shared_posix_mem_fs(), std::make_shared<env::MockEnvironment>(),
                        nullptr};
  const auto options = cc::lib::compile_options_from_driver(o, ctx);
  std::vector<cc::lib::LinkInput> libraries;
  auto made = cc::lib::build_default_libraries(libraries, cc::lib::runtime_key(options), false, true);
  ASSERT_TRUE(made.ok()) << made.error();
  for (const auto& l : libraries) {
    dir.write(l.name, l.bytes);
    *archives += " " + l.name;
  }
  for (const bool small_data : {false, true}) {
    auto crt0 = cc::lib::assemble_crt0_for_options(small_data, std::nullopt, false);
    ASSERT_TRUE(crt0.ok()) << crt0.error();
    dir.write(small_data ? "crt0_sd.o" : "crt0.o", *crt0);
  }
}

TEST_P(E2eRuntimeCKey, ProgramsPrintWhatGlibcPrints) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "hatari or binutils missing";
  const Key& k = GetParam();
  TempDir dir("kz_rt_key");
  copy_sources(dir);
  std::string archives;
  prepare_key(k, dir, &archives);
  if (HasFatalFailure()) return;

  const std::vector<Program> all = programs();
  std::vector<std::future<std::string>> runs;
  for (const Program& p : all)
    runs.push_back(std::async(std::launch::async, [&, p] { return build_and_run(p, k, dir, archives); }));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string got = runs[i].get();
    EXPECT_EQ(test_support::describe_difference(expected_text(all[i]), got), "")
        << all[i].name << " under " << k.name << ":\n"
        << got;
  }
}

// Lines typed at the console reach fgets and getchar with their line ends,
// and the console shows each line end as it is read.
TEST(E2eRuntimeC, ConsoleLinesReadAsTextLines) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "hatari or binutils missing";
  TempDir dir("kz_rt_console");
  const stdfs::path folder = kData / "console";
  for (const auto& e : stdfs::directory_iterator(folder))
    dir.write(e.path().filename().string(), test_support::read_file_bytes(e.path()));
  std::string archives;
  prepare_key(kKeys[0], dir, &archives);
  if (HasFatalFailure()) return;
  for (const Program& p : programs(folder)) {
    const std::string got = build_and_run(p, kKeys[0], dir, archives);
    EXPECT_EQ(test_support::describe_difference(test_support::read_file_bytes(folder / (p.name + ".expected")), got),
              "")
        << p.name << ":\n"
        << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, E2eRuntimeCKey, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<Key>& i) { return std::string(i.param.name); });

}  // namespace
