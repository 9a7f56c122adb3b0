// Translation-unit lowering: file-scope checks and their messages, static
// assertions, calling conventions, globals and the module's other fields.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"
#include "lower_support.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace lower_test;
using ast::CBinaryOp;

IrModule lower_unit_lower(const std::vector<ast::Decl>& decls, DiagnosticSink& sink,
               lower::LowerOptions o = {}, const std::vector<ast::FunctionDef>& fns = {}) {
  return lower::lower_translation_unit("t.c", decls, fns, o, sink);
}

std::vector<std::string> messages(const DiagnosticSink& s) {
  std::vector<std::string> out;
  for (const auto& r : s.records) out.push_back(r.message);
  return out;
}

CType fn(CType ret, std::vector<CType> params, bool variadic = false, std::uint8_t conv = 0) {
  FunctionType f;
  *f.ret = std::move(ret);
  for (auto& p : params) {
    Param q;
    q.type = std::move(p);
    f.params.push_back(std::move(q));
  }
  f.variadic = variadic;
  f.prototyped = true;
  f.conv = conv;
  return CType(std::move(f));
}

ast::Decl tag_decl(CType t, std::uint32_t line) {
  ast::Decl d;
  d.file = "t.c";
  d.line = line;
  d.kind = ast::TagDecl{type_ref(t)};
  return d;
}

ast::Decl static_assert_decl(Expr cond, std::string msg, std::uint32_t line) {
  ast::Decl d;
  d.file = "t.c";
  d.line = line;
  d.kind = ast::StaticAssertDecl{std::move(msg), std::move(cond)};
  return d;
}

TEST(LowerUnit, IncompleteMemberStopsTheUnitAfterPassOne) {
  DiagnosticSink sink;
  IrModule m = lower_unit_lower({tag_decl(t_struct("S", {member("s", struct_ref("S"))}), 1),
                      var_decl("x", t_int(), lit(1), StorageClass::None, 2)},
                     sink);
  EXPECT_EQ(messages(sink),
            std::vector<std::string>{"'s' has incomplete type 'struct S' (C99 §6.7.2.1p1)"});
  EXPECT_EQ(sink.records[0].line, 1u);
  EXPECT_TRUE(m.globals.empty());
  EXPECT_EQ(m.name, "t.c");
  DiagnosticSink ok;
  lower_unit_lower({tag_decl(t_struct("L", {member("next", t_ptr(struct_ref("L")))}), 1)}, ok);
  EXPECT_TRUE(ok.records.empty());
}

TEST(LowerUnit, LaterCompletionDoesNotHelpAnEarlierMember) {
  DiagnosticSink sink;
  lower_unit_lower({tag_decl(struct_ref("T"), 1), tag_decl(t_struct("S", {member("t", struct_ref("T"))}), 2),
         tag_decl(t_struct("T", {member("x", t_int())}), 3)},
        sink);
  EXPECT_EQ(messages(sink),
            std::vector<std::string>{"'t' has incomplete type 'struct T' (C99 §6.7.2.1p1)"});
}

TEST(LowerUnit, RedeclarationMessages) {
  struct Case {
    const char* what;
    std::vector<ast::Decl> decls;
    std::vector<std::string> want;
  };
  std::vector<Case> cases;
  cases.push_back({"parameter types",
                   {var_decl("f", fn(t_int(), {t_int()}), std::nullopt, StorageClass::None, 1),
                    var_decl("f", fn(t_int(), {t_long()}), std::nullopt, StorageClass::None, 2)},
                   {"conflicting types for 'f': conflicting parameter type (int32 then "
                    "int32(long)) (C99 §6.2.7p2)"}});
  {
    CType noproto = fn(t_int(), {});
    noproto.as<FunctionType>().prototyped = false;
    cases.push_back({"no parameter information first",
                     {var_decl("g", noproto), var_decl("g", fn(t_int(), {t_long()}))},
                     {}});
  }
  cases.push_back(
      {"ellipsis",
       {var_decl("h", fn(t_int(), {t_int()}, true)), var_decl("h", fn(t_int(), {t_int()}))},
       {"conflicting types for 'h': one declaration has an ellipsis parameter list "
        "and the other does not (C99 §6.2.7p2)"}});
  cases.push_back({"object types",
                   {var_decl("x", t_int()), var_decl("x", float_type(kFloat))},
                   {"conflicting types for 'x': conflicting types (int32 then float) (C99 "
                    "§6.2.7p2)"}});
  cases.push_back({"function and object",
                   {var_decl("y", t_int()), var_decl("y", fn(t_int(), {}))},
                   {"conflicting types for 'y': the name is declared both as a function and as "
                    "an object (C99 §6.2.7p2)"}});
  cases.push_back({"object redefinition",
                   {var_decl("z", t_int(), lit(1), StorageClass::None, 1),
                    var_decl("z", t_int(), lit(2), StorageClass::None, 4)},
                   {"redefinition of 'z' (previous definition at line 1) (C99 §6.9.2p2)"}});
  cases.push_back({"three struct definitions",
                   {tag_decl(t_struct("S", {member("a", t_int())}), 1),
                    tag_decl(t_struct("S", {member("a", t_int())}), 2),
                    tag_decl(t_struct("S", {member("a", t_int())}), 3)},
                   {"redefinition of 'struct S' (previous definition at line 1) (C99 §6.7p3)",
                    "redefinition of 'struct S' (previous definition at line 2) (C99 §6.7p3)"}});
  cases.push_back({"negative size",
                   {var_decl("neg", t_arr(t_int(), static_cast<std::uint64_t>(-1)))},
                   {"size of array 'neg' is negative (C99 §6.7.5.2p1 requires a size greater "
                    "than zero)"}});
  cases.push_back({"too big",
                   {var_decl("big", t_arr(t_char(), 2147483648ull))},
                   {"size of array 'big' (2147483648 bytes) exceeds the maximum object size "
                    "(2147483647) on this target (C99 §6.5.3.4p1)"}});
  cases.push_back({"largest", {var_decl("big", t_arr(t_char(), 2147483647ull))}, {}});
  cases.push_back({"extern incomplete",
                   {var_decl("es", struct_ref("Never"), std::nullopt, StorageClass::Extern)},
                   {}});
  cases.push_back({"incomplete object",
                   {var_decl("is", struct_ref("Never"))},
                   {"object 'is' has incomplete type 'struct Never'; its storage size is not "
                    "known (C99 §6.7.2.1p2)"}});
  cases.push_back({"incomplete elements",
                   {var_decl("ia", t_arr(struct_ref("Never"), 2))},
                   {"array 'ia' has an incomplete element type 'struct Never' (C99 §6.7.5.2p1)"}});
  for (auto& c : cases) {
    DiagnosticSink sink;
    lower_unit_lower(c.decls, sink);
    EXPECT_EQ(messages(sink), c.want) << c.what;
  }
}

TEST(LowerUnit, StaticAssertionsSeeOnlyTheDeclarationsBefore) {
  EnumType en;
  en.tag = "E";
  en.enumerators = std::vector<Enumerator>{{"K", 1}};
  DiagnosticSink sink;
  lower::LowerOptions o;
  o.short_int = true;
  lower_unit_lower({static_assert_decl(var("K"), "early", 1), tag_decl(CType(en), 2),
         static_assert_decl(var("K"), "late", 3),
         static_assert_decl(bin(CBinaryOp::Eq, sizeof_expr(lit(1, t_short())), lit(2)), "short", 4),
         static_assert_decl(lit(0), "zero", 5), var_decl("v", t_int(), lit(1)),
         static_assert_decl(var("v"), "variable", 7)},
        sink, o);
  EXPECT_EQ(messages(sink),
            (std::vector<std::string>{
                "'_Static_assert' condition is not an integer constant expression (C11 "
                "§6.7.10p2): early",
                "static assertion failed: zero",
                "'_Static_assert' condition is not an integer constant expression (C11 "
                "§6.7.10p2): variable"}));
}

TEST(LowerUnit, ConventionsAndLibraryBuiltins) {
  DiagnosticSink sink;
  CType big = t_struct("Big", {member("a", t_long()), member("b", t_short())});
  CType small = t_struct("Small", {member("a", t_long())});
  CType three = t_struct("Three", {member("a", t_arr(t_char(), 3))});
  std::vector<ast::Decl> d{
      tag_decl(big, 1),
      tag_decl(small, 1),
      tag_decl(three, 1),
      var_decl("memcpy", fn(t_ptr(void_type()), {t_ptr(void_type()), t_ptr(void_type()),
                                                 int_type(kRankLongLong, false)})),
      var_decl("printf", fn(t_int(), {t_const_ptr(t_char())}, true)),
      var_decl("fb", fn(struct_ref("Big"), {t_int()})),
      var_decl("fs", fn(struct_ref("Small"), {struct_ref("Three"), struct_ref("Big")})),
      var_decl("twice", fn(t_int(), {t_int()}, false, 1)),
      var_decl("twice", fn(t_int(), {t_int()}, true, 1)),
  };
  IrModule m = lower_unit_lower(d, sink);
  // The second declaration of `twice` conflicts; it is still taken as variadic.
  EXPECT_EQ(messages(sink), std::vector<std::string>{
                                "conflicting types for 'twice': one declaration has an ellipsis "
                                "parameter list and the other does not (C99 §6.2.7p2)"});
  EXPECT_TRUE(m.fastcall_functions.contains("strchr"));
  EXPECT_EQ(m.register_signatures.at("memcpy"),
            (std::vector<IrType>{IrType::Ptr, IrType::Ptr, IrType::U64}));
  EXPECT_FALSE(m.register_signatures.contains("printf"));
  EXPECT_EQ(m.register_signatures.at("fb"), (std::vector<IrType>{IrType::Ptr, IrType::I32}));
  EXPECT_EQ(m.register_signatures.at("fs"), (std::vector<IrType>{IrType::I32, IrType::Ptr}));
  EXPECT_EQ(m.register_signatures.at("twice"), (std::vector<IrType>{IrType::I32}));
  EXPECT_TRUE(m.fastcall_functions.contains("twice"));
  // Under the stack convention the built-ins keep their signatures only.
  lower::LowerOptions o;
  o.default_conv = IrCallConv::Stdargs;
  DiagnosticSink s2;
  IrModule m2 = lower_unit_lower({}, s2, o);
  EXPECT_FALSE(m2.fastcall_functions.contains("memset"));
  EXPECT_EQ(m2.register_signatures.size(), 11u);
  EXPECT_EQ(m2.register_signatures.at("memset"),
            (std::vector<IrType>{IrType::Ptr, IrType::I32, IrType::I32}));
}

TEST(LowerUnit, GlobalsMergeDeclarationsAndKeepTheModuleFields) {
  lower::LowerOptions o;
  o.fcommon = true;
  std::vector<ast::Decl> d{var_decl("x", t_int()), var_decl("x", t_int(), lit(5)),
                           var_decl("y", t_int(), std::nullopt, StorageClass::Static),
                           var_decl("z", t_int(), lit(1), StorageClass::Extern),
                           var_decl("al", t_int())};
  std::get<ast::VarDecl>(d.back().kind).attr_box.edit().aligned = 8;
  d.push_back(var_decl("al", t_int()));
  std::get<ast::VarDecl>(d.back().kind).attr_box.edit().aligned = 16;
  ast::Decl asm_decl;
  asm_decl.kind = ast::AsmDecl{"nop"};
  d.push_back(asm_decl);
  ast::Decl alias;
  alias.kind = ast::AliasDecl{"a2", "x"};
  d.push_back(alias);
  ast::FunctionDef f;
  f.name = loose_name("main");
  f.return_type = type_ref(t_int());
  f.line = 20;
  f.body = ast::make_stmt(ast::BlockStmt{}, {20, 1, 0});
  ast::BlockStmt body;
  body.items.emplace_back(ast::make_stmt(ast::ReturnStmt{lit(3)}, {21, 1, 0}));
  f.body = ast::make_stmt(std::move(body), {20, 1, 0});
  DiagnosticSink sink;
  IrModule m = lower_unit_lower(d, sink, o, {f});
  EXPECT_TRUE(sink.records.empty());
  ASSERT_EQ(m.globals.size(), 3u);
  EXPECT_EQ(lower::dump_module_data(m),
            "global x size 4 align 2 external line 1\n"
            "  bytes 00 00 00 05\n"
            "global y size 4 align 2 line 1\n"
            "global al size 4 align 16 external weak line 1\n");
  EXPECT_EQ(m.asm_blocks, std::vector<std::string>{"nop"});
  ASSERT_EQ(m.aliases.size(), 1u);
  ASSERT_EQ(m.functions.size(), 1u);
  EXPECT_TRUE(ir_verify::verify_ir(m.functions[0]).empty());
  EXPECT_EQ(m.functions[0].name, "main");
}

TEST(LowerUnit, NamedConstantsTakeTheirTypesValue) {
  std::vector<ast::Decl> d{const_decl("n", t_int(), lit(300)), const_decl("c", t_char(), var("n")),
                           var_decl("cv", t_int(), var("c"))};
  ast::Decl v = const_decl("vol", t_int(), lit(1));
  std::get<ast::VarDecl>(v.kind).is_volatile = true;
  d.push_back(v);
  d.push_back(var_decl("vv", t_int(), var("vol"), StorageClass::None, 9));
  DiagnosticSink sink;
  IrModule m = lower_unit_lower(d, sink);
  EXPECT_EQ(messages(sink),
            std::vector<std::string>{"initializer element is not constant (C99 §6.6p6)"});
  EXPECT_EQ(sink.records[0].line, 9u);
  std::string dump = lower::dump_module_data(m);
  EXPECT_NE(dump.find("global c size 1 align 1 external read_only line 1\n  bytes 2c\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("global cv size 4 align 2 external line 1\n  bytes 00 00 00 2c\n"),
            std::string::npos)
      << dump;
}

TEST(LowerUnit, PointerMismatchInAnInitializerWarns) {
  DiagnosticSink sink;
  lower_unit_lower({var_decl("p", t_ptr(t_int()), cast(t_ptr(t_char()), lit(0))),
         var_decl("q", t_ptr(void_type()), cast(t_ptr(t_char()), lit(0)))},
        sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "initialisation: incompatible pointer types ('int8*' to 'int32*') (C99 §6.7.8p11)");
  EXPECT_EQ(sink.records[0].category,
            std::optional<std::string_view>("incompatible-pointer-types"));
}

TEST(LowerUnit, OptionsDerivedFromTheCompilation) {
  CompileOptions o;
  o.abi = AbiKind::PureC;
  o.fpu = FpuKind::M68881;
  o.std = CStandard::C89;
  auto l = lower::lower_options_from(o);
  EXPECT_EQ(l.default_conv, IrCallConv::PureC);
  EXPECT_EQ(l.long_double_mode, 2);
  EXPECT_EQ(l.implicit_decl, 0);
  o.abi = AbiKind::Cdecl;
  o.fpu = FpuKind::Soft;
  o.std = CStandard::C99;
  l = lower::lower_options_from(o);
  EXPECT_EQ(l.default_conv, IrCallConv::Stdargs);
  EXPECT_EQ(l.long_double_mode, 0);
  EXPECT_EQ(l.implicit_decl, 1);
}

// Data cases: a C file, optionally headed by "// options fcommon
// short-enums stdargs purec ld8", lowered through the parser; the expected
// text holds the diagnostics, the module data, the file-scope assembly and
// aliases and the IR functions, and every function must verify.
std::string run_lower_unit_case(const test_support::GoldenCase& c) {
  lower::LowerOptions o;
  o.long_double_mode = 2;
  const test_support::CaseHeader h = test_support::case_header(c.input, "//");
  if (h.has("fcommon")) o.fcommon = true;
  if (h.has("short-enums")) o.short_enums = true;
  if (h.has("stdargs")) o.default_conv = IrCallConv::Stdargs;
  if (h.has("purec")) o.default_conv = IrCallConv::PureC;
  if (h.has("ld8")) o.long_double_mode = 0;
  const std::string first = c.input.substr(0, c.input.find('\n'));
  // The options line is not C: it stays out of the lexer, keeping line numbers.
  std::string text = c.input;
  if (first.rfind("// options ", 0) == 0) text = text.substr(first.size());
  DiagnosticSink sink;
  std::string body;
  if (auto found = lower_test::lower_case_text(text, o, sink)) {
    const IrModule& m = *found;
    body = lower::dump_module_data(m);
    for (const auto& a : m.asm_blocks) body += fmt::format("asm \"{}\"\n", a);
    for (const auto& [n, t] : m.aliases) body += fmt::format("alias {} = {}\n", n, t);
    if (!m.functions.empty()) body += ir::dump_module(m);
  }
  return lower_test::diagnostic_lines(sink) + body;
}

KZ_GOLDEN_SUITE(LowerFileScope, KZ_TEST_DATA_DIR "/lower_file_scope", ".c", run_lower_unit_case);

}  // namespace

namespace {

using namespace lower_test;

// Operator chains as long as the input: evaluation neither overflows the
// stack nor takes quadratic time.
TEST(LowerUnitDeep, LongOperatorChainsEvaluate) {
  Expr chain = lit(1);
  for (int i = 1; i < 20000; ++i) chain = bin(ast::CBinaryOp::Add, std::move(chain), lit(1));
  std::vector<ast::Decl> decls;
  decls.push_back(var_decl("deep", t_long(), std::move(chain)));
  DiagnosticSink sink;
  IrModule m = lower::lower_translation_unit("t.c", decls, {}, lower::LowerOptions{}, sink);
  ASSERT_EQ(m.globals.size(), 1u);
  ASSERT_TRUE(m.globals[0].init);
  EXPECT_EQ(*m.globals[0].init, (std::vector<std::uint8_t>{0, 0, 0x4e, 0x20}));
}

// C source parsed and lowered with the default options.
IrModule lower_text(const std::string& src, DiagnosticSink& sink) {
  auto tokens = lex::lex_text(src, "t.c", sink);
  ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  return lower::lower_translation_unit("t.c", tu.items, tu.functions, {}, sink);
}

// A range of any width costs one compare: memory and IR stay small where
// one arm per value would need hundreds of millions of them.
TEST(LowerUnitDeep, LongCaseRangeLowersToOneRangeCompare) {
  const std::string src =
      "int f(int x) { switch (x) { case 0 ... 399999999: return 1; case 400000000: return 2; }"
      " return 0; }\n";
  DiagnosticSink sink;
  IrModule m = lower_text(src, sink);
  EXPECT_EQ(sink.error_count, 0u);
  ASSERT_EQ(m.functions.size(), 1u);
  const IrFunction& f = m.functions[0];
  EXPECT_TRUE(ir_verify::verify_ir(f).empty());
  std::size_t insts = 0, arms = 0;
  for (const IrBlock& b : f.blocks) {
    insts += b.insts.size();
    if (const auto* sw = std::get_if<term::Switch>(&b.term)) arms += sw->arms.size();
  }
  EXPECT_LT(insts, 10u);
  EXPECT_EQ(arms, 1u);
}

// The value that `f(x)` of a lowered unit returns, found by following its
// dispatch from the entry: the load of the switch value gives `x`, range
// tests (sub, unsigned compare) and compare chains are evaluated, and the
// path ends at a `ret` of a constant.
std::optional<std::int64_t> switch_result(const IrFunction& f, std::int64_t x) {
  HashMap<ValId, std::int64_t> vals;
  auto width_mask = [](IrType t) {
    const unsigned bytes = ir::type_byte_size(t);
    return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
  };
  auto get = [&](const IrOperand& o) {
    return o.is_const() ? o.constant() : vals.contains(o.id()) ? vals.at(o.id()) : 0;
  };
  BlockId at = f.blocks.front().id;
  for (int steps = 0; steps < 1000; ++steps) {
    const IrBlock* blk = nullptr;
    for (const IrBlock& b : f.blocks)
      if (b.id == at) blk = &b;
    if (!blk) return std::nullopt;
    for (const IrInst& i : blk->insts) {
      if (const auto* l = inst_as<inst::Load>(i)) vals[l->dst] = x;
      if (const auto* c = inst_as<inst::Cast>(i)) vals[c->dst] = get(c->src);
      if (const auto* o = inst_as<inst::BinOp>(i)) {
        const std::uint64_t mask = width_mask(o->ty);
        const auto a = static_cast<std::uint64_t>(get(o->lhs)) & mask;
        const auto b = static_cast<std::uint64_t>(get(o->rhs)) & mask;
        if (o->op == IrBinOp::Sub) vals[o->dst] = static_cast<std::int64_t>((a - b) & mask);
        if (o->op == IrBinOp::CmpEq) vals[o->dst] = a == b;
        if (o->op == IrBinOp::CmpLe) {
          EXPECT_FALSE(ir::is_signed_type(o->ty));  // range tests compare unsigned
          vals[o->dst] = a <= b;
        }
      }
    }
    if (const auto* r = std::get_if<term::Ret>(&blk->term))
      return r->value && r->value->is_const() ? std::optional(r->value->constant()) : std::nullopt;
    if (const auto* j = std::get_if<term::Jmp>(&blk->term)) {
      at = j->target;
    } else if (const auto* br = std::get_if<term::Br>(&blk->term)) {
      at = get(br->cond) != 0 ? br->then_bb : br->else_bb;
    } else if (const auto* sw = std::get_if<term::Switch>(&blk->term)) {
      at = sw->default_bb;
      for (const SwitchArm& arm : sw->arms)
        if (arm.value == get(sw->val)) at = arm.target;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Ranges next to each other and to single labels: every probe, at and
// around each edge, lands on the statement its value labels.
TEST(LowerUnitDeep, CaseRangesSendEachValueToItsLabel) {
  const std::string src =
      "int f(int x) { switch (x) {\n"
      "  case -100000 ... 99999: return 1;\n"
      "  case 100000 ... 100002: case 7000000: return 2;\n"
      "  case 100004: return 3;\n"
      "  case -2147483647 - 1 ... -2147483647 - 1 + 2: return 5;\n"
      "  default: return 4; } }\n";
  DiagnosticSink sink;
  IrModule m = lower_text(src, sink);
  EXPECT_EQ(sink.error_count, 0u);
  ASSERT_EQ(m.functions.size(), 1u);
  const IrFunction& f = m.functions[0];
  EXPECT_TRUE(ir_verify::verify_ir(f).empty());
  const std::pair<std::int64_t, std::int64_t> probes[] = {
      {-100001, 4},       {-100000, 1},       {0, 1},        {99999, 1},
      {100000, 2},        {100002, 2},        {100003, 4},   {100004, 3},
      {100005, 4},        {6999999, 4},       {7000000, 2},  {INT32_MIN, 5},
      {INT32_MIN + 2, 5}, {INT32_MIN + 3, 4}, {INT32_MAX, 4}};
  for (const auto& [x, want] : probes) EXPECT_EQ(switch_result(f, x), want) << x;
}

// Long ranges in every width and signedness, wrapped around by the
// conversion to the switch's type, covering all of it, and in 64 bits.
TEST(LowerUnitDeep, LongCaseRangesInEachWidth) {
  struct Case {
    const char* src;
    std::vector<std::pair<std::int64_t, std::int64_t>> probes;
  };
  const Case cases[] = {
      {"int f(unsigned x) { switch (x) { case -100 ... 100: return 1; case 200: return 2; }"
       " return 0; }",
       {{0, 1}, {100, 1}, {101, 0}, {200, 2}, {4294967196, 1}, {4294967195, 0}, {4294967295, 1}}},
      {"int f(signed char c) { switch (c) { case -100 ... 100: return 1; case 120: return 2; }"
       " return 0; }",
       {{-128, 0}, {-101, 0}, {-100, 1}, {100, 1}, {101, 0}, {120, 2}, {127, 0}}},
      {"int f(unsigned char c) { switch (c) { case 0 ... 255: return 1; } return 0; }",
       {{0, 1}, {200, 1}, {255, 1}}},
      {"int f(long long v) { switch (v) {"
       " case -9223372036854775807LL - 1 ... -1: return 1; case 1 ... 3: return 2;"
       " case 10 ... 9223372036854775807LL: return 3; } return 0; }",
       {{INT64_MIN, 1}, {-1, 1}, {0, 0}, {2, 2}, {4, 0}, {9, 0}, {10, 3}, {INT64_MAX, 3}}},
      {"int f(unsigned long long v) { switch (v) {"
       " case 0x8000000000000000ULL ... 0xFFFFFFFFFFFFFFFEULL: return 1; case 7: return 2; }"
       " return 0; }",
       {{0, 0}, {7, 2}, {INT64_MIN, 1}, {-2, 1}, {-1, 0}, {INT64_MAX, 0}}},
  };
  for (const Case& c : cases) {
    DiagnosticSink sink;
    IrModule m = lower_text(std::string(c.src) + "\n", sink);
    EXPECT_EQ(sink.error_count, 0u) << c.src;
    ASSERT_EQ(m.functions.size(), 1u) << c.src;
    EXPECT_TRUE(ir_verify::verify_ir(m.functions[0]).empty()) << c.src;
    for (const auto& [x, want] : c.probes)
      EXPECT_EQ(switch_result(m.functions[0], x), want) << c.src << " at " << x;
  }
}

}  // namespace

namespace {

using namespace lower_test;

// The IR type of each parameter: aggregates by size, the rest by type, also
// through pointers to the function.
TEST(LowerUnit, ParameterIrTypes) {
  auto bytes = [](int n) {
    std::vector<Member> ms;
    for (int i = 0; i < n; ++i) ms.push_back(member(fmt::format("m{}", i), t_char()));
    return t_struct(std::nullopt, std::move(ms));
  };
  FunctionType f;
  *f.ret = t_int();
  for (CType t : {bytes(1), bytes(2), bytes(3), bytes(4), bytes(6), t_short(), t_ptr(t_char()),
                  t_llong(), CType(ComplexType{kFloat}), CType(ComplexType{kDouble}),
                  t_union(std::nullopt, {member("l", t_long()), member("c", t_char())})}) {
    Param p;
    p.type = t;
    f.params.push_back(std::move(p));
  }
  const std::vector<IrType> expected = {IrType::I8,  IrType::I16, IrType::I32, IrType::I32,
                                        IrType::Ptr, IrType::I16, IrType::Ptr, IrType::I64,
                                        IrType::Ptr, IrType::Ptr, IrType::I32};
  sema::TypeContext ctx = sema::new_type_context();
  CType fn_type(f);
  EXPECT_EQ(lower::param_ir_types(fn_type, ctx), expected);
  EXPECT_EQ(lower::param_ir_types(t_ptr(t_ptr(fn_type)), ctx), expected);
  EXPECT_TRUE(lower::param_ir_types(t_int(), ctx).empty());
}

}  // namespace

namespace {

// The unit's names: the numbers the parser leaves in the tree are used by
// lowering only in the table they came from. The same unit lowered with
// its own table, without one, and with a table that already numbers other
// names (so every number of the tree names something else there) gives the
// same module and the same diagnostics. The source shadows file-scope
// names in blocks and parameters, reuses a typedef name as an object,
// reads enumeration constants, static locals and names declared after
// their first use in another function.
TEST(LowerUnitNames, TreeNumbersOnlyCountInTheirOwnTable) {
  const std::string src =
      "typedef int T; enum { A = 3, B }; int g = 1; static int s[4];\n"
      "int later(int);\n"
      "int f(int g, int x) { int T = g + A; { long g = B; T += g; }\n"
      "  static int A2 = 5; int s = A2 + x; return T + s; }\n"
      "int h(void) { T g2 = later(g) + s[1]; { int A = 1; g2 += A; } return g2; }\n"
      "int later(int v) { undeclared = v; return v + B; }\n";
  struct Run {
    std::string module;
    std::vector<std::string> diagnostics;
  };
  auto run = [&](int table) {
    DiagnosticSink sink;
    auto tokens = lex::lex_text(src, "t.c", sink);
    ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
    std::shared_ptr<NameTable> names;
    if (table == 1) names = tu.names;
    if (table == 2) {
      names = std::make_shared<NameTable>();
      for (const char* n : {"zz", "s", "x", "later", "A2", "g2", "h", "f", "g", "B", "A", "T"})
        names->intern(n);
    }
    IrModule m =
        lower::lower_translation_unit("t.c", tu.items, tu.functions, {}, sink, true, names);
    return Run{ir::dump_module(m), messages(sink)};
  };
  const Run own = run(1);
  EXPECT_NE(own.module.find("later"), std::string::npos);
  ASSERT_EQ(own.diagnostics.size(), 1u);
  EXPECT_NE(own.diagnostics[0].find("'undeclared'"), std::string::npos);
  for (int table : {0, 2}) {
    const Run other = run(table);
    EXPECT_EQ(other.module, own.module) << "table " << table;
    EXPECT_EQ(other.diagnostics, own.diagnostics) << "table " << table;
  }
}

// The unit lowered from its own tree gives the module and the diagnostics
// of the unit lowered from its lists, and lets each function's body and
// parameters go once the function is lowered (names and lines stay); a
// check, which keeps no IR, leaves the tree whole. The bodies hold static
// locals whose initializers are a literal, a negated literal, a cast
// chain, a string, a compound literal and a name that is no constant, and
// a function defined after another uses its global.
TEST(LowerUnitTree, LoweringFromTheTreeLetsTheBodiesGo) {
  const std::string src =
      "int g = 1;\n"
      "int f(int x) { static int a = 7; static long b = -5; static char c = (char)-(int)300;\n"
      "  static const char *s = \"text\"; static int *p = (int[]){1, 2};\n"
      "  static int bad = -x; return a + b + c + s[0] + p[1] + bad + g; }\n"
      "int h(int y, int z) { static double d = 2.5; return f(y) + z + (int)d; }\n";
  struct Run {
    std::string module;
    std::vector<std::string> diagnostics;
  };
  auto parse = [&](DiagnosticSink& sink) {
    auto tokens = lex::lex_text(src, "t.c", sink);
    return parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  };
  for (bool keep : {true, false}) {
    DiagnosticSink lists_sink;
    ast::TranslationUnit lists_tu = parse(lists_sink);
    IrModule from_lists = lower::lower_translation_unit(
        "t.c", lists_tu.items, lists_tu.functions, {}, lists_sink, keep, lists_tu.names,
        lists_tu.types);
    DiagnosticSink tree_sink;
    ast::TranslationUnit tu = parse(tree_sink);
    IrModule from_tree = lower::lower_translation_unit("t.c", tu, {}, tree_sink, keep);
    EXPECT_EQ(ir::dump_module(from_tree), ir::dump_module(from_lists)) << keep;
    EXPECT_EQ(messages(tree_sink), messages(lists_sink)) << keep;
    ASSERT_EQ(messages(tree_sink).size(), 1u);
    EXPECT_NE(messages(tree_sink)[0].find("not constant"), std::string::npos);
    ASSERT_EQ(tu.functions.size(), 2u);
    EXPECT_EQ(tu.functions[0].name.str(), "f");
    EXPECT_EQ(tu.functions[1].name.str(), "h");
    EXPECT_EQ(tu.functions[1].line, 5u);
    for (const ast::FunctionDef& f : tu.functions) {
      const auto* block = std::get_if<ast::BlockStmt>(&f.body.kind);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->items.empty(), keep) << f.name.str();
      EXPECT_EQ(f.params.empty(), keep) << f.name.str();
    }
  }
}

// A unit lowered with its IR kept (`keep`) or for its checks alone: its
// reports, each as "line:column:severity: message", and the number of
// functions it made.
std::pair<std::vector<std::string>, std::size_t> reports_of_unit(const std::string& src,
                                                                 bool keep) {
  DiagnosticSink sink;
  auto tokens = lex::lex_text(src, "t.c", sink);
  ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  IrModule m =
      lower::lower_translation_unit("t.c", tu.items, tu.functions, {}, sink, keep, tu.names);
  std::vector<std::string> placed;
  for (const auto& r : sink.records)
    placed.push_back(
        fmt::format("{}:{}:{}: {}", r.line, r.column, static_cast<int>(r.severity), r.message));
  return {placed, m.functions.size()};
}

// A check that keeps no IR lowers each body for its diagnostics alone: it
// must report what lowering the unit for its IR reports, in the same order
// and at the same places, through code after jumps, labels, switches,
// variable-length arrays, static locals, calls and inline assembly, body
// after body; and it keeps no function.
TEST(LowerUnitCheck, DiagnosticsAsWhenTheIrIsKept) {
  const char* const kSources[] = {
      "int f(int x) { return y + x; }\n",
      "void f(void) { const int c = 1; c = 2; }\n",
      "void f(int n) { goto l; { int a[n]; l: a[0] = 1; } }\n",
      "int f(int x) { return 0; l: x = z; return x; }\n",
      "void f(int x) { switch (x) { case 1: break; case 1: q = 2; } }\n",
      "struct s { int a; }; int f(struct s *p) { return p->b; }\n",
      "int g(int); int f(void) { return g(1, 2) + g(); }\n",
      "int f(int n) { int a[n][n]; int (*p)[n] = a; return sizeof(*p) + w; }\n",
      "void f(void) { void *p = &&l; goto *p; l: u = 1; }\n",
      "int f(void) { return 1; static int s = 2; m: return s + v; }\n",
      "int f(int x) { int r; __asm__(\"moveq #1,%0\" : \"=d\"(r)); return r + k; }\n",
      "int f(int x) { return ({ int t = x; t + e; }) + (x ? n1 : 2) && n2; }\n",
      "double f(float a, int *p) { return a * p + p[a]; }\n",
      // Values nothing but the checks read (statements, returns, initial
      // values) over names, literals and arithmetic: names not declared,
      // declared further on, enumeration constants before their
      // declaration, unary operators folding them, comparisons.
      "int f(int x) { x + u1; x * 2 < u2 == 1; return -u3 + !x * ~u4 % 'a'; }\n",
      "int f(void) { return g + 1; }\nint g;\nint h(void) { return -g + u1; }\n",
      "int f(void) { return -E1 + !E2 + ~E3 + E1 * u1; }\nenum { E1 = 1, E2, E3 };\n",
      "int f(int x, int *p) { int y = x < 2.5 == u1; for (x + 1; x < 3; x - u2) ; "
      "return p == 1.0 + x + y; }\n",
      "void f(int x) { int a[3] = { x + 1, -u1, ~2 }; long b[4] = { [0 ... 2] = x * u2 }; }\n",
      "int f(void) { return __func__[0] + sizeof(__FUNCTION__) + u1 + __PRETTY_FUNCTION__[1]; }\n",
      "void f(int x) { return x + u1; }\ndouble g(char c) { return c * 1.5 + 'a' - u2 / 2.0f; }\n",
      "int f(void) { int g = 1; return g + h; }\nint h;\nint k(int g) { return g + h + u1; }\n",
      "int f(void) { (struct t { int a; } *)0; struct t v; v.a = 1; "
      "return v.a + (int)sizeof(struct w { int b; }) + u1; }\n",
      // Assignments to names whose values nothing but the checks read:
      // read-only and undeclared targets, enumeration constants, targets
      // and values declared further on, pointers converted, the function's
      // own name, loop heads and steps.
      "int f(int x) { const int c = 1; c = x + u1; u2 = 1; x = u3 * 2; return x; }\n",
      "enum { E }; void f(int *p) { int x; E = 1; x = p; x = 1.5 < u1; _Bool b; b = x == 2; }\n",
      "int f(void) { g = 1; h = g + 2; return u1; }\nint g;\ndouble h;\n",
      "void f(float a) { char c; c = a * 2.5; a = c - u1; __func__ = 1; char s[2]; s = 0; }\n",
      "void f(int n) { int i; for (i = 0; i < n; i = i + u1) n = -i; }\n",
      // Values that are addresses of names or casts of what the walk takes:
      // register objects, enumeration constants and undeclared names behind
      // `&`, operands no cast converts, casts inside arithmetic and under
      // unary operators, initializer lists of addresses.
      "enum { E }; int g; void f(void) { register int r; int *a[3] = { &g, &r, &u1 }; "
      "int *p = &E; &r; (char *)&u2; int *q[2] = { (int *)0, (void *)&f }; }\n",
      "struct s { int a; }; void f(struct s v, double d, int *ip) { int *p = (int *)d; "
      "int x = (int)v + (char)u1; long y = -(long)u2 * !(short)d; (void *)0; "
      "(double)ip; float z = (float)(unsigned char)x < (int)u3; }\n",
      // Names stepped by ++ and --: read-only objects, enumeration
      // constants, undeclared names, steps inside arithmetic, values and
      // initializers, objects of floating, _Bool and character types.
      "enum { E }; int f(int x, float fl, _Bool b, char ch) { const int c = 1; static int s; "
      "x++; ++c; E--; --u1; s++ + u2++; fl++; --b; ch--; int y = x-- * 2; "
      "return ++x + (c)++ + ++s; }\n",
      // Calls, whose arguments only the IR reads: argument counts,
      // arguments against their parameters (refused, converted between
      // pointer types), undeclared names inside arguments, nested calls,
      // calls without a prototype, a prototype that only a later
      // declaration gives, and a function that does not return.
      "int g(int, int *); void h(double); int k(); void die(int) __attribute__((noreturn));\n"
      "int f(int x) { double d; int y = g(x + u1, &u2) + g(-u3, (int *)u4); h(g(1, 0)); "
      "g(1); g(1, &x, 3); h(&x); g(2, &d); y = g(x, 0) + u5; if (x) die(u6); "
      "return g(y, k(u7)) < u8 + h(1); }\n",
      "int m(); int f(void) { return m(1, 2) + u1; }\nint m(int a);\n"
      "int n(int a) { return m(a) + m(a, a, a) + u2; }\n",
      // Arguments of every passing: pointer parameters given strings,
      // addresses and integers, the variadic part, calls without a
      // prototype (promoted), structures, calls of objects that are not
      // functions, arguments refused by their parameters.
      "struct s { int a; }; int g(int, char *, ...); int k(); void h(struct s *);\n"
      "int f(int x, struct s v) { int n; n(1, u1); x(u2); g(1, \"s\", u3, \"t\", -u4 * 2.5); "
      "g(v, \"a\"); g(1, u5, 2); g(\"s\", 1.5); k(u6, \"w\", 'c', (char)x, 1.5f, &x); "
      "h(&u7); h(u8); h(\"x\"); h(&x); h(1); g(1); g(); k(&v, v, &k); "
      "return g(x, (char *)u9) + k(-u10, ~x); }\n",
      // Dereferences read and assigned through, and compound assignments to
      // names and through pointers: void and non-pointer operands,
      // read-only targets and pointees, undeclared names behind `*`,
      // complex values, pointers stepped in the target, functions.
      "void g(void); int f(int x, int *p, int **pp, const int *cp, void *vp, _Complex double z) "
      "{ const int c = 1; int y = *p + **pp * *cp; *vp; y = *vp; *x; y = *x + 1; *p = u1; "
      "**pp = 2.5; *cp = 3; *u2 = 4; *(int *)u3 = 5; *p++ = 6; *(char *)vp = 'a'; "
      "x += u4; c -= 1; *cp *= 2; *p /= *cp; **pp %= u5; y <<= *p; x |= z; *p ^= 1.5; "
      "u6 &= 3; *g; *p = *vp; x += p; return *p + *u7; }\n",
      // Subscripts and members read and assigned: either way round, of
      // values that are no array or pointer, members of what is no
      // structure and members not there, bit-fields, read-only elements
      // and members, through pointers and nested, with compound operators.
      "struct in { int v[3]; const int k; }; struct s { int a; unsigned b : 3; struct in i; "
      "struct s *n; };\n"
      "int f(int x, int a[4], struct s v, struct s *p, const char *cs, int m[2][3]) "
      "{ int y = a[x] + x[a] + m[1][x] + v.a + p->a + p->n->i.v[2] + (*p).b; x[1]; y = v[0]; "
      "y = x.a + p->c + v.z + x->a; a[u1] = 2; u2[0] = 3; cs[1] = 'a'; v.i.k = 1; p->i.k += 2; "
      "p->n->a -= *a; v.b = 4; (*p).i.v[x] *= u3; m[x][1] |= a[2]; y = cs[-1] + (*p).n[0].a; "
      "v.q = 1; p->a = v; return a[1.5] + *m[1] + u4; }\n",
      // Calls of static functions inside values, statements and other
      // calls' arguments: counts, arguments refused and converted between
      // pointer types, variadic parts, results of structure type, complex
      // parameters, functions that do not return, prototypes only a later
      // declaration gives, names a local hides.
      "static int g(int, int *); static int k(); static void h(double); static int v(int, ...);\n"
      "static struct S { int a; } sg(int); static void die(void) __attribute__((noreturn));\n"
      "static double cz(_Complex double); static int m(); static int q(int);\n"
      "int f(int x) { double d; int y = g(x + u1, &u2) + g(-u3, (int *)u4); h(g(1, 0)); g(1); "
      "g(1, &x, 3); h(&x); g(2, &d); y = g(g(x, 0), g(u5, &y)) * k(u6) + v(1, u7, \"s\"); "
      "sg(x); y = sg(u8).a; cz(x); if (x) die(); y += g(1.5, u9) + m(1, 2); g(y, 0) = 1; "
      "{ int q = 1; q(2); } d = h(1) + u10; return g(y, k(u11)) < u12 + q(sg(1)); }\n"
      "static int m(int a) { return a; }\n",
      // Assignments inside values: arguments, operands, initial values,
      // chains, read-only and undeclared targets, compound operators,
      // pointers converted, targets through pointers and subscripts.
      "static int g(int, int *); int f(int x, int *p, const int *cp) { const int c = 0; "
      "int y = g(x = u1, &x) + (y = 2) * (x += 3); g(*p = 4, (p = &y)); g(c = 1, 0); "
      "x = y = *p -= u2; g(*cp = 5, &x); g(p[1] = 2.5, &y); x = (u3 = 1) + (y |= x); "
      "long l = (x <<= 2) + (p = x); return (x = g(y, 0)) + (*p = 1) + u4; }\n",
      // String literals as statements, initial values, assigned values and
      // cast operands.
      "void f(void) { \"abc\"; int y = \"s\"; char c = (char)\"t\"; const char *p; p = \"u\"; "
      "y = \"v\" + u1; double d = \"w\"; d = (double)\"z\"; }\n",
      // Objects of types named through typedefs and tags, initialized
      // with literals under unary operators (an integer for a pointer, a
      // floating value for a character), cast through the typedefs and
      // passed to parameters of those types.
      "typedef int *ip; typedef struct s S; struct s { int a; }; void g(ip, S);\n"
      "void f(void) { ip a[2] = { -1, ~0 }; char c[3] = { -1, !2.5, +'a' }; S v = { -u1 }; "
      "ip p = (ip)-1; g(p, v); g(1.5, v); g(-2, v); S w; w = (S)v; "
      "long n = (ip)2.0 - p + u2; _Bool b[2] = { -0.5, !!1 }; float q = -~1 + u3; }\n",
      // Brace lists of automatic objects, walked member by member and
      // element by element: nested structures and arrays, braces elided,
      // values refused by their members (a structure given an integer, a
      // pointer a floating value), bit-fields, unions, designators and
      // ranges, strings, complex members, arrays of a typedef's type, and
      // packed objects whose members' addresses are then taken.
      "struct s { int a; struct { int b; } in; }; struct t { struct s x; int k; };\n"
      "void f(int n) { struct s v = { 1, 2, u1 }; struct t w = { v, u2 }; struct t w2 = { 1, "
      "{ 2 }, 3.5, u3 }; int *a[3] = { 1.5, 0, &n }; struct s z = { .in.b = u4, [0] = 1 }; "
      "struct s arr[4] = { [0 ... 2] = { u5 }, [3].in = { -1 } }; struct t q = { { v } }; }\n",
      "struct b { unsigned x : 3; _Bool y : 1; int z : 2; }; union u { int i; char *p; };\n"
      "typedef int T[3]; struct c { _Complex double z; int k; };\n"
      "void f(void) { struct b v = { u1, 2.5, 3 }; union u x = { .p = u2 }, y = { 1.5 }; "
      "char s[4] = \"abc\"; char t[2][3] = { \"ab\", u3 }; T a = { u4, 1, 2 }; "
      "struct c cv = { 1.0, u5 }; int e[0] = {}; union u m = { .q = 1 }; }\n",
      "struct __attribute__((packed)) P { char c; int i; struct { short h; } in; };\n"
      "int *f(void) { struct P p = { 1, 2, { 3 } }; struct P r[2] = { { 1 }, { 2, u1 } }; "
      "short *h = &p.in.h; int *q = &((struct P){ 1, 2 }).i; return &p.i + (q - &r[1].i) + u2; }\n",
      // &&, ||, ?: and the comma operator inside values: names not declared
      // in every operand, enumeration constants declared further on under
      // ! (folded as a value, branched on as a condition), the ?: without
      // a middle operand, and the same operators after a statement
      // expression that returned, where lowering them opens the block the
      // statements after them are reached in.
      "enum { E0 }; static int g(int, int); int h(int *);\n"
      "int f(int x, int *p, double d) { int y = (x && u1) + (p || d) * (x ? u2 : 3) + "
      "(u3, x, 4); y = !E1 ? x : u4; y = (!E1 && x) + (x ?: u5) + (d ? p : 0) - (x, y, u6); "
      "g(({ return 0; 1; }), x && u7); u8 = 1; return y; }\n"
      "int k(int x) { int a[2] = { ({ return 0; 1; }), x ? u9 : 2 }; u10 = 1; "
      "int b = (x, ({ return 1; 2; })) + (x || u11); u12 = 2; "
      "return (x ? x : 1.5) + !(E1 || x) + (x, u13) + h(x ? 0 : &x); }\n"
      "enum { E1 = 1 };\n",
      // Comparisons of pointers (of incompatible types among them, warned
      // between the operands' checks) and assignments of pointers, inside
      // values, arguments, conditions and commas.
      "struct s { int a; int *p; }; static int g(int, int *);\n"
      "int f(int x, int *p, char *c, long *l, int a[3], struct s *sp, double d) {\n"
      "int y = (p == c) + (c < l) * (p != 0) + (0 == p) + (a == p) - (l >= a) + (p < u1) + "
      "(p == (x ? c : (char *)u5)); y = g(p == c, (p = c)) + ((sp->p = l) == a) + "
      "(y = (c == p) || (u2 > p)); p = c; p = 0; p = 1.5; p = d ? p : c; *(&p) = l; "
      "sp->p = &x; a[1] = (p == &y); p = u3; int *q = (x ? p : c); q = (p, c); "
      "return (q == l) + (q = sp->p, u4); }\n",
      // Addresses of elements (constant ones, through pointers, of arrays of
      // arrays) and lvalues other than names stepped by ++ and -- (through
      // pointers, elements, members, read-only ones, bit-fields, complex
      // ones, pointers stepped in the operand).
      "struct s { int x; unsigned b : 3; const int k; int a[2]; }; int g[4]; "
      "static int h(int *, int);\n"
      "int f(int i, int *p, const int *cp, struct s v, struct s *sp, int **pp, _Complex double z, "
      "int m[2][3]) { int *q = &g[1] + (&g[u1] == &p[i]); q = &m[1][u2]; h(&v.a[i], (*p)++); "
      "int y = ++p[1] + sp->x-- - --v.x + (*cp)++ + ++sp->k; v.b++; --(**pp); (*pp)++; "
      "y = (*q++)++ + ++m[i][u3] + (&m[0])[1][2]; z++; ++*u4; &q[1.5]; &i[p]; "
      "y += &sp->a[1] - &p[*cp]++; return y + u5; }\n",
      // Conditions of statements and of && and ||, branched on operand by
      // operand: names not declared in each, ! over enumeration constants
      // declared further on, pointers compared, complex operands, calls,
      // commas, a function that does not return.
      "static int g(int); void die(void) __attribute__((noreturn));\n"
      "int f(int x, int *p, char *c, _Complex double z) { if (u1) x = 1; "
      "else if (!E1 || (p == c && u2)) x = 2; while (x && !u3) x--; "
      "for (; (x ? p : c) != 0 && u4; x++) ; do x++; while (p < c || g(u5)); if (z) x = u6; "
      "if (!!z || x) return u7; if ((x, u8)) die(); if (g(x) > u9) x = 0; "
      "int y = (x && (z || u10)) + ((p == c) || u11); return y + u12; }\n"
      "enum { E1 = 1 };\n",
      // Calls of functions of external linkage inside values: argument
      // counts and names not declared, variadic parts, a function that does
      // not return, one declared in a block, results of structure type,
      // and the library calls lowering expands in place, which check no
      // argument against its parameter.
      "typedef unsigned long size_t; void *memcpy(void *, const void *, size_t);\n"
      "void *memset(void *, int, size_t); int printf(const char *, ...); void *alloca(size_t);\n"
      "void *memmove(void *, const void *, size_t); extern int e(int, char *); int v(int, ...);\n"
      "void stop(int) __attribute__((noreturn)); struct S { int a; } sr(int);\n"
      "int f(int x, char *c) { int a[4]; int y = e(x + u1, c) + v(1, u2, 3.5) * e(-1, &u3); "
      "memcpy(a, c, 8) != u4; memset(a, 0, 4) == u5; printf(\"%d\", x + u6); "
      "y += e(1) + e(1, c, 2) + e(1, x); if (x) stop(u7); y = sr(x).a + u8; "
      "{ extern int w(int); y = w(u9) + w(); } char *p = alloca(x) + u10; "
      "memmove(a, a, 0) == u11; memcpy(a, 2.5, 8); memset(2.5, 0, 4); memmove(1.5, a, 0); "
      "printf(2.5, u14); memcpy(a, c, 4, 5); return e(y, memcpy(a, c, u12)) + u13; }\n",
      // Objects of every scalar kind initialized with integer literals under
      // unary operators, and a structure given one.
      "enum E { A }; typedef int *ip; struct s { int a; };\n"
      "int f(void) { int *p = 5; _Bool b = 2; enum E e = 1; char c = 'a'; ip q = -0; "
      "const long l = ~1; volatile short h = !3; struct s v = 1; double d = -'b'; float fl = 2; "
      "unsigned long long ull = 0xffffffffffffffffULL; return u1 + (p == q); }\n",
      // Binary operators assigned to objects of arithmetic, _Bool and
      // pointer types: operands of structure, complex and pointer types,
      // an operator that fails to type, names not declared in operands.
      "struct s { int a; }; static int g(int);\n"
      "_Bool f(int x, struct s v, _Complex double z, int *p, double d) { int y = v + 1; "
      "y = z * 2 + u1; _Bool b = x < u2; b = (p == 0) + u3; char c = x % 1.5 + u4; y = p + 1; "
      "y = (p - p) + u5; y = (x && p) * u6; long l = g(x) << u7; y = x + v.a * u8; "
      "float fl = d / 2 - u9; y = (x, y) + u10; int *q = x + 1; q = x * u11; return x || u12; }\n",
      // Casts and unary operators assigned to objects of arithmetic and
      // _Bool types: operands of structure, complex, pointer and floating
      // types, casts to typedefs, enumerations and _Bool, chains of casts.
      "struct s { int a; }; typedef int T; enum E { A };\n"
      "int f(int x, struct s v, _Complex double z, int *p, double d, _Bool b) { int y = (int)v; "
      "y = (float)p + u1; y = (int)z; y = (T)d + u2; y = (enum E)x; y = (_Bool)p; y = -v; y = !p; "
      "y = ~d; y = -z; y = ++b; y = x++ + u3; y = (char)(int)(long)u4; y = +p; double e = -x; "
      "float g = (double)x; _Bool c = (int)p; c = !v; return (long)p + u5; }\n",
      // Pointers and arithmetic values given to objects of the other kind,
      // initialized and assigned, through typedefs and inside values:
      // incompatible pointer types, pointers refused by floating objects.
      "typedef char *cp_t; static int g(int);\n"
      "double f(int x, int *p, char *c, long *lp, double d, float fl) { int *q = c; long l = p; "
      "float f2 = p; double e = p + 1; int y = (p == c) + u1; cp_t t = p; y = p; fl = p; "
      "d = p + 1; d = (p == lp); q = c + 0; q = lp; y = ++x * g(u2); d = -x + u3; "
      "x = (y = p) + u4; fl = (float)x / u5; x = !p + ~y; l = (long)q + u6; "
      "return (x = y + g(x)) + u7; }\n",
      // Bodies one after another, each naming the labels and statics the
      // one before it did: the check starts each body afresh.
      "void a(int n) { l: if (n) goto l; { int v[n]; m: v[0] = 1; } goto m; }\n"
      "void b(int n) { l: switch (n) { case 1: break; } goto l; static int s; s = n; }\n"
      "int c(int n) { static int s; void *p = &&l; goto *p; l: return s + n + u1; }\n"
      "int d(int n) { { int w[n]; l: w[0] = n; } goto l; return u2; }\n",
  };
  for (const char* src : kSources) {
    const auto kept = reports_of_unit(src, true);
    const auto checked = reports_of_unit(src, false);
    EXPECT_FALSE(kept.first.empty()) << src;
    EXPECT_EQ(checked.first, kept.first) << src;
    EXPECT_EQ(checked.second, 0u) << src;
  }
}

// A chain of `->` members is as long as the input: lowering and the checks
// go along it in a loop, so a chain of 30,000 neither runs the stack out
// nor reports differently kept or checked (a missing member at the outer
// end, a bit-field there, a name not declared after it, and a short chain
// of subscripts and members among them).
TEST(LowerUnitCheck, LongMemberChainsWithoutRecursion) {
  std::string chain;
  for (int i = 0; i < 30000; ++i) chain += "->n";
  const std::string src =
      "struct S { struct S *n; struct S *a; int v; unsigned b : 3; } *p;\n"
      "int f(void) { return p" + chain + "->v; }\n"
      "void g(void) { p" + chain + "->x = 1; }\n"
      "int h(void) { return p" + chain + "->b + u1; }\n"
      "int k(void) { return p->a[0].a[1].n->a[2].y + p->n[0].v; }\n";
  const auto kept = reports_of_unit(src, true);
  const auto checked = reports_of_unit(src, false);
  ASSERT_EQ(kept.first.size(), 3u) << fmt::format("{}", fmt::join(kept.first, "\n"));
  EXPECT_NE(kept.first[0].find("'x'"), std::string::npos) << kept.first[0];
  EXPECT_NE(kept.first[1].find("u1"), std::string::npos) << kept.first[1];
  EXPECT_NE(kept.first[2].find("'y'"), std::string::npos) << kept.first[2];
  EXPECT_EQ(kept.second, 4u);
  EXPECT_EQ(checked.first, kept.first);
  EXPECT_EQ(checked.second, 0u);
}

// A body is searched for its labels only when the parser saw one in it:
// labels in statement expressions, conditions, steps, case chains and
// definitions nested in a body are all found (a goto to one is resolved),
// each body counts its own, and a body after one with labels starts with
// none. Kept or not, the unit reports the same.
TEST(LowerUnitCheck, LabelsWhereverTheBodyHoldsThem) {
  struct Case {
    const char* src;
    std::vector<std::string> messages;
  };
  const Case kCases[] = {
      {"int f(int x) { int y = ({ l1: x; }); if (({ l2: x; })) goto l1; "
       "for (;; ({ l3: 0; })) goto l2; goto l3; return y; }\n",
       {}},
      {"int f(int x) { switch (x) { case 1: l4: default: l5: x++; } if (x) goto l4; goto l5; }\n",
       {}},
      {"int f(int x) { int k(int y) { m: if (y) goto m; return y; } return k(x); }\n", {}},
      {"int f(int x) { n: if (x) goto n; int k(int y) { return y; } return k(x); }\n", {}},
      {"int f(int x) { int k(int y) { return y; } if (x) goto n; n: return k(x); }\n", {}},
      {"int f(int x) { int k(int y) { goto n; return y; } n: return k(x); }\n",
       {"use of undeclared label 'n'"}},
      {"int f(int x) { void *p = ({ q: &&q; }); goto *p; }\n", {}},
      {"int f(int x) { ({ d: x; }); d: goto l1; return x; }\n",
       {"duplicate label 'd' in function", "use of undeclared label 'l1'"}},
      {"void f(int x) { l: if (x) goto l; }\nvoid g(int x) { if (x) goto l; }\n",
       {"use of undeclared label 'l'"}},
  };
  for (const Case& c : kCases) {
    for (bool keep : {true, false}) {
      DiagnosticSink sink;
      auto tokens = lex::lex_text(c.src, "t.c", sink);
      ast::TranslationUnit tu =
          parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
      (void)lower::lower_translation_unit("t.c", tu.items, tu.functions, {}, sink, keep,
                                          tu.names);
      EXPECT_EQ(messages(sink), c.messages) << c.src << (keep ? " (kept)" : " (checked)");
    }
  }
}

}  // namespace
