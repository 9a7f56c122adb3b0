// The -dM listing of the predefined and target macros for a set of
// compile options, one golden file per option set. Option lines: dialect
// N, std N, cpu N, fpu none|soft|68881|68040|68060, mshort, unsigned-char,
// hosted, O N, Os, -D NAME[=VALUE], -U NAME. The listing is followed by the
// macros a -E road sees differently (the undefinitions of -mshort).
#include <gtest/gtest.h>

#include <sstream>

#include "cc-core/front_end.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

std::string run_pp_target_macros_case(const test_support::GoldenCase& c) {
  CompileOptions o;
  std::istringstream in(c.input);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string w, arg;
    words >> w >> arg;
    if (w == "dialect") o.dialect = static_cast<Personality>(std::stoi(arg));
    else if (w == "std") o.std = static_cast<CStandard>(std::stoi(arg));
    else if (w == "cpu") o.cpu = static_cast<std::uint8_t>(std::stoi(arg));
    else if (w == "fpu") {
      o.fpu = arg == "soft"    ? FpuKind::Soft
              : arg == "68881" ? FpuKind::M68881
              : arg == "68040" ? FpuKind::M68040
              : arg == "68060" ? FpuKind::M68060
                               : FpuKind::None;
    } else if (w == "mshort") o.short_int = true;
    else if (w == "unsigned-char") o.unsigned_char = true;
    else if (w == "hosted") o.hosted = true;
    else if (w == "O") o.opt_flags.level = static_cast<std::uint8_t>(std::stoi(arg));
    else if (w == "Os") o.opt_flags.opt_size = 1;
    else if (w == "-U") o.undefines.push_back(arg);
    else if (w == "-D") {
      auto eq = arg.find('=');
      if (eq == std::string::npos) o.defines.emplace_back(arg, std::nullopt);
      else o.defines.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
  }
  CcContext ctx = context::new_cc_context(std::make_shared<fs::MemFs>(fs::Flavor::posix()));
  auto r = lib::collect_macro_definitions(std::nullopt, "defines.c", o, ctx);
  if (!r.ok()) return "failed\n";
  std::string out;
  for (const auto& m : r.value().macros) out += pp::format_macro_definition(m) + "\n";
  auto e = lib::preprocess_unit_text("__ILP32__ __INT_MAX__\n", "e.c", o, ctx);
  out += "--- -E sees: " + (e.ok() ? e.value().text : std::string("failed\n"));
  return out;
}

KZ_GOLDEN_SUITE(PpTargetMacros, KZ_TEST_DATA_DIR "/pp_target", ".opts", run_pp_target_macros_case);

}  // namespace
