// The pipelines' steps in order, per level and flag setting, as recorded by
// the after-pass hooks: each case is an IR module with its options
// ("; options level=N flags=a=on,b=off fpu=soft quiet", quiet for both
// audit switches off) and the expected diagnostics (pass
// remarks and failures) followed by the final module.
#include "cc-core/lib/pipeline.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/lib/inst_copy.hpp"
#include "fs/mem_fs.hpp"
#include "opt/module_scan/module_scan.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

std::string run_case(const test_support::GoldenCase& c) {
  CompileOptions options;
  CcContext ctx;
  ctx.ambient.ir_audit = {true, true};
  const test_support::CaseHeader header = test_support::case_header(c.input);
  for (const std::string& word : header.options) {
    const std::size_t eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    if (key == "level") {
      options.opt_flags.level = static_cast<std::uint8_t>(std::stoi(value));
    } else if (key == "flags") {
      auto o = opt_flags::parse_opt_flags(value);
      if (!o.ok()) return "bad flags: " + o.error() + "\n";
      opt_flags::apply_opt_flags(*o, options.opt_flags);
    } else if (key == "fpu" && value == "soft") {
      options.fpu = FpuKind::Soft;
    } else if (key == "quiet") {
      ctx.ambient.ir_audit = {false, false};
    } else {
      return "unknown option " + word + "\n";
    }
  }
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  DiagnosticSink sink;
  auto result = run_module_pipeline(std::move(*m), "unit.c", options, sink, ctx);
  std::string out;
  for (const auto& d : sink.records) out += fmt::format("{}: {}\n", name(d.severity), d.message);
  out += result ? "; result\n" + ir::dump_module(*result) : std::string("; failed\n");
  return out;
}

KZ_GOLDEN_SUITE(PipelineSteps, KZ_TEST_DATA_DIR "/pipeline", ".ir", run_case);

IrModule parse(const char* text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? std::move(*m) : IrModule{};
}

// The three IR dumps of a run: the module as lowered, after promotion, and
// optimised at the run's level.
TEST(PipelineDumps, WritesA03A04A05) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  CcContext ctx;
  ctx.fs = mem;
  CompileOptions options;
  options.dump_dir = "/dumps";
  options.opt_flags.level = 2;
  DiagnosticSink sink;
  IrModule m = parse(R"(; module: unit.c
fn @f(i32 %1) -> i32 {
bb0:
  %2 = alloca i32
  store.i32 %1, %2
  %3 = load.i32 %2
  ret %3
}
)");
  m.name = "unit.c";
  ASSERT_TRUE(run_module_pipeline(std::move(m), "unit.c", options, sink, ctx));
  auto a03 = mem->read_to_string("/dumps/A03-ir-initial.ir");
  auto a04 = mem->read_to_string("/dumps/A04-ir-ssa.ir");
  auto a05 = mem->read_to_string("/dumps/A05-O2-ir-optimized.ir");
  ASSERT_TRUE(a03.ok() && a04.ok() && a05.ok());
  EXPECT_NE(a03->find("alloca i32"), std::string::npos);
  EXPECT_EQ(*a04, "; module: unit.c\n\nfn @f(i32 %1) -> i32 {\nbb0:\n  ret %1\n}\n\n");
  EXPECT_EQ(*a05, *a04);
  EXPECT_TRUE(sink.records.empty());
}

TEST(PipelineUnreachable, PhisLoseRemovedEdges) {
  IrModule m = parse(R"(fn @f(i32 %1) -> i32 {
bb0:
  br %1, bb2, bb3
bb1:
  jmp bb3
bb2:
  jmp bb3
bb3:
  %2 = phi.i32 [1, bb0], [2, bb1], [3, bb2]
  ret %2
}
fn @g() -> void {
bb0:
  %1 = phi.i32 [1, bb0]
  ret void
bb1:
  jmp bb0
}
)");
  pipeline::remove_unreachable_blocks(m.functions[0]);
  pipeline::remove_unreachable_blocks(m.functions[1]);
  EXPECT_EQ(ir::dump_module(m), R"(; module: 

fn @f(i32 %1) -> i32 {
bb0:
  br %1, bb1, bb2
bb1:
  jmp bb2
bb2:
  %2 = phi.i32 [1, bb0], [3, bb1]
  ret %2
}

fn @g() -> void {
bb0:
  %1 = phi.i32 
  ret void
}

)");
}

TEST(PipelineOptions, FunctionSizeOptions) {
  OptFlags flags;
  HashSet<std::string> names{"small"};
  EXPECT_EQ(pipeline::function_size_options(flags, names, "small").opt_size, 1);
  EXPECT_EQ(pipeline::function_size_options(flags, names, "big").opt_size, 0);
  flags.opt_size = 1;
  EXPECT_EQ(pipeline::function_size_options(flags, {}, "big").opt_size, 1);
}

// A global of the given name, size and alignment, nothing else set.
IrGlobal sized_global(std::string name, std::uint32_t size, std::uint32_t align) {
  IrGlobal g;
  g.name = std::move(name);
  g.size = size;
  g.align = align;
  return g;
}

TEST(PipelineFacts, GlobalNameSetsAndEscapes) {
  IrModule m = parse(R"(fn @f(ptr %1) -> void {
bb0:
  %2 = global_addr @stored
  %3 = gep.i8 %2, 4
  store.ptr %3, %1
  ret void
}
)");
  IrGlobal stored = sized_global("stored", 4, 4);
  IrGlobal table = sized_global("table", 2, 2);
  table.read_only = true;
  table.init = std::vector<std::uint8_t>{1, 2};
  IrGlobal target = sized_global("target", 4, 4);
  IrGlobal holder = sized_global("holder", 4, 4);
  holder.relocs.push_back(GlobalReloc{0, "target"});
  m.globals = {stored, table, target, holder};
  auto escaped = pipeline::escaped_globals(m);
  EXPECT_TRUE(escaped.contains("stored"));
  EXPECT_TRUE(escaped.contains("target"));
  EXPECT_FALSE(escaped.contains("table"));
  auto names = pipeline::collect_global_name_sets(m, 4096);
  EXPECT_TRUE(names.constant_tables.contains("table"));
  EXPECT_FALSE(names.private_unescaped.contains("target"));  // a relocation names it
  EXPECT_FALSE(names.private_unescaped.contains("stored"));  // its address is taken
  EXPECT_TRUE(names.private_unescaped.contains("table"));
  {
    // The module scan's indexes of the functions' uses answer as each
    // function's own.
    const module_scan::PlainAddressTable plain(m);
    const auto shared = pipeline::collect_global_name_sets(m, 4096, plain);
    EXPECT_EQ(shared.named_globals, names.named_globals);
    EXPECT_EQ(shared.constant_tables, names.constant_tables);
    EXPECT_EQ(shared.private_unescaped, names.private_unescaped);
  }
  m.asm_blocks.push_back("nop");
  EXPECT_TRUE(pipeline::collect_global_name_sets(m, 4096).named_globals.empty());
}

// Volatile globals are the module's extern set and never give away their
// initialiser; weak ones, whose bytes a strong definition elsewhere may
// replace, and those in a section of their own are in no set at all.
TEST(PipelineFacts, VolatileWeakAndSectionGlobals) {
  IrModule m;
  IrGlobal plain = sized_global("plain", 4, 4);
  plain.init = std::vector<std::uint8_t>{0, 0, 0, 1};
  plain.read_only = true;
  IrGlobal vol = plain;
  vol.name = "vol";
  vol.read_only = false;
  vol.is_volatile = true;
  IrGlobal weak_const = plain;
  weak_const.name = "weak_const";
  weak_const.weak = true;
  IrGlobal placed = plain;
  placed.name = "placed";
  placed.section = ".rodata.placed";
  m.globals = {plain, vol, weak_const, placed};
  CompileOptions options;
  const auto facts = pipeline::build_module_facts(m, options, CcAmbient{}, "unit.c");
  const auto names = pipeline::collect_global_name_sets(m, 4096);
  struct Row {
    const char* name;
    bool extern_global, private_init, unexposed, isolated, named, constant, unescaped;
  };
  // Nothing reads plain or placed: they are isolated statics.
  for (const Row& r : {Row{"plain", false, true, true, true, true, true, true},
                       Row{"vol", true, false, false, false, true, false, false},
                       Row{"weak_const", false, false, false, false, false, false, false},
                       Row{"placed", false, true, true, true, true, false, false}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(facts.extern_globals.contains(r.name), r.extern_global);
    EXPECT_EQ(facts.private_initialisers.contains(r.name), r.private_init);
    EXPECT_EQ(facts.unexposed_globals.contains(r.name), r.unexposed);
    EXPECT_EQ(facts.isolated_statics.contains(r.name), r.isolated);
    EXPECT_EQ(names.named_globals.contains(r.name), r.named);
    EXPECT_EQ(names.constant_tables.contains(r.name), r.constant);
    EXPECT_EQ(names.private_unescaped.contains(r.name), r.unescaped);
  }
}

// A static global only "main" reads, whose address never escapes, is an
// isolated static; one another function reads, or whose address a call
// receives, is not. Unexposed are the read-only globals and the statics no
// reference names.
TEST(PipelineFacts, IsolatedAndUnexposedStatics) {
  IrModule m = parse(R"(fn @main() -> i32 {
bb0:
  %1 = global_addr @only_main
  %2 = load.i32 %1
  ret %2
}
fn @f() -> i32 {
bb0:
  %1 = global_addr @shared
  %2 = load.i32 %1
  %3 = global_addr @passed
  call.fc.void @take(%3)
  ret %2
}
)");
  m.globals = {sized_global("only_main", 4, 4), sized_global("shared", 4, 4),
               sized_global("passed", 4, 4)};
  CompileOptions options;
  const auto facts = pipeline::build_module_facts(m, options, CcAmbient{}, "unit.c");
  EXPECT_TRUE(facts.isolated_statics.contains("only_main"));
  EXPECT_FALSE(facts.isolated_statics.contains("shared"));
  EXPECT_FALSE(facts.isolated_statics.contains("passed"));
  EXPECT_TRUE(facts.unexposed_globals.contains("only_main"));
  EXPECT_TRUE(facts.unexposed_globals.contains("shared"));
  EXPECT_FALSE(facts.unexposed_globals.contains("passed"));
}

// A store writes every global its address may point into, however the
// address was derived: a gep or cast of it, either operand of a pointer
// add, a phi merging it, also when the derivation comes later in the
// function than the value it feeds (only another sweep finds those). A
// function without any global address writes none, even through a
// parameter. Values numbered far beyond the rest derive as well.
TEST(PipelineFacts, WrittenGlobalsFollowEveryDerivation) {
  IrModule m = parse(R"(fn @loop(ptr %1, i32 %9) -> void {
bb0:
  jmp bb1
bb1:
  %2 = phi.ptr [%1, bb0], [%4, bb2]
  store.i32 0, %2
  br %9, bb2, bb3
bb2:
  %3 = global_addr @late
  %4 = gep.i8 %3, 4
  jmp bb1
bb3:
  ret void
}
fn @mixed(i32 %1) -> void {
bb0:
  %2 = global_addr @base
  %3 = ptr2int.ptr.u32 %2
  %4 = global_addr @right
  %5 = add.ptr %1, %4
  store.i32 1, %5
  %6 = global_addr @read_only
  %7 = load.i32 %6
  ret void
}
fn @param(ptr %1) -> void {
bb0:
  store.i32 2, %1
  ret void
}
fn @far() -> void {
bb0:
  %4000000000 = global_addr @far_away
  %4000000001 = gep.i8 %4000000000, 4
  store.i32 3, %4000000001
  ret void
}
)");
  m.globals = {sized_global("late", 8, 4), sized_global("base", 4, 4), sized_global("right", 4, 4),
               sized_global("read_only", 4, 4), sized_global("far_away", 8, 4)};
  const HashSet<std::string> escaping{"escaped"};
  const auto written = pipeline::written_globals(m, escaping);
  for (const auto& [name, is_written] : {std::pair<const char*, bool>{"late", true},
                                         {"right", true},
                                         {"escaped", true},
                                         {"far_away", true},
                                         {"base", false},
                                         {"read_only", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(written.contains(name), is_written);
  }
  EXPECT_EQ(written.size(), 4u);
}

TEST(PipelineFacts, EveryFunctionCarriesTheCallEffects) {
  IrModule m = parse(R"(fn @bump() -> void {
bb0:
  %1 = global_addr @counter
  %2 = load.i32 %1
  %3 = add.i32 %2, 1
  store.i32 %3, %1
  ret void
}
fn @caller() -> void {
bb0:
  call.fc.void @_bump()
  ret void
}
fn @outside() -> void {
bb0:
  call.fc.void @puts(0)
  ret void
}
)");
  m.globals = {sized_global("counter", 4, 4)};
  pipeline::copy_purity_facts(m);
  for (const auto& f : m.functions) {
    SCOPED_TRACE(f.name);
    const auto& effects = f.module_facts.view();
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects.at("bump"), (CallEffects{{"counter"}, {"counter"}, false}));
    EXPECT_EQ(effects.at("caller"), (CallEffects{{"counter"}, {"counter"}, false}));
    EXPECT_TRUE(effects.at("outside").other_effects);
  }
  // One table for the module, not one per function: a unit of a few
  // thousand functions would otherwise hold a few thousand copies.
  const IrFunction& a = m.functions.front();
  for (const auto& f : m.functions) {
    EXPECT_EQ(&f.module_facts.view(), &a.module_facts.view());
    EXPECT_EQ(&f.impure_names.view(), &a.impure_names.view());
  }
  // A function that changes its copy leaves the others' alone.
  IrFunction changed = m.functions[1];
  changed.module_facts.get().erase("outside");
  EXPECT_EQ(changed.module_facts.size(), 2u);
  EXPECT_EQ(m.functions[1].module_facts.size(), 3u);
}

TEST(PipelineIcf, FoldsEqualBodies) {
  IrModule m = parse(R"(fn @a(i32 %1) -> i32 {
bb0:
  %2 = add.i32 %1, 1
  %3 = mul.i32 %2, 3
  %4 = xor.i32 %3, 5
  ret %4
}
fn @b(i32 %1) -> i32 {
bb0:
  %2 = bitcast.i32.u32 %1
  %3 = add.u32 %2, 1
  %4 = mul.u32 %3, 3
  %5 = xor.u32 %4, 5
  %6 = bitcast.u32.i32 %5
  ret %6
}
fn @c(i32 %1) -> i32 {
bb0:
  %2 = add.i32 %1, 1
  %3 = div.i32 %2, 3
  %4 = xor.i32 %3, 5
  ret %4
}
fn @user(i32 %1) -> i32 {
bb0:
  %2 = call.fc.i32 @b(%1)
  %3 = call.fc.i32 @c(%2)
  ret %3
}
)");
  // Without pruning the folded function becomes a thunk of its twin.
  IrModule kept = m;
  for (auto& f : kept.functions) f.external = false;
  EXPECT_TRUE(pipeline::fold_identical_functions(kept, false));
  ASSERT_EQ(kept.functions.size(), 4u);
  EXPECT_EQ(ir::dump_function(kept.functions[1]),
            "fn @b(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @a(%1)\n  ret %2\n}\n");
  EXPECT_EQ(ir::dump_function(kept.functions[3]).find("@b("), std::string::npos);
  EXPECT_NE(ir::dump_function(kept.functions[2]).find("div"), std::string::npos);
  // With pruning the thunk, which nothing calls any more, goes; the
  // statics the one exported caller reaches stay.
  for (auto& f : m.functions) f.external = f.name == "user";
  EXPECT_TRUE(pipeline::fold_identical_functions(m, true));
  std::vector<std::string> names;
  for (const auto& f : m.functions) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "user"}));
  IrModule one = parse("fn @x() -> void {\nbb0:\n  ret void\n}\n");
  EXPECT_FALSE(pipeline::fold_identical_functions(one, false));
}

// Twins are only sought among functions of one body key: a constant read
// through a transparent cast, and a nop, must not keep b from a, while c,
// one constant apart, stays its own body.
TEST(PipelineIcf, CastConstantsAndNopsStillPair) {
  IrModule m = parse(R"(fn @a(i32 %1) -> i32 {
bb0:
  %2 = mul.i32 %1, 7
  %3 = add.i32 %2, 9
  %4 = xor.i32 %3, %1
  ret %4
}
fn @b(i32 %1) -> i32 {
bb0:
  %2 = bitcast.i32.u32 7
  nop
  %3 = mul.u32 %1, %2
  %4 = add.u32 %3, 9
  %5 = xor.u32 %4, %1
  ret %5
}
fn @c(i32 %1) -> i32 {
bb0:
  %2 = mul.i32 %1, 7
  %3 = add.i32 %2, 10
  %4 = xor.i32 %3, %1
  ret %4
}
)");
  for (auto& f : m.functions) f.external = false;
  EXPECT_TRUE(pipeline::fold_identical_functions(m, false));
  EXPECT_EQ(ir::dump_function(m.functions[1]), "fn @b(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @a(%1)\n  ret %2\n}\n");
  EXPECT_EQ(m.functions[2].blocks[0].insts.size(), 3u);
}

TEST(PipelineIcf, ExportedNeverFoldsIntoStatic) {
  IrModule m = parse(R"(fn @s() -> i32 {
bb0:
  %1 = add.i32 1, 2
  %2 = add.i32 %1, 2
  %3 = add.i32 %2, 2
  ret %3
}
fn @e() -> i32 {
bb0:
  %1 = add.i32 1, 2
  %2 = add.i32 %1, 2
  %3 = add.i32 %2, 2
  ret %3
}
)");
  m.functions[0].external = false;
  m.functions[1].external = true;
  EXPECT_TRUE(pipeline::fold_identical_functions(m, false));
  EXPECT_NE(ir::dump_function(m.functions[0]).find("call.fc.i32 @e()"), std::string::npos);
  EXPECT_EQ(m.functions[1].blocks[0].insts.size(), 3u);
}

TEST(PipelineSizes, IndexByName) {
  IrModule m = parse(
      "fn @b() -> void {\nbb0:\n  ret void\n}\nfn @a() -> void {\nbb0:\n  nop\n  ret void\n}\n");
  auto idx = growth::function_sizes_by_name(m.functions);
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx.begin()->first, "a");
  EXPECT_EQ(idx.at("a"), (FunctionSize{0, 0}));  // a nop and a terminator count nothing
  EXPECT_TRUE(growth::function_sizes_by_name({}).empty());
  IrModule snap = ir::clone_module(m);
  m.functions[0].name = "changed";
  EXPECT_EQ(snap.functions[0].name, "b");
}

TEST(PipelineCopy, RemapRules) {
  ValueMap map{{1, IrOperand::c(7)}, {2, IrOperand::v(9)}};
  auto t = inline_::remap_callee_operand(term::Br{IrOperand::v(1), 1, 2}, map, 10);
  EXPECT_EQ(t, IrTerminator(term::Br{IrOperand::c(7), 11, 12}));
  auto s = inline_::remap_callee_operand(term::Switch{IrOperand::v(3), 0, {}}, {}, 5);
  EXPECT_EQ(s, IrTerminator(term::Switch{IrOperand::v(3), 5, {}}));
  auto outs = inline_cost::remap_asm_outputs({{"=d", 1, IrType::I32}, {"=d", 2, IrType::I32}}, map);
  EXPECT_EQ(outs[0].value, 1u);  // mapped to a constant: keeps its id
  EXPECT_EQ(outs[1].value, 9u);
  IrBlock b;
  b.insts.push_back(
      ir::make_asm_inst("x", {{"=d", 4, IrType::I32}, {"=d", 5, IrType::I32}}, {}, {}, false));
  HashMap<ValId, const IrInst*> defs;
  inline_::collect_value_definitions(std::span<const IrBlock>(&b, 1), defs);
  EXPECT_EQ(defs.size(), 1u);
  IrFunction f;
  f.blocks.push_back(b);
  HashMap<BlockId, std::size_t> pos{{0, 0}};
  EXPECT_EQ(jump_thread::collect_block_definitions({0, 7}, pos, f), (std::vector<ValId>{4, 5}));
}

}  // namespace
}  // namespace cc_core
