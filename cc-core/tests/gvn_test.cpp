// Global value numbering, the alias query, join-block load promotion and
// read-only table domains: IR files in, IR files out
// (directives in a case's leading comments set the facts the IR text does
// not carry), the query as a table over hand-built functions, and a walk
// over a dominator tree as deep as a very long function.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// The names after "; <word>:" on every line that starts with it.
std::vector<std::string> directive(const std::string& text, const std::string& word) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line, prefix = "; " + word + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream names(line.substr(prefix.size()));
    std::string n;
    while (names >> n) out.push_back(n);
  }
  return out;
}

// Directives: "; side-effect-free:" and "; constant:" callee names (the
// constant ones count as side-effect-free too), "; private:" globals that
// never escape, "; noalias:" value ids of every function; "; options" with
// "late" and/or "no-loads".
std::string gvn_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  GlobalNameSets names;
  for (const auto& g : directive(c.input, "private")) names.private_unescaped.insert(g);
  const test_support::CaseHeader header = test_support::case_header(c.input);
  const bool late = header.has("late");
  const bool loads = !header.has("no-loads");
  std::string head;
  for (auto& f : m->functions) {
    for (const auto& n : directive(c.input, "side-effect-free")) f.pure_names.get().insert(n);
    for (const auto& n : directive(c.input, "constant")) {
      f.pure_names.get().insert(n);
      f.const_names.get().insert(n);
    }
    for (const auto& v : directive(c.input, "noalias"))
      f.noalias_params.get().insert(static_cast<ValId>(std::stoul(v)));
    bool changed = gvn::run_gvn(f, loads, names, late);
    head += fmt::format("; {}: changed {}\n", f.name, changed);
    for (const auto& e : ir_verify::verify_ir(f)) head += "; verify: " + e + "\n";
  }
  return head + ir::dump_module(*m);
}

KZ_GOLDEN_SUITE(IrGvn, KZ_TEST_DATA_DIR "/ir/gvn", ".ir", gvn_case);

// "; options limit=N" gives the budget; otherwise n × (n + 1) for n blocks.
std::string join_loads_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  const auto limit_option = test_support::case_header(c.input).value("limit");
  std::string head;
  for (auto& f : m->functions) {
    std::uint64_t n = f.blocks.size();
    std::uint64_t limit = limit_option ? std::stoull(*limit_option) : n * (n + 1);
    fold::JoinLoadsResult r = fold::promote_join_global_loads(f, limit);
    head += fmt::format("; {}: changed {} completed {} visits {}\n", f.name, r.changed, r.completed,
                        r.visits);
    for (const auto& e : ir_verify::verify_ir(f)) head += "; verify: " + e + "\n";
  }
  return head + ir::dump_module(*m);
}

KZ_GOLDEN_SUITE(IrJoinLoads, KZ_TEST_DATA_DIR "/ir/join_loads", ".ir", join_loads_case);

// Each "; table:" line (name, element type, values) makes a read-only
// global of this unit holding the values big-endian; "; public-table:"
// the same visible outside the unit; "; odd-table:" one byte short;
// "; options budget=N" the step budget (4096 otherwise).
std::string readonly_domains_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::vector<IrGlobal> globals;
  std::istringstream in(c.input);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string semi, kind, name, type;
    words >> semi >> kind >> name >> type;
    if (semi != ";" || (kind != "table:" && kind != "public-table:" && kind != "odd-table:")) continue;
    IrType ty;
    if (!ir::parse_type_name(type, ty)) return "bad type " + type + "\n";
    IrGlobal g;
    g.name = name;
    g.read_only = true;
    g.external = kind == "public-table:";
    std::vector<std::uint8_t> bytes;
    std::int64_t v;
    std::uint32_t size = ir::type_byte_size(ty);
    while (words >> v)
      for (std::uint32_t k = size; k-- > 0;) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    if (kind == "odd-table:") bytes.pop_back();
    g.size = static_cast<std::uint32_t>(bytes.size());
    g.init = bytes;
    globals.push_back(std::move(g));
  }
  const auto budget_option = test_support::case_header(c.input).value("budget");
  const std::uint64_t budget = budget_option ? std::stoull(*budget_option) : 4096;
  std::string head;
  for (auto& f : m->functions) {
    bool changed = fold_readonly::fold_readonly_integer_domains(f, globals, budget);
    head += fmt::format("; {}: changed {}\n", f.name, changed);
    for (const auto& e : ir_verify::verify_ir(f)) head += "; verify: " + e + "\n";
  }
  return head + ir::dump_module(*m);
}

KZ_GOLDEN_SUITE(IrReadonlyDomains, KZ_TEST_DATA_DIR "/ir/readonly_domains", ".ir",
                readonly_domains_case);

// A function of one block holding the given instructions, returning void.
IrFunction function_of(std::vector<IrInst> insts, std::vector<IrParam> params = {}) {
  IrFunction f;
  f.name = "t";
  f.params = std::move(params);
  IrBlock b;
  b.insts = std::move(insts);
  b.lines.assign(b.insts.size(), 0);
  b.term = term::Ret{};
  f.blocks.push_back(std::move(b));
  return f;
}

IrInst gep(ValId dst, ValId base, std::int64_t off, std::uint32_t stride = 1) {
  return inst::Gep{dst, IrType::I8, IrOperand::v(base), IrOperand::c(off), stride};
}
IrInst slot(ValId dst) { return inst::Alloca{dst, IrType::I32, 16, 4}; }
IrInst global(ValId dst, std::string name) { return inst::GlobalAddr{dst, std::move(name)}; }
IrInst load_ptr(ValId dst, ValId from) {
  return inst::Load{dst, IrType::Ptr, IrOperand::v(from), false, false};
}

struct AliasCase {
  const char* what;
  std::vector<IrInst> insts;
  ValId a;
  std::uint32_t size_a;
  ValId b;
  std::uint32_t size_b;
  bool may_alias;
  std::vector<std::string> private_globals = {};
  std::vector<ValId> noalias = {};
};

TEST(GvnAlias, RulesTable) {
  // Parameter %1 is a pointer in every case.
  const AliasCase cases[] = {
      {"same pointer, any sizes", {slot(2)}, 2, 1, 2, 64, true},
      {"disjoint constant offsets of one base", {slot(2), gep(3, 2, 0), gep(4, 2, 4)}, 3, 4, 4, 4, false},
      {"overlapping constant offsets of one base", {slot(2), gep(3, 2, 0), gep(4, 2, 2)}, 3, 4, 4, 4, true},
      {"stride scales the offset", {slot(2), gep(3, 2, 1, 4), gep(4, 2, 0)}, 3, 4, 4, 4, false},
      {"same global, disjoint offsets", {global(2, "g"), global(3, "g"), gep(4, 2, 8), gep(5, 3, 4)}, 4, 4, 5, 4, false},
      {"same global, overlapping offsets", {global(2, "g"), global(3, "g"), gep(4, 2, 6), gep(5, 3, 4)}, 4, 4, 5, 4, true},
      {"two different globals", {global(2, "g"), global(3, "h")}, 2, 4, 3, 4, false},
      {"slot against global", {slot(2), global(3, "g")}, 2, 4, 3, 4, false},
      {"global against slot", {slot(2), global(3, "g")}, 3, 4, 2, 4, false},
      {"two slots", {slot(2), slot(3)}, 2, 4, 3, 4, false},
      {"slot against parameter", {slot(2)}, 2, 4, 1, 4, false},
      {"parameter against slot", {slot(2)}, 1, 4, 2, 4, false},
      {"slot against a loaded pointer", {slot(2), load_ptr(3, 1)}, 2, 4, 3, 4, true},
      {"private global against a loaded pointer", {global(2, "g"), load_ptr(3, 1)}, 2, 4, 3, 4, false, {"g"}},
      {"loaded pointer against private global", {global(2, "g"), load_ptr(3, 1)}, 3, 4, 2, 4, false, {"g"}},
      {"global against a loaded pointer, nothing private", {global(2, "g"), load_ptr(3, 1)}, 2, 4, 3, 4, true},
      {"global against parameter", {global(2, "g")}, 2, 4, 1, 4, true},
      {"no-alias parameter against global", {global(2, "g")}, 1, 4, 2, 4, false, {}, {1}},
      {"no-alias parameter against a loaded pointer", {load_ptr(3, 1)}, 1, 4, 3, 4, true, {}, {1}},
      {"loaded pointer against no-alias value", {load_ptr(3, 1)}, 3, 4, 1, 4, true, {}, {1}},
      {"slot against a no-alias loaded value", {slot(2), load_ptr(3, 1)}, 2, 4, 3, 4, false, {}, {3}},
      {"two no-alias values", {load_ptr(3, 1), load_ptr(4, 1)}, 3, 4, 4, 4, false, {}, {3, 4}},
      {"geps of two slots", {slot(2), slot(3), gep(4, 2, 4), gep(5, 3, 0)}, 4, 4, 5, 4, false},
      {"cast of a slot against the slot's gep", {slot(2), inst::Cast{3, IrCastKind::Bitcast, IrType::Ptr, IrType::Ptr, IrOperand::v(2)}, gep(4, 2, 0)}, 3, 4, 4, 4, true},
      {"two loaded pointers", {load_ptr(3, 1), load_ptr(4, 1)}, 3, 4, 4, 4, true},
  };
  for (const auto& c : cases) {
    IrFunction f = function_of(c.insts, {{1, IrType::Ptr}});
    for (ValId v : c.noalias) f.noalias_params.get().insert(v);
    GlobalNameSets names;
    for (const auto& g : c.private_globals) names.private_unescaped.insert(g);
    gvn::AliasInfo info = gvn::compute_alias_info(f, names);
    EXPECT_EQ(gvn::pointers_may_alias(c.a, c.size_a, c.b, c.size_b, info, {}), c.may_alias) << c.what;
  }
}

TEST(GvnAlias, RecordTables) {
  // An overflowing stride product has no constant offset; a pointer
  // induction phi takes its start as parent.
  IrFunction f = function_of({slot(2), inst::Gep{3, IrType::I8, IrOperand::v(2),
                                                 IrOperand::c(INT64_MAX / 2), 4}});
  gvn::AliasInfo info = gvn::compute_alias_info_fresh(f);
  EXPECT_FALSE(info.constant_offsets.contains(3));
  EXPECT_EQ(info.parents.at(3), 2u);
  EXPECT_TRUE(info.allocas.contains(2));
  EXPECT_TRUE(info.params.empty());

  auto m = ir::parse_module(
      "fn @walk(ptr %1) -> void {\n"
      "bb0:\n  jmp bb1\n"
      "bb1:\n  %2 = phi.ptr [%1, bb0], [%3, bb1]\n  %3 = gep.i8 %2, 4\n  br 1, bb1, bb2\n"
      "bb2:\n  ret void\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  gvn::AliasInfo pi = gvn::compute_alias_info_fresh(m->functions[0]);
  EXPECT_EQ(pi.parents.at(2), 1u);
  EXPECT_EQ(gvn::pointer_root(3, pi, {}), 1u);
  EXPECT_EQ(gvn::pointer_root(2, pi, {}), 1u);

  gvn::AliasInfo none = gvn::compute_alias_info_fresh(IrFunction{});
  EXPECT_TRUE(none.allocas.empty() && none.parents.empty() && none.params.empty());
  EXPECT_TRUE(gvn::pointers_may_alias(1, 4, 1, 4, none, {}));
  EXPECT_TRUE(gvn::pointers_may_alias(1, 4, 2, 4, none, {}));
}

TEST(GvnAlias, AddressBaseFollowsReplacements) {
  IrFunction f = function_of({global(2, "g"), gep(3, 2, 4), gep(5, 4, 2)});
  gvn::AliasInfo info = gvn::compute_alias_info_fresh(f);
  gvn::ReplacementMap repl;
  repl[4] = IrOperand::v(3);
  auto b = gvn::address_base(5, info, repl);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->base, 2u);
  EXPECT_EQ(b->offset, 6);
  ASSERT_NE(b->name, nullptr);
  EXPECT_EQ(*b->name, "g");
  // A replacement cycle needs more hops than allowed: no base.
  gvn::ReplacementMap loop;
  loop[7] = IrOperand::v(8);
  loop[8] = IrOperand::v(7);
  EXPECT_FALSE(gvn::address_base(7, info, loop).has_value());
}

// A straight chain of blocks is a dominator tree as deep as the chain. Each
// block recomputes the entry's sum and reloads a slot that it stores back.
TEST(GvnWalk, DeepDominatorChain) {
  constexpr std::size_t kBlocks = 100000;
  IrFunction f;
  f.name = "chain";
  f.params = {{1, IrType::I32}};
  ValId next = 2;
  const ValId slot_id = next++;
  const ValId first_sum = next;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    IrBlock b;
    b.id = static_cast<BlockId>(i);
    if (i == 0) {
      b.insts.push_back(inst::Alloca{slot_id, IrType::I32, 4, 4});
      b.insts.push_back(inst::Store{IrType::I32, IrOperand::v(1), IrOperand::v(slot_id), false, false});
    }
    ValId sum = next++, loaded = next++;
    b.insts.push_back(inst::BinOp{sum, IrBinOp::Add, IrType::I32, IrOperand::v(1), IrOperand::c(3)});
    b.insts.push_back(inst::Load{loaded, IrType::I32, IrOperand::v(slot_id), false, false});
    b.insts.push_back(inst::Store{IrType::I32, IrOperand::v(loaded), IrOperand::v(slot_id), false, false});
    b.lines.assign(b.insts.size(), 0);
    if (i + 1 < kBlocks)
      b.term = term::Jmp{static_cast<BlockId>(i + 1)};
    else
      b.term = term::Ret{IrOperand::v(sum)};
    f.blocks.push_back(std::move(b));
  }
  f.next_value = next;
  ASSERT_TRUE(gvn::run_gvn(f, true, GlobalNameSets{}, false));
  const auto& last = f.blocks.back();
  EXPECT_EQ(std::get<term::Ret>(last.term).value, IrOperand::v(first_sum));
  const auto* store = inst_as<inst::Store>(last.insts.back());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->val, IrOperand::v(1));
}

}  // namespace
}  // namespace cc_core
