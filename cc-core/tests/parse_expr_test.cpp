// The expression parser, literals, initializer lists, the parse-time types
// and both constant evaluators, read through a compact prefix print of the
// trees: (op lhs rhs), literals as value:type.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "cc-core/lex.hpp"
#include "cc-core/literal.hpp"
#include "cc-core/parse.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"
#include "parse/routines.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::parse;
using ast::Expr;

// Declared ahead because show_items() and show() call each other: an item's value and its index
// designators are expressions, and a compound literal is an expression that holds items.
std::string show(const Expr& e);

std::string show_type(const types::CType& t) {
  return types::format_type(t);
}

// Puts a space before each item, so the caller can append the result straight after a type name.
// An empty list adds nothing, which is why (T){} prints as {T}.
std::string show_items(std::span<const ast::InitItem> items) {
  std::string out;
  for (const auto& it : items) {
    out += " ";
    // Designators of one item are joined without a separator, and a single = follows the last one.
    // The item [1][2] = 5 therefore prints as [1:int32][2:int32]=5:int32, and an item without
    // designators prints just its value.
    for (const auto& d : it.designators) {
      if (const auto* f = std::get_if<ast::FieldDesignator>(&d))
        out += "." + f->name.str();
      else if (const auto* i = std::get_if<ast::IndexDesignator>(&d))
        out += "[" + show(*i->index) + "]";
      else {
        // std::get throws if the variant holds something else, so a new designator kind would fail
        // loudly here instead of printing wrongly.
        const auto& r = std::get<ast::RangeDesignator>(d);
        out += "[" + show(*r.low) + "..." + show(*r.high) + "]";
      }
    }
    if (!it.designators.empty()) out += "=";
    out += show(*it.value);
  }
  return out;
}

// Dispatches on the node kind at compile time and recurses into the children. Binary nodes keep
// their own parentheses in the output, so grouping is visible: a - b - c gives (- (- a b) c). The
// type of a literal comes from the enclosing Expr, not from the literal node.
std::string show(const Expr& e) {
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::IntLit>) {
          // The value prints as a signed 64-bit number, so 18446744073709551615 shows up as -1 in
          // the expected trees.
          return std::to_string(k.value) + ":" + show_type(e.recorded_type());
        } else if constexpr (std::is_same_v<K, ast::FloatLit>) {
          // std::to_string gives six decimals, so values that differ beyond the sixth decimal
          // print alike. Exact values need a direct comparison, as in the out-of-range test.
          return std::to_string(k.value) + ":" + show_type(e.recorded_type());
        } else if constexpr (std::is_same_v<K, ast::ImagLit>) {
          return std::to_string(k.value) + "i:" + show_type(e.recorded_type());
        } else if constexpr (std::is_same_v<K, ast::StrLit>) {
          std::string b;
          for (auto c : k.bytes()) b += fmt::format("{:02x}", c);
          // The encoding prints as its enum number; in the tables below 0 is a plain string, 1 is
          // u8, 2 is u and 3 is L. The bytes leave out the terminator while the array length in
          // the type counts it: "ab" "cd" is four bytes with type int8[5].
          return fmt::format("str{}[{}]:{}", static_cast<int>(k.encoding()), b, show_type(e.recorded_type()));
        } else if constexpr (std::is_same_v<K, ast::CharLit>) {
          // The quotes keep a character constant distinguishable from an integer literal with the
          // same value and type.
          return "'" + std::to_string(k.value) + "':" + show_type(e.recorded_type());
        } else if constexpr (std::is_same_v<K, ast::VarRef>) {
          return k.name.str();
        } else if constexpr (std::is_same_v<K, ast::BinOpExpr>) {
          return std::string("(") + ast::binary_op_text(k.op) + " " + show(*k.lhs) + " " +
                 show(*k.rhs) + ")";
        } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
          return std::string("(") + ast::unary_op_text(k.op) + " " + show(*k.operand) + ")";
        } else if constexpr (std::is_same_v<K, ast::AssignExpr>) {
          return std::string("(") + ast::assign_op_text(k.op) + " " + show(*k.target) + " " +
                 show(*k.value) + ")";
        } else if constexpr (std::is_same_v<K, ast::MemberExpr>) {
          return std::string("(") + (k.arrow ? "->" : ".") + " " + show(*k.base) + " " + k.member.str() +
                 ")";
        } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
          return "([] " + show(*k.base) + " " + show(*k.index) + ")";
        } else if constexpr (std::is_same_v<K, ast::CallExpr>) {
          std::string out = "(call " + show(*k.callee);
          for (const auto& a : k.args) out += " " + show(a);
          return out + ")";
        } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
          return "(cast " + show_type(k.target) + " " + show(*k.operand) + ")";
        } else if constexpr (std::is_same_v<K, ast::SizeofExpr> ||
                             std::is_same_v<K, ast::AlignofExpr>) {
          std::string w = std::is_same_v<K, ast::SizeofExpr> ? "sizeof" : "alignof";
          // The operand is either a type or a boxed expression. The two print differently, which
          // is how the tests see whether a parenthesized name was taken as a type.
          if (const auto* t = std::get_if<types::TypeRef>(&k.operand))
            return "(" + w + " " + show_type(*t) + ")";
          return "(" + w + " " + show(*std::get<Box<Expr>>(k.operand)) + ")";
        } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
          // An empty then-branch stands for the a ?: b form and must be tested before k.then is
          // dereferenced below.
          if (!k.then) return "(?: " + show(*k.cond) + " " + show(*k.otherwise) + ")";
          return "(? " + show(*k.cond) + " " + show(*k.then) + " " + show(*k.otherwise) + ")";
        } else if constexpr (std::is_same_v<K, ast::CommaExpr>) {
          return "(, " + show(*k.lhs) + " " + show(*k.rhs) + ")";
        } else if constexpr (std::is_same_v<K, ast::CompoundLitExpr>) {
          return "{" + show_type(k.type) + show_items(k.items) + "}";
        } else if constexpr (std::is_same_v<K, ast::OffsetOfExpr>) {
          return "(offsetof " + show_type(k.type) + " " + k.member.str() + ")";
        } else if constexpr (std::is_same_v<K, ast::TypesCompatibleExpr>) {
          return "(compatible " + show_type(k.types->first) + " " + show_type(k.types->second) +
                 ")";
        } else if constexpr (std::is_same_v<K, ast::LabelAddrExpr>) {
          return "&&" + k.label.str();
        } else if constexpr (std::is_same_v<K, ast::VaArgExpr>) {
          return "(va_arg " + show(*k.ap) + " " + show_type(k.type) + ")";
        } else if constexpr (std::is_same_v<K, ast::StmtExprExpr>) {
          // The statements inside are not printed, so a test sees that a statement expression was
          // recognized but nothing about its contents.
          return "({...})";
        } else {
          // The last branch takes whatever kind is not listed above and reads control and arms
          // from it. A new expression kind without those members stops compiling here until it
          // gets its own branch. An arm without a type is the default arm.
          std::string out = "(_Generic " + show(*k.control);
          for (const auto& a : k.arms)
            out += " " + (a.type ? show_type(*a.type) : "default") + ":" + show(*a.expr);
          return out + ")";
        }
      },
      e.kind);
}

// One parse over a source text; the text outlives the tokens.
struct Parse {
  // Members are initialized in declaration order: lexing in the initializer of s reads text and
  // reports to lex_sink, so both must stay declared before s.
  std::string text;
  DiagnosticSink lex_sink;
  ParserState s;
  explicit Parse(std::string src, std::vector<std::string> typedefs = {}, bool short_int = false)
      : text(std::move(src)), s(new_parser(lex::lex_text(text, "t.c", lex_sink), "t.c")) {
    // Set after lexing but before any parsing. That is early enough, because integer literals get
    // their types while the expression is parsed: 32768 becomes int32 or int32(long) depending on
    // this flag.
    s.int_is_short = short_int;
    // A typedef needs both entries: the name set and the map from the name to its type. Names
    // passed in here stand for a signed int; a test that needs another type fills the two tables
    // itself.
    for (auto& t : typedefs) {
      s.typedef_names.insert(t);
      s.typedef_types.insert_or_assign(t, types::int_type(types::kRankInt, true));
    }
  }
  // With the default minimum of 0 the comma operator is accepted too, so "a, b, c" is read as one
  // expression. A parse without a result becomes the text FAIL, which lets the tables list
  // failures beside trees.
  std::string expr(std::uint8_t min = 0) {
    auto e = parse_expr(s, min);
    return e ? show(*e) : "FAIL";
  }
  // Looks at the parser's diagnostics and not at lex_sink. An empty string means the parser
  // reported nothing.
  std::string first_message() const {
    return s.diags.records.empty() ? "" : s.diags.records.front().message;
  }
};

// Keeps just the printed tree; diagnostics vanish with the local parser. Tests that check messages
// build a Parse of their own.
std::string expr_of(const char* src, std::vector<std::string> typedefs = {}) {
  Parse p(src, std::move(typedefs));
  return p.expr();
}

// Beyond plain precedence, the rows fix some lenient readings: a void argument is dropped, so f(a,
// void) has one argument; a number is accepted as a member name in "s. 123"; and a ? b : c = d
// assigns to the whole conditional. A trailing comma in a call, however, fails the parse.
TEST(ParseExpr, PrecedenceAndAssociativity) {
  struct {
    const char* src;
    const char* tree;
  } cases[] = {
      {"a - b - c", "(- (- a b) c)"},
      {"a = b = c", "(= a (= b c))"},
      {"a ? b : c ? d : e", "(? a b (? c d e))"},
      {"a, b, c", "(, (, a b) c)"},
      {"a ? b, c : d", "(? a (, b c) d)"},
      {"a ?: b", "(?: a b)"},
      {"a ? b : c = d", "(= (? a b c) d)"},
      {"a + b * c << d < e == f & g ^ h | i && j || k",
       "(|| (&& (| (^ (& (== (< (<< (+ a (* b c)) d) e) f) g) h) i) j) k)"},
      {"a += b -= c", "(+= a (-= b c))"},
      {"-a++", "(- (post++ a))"},
      {"!~*&x", "(! (~ (* (& x))))"},
      {"++--x", "(++pre (--pre x))"},
      {"f(void)", "(call f)"},
      {"f()", "(call f)"},
      {"f(a, void)", "(call f a)"},
      {"f(a, b = c)", "(call f a (= b c))"},
      {"f(a,)", "FAIL"},
      {"s. 123", "(. s 123)"},
      {"p->m[1].n", "(. ([] (-> p m) 1:int32) n)"},
      {"(x)", "x"},
      {"&&lab", "&&lab"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_of(c.src), c.tree) << c.src;
}

TEST(ParseExpr, MissingAssignmentOperand) {
  Parse p("x = ;");
  // The missing operand is replaced by a placeholder 0 of type void, so the parse still yields a
  // tree. The report points at the operator in column 3, not at the semicolon.
  EXPECT_EQ(p.expr(), "(= x 0:void)");
  EXPECT_EQ(p.first_message(), "expected expression after assignment operator");
  EXPECT_EQ(p.s.diags.records.front().column, 3u);
}

// Only T is a typedef here, so (T)-x is a cast of a negation while (x)-y is a subtraction. Postfix
// operators bind tighter than a cast: (unsigned long)x[1] casts the element. A brace after the
// parenthesized type makes a compound literal, which can itself take a postfix such as .a.
TEST(ParseExpr, CastsAndParenthesesWithTypedefNames) {
  struct {
    const char* src;
    const char* tree;
  } cases[] = {
      {"(T)x", "(cast T x)"},
      {"(T)-x", "(cast T (- x))"},
      {"(x)-y", "(- x y)"},
      {"(T *)p + 1", "(+ (cast T* p) 1:int32)"},
      {"(char)(T)x", "(cast int8 (cast T x))"},
      {"(T){1, 2}.a", "(. {T 1:int32 2:int32} a)"},
      {"(unsigned long)x[1]", "(cast unsigned int32(long) ([] x 1:int32))"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_of(c.src, {"T"}), c.tree) << c.src;
}

// An unparenthesized sizeof takes a unary operand, so sizeof x + 1 adds 1 to the size. When a
// brace follows the parenthesized type, the operand is the compound literal with its postfixes, as
// in sizeof (int[]){1, 2}[1]. The comma in va_arg may be left out.
TEST(ParseExpr, SizeofAlignofOffsetof) {
  struct {
    const char* src;
    const char* tree;
  } cases[] = {
      {"sizeof (int)", "(sizeof int32)"},
      {"sizeof (T)", "(sizeof T)"},
      {"sizeof (x)", "(sizeof x)"},
      {"sizeof x + 1", "(+ (sizeof x) 1:int32)"},
      {"sizeof (T){0}", "(sizeof {T 0:int32})"},
      {"sizeof (int[]){1, 2}[1] + 1",
       "(+ (sizeof ([] {int32[] 1:int32 2:int32} 1:int32)) 1:int32)"},
      {"_Alignof (long)", "(alignof int32(long))"},
      {"_Alignof x", "(alignof x)"},
      {"__builtin_offsetof(struct s, a)", "(offsetof struct s a)"},
      {"__builtin_types_compatible_p(int, T)", "(compatible int32 T)"},
      {"va_arg(ap, char *)", "(va_arg ap int8*)"},
      {"va_arg(ap int)", "(va_arg ap int32)"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_of(c.src, {"T"}), c.tree) << c.src;
  // The designator chain becomes address arithmetic on a null pointer.
  EXPECT_EQ(expr_of("__builtin_offsetof(struct s, a.b[2])"),
            "(cast unsigned int32 (& ([] (. (-> (cast struct s* 0:int32) a) b) 2:int32)))");
}

// With a bound that is not constant the size cannot be a number, so the parser builds a product: n
// times 3 times sizeof(int). The constant bound 3 enters it as an unsigned long literal.
TEST(ParseExpr, SizeofOfVariableLengthArray) {
  Parse p("sizeof (int[n][3])");
  EXPECT_EQ(p.expr(), "(* n (* 3:unsigned int32(long) (sizeof int32)))");
}

TEST(ParseExpr, GenericStatementExpressionAndCompoundLiterals) {
  EXPECT_EQ(expr_of("_Generic(x, int: 1, default: 2)"),
            "(_Generic x int32:1:int32 default:2:int32)");
  EXPECT_EQ(expr_of("_Generic(x, T *: f, char: g)", {"T"}), "(_Generic x T*:f int8:g)");
  EXPECT_EQ(expr_of("({ int y = 1; y; })"), "({...})");
  // A range designator stays one item with its two bounds; it is not expanded into elements 2, 3
  // and 4.
  EXPECT_EQ(expr_of("(int[]){ [2 ... 4] = 7, 1 }"),
            "{int32[] [2:int32...4:int32]=7:int32 1:int32}");
}

// The type is the first one that fits, and long is 32 bits wide. Plain decimals try signed types,
// so 2147483648 goes to int64, while hex constants may also become unsigned: 0x80000000 is
// unsigned int32. With 16-bit int, 32768 becomes long but 0x8000 unsigned int16. In 'ab' the first
// character is the high byte: 97 * 256 + 98 = 24930.
TEST(ParseExpr, IntegerLiteralTypes) {
  struct {
    const char* src;
    bool short_int;
    const char* tree;
  } cases[] = {
      {"2147483647", false, "2147483647:int32"},
      {"2147483648", false, "2147483648:int64"},
      {"2147483648", true, "2147483648:int64"},
      {"0x80000000", false, "2147483648:unsigned int32"},
      {"0x80000000", true, "2147483648:unsigned int32(long)"},
      {"32767", true, "32767:int16"},
      {"32768", true, "32768:int32(long)"},
      {"0x8000", true, "32768:unsigned int16"},
      {"65536", true, "65536:int32(long)"},
      {"4294967295u", false, "4294967295:unsigned int32"},
      {"4294967296u", false, "4294967296:unsigned int64"},
      {"18446744073709551615", false, "-1:int64"},
      {"10l", false, "10:int32(long)"},
      {"10ul", false, "10:unsigned int32(long)"},
      {"10LLU", false, "10:unsigned int64"},
      {"10LL", false, "10:int64"},
      {"10uLL", false, "10:unsigned int64"},
      {"10ULL", false, "10:unsigned int64"},
      {"10Lu", false, "10:unsigned int32(long)"},
      {"10lU", true, "10:unsigned int32(long)"},
      {"4294967296L", false, "4294967296:int64"},
      {"0x7fffffffL", true, "2147483647:int32(long)"},
      {"0x8000u", true, "32768:unsigned int16"},
      {"0xffffffffl", false, "4294967295:unsigned int32(long)"},
      {"0", false, "0:int32"},
      {"0", true, "0:int16"},
      {"00", false, "0:int32"},
      {"2147483647", true, "2147483647:int32(long)"},
      {"999999999999999999", false, "999999999999999999:int64"},
      {"9223372036854775807", false, "9223372036854775807:int64"},
      {"0u", false, "0:unsigned int32"},
      {"017", false, "15:int32"},
      {"0b101", false, "5:int32"},
      {"'a'", false, "'97':int32"},
      {"'ab'", false, "'24930':int32"},
      {"'\\xff'", false, "'255':int32"},
      {"'a'", true, "'97':int16"},
      {"L'x'", false, "'120':int32"},
  };
  for (const auto& c : cases) {
    Parse p(c.src, {}, c.short_int);
    EXPECT_EQ(p.expr(), c.tree) << c.src << (c.short_int ? " -mshort" : "");
    EXPECT_TRUE(p.s.diags.records.empty()) << c.src;
  }
}

// Adjacent pieces join into one string under a common encoding; u and L together give L. Hex
// floats scale by powers of two: 0x1.8p1 is 1.5 * 2 = 3 and 0x10p-4 is 16 / 16 = 1. In the last
// check a character that does not fit one 16-bit unit becomes the single unit fffd, not a
// surrogate pair, so the array length is 3 with the terminator.
TEST(ParseExpr, FloatingAndStringLiterals) {
  struct {
    const char* src;
    const char* tree;
  } cases[] = {
      {"1.5f", "1.500000:float"},
      {"1.5", "1.500000:double"},
      {"1.5L", "1.500000:long double"},
      {"2.0i", "2.000000i:double _Complex"},
      {"0x1.8p1", "3.000000:double"},
      {"0x10p-4", "1.000000:double"},
      {"\"ab\" \"cd\"", "str0[61626364]:int8[5]"},
      {"u\"a\" L\"b\"", "str3[0000006100000062]:int32[3]"},
      {"u\"\\x41\"", "str2[0041]:unsigned int16[2]"},
      {"L\"\\n\"", "str3[0000000a]:int32[2]"},
      {"u8\"\"", "str1[]:int8[1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_of(c.src), c.tree) << c.src;
  // A character beyond the 16-bit units written directly in a plain piece.
  EXPECT_EQ(expr_of("u\"a\" \"\xF0\x9F\x98\x80\""), "str2[0061fffd]:unsigned int16[3]");
}

// Decimal constants past the range of double read as their nearest double:
// infinity when too large, zero when too small, whatever the digits' layout.
TEST(ParseExpr, FloatingLiteralsOutOfRange) {
  const double inf = std::numeric_limits<double>::infinity();
  // The rows vary where the magnitude comes from. 0.001e312 is 1e309 and too large although its
  // digits are small; 0.0001e-320 is 1e-324 and rounds to zero; 0.000e999 stays zero despite its
  // exponent; and 1e+99999999999999 has an exponent that does not fit 32 bits.
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"1e999", inf},          {"1e999f", inf},     {"1e999L", inf},
      {"123456.7e400", inf},   {"0.001e312", inf},  {"1e+99999999999999", inf},
      {"1e-999", 0.0},         {"0.0001e-320", 0.0}, {"1000e-400", 0.0},
      {"0.000e999", 0.0},      {"1e308", 1e308},    {"4.9e-324", 4.9e-324},
  };
  // The comparison is exact: infinity equals infinity, and 4.9e-324 has to come out as the
  // smallest subnormal double, not as zero.
  for (const auto& c : cases)
    EXPECT_EQ(cc_core::parse::float_literal_number(c.text), c.value) << c.text;
}

TEST(ParseExpr, IntegerLiteralDiagnostics) {
  // For 0819 the reported digit is 9, not the first bad digit 8. The suffix is quoted whole, so
  // 10lul names "lul", and 0b without digits counts as 0 with the suffix b.
  struct {
    const char* src;
    const char* message;
    bool error;
  } cases[] = {
      {"08", "invalid digit \"8\" in octal constant", true},
      {"0819", "invalid digit \"9\" in octal constant", true},
      {"1f", "invalid suffix \"f\" on integer constant", true},
      {"10lul", "invalid suffix \"lul\" on integer constant", true},
      {"10lL", "invalid suffix \"lL\" on integer constant", true},
      {"0b", "invalid suffix \"b\" on integer constant", true},
      {"18446744073709551616", "integer constant is too large for its type", false},
  };
  for (const auto& c : cases) {
    Parse p(std::string("\n  ") + c.src);
    p.expr();
    // This has to be an ASSERT, since front() below is undefined on an empty vector. It also
    // requires that one bad constant gives exactly one report.
    ASSERT_EQ(p.s.diags.records.size(), 1u) << c.src;
    const auto& d = p.s.diags.records.front();
    EXPECT_EQ(d.message, c.message) << c.src;
    EXPECT_EQ(d.severity, c.error ? Severity::Error : Severity::Warning) << c.src;
    EXPECT_EQ(d.line, 2u);
    EXPECT_EQ(d.column, 3u);
  }
  // The lexer ends a binary constant at its first other digit.
  EXPECT_EQ(check_int_literal("0b102").error, "invalid digit \"2\" in binary constant");
  // The too-large value wraps to 64 bits, as GCC's does.
  EXPECT_EQ(check_int_literal("18446744073709551617").value, 1u);
  // The f characters after 0x are digits here, not the suffix that is rejected in 1f.
  EXPECT_FALSE(check_int_literal("0x7fffffffffffffffULL").error);
}

// A constant written again reads as it did the first time, under either
// int width, and one with a report is reported at each occurrence.
TEST(ParseExpr, RepeatedIntegerLiteralsKeepTheirTypesAndReports) {
  for (int round = 0; round < 3; ++round) {
    // The order false, true, false matters: a reading kept from one int width would show up as a
    // wrong type under the other, and the return to false checks that the first answer was not
    // replaced.
    for (const bool short_int : {false, true, false}) {
      Parse p("32768 + 0x8000 + 1L", {}, short_int);
      EXPECT_EQ(p.expr(), short_int ? "(+ (+ 32768:int32(long) 32768:unsigned int16) 1:int32(long))"
                                    : "(+ (+ 32768:int32 32768:int32) 1:int32(long))")
          << round;
      EXPECT_TRUE(p.s.diags.records.empty());
    }
    // Texts too long to be remembered read as written each time.
    for (const char* text : {"0", "18446744073709551615ULL", "0x0000000000000000000001L"}) {
      Parse q(text);
      // The expected tree is picked by the text's first characters. Reading text[1] is valid for
      // "0" as well, where it is the terminating null.
      EXPECT_EQ(q.expr(), text[0] == '1' ? "-1:unsigned int64" : text[1] == 'x' ? "1:int32(long)"
                                                                               : "0:int32")
          << text;
    }
    Parse w("18446744073709551616 + 18446744073709551616 + 08 + 08");
    w.expr();
    // Two overflows and two bad octal digits give four records. Indexes 1 and 3 are the second
    // occurrences, the ones that would be lost if a remembered literal dropped its report.
    ASSERT_EQ(w.s.diags.records.size(), 4u) << round;
    EXPECT_EQ(w.s.diags.records[1].message, "integer constant is too large for its type");
    EXPECT_EQ(w.s.diags.records[3].message, "invalid digit \"8\" in octal constant");
  }
}

// At the edge of 64 bits in each radix: the largest value is no overflow,
// one past it is, and a value past 64 bits wraps.
TEST(ParseExpr, IntegerLiteralOverflowEdges) {
  // 18446744073709551619 is 2^64 + 3 and wraps to 3; 184467440737095516150 is 10 * (2^64 - 1) and
  // wraps to 2^64 - 10. A 17th f in hex wraps to the same all-ones value as before it, so overflow
  // cannot be detected by looking for a result that got smaller.
  struct {
    const char* text;
    std::uint64_t value;
    bool overflow;
  } cases[] = {
      {"18446744073709551615", 18446744073709551615u, false},
      {"18446744073709551616", 0u, true},
      {"18446744073709551619", 3u, true},
      {"1844674407370955161", 1844674407370955161u, false},
      {"184467440737095516150", 18446744073709551606u, true},
      {"0xffffffffffffffff", 18446744073709551615u, false},
      {"0x10000000000000000", 0u, true},
      {"0xfffffffffffffffff", 18446744073709551615u, true},
      {"01777777777777777777777", 18446744073709551615u, false},
      {"02000000000000000000000", 0u, true},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", 18446744073709551615u, false},
      {"0b10000000000000000000000000000000000000000000000000000000000000000", 0u, true},
      {"0b11111111111111111111111111111111111111111111111111111111111111111", 18446744073709551615u, true},
  };
  for (const auto& c : cases) {
    const auto r = check_int_literal(c.text);
    // Overflow comes back as a warning next to the wrapped value, while the error field stays
    // empty. Callers that look just at error would miss it.
    EXPECT_FALSE(r.error) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.warning.has_value(), c.overflow) << c.text;
  }
}

// The older forms "y: 4" and "[3] 9" print just like ".y = 4" and "[3] = 9". A nested brace list
// has no type of its own yet and prints as void, and an empty index becomes a placeholder 0 of
// type void. A missing value ends the list with a message but keeps the literal. Items stop before
// an assignment operator, so in { a = b } the leftover = takes the literal as its target.
TEST(ParseExpr, InitializerLists) {
  struct {
    const char* src;
    const char* tree;
    const char* message;
  } cases[] = {
      {"(T){ 1, 2, }", "{T 1:int32 2:int32}", ""},
      {"(T){}", "{T}", ""},
      {"(T){ [0] = 1, [2 ... 4] = 7, .x = 3, y: 4 }",
       "{T [0:int32]=1:int32 [2:int32...4:int32]=7:int32 .x=3:int32 .y=4:int32}", ""},
      {"(T){ [1][2] = 5, .a.b = 1 }", "{T [1:int32][2:int32]=5:int32 .a.b=1:int32}", ""},
      {"(T){ [3] 9 }", "{T [3:int32]=9:int32}", ""},
      {"(T){ { 1, 2 }, { 3 } }", "{T {void 1:int32 2:int32} {void 3:int32}}", ""},
      {"(T){ [] = 1 }", "{T [0:void]=1:int32}", ""},
      {"(T){ .= 1 }", "{T .=1:int32}", ""},
      {"(T){ , 1 }", "{T}", "expected expression in initializer list"},
      {"(T){ .a = }", "{T}", "expected expression before '}' token"},
      {"(T){ .a = ", "{T}", "expected expression at end of input"},
      {"(T){ a = b }", "(= {T a} b)", ""},
  };
  for (const auto& c : cases) {
    Parse p(c.src, {"T"});
    EXPECT_EQ(p.expr(), c.tree) << c.src;
    // An empty expected message also checks that the accepted forms report nothing.
    EXPECT_EQ(p.first_message(), c.message) << c.src;
  }
}

// These types are simpler than the usual arithmetic conversions: a sum takes the type of its left
// operand, so 1 + 2.0 is int32 and 2.0 + 1 is double, unless a pointer is involved. 1 + p is a
// pointer, the difference of two pointers is an int, and an undeclared name counts as int.
TEST(ParseExpr, ParseTimeTypes) {
  struct {
    const char* src;
    const char* type;
  } cases[] = {
      {"1 + 2.0", "int32"},
      {"2.0 + 1", "double"},
      {"p - q", "int32"},
      {"a + 1", "int16*"},
      {"1 + p", "int8*"},
      {"x == y", "int32"},
      {"undeclared", "int32"},
      {"\"abc\"", "int8*"},
      {"L\"abc\"", "int8*"},
      {"f(1)", "unsigned int8"},
      {"c ?: d", "int8*"},
      {"&a[0]", "int16*"},
      {"sizeof a", "unsigned int32"},
  };
  // A scope's types stay where they are while it is open.
  const types::CType char_pointer = types::pointer_to(types::int_type(types::kRankChar, true));
  const types::CType shorts = types::array_of(types::int_type(types::kRankShort, true), 4);
  // The return type is unsigned char because int is also the answer for unknown names; f(1) giving
  // unsigned int8 shows that the declaration was found.
  types::FunctionType fn;
  fn.ret = Box<types::CType>(types::int_type(types::kRankChar, false));
  const types::CType function = types::CType(std::move(fn));
  for (const auto& c : cases) {
    Parse p(c.src);
    // The scope must be opened before back() is used and stay open through typeof_expr_type(),
    // which looks the names up again after the parse. Names go through the parser's own interner
    // so their ids match those in the tree.
    p.s.ident_scopes.open();
    auto& scope = p.s.ident_scopes.back();
    scope.declare(p.s.names->intern("p"), char_pointer);
    scope.declare(p.s.names->intern("q"), char_pointer);
    scope.declare(p.s.names->intern("a"), shorts);
    scope.declare(p.s.names->intern("c"), char_pointer);
    scope.declare(p.s.names->intern("f"), function);
    auto e = parse_expr(p.s, 0);
    ASSERT_TRUE(e) << c.src;
    EXPECT_EQ(types::format_type(typeof_expr_type(p.s, *e)), c.type) << c.src;
  }
}

// A scope answers with the last type a name was declared with, however
// declarations and questions interleave; one moved from or cleared holds
// nothing and takes declarations again.
TEST(ParseExpr, ScopeTypesAnswerWithTheLastDeclaration) {
  const types::CType a = types::int_type(types::kRankChar, true);
  const types::CType b = types::int_type(types::kRankLong, true);
  const types::CType c = types::pointer_to(types::int_type(types::kRankShort, true));
  // The checks compare addresses, not types: find() returns the very object given to declare(), so
  // that object must outlive the scope's use of it.
  DeclaredTypes t;
  EXPECT_EQ(t.find(1), nullptr);
  t.declare(1, a);
  EXPECT_EQ(t.find(1), &a);
  t.declare(2, b);
  // Redeclares 1 after it has already been looked up, so an answer kept from the earlier find()
  // would be caught here.
  t.declare(1, c);
  EXPECT_EQ(t.find(1), &c);
  EXPECT_EQ(t.find(2), &b);
  EXPECT_EQ(t.find(3), nullptr);
  DeclaredTypes moved = std::move(t);
  EXPECT_EQ(moved.find(1), &c);
  // Using t after the move is intended: DeclaredTypes promises an empty, usable object, which is
  // more than a moved-from object generally offers.
  t.declare(3, a);
  EXPECT_EQ(t.find(3), &a);
  EXPECT_EQ(t.find(1), nullptr);
  moved.clear();
  EXPECT_EQ(moved.find(1), nullptr);
  moved.declare(2, a);
  EXPECT_EQ(moved.find(2), &a);
}

// Here the value is computed from the tokens without building a tree, and there is a result even
// where C defines none. Division by zero gives 0; 1 << 70 gives INT64_MIN, as a shift by 63 would;
// and a negative count leaves the value as it was. Casts keep the low bits: 300 - 256 = 44 for
// char. In (short[]){[4] = 1, 2} the second value lands at index 5, so six elements take 12 bytes.
TEST(ParseExpr, TokenLevelConstants) {
  struct {
    const char* src;
    std::int64_t value;
  } cases[] = {
      {"1 ? 2 : 3", 2},
      {"0 || 5", 1},
      {"7 / 0", 0},
      {"7 % 0", 0},
      {"1 << 70", INT64_MIN},
      {"-8 >> 1", -4},
      {"1 << -1", 1},
      {"(char)300", 44},
      {"(unsigned char)-1", 255},
      {"(unsigned)-1", 4294967295},
      {"(short)0x18000", -32768},
      {"(_Bool)7", 1},
      {"(T)0x1ff", -1},
      {"sizeof(long long)", 8},
      {"sizeof(double)", 8},
      {"sizeof(T)", 1},
      {"sizeof(int[3][2])", 24},
      {"sizeof(char *)", 4},
      {"sizeof x", 4},
      {"sizeof 'a'", 4},
      {"sizeof \"abcdef\"", 7},
      {"sizeof (int[]){1, 2, 3}", 12},
      {"sizeof (short[]){[4] = 1, 2}", 12},
      {"sizeof (int[]){1, 2, 3}[0]", 4},
      {"_Alignof(long)", 2},
      {"_Alignof(char)", 1},
      {"undeclared + 1", 1},
      {"2 + 3 * 4 - 10 / 5", 12},
      {"(1 + 2", 3},
  };
  const types::CType long_type = types::int_type(types::kRankLong, true);
  for (const auto& c : cases) {
    Parse p(c.src, {});
    // T is a signed char in this test, not the int that the Parse constructor would give it, so it
    // is entered by hand. That is why sizeof(T) is 1 and (T)0x1ff is -1.
    p.s.typedef_names.insert("T");
    p.s.typedef_types.insert_or_assign("T", types::int_type(types::kRankChar, true));
    p.s.ident_scopes.open();
    p.s.ident_scopes.back().declare(p.s.names->intern("x"), long_type);
    EXPECT_EQ(eval_token_constant(p.s), c.value) << c.src;
    // The evaluator has to consume the whole input, even for "(1 + 2" with its missing
    // parenthesis.
    EXPECT_TRUE(p.s.at_eof()) << c.src;
  }
}

// Unlike the token evaluator, this one returns no value when the tree is not constant, and 4 / 0
// counts as such. A conditional needs just its chosen branch to be constant, so 0 ? x : 5 is 5.
// With A at 3, (char[]){[A] = 1} has four elements, and adding 1 gives 5.
TEST(ParseExpr, TreeConstants) {
  struct {
    const char* src;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"A + 1", 4},
      {"sizeof(int)", 4},
      {"sizeof(double) * 2", 16},
      {"sizeof (char[]){[A] = 1} + 1", 5},
      {"(unsigned char)257", 1},
      {"4 / 0", std::nullopt},
      {"0 ? x : 5", 5},
      {"x ?: 3", std::nullopt},
      {"x + 1", std::nullopt},
      {"1.0", std::nullopt},
      {"A && 0", 0},
  };
  for (const auto& c : cases) {
    Parse p(c.src);
    p.s.enum_constants.insert_or_assign("A", 3);
    auto e = parse_expr(p.s, 0);
    ASSERT_TRUE(e) << c.src;
    EXPECT_EQ(eval_const_expr(p.s, *e), c.value) << c.src;
  }
  // A chain of a hundred thousand additions folds without recursion.
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  // The additions nest to the left, one tree level for each +1. The sum is 1 + 100000, and the
  // type query below has to cope with the same depth.
  Parse p(chain);
  auto e = parse_expr(p.s, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(eval_const_expr(p.s, *e), 100001);
  EXPECT_EQ(types::format_type(typeof_expr_type(p.s, *e)), "int32");
}

// The length of the chain below `e`, following the first child of each
// binary, member, index or call node.
std::size_t chain_length(const ast::Expr& e) {
  std::size_t n = 0;
  for (const ast::Expr* cur = &e;; ++n) {
    if (const auto* b = std::get_if<ast::BinOpExpr>(&cur->kind))
      cur = &*b->lhs;
    else if (const auto* c = std::get_if<ast::CommaExpr>(&cur->kind))
      cur = &*c->lhs;
    else if (const auto* m = std::get_if<ast::MemberExpr>(&cur->kind))
      cur = &*m->base;
    else if (const auto* i = std::get_if<ast::IndexExpr>(&cur->kind))
      cur = &*i->base;
    else if (const auto* f = std::get_if<ast::CallExpr>(&cur->kind))
      cur = &*f->callee;
    else
      return n;
  }
}

// A copy or destructor that recursed once per level would overflow the stack at this depth. Each
// pair is a head and a link repeated 200000 times, covering the node kinds that chain_length()
// follows.
TEST(ParseExpr, LongChainsCopyAndDestroyWithoutRecursion) {
  constexpr std::size_t kTerms = 200000;
  const std::vector<std::pair<std::string, std::string>> links = {
      {"1", "+1"}, {"1", ",1"}, {"s", ".m"}, {"a", "[0]"}, {"f", "(1, 2)"}, {"p", "->m"}};
  for (const auto& [head, link] : links) {
    SCOPED_TRACE(link);
    std::string src = head;
    src.reserve(head.size() + link.size() * kTerms);
    for (std::size_t i = 0; i < kTerms; ++i) src += link;
    Parse p(src);
    std::optional<ast::Expr> e = parse_expr(p.s, 0);
    ASSERT_TRUE(e);
    ASSERT_EQ(chain_length(*e), kTerms);
    ast::Expr copy(*e);
    EXPECT_EQ(chain_length(copy), kTerms);
    // Assigning over an existing expression takes a different path from copy construction: the old
    // value has to be released as well.
    ast::Expr assigned = ast::make_expr(ast::IntLit{7}, {});
    assigned = copy;
    // Destroys the original before the assigned tree is measured, so a copy that still shared
    // nodes with it would be exposed.
    e.reset();
    EXPECT_EQ(chain_length(assigned), kTerms);
    if (link == "+1") {
      EXPECT_EQ(eval_const_expr(p.s, assigned), 200001);
    }
    // chain_length() follows just the callee, so the arguments hanging off the chain are checked
    // separately to show that they were copied too.
    if (link == "(1, 2)") {
      const auto& call = std::get<ast::CallExpr>(assigned.kind);
      ASSERT_EQ(call.args.size(), 2u);
      EXPECT_EQ(std::get<ast::IntLit>(call.args[1].kind).value, 2);
    }
    if (link == ".m") {
      EXPECT_EQ(std::get<ast::MemberExpr>(copy.kind).member, "m");
    }
  }
}

TEST(ParseExpr, ParenthesisAndPrefixNestingLimit) {
  // An expression statement raises the depth once before the expression.
  auto run = [](int parens, int minus) {
    std::string src(static_cast<std::size_t>(parens), '(');
    // The space matters: without it two signs would lex as one -- operator and the nesting depth
    // would differ.
    for (int i = 0; i < minus; ++i) src += "- ";
    src += "x";
    src += std::string(static_cast<std::size_t>(parens), ')') + "; y;";
    Parse p(src);
    enter_expression(p.s);
    auto e = parse_expr(p.s, 0);
    return std::pair(e.has_value(), p.s.diags.records.size());
  };
  // 95 parentheses pass and 96 fail, while 190 minus signs pass and 191 fail, so a parenthesis
  // costs two levels and a minus one. A change to how many parser levels either passes through
  // moves these edges.
  EXPECT_EQ(run(95, 0), std::pair(true, std::size_t{0}));
  EXPECT_EQ(run(96, 0), std::pair(false, std::size_t{1}));
  EXPECT_EQ(run(0, 190), std::pair(true, std::size_t{0}));
  EXPECT_EQ(run(0, 191), std::pair(false, std::size_t{1}));
  // With the input far past the limit and no closing parentheses, the parser must stop at the
  // limit and report once, not once for each level or missing parenthesis.
  Parse p(std::string(100000, '(') + "x");
  EXPECT_FALSE(parse_expr(p.s, 0));
  ASSERT_EQ(p.s.diags.records.size(), 1u);
  EXPECT_EQ(p.first_message(), "expression nesting exceeds this compiler's 192-level limit");
}

// #if reads numbers as the compiler does: a bad digit or suffix is an
// error and the group is skipped; an overflow is a warning.
TEST(ParseExpr, IfDirectiveIntegerDiagnostics) {
  struct {
    const char* src;
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {"#if 08\nyes\n#endif\n", "", {"2 error: invalid digit \"8\" in octal constant"}},
      {"#if 1f\nyes\n#endif\n", "", {"2 error: invalid suffix \"f\" on integer constant"}},
      {"#if 18446744073709551617 == 1\nyes\n#endif\n",
       "yes",
       {"2 warning: integer constant is too large for its type"}},
      {"#if 0x10 == 16 && 10UL == 10\nyes\n#endif\n", "yes", {}},
  };
  for (const auto& c : cases) {
    auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
    pp::PpRequest req;
    req.host.fs = mem;
    std::string src = std::string("\n") + c.src;
    req.source = src;
    req.file_name = "t.c";
    DiagnosticSink sink;
    auto r = pp::preprocess(req, false, sink);
    std::vector<std::string> got;
    for (const auto& d : sink.records)
      got.push_back(fmt::format("{} {}: {}", d.line, name(d.severity), d.message));
    EXPECT_EQ(got, c.messages) << c.src;
    // The word survives in the output just when the group was taken. The overflowing constant
    // wraps to 1, so its comparison holds and the group is kept despite the warning.
    EXPECT_EQ(r.text.find("yes") != std::string::npos, std::string(c.text) == "yes") << c.src;
  }
}

// The constants a declaration needs come out right through the whole
// parser: enumerators, bit-field widths and case ranges with sizeof.
TEST(ParseExpr, ConstantsInDeclarationsAndLabels) {
  std::string src =
      "typedef struct { char c[3]; short s; } S;\n"
      "enum { N = sizeof(double), M = sizeof(S) + (char)257, K = _Alignof(S) };\n"
      "struct B { unsigned f : sizeof(short) * 4; };\n"
      "int a[sizeof(int)];\n"
      "int f(int x) { switch (x) { case 0 ... sizeof(int): return 1; } return 0; }\n";
  DiagnosticSink lex_sink, sink;
  auto tu = parse_translation_unit_full(lex::lex_text(src, "t.c", lex_sink), "t.c", sink);
  // The streamed message is evaluated just when the expectation fails, so front() is not reached
  // on an empty list.
  EXPECT_TRUE(sink.records.empty()) << sink.records.front().message;
  std::vector<std::pair<std::string, std::int64_t>> enums;
  std::optional<std::uint64_t> width, length;
  for (const auto& d : tu.items) {
    if (const auto* t = std::get_if<ast::TagDecl>(&d.kind)) {
      if (const auto* e = t->type.get_if<types::EnumType>(); e && e->enumerators)
        for (const auto& en : *e->enumerators) enums.emplace_back(en.name, en.value);
      // A later aggregate with members overwrites the width of an earlier one. The check therefore
      // relies on struct B being the last such type in the source.
      if (const auto* agg = t->type.aggregate(); agg && agg->members && !agg->members->empty())
        width = agg->members->front().bit_width;
    }
    if (const auto* v = std::get_if<ast::VarDecl>(&d.kind); v && v->name == "a")
      if (const auto* arr = v->type.get_if<types::ArrayType>()) length = arr->length;
  }
  EXPECT_EQ(enums,
            (std::vector<std::pair<std::string, std::int64_t>>{{"N", 8}, {"M", 7}, {"K", 2}}));
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(length, 4u);
  ASSERT_EQ(tu.functions.size(), 1u);
  // switch body: a block whose first item is the chain case 0 ... case 4.
  const auto& body = std::get<ast::BlockStmt>(tu.functions[0].body.kind);
  const auto& sw = std::get<ast::SwitchStmt>(std::get<ast::Stmt>(body.items.at(0)).kind);
  // Labels nest: the statement of one case is the next case, and the chain ends at the return.
  const ast::Stmt* cur = &std::get<ast::Stmt>(std::get<ast::BlockStmt>(sw.body->kind).items.at(0));
  int cases = 0;
  while (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind)) {
    // A label with a value counts once, and one without is a range whose values are counted one by
    // one. The total is 5, for 0 through 4, whether the parser keeps the range or splits it.
    if (c->value)
      ++cases;
    else
      ast::for_each_range_value(*c, [&](std::int64_t) { ++cases; });
    cur = &*c->stmt;
  }
  EXPECT_EQ(cases, 5);
}

}  // namespace
