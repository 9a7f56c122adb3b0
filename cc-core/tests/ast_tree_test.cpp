// Syntax-tree records built by hand: deep copies own their subtrees, long
// Case chains and operator chains copy and drop without deep recursion, and
// the item summaries read as the dump writes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cc-core/ast.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::ast;
using types::int_type;
using types::kRankInt;

Expr int_lit(std::int64_t v) {
  return Expr(int_type(kRankInt, true), IntLit{v}, SourceLoc{1, 1, 2});
}

Expr var(const std::string& n) { return make_expr(VarRef{loose_name(n)}, SourceLoc{1, 1, 1}); }

TEST(AstTree, TernaryWithAndWithoutThen) {
  TernaryExpr gnu{std::nullopt, Box<Expr>(var("a")), Box<Expr>(var("b"))};
  Expr e = make_expr(std::move(gnu), SourceLoc{1, 3, 4});
  EXPECT_FALSE(std::get<TernaryExpr>(e.kind).then.has_value());
  TernaryExpr full{var("b"), Box<Expr>(var("a")), Box<Expr>(var("c"))};
  Expr f = make_expr(std::move(full), SourceLoc{});
  EXPECT_TRUE(std::get<TernaryExpr>(f.kind).then.has_value());
  EXPECT_EQ(f.kind.index(), 15u);
}

TEST(AstTree, SizeofHoldsTypeOrExpression) {
  types::TypeTable table;
  Expr a = make_expr(SizeofExpr{TypeOrExpr(Box<Expr>(var("x")))}, {});
  Expr b = make_expr(SizeofExpr{TypeOrExpr(types::TypeRef(table, int_type(kRankInt, true)))}, {});
  EXPECT_TRUE(std::holds_alternative<Box<Expr>>(std::get<SizeofExpr>(a.kind).operand));
  EXPECT_TRUE(std::holds_alternative<types::TypeRef>(std::get<SizeofExpr>(b.kind).operand));
}

// The type operands of casts, compound literals, va_arg, sizeof and
// offsetof are entries of the table they were made with: each reads back as
// it was given through copies, moves and assignments, a copy outlives the
// node it came from, and equal types made apart share one entry.
TEST(AstTree, TypeOperandsSurviveCopiesAndMoves) {
  types::TypeTable table;
  auto ref = [&](const types::CType& t) { return types::TypeRef(table, t); };
  types::StructType s;
  s.tag = "S";
  const std::vector<types::CType> cases = {
      types::void_type(),
      int_type(kRankInt, true),
      types::float_type(types::kLongDouble),
      types::pointer_to(int_type(types::kRankChar, false)),
      types::CType(types::ArrayType{types::TypeBox<types::CType>(int_type(kRankInt, false)), 3}),
      types::CType(std::move(s))};
  for (const types::CType& t : cases) {
    const std::string want = types::format_type(t);
    SCOPED_TRACE(want);
    auto cast = std::make_unique<Expr>(make_expr(CastExpr{Box<Expr>(var("p")), ref(t)}, {}));
    Expr copy = *cast;
    cast.reset();
    EXPECT_EQ(types::format_type(std::get<CastExpr>(copy.kind).target), want);
    Expr moved = std::move(copy);
    EXPECT_EQ(types::format_type(std::get<CastExpr>(moved.kind).target), want);

    Expr lit = make_expr(CompoundLitExpr{ref(t), {}, std::vector<Expr>{}}, {});
    Expr other = make_expr(OffsetOfExpr{ref(int_type(kRankInt, true)), loose_name("m")}, {});
    other = lit;
    lit = make_expr(IntLit{1}, {});
    EXPECT_EQ(types::format_type(std::get<CompoundLitExpr>(other.kind).type), want);

    types::TypeRef r = ref(t);
    types::TypeRef s2 = r;
    r = ref(int_type(kRankInt, true));
    EXPECT_EQ(types::format_type(s2), want);
    const std::size_t entries = table.size();
    EXPECT_EQ(&ref(types::CType(t)).get(), &s2.get());
    EXPECT_EQ(table.size(), entries);
    EXPECT_EQ(s2.scalar_id() != types::kNoType, types::TypeTable::scalar_id(t) != types::kNoType);
    const Expr size = make_expr(SizeofExpr{TypeOrExpr(s2)}, {});
    const Expr size_copy = size;
    EXPECT_EQ(
        types::format_type(std::get<types::TypeRef>(std::get<SizeofExpr>(size_copy.kind).operand)),
        want);
  }
}

TEST(AstTree, CopyOfStatementExpressionIsDeep) {
  BlockStmt block;
  block.items.emplace_back(make_stmt(ExprStmt{int_lit(5)}, SourceLoc{2, 1, 2}));
  Expr e = make_expr(StmtExprExpr{Box<Stmt>(make_stmt(std::move(block), {}))}, {});
  Expr copy = e;
  auto& inner = std::get<BlockStmt>(std::get<StmtExprExpr>(copy.kind).body->kind);
  std::get<ExprStmt>(std::get<Stmt>(inner.items[0]).kind).expr = int_lit(9);
  const auto& orig = std::get<BlockStmt>(std::get<StmtExprExpr>(e.kind).body->kind);
  const auto& lit = std::get<ExprStmt>(std::get<Stmt>(orig.items[0]).kind).expr;
  EXPECT_EQ(std::get<IntLit>(lit->kind).value, 5);
}

TEST(AstTree, BoundsOfCastsCompoundLiteralsAndVaArgsCopyDeep) {
  types::TypeTable table;
  const types::TypeRef int_ref(table, int_type(kRankInt, true));
  // The rare lists sit behind a pointer: empty ones hold nothing, a copy
  // owns its own bounds, and dropping the original leaves the copy whole.
  std::vector<Expr> bounds;
  bounds.push_back(var("n"));
  bounds.push_back(int_lit(3));
  Expr cast = make_expr(CastExpr{Box<Expr>(var("p")), int_ref, std::move(bounds)},
                        SourceLoc{1, 1, 2});
  Expr plain = make_expr(CastExpr{Box<Expr>(var("q")), int_ref}, {});
  EXPECT_TRUE(std::get<CastExpr>(plain.kind).vla_bounds.empty());
  Expr lit = make_expr(CompoundLitExpr{int_ref, {}, std::vector<Expr>{}}, {});
  EXPECT_EQ(std::get<CompoundLitExpr>(lit.kind).vla_bounds.size(), 0u);
  auto copy = std::make_unique<Expr>(cast);
  {
    Expr dropped = std::move(cast);
  }
  const auto& k = std::get<CastExpr>(copy->kind);
  ASSERT_EQ(k.vla_bounds.size(), 2u);
  EXPECT_EQ(std::get<VarRef>(k.vla_bounds.begin()->kind).name, "n");
  EXPECT_EQ(std::get<IntLit>(k.vla_bounds.items()[1].kind).value, 3);
  std::vector<std::string> seen;
  for (const Expr& b : k.vla_bounds)
    seen.push_back(std::holds_alternative<VarRef>(b.kind) ? "var" : "int");
  EXPECT_EQ(seen, (std::vector<std::string>{"var", "int"}));
  Expr va = make_expr(
      VaArgExpr{Box<Expr>(var("ap")), int_ref, std::vector<Expr>(k.vla_bounds)}, {});
  EXPECT_EQ(std::get<VaArgExpr>(va.kind).vla_bounds.size(), 2u);
}

TEST(AstTree, ItemsOfCompoundLiteralsAndOffsetOfMemberCopyDeep) {
  // A braced list is kept behind a pointer as well: nested lists copy with
  // their items, a change to the copy leaves the original as it was, and
  // an empty list holds nothing.
  types::TypeTable table;
  const types::TypeRef int_ref(table, int_type(kRankInt, true));
  std::vector<InitItem> inner;
  inner.push_back(InitItem{{}, Box<Expr>(int_lit(2))});
  inner.push_back(InitItem{{FieldDesignator{loose_name("y")}}, Box<Expr>(var("v"))});
  std::vector<InitItem> outer;
  outer.push_back(InitItem{{}, Box<Expr>(int_lit(1))});
  outer.push_back(InitItem{{}, Box<Expr>(make_expr(CompoundLitExpr{types::TypeRef{}, std::move(inner)}, {}))});
  Expr lit = make_expr(CompoundLitExpr{int_ref, std::move(outer)}, SourceLoc{3, 1, 2});
  Expr copy = lit;
  {
    auto& items = std::get<CompoundLitExpr>(copy.kind).items;
    ASSERT_EQ(items.size(), 2u);
    auto& nested = std::get<CompoundLitExpr>(items[1].value->kind).items;
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(std::get<FieldDesignator>(nested[1].designators[0]).name, "y");
    nested.pop_back();
    items[0].value = Box<Expr>(int_lit(7));
  }
  const auto& orig = std::get<CompoundLitExpr>(lit.kind).items;
  EXPECT_EQ(std::get<IntLit>(orig[0].value->kind).value, 1);
  const auto& orig_nested = std::get<CompoundLitExpr>(orig[1].value->kind).items;
  ASSERT_EQ(orig_nested.size(), 2u);
  EXPECT_EQ(std::get<VarRef>(orig_nested[1].value->kind).name, "v");
  EXPECT_EQ(std::get<CompoundLitExpr>(std::get<CompoundLitExpr>(copy.kind).items[1].value->kind).items.size(), 1u);
  Expr empty = make_expr(CompoundLitExpr{int_ref, {}}, {});
  Expr empty_copy = empty;
  EXPECT_TRUE(std::get<CompoundLitExpr>(empty_copy.kind).items.empty());
  EXPECT_EQ(std::get<CompoundLitExpr>(empty_copy.kind).items.begin(),
            std::get<CompoundLitExpr>(empty_copy.kind).items.end());

  Expr off = make_expr(OffsetOfExpr{int_ref, loose_name("a")}, {});
  Expr off_copy = off;
  std::get<OffsetOfExpr>(off_copy.kind).member = loose_name("b");
  EXPECT_EQ(std::get<OffsetOfExpr>(off.kind).member.spelling(), "a");
}

Stmt case_chain(int n) {
  Stmt tail = make_stmt(BreakStmt{}, {});
  for (int i = n - 1; i >= 0; --i) {
    Stmt link = make_stmt(CaseStmt{int_lit(i), Box<Stmt>(std::move(tail))}, SourceLoc{1, 1, 1});
    tail = std::move(link);
  }
  return tail;
}

// The values of a case chain's labels, in order.
std::vector<std::int64_t> case_values(const Stmt& chain) {
  std::vector<std::int64_t> out;
  const Stmt* s = &chain;
  while (const auto* c = std::get_if<CaseStmt>(&s->kind)) {
    out.push_back(std::get<IntLit>(c->value->kind).value);
    s = &*c->stmt;
  }
  return out;
}

// Bodies' nodes share chunks with each other, not with the nodes made
// outside them, and a chunk goes when its last node does: whatever the
// order bodies and other nodes are dropped in, and whichever thread makes
// or drops them, every node still held keeps its value (a chunk released
// too early is a use after free under the address sanitizer).
TEST(AstTree, BodiesAndOtherNodesSurviveEachOthersRelease) {
  constexpr int kBodies = 400;
  constexpr int kLength = 30;
  std::vector<Stmt> bodies;
  std::vector<Stmt> outside;
  auto make_some = [&] {
    for (int i = 0; i < kBodies; ++i) {
      {
        const BodyNodes in_body;
        bodies.push_back(case_chain(kLength));
        const BodyNodes nested;
        bodies.push_back(case_chain(i % 7));
      }
      outside.push_back(case_chain(i % 5));
    }
  };
  auto check = [&] {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const std::vector<std::int64_t> v = case_values(bodies[i]);
      for (std::size_t k = 0; k < v.size(); ++k) ASSERT_EQ(v[k], static_cast<std::int64_t>(k)) << i;
    }
    for (std::size_t i = 0; i < outside.size(); ++i)
      ASSERT_EQ(case_values(outside[i]).size(), i % kBodies % 5) << i;
  };
  make_some();
  // Every other body goes, then the nodes made outside bodies, then the
  // rest of the bodies, from the last.
  for (std::size_t i = 0; i < bodies.size(); i += 2) bodies[i] = Stmt{};
  check();
  outside.clear();
  check();
  while (!bodies.empty()) {
    bodies.pop_back();
    if (bodies.size() % 97 == 0) check();
  }
  // Made on a thread that then ends, dropped on this one, and the other way.
  std::thread maker(make_some);
  maker.join();
  check();
  std::thread dropper([&] {
    for (std::size_t i = 1; i < bodies.size(); i += 2) bodies[i] = Stmt{};
    outside.clear();
  });
  dropper.join();
  check();
  bodies.clear();
  make_some();
  check();
}

TEST(AstTree, LongCaseChainCopiesAndDropsIteratively) {
  Stmt chain = case_chain(200000);
  Stmt copy = chain;
  const Stmt* s = &copy;
  int count = 0;
  while (const auto* c = std::get_if<CaseStmt>(&s->kind)) {
    EXPECT_EQ(std::get<IntLit>(c->value->kind).value, count);
    ++count;
    s = &*c->stmt;
    if (count > 3) break;
  }
  EXPECT_EQ(count, 4);
  Stmt assigned;
  assigned = copy;  // replaces and drops the default statement
  copy = make_stmt(BreakStmt{}, {});  // drops a whole chain through assignment
}

TEST(AstTree, LongOperatorChainDropsIteratively) {
  Expr e = int_lit(1);
  for (int i = 0; i < 200000; ++i) {
    Expr sum = make_expr(BinOpExpr{CBinaryOp::Add, Box<Expr>(std::move(e)), Box<Expr>(int_lit(1))},
                         SourceLoc{1, 2, 3});
    e = std::move(sum);
  }
  EXPECT_EQ(e.kind.index(), 6u);
}

// Every kind with one operand child, nested as deep as the input is
// long (`(int)(int)...x`, `sizeof sizeof ... x`, `c ? ... : x`, `{{...}}`),
// drops without deep recursion, and so does the operand the outermost
// node gives up to a move.
TEST(AstTree, LongChainsOfEveryOneOperandKindDropIteratively) {
  types::TypeTable table;
  const types::TypeRef int_ref(table, int_type(kRankInt, true));
  using Wrap = Expr (*)(Expr&&, const types::TypeRef&);
  const std::pair<const char*, Wrap> kinds[] = {
      {"cast", [](Expr&& e, const types::TypeRef& t) {
         return make_expr(CastExpr{Box<Expr>(std::move(e)), t}, {});
       }},
      {"sizeof", [](Expr&& e, const types::TypeRef&) {
         return make_expr(SizeofExpr{TypeOrExpr(Box<Expr>(std::move(e)))}, {});
       }},
      {"alignof", [](Expr&& e, const types::TypeRef&) {
         return make_expr(AlignofExpr{TypeOrExpr(Box<Expr>(std::move(e)))}, {});
       }},
      {"ternary", [](Expr&& e, const types::TypeRef&) {
         return make_expr(TernaryExpr{int_lit(1), Box<Expr>(var("c")), Box<Expr>(std::move(e))}, {});
       }},
      {"ternary without then", [](Expr&& e, const types::TypeRef&) {
         return make_expr(TernaryExpr{std::nullopt, Box<Expr>(std::move(e)), Box<Expr>(var("d"))}, {});
       }},
      {"braced list", [](Expr&& e, const types::TypeRef& t) {
         std::vector<InitItem> items;
         items.push_back(InitItem{{}, Box<Expr>(int_lit(0))});
         items.push_back(InitItem{{}, Box<Expr>(std::move(e))});
         return make_expr(CompoundLitExpr{t, std::move(items)}, {});
       }},
      {"va_arg", [](Expr&& e, const types::TypeRef& t) {
         return make_expr(VaArgExpr{Box<Expr>(std::move(e)), t}, {});
       }},
      {"unary", [](Expr&& e, const types::TypeRef&) {
         return make_expr(UnOpExpr{UnaryOp::Neg, Box<Expr>(std::move(e))}, {});
       }},
  };
  for (const auto& [name, wrap] : kinds) {
    Expr e = var("x");
    for (int i = 0; i < 200000; ++i) {
      Expr outer = wrap(std::move(e), int_ref);
      e = std::move(outer);
    }
    const std::size_t index = e.kind.index();
    Expr taken = std::move(e);  // `e` keeps its kind, emptied
    EXPECT_EQ(e.kind.index(), index) << name;
    EXPECT_EQ(taken.kind.index(), index) << name;
  }
}

// Lists of every length, of nodes and of block items, made and dropped
// interleaved with nodes and statements, keep their own elements: no block
// is handed out twice or read after its release. A list given its room
// part way (every third one, for a few more than it then holds) keeps
// its elements too and moves none while it fills that room.
TEST(AstTree, ListsOfEveryLengthKeepTheirElements) {
  std::vector<ListBox<Expr>> lists;
  std::vector<ListBox<BlockItem>> blocks;
  for (int n = 0; n <= 40; ++n) {
    ListBox<Expr> l;
    ListBox<BlockItem> b;
    const BlockItem* reserved_at = nullptr;
    for (int i = 0; i < n; ++i) {
      if (n % 3 == 0 && i == n / 2) {
        l.reserve(static_cast<std::size_t>(n));
        b.reserve(static_cast<std::size_t>(n));
        b.reserve(static_cast<std::size_t>(i));  // less than it has room for: no change
        reserved_at = b.data();
      }
      l.push_back(int_lit(n * 100 + i));
      b.emplace_back(make_stmt(ReturnStmt{int_lit(n * 100 + i)}, {}));
    }
    if (reserved_at) EXPECT_EQ(b.data(), reserved_at) << n;
    lists.push_back(std::move(l));
    blocks.push_back(std::move(b));
    // Every other list is dropped at once, so later ones reuse its blocks.
    if (n % 2 == 1) {
      lists[n - 1] = ListBox<Expr>();
      blocks[n - 1] = ListBox<BlockItem>();
    }
  }
  for (int n = 0; n <= 40; ++n) {
    const std::size_t want = n % 2 == 0 && n != 40 ? 0 : static_cast<std::size_t>(n);
    ASSERT_EQ(lists[n].size(), want) << n;
    ASSERT_EQ(blocks[n].size(), want) << n;
    for (std::size_t i = 0; i < want; ++i) {
      EXPECT_EQ(std::get<IntLit>(lists[n][i].kind).value, n * 100 + static_cast<int>(i)) << n;
      const auto& r = std::get<ReturnStmt>(std::get<Stmt>(blocks[n][i]).kind);
      EXPECT_EQ(std::get<IntLit>(r.value->kind).value, n * 100 + static_cast<int>(i)) << n;
    }
  }
}

// A call's arguments, appended one at a time past each room the list
// grows through, copy deep and in order; a copy changed leaves the
// original as it was.
TEST(AstTree, CallArgumentsGrowCopyAndDropInOrder) {
  for (const int n : {0, 1, 2, 3, 5, 17}) {
    ListBox<Expr> args;
    for (int i = 0; i < n; ++i) args.push_back(int_lit(i));
    Expr call = make_expr(CallExpr{Box<Expr>(var("f")), std::move(args)}, SourceLoc{});
    Expr copy = call;
    auto& mine = std::get<CallExpr>(copy.kind).args;
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(n)) << n;
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::get<IntLit>(mine[i].kind).value, i) << n;
    if (n > 0) {
      mine.pop_back();
      mine.push_back(int_lit(100));
      mine.push_back(int_lit(101));
      EXPECT_EQ(std::get<IntLit>(mine.back().kind).value, 101);
    }
    const auto& theirs = std::get<CallExpr>(call.kind).args;
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(n)) << n;
    if (n > 0) {
      EXPECT_EQ(std::get<IntLit>(theirs[n - 1].kind).value, n - 1);
    }
  }
}

// Calls nested through their arguments (`f(f(f(...)))`) copy and drop
// without deep recursion.
TEST(AstTree, LongArgumentChainCopiesAndDropsIteratively) {
  Expr e = int_lit(1);
  for (int i = 0; i < 200000; ++i) {
    std::vector<Expr> args;
    args.push_back(std::move(e));
    args.push_back(int_lit(i));
    Expr call = make_expr(CallExpr{Box<Expr>(var("f")), std::move(args)}, SourceLoc{});
    e = std::move(call);
  }
  Expr copy = e;
  const Expr* inner = &copy;
  int depth = 0;
  while (const auto* c = std::get_if<CallExpr>(&inner->kind)) {
    inner = &c->args[0];
    ++depth;
  }
  EXPECT_EQ(depth, 200000);
  EXPECT_EQ(std::get<IntLit>(inner->kind).value, 1);
}

TEST(AstTree, BlockWithDeclarationsAndStatement) {
  // { int a, b = 2; a = b; }
  std::vector<LocalDecl> decls(2);
  decls[0].kind = VarDecl{};
  std::get<VarDecl>(decls[0].kind).name = loose_name("a");
  decls[1].kind = VarDecl{};
  std::get<VarDecl>(decls[1].kind).name = loose_name("b");
  decls[1].init = int_lit(2);
  BlockStmt block;
  block.items.emplace_back(std::move(decls));
  block.items.emplace_back(make_stmt(
      ExprStmt{make_expr(AssignExpr{AssignOp::Assign, Box<Expr>(var("a")), Box<Expr>(var("b"))},
                         {})},
      {}));
  Stmt s = make_stmt(std::move(block), {});
  Stmt copy = s;
  const auto& items = std::get<BlockStmt>(copy.kind).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<std::vector<LocalDecl>>(items[0]).size(), 2u);
  EXPECT_TRUE(std::get<std::vector<LocalDecl>>(items[0])[1].init.has_value());
}

TEST(AstTree, OperatorTexts) {
  EXPECT_STREQ(binary_op_text(CBinaryOp::Shl), "<<");
  EXPECT_STREQ(binary_op_text(CBinaryOp::Ge), ">=");
  EXPECT_STREQ(unary_op_text(UnaryOp::PostDec), "post--");
  EXPECT_STREQ(assign_op_text(AssignOp::Shr), ">>=");
}

TEST(AstTree, DeclarationItemSummaries) {
  types::TypeTable table;
  VarDecl v;
  v.name = loose_name("count");
  v.type = types::TypeRef(table, int_type(kRankInt, true));
  v.storage = types::StorageClass::Static;
  EXPECT_EQ(format_declaration_item(DeclKind(v)), "Static count : int32");
  EXPECT_EQ(format_declaration_item(DeclKind(TypedefDecl{loose_name("u8"), types::TypeRef(table, int_type(0, false)), false, false})),
            "typedef u8 = unsigned int8");
  EXPECT_EQ(format_declaration_item(DeclKind(StaticAssertDecl{"msg", int_lit(1)})),
            "_Static_assert(\"msg\")");
  EXPECT_EQ(format_declaration_item(DeclKind(AsmDecl{"nop"})), "__asm__");
  EXPECT_EQ(format_declaration_item(DeclKind(AliasDecl{"f", "g"})), "alias f = g");
  EXPECT_EQ(format_declaration_item(DeclKind(RegcallDecl{"f", {"d0", "a1"}})),
            "regcall f(d0, a1)");
}

// A record's file name is one handle per spelling: names made from one
// text on any thread are one handle, copies in records read as the name
// after the records and the text they came from are gone, and other
// spellings (the empty one is the default handle's) differ.
TEST(AstTree, FileNamesAreOneHandlePerSpelling) {
  const FileName made(std::string("dir/unit.c"));
  {
    std::string text = "dir/unit.c";
    std::vector<Decl> records;
    for (int i = 0; i < 3; ++i) records.push_back(Decl{FileName(text), {}, AsmDecl{"nop"}, 1});
    text.assign("changed.c");
    std::vector<Decl> copies = records;
    records.clear();
    for (const Decl& d : copies) {
      EXPECT_EQ(d.file, made);
      EXPECT_EQ(&d.file.str(), &made.str());
    }
  }
  EXPECT_EQ(made.str(), "dir/unit.c");
  EXPECT_EQ(fmt::format("{}", made), "dir/unit.c");

  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 200; ++i) FileName(fmt::format("thread{}.c", i % 7));
      seen[t] = &FileName("dir/unit.c").str();
    });
  for (std::thread& t : threads) t.join();
  for (const std::string* s : seen) EXPECT_EQ(s, &made.str());

  const struct {
    FileName a, b;
    bool equal;
  } cases[] = {
      {FileName("a.c"), FileName(std::string_view("a.c")), true},
      {FileName("a.c"), FileName("b.c"), false},
      {FileName("a.c"), FileName("a.c "), false},
      {FileName(), FileName(""), true},
      {FileName(), FileName("a.c"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.str() + " | " + c.b.str());
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a.str() == c.b.str(), c.equal);
  }
  EXPECT_TRUE(FileName().empty());
  EXPECT_EQ(FileName().c_str(), std::string());
  EXPECT_TRUE(FileName("a.c") == std::string_view("a.c"));
}

}  // namespace
