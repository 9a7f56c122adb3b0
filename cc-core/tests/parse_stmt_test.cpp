// Statements, case ranges, computed goto, inline assembly in both forms,
// register-parameter assembly functions and the nesting limits, read
// through a compact print of statement trees.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "cc-core/lex.hpp"
#include "cc-core/parse.hpp"
#include "parse/routines.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::parse;
using ast::Stmt;

// Prints just enough of an expression to tell trees apart. The kinds are tried one after another,
// and a kind with no branch here, such as a cast, falls through to "?". A test that expects "?"
// depends on that, so adding a branch changes its expected tree.
std::string show_expr(const ast::Expr& e) {
  if (const auto* i = std::get_if<ast::IntLit>(&e.kind)) return std::to_string(i->value);
  if (const auto* v = std::get_if<ast::VarRef>(&e.kind)) return v->name.str();
  // The operator text goes in front of the operand even for postfix forms, which carry a "post"
  // prefix: `a--` comes out as `post--a`, so it can't be mistaken for a prefix `--a`.
  if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind))
    return std::string(ast::unary_op_text(u->op)) + show_expr(*u->operand);
  if (const auto* a = std::get_if<ast::AssignExpr>(&e.kind))
    return show_expr(*a->target) + ast::assign_op_text(a->op) + show_expr(*a->value);
  // The parentheses are added by the printer, so they show how operands were grouped. They also
  // tell `T * x` read as a product, `(T*x)`, from the same text read as a declaration, `decl x;`.
  if (const auto* b = std::get_if<ast::BinOpExpr>(&e.kind))
    return "(" + show_expr(*b->lhs) + ast::binary_op_text(b->op) + show_expr(*b->rhs) + ")";
  // Arguments are dropped: `f(a[1], (b, c))` prints as `f()`. A test that cares about arguments
  // has to look at the tree itself.
  if (const auto* c = std::get_if<ast::CallExpr>(&e.kind)) return show_expr(*c->callee) + "()";
  return "?";
}

// Recurses through the statement variant and picks the text at compile time by the type of the
// held node. Asm statements have no test of their own and take the final else, which reaches the
// node through `->`; a new statement kind needs its own branch above it.
std::string parse_stmt_show(const Stmt& s) {
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::BlockStmt>) {
          std::string out = "{";
          for (const auto& item : k.items) {
            out += " ";
            if (const auto* st = std::get_if<Stmt>(&item)) {
              out += parse_stmt_show(*st);
            } else {
              // One declaration can hold several declarators, and they share a single "decl": `int
              // a, b = 2;` gives `decl a b;`. Types and initialisers are left out, and a
              // declarator that is neither a variable nor a typedef adds nothing.
              out += "decl";
              for (const auto& d : std::get<std::vector<ast::LocalDecl>>(item))
                if (const auto* v = std::get_if<ast::VarDecl>(&d.kind))
                  out += " " + v->name.str();
                else if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind))
                  out += " typedef " + t->name.str();
              out += ";";
            }
          }
          return out + " }";
        } else if constexpr (std::is_same_v<K, ast::ExprStmt>) {
          return k.expr ? show_expr(*k.expr) + ";" : ";";
        } else if constexpr (std::is_same_v<K, ast::ReturnStmt>) {
          return k.value ? "return " + show_expr(*k.value) + ";" : "return;";
        } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
          // `otherwise` is an optional around an owning box, hence the two dereferences: the first
          // opens the optional, the second reaches the statement.
          return "if(" + show_expr(*k.cond) + ") " + parse_stmt_show(*k.then) +
                 (k.otherwise ? " else " + parse_stmt_show(**k.otherwise) : "");
        } else if constexpr (std::is_same_v<K, ast::WhileStmt>) {
          return "while(" + show_expr(*k.cond) + ") " + parse_stmt_show(*k.body);
        } else if constexpr (std::is_same_v<K, ast::DoWhileStmt>) {
          return "do " + parse_stmt_show(*k.body) + " while(" + show_expr(*k.cond) + ")";
        } else if constexpr (std::is_same_v<K, ast::ForStmt>) {
          // A part missing from the header prints as "-", so `for (;;) ;` becomes `for(-;-;-) ;`.
          // A declaration in the init part shows as a bare "decl" without its names.
          std::string init = "-";
          if (k.init) {
            if (const auto* e = std::get_if<ast::Expr>(&*k.init))
              init = show_expr(*e);
            else
              init = "decl";
          }
          return "for(" + init + ";" + (k.cond ? show_expr(*k.cond) : "-") + ";" +
                 (k.step ? show_expr(*k.step) : "-") + ") " + parse_stmt_show(*k.body);
        } else if constexpr (std::is_same_v<K, ast::SwitchStmt>) {
          return "switch(" + show_expr(*k.value) + ") " + parse_stmt_show(*k.body);
        } else if constexpr (std::is_same_v<K, ast::CaseStmt>) {
          // A node with `value` set is a plain label; otherwise it is a range, and it is written
          // out as one label per value: `case 1 ... 3:` gives three. The text grows with the
          // range, so tests of wide ranges inspect the node instead of printing it.
          std::string labels;
          if (k.value)
            labels = "case " + show_expr(*k.value) + ": ";
          else
            ast::for_each_range_value(
                k, [&](std::int64_t v) { labels += "case " + std::to_string(v) + ": "; });
          return labels + parse_stmt_show(*k.stmt);
        } else if constexpr (std::is_same_v<K, ast::DefaultStmt>) {
          return "default: " + parse_stmt_show(*k.stmt);
        } else if constexpr (std::is_same_v<K, ast::BreakStmt>) {
          return "break;";
        } else if constexpr (std::is_same_v<K, ast::ContinueStmt>) {
          return "continue;";
        } else if constexpr (std::is_same_v<K, ast::GotoStmt>) {
          return "goto " + k.label.str() + ";";
        } else if constexpr (std::is_same_v<K, ast::GotoIndirectStmt>) {
          return "goto *" + show_expr(*k.target) + ";";
        } else if constexpr (std::is_same_v<K, ast::LabelStmt>) {
          return k.name.str() + ": " + parse_stmt_show(*k.stmt);
        } else {
          // The template text, the `goto` qualifier and jump labels are not printed. Tests that
          // care about the template compare `template_text` separately.
          std::string out = std::string(k->is_volatile ? "asm volatile" : "asm") + "(";
          for (const auto& o : k->outputs)
            out += " out[" + o.name.value_or("") + "]" + o.constraint + "=" + show_expr(o.expr);
          for (const auto& i : k->inputs)
            out += " in[" + i.name.value_or("") + "]" + i.constraint + "=" + show_expr(i.expr);
          for (const auto& c : k->clobbers) out += " " + c;
          return out + ")";
        }
      },
      s.kind);
}

// Bundles a source text with a parser ready to read it. Members are initialised in declaration
// order, and the initialiser of `s` uses both `text` and `lex_sink`, so these two must stay
// declared above it. It also has to lex `text`, not `src`, which has been moved from by then.
struct ParseStmtParse {
  std::string text;
  DiagnosticSink lex_sink;
  ParserState s;
  explicit ParseStmtParse(std::string src)
      : text(std::move(src)), s(new_parser(lex::lex_text(text, "t.c", lex_sink), "t.c")) {
    // No declaration of `T` is parsed, so both tables are filled by hand: one holds the name, the
    // other the type it stands for. They have to agree on the name.
    s.typedef_names.insert("T");
    s.typedef_types.insert_or_assign("T", types::int_type(types::kRankInt, true));
  }
  std::string block() { return parse_stmt_show(parse_compound_statement(s)); }
  // Reads the parser's own diagnostics, not those in `lex_sink`, so it is useful only after a
  // parse. Each record becomes "line: message", the form the expected lists use.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : s.diags.records) out.push_back(fmt::format("{}: {}", d.line, d.message));
    return out;
  }
};

using Messages = std::vector<std::string>;

// A block's typedef and ordinary names end with it, however deep the
// blocks and however often a name changes standing inside them; `T` is a
// typedef name outside every block.
TEST(ParseStmt, BlocksPutBackTheTypedefNamesTheyChange) {
  // In the third case `int T` hides the outer typedef, the inner block makes `T` a type again, and
  // the closing brace has to undo just that inner change. Otherwise `T = 2` would start with a
  // type name and not read as an assignment.
  struct {
    const char* src;
    const char* tree;
    bool u_after;  // whether `U` is a typedef name after the block
  } cases[] = {
      {"{ typedef int U; U u; }", "{ decl typedef U; decl u; }", false},
      {"{ int T; T = 1; }", "{ decl T; T=1; }", false},
      {"{ int T; { typedef char T; T t; } T = 2; }",
       "{ decl T; { decl typedef T; decl t; } T=2; }", false},
      {"{ { int T; { typedef int T; } T = 3; } T x; }",
       "{ { decl T; { decl typedef T; } T=3; } decl x; }", false},
      {"{ typedef int U; { int U; U = 4; } U v; }",
       "{ decl typedef U; { decl U; U=4; } decl v; }", false},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    EXPECT_EQ(p.block(), c.tree) << c.src;
    EXPECT_EQ(p.messages(), Messages{}) << c.src;
    EXPECT_TRUE(p.s.typedef_names.contains("T")) << c.src;
    EXPECT_EQ(p.s.typedef_names.contains("U"), c.u_after) << c.src;
    // The undo log must be drained once the outermost block closes; an entry left behind would
    // mean a change of name that was never put back.
    EXPECT_TRUE(p.s.typedef_undo.empty()) << c.src;
  }
}

// A block of many items keeps each in order, whatever its statements
// hold (nested blocks, bodies, brackets), and so do the blocks in it.
TEST(ParseStmt, LongBlocksKeepEveryItem) {
  // The counts 63, 64 and 65 lie just around a power of two, and 200 goes well past it, so a list
  // that grows or is moved in steps is exercised on both sides of a step.
  for (const int count : {63, 64, 65, 200}) {
    std::string src = "{ ", tree = "{ ";
    for (int i = 0; i < count; ++i) {
      // Source and expected tree are built side by side. Each tree piece ends in one space, which
      // matches the space the printer puts before each item and before the closing brace.
      switch (i % 5) {
        case 0:
          src += fmt::format("int v{}; ", i);
          tree += fmt::format("decl v{}; ", i);
          break;
        case 1:
          // Uses the variable declared by the item just before: at i = 1 it assigns `v0`, at i = 6
          // `v5`. The commas and brackets in the call must not split the item in two.
          src += fmt::format("v{} = f(a[1], (b, c)); ", i - 1);
          tree += fmt::format("v{}=f(); ", i - 1);
          break;
        case 2:
          src += "if (a) { b; } else c; ";
          tree += "if(a) { b; } else c; ";
          break;
        case 3:
          src += "for (;;) ; ";
          tree += "for(-;-;-) ; ";
          break;
        default:
          src += "{ int w; { w; } } ";
          tree += "{ decl w; { w; } } ";
          break;
      }
    }
    src += "}";
    tree += "}";
    ParseStmtParse p(src);
    EXPECT_EQ(p.block(), tree) << count;
    EXPECT_EQ(p.messages(), Messages{}) << count;
    EXPECT_TRUE(p.s.ident_scopes.empty()) << count;
  }
}

TEST(ParseStmt, Statements) {
  // Some cases turn on what a name means at that point. `T: x;` is a label although `T` is a
  // typedef name, while `T * x` is a product where an `int T` hides the typedef. `goto ;` is
  // accepted without a message and keeps an empty label.
  struct {
    const char* src;
    const char* tree;
  } cases[] = {
      {"{ if (a) b; else c; }", "{ if(a) b; else c; }"},
      {"{ while (a) { a--; } }", "{ while(a) { post--a; } }"},
      {"{ do x++; while (x < 3); }", "{ do post++x; while((x<3)) }"},
      {"{ for (;;) ; }", "{ for(-;-;-) ; }"},
      {"{ for (int i = 0; ; ) ; }", "{ for(decl;-;-) ; }"},
      {"{ for (i = 0; i < n; i++) continue; }", "{ for(i=0;(i<n);post++i) continue; }"},
      {"{ switch (x) { case 1: break; default: return 2; } }",
       "{ switch(x) { case 1: break; default: return 2; } }"},
      {"{ goto out; out: return; }", "{ goto out; out: return; }"},
      {"{ goto *p; }", "{ goto *p; }"},
      {"{ goto ; }", "{ goto ; }"},
      {"{ int a, b = 2; a = b; }", "{ decl a b; a=b; }"},
      {"{ T x; T: x; }", "{ decl x; T: x; }"},
      {"{ { int T; T * x; } T y; }", "{ { decl T; (T*x); } decl y; }"},
      {"{ ; }", "{ ; }"},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    EXPECT_EQ(p.block(), c.tree) << c.src;
    EXPECT_EQ(p.messages(), Messages{}) << c.src;
  }
}

TEST(ParseStmt, CaseRanges) {
  // Both bounds belong to the range, so `0 ... sizeof(short)` yields 0, 1 and 2. With reversed
  // bounds the label vanishes but its statement stays; with a bound that is not constant, the low
  // expression is kept as a plain case.
  struct {
    const char* src;
    const char* tree;
    Messages messages;
  } cases[] = {
      {"{ case 1 ... 3: s; }", "{ case 1: case 2: case 3: s; }", {}},
      {"{ case 3 ... 3: s; }", "{ case 3: s; }", {}},
      {"{ case 0 ... sizeof(short): s; }", "{ case 0: case 1: case 2: s; }", {}},
      {"{ case A ... A + 1: s; }", "{ case 7: case 8: s; }", {}},
      {"{ case 5 ... 1: s; }", "{ s; }", {"1: empty case range (low bound exceeds high bound)"}},
      {"{\n case n ... 4: s; }",
       "{ case n: s; }",
       {"2: case range bounds must be integer constant expressions"}},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    // Stands in for an enum declaration: with `A` equal to 7, `case A ... A + 1` has to fold to 7
    // and 8.
    p.s.enum_constants.insert_or_assign("A", 7);
    EXPECT_EQ(p.block(), c.tree) << c.src;
    EXPECT_EQ(p.messages(), c.messages) << c.src;
  }
}

// A case range stands for a chain of one Case per value, 0, 1, 2, ...:
// the length of that chain, or -1 when a value is out of order.
std::int64_t case_chain_length(const Stmt& block) {
  // The block's first item must be a statement. An empty block or a leading declaration makes this
  // line throw, which fails the test.
  const Stmt* cur = &std::get<Stmt>(std::get<ast::BlockStmt>(block.kind).items.at(0));
  std::int64_t n = 0;
  while (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind)) {
    if (c->value) return -1;
    // `n` is both the count so far and the next value expected. For 0, 1, 3 it goes 1, 2, -1. The
    // `n >= 0` check keeps a failure from being undone: without it, a later value of -1 would
    // equal `n` and restart the count at 0.
    ast::for_each_range_value(*c, [&](std::int64_t v) { n = (n >= 0 && v == n) ? n + 1 : -1; });
    if (n < 0) return -1;
    // Steps to the labelled statement, so ranges stacked on one another count as one chain,
    // provided the second goes on where the first ended.
    cur = &*c->stmt;
  }
  return std::holds_alternative<ast::ExprStmt>(cur->kind) ? n : -1;
}

TEST(ParseStmt, LongCaseRangeIsAChainOfCases) {
  {
    ParseStmtParse p("{ case 0 ... 199999: s; }");
    Stmt block = parse_compound_statement(p.s);
    EXPECT_TRUE(p.messages().empty());
    EXPECT_EQ(case_chain_length(block), 200000);
  }
  ParseStmtParse p("{ case 0 ... 49999: s; }");
  Stmt block = parse_compound_statement(p.s);
  // The copy must carry the whole chain, and the move assignment below then replaces a chain that
  // is still in place. Both must leave 50000 values; `block` is not read after the move.
  Stmt copy = block;
  EXPECT_EQ(case_chain_length(copy), 50000);
  copy = std::move(block);
  EXPECT_EQ(case_chain_length(copy), 50000);
}

// No cap on a range: the values of the widest types take one node.
TEST(ParseStmt, WidestCaseRangesAreOneLabel) {
  // The lowest values are written as `-max - 1` because C has no negative literals: the minus sign
  // applies to a constant that is one too big for the type.
  struct {
    const char* src;
    std::int64_t low, high;
  } cases[] = {
      {"{ case -2147483647 - 1 ... 2147483647: s; }", INT32_MIN, INT32_MAX},
      {"{ case -9223372036854775807LL - 1 ... 9223372036854775807LL: s; }", INT64_MIN, INT64_MAX},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    // The tree is kept and not sent through `block()`, which would print a label for each value,
    // about four billion for the 32-bit range.
    Stmt block = parse_compound_statement(p.s);
    EXPECT_TRUE(p.messages().empty()) << c.src;
    const auto& label = std::get<ast::CaseStmt>(
        std::get<Stmt>(std::get<ast::BlockStmt>(block.kind).items.at(0)).kind);
    EXPECT_FALSE(label.value);
    EXPECT_EQ(label.low, c.low) << c.src;
    EXPECT_EQ(label.high, c.high) << c.src;
    EXPECT_TRUE(std::holds_alternative<ast::ExprStmt>(label.stmt->kind)) << c.src;
  }
}

TEST(ParseStmt, InlineAssembly) {
  // `:::` opens the operand sections with nothing in them, so what follows are the clobbers.
  // Adjacent strings join into one template, "a" "b" giving "ab". The labels of `asm goto` are
  // accepted but do not show in the tree.
  struct {
    const char* src;
    const char* tree;
    const char* text;
  } cases[] = {
      {"{ asm(\"nop\"); }", "{ asm() }", "nop"},
      {"{ asm volatile(\"nop\" ::: \"d0\", \"memory\"); }", "{ asm volatile( d0 memory) }", "nop"},
      {"{ __asm__ (\"a\" \"b\" : \"=d\" (x) : \"r\" (y), [v] \"g\" (z + 1)); }",
       "{ asm( out[]=d=x in[]r=y in[v]g=(z+1)) }", "ab"},
      {"{ asm(\"\" : : : \"cc\" : lbl); }", "{ asm( cc) }", ""},
      {"{ asm goto (\"jra %l0\" :::: a, b); }", "{ asm() }", "jra %l0"},
      {"{ asm const goto volatile (\"x\"); }", "{ asm volatile() }", "x"},
      {"{ asm __inline__ (\"x\"); }", "{ asm() }", "x"},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    Stmt b = parse_compound_statement(p.s);
    EXPECT_EQ(parse_stmt_show(b), c.tree) << c.src;
    EXPECT_EQ(p.messages(), Messages{}) << c.src;
    const auto& st = std::get<Stmt>(std::get<ast::BlockStmt>(b.kind).items.at(0));
    EXPECT_EQ(std::get<ast::AsmStmt>(st.kind)->template_text, c.text) << c.src;
  }
  // Plain `inline` is refused as a qualifier here, although `__inline__` is taken above. Further
  // messages may follow the first, so just the front one is compared, after an assertion that
  // there is one.
  ParseStmtParse p("{ asm inline (\"x\"); }");
  p.block();
  ASSERT_FALSE(p.messages().empty());
  EXPECT_EQ(p.messages().front(), "1: expected '(', got 'inline'");
}

TEST(ParseStmt, RegisterVariablesBindOperands) {
  ParseStmtParse p("{ asm(\"\" : [res] \"=d\" (x), \"=d{d1}\" (x) : \"r\" ((int)x)); }");
  // Opens by hand the scopes that an enclosing block would open, then binds `x` to d2 in the
  // register table. The binding is added to "=d" and also to the input `(int)x`, seen through its
  // cast; the output that already names {d1} keeps it.
  p.s.ident_scopes.open();
  p.s.reg_scopes.open();
  p.s.reg_scopes.back().insert_or_assign("x", "d2");
  EXPECT_EQ(p.block(), "{ asm( out[res]=d{d2}=x out[]=d{d1}=x in[]r{d2}=?) }");
}

// A block's register variables end with it: a block after it at the same
// depth, which reuses its table, binds none of them.
TEST(ParseStmt, RegisterVariablesEndWithTheirBlock) {
  // The last case binds `x` to d3 in a block that ends, then to d4 in the outer one. The block
  // after that must see d4, so a lookup has to go to the enclosing scope and not to what the
  // finished block left behind.
  struct {
    const char* src;
    const char* tree;
  } cases[] = {
      {"{ int x __asm(\"d3\"); { asm(\"\" : \"=d\" (x)); } }",
       "{ decl x; { asm( out[]=d{d3}=x) } }"},
      {"{ { int x __asm(\"d3\"); } { asm(\"\" : \"=d\" (x)); } }",
       "{ { decl x; } { asm( out[]=d=x) } }"},
      {"{ { { int x __asm(\"d3\"); } } { asm(\"\" : \"=d\" (x)); { asm(\"\" : \"=d\" (x)); } } }",
       "{ { { decl x; } } { asm( out[]=d=x) { asm( out[]=d=x) } } }"},
      {"{ { int x __asm(\"d3\"); } int x __asm(\"d4\"); { asm(\"\" : \"=d\" (x)); } }",
       "{ { decl x; } decl x; { asm( out[]=d{d4}=x) } }"},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    EXPECT_EQ(p.block(), c.tree) << c.src;
    EXPECT_EQ(p.messages(), Messages{}) << c.src;
    EXPECT_TRUE(p.s.reg_scopes.empty()) << c.src;
    EXPECT_TRUE(p.s.ident_scopes.empty()) << c.src;
  }
}

TEST(ParseStmt, AsmBlocks) {
  // How an instruction uses a C variable decides its operand: read by `move.l x,d0` it is an
  // input, changed by `addq.l #1,p` it is "+", and overwritten by `clr.w x` it is "=". Registers
  // that are changed become clobbers, including a0 through `(a0)+`. The name `lab` is a label in
  // the block, so it stays plain text.
  struct {
    const char* src;
    const char* tree;
    const char* text;
  } cases[] = {
      {"{ __asm { move.l x,d0 } }", "{ asm volatile( in[x]d=x cc d0) }", "\tmove.l\t%[x], d0\n"},
      {"{ __asm { addq.l #1,p } }", "{ asm volatile( out[p]+a=p cc) }", "\taddq.l\t#1, %[p]\n"},
      {"{ __asm { trap #1 } }", "{ asm volatile( a0 a1 a2 cc d0 d1 d2) }", "\ttrap\t#1\n"},
      {"{ __asm { lab: bra lab } }", "{ asm volatile( cc) }", "lab:\n\tbra\tlab\n"},
      {"{ __asm { move.l (a0)+,d1 } }", "{ asm volatile( a0 cc d1) }", "\tmove.l\t(a0)+, d1\n"},
      {"{ __asm { clr.w x\n  nop; rts } }", "{ asm volatile( out[x]=d=x cc) }",
       "\tclr.w\t%[x]\n\tnop\n\trts\n"},
  };
  // The parameters' types stay where they are while the body is read.
  const types::CType long_type = types::int_type(types::kRankLong, true);
  const types::CType char_pointer = types::pointer_to(types::int_type(types::kRankChar, true));
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    // The declared types choose the register class: the integer `x` gets a "d" constraint, the
    // pointer `p` an "a".
    p.s.param_types.declare(p.s.names->intern("x"), long_type);
    p.s.param_types.declare(p.s.names->intern("p"), char_pointer);
    Stmt b = parse_compound_statement(p.s);
    EXPECT_EQ(parse_stmt_show(b), c.tree) << c.src;
    const auto& st = std::get<Stmt>(std::get<ast::BlockStmt>(b.kind).items.at(0));
    EXPECT_EQ(std::get<ast::AsmStmt>(st.kind)->template_text, c.text) << c.src;
  }
}

TEST(ParseStmt, RegisterParameterFunctions) {
  auto fn = [](std::vector<std::pair<const char*, types::CType>> params, types::CType ret) {
    types::FunctionType f;
    f.ret = Box<types::CType>(std::move(ret));
    for (auto& [name, type] : params) {
      types::Param p;
      // An empty name leaves the parameter unnamed, and the function builder then has to supply
      // one, such as `__arg0`.
      if (*name) p.name = name;
      p.type = std::move(type);
      f.params.push_back(std::move(p));
    }
    return types::CType(std::move(f));
  };
  auto i32 = types::int_type(types::kRankInt, true);
  auto ptr = types::pointer_to(types::int_type(types::kRankChar, true));
  {
    ParseStmtParse p("");
    // Integers and pointers are numbered separately, so `a` takes d0 and `p` takes a0. The result
    // comes back through a local `__ret` tied to d0, which can share that register with `a` since
    // one is an output and the other an input.
    build_register_asm_function(p.s, "f", fn({{"a", i32}, {"p", ptr}}, i32), 0, "\tnop\n",
                                "VBCC inline assembly function", {}, {3, 1, 2}, 3);
    ASSERT_EQ(p.s.functions.size(), 1u);
    EXPECT_EQ(parse_stmt_show(p.s.functions[0].body),
              "{ decl __ret; asm volatile( out[]=d{d0}=__ret in[]{d0}=a in[]{a0}=p d0 d1 d2 a0 a1 "
              "a2 cc) return __ret; }");
    EXPECT_TRUE(p.s.functions[0].attrs().always_inline);
    EXPECT_TRUE(p.messages().empty());
  }
  {
    ParseStmtParse p("");
    // Three integers use up d0 to d2. The fourth is reported but still gets an operand, with a
    // plain "d" and no fixed register. A void result means neither `__ret` nor a return statement.
    build_register_asm_function(
        p.s, "g", fn({{"", i32}, {"", i32}, {"", i32}, {"", i32}}, types::void_type()), 0, "",
        "Pure C inline opcode function", {}, {5, 1, 2}, 5);
    EXPECT_EQ(parse_stmt_show(p.s.functions[0].body),
              "{ asm volatile( in[]{d0}=__arg0 in[]{d1}=__arg1 in[]{d2}=__arg2 in[]d=__arg3 d0 d1 "
              "d2 a0 a1 a2 cc) }");
    EXPECT_EQ(
        p.messages(),
        Messages{"5: Pure C inline opcode function 'g' parameter '__arg3' overflows the D0-D2 data "
                 "register set; stack-passed arguments are not supported without an explicit "
                 "__reg(...) hint"});
  }
  {
    ParseStmtParse p("");
    auto t = fn({{"a", i32}, {"b", i32}}, types::int_type(types::kRankLongLong, true));
    // An explicit register is reserved before the others are handed out: `b` holds d0, so `a`,
    // though first in the list, moves on to d1. Case does not matter, as "D0" comes out as {d0}.
    t.as<types::FunctionType>().params.mut()[1].reg = "D0";
    t.as<types::FunctionType>().variadic = true;
    build_register_asm_function(p.s, "h", std::move(t), 0, "", "VBCC inline assembly function", {},
                                {1, 1, 1}, 1);
    EXPECT_EQ(parse_stmt_show(p.s.functions[0].body),
              "{ decl __ret; asm volatile( out[]=d{d0}=__ret in[]{d1}=a in[]{d0}=b d0 d1 d2 a0 a1 "
              "a2 cc) return __ret; }");
    EXPECT_EQ(p.messages().size(), 2u);
  }
}

TEST(ParseStmt, NestingLimits) {
  // Builds n nested `if` statements around `y;`. With 447 of them the innermost statement is the
  // 448th level and still fits; one more goes over. The `z;` behind the nest would bring out a
  // second message if recovery stopped in the wrong place.
  auto nested = [](int n) {
    std::string src = "{";
    for (int i = 0; i < n; ++i) src += "if (x) ";
    return src + "y; z; }";
  };
  {
    ParseStmtParse p(nested(447));
    p.block();
    EXPECT_EQ(p.messages(), Messages{});
  }
  {
    ParseStmtParse p(nested(448));
    p.block();
    EXPECT_EQ(p.messages(),
              Messages{"1: statement nesting exceeds this compiler's 448-level limit"});
  }
  // A hundred thousand levels of each kind of nesting: one report each.
  const std::size_t n = 100000;
  struct {
    std::string src;
    const char* message;
  } deep[] = {
      {"{" + std::string(n, '{') + std::string(n, '}') + "}",
       "1: statement nesting exceeds this compiler's 448-level limit"},
      {"{ x = " + std::string(n, '(') + "1" + std::string(n, ')') + "; }",
       "1: expression nesting exceeds this compiler's 192-level limit"},
      {"{ x = (T){" + std::string(n, '{') + "1" + std::string(n, '}') + "}; }",
       "1: expression nesting exceeds this compiler's 192-level limit"},
      {"{ x = " + std::string(n, '-') + "1; }",
       "1: expression nesting exceeds this compiler's 192-level limit"},
      {"{ x = " +
           [&] {
             // Each `({` adds an expression level as well as a block, so both limits are in play;
             // the expression limit is the lower one, 192 against 448, and is reported first. The
             // missing closers must not add messages.
             std::string s;
             for (std::size_t i = 0; i < n; ++i) s += "({";
             return s;
           }() +
           "}",
       "1: expression nesting exceeds this compiler's 192-level limit"},
  };
  for (auto& d : deep) {
    ParseStmtParse p(d.src);
    p.block();
    EXPECT_EQ(p.messages(), Messages{d.message}) << d.src.substr(0, 20);
  }
}

TEST(ParseStmt, ErrorsAtTheRightLine) {
  struct {
    const char* src;
    Messages messages;
  } cases[] = {
      {"{\n  x = 1\n  y = 2;\n}", {"3: expected ';', got identifier 'y'"}},
      {"{\n  foo bar;\n  x;\n}", {"2: unknown type name 'foo'"}},
      {"{\n  x = 1 +;\n}", {"2: expected expression after assignment operator"}},
      {"{\n  x;\n  )\n}", {"3: expected statement before ')' token"}},
      {"{\n  f(1 +);\n}", {"2: expected expression before ')' token"}},
      {"{\n  if (x) else y;\n}", {"2: expected expression before 'else'"}},
      {"{\n  int a = 09;\n}", {"2: invalid digit \"9\" in octal constant"}},
      {"{\n  return 1\n", {"3: expected ';', got end of file", "3: expected '}', got end of file"}},
  };
  for (const auto& c : cases) {
    ParseStmtParse p(c.src);
    p.block();
    EXPECT_EQ(p.messages(), c.messages) << c.src;
  }
}

}  // namespace

namespace {

// The same limits hold on the whole road from the file level: one report,
// nothing after it, and no input deep enough to exhaust the stack.
TEST(ParseStmt, NestingLimitsThroughTheWholeParser) {
  // At this depth, recovery must skip the rest of the nest without recursing into it. The cases
  // cover a file-level initialiser followed by another declaration, a return value, nested blocks,
  // and an initialiser that is never closed.
  const std::size_t n = 100000;
  struct {
    std::string src;
    const char* message;
  } cases[] = {
      {"int x[] = " + std::string(n, '{') + "1" + std::string(n, '}') + ";\nint y;",
       "1: expression nesting exceeds this compiler's 192-level limit"},
      {"int f(void) { return " + std::string(n, '(') + "1" + std::string(n, ')') + "; }",
       "1: expression nesting exceeds this compiler's 192-level limit"},
      {"void f(void) {\n" + std::string(n, '{') + std::string(n, '}') + "}",
       "2: statement nesting exceeds this compiler's 448-level limit"},
      {"void f(void) { int a[1] = {" + std::string(n, '{') + "}; }",
       "1: expression nesting exceeds this compiler's 192-level limit"},
  };
  for (const auto& c : cases) {
    std::string text = c.src;
    // Lexer and parser report into separate sinks, and the comparison below reads just the
    // parser's.
    DiagnosticSink lex_sink, sink;
    auto tu = parse_translation_unit_full(lex::lex_text(text, "t.c", lex_sink), "t.c", sink);
    std::vector<std::string> got;
    for (const auto& d : sink.records) got.push_back(fmt::format("{}: {}", d.line, d.message));
    EXPECT_EQ(got, Messages{c.message}) << c.src.substr(0, 24);
  }
}

}  // namespace
