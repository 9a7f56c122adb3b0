// The pre-scans of a function body: one block per label, and the
// declarations that bring variable-length arrays into scope, with the sizes
// arrays without a bound take from their initializers.
#include <gtest/gtest.h>

#include "cc-core/lex.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/parse.hpp"

namespace {

using namespace cc_core;

ast::TranslationUnit parse(const std::string& text, DiagnosticSink& sink) {
  auto tokens = lex::lex_text(text, "t.c", sink);
  return parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
}

struct Body {
  DiagnosticSink sink;
  ast::TranslationUnit tu;
  sema::FunctionContext fctx;
  std::vector<StringLiteral> strings;
  std::vector<IrGlobal> globals;
  HashMap<std::string, std::uint32_t> sizes;
  explicit Body(const std::string& text) : tu(parse(text, sink)) {
    EXPECT_EQ(sink.error_count, 0u);
    fctx = sema::function_context(sema::build_type_context(tu.items), tu.items,
                                  IrCallConv::Fastcall);
  }
  lower::LowerState state() {
    return lower::new_lower_state(tu.functions.at(0).name.str(), IrType::Void, fctx, sink, "t.c", strings,
                                  globals, sizes);
  }
};

TEST(LowerPrescan, LabelsGetBlocksOnceAndDuplicatesAreReported) {
  Body b(
      "void f(int x) { L: ; if (x) { M: ; } else N: ; L: ;"
      " x = ({ S: 1; }); if (({ T: 1; })) ; }");
  lower::LowerState st = b.state();
  lower::collect_labels(st, b.tu.functions[0]);
  ASSERT_EQ(b.sink.records.size(), 1u);
  EXPECT_EQ(b.sink.records[0].message, "duplicate label 'L' in function");
  EXPECT_EQ(st.label_blocks.size(), 5u);  // L, M, N, S and T (in a condition)
  EXPECT_TRUE(st.label_blocks.contains("S"));
  EXPECT_TRUE(st.label_blocks.contains("T"));
  EXPECT_EQ(st.label_blocks.at("L"), 1u);
  EXPECT_EQ(st.b.blocks.size(), 6u);
}

// Every identifier expression counts, wherever the body holds it: case
// values, declarators' sizes and initializers, asm operands, statement
// expressions, sizeof operands and designators of compound literals.
TEST(LowerPrescan, UseCountsSeeEveryIdentifierOfTheBody) {
  Body b(
      "enum { K = 2 }; int g;"
      "void f(int x) { int a[K] = {x}; switch (x) { case K: g = a[0]; }"
      " for (int i = g; i < x; i++) ; __asm__(\"\" : \"=r\"(g) : \"r\"(x));"
      " x = ({ int t = g; t; }) + sizeof g + (int[]){[K] = x}[0]; }");
  NameMap<std::uint64_t> counts;
  lower::count_uses_in_stmt(counts, b.tu.functions[0].body);
  EXPECT_EQ(counts.at("x"), 6u);
  EXPECT_EQ(counts.at("g"), 5u);
  EXPECT_EQ(counts.at("K"), 2u);  // a constant array size is folded by the parser
  EXPECT_EQ(counts.at("a"), 1u);
  EXPECT_EQ(counts.at("i"), 2u);
  EXPECT_EQ(counts.at("t"), 1u);
  EXPECT_FALSE(counts.contains("f"));
}

TEST(LowerPrescan, DeclarationsCountVlasAndSizeArraysFromInitializers) {
  Body b(
      "void f(void) { int n = 3; int fixed[3]; { int a[n]; }"
      " static int t[] = {1, 2}; char s[] = \"ab\"; int d[] = {[5] = 1};"
      " int r[] = {[0 ... 3] = 7}; }");
  lower::PrescanState ps;
  ps.types = sema::build_type_context(b.tu.items);
  lower::push_prescan_scope(ps);
  const auto& body = std::get<ast::BlockStmt>(b.tu.functions[0].body.kind);
  std::vector<std::size_t> counts;
  for (const auto& item : body.items) {
    if (auto* g = std::get_if<std::vector<ast::LocalDecl>>(&item)) {
      counts.push_back(lower::prescan_block_declarations(ps, *g));
    } else {
      const auto& inner = std::get<ast::BlockStmt>(std::get<ast::Stmt>(item).kind);
      lower::push_prescan_scope(ps);
      for (const auto& i2 : inner.items)
        counts.push_back(
            lower::prescan_block_declarations(ps, std::get<std::vector<ast::LocalDecl>>(i2)));
      EXPECT_EQ(ps.vla_list.size(), 1u);
      lower::pop_prescan_scope(ps);
      EXPECT_TRUE(ps.vla_list.empty());
      EXPECT_FALSE(ps.names.contains("a"));
    }
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 0, 0, 0, 0}));
  for (const char* n : {"t", "s", "d", "r"}) ASSERT_TRUE(ps.types.object_sizes.contains(n)) << n;
  EXPECT_EQ(ps.types.object_sizes.at("t"), 8u);
  EXPECT_EQ(ps.types.object_sizes.at("s"), 3u);
  EXPECT_EQ(ps.types.object_sizes.at("d"), 24u);
  EXPECT_EQ(ps.types.object_sizes.at("r"), 16u);
}

// A body's value marks are all gone after clear, however far past its room
// the set grew and whatever was erased, and the set takes marks again after.
TEST(LowerPrescan, ValueSetClearForgetsEveryMark) {
  struct Case {
    std::vector<ValId> inserted, erased;
  };
  const Case cases[] = {
      {{}, {}},
      {{0}, {}},
      {{3, 70}, {}},
      {{200, 5}, {200}},
      {{1000, 64, 63}, {1000, 63}},
  };
  lower::ValueSet set;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      for (ValId v : c.inserted) set.insert(v);
      for (ValId v : c.erased) set.erase(v);
      set.clear();
      for (ValId v : {0u, 1u, 3u, 5u, 63u, 64u, 70u, 200u, 1000u, 1500u})
        EXPECT_FALSE(set.contains(v)) << v;
      set.insert(7);
      EXPECT_TRUE(set.contains(7));
      set.clear();
    }
  }
}

}  // namespace
