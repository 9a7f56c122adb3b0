// The interprocedural facts of calls, IR modules in, facts and modules
// out: return facts with their use at call sites and the dropping of
// unused results, the folding of calls of constant functions, argument
// exclusions and relations, and the argument ranges of the
// devirtualisation pass.
//
// Module cases carry what the IR text does not hold as header lines:
// "; static NAME", "; weak NAME", "; saveds NAME", "; section NAME",
// "; regparam NAME VALUE", "; alias NAME TARGET", "; asm TEXT",
// "; reloc GLOBAL TARGET [OFFSET]", "; range NAME VALUE LO HI" (a recorded
// value range), "; sig NAME TYPE..." (the parameter types of a
// declared routine) and "; global NAME FLAGS BYTE..." (FLAGS a comma list
// of ro, weak, section, volatile, exported, or "-"; the bytes in hex).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "ir_fixture_modules.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/argument_exclusions/argument_exclusions.hpp"
#include "opt/argument_relations/argument_relations.hpp"
#include "opt/devirt/devirt.hpp"
#include "opt/return_facts/return_facts.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

IrGlobal& global_named(IrModule& m, const std::string& name) {
  for (auto& g : m.globals)
    if (g.name == name) return g;
  m.globals.push_back(IrGlobal{});
  m.globals.back().name = name;
  m.globals.back().size = 4;
  return m.globals.back();
}

std::optional<IrType> type_named(const std::string& t) {
  for (IrType ty : {IrType::I8, IrType::I16, IrType::I32, IrType::I64, IrType::U8, IrType::U16,
                    IrType::U32, IrType::U64, IrType::Ptr, IrType::F32, IrType::F64})
    if (ir::type_name(ty) == t) return ty;
  return std::nullopt;
}

// Applies the header lines; an error text for a line it cannot apply.
std::string apply_header(IrModule& m, const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key, a, b;
    w >> semi >> key;
    if (semi != ";") continue;
    if (key == "asm") {
      std::getline(w, a);
      m.asm_blocks.push_back(a.substr(a.find_first_not_of(' ')));
    } else if (key == "alias") {
      w >> a >> b;
      m.aliases.emplace_back(a, b);
    } else if (key == "reloc") {
      std::uint32_t offset = 0;
      w >> a >> b >> offset;
      global_named(m, a).relocs.push_back(GlobalReloc{offset, b});
    } else if (key == "range") {
      ValId v = 0;
      std::int64_t lo = 0, hi = 0;
      w >> a >> v >> lo >> hi;
      IrFunction* f = find_function(m, a);
      if (!f) return "no function " + a + "\n";
      f->range_facts.get().insert_or_assign(v, ValueRange{lo, hi});
    } else if (key == "sig") {
      w >> a;
      std::vector<IrType> tys;
      while (w >> b) {
        auto t = type_named(b);
        if (!t) return "no type " + b + "\n";
        tys.push_back(*t);
      }
      m.register_signatures.insert_or_assign(a, tys);
    } else if (key == "global") {
      std::string flags;
      w >> a >> flags;
      IrGlobal& g = global_named(m, a);
      std::vector<std::uint8_t> bytes;
      for (std::string h; w >> h;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(h, nullptr, 16)));
      g.size = static_cast<std::uint32_t>(bytes.size());
      g.init = bytes;
      std::istringstream fl(flags);
      for (std::string f; std::getline(fl, f, ',');) {
        if (f == "ro") g.read_only = true;
        if (f == "weak") g.weak = true;
        if (f == "section") g.section = std::string(".rodata.extra");
        if (f == "volatile") g.is_volatile = true;
        if (f == "exported") g.external = true;
      }
    } else if (key == "static" || key == "weak" || key == "saveds" || key == "section" ||
               key == "regparam") {
      w >> a;
      IrFunction* f = find_function(m, a);
      if (!f) return "no function " + a + "\n";
      if (key == "static") f->external = false;
      if (key == "weak") f->weak = true;
      if (key == "saveds") f->saveds = true;
      if (key == "section") f->section = std::string(".text.extra");
      if (key == "regparam") {
        w >> b;
        f->param_regs.get().insert_or_assign(static_cast<ValId>(std::stoul(b)), "d2");
      }
    }
  }
  return "";
}

// The text gives no call its parameter types: a call of a routine the
// module defines or declares takes the declared ones when its argument
// count agrees.
void type_call_parameters(IrModule& m) {
  HashMap<std::string, std::vector<IrType>> sigs(m.register_signatures.begin(),
                                                 m.register_signatures.end());
  for (const auto& f : m.functions) {
    std::vector<IrType> tys;
    for (const auto& p : f.params) tys.push_back(p.ty);
    sigs.insert_or_assign(f.name, tys);
  }
  for (auto& f : m.functions)
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* call = inst_as<inst::Call>(i); call && call->data->fn_name) {
          auto it = sigs.find(*call->data->fn_name);
          if (it != sigs.end() && it->second.size() == call->data->args.size())
            call->data->param_tys = it->second;
        }
}

template <class Fn>
std::string with_module(const GoldenCase& c, Fn fn) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  if (std::string e = apply_header(*m, c.input); !e.empty()) return e;
  type_call_parameters(*m);
  return fn(*m);
}

std::string facts_text(const return_facts::ReturnFacts& facts) {
  std::vector<std::string> rows;
  for (const auto& [name, f] : facts) {
    std::string tys;
    for (IrType t : f.param_tys) tys += " " + std::string(ir::type_name(t));
    if (f.kind == return_facts::ReturnFact::Kind::Const)
      rows.push_back(fmt::format(";   {} const {} {} ({} )\n", name, f.value, ir::type_name(f.ret_ty), tys));
    else
      rows.push_back(fmt::format(";   {} equal-args-zero {} {} {} ({} )\n", name, f.first, f.second,
                                 ir::type_name(f.ret_ty), tys));
  }
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const auto& r : rows) out += r;
  return out;
}

// The facts, their application to each function, the dropped results, and
// the module after them.
std::string return_facts_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::uint64_t budget = 4096;
    auto facts = return_facts::compute_return_facts(m, budget);
    std::string out = facts ? "; facts\n" + facts_text(*facts) : "; facts: budget ran out\n";
    for (auto& f : m.functions) {
      std::uint64_t own = 4096;
      out += fmt::format("; apply {}: {}\n", f.name,
                         return_facts::apply_return_facts(facts.value_or(return_facts::ReturnFacts{}), f, own));
    }
    std::uint64_t drop = 4096;
    out += fmt::format("; drop_unused_fact_results {}\n", return_facts::drop_unused_fact_results(m, drop));
    return out + ir::dump_module(m) + verify_module_text(m);
  });
}

// The trivial returns and the calls folded with them.
std::string constant_calls_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    const auto table = return_facts::collect_trivial_returns(m);
    std::vector<std::string> rows;
    for (const auto& [name, e] : table)
      rows.push_back(fmt::format(";   {} {} {} {}\n", name, ir::type_name(e.ret_ty),
                                 e.result.kind == const_eval::TrivialReturn::Kind::Bitcast
                                     ? "from " + std::string(ir::type_name(e.result.source))
                                     : std::string("plain"),
                                 e.result.word));
    std::sort(rows.begin(), rows.end());
    std::string out = "; trivial returns\n";
    for (const auto& r : rows) out += r;
    out += fmt::format("; fold_constant_calls {}\n", return_facts::fold_constant_calls(m));
    return out + ir::dump_module(m) + verify_module_text(m);
  });
}

std::string argument_facts_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    const auto facts = argument_exclusions::run_argument_exclusions(m, 4096);
    std::vector<std::string> rows;
    for (const auto& [name, map] : facts)
      for (const auto& [v, k] : map) rows.push_back(fmt::format(";   {} %{} = {}\n", name, v, k));
    std::sort(rows.begin(), rows.end());
    std::string out = "; argument facts\n";
    for (const auto& r : rows) out += r;
    for (auto& f : m.functions)
      if (argument_exclusions::apply_argument_facts(facts, f)) out += "; applied " + f.name + "\n";
    return out + ir::dump_module(m) + verify_module_text(m);
  });
}

// The whole step, with the clean-up it runs.
std::string step_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    OptFlags flags;
    flags.level = 2;
    const bool a = return_facts::fold_constant_calls(m);
    const bool b = return_facts::run_return_facts(m, flags);
    return fmt::format("; fold_constant_calls {} run_return_facts {}\n", a, b) + ir::dump_module(m) +
           verify_module_text(m);
  });
}

// The step repeated after the later clean-ups.
std::string repeat_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    OptFlags flags;
    flags.level = 2;
    const bool changed = return_facts::repeat_call_facts(m, flags);
    return fmt::format("; repeat_call_facts {}\n", changed) + ir::dump_module(m) + verify_module_text(m);
  });
}

// Each function's call-target rewrites, one line per call, then the module.
std::string call_targets_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    HashSet<std::string> names;
    for (const auto& f : m.functions) names.insert(f.name);
    std::string out;
    for (auto& f : m.functions) {
      std::string answers;
      for (int k = 0; k < 3; ++k) answers += fmt::format(" {}", devirt::rewrite_call_targets(f, names));
      out += fmt::format("; {}:{}\n", f.name, answers);
    }
    return out + ir::dump_module(m) + verify_module_text(m);
  });
}

// The whole devirtualisation step.
std::string devirt_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    const bool changed = run_devirt(m);
    return fmt::format("; run_devirt {}\n", changed) + ir::dump_module(m) + verify_module_text(m);
  });
}

// The parameter ranges recorded, and whether a second run changes them.
std::string argument_ranges_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string out = fmt::format("; propagate_argument_ranges {}\n", devirt::propagate_argument_ranges(m));
    for (const auto& f : m.functions) {
      std::vector<std::pair<ValId, ValueRange>> rows(f.range_facts.view().begin(), f.range_facts.view().end());
      std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [v, r] : rows) out += fmt::format(";   {} %{} [{}, {}]\n", f.name, v, r.lo, r.hi);
    }
    out += fmt::format("; again {}\n", devirt::propagate_argument_ranges(m));
    return out;
  });
}

// A module of many small functions: the walks give up within the budget.
TEST(OptCallFacts, LargeModulesGiveNoFacts) {
  IrModule m;
  for (int k = 0; k < 4097; ++k) {
    IrFunction f;
    f.name = fmt::format("f{}", k);
    f.external = false;
    f.ret_ty = IrType::I32;
    IrBlock b;
    b.term = term::Ret{IrOperand::c(5)};
    f.blocks.push_back(std::move(b));
    m.functions.push_back(std::move(f));
  }
  std::uint64_t budget = 4096;
  EXPECT_FALSE(return_facts::compute_return_facts(m, budget).has_value());
  EXPECT_TRUE(argument_exclusions::run_argument_exclusions(m, 4096).empty());
  m.functions.resize(10);
  budget = 4096;
  auto facts = return_facts::compute_return_facts(m, budget);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->size(), 10u);
}

TEST(OptCallFacts, ParameterIndexKeepsTheLastPosition) {
  EXPECT_TRUE(argument_relations::index_parameters({}, 0).empty());
  const auto map = argument_relations::index_parameters(
      {IrParam{4, IrType::I32}, IrParam{7, IrType::U8}, IrParam{4, IrType::Ptr}}, 0);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(4), std::make_pair(std::uint64_t{2}, IrType::Ptr));
  EXPECT_EQ(map.at(7), std::make_pair(std::uint64_t{1}, IrType::U8));
}

// Applying argument facts reports a change only when the function
// changed: an empty entry, or facts of values the function does not read,
// leave it as it was.
TEST(OptCallFacts, ApplyingArgumentFactsReportsRealChanges) {
  auto m = ir::parse_module(
      "fn @f(i32 %1, i32 %2) -> i32 {\n"
      "bb0:\n"
      "  %3 = ceq.i32 %1, 0\n"
      "  br %3, bb1, bb2\n"
      "bb1:\n"
      "  ret %2\n"
      "bb2:\n"
      "  ret 0\n"
      "}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  IrFunction& f = m->functions.front();
  const IrFunction before = f;
  argument_exclusions::ArgumentFacts facts;
  EXPECT_FALSE(argument_exclusions::apply_argument_facts(facts, f));
  facts["f"];
  EXPECT_FALSE(argument_exclusions::apply_argument_facts(facts, f));
  facts["f"].emplace(9, 4);
  EXPECT_FALSE(argument_exclusions::apply_argument_facts(facts, f));
  EXPECT_EQ(ir::dump_module(*m), [&] {
    IrModule copy;
    copy.functions.push_back(before);
    return ir::dump_module(copy);
  }());
  facts["f"].emplace(2, 4);
  EXPECT_TRUE(argument_exclusions::apply_argument_facts(facts, f));
  EXPECT_TRUE(std::holds_alternative<term::Ret>(f.blocks[1].term));
  EXPECT_EQ(std::get<term::Ret>(f.blocks[1].term).value, std::optional<IrOperand>(IrOperand::c(4)));
  facts["f"].emplace(3, 1);
  EXPECT_TRUE(argument_exclusions::apply_argument_facts(facts, f));
  EXPECT_FALSE(argument_exclusions::apply_argument_facts(facts, f));
}

KZ_GOLDEN_SUITE(OptReturnFacts, KZ_TEST_DATA_DIR "/opt/return_facts", ".ir", return_facts_case);
KZ_GOLDEN_SUITE(OptConstantCalls, KZ_TEST_DATA_DIR "/opt/constant_calls", ".ir", constant_calls_case);
KZ_GOLDEN_SUITE(OptArgumentFacts, KZ_TEST_DATA_DIR "/opt/argument_facts", ".ir", argument_facts_case);
KZ_GOLDEN_SUITE(OptCallTargets, KZ_TEST_DATA_DIR "/opt/call_targets", ".ir", call_targets_case);
KZ_GOLDEN_SUITE(OptArgumentRanges, KZ_TEST_DATA_DIR "/opt/arg_ranges", ".ir", argument_ranges_case);
KZ_GOLDEN_SUITE(OptDevirt, KZ_TEST_DATA_DIR "/opt/devirt", ".ir", devirt_case);
KZ_GOLDEN_SUITE(OptCallFactsStep, KZ_TEST_DATA_DIR "/opt/call_facts_step", ".ir", step_case);
KZ_GOLDEN_SUITE(OptCallFactsRepeat, KZ_TEST_DATA_DIR "/opt/call_facts_repeat", ".ir", repeat_case);

}  // namespace
}  // namespace cc_core
