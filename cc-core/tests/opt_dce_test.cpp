// The dead-code steps and the analyses they stand on, IR files in, IR and
// facts out: plain dead-code elimination, aggressive dead-code
// elimination, address escape, purity with the removal of dead pure calls,
// and the pruning of unreferenced statics.
//
// Module cases carry what the IR text does not hold as header lines:
// "; static NAME", "; weak NAME", "; saveds NAME", "; interrupt NAME",
// "; alias NAME TARGET", "; asm TEXT" and "; reloc GLOBAL TARGET".
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "ir_fixture_modules.hpp"
#include "opt/adce/adce.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/dce/dce.hpp"
#include "opt/module_scan/module_scan.hpp"
#include "opt/purity/purity.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// Applies the header lines; an error text for a line it cannot apply.
std::string apply_header(IrModule& m, const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key;
    w >> semi >> key;
    if (semi != ";") continue;
    std::string a, b;
    if (key == "asm") {
      std::getline(w, a);
      m.asm_blocks.push_back(a.substr(a.find_first_not_of(' ')));
      continue;
    }
    if (key == "alias") {
      w >> a >> b;
      m.aliases.emplace_back(a, b);
      continue;
    }
    if (key == "reloc") {
      w >> a >> b;
      auto g = std::find_if(m.globals.begin(), m.globals.end(),
                            [&](const IrGlobal& x) { return x.name == a; });
      if (g == m.globals.end()) {
        m.globals.push_back(IrGlobal{});
        g = m.globals.end() - 1;
        g->name = a;
        g->size = 4;
      }
      g->relocs.push_back(GlobalReloc{0, b});
      continue;
    }
    if (key != "static" && key != "weak" && key != "saveds" && key != "interrupt") continue;
    w >> a;
    IrFunction* f = find_function(m, a);
    if (!f) return "no function " + a + "\n";
    if (key == "static") f->external = false;
    if (key == "weak") f->weak = true;
    if (key == "saveds") f->saveds = true;
    if (key == "interrupt") f->conv = IrCallConv::Interrupt;
  }
  return "";
}

template <class Fn>
std::string with_module(const GoldenCase& c, Fn fn) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  if (std::string e = apply_header(*m, c.input); !e.empty()) return e;
  return fn(*m);
}

// Each function through each of the three plain steps, from the input.
std::string dce_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string out;
    IrModule a = m, b = m, d = m;
    for (auto& f : a.functions) dce::run_dce(f);
    out += "; run_dce\n" + ir::dump_module(a) + verify_module_text(a);
    std::string removed;
    for (auto& f : b.functions)
      removed += fmt::format(" {}={}", f.name, dce::remove_phi_cycles(f));
    out += "; remove_phi_cycles" + removed + "\n" + ir::dump_module(b) + verify_module_text(b);
    for (auto& f : d.functions) dce::run_dce_counted(f);
    out += "; run_dce_counted\n" + ir::dump_module(d) + verify_module_text(d);
    return out;
  });
}

std::string adce_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    purity::store_purity_facts(m, purity::compute_purity(m));
    std::string head;
    for (auto& f : m.functions) head += fmt::format("; {}: {}\n", f.name, adce::run_adce_rounds(f));
    return head + ir::dump_module(m) + verify_module_text(m);
  });
}

// Every alloca and global_addr result of every function, asked both ways,
// each with an index of its own; one index per function, asked about the
// same values in the reverse order (its marks and lists reused from query
// to query), must give the same answers.
std::string escape_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string out;
    for (const auto& f : m.functions) {
      out += fmt::format("fn {}:\n", f.name);
      std::vector<std::tuple<ValId, bool, bool>> answers;
      // A parameter is analysed as a lone value; without blocks the
      // answers are "no escape" and "simple".
      for (const auto& p : f.params) {
        answers.emplace_back(p.id, addr_escape::analyze_address(f, p.id),
                             addr_escape::analyze_global_symbol(f, p.id));
        out += fmt::format("  param %{}: escapes {} simple {}\n", p.id, std::get<1>(answers.back()),
                           std::get<2>(answers.back()));
      }
      for (const auto& b : f.blocks) {
        for (const auto& i : b.insts) {
          std::optional<ValId> v;
          if (const auto* a = inst_as<inst::Alloca>(i)) v = a->dst;
          if (const auto* g = inst_as<inst::GlobalAddr>(i)) v = g->dst;
          if (!v) continue;
          answers.emplace_back(*v, addr_escape::analyze_address(f, *v), addr_escape::analyze_global_symbol(f, *v));
          out += fmt::format("  %{}: escapes {} simple {}\n", *v, std::get<1>(answers.back()),
                             std::get<2>(answers.back()));
        }
      }
      const addr_escape::EscapeIndex shared(f);
      for (auto a = answers.rbegin(); a != answers.rend(); ++a) {
        const auto [v, escapes, simple] = *a;
        if (shared.escapes(v) != escapes || shared.global_symbol_unescaped(v) != simple)
          out += fmt::format("  %{}: the shared index answers otherwise\n", v);
      }
    }
    return out;
  });
}

std::string purity_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    purity::PurityMap map = purity::compute_purity(m);
    std::vector<std::pair<std::string, int>> rows(map.begin(), map.end());
    std::sort(rows.begin(), rows.end());
    std::string out = "; classes\n";
    for (const auto& [name, cls] : rows) out += fmt::format(";   {} {}\n", name, cls);
    purity::store_purity_facts(m, map);
    if (!m.functions.empty()) {
      const IrFunction& f = m.functions[0];
      for (const char* n : {"strlen", "_strlen", "abs", "memcmp", "memcpy", "printf"})
        out += fmt::format("; query {}: side-effect-free {} const {}\n", n,
                           purity::call_is_side_effect_free(f, n), purity::call_is_const(f, n));
    }
    bool removed = purity::eliminate_dead_pure_calls(m);
    out += fmt::format("; eliminate_dead_pure_calls {}\n", removed);
    return out + ir::dump_module(m) + verify_module_text(m);
  });
}

std::string unref_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    unref_static_dce::prune_unreferenced_statics(m);
    std::string out = "; kept:";
    for (const auto& f : m.functions) out += " " + f.name;
    return out + "\n";
  });
}

template <class Names>
std::string sorted_names(const Names& set) {
  std::vector<std::string> v(set.begin(), set.end());
  std::sort(v.begin(), v.end());
  std::string out;
  for (const auto& n : v) out += " " + n;
  return out;
}

// The address map of every function, the two module scans and the
// call-effects summary.
std::string scan_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string out;
    for (const auto& f : m.functions) {
      out += fmt::format("fn {}:\n", f.name);
      auto map = module_scan::collect_referenced_names(f);
      std::vector<std::pair<ValId, std::vector<std::string>>> rows(map.begin(), map.end());
      std::sort(rows.begin(), rows.end());
      for (const auto& [v, names] : rows) out += fmt::format("  %{}: {}\n", v, fmt::join(names, " "));
    }
    const auto outside = module_scan::names_referenced_outside_main(m);
    const auto escaping = module_scan::escaping_global_addresses(m);
    const auto classes = purity::compute_purity(m);
    auto effects = purity::compute_call_effects(m);
    out += "outside main:" + sorted_names(outside) + "\n";
    out += "module references:" + sorted_names(module_scan::collect_module_references(m)) + "\n";
    {
      // One table shared by every scan, as the pipeline runs them, answers
      // as a fresh table for each does.
      const module_scan::PlainAddressTable plain(m);
      if (module_scan::escaping_global_addresses(m, plain) != escaping)
        out += "shared table: escaping addresses differ\n";
      if (module_scan::names_referenced_outside_main(m, plain) != outside)
        out += "shared table: names outside main differ\n";
      if (purity::compute_purity(m, plain) != classes) out += "shared table: classes differ\n";
      if (purity::compute_call_effects(m, plain) != effects)
        out += "shared table: effects differ\n";
    }
    std::vector<std::string> names;
    for (const auto& [n, e] : effects) names.push_back(n);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const purity::CallEffects& e = effects[n];
      out += fmt::format("effects {}: reads{} writes{} other {}\n", n, sorted_names(e.reads),
                         sorted_names(e.writes), e.other_effects);
    }
    return out;
  });
}

// Every function of the dead-code fixtures and a few more.
std::vector<IrModule> fixture_modules() {
  return ir_modules_of({KZ_TEST_DATA_DIR "/opt/dce", KZ_TEST_DATA_DIR "/opt/adce",
                        KZ_TEST_DATA_DIR "/opt/addr_escape", KZ_TEST_DATA_DIR "/ir/mem2reg"});
}

// What remove_phi_cycles keeps, plain dead-code elimination keeps too: the
// late pipeline runs only the first.
TEST(OptDce, NothingIsLeftForPlainDceAfterPhiCycles) {
  const std::vector<IrModule> modules = fixture_modules();
  std::size_t n = 0;
  for (const auto& m : modules)
    for (const auto& f : m.functions) {
      IrFunction g = f;
      dce::remove_phi_cycles(g);
      const std::string kept = ir::dump_function(g);
      dce::run_dce(g);
      EXPECT_EQ(ir::dump_function(g), kept) << f.name;
      ++n;
    }
  EXPECT_GT(n, 20u);
}

// The steps keep their tables per thread from one function to the next:
// every function, taken in turn in one thread (and again the other way),
// must come out as it does in a thread of its own.
TEST(OptDce, StepsCarryNothingFromFunctionToFunction) {
  const std::vector<IrModule> modules = fixture_modules();
  std::vector<const IrFunction*> order;
  for (const auto& m : modules)
    for (const auto& f : m.functions) order.push_back(&f);
  order.insert(order.end(), order.rbegin(), order.rend());
  auto answer = [](const IrFunction& f) {
    IrFunction a = f, b = f, c = f;
    dce::run_dce(a);
    const bool removed = dce::remove_phi_cycles(b);
    dce::run_dce_counted(c);
    return ir::dump_function(a) + fmt::format("removed {}\n", removed) + ir::dump_function(b) +
           ir::dump_function(c);
  };
  for (const IrFunction* f : order) {
    std::string alone;
    std::thread([&] { alone = answer(*f); }).join();
    EXPECT_EQ(answer(*f), alone) << f->name;
  }
}

// The name maps of the static pruning: relocations outside the set are
// skipped and repeats kept, a later record of a name replaces an earlier
// one, and an empty run gives an empty map.
TEST(OptDce, PruningNameMaps) {
  const HashSet<std::string> names{"a", "b"};
  EXPECT_TRUE(unref_static_dce::global_reference_lists({}, names).empty());
  EXPECT_TRUE(unref_static_dce::function_positions({}, 0).empty());
  std::vector<IrGlobal> globals(4);
  globals[0].name = "t";
  globals[0].relocs = {GlobalReloc{0, "a"}, GlobalReloc{4, "x"}, GlobalReloc{8, "a"}, GlobalReloc{12, "b"}};
  globals[1].name = "plain";
  globals[2].name = "dup";
  globals[2].relocs = {GlobalReloc{0, "a"}};
  globals[3].name = "dup";
  globals[3].relocs = {GlobalReloc{0, "b"}, GlobalReloc{4, "y"}};
  const auto lists = unref_static_dce::global_reference_lists(globals, names);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists.at("t"), (std::vector<std::string_view>{"a", "a", "b"}));
  EXPECT_EQ(lists.at("t")[0].data(), names.find("a")->data());
  EXPECT_TRUE(lists.at("plain").empty());
  EXPECT_EQ(lists.at("dup"), (std::vector<std::string_view>{"b"}));
  EXPECT_TRUE(unref_static_dce::global_reference_lists(globals, {}).at("t").empty());
  std::vector<IrFunction> fns(3);
  fns[0].name = "f";
  fns[1].name = "g";
  fns[2].name = "f";
  const auto at = unref_static_dce::function_positions(fns, 5);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at.at("f"), 7u);
  EXPECT_EQ(at.at("g"), 6u);
}

KZ_GOLDEN_SUITE(OptDce, KZ_TEST_DATA_DIR "/opt/dce", ".ir", dce_case);
KZ_GOLDEN_SUITE(OptAdce, KZ_TEST_DATA_DIR "/opt/adce", ".ir", adce_case);
KZ_GOLDEN_SUITE(OptAddrEscape, KZ_TEST_DATA_DIR "/opt/addr_escape", ".ir", escape_case);
KZ_GOLDEN_SUITE(OptPurity, KZ_TEST_DATA_DIR "/opt/purity", ".ir", purity_case);
KZ_GOLDEN_SUITE(OptModuleScan, KZ_TEST_DATA_DIR "/opt/module_scan", ".ir", scan_case);
KZ_GOLDEN_SUITE(OptUnrefStatics, KZ_TEST_DATA_DIR "/opt/unref_static", ".ir", unref_case);

}  // namespace
}  // namespace cc_core
