// The whole-program steps of link-time optimisation, IR text in and IR text
// out: each directory of tests/data/lto holds the cases of one step.
//
// The IR text carries functions only; the facts it does not show come from
// directive comments at the head of a case, one a line:
//   ; exported F...            functions left exported (all others are private)
//   ; weak S... / ; section S...   weak or section-placed functions and globals
//   ; saveds F / ; interrupt F
//   ; global G size=N align=A init=HEX relocs=OFF:SYM,... [exported] [volatile] [const]
//   ; exposed S...             the exposure record's names
//   ; regs F %V=REG,...   ; noalias F %V...   ; even F %V...
//   ; pointee F %V=A,...  ; range F %V=LO:HI,...
//   ; callregs CALLER CALLEE REG,...   registers of every such call
//   ; signature F TYPE,...     the module's register-parameter types of F
//   ; names F A,B,...          parameter names
//   ; string NAME HEX          a string literal
//   ; counter F N              the function's next-value counter
//   ; alias NAME TARGET  ; asm TEXT (a top-level assembly text)
// Direct calls with as many arguments as the callee has parameters get
// their parameter types from the callee when the text has none. The output
// is the step's answer, the module, and the facts above as they stand
// afterwards.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lto/passes.hpp"
#include "test_support/golden.hpp"

namespace cc_core::lto_passes_test {

using test_support::GoldenCase;

// Empty pieces are dropped, so runs of separators and separators at either end vanish: "a,,b" cut
// at ',' gives "a" and "b", and an empty string gives an empty list. A blank item therefore cannot
// hold a position in a directive's list.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A name outside the table falls through to I32 without any message, so a misspelt type in a
// directive reads as i32.
IrType type_named(const std::string& t) {
  static const std::pair<const char*, IrType> kTypes[] = {
      {"i8", IrType::I8},   {"u8", IrType::U8},   {"i16", IrType::I16}, {"u16", IrType::U16},
      {"i32", IrType::I32}, {"u32", IrType::U32}, {"i64", IrType::I64}, {"u64", IrType::U64},
      {"f32", IrType::F32}, {"f64", IrType::F64}, {"ptr", IrType::Ptr}};
  for (const auto& [n, ty] : kTypes)
    if (t == n) return ty;
  return IrType::I32;
}

// The inverse of type_named over the same eleven spellings; a type added to one table belongs in
// the other too. A type without a spelling here prints as "?" instead of passing for a listed one.
std::string type_text(IrType t) {
  static const std::pair<const char*, IrType> kTypes[] = {
      {"i8", IrType::I8},   {"u8", IrType::U8},   {"i16", IrType::I16}, {"u16", IrType::U16},
      {"i32", IrType::I32}, {"u32", IrType::U32}, {"i64", IrType::I64}, {"u64", IrType::U64},
      {"f32", IrType::F32}, {"f64", IrType::F64}, {"ptr", IrType::Ptr}};
  for (const auto& [n, ty] : kTypes)
    if (t == ty) return n;
  return "?";
}

// The percent sign is optional: "%12" and "12" both give 12. Text that does not start with a
// number makes std::stoul throw, which ends the case with an exception.
ValId value_named(const std::string& s) {
  return static_cast<ValId>(std::stoul(s.substr(s[0] == '%' ? 1 : 0)));
}

// Two digits make one byte, in the order written: "0a1b" gives 0x0a, 0x1b. A last digit without a
// partner is ignored, and testing i + 1 < size keeps the bound from wrapping on an empty string.
std::vector<std::uint8_t> hex_bytes(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The first match wins and an unknown name gives null. The result points into the module's own
// container, so callers use it at once and do not hold it across a change to the list.
IrFunction* function_named(IrModule& m, const std::string& name) {
  for (auto& f : m.functions)
    if (f.name == name) return &f;
  return nullptr;
}
IrGlobal* global_named(IrModule& m, const std::string& name) {
  for (auto& g : m.globals)
    if (g.name == name) return &g;
  return nullptr;
}

// Applies the directives of a case; returns the exposure record.
lto::ExposureFacts apply_directives(const std::string& input, IrModule& m) {
  lto::ExposureFacts ex;
  // Whatever linkage the reader gave is overwritten first, so only an exported directive can leave
  // a function external.
  for (auto& f : m.functions) f.external = false;
  std::istringstream in(input);
  std::string line;
  // The whole case text is read again as plain lines, and directives take effect in the order met.
  // Functions already exist from the parse, but a global exists only once its global line has run,
  // so weak and section lines naming it must come after that line.
  while (std::getline(in, line)) {
    // Only a line that starts with a semicolon and a blank in column one counts; indented ones are
    // passed over.
    if (line.rfind("; ", 0) != 0) continue;
    auto w = split(line.substr(2), ' ');
    if (w.empty()) continue;
    const std::string& d = w[0];
    auto rest = std::vector<std::string>(w.begin() + 1, w.end());
    if (d == "exported") {
      for (const auto& n : rest)
        if (auto* f = function_named(m, n)) f->external = true;
    } else if (d == "weak" || d == "section") {
      for (const auto& n : rest) {
        // The comma with true makes the section arm yield a bool like the weak arm, which the
        // conditional expression needs. A name shared by a function and a global marks both.
        if (auto* f = function_named(m, n)) (d == "weak" ? f->weak = true : (f->section = std::string(".text.own"), true));
        if (auto* g = global_named(m, n)) (d == "weak" ? g->weak = true : (g->section = std::string(".data.own"), true));
      }
    } else if (d == "saveds") {
      for (const auto& n : rest)
        if (auto* f = function_named(m, n)) f->saveds = true;
    } else if (d == "interrupt") {
      for (const auto& n : rest)
        if (auto* f = function_named(m, n)) f->conv = IrCallConv::Interrupt;
    } else if (d == "global" && !rest.empty()) {
      IrGlobal g;
      g.name = rest[0];
      for (std::size_t k = 1; k < rest.size(); ++k) {
        const std::string& a = rest[k];
        auto eq = a.find('=');
        // A flag such as volatile has no equals sign: find gives npos, so substr takes the whole
        // word as the key and the value stays empty.
        std::string key = a.substr(0, eq), val = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (key == "size") g.size = static_cast<std::uint32_t>(std::stoul(val));
        if (key == "align") g.align = static_cast<std::uint32_t>(std::stoul(val));
        if (key == "init") g.init = hex_bytes(val);
        // For example relocs=0:f,4:g records symbol f at offset 0 and symbol g at offset 4.
        if (key == "relocs")
          for (const auto& r : split(val, ','))
            g.relocs.push_back({static_cast<std::uint32_t>(std::stoul(r.substr(0, r.find(':')))),
                                r.substr(r.find(':') + 1)});
        if (key == "exported") g.external = true;
        if (key == "volatile") g.is_volatile = true;
        if (key == "const") g.read_only = true;
      }
      // With no size given, the initialiser sets it: init=01020304 makes a global of 4 bytes. An
      // explicit nonzero size stands, even when it differs from the length of init.
      if (g.size == 0 && g.init) g.size = static_cast<std::uint32_t>(g.init->size());
      m.globals.push_back(std::move(g));
    } else if (d == "exposed") {
      for (const auto& n : rest) ex.exposed.insert(n);
    } else if (d == "asm") {
      // The raw line is cut after the six characters "; asm " instead of using the split words,
      // because splitting would lose repeated blanks inside the assembly text.
      m.asm_blocks.push_back(line.substr(6));
    } else if (d == "string" && rest.size() == 2) {
      m.strings.push_back(StringLiteral{rest[0], hex_bytes(rest[1]), 1});
    } else if (d == "counter" && rest.size() == 2) {
      if (auto* f = function_named(m, rest[0])) f->next_value = static_cast<std::uint32_t>(std::stoul(rest[1]));
    } else if (d == "names" && rest.size() == 2) {
      if (auto* f = function_named(m, rest[0])) f->param_names = RunVector<std::string>(split(rest[1], ','));
    } else if (d == "alias" && rest.size() == 2) {
      m.aliases.emplace_back(rest[0], rest[1]);
    } else if (d == "signature" && rest.size() == 2) {
      // Types are appended, so a second signature line for the same function extends its list and
      // does not replace it.
      for (const auto& t : split(rest[1], ',')) m.register_signatures[rest[0]].push_back(type_named(t));
    } else if (d == "callregs" && rest.size() == 3) {
      // Each call in the caller that names this callee gets the same register list. A call with no
      // function name never compares equal, so indirect calls are left alone.
      if (auto* f = function_named(m, rest[0]))
        for (auto& b : f->blocks)
          for (auto& i : b.insts)
            if (auto* c = inst_as<inst::Call>(i); c && c->data->fn_name == rest[1])
              c->data->regcall_regs = split(rest[2], ',');
    } else if (rest.size() >= 2) {
      // The per-value directives share this branch, and ordinary comments of three or more words
      // land here too. Those drop out when their second word names no function; when it does name
      // one, the words after it are parsed as value numbers.
      IrFunction* f = function_named(m, rest[0]);
      if (!f) continue;
      for (std::size_t k = 1; k < rest.size(); ++k) {
        // Blanks and commas both separate items, so "%1=4,%2=8" and "%1=4 %2=8" mean the same. For
        // noalias and even, an item is just the value, with nothing after it.
        for (const auto& item : split(rest[k], ',')) {
          auto eq = item.find('=');
          ValId v = value_named(item.substr(0, eq));
          std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
          if (d == "regs") f->param_regs.get()[v] = val;
          if (d == "noalias") f->noalias_params.get().insert(v);
          if (d == "even") f->even_params.get().insert(v);
          if (d == "pointee") f->param_pointee_align.get()[v] = static_cast<std::uint32_t>(std::stoul(val));
          // The text is cut at the first colon and both halves are signed: %3=-1:7 gives lo -1 and
          // hi 7.
          if (d == "range")
            f->range_facts.get()[v] = ValueRange{std::stoll(val.substr(0, val.find(':'))),
                                                 std::stoll(val.substr(val.find(':') + 1))};
        }
      }
    }
  }
  // This runs after all directives, just before the step sees the module. Types already present in
  // the text are kept, and a call whose argument count differs from the callee's parameter count
  // stays untyped, which facts_text shows as empty parentheses.
  for (auto& f : m.functions)
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* c = inst_as<inst::Call>(i); c && c->data->fn_name && c->data->param_tys.empty())
          if (const IrFunction* callee = function_named(m, *c->data->fn_name);
              callee && callee->params.size() == c->data->args.size())
            for (const auto& p : callee->params) c->data->param_tys.push_back(p.ty);
  return ex;
}

// Sorting by number frees the expected text from the set's iteration order. Each value brings its
// own leading blank, so the result can follow a label directly: 7 and 2 give " %2 %7".
template <class Set>
std::string sorted_values(const Set& s) {
  std::vector<ValId> v(s.begin(), s.end());
  std::sort(v.begin(), v.end());
  std::string out;
  for (ValId x : v) out += fmt::format(" %{}", x);
  return out;
}

// Keys are sorted for the same reason as in sorted_values. The lookup goes through find because
// the map is const, and it cannot miss since every key came from that map.
template <class Map, class Fn>
std::string sorted_entries(const Map& m, Fn text) {
  std::vector<ValId> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (ValId k : keys) out += fmt::format(" %{}={}", k, text(m.find(k)->second));
  return out;
}

// The facts the IR text does not show, as they stand.
std::string facts_text(const IrModule& m) {
  std::string out;
  for (const auto& f : m.functions) {
    // Facts gather here, each with a leading blank. If none apply, the line stays empty and the
    // function is left out of this listing.
    std::string line;
    if (f.external) line += " exported";
    if (!f.param_names.empty()) {
      line += " names";
      for (const auto& n : f.param_names) line += " " + n;
    }
    if (!f.noalias_params.empty()) line += " noalias" + sorted_values(f.noalias_params.view());
    if (!f.even_params.empty()) line += " even" + sorted_values(f.even_params.view());
    if (!f.param_regs.empty())
      line += " regs" + sorted_entries(f.param_regs.view(), [](const std::string& r) { return r; });
    if (!f.param_pointee_align.empty())
      line += " pointee" + sorted_entries(f.param_pointee_align.view(), [](std::uint32_t a) { return std::to_string(a); });
    if (!f.range_facts.empty())
      line += " range" + sorted_entries(f.range_facts.view(), [](const ValueRange& r) { return fmt::format("{}:{}", r.lo, r.hi); });
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i)) {
          // Calls are listed in block and instruction order, for example " call f(i32,ptr) regs
          // d0,a0"; a call without a function name shows "?". This makes visible a step that
          // changes a call's parameter types or registers.
          std::string tys;
          for (IrType t : c->data->param_tys) tys += (tys.empty() ? "" : ",") + type_text(t);
          std::string regs;
          for (const auto& r : c->data->regcall_regs) regs += (regs.empty() ? "" : ",") + r;
          line += fmt::format(" call {}({}){}", c->data->fn_name.value_or("?"), tys, regs.empty() ? "" : " regs " + regs);
        }
    if (!line.empty()) out += "; fn " + f.name + ":" + line + "\n";
  }
  // Globals keep module order, so a removal or reordering shows. Only the name and the relocations
  // are written here, not size, alignment, contents or flags.
  for (const auto& g : m.globals) {
    std::string relocs;
    for (const auto& r : g.relocs) relocs += fmt::format(" {}:{}", r.offset, r.symbol);
    out += fmt::format("; global {}{}\n", g.name, relocs);
  }
  // Whole lines are collected and sorted before output, so the order in which the signature map is
  // walked cannot alter the result.
  std::vector<std::string> sigs;
  for (const auto& [n, tys] : m.register_signatures) {
    std::string t;
    for (IrType ty : tys) t += (t.empty() ? "" : ",") + type_text(ty);
    sigs.push_back(fmt::format("; signature {} {}\n", n, t));
  }
  std::sort(sigs.begin(), sigs.end());
  for (const auto& s : sigs) out += s;
  for (const auto& a : m.asm_blocks) out += "; asm " + a + "\n";
  return out;
}

// Verifier complaints become output lines, so a step that breaks a function shows up as a
// difference from the expected text. No complaint adds nothing.
std::string verify_text(const IrModule& m) {
  std::string out;
  for (const auto& f : m.functions)
    if (!f.blocks.empty())  // a declaration has nothing to verify
      for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; verify {}: {}\n", f.name, e);
  return out;
}

// Shared frame of the golden cases. The step gets the module by reference with all directive facts
// in place, and returns the answer printed on the first line. A parse failure is returned as text,
// so it appears in the comparison like any other output.
template <class Step>
std::string run_step(const GoldenCase& c, Step step) {
  auto parsed = ir::parse_module(c.input);
  if (!parsed.ok()) return "parse error: " + parsed.error() + "\n";
  IrModule& m = *parsed;
  lto::ExposureFacts ex = apply_directives(c.input, m);
  // The step finishes in its own statement before anything is printed, so the dump, the facts and
  // the verifier lines all describe the module after it.
  bool changed = step(m, ex);
  return fmt::format("; changed {}\n", changed) + ir::dump_module(m) + facts_text(m) + verify_text(m);
}

std::string coalesce_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts& ex) { return lto::coalesce_globals(m, ex); });
}

// This step takes no exposure record, so an exposed directive in its cases has no effect; the same
// goes for each wrapper below that leaves the second parameter unnamed.
std::string fold_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts&) { return lto::fold_identical_functions(m); });
}
std::string prune_parameters_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts&) { return lto::prune_parameters(m); });
}
std::string prune_return_values_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts&) { return lto::prune_return_values(m); });
}

std::string devirtualize_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts& ex) { return lto::devirtualize_tables(m, ex); });
}
std::string global_pointers_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts&) { return lto::global_pointers(m); });
}
std::string noalias_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts& ex) { return lto::infer_noalias(m, ex); });
}
// The step runs twice: the second run finds nothing new.
std::string evenness_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts&) {
    // The answer is true only if the first run changed something and the second did not. If the
    // first run changes nothing, the second is skipped and the answer is false. Otherwise the
    // printed module is the one after both runs.
    bool first = lto::pointer_evenness(m);
    return first && !lto::pointer_evenness(m);
  });
}
std::string constants_case(const GoldenCase& c) {
  return run_step(c, [](IrModule& m, const lto::ExposureFacts&) { return lto::interprocedural_constants(m); });
}

// The paths are formed by joining adjacent string literals, so KZ_TEST_DATA_DIR has to expand to a
// literal.
KZ_GOLDEN_SUITE(LtoCoalesceGlobals, KZ_TEST_DATA_DIR "/lto/coalesce_globals", ".ir", coalesce_case);
KZ_GOLDEN_SUITE(LtoFoldIdentical, KZ_TEST_DATA_DIR "/lto/fold_identical", ".ir", fold_case);
KZ_GOLDEN_SUITE(LtoPruneParameters, KZ_TEST_DATA_DIR "/lto/prune_parameters", ".ir", prune_parameters_case);
KZ_GOLDEN_SUITE(LtoDevirtualizeTables, KZ_TEST_DATA_DIR "/lto/devirtualize_tables", ".ir", devirtualize_case);
KZ_GOLDEN_SUITE(LtoGlobalPointers, KZ_TEST_DATA_DIR "/lto/global_pointers", ".ir", global_pointers_case);
KZ_GOLDEN_SUITE(LtoInferNoalias, KZ_TEST_DATA_DIR "/lto/infer_noalias", ".ir", noalias_case);
KZ_GOLDEN_SUITE(LtoPointerEvenness, KZ_TEST_DATA_DIR "/lto/pointer_evenness", ".ir", evenness_case);
KZ_GOLDEN_SUITE(LtoInterproceduralConstants, KZ_TEST_DATA_DIR "/lto/interprocedural_constants", ".ir",
                constants_case);
KZ_GOLDEN_SUITE(LtoPruneReturnValues, KZ_TEST_DATA_DIR "/lto/prune_return_values", ".ir",
                prune_return_values_case);

// The pairing is one to one: a value already paired, on either side, takes
// no other partner.
TEST(LtoPairValues, PairingIsOneToOne) {
  // The two maps hold the same pairing from either side: lr from left to right, rl from right to
  // left. Offering an existing pair again succeeds. The pair (1, 6) clashes in lr, while (2, 5)
  // can be refused only through rl, since 2 is still free on the left.
  HashMap<ValId, ValId> lr, rl;
  EXPECT_TRUE(lto::pair_values(1, 5, lr, rl));
  EXPECT_TRUE(lto::pair_values(1, 5, lr, rl));
  EXPECT_FALSE(lto::pair_values(1, 6, lr, rl));
  EXPECT_FALSE(lto::pair_values(2, 5, lr, rl));
  EXPECT_TRUE(lto::pair_values(2, 6, lr, rl));
  // A refused pair must leave nothing behind: had (2, 5) stored 2 in lr, the later (2, 6) would
  // fail. Two accepted pairs give two entries on each side.
  EXPECT_EQ(lr.size(), 2u);
  EXPECT_EQ(rl.size(), 2u);
}

// The keep list compacts in order; positions past its end are kept.
TEST(LtoCollectUsedParameters, KeepsListedAndTrailingParameters) {
  std::vector<IrParam> ps = {{1, IrType::I32}, {2, IrType::Ptr}, {3, IrType::I64}, {4, IrType::F64}};
  HashSet<ValId> kept;
  // The three flags cover the first three of four parameters: 1 is dropped, 2 stays, 3 is dropped,
  // and 4 has no flag and so stays.
  lto::collect_used_parameters(ps, {false, true, false}, kept);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].id, 2u);
  EXPECT_EQ(ps[1].id, 4u);
  // The set collects value ids, not positions: ids 2 and 4 stood at positions 1 and 3.
  EXPECT_EQ(kept, (HashSet<ValId>{2, 4}));
}

}  // namespace cc_core::lto_passes_test
