// The memory steps on IR files: dead stores (block-local, stack slots,
// global write-backs), store widening and the sinking passes. Each case is
// a module in, each function through the step, the module and the step's
// answers out, then the verifier's findings.
//
// What the IR text does not hold comes as header lines:
// "; global NAME SIZE ALIGN [exported] [volatile] [weak] [readonly]" for a
// defined global, "; align %N BYTES" for a known alignment of a value of
// every function that has it; "; options" with flags=TEXT and level=N for
// the optimisation flags, size for optimise-for-size.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cc-core/ir/print.hpp"
#include "ir_fixture_modules.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/options.hpp"
#include "opt/dse/dse.hpp"
#include "opt/sink/sink.hpp"
#include "opt/store_widen/store_widen.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

struct Header {
  OptFlags flags;
  std::string error;
};

Header apply_header(IrModule& m, const std::string& text) {
  Header h;
  h.flags.level = 2;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key;
    w >> semi >> key;
    if (semi != ";") continue;
    if (key == "global") {
      IrGlobal g;
      w >> g.name >> g.size >> g.align;
      for (std::string flag; w >> flag;) {
        if (flag == "exported") g.external = true;
        if (flag == "volatile") g.is_volatile = true;
        if (flag == "weak") g.weak = true;
        if (flag == "readonly") g.read_only = true;
      }
      m.globals.push_back(g);
    } else if (key == "align") {
      std::string v;
      std::uint32_t bytes = 0;
      w >> v >> bytes;
      const ValId id = static_cast<ValId>(std::stoul(v.substr(1)));
      for (auto& f : m.functions)
        for (const auto& p : f.params)
          if (p.id == id) f.param_pointee_align.get()[id] = bytes;
    }
  }
  const test_support::CaseHeader options = test_support::case_header(text);
  if (auto n = options.value("level")) h.flags.level = static_cast<std::uint8_t>(std::stoi(*n));
  if (options.has("size")) h.flags.opt_size = 1;
  if (auto t = options.value("flags")) {
    auto o = opt_flags::parse_opt_flags(*t);
    if (!o.ok()) {
      h.error = "bad flags: " + o.error() + "\n";
      return h;
    }
    opt_flags::apply_opt_flags(*o, h.flags);
  }
  return h;
}

// Runs `step` on every function and prints "; NAME: ANSWER" lines, the
// module and the verifier's findings.
template <class Step>
std::string each_function(const GoldenCase& c, Step step) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  Header h = apply_header(*m, c.input);
  if (!h.error.empty()) return h.error;
  std::string head;
  const IrModule before = *m;
  for (auto& f : m->functions) head += fmt::format("; {}: {}\n", f.name, step(f, before, h.flags));
  return head + ir::dump_module(*m) + verify_module_text(*m);
}

std::string dse_case(const GoldenCase& c) {
  return each_function(c, [](IrFunction& f, const IrModule&, const OptFlags&) {
    return dse::eliminate_dead_stores(f);
  });
}

std::string dse_alloca_case(const GoldenCase& c) {
  return each_function(c, [](IrFunction& f, const IrModule&, const OptFlags&) {
    return dse::remove_dead_alloca_stores(f);
  });
}

// The excluded names and the defined globals as the pipelines hand them.
std::string dse_self_case(const GoldenCase& c) {
  return each_function(c, [](IrFunction& f, const IrModule& m, const OptFlags&) {
    HashSet<std::string> excluded;
    for (const auto& g : m.globals)
      if (g.is_volatile) excluded.insert(g.name);
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    return dse::remove_dead_self_stores(f, excluded, names.named_globals);
  });
}

// The even symbols from the module as the late pipeline finds them.
std::string widen_case(const GoldenCase& c) {
  return each_function(c, [](IrFunction& f, const IrModule& m, const OptFlags& o) {
    return store_widen::widen_stores(f, o, store_widen::even_symbols(m));
  });
}

// Sinking with the module's global name sets, as the per-function pipeline
// hands them.
std::string sink_case(const GoldenCase& c) {
  return each_function(c, [](IrFunction& f, const IrModule& m, const OptFlags&) {
    return sink::sink_instructions(f, pipeline::collect_global_name_sets(m, 4096));
  });
}

// Phi-edge sinking: loads mode for files named "loads", addresses mode
// otherwise, both with the 4096-step limit.
std::string sink_edges_case(const GoldenCase& c) {
  const bool loads = c.input_path.stem() == "loads";
  return each_function(c, [&](IrFunction& f, const IrModule& m, const OptFlags&) {
    return loads ? sink::sink_into_uses(f, 4096, pipeline::collect_global_name_sets(m, 4096),
                                        sink::SinkMode::Loads)
                 : sink::sink_phi_addresses(f, 4096);
  });
}

std::string sink_cold_case(const GoldenCase& c) {
  return each_function(
      c, [](IrFunction& f, const IrModule&, const OptFlags&) { return sink::sink_cold_geps(f); });
}

KZ_GOLDEN_SUITE(OptDse, KZ_TEST_DATA_DIR "/opt/dse", ".ir", dse_case);
KZ_GOLDEN_SUITE(OptDseAlloca, KZ_TEST_DATA_DIR "/opt/dse_alloca", ".ir", dse_alloca_case);
KZ_GOLDEN_SUITE(OptDseSelf, KZ_TEST_DATA_DIR "/opt/dse_self", ".ir", dse_self_case);
KZ_GOLDEN_SUITE(OptSink, KZ_TEST_DATA_DIR "/opt/sink", ".ir", sink_case);
KZ_GOLDEN_SUITE(OptSinkEdges, KZ_TEST_DATA_DIR "/opt/sink_edges", ".ir", sink_edges_case);
KZ_GOLDEN_SUITE(OptSinkCold, KZ_TEST_DATA_DIR "/opt/sink_cold", ".ir", sink_cold_case);
KZ_GOLDEN_SUITE(OptStoreWiden, KZ_TEST_DATA_DIR "/opt/store_widen", ".ir", widen_case);

}  // namespace
}  // namespace cc_core
