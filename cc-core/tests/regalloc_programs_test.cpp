// Every function of a set of C programs through both allocators: each
// function the allocation stage receives is also allocated by the fallback
// allocator and by the main allocator with A5 granted, and each result is
// validated against the function it allocated. The programs are the
// hand-written ones of the compiler's tests and a few csmith seeds; each is
// compiled at -O0 and -O2 for the 68000 with soft floats, for the 68040
// with its FPU, and for the 68000 with small data. A complaint, or a
// failure other than a frame too large, is a fault.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/codegen/stages.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "cc-core/context.hpp"
#include "cc-core/front_end.hpp"
#include "fs/real_fs.hpp"
#include "test_support/peer.hpp"

namespace cc_core::vmir_regalloc {
namespace {

namespace stdfs = std::filesystem;

std::string read_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Config {
  const char* name;
  std::uint8_t cpu;
  FpuKind fpu;
  bool small_data;
};
constexpr Config kConfigs[] = {
    {"-m68000 --soft-float", 0, FpuKind::Soft, false},
    {"-m68040 --hard-float", 3, FpuKind::M68040, false},
    {"-m68000 --soft-float -msmall-data", 0, FpuKind::Soft, true},
};

// The complaints about one function, or nothing.
std::vector<std::string> check_function(const VmFunction& fn, bool reserve_a6) {
  std::vector<std::string> out;
  auto fallback = allocate_fallback(fn, reserve_a6);
  if (!fallback) {
    if (fallback.error().kind != AllocErrorKind::FrameTooLarge) out.push_back("fallback: regalloc-spill");
  } else if (auto msgs = validate_allocation(fallback->function, vmir::compute_liveness(fallback->function),
                                             fallback->assignment)) {
    out.push_back("fallback: validate-fail: " + validation_detail(*msgs));
  }
  const vmir::VmLiveness live = vmir::compute_liveness(fn);
  AllocOutcome main = allocate_function(fn, live, kWorkBudget, kNoTimingModel, reserve_a6, true);
  if (auto* u = std::get_if<AllocUnchanged>(&main)) {
    if (auto msgs = validate_allocation(fn, live, u->assignment, true))
      out.push_back("main: validate-fail: " + validation_detail(*msgs));
  } else if (auto* r = std::get_if<AllocRewritten>(&main)) {
    if (auto msgs = validate_allocation(r->function, vmir::compute_liveness(r->function), r->assignment, true))
      out.push_back("main: validate-fail: " + validation_detail(*msgs));
  } else if (std::holds_alternative<AllocFailed>(main)) {
    out.push_back("main: regalloc-spill");
  }
  return out;
}

// The hand-written programs by name, and "csmith-1": a fixed slice of
// csmith seeds (the script beside scripts/csmith-ir runs many more).
std::vector<std::string> program_names() {
  std::vector<std::string> out;
  for (const char* dir : {KZ_TEST_DATA_DIR "/c_run", KZ_TEST_DATA_DIR "/../../../cc/tests/data/ir_programs"})
    if (stdfs::is_directory(dir))
      for (const auto& e : stdfs::directory_iterator(dir))
        if (e.path().extension() == ".c") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  out.push_back("csmith-1");
  return out;
}

struct Case {
  std::string program;
  const Config* config;
};

// Printed in test listings: the program's file name and the target.
void PrintTo(const Case& c, std::ostream* os) {
  *os << stdfs::path(c.program).filename().string() << " " << c.config->name;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const std::string& p : program_names())
    for (const Config& c : kConfigs) out.push_back({p, &c});
  return out;
}

// Compiles one program at one level and target, checking every function
// the allocation stage receives; counts them and collects the faults.
void check_program(const std::string& source, const std::string& file, const Config& config, std::uint8_t level,
                   std::size_t& functions, std::vector<std::string>& faults) {
  auto ctx = context::new_cc_context(std::make_shared<fs::RealFs>());
  CompileOptions o;
  o.hosted = true;
  o.include_paths.push_back("/usr/include/csmith");
  o.opt_flags.level = level;
  o.opt_flags.small_data = config.small_data ? 1 : 0;
  o.cpu = config.cpu;
  o.fpu = config.fpu;
  const std::string where = fmt::format("-O{} {}", level, config.name);
  const codegen::AllocationObserver observe = [&](const VmFunction& fn, const IrFunction& f,
                                                  const codegen::BackendSwitches&, bool reserve_a6) {
    ++functions;
    for (const std::string& m : check_function(fn, reserve_a6))
      faults.push_back(fmt::format("{} `{}`: {}", where, f.name, m));
  };
  auto unit = lib::compile_unit_to_module(source, file, o, ctx);
  if (!unit.ok()) return;
  codegen::BackendSwitches sw = codegen::derive_switches(o, ctx.ambient, ctx.fs);
  sw.allocation_observer = &observe;
  auto r = codegen::codegen_module(unit.value().module, sw);
  if (!r.ok() && (r.error().message.find("validate-fail") != std::string::npos ||
                  r.error().message.find("regalloc-spill") != std::string::npos))
    faults.push_back(where + ": " + r.error().message);
}

class RegallocPrograms : public testing::TestWithParam<Case> {};

TEST_P(RegallocPrograms, EveryFunctionAllocatesAndValidatesBothWays) {
  const Case& c = GetParam();
  test_support::TempDir scratch("kz_regalloc_programs");
  std::string source, file = c.program;
  if (c.program.starts_with("csmith-")) {
    if (!test_support::have_tool("csmith")) GTEST_SKIP() << "needs csmith";
    file = scratch.file(c.program + ".c").string();
    auto r = test_support::run_peer(
        fmt::format("cd {} && csmith --seed {} --max-funcs 2 --max-block-depth 2 --max-expr-complexity 4 -o {}",
                    scratch.path().string(), c.program.substr(7), file),
        test_support::PeerOutput::WithErrors);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  source = read_text(file);
  ASSERT_FALSE(source.empty()) << file;
  std::size_t functions = 0;
  std::vector<std::string> faults;
  for (std::uint8_t level : {0, 2}) check_program(source, file, *c.config, level, functions, faults);
  EXPECT_GT(functions, 0u);
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s):\n" << all;
}

// Colouring once read a partner's register from the assignment while
// inserting into it, which may move its entries: this program's -O0 build
// met that.
TEST(RegallocProgramFaults, ColouringTakesAPartnersRegisterSafely) {
  if (!test_support::have_tool("csmith")) GTEST_SKIP() << "needs csmith";
  test_support::TempDir scratch("kz_regalloc_programs");
  const std::string file = scratch.file("csmith-6.c").string();
  auto r = test_support::run_peer(
      fmt::format("cd {} && csmith --seed 6 --max-funcs 3 -o {}", scratch.path().string(), file),
      test_support::PeerOutput::WithErrors);
  ASSERT_EQ(r.status, 0) << r.output;
  std::size_t functions = 0;
  std::vector<std::string> faults;
  check_program(read_text(file), file, kConfigs[0], 0, functions, faults);
  EXPECT_GT(functions, 0u);
  EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s)";
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string n = stdfs::path(info.param.program).stem().string() + "_" + std::to_string(info.index % 3);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Sets, RegallocPrograms, testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace cc_core::vmir_regalloc
