// Function bodies lowered through the parser: each data case holds C
// functions and the expected text holds the diagnostics, the module's data
// and the printed IR; every function must verify.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/types.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"
#include "lower_support.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

std::string run_lower_body_case(const test_support::GoldenCase& c) {
  lower::LowerOptions o;
  o.long_double_mode = 2;
  o.implicit_decl = 1;
  // Cases named "purec_..." are lowered under the Pure C default convention.
  if (c.name.starts_with("purec_")) o.default_conv = IrCallConv::PureC;
  DiagnosticSink sink;
  std::string body;
  if (auto m = lower_test::lower_case_text(c.input, o, sink)) {
    body = lower::dump_module_data(*m);
    if (!m->functions.empty()) body += ir::dump_module(*m);
  }
  return lower_test::diagnostic_lines(sink) + body;
}

KZ_GOLDEN_SUITE(LowerBody, KZ_TEST_DATA_DIR "/lower_body", ".c", run_lower_body_case);

// The frame objects of each function through the front end: every object's
// size, its block scope and the scopes around it (innermost first), and the
// frame offset the back end's layout gives it.
std::string run_frame_layout_case(const test_support::GoldenCase& c) {
  const lower_test::Outcome r = lower_test::front_end_case(c.input);
  std::string out;
  for (const CcDiagnostic& d : r.records) out += fmt::format("{}:{}: {}\n", d.line, d.column, d.message);
  if (!r.module) return out;
  for (const IrFunction& f : r.module->functions) {
    const auto offsets = vmir_select::stack_slot_offsets(f);
    out += fmt::format("fn @{}:\n", f.name);
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts) {
        const auto* a = std::get_if<inst::Alloca>(&i);
        if (!a) continue;
        std::string scopes;
        for (std::uint32_t s = a->scope; s != 0 && s < f.scope_parents.size(); s = f.scope_parents[s])
          scopes += fmt::format(" {}", s);
        out += fmt::format("  %{} size {} scopes{} at {}\n", a->dst, a->size ? a->size : ir::type_byte_size(a->ty),
                           scopes.empty() ? " 0" : scopes, offsets ? std::to_string(offsets->at(a->dst)) : "-");
      }
  }
  return out;
}

KZ_GOLDEN_SUITE(LowerFrameLayout, KZ_TEST_DATA_DIR "/lower_frames", ".c", run_frame_layout_case);

// What the back end reads of each parameter, one line per parameter value
// in order: its name, then the register, the pointee alignment, whether it
// is restrict and its slot, each where recorded.
std::string parameter_tables(const IrFunction& f) {
  std::string out = fmt::format("params of @{}:\n", f.name);
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const ValId v = f.params[i].id;
    const std::size_t named = f.params.size() - f.param_names.size();
    out += fmt::format("  %{}", v);
    if (i >= named && !f.param_names[i - named].empty())
      out += fmt::format(" '{}'", f.param_names[i - named]);
    if (auto it = f.param_regs.find(v); it != f.param_regs.end())
      out += fmt::format(" reg {}", it->second);
    if (auto it = f.param_pointee_align.find(v); it != f.param_pointee_align.end())
      out += fmt::format(" pointee-align {}", it->second);
    if (f.noalias_params.contains(v)) out += " restrict";
    if (auto it = f.param_slots.find(v); it != f.param_slots.end())
      out += fmt::format(" slot %{}", it->second);
    out += "\n";
  }
  // The argument registers of each call that names some, an empty name
  // for an argument on the stack.
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = std::get_if<inst::Call>(&i); c && !c->data->regcall_regs.empty())
        out += fmt::format("  call {} regs {}\n", c->data->fn_name ? "@" + *c->data->fn_name : "indirect",
                           fmt::join(c->data->regcall_regs, ","));
  return out;
}

// Cases through the whole front end (the preprocessor reads `#pragma
// regcall`) whose expected text also holds every function's parameter
// tables.
std::string run_params_case(const test_support::GoldenCase& c) {
  lower_test::Outcome r = lower_test::front_end_case(c.input);
  std::string out;
  for (const auto& d : r.records)
    out += fmt::format("{}:{}: {}: {}\n", d.line, d.column, name(d.severity), d.message);
  if (r.module) {
    for (const auto& f : r.module->functions) out += parameter_tables(f);
    out += ir::dump_module(*r.module);
  }
  return out;
}

KZ_GOLDEN_SUITE(LowerParams, KZ_TEST_DATA_DIR "/lower_params", ".c", run_params_case);

// Each step up an operator chain asks for the type of the operands below
// it; typing the chain again at every step made long chains quadratic.
TEST(LowerBody, LongOperatorChainsLowerInLinearTime) {
  std::string src = "int f(int a) { return a";
  for (int i = 1; i < 20000; ++i) src += i % 3 == 0 ? " - a" : i % 3 == 1 ? " + a" : " * 3";
  src += "; }\n";
  lower::LowerOptions o;
  DiagnosticSink sink;
  auto tokens = lex::lex_text(src, "t.c", sink);
  ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  IrModule m = lower::lower_translation_unit("t.c", tu.items, tu.functions, o, sink);
  EXPECT_EQ(sink.error_count, 0u);
  ASSERT_EQ(m.functions.size(), 1u);
  EXPECT_TRUE(ir_verify::verify_ir(m.functions[0]).empty());
  EXPECT_GT(m.functions[0].blocks[0].insts.size(), 20000u);
}

}  // namespace
