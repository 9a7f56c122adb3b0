// Expression evaluation and queries. Cases are data: a file sets up
// symbols and the context, then lists expressions in prefix form, and the
// expected file holds each expression with its value.
//
// Setup lines: "sym NAME SECTION VALUE" (SECTION text, data, bss, abs,
// extN), "ext NAME" (an XREF), "xdef NAME", "ctx section N location L flags F
// scope S", "final" (unknown names count as external), "numlabel back|fwd
// NUMBER SECTION LOCATION". Expressions: integers, floats, names, .local,
// @ (location), "bytes", and (op args...) with op one of add sub mul div
// mod and or xor shl shr eq ne gt lt ge le neg not log2 hi lo nlb nlf
// defined referenced streq.
#include "asm-core/expr.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <sstream>
#include <thread>

#include "asm-core/const_reader.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

// Recursive-descent parser for one expression in prefix form. The cursor i is shared by the
// methods: each leaves it just past what it has read, so a nested call to expr() resumes where its
// caller stopped. s is a view, so the line it points at has to stay alive while the reader runs.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  // A deque, because adding at its end does not move the strings already in it; views taken from
  // earlier entries stay valid as more names are read. With a vector, growth could move a short
  // string together with its characters and leave those views dangling.
  std::deque<std::string>& pool;  // names must outlive the trees

  void blanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  std::string_view atom() {
    blanks();
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != ')' && s[i] != '(') ++i;
    return s.substr(b, i - b);
  }
  AsmExpr expr() {
    blanks();
    if (i < s.size() && s[i] == '"') {
      const auto close = s.find('"', i + 1);
      AsmExpr e = AsmExpr::string(std::string(s.substr(i + 1, close - i - 1)));
      i = close + 1;
      return e;
    }
    if (i < s.size() && s[i] == '(') {
      ++i;
      const std::string op(atom());
      std::vector<AsmExpr> args;
      std::vector<std::string_view> names;
      while (true) {
        blanks();
        if (i >= s.size() || s[i] == ')') break;
        // The operands of these five operators are kept as words, not parsed into subtrees: a name
        // to look up, text to compare, or a label number. Any other operator gets its operands
        // through a recursive call.
        if (op == "defined" || op == "referenced" || op == "streq" || op == "nlb" || op == "nlf") {
          pool.emplace_back(atom());
          names.push_back(pool.back());
        } else {
          args.push_back(expr());
        }
      }
      ++i;
      static const std::pair<std::string_view, BinaryOp> bins[] = {
          {"add", BinaryOp::Add},    {"sub", BinaryOp::Sub},       {"mul", BinaryOp::Mul},
          {"div", BinaryOp::Div},    {"mod", BinaryOp::Mod},       {"and", BinaryOp::And},
          {"or", BinaryOp::Or},      {"xor", BinaryOp::Xor},       {"shl", BinaryOp::Shl},
          {"shr", BinaryOp::Shr},    {"eq", BinaryOp::Eq},         {"ne", BinaryOp::Ne},
          {"gt", BinaryOp::Gt},      {"lt", BinaryOp::Lt},         {"ge", BinaryOp::Ge},
          {"le", BinaryOp::Le},      {"cat", BinaryOp::StrConcat}, {"idx", BinaryOp::StrIndex},
          {"lst", BinaryOp::StrList}};
      for (const auto& [n, b] : bins) {
        if (n == op) {
          // More than two operands fold from the left, so (sub 10 3 2) becomes (10 - 3) - 2 and
          // gives 5. With a single operand the loop does not run and the operand itself is the
          // result.
          AsmExpr acc = std::move(args[0]);
          for (std::size_t k = 1; k < args.size(); ++k)
            acc = AsmExpr::binary(b, std::move(acc), std::move(args[k]));
          return acc;
        }
      }
      if (op == "neg") return AsmExpr::unary(0, std::move(args[0]));
      if (op == "not") return AsmExpr::unary(1, std::move(args[0]));
      if (op == "log2") return AsmExpr::unary(2, std::move(args[0]));
      if (op == "hi") return AsmExpr::high_word(std::move(args[0]));
      if (op == "lo") return AsmExpr::low_byte(std::move(args[0]));
      if (op == "nlb" || op == "nlf") {
        return AsmExpr::numeric_label(static_cast<std::uint32_t>(std::stoul(std::string(names[0]))),
                                      op == "nlf");
      }
      if (op == "defined") return AsmExpr::builtin(BuiltinFunc::Defined, names[0]);
      if (op == "referenced") return AsmExpr::builtin(BuiltinFunc::Referenced, names[0]);
      if (op == "streq") return AsmExpr::builtin(BuiltinFunc::Streq, names[0], names[1]);
      ADD_FAILURE() << "unknown op " << op;
      return AsmExpr::integer(0);
    }
    const std::string_view a = atom();
    if (a == "@") return AsmExpr::location();
    // A dot in the word selects a float, so 1.5 is a float and 15 an integer. Integers go through
    // stoull with base 0, which accepts 0x and octal prefixes and the whole unsigned 64-bit range;
    // a leading minus wraps there and the cast turns it back, so -5 stays -5 and
    // 0xFFFFFFFFFFFFFFFF becomes -1.
    if (!a.empty() && (std::isdigit(static_cast<unsigned char>(a[0])) || a[0] == '-')) {
      if (a.find('.') != std::string_view::npos)
        return AsmExpr::floating(std::stod(std::string(a)));
      return AsmExpr::integer(static_cast<std::int64_t>(std::stoull(std::string(a), nullptr, 0)));
    }
    pool.emplace_back(a[0] == '.' ? a.substr(1) : a);
    return a[0] == '.' ? AsmExpr::local_symbol(pool.back()) : AsmExpr::symbol(pool.back());
  }
};

SymbolSection parse_section(const std::string& s) {
  if (s == "text") return SymbolSection::text();
  if (s == "data") return SymbolSection::data();
  if (s == "bss") return SymbolSection::bss();
  if (s.rfind("ext", 0) == 0 && s.size() > 3)
    return SymbolSection::extra(static_cast<std::uint16_t>(std::stoi(s.substr(3))));
  return SymbolSection::absolute();
}

std::string section_text(const SymbolSection& s) {
  switch (s.kind) {
    case SymbolSection::Text:
      return "text";
    case SymbolSection::Data:
      return "data";
    case SymbolSection::Bss:
      return "bss";
    case SymbolSection::Extra:
      return fmt::format("extra{}", s.index);
    case SymbolSection::External:
      return "external";
    default:
      return "absolute";
  }
}

std::string value_text(const AsmValue& v) {
  switch (v.kind) {
    case AsmValue::Kind::Absolute:
      return fmt::format("Absolute {}", v.value);
    case AsmValue::Kind::Float:
      return fmt::format("Float {}", v.fvalue);
    case AsmValue::Kind::Undefined:
      return "Undefined";
    case AsmValue::Kind::Relocatable:
      return fmt::format("Relocatable {}{:+}", section_text(v.section), v.value);
    default:
      return fmt::format("Error: {}", v.message);
  }
}

// Runs one case from top to bottom. Setup lines change the table and the context, and each
// expression is evaluated as soon as it is read, so it sees just the setup above it; moving a sym
// line below an expression can change that expression's result.
std::string run_expr_case(const test_support::GoldenCase& c) {
  SymbolTable table;
  EvalContext ctx;
  ctx.symbols = &table;
  std::deque<std::string> pool;
  std::string scope;
  std::vector<NumericLabelDef> backward, forward;
  std::string out;
  std::istringstream in(c.input);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string w;
    ls >> w;
    if (w == "sym") {
      std::string name, sec;
      long long value;
      ls >> name >> sec >> value;
      symbol::define_symbol(table, name, static_cast<std::int32_t>(value), parse_section(sec), 0,
                            0);
    } else if (w == "ext") {
      std::string name;
      ls >> name;
      symbol::declare_external(table, name);
    } else if (w == "xdef") {
      std::string name;
      ls >> name;
      symbol::declare_global(table, name);
    } else if (w == "final") {
      table.undefined_as_external = true;
    } else if (w == "ctx") {
      std::string key;
      // Takes key and value pairs in any order; fields that the line does not name keep what an
      // earlier ctx line gave them. scope is handled first because its value is text, while the
      // others go through stoul.
      while (ls >> key) {
        if (key == "scope") {
          ls >> scope;
          ctx.scope = scope;
          continue;
        }
        std::string v;
        ls >> v;
        const auto n = std::stoul(v, nullptr, 0);
        if (key == "section") ctx.section_number = static_cast<std::uint16_t>(n);
        if (key == "location") ctx.location = static_cast<std::uint32_t>(n);
        if (key == "flags") ctx.flags = static_cast<std::uint16_t>(n);
      }
    } else if (w == "numlabel") {
      std::string dir, sec;
      unsigned number, location;
      ls >> dir >> number >> sec >> location;
      NumericLabelDef d{parse_section(sec), number, location};
      (dir == "back" ? backward : forward).push_back(d);
      // Both lists are handed to the context again after each push_back. The append can move the
      // vector's storage, so a context that merely viewed the old storage would be left behind,
      // and one that copied it would lack the new label.
      ctx.backward_labels = backward;
      ctx.forward_labels = forward;
    } else {
      Reader r{line, 0, pool};
      const AsmExpr e = r.expr();
      out += line + " => " + value_text(expr::evaluate(ctx, e)) + "\n";
    }
  }
  return out;
}

KZ_GOLDEN_SUITE(ExprEval, KZ_TEST_DATA_DIR "/expr", ".exprs", run_expr_case);

// Queries and forms, as a table.
struct Fixture {
  SymbolTable table;
  EvalContext ctx;
  std::deque<std::string> pool;
  // The context points at the table of the same object, so a copied fixture would still look names
  // up in the original's table.
  Fixture() { ctx.symbols = &table; }
  AsmExpr parse(std::string_view s) {
    Reader r{s, 0, pool};
    return r.expr();
  }
};

TEST(Queries, RelocatableTerms) {
  Fixture f;
  EXPECT_FALSE(expr::relocatable_terms(f.ctx, f.parse("5")).has_value());
  auto t = expr::relocatable_terms(f.ctx, f.parse("(add label 4)"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first.name, "label");
  EXPECT_FALSE(t->second);
  EXPECT_EQ(t->constant, 4);
  // A difference of two names gives two terms with the coefficients 1 and -1, and the 2 is
  // collected in the constant. Kind 1 marks a named symbol; the location counter further down has
  // kind 0.
  t = expr::relocatable_terms(f.ctx, f.parse("(add (sub a b) 2)"));
  ASSERT_TRUE(t && t->second);
  EXPECT_EQ(t->first, (LinearTerm{1, 1, "a"}));
  EXPECT_EQ(*t->second, (LinearTerm{1, -1, "b"}));
  EXPECT_EQ(t->constant, 2);
  std::vector<LinearTerm> terms;
  std::int32_t k = 0;
  EXPECT_FALSE(expr::linear_terms(f.ctx, f.parse("(add a b c)"), 1, terms, k));
  terms.clear();
  k = 0;
  EXPECT_TRUE(expr::linear_terms(f.ctx, f.parse("(add @ 2)"), 1, terms, k));
  EXPECT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].kind, 0);
  terms.clear();
  EXPECT_FALSE(expr::linear_terms(f.ctx, f.parse("(mul @ 2)"), 1, terms, k));
  terms.clear();
  // 0x100000000 is 2 to the power 32, too large for the constant, which is a signed 32-bit value.
  EXPECT_FALSE(expr::linear_terms(f.ctx, f.parse("(add a 0x100000000)"), 1, terms, k));
}

TEST(Queries, SymbolPlusOffset) {
  Fixture f;
  auto s = expr::symbol_plus_offset(f.ctx, f.parse("(add 8 label)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "label");
  EXPECT_EQ(s->addend, 8);
  s = expr::symbol_plus_offset(f.ctx, f.parse("(sub label 8)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->addend, -8);
  EXPECT_FALSE(expr::symbol_plus_offset(f.ctx, f.parse("(mul label 2)")));
  s = expr::symbol_plus_offset(f.ctx, f.parse("(add (add label 2) 3)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->addend, 5);
  EXPECT_FALSE(expr::symbol_plus_offset(f.ctx, f.parse("(add label 0x100000000)")));
  s = expr::symbol_plus_offset(f.ctx, f.parse(".loc"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_local);
}

TEST(Queries, ReferencedAndMentions) {
  Fixture f;
  std::vector<std::string> names;
  expr::referenced_symbols(f.parse("(add a (sub b .x))"), "s", false, names);
  // Names come in the order of the text. The reader has already stripped the dot of .x, so both
  // dots in s..x are added where the scope s and the local name are joined.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "s..x"}));
  EXPECT_TRUE(expr::mentions_location(f.parse("(neg (add 1 @))")));
  EXPECT_FALSE(expr::mentions_symbol(f.parse("(add 1 2)")));
  symbol::define_symbol(f.table, "known", 1, SymbolSection::absolute(), 0, 0);
  EXPECT_FALSE(expr::mentions_unknown_symbol(f.ctx, f.parse("(add known 1)")));
  EXPECT_TRUE(expr::mentions_unknown_symbol(f.ctx, f.parse("(add known u)")));
}

TEST(Queries, SymbolDisplacement) {
  Fixture f;
  AsmExpr e = f.parse("(add 4 u)");
  e.right->start = 10;
  e.right->end = 11;
  auto d = expr::symbol_displacement(f.ctx, e);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->right_start, 10u);
  // Once u is defined the same tree has no displacement left to report, so this definition has to
  // stay after the first query.
  symbol::define_symbol(f.table, "u", 2, SymbolSection::absolute(), 0, 0);
  EXPECT_FALSE(expr::symbol_displacement(f.ctx, e));
}

TEST(Forms, ScaledAndProduct) {
  Fixture f;
  // The tree reads (sym * 4 + 8) / 2, so the form has to bring back 4, 8 and 2 in that order, with
  // 0 for the last part. A zero divisor has no such form and is reported as kind 255.
  ScaledForm s = expr::scaled_symbol_form(f.ctx, f.parse("(div (add (mul sym 4) 8) 2)"));
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.a, 4);
  EXPECT_EQ(s.b, 8);
  EXPECT_EQ(s.c, 2);
  EXPECT_EQ(s.d, 0);
  EXPECT_EQ(expr::scaled_symbol_form(f.ctx, f.parse("(div sym 0)")).kind, 255);
  EXPECT_FALSE(expr::scaled_symbol_operand(f.ctx, f.parse("12")));
  ProductForm p = expr::symbol_product_form(f.ctx, f.parse("(add (mul 2 (mul x y)) 1)"));
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.a, 2);
  EXPECT_EQ(p.b, 1);
  EXPECT_EQ(p.name, "y");
  EXPECT_EQ(p.second_name, "x");
  auto po = expr::symbol_product_operand(f.ctx, f.parse("x"));
  ASSERT_TRUE(po);
  EXPECT_EQ(po->second_kind, 2);
}

TEST(Eval, DeepChainDoesNotRecurse) {
  Fixture f;
  AsmExpr acc = AsmExpr::integer(0);
  for (int i = 0; i < 200000; ++i)
    acc = AsmExpr::binary(BinaryOp::Add, std::move(acc), AsmExpr::integer(1));
  EXPECT_EQ(expr::evaluate(f.ctx, acc), AsmValue::absolute(200000));
  // Copies and releases of such a chain do not recurse either.
  const AsmExpr copy = acc.clone();
  EXPECT_EQ(expr::evaluate(f.ctx, copy), AsmValue::absolute(200000));
  std::vector<LinearTerm> terms;
  std::int32_t k = 0;
  EXPECT_TRUE(expr::linear_terms(f.ctx, copy, 1, terms, k));
  EXPECT_EQ(k, 200000);
  EXPECT_EQ(expr::scaled_symbol_form(f.ctx, copy).kind, 2);
}

TEST(Eval, RightDeepAndFullTreesAreReleased) {
  // Both shapes keep many nodes pending at once while they are released:
  // a chain leaning right, and a full tree built level by level.
  Fixture f;
  AsmExpr chain = AsmExpr::integer(1);
  for (int i = 0; i < 100000; ++i)
    chain = AsmExpr::binary(BinaryOp::Add, AsmExpr::integer(1), std::move(chain));
  EXPECT_EQ(expr::evaluate(f.ctx, chain), AsmValue::absolute(100001));
  std::vector<AsmExpr> level;
  for (int i = 0; i < (1 << 16); ++i) level.push_back(AsmExpr::integer(1));
  // Joins neighbours until one root is left. The inner loop would drop an odd node at the end, so
  // the leaf count has to be a power of two: 65536 leaves take 16 rounds, and the sum equals the
  // leaf count.
  while (level.size() > 1) {
    std::vector<AsmExpr> up;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2)
      up.push_back(AsmExpr::binary(BinaryOp::Add, std::move(level[i]), std::move(level[i + 1])));
    level = std::move(up);
  }
  EXPECT_EQ(expr::evaluate(f.ctx, level[0]), AsmValue::absolute(1 << 16));
  const AsmExpr copy = level[0].clone();
  level.clear();
  EXPECT_EQ(expr::evaluate(f.ctx, copy), AsmValue::absolute(1 << 16));
}

// Nodes made on one thread and freed on another, and nodes freed after
// the thread that made them has ended: every live node keeps its own
// storage and value while threads come and go.
TEST(Eval, NodesOutliveTheThreadsThatMadeOrFreedThem) {
  Fixture f;
  // Builds a right-leaning sum of n leaves with the value base, which has 2n - 1 nodes and
  // evaluates to n * base. chain(300, 5) has 599 nodes and gives 1500.
  auto chain = [](int n, int base) {
    auto e = std::make_unique<AsmExpr>(AsmExpr::integer(base));
    for (int i = 1; i < n; ++i)
      e = std::make_unique<AsmExpr>(
          AsmExpr::binary(BinaryOp::Add, AsmExpr::integer(base), std::move(*e)));
    return e;
  };
  // Counts the nodes of one tree with an explicit stack and records their addresses in a set
  // shared by the trees of a round. Two live nodes on the same storage would then make the set
  // smaller than the count.
  auto walk = [](const AsmExpr& root, std::set<const void*>& seen) {
    std::size_t count = 0;
    std::vector<const AsmExpr*> todo{&root};
    while (!todo.empty()) {
      const AsmExpr* e = todo.back();
      todo.pop_back();
      ++count;
      seen.insert(e);
      if (e->left) todo.push_back(e->left.get());
      if (e->right) todo.push_back(e->right.get());
    }
    return count;
  };
  std::vector<std::unique_ptr<AsmExpr>> live;
  for (int round = 0; round < 4; ++round) {
    // A thread makes trees for this one, and frees some this one made.
    std::vector<std::unique_ptr<AsmExpr>> made;
    std::vector<std::unique_ptr<AsmExpr>> to_free;
    // Gives every other tree, starting at index 0, to the thread. The moved-from pointers are null
    // and are erased next, or the walk further down would dereference them. With 80 trees added in
    // each round, the live ones number 80, 120, 140 and 150.
    for (std::size_t i = 0; i < live.size(); i += 2) to_free.push_back(std::move(live[i]));
    std::erase(live, nullptr);
    std::thread t([&] {
      to_free.clear();
      for (int i = 0; i < 40; ++i) made.push_back(chain(300, round * 100 + i));
      // Its own garbage too, left on its list when it ends.
      for (int i = 0; i < 20; ++i) (void)chain(100, 7);
    });
    t.join();
    for (auto& m : made) live.push_back(std::move(m));
    for (int i = 0; i < 40; ++i) live.push_back(chain(200, 1000 + round * 100 + i));
    std::set<const void*> seen;
    std::size_t nodes = 0;
    for (const auto& e : live) nodes += walk(*e, seen);
    EXPECT_EQ(seen.size(), nodes) << "round " << round;
  }
  // Each tree still holds what it was made with.
  for (const auto& e : live) {
    const AsmValue v = expr::evaluate(f.ctx, *e);
    ASSERT_TRUE(v.is_absolute());
    // The left operand of the root is a leaf, as chain() puts it there, so it still tells the
    // base. Trees made by a thread have 300 leaves and those made here 200, hence the two
    // products.
    const std::int64_t base = e->right ? e->left->int_value : e->int_value;
    EXPECT_TRUE(v.value == base * 300 || v.value == base * 200) << base;
  }
}

TEST(ConstReader, Texts) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // Arithmetic is signed 64-bit. Division and remainder round toward zero, so -7 / 2 is -3 and -7
  // % 2 is -1; the one quotient that does not fit, the minimum over -1, gives 0. The shift count
  // 65 acts as 1. Characters pack with the first one highest, and & binds tighter than ^: 6 ^ (3 &
  // 1) is 7.
  const Case cases[] = {
      {"$1F + %101 * 2", 41},
      {"(1 << 4) | 1", 17},
      {"7 - 2 - 1", 4},
      {"-2*3", -6},
      {"-(1+2)*2", -6},
      {"!0 + !5 + ~0", 0},
      {"1 / 0", std::nullopt},
      {"1 % 0", std::nullopt},
      {"(-9223372036854775807-1) / -1", 0},
      {"-7 / 2", -3},
      {"-7 % 2", -1},
      {"-8 >> 1", -4},
      {"1 << 65", 2},
      {"'AB'", 0x4142},
      {"'\\n\\0'", 0x0A00},
      {"''", std::nullopt},
      {"'AB", std::nullopt},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"0b1010", 10},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"  12  ", 12},
      {"12 xyz", std::nullopt},
      {"1 < 2", std::nullopt},
      {"(1", std::nullopt},
      {"1)", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551615", -1},
      {"6 ^ 3 & 1", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(const_reader::evaluate_text(c.text), c.value) << c.text;
  }
}

TEST(ConstReader, DeepNestingAndPartialReads) {
  std::string deep(100000, '(');
  deep += "1";
  deep += std::string(100000, ')');
  EXPECT_EQ(const_reader::evaluate_text(deep), 1);
  // An even count of minus signs cancels out; one more would give -1. Both inputs are deep enough
  // to exhaust the stack of a reader that recursed at each level.
  EXPECT_EQ(const_reader::evaluate_text(std::string(100000, '-') + "1"), 1);

  ConstReader r{"2 + 3 * 4 | 1", 0};
  // The 5 sets the weakest operator that is still taken: + and * are read, giving 2 + 12, while |
  // ends the read. The cursor is left on the |, past the blank, so a caller can go on from there.
  const ConstRead sum = const_reader::parse_binary(r, 5);
  EXPECT_TRUE(sum.ok);
  EXPECT_EQ(sum.value, 14);
  EXPECT_EQ(r.text.substr(r.pos), "| 1");
  ConstReader p{"-(2+1)*5", 0};
  const ConstRead primary = const_reader::parse_primary(p);
  EXPECT_EQ(primary.value, -3);
  EXPECT_EQ(p.text.substr(p.pos), "*5");
}

}  // namespace
}  // namespace asm_core
