// Block-scope statics: their own symbols, their data, the not-constant
// report, and the binding of the name to the global's address.
#include <gtest/gtest.h>

#include "cc-core/ir/print.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"

namespace {

using namespace cc_core;

// The test does not lower the function as a whole. It parses the text, builds the contexts, and
// then hands the static declarations to lower_static_local itself, entering and leaving the inner
// blocks by hand as a lowered block would.
TEST(LowerLocals, StaticLocalsBecomeGlobalsOfTheirOwn) {
  const std::string text =
      "int x;\n"
      "void f(void) {\n"
      "  static int a[] = {[0 ... 3] = 7};\n"
      "  { static int b = 5; }\n"
      "  { static int b = 6; }\n"
      "  static int *p = &(int){3};\n"
      "  static int *q = a + 1;\n"
      "  static int bad = x;\n"
      "  static const char c = 300;\n"
      "}\n";
  DiagnosticSink sink;
  auto tu = parse::parse_translation_unit_full(lex::lex_text(text, "t.c", sink), "t.c", sink);
  ASSERT_EQ(sink.error_count, 0u);
  sema::TypeContext ctx = sema::build_type_context(tu.items);
  // The type of the file-scope x goes into ctx before function_context takes it, so the function's
  // context is built with x already known.
  for (const auto& d : tu.items)
    if (auto* v = std::get_if<ast::VarDecl>(&d.kind)) sema::record_object_type(ctx, v->name, v->type);
  sema::FunctionContext fctx =
      sema::function_context(ctx, tu.items, IrCallConv::Fastcall);
  // The lowering state puts the literals and globals it makes into these vectors, and the module
  // dumped below is put together from them.
  std::vector<StringLiteral> strings;
  std::vector<IrGlobal> globals;
  HashMap<std::string, std::uint32_t> sizes;
  lower::LowerState st =
      lower::new_lower_state("f", IrType::Void, fctx, sink, "t.c", strings, globals, sizes);
  const auto& body = std::get<ast::BlockStmt>(tu.functions.at(0).body.kind);
  // Block ids count from 1 because 0 in a symbol means an empty path: a, outside the blocks, gets
  // f_0_3_a, while the two b's get f_1_4_b and f_2_5_b.
  std::uint32_t scope_id = 1;
  for (const auto& item : body.items) {
    if (auto* g = std::get_if<std::vector<ast::LocalDecl>>(&item)) {
      for (const auto& d : *g) lower::lower_static_local(st, d);
      continue;
    }
    // Both pushes come before the block's declarations: the path goes into the symbols, and the
    // new frame collects the bindings to undo at the block's end.
    st.scope_path.push_back(scope_id++);
    st.vla_scopes.emplace_back();
    for (const auto& i2 : std::get<ast::BlockStmt>(std::get<ast::Stmt>(item).kind).items)
      for (const auto& d : std::get<std::vector<ast::LocalDecl>>(i2)) lower::lower_static_local(st, d);
    // The undo list is walked backwards, so a name bound twice in one block ends with the binding
    // it had before the block. An entry without an earlier binding erases the name, as happens
    // here to b.
    for (auto it = st.vla_scopes.back().locals_undo.rbegin();
         it != st.vla_scopes.back().locals_undo.rend(); ++it) {
      if (it->second)
        st.locals.insert_or_assign_id(it->first, *it->second);
      else
        st.locals.erase_id(it->first);
    }
    st.vla_scopes.pop_back();
    st.scope_path.pop_back();
  }
  // Only bad, which reads the variable x, is reported; the 300 that does not fit a char adds no
  // record.
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "initializer element is not constant (C99 §6.6p6)");
  EXPECT_EQ(sink.records[0].line, 8u);
  IrModule m;
  m.globals = globals;
  m.strings = strings;
  // The compound literal stands before p because it is made while p's initializer is being built.
  // The address a + 1 keeps its 4 bytes of addend in the data and a in the reloc, bad has no bytes
  // at all, and 300 (0x12c) is cut to 2c.
  EXPECT_EQ(lower::dump_module_data(m),
            "global __tu_s1_f_0_3_a size 16 align 2 line 3\n"
            "  bytes 00 00 00 07 00 00 00 07 00 00 00 07 00 00 00 07\n"
            "global __tu_s1_f_1_4_b size 4 align 2 line 4\n"
            "  bytes 00 00 00 05\n"
            "global __tu_s1_f_2_5_b size 4 align 2 line 5\n"
            "  bytes 00 00 00 06\n"
            "global __tu_clit0 size 4 align 2 line 1\n"
            "  bytes 00 00 00 03\n"
            "global __tu_s1_f_0_6_p size 4 align 2 line 6\n"
            "  bytes 00 00 00 00\n"
            "  reloc 0 __tu_clit0\n"
            "global __tu_s1_f_0_7_q size 4 align 2 line 7\n"
            "  bytes 00 00 00 04\n"
            "  reloc 0 __tu_s1_f_0_3_a\n"
            "global __tu_s1_f_0_8_bad size 4 align 2 line 8\n"
            "global __tu_s1_f_0_9_c size 1 align 1 read_only line 9\n"
            "  bytes 2c\n");
  EXPECT_EQ(fctx.types.object_sizes.at("a"), 16u);
  // The constant is kept after conversion to char: 300 - 256 = 44.
  EXPECT_EQ(sema::named_constant(fctx.types, "c")->int_value, 44);
  // Every name is bound to its global's address in the function.
  EXPECT_EQ(st.locals.size(), 5u);  // a, p, q, bad, c (the two b's are gone with their blocks)
  std::size_t addrs = 0;
  for (const auto& i : st.b.blocks[0].insts)
    if (auto* g = std::get_if<inst::GlobalAddr>(&i)) {
      ++addrs;
      EXPECT_EQ(g->name.rfind("__tu_s1_f_", 0), 0u);
    }
  // One address for each static local: a, the two b's, p, q, bad and c. The refused bad is bound
  // too, so later uses of its name still resolve.
  EXPECT_EQ(addrs, 7u);
  // Without the length both symbols would read a_1_2_3_x; s3 against s1 keeps them apart.
  EXPECT_NE(lower::static_local_symbol("a_1", {2}, 3, "x"),
            lower::static_local_symbol("a", {1, 2}, 3, "x"));
}

// The symbol's text: the function's length and name, the scope path (0
// when empty), the line and the name, numbers at their widest too.
TEST(LowerStaticLocal, SymbolText) {
  const std::string long_fn(300, 'f');
  const std::string long_name(70, 'n');
  const std::vector<std::uint32_t> deep(40, 4294967295u);
  std::string deep_path;
  // The separator goes before each number except the first, so the path neither starts nor ends
  // with an underscore.
  for (std::size_t i = 0; i < deep.size(); ++i) deep_path += (i ? "_" : "") + std::string("4294967295");
  struct Case {
    std::string function;
    std::vector<std::uint32_t> path;
    std::uint32_t line;
    std::string name;
    std::string symbol;
  };
  // An empty path and the path {0} print the same 0, as the first two cases show.
  const Case cases[] = {
      {"f", {}, 1, "x", "__tu_s1_f_0_1_x"},
      {"main", {0}, 0, "counter", "__tu_s4_main_0_0_counter"},
      {"g", {3, 12, 345}, 4294967295u, "v", "__tu_s1_g_3_12_345_4294967295_v"},
      {long_fn, deep, 4294967295u, long_name,
       "__tu_s300_" + long_fn + "_" + deep_path + "_4294967295_" + long_name},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lower::static_local_symbol(c.function, c.path, c.line, c.name), c.symbol)
        << c.symbol;
}

}  // namespace
