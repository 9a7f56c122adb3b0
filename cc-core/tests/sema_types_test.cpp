// Tables of the typing rules: integer promotions, the usual arithmetic
// conversions of the 680x0 ABI (int and long both 32 bits), the types of
// pointer arithmetic, conditionals, lvalues and built-in calls, and type
// compatibility. Expressions come from C source: the file-scope
// declarations of a case, then the expression typed inside a function.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cc-core/sema.hpp"
#include "cc-core/types.hpp"
#include "sema_front_end.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::types;

CType I(std::uint8_t rank, bool s = true) {
  return int_type(rank, s);
}
CType U(std::uint8_t rank) {
  return int_type(rank, false);
}

sema::TypeContext tc_with(bool short_int = false, bool short_enums = false) {
  sema::TypeContext tc = sema::new_type_context();
  tc.short_int = short_int;
  tc.short_enums = short_enums;
  return tc;
}

CType enum_of(std::vector<std::int64_t> values) {
  EnumType e;
  std::vector<Enumerator> list;
  for (std::size_t i = 0; i < values.size(); ++i)
    list.push_back(Enumerator{"E" + std::to_string(i), values[i]});
  e.enumerators = std::move(list);
  return CType(std::move(e));
}

// --- Promotions and conversions on types ---------------------------------------

struct PromoCase {
  const char* what;
  CType type;
  bool short_int;
  bool short_enums;
  const char* expected;
};

TEST(SemaTypes, IntegerPromotions) {
  const PromoCase cases[] = {
      {"char", I(kRankChar), false, false, "int32"},
      {"unsigned char", U(kRankChar), false, false, "int32"},
      {"short", I(kRankShort), false, false, "int32"},
      {"unsigned short", U(kRankShort), false, false, "int32"},
      {"_Bool", bool_type(), false, false, "int32"},
      {"unsigned int", U(kRankInt), false, false, "unsigned int32"},
      {"long", I(kRankLong), false, false, "int32(long)"},
      {"unsigned long long", U(kRankLongLong), false, false, "unsigned int64"},
      {"double", float_type(kDouble), false, false, "double"},
      {"enum", enum_of({1, 2}), false, false, "int32"},
      {"enum under -mshort", enum_of({1, 2}), true, false, "int16"},
      {"short enum 0..200", enum_of({0, 200}), false, true, "int32"},
      {"short enum up to 3e9", enum_of({0, 3000000000}), false, true, "unsigned int32"},
      {"-mshort char", I(kRankChar), true, false, "int16"},
      {"-mshort unsigned char", U(kRankChar), true, false, "int16"},
      {"-mshort _Bool", bool_type(), true, false, "int16"},
      {"-mshort short", I(kRankShort), true, false, "int16"},
      {"-mshort unsigned short", U(kRankShort), true, false, "unsigned int16"},
      {"-mshort long", I(kRankLong), true, false, "int32(long)"},
  };
  for (const PromoCase& c : cases) {
    sema::TypeContext tc = tc_with(c.short_int, c.short_enums);
    EXPECT_EQ(format_type(sema::strip_enum_type(tc, c.type)), c.expected) << c.what;
  }
  // The form on handles answers alike, from the kept answer the second
  // time: one table serves every case, whatever its int width.
  auto table = std::make_shared<TypeTable>();
  for (int round = 0; round < 2; ++round) {
    for (const PromoCase& c : cases) {
      sema::TypeContext tc = tc_with(c.short_int, c.short_enums);
      tc.type_table = table;
      const TypeId r = sema::strip_enum_type_id(tc, table->intern(c.type));
      EXPECT_EQ(format_type(table->type(r)), c.expected) << c.what << ", round " << round;
    }
  }
}

struct ConvCase {
  CType a, b;
  bool short_int;
  const char* expected;
};

TEST(SemaTypes, UsualArithmeticConversions) {
  const ConvCase cases[] = {
      {I(kRankInt), I(kRankLong), false, "int32(long)"},
      {I(kRankLong), I(kRankInt), false, "int32(long)"},
      {U(kRankInt), I(kRankLong), false, "unsigned int32(long)"},
      {I(kRankLong), U(kRankInt), false, "unsigned int32(long)"},
      {U(kRankInt), U(kRankLong), false, "unsigned int32(long)"},
      {I(kRankInt), U(kRankInt), false, "unsigned int32"},
      {U(kRankShort), I(kRankInt), false, "int32"},
      {U(kRankShort), U(kRankShort), false, "int32"},
      {I(kRankChar), U(kRankChar), false, "int32"},
      {I(kRankInt), U(kRankLongLong), false, "unsigned int64"},
      {I(kRankLongLong), U(kRankLong), false, "int64"},
      {U(kRankLong), I(kRankLongLong), false, "int64"},
      {I(kRankLongLong), U(kRankLongLong), false, "unsigned int64"},
      {bool_type(), bool_type(), false, "int32"},
      {U(kRankShort), I(kRankShort), true, "unsigned int16"},
      {I(kRankChar), U(kRankShort), true, "unsigned int16"},
      {I(kRankShort), I(kRankInt), true, "int32"},
      {U(kRankShort), I(kRankLong), true, "int32(long)"},
      {float_type(kFloat), I(kRankInt), false, "float"},
      {U(kRankLongLong), float_type(kFloat), false, "float"},
      {float_type(kFloat), float_type(kDouble), false, "double"},
      {float_type(kDouble), float_type(kLongDouble), false, "long double"},
      {CType(ComplexType{kFloat}), I(kRankInt), false, "float _Complex"},
      {float_type(kDouble), CType(ComplexType{kLongDouble}), false, "long double _Complex"},
      {CType(ComplexType{kFloat}), float_type(kDouble), false, "double _Complex"},
      {CType(ComplexType{kDouble}), CType(ComplexType{kFloat}), false, "double _Complex"},
  };
  for (const ConvCase& c : cases) {
    sema::TypeContext tc = tc_with(c.short_int);
    EXPECT_EQ(format_type(sema::common_type(tc, c.a, c.b)), c.expected)
        << format_type(c.a) << " with " << format_type(c.b)
        << (c.short_int ? " under -mshort" : "");
  }
  // The same on handles, each pair asked twice, the int widths taking
  // turns over one table.
  auto table = std::make_shared<TypeTable>();
  for (int round = 0; round < 2; ++round) {
    for (const ConvCase& c : cases) {
      sema::TypeContext tc = tc_with(c.short_int);
      tc.type_table = table;
      const TypeId r = sema::common_type_id(tc, table->intern(c.a), table->intern(c.b));
      EXPECT_EQ(format_type(table->type(r)), c.expected)
          << format_type(c.a) << " with " << format_type(c.b)
          << (c.short_int ? " under -mshort" : "") << ", round " << round;
    }
  }
}

TEST(SemaTypes, ConversionsOnHandlesResolveTheirOperands) {
  // A typedef of a scalar converts as the scalar; the answers kept for
  // scalars never stand in for an enumeration, whose promotion depends on
  // its enumerators (short enumerations here, so that one of them
  // promotes to unsigned int).
  sema::TypeContext tc = tc_with(false, true);
  sema::declare_typedef(tc, NameRef("u16"), U(kRankShort), false, false);
  sema::declare_typedef(tc, NameRef("u64"), U(kRankLongLong), false, false);
  TypeTable& table = tc.table();
  const TypeId u16 = table.intern(typedef_name("u16"));
  const TypeId u64 = table.intern(typedef_name("u64"));
  const TypeId i32 = table.intern(I(kRankInt));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(format_type(table.type(sema::strip_enum_type_id(tc, u16))), "int32");
    EXPECT_EQ(format_type(table.type(sema::common_type_id(tc, u16, i32))), "int32");
    EXPECT_EQ(format_type(table.type(sema::common_type_id(tc, i32, u64))), "unsigned int64");
    const TypeId wide = table.intern(enum_of({0, 3000000000}));
    const TypeId narrow = table.intern(enum_of({1, 2}));
    EXPECT_EQ(format_type(table.type(sema::strip_enum_type_id(tc, wide))), "unsigned int32");
    EXPECT_EQ(format_type(table.type(sema::strip_enum_type_id(tc, narrow))), "int32");
  }
}

TEST(SemaTypes, BitfieldStorage) {
  struct {
    std::uint32_t width;
    const char* type;
    std::uint32_t spare;
  } cases[] = {{1, "unsigned int8", 7},    {8, "unsigned int8", 0},    {9, "unsigned int16", 7},
               {17, "unsigned int32", 15}, {33, "unsigned int64", 31}, {64, "unsigned int64", 0},
               {200, "unsigned int64", 0}};
  for (const auto& c : cases) {
    sema::BitfieldStorage s = sema::bitfield_storage(c.width);
    EXPECT_EQ(format_type(s.type), c.type) << c.width;
    EXPECT_EQ(s.spare_bits, c.spare) << c.width;
  }
}

TEST(SemaTypes, BuiltinTables) {
  struct {
    const char* name;
    const char* library;  // "" for none
    const char* ret;      // "" for none
  } cases[] = {
      {"__builtin_memcpy", "memcpy", "void*"},
      {"__builtin_memset", "memset", "void*"},
      {"__builtin_memcmp", "memcmp", ""},
      {"__builtin_strlen", "strlen", "unsigned int32(long)"},
      {"__builtin_strchr", "strchr", "int8*"},
      {"__builtin_strcmp", "strcmp", ""},
      {"__builtin_strncat", "", "int8*"},
      {"__builtin_memchr", "", "void*"},
      {"__builtin_alloca", "", "void*"},
      {"__builtin_object_size", "", "unsigned int32(long)"},
      {"__builtin_bswap16", "", "unsigned int16"},
      {"__builtin_bswap32", "", "unsigned int32"},
      {"__builtin_bswap64", "", "unsigned int64"},
      {"__builtin_memcpy ", "", ""},
      {"memcpy", "", ""},
  };
  for (const auto& c : cases) {
    auto lib = sema::builtin_library_name(c.name);
    EXPECT_EQ(lib.value_or(""), c.library) << c.name;
    auto ret = sema::builtin_return_type(c.name);
    EXPECT_EQ(ret ? format_type(*ret) : std::string(), c.ret) << c.name;
  }
}

// --- Expressions from source -----------------------------------------------------

struct ExprCase {
  const char* decls;
  const char* expr;
  const char* expected;  // type text; "void" for void
  bool short_int = false;
};

// Types `expr` as the last statement of a function after the file-scope
// declarations; `lv` also gives the lvalue's flags as " const" and
// " volatile" after the type.
std::string type_expr(const ExprCase& c, bool lv = false, bool constant = false) {
  std::string src = std::string(c.decls) + "\nvoid __probe(void) { " + c.expr + "; }\n";
  sema_test::Parsed p = sema_test::parse_c(src, c.short_int);
  if (p.errors) {
    std::string msg = "parse error:";
    for (const auto& d : p.diagnostics) msg += " " + d.message;
    return msg;
  }
  if (p.unit.functions.empty()) return "no function";
  const auto& body = std::get<ast::BlockStmt>(p.unit.functions.back().body.kind);
  const auto& st = std::get<ast::Stmt>(body.items.back());
  const ast::Expr& e = *std::get<ast::ExprStmt>(st.kind).expr;
  sema::SemaContext sc = sema_test::context_of(p.unit, c.short_int);
  if (constant) return format_type(sema::const_expr_type(sc.types, e));
  if (!lv) return format_type(sema::expr_type(sc, e));
  sema::LvalueInfo l = sema::lvalue_info(sc, e);
  return format_type(l.type) + (l.is_const ? " const" : "") + (l.is_volatile ? " volatile" : "");
}

TEST(SemaTypes, ExpressionTypes) {
  const ExprCase cases[] = {
      // pointer arithmetic
      {"int *p, *q;", "p - q", "int32"},
      {"int *p, *q;", "p - q", "int32", true},
      {"int *p;", "p + 1", "int32*"},
      {"int *p;", "1 + p", "int32*"},
      {"int *p;", "p - 1", "int32*"},
      {"int a[4];", "a + 1", "int32*"},
      {"const char s[3];", "s + 1", "int8*const "},
      {"int a[4]; int *p;", "p - a", "int32"},
      {"long l;", "l + 1", "int32(long)"},
      {"unsigned u; long l;", "u + l", "unsigned int32(long)"},
      {"unsigned short us;", "us + 1", "int32"},
      {"unsigned short us; short s;", "us + s", "unsigned int16", true},
      {"char c;", "c << 3L", "int32"},
      {"unsigned long long x;", "1 << x", "int32"},
      {"float _Complex z;", "z * 2", "float _Complex"},
      {"long double _Complex z;", "1.0 + z", "long double _Complex"},
      // comparisons and logic
      {"int a, b;", "a < b", "int32"},
      {"int a, b;", "a < b", "int16", true},
      {"int a, b;", "a && b", "int32"},
      {"int a;", "!a", "int32"},
      {"char c;", "-c", "int32"},
      {"unsigned char c;", "~c", "int32"},
      // sizeof and friends
      {"int x;", "sizeof x", "unsigned int32"},
      {"int x;", "sizeof x", "unsigned int32", true},
      {"", "sizeof(int) * 2", "unsigned int32"},
      {"struct s { int a; };", "__builtin_offsetof(struct s, a)", "unsigned int32"},
      {"", "__builtin_types_compatible_p(int, long)", "int32"},
      {"", "'a'", "int32"},
      {"", "'a'", "int16", true},
      {"", "1.5f", "float"},
      {"", "\"abc\"[1]", "int8"},
      // conditionals
      {"int c; int *p;", "c ? p : 0", "int32*"},
      {"int c;", "c ? 1 : 2.0", "double"},
      {"int c; unsigned u;", "c ? -1 : u", "unsigned int32"},
      {"long l; int c;", "l ?: c", "int32(long)"},
      {"int c; char a[3]; char *p;", "c ? a : p", "int8*"},
      // assignment, comma, casts
      {"short s;", "s = 70000", "int16"},
      {"int a; double d;", "a, d", "double"},
      {"int a; char arr[2];", "a, arr", "int8*"},
      {"double d;", "(int)d", "int32"},
      // calls
      {"", "undeclared(1)", "int32"},
      {"long f(void);", "f()", "int32(long)"},
      {"long (*fp)(int);", "fp(1)", "int32(long)"},
      {"long (*fp)(int);", "(*fp)(1)", "int32(long)"},
      {"", "__builtin_memcpy(0, 0, 1)", "void*"},
      {"char *memcpy(char *d, const char *s, unsigned long n);", "__builtin_memcpy(0, 0, 1)",
       "int8*"},
      {"", "__builtin_strlen(\"x\")", "unsigned int32(long)"},
      {"", "__builtin_bswap64(1)", "unsigned int64"},
      {"", "__builtin_strcmp(\"a\", \"b\")", "int32"},
      {"long x;", "__builtin_expect(x, 1)", "int32(long)"},
      // members and subscripts
      {"struct s { char c; long l; } v, *pv;", "v.l", "int32(long)"},
      {"struct s { char c; long l; } v, *pv;", "pv->c", "int8"},
      {"struct s { char c; } v;", "v.missing", "void"},
      {"int a[2][3];", "a[1]", "int32[3]"},
      {"int a[2][3];", "1[a]", "int32[3]"},
      {"int a[2][3];", "a[1][2]", "int32"},
      {"typedef struct { int x; } T; T t;", "t.x", "int32"},
      {"struct in { int x; }; struct out { struct in i; } o;", "o.i.x", "int32"},
      // an unsigned bit-field narrower than int reads as int
      {"struct s { unsigned f : 15; } v; int i;", "v.f", "int32"},
      {"struct s { unsigned f : 15; } v; int i;", "v.f + i", "int32"},
      {"struct s { unsigned f : 15; } *p;", "p->f <= -1 ? 0 : p->f", "int32"},
      {"struct s { unsigned char f : 3; } v;", "v.f", "int32"},
      {"struct s { unsigned f : 15; } v;", "v.f", "int16", true},
      {"struct s { unsigned f : 16; } v;", "v.f", "unsigned int16", true},
      {"struct s { unsigned f : 32; } v; int i;", "v.f + i", "unsigned int32"},
      {"struct s { unsigned long long f : 40; } v;", "v.f", "unsigned int64"},
      {"struct s { _Bool f : 1; } v;", "v.f", "_Bool"},
      {"struct s { int f : 15; } v;", "v.f", "int32"},
      // _Generic and statement expressions
      {"int x;", "_Generic(x, int: 1, default: 2.0)", "int32"},
      {"long x;", "_Generic(x, int: 1, default: 2.0)", "double"},
      {"long x;", "_Generic(x, int: 1)", "void"},
      {"", "({ 1; 2L; })", "int32(long)"},
      {"", "({ short s; s; })", "int16"},
      {"", "({ typedef unsigned char B; B b; b; })", "unsigned int8"},
      {"", "({ ; })", "void"},
      {"", "&&lab", "void*"},
      {"enum e { A, B };", "A", "int32"},
      {"", "nothing", "void"},
  };
  for (const ExprCase& c : cases)
    EXPECT_EQ(type_expr(c), c.expected)
        << c.decls << " | " << c.expr << (c.short_int ? " (-mshort)" : "");
}

TEST(SemaTypes, LvaluesAndQualifiers) {
  const ExprCase cases[] = {
      {"const int x;", "x", "int32 const"},
      {"const int x;", "&x", "int32*const "},
      {"const int *p;", "*p", "int32 const"},
      {"int *const p;", "p", "int32* const"},
      {"int *const p;", "*p", "int32"},
      {"volatile int a[3];", "a[1]", "int32 volatile"},
      {"volatile int a[3];", "2[a]", "int32 volatile"},
      {"struct s { int m; }; const struct s cs;", "cs.m", "int32 const"},
      {"struct s { const int m; } v;", "v.m", "int32 const"},
      {"struct s { int m; }; const struct s *ps;", "ps->m", "int32 const"},
      {"struct s { int m; }; struct s *const ps;", "ps->m", "int32"},
      {"int x;", "x + 1", "int32"},
      {"const char *const *pp;", "*pp", "int8*const  const"},
      {"typedef const int CI; CI x;", "x", "int32 const"},
  };
  for (const ExprCase& c : cases)
    EXPECT_EQ(type_expr(c, true), c.expected) << c.decls << " | " << c.expr;
}

TEST(SemaTypes, ConstantExpressionTypes) {
  const ExprCase cases[] = {
      {"", "sizeof(int) * 2", "unsigned int32"},
      {"", "\"abc\"[1]", "int8"},
      {"int a[4];", "a + 1", "int32*"},
      {"const int a[4];", "a + 1", "int32*"},
      {"int a[4];", "&a[1]", "int32*"},
      {"enum e { A = 3 };", "A * 2L", "int32(long)"},
      {"", "__builtin_strlen(\"ab\")", "unsigned int32(long)"},
      {"char *strchr(const char *s, int c);", "__builtin_strchr(\"ab\", 1)", "int8*"},
      {"int c; char a[2]; char *p;", "c ? a : p", "int8*"},
      {"struct s { short m; } v;", "v.m", "int16"},
      {"struct s { short m; } *p;", "p->m", "int16"},
      {"struct s { unsigned f : 15; } v; int i;", "v.f + i", "int32"},
      {"struct s { unsigned f : 15; } *p;", "p->f", "int32"},
      {"struct s { unsigned f : 32; } v;", "v.f", "unsigned int32"},
      {"", "({ int x; x; })", "int32"},
      {"", "({ struct t { long l; } v; v.l; })", "int32(long)"},
      {"", "({ 1; int y; })", "void"},
  };
  for (const ExprCase& c : cases)
    EXPECT_EQ(type_expr(c, false, true), c.expected) << c.decls << " | " << c.expr;
}

// --- Compatibility ----------------------------------------------------------------

struct CompatCase {
  const char* decls;  // declares typedefs A and B
  bool compatible;
  bool same;
};

TEST(SemaTypes, Compatibility) {
  const CompatCase cases[] = {
      {"typedef int *A; typedef int *B;", true, true},
      {"typedef int *A; typedef const int *B;", false, false},
      {"typedef const int *A; typedef const int *B;", true, true},
      {"typedef int *A; typedef int *const B;", false, false},
      {"typedef int *A; typedef long *B;", false, false},
      {"typedef int A[]; typedef int B[10];", true, false},
      {"typedef int A[10]; typedef int B[10];", true, true},
      {"typedef int A[3]; typedef int B[4];", false, false},
      {"typedef int A[3]; typedef int *B;", false, false},
      {"typedef int A(int); typedef int B();", true, false},
      {"typedef int A(); typedef int B();", true, true},
      {"typedef int A(int, ...); typedef int B();", false, false},
      {"typedef int A(void); typedef int B(long);", false, false},
      {"typedef int A(int); typedef long B(int);", false, false},
      {"typedef int A(int x[]); typedef int B(int *y);", true, true},
      {"typedef int A(const int); typedef int B(int);", true, true},
      {"typedef int A(int, ...); typedef int B(int, ...);", true, true},
      {"typedef int A(int, ...); typedef int B(int);", false, false},
      {"typedef int A(int (*)(void)); typedef int B(int (*)(void));", true, true},
      {"typedef int A(int f(void)); typedef int B(int (*f)(void));", true, true},
      {"struct s { int a; }; typedef struct s A; typedef struct s B;", true, true},
      {"struct s; struct t; typedef struct s A; typedef struct t B;", false, false},
      {"typedef struct { int a; } A; typedef struct { int a; } B;", true, false},
      {"typedef struct { int a; } A; typedef struct { long a; } B;", false, false},
      {"enum e { X }; typedef enum e A; typedef enum e B;", true, true},
      {"typedef enum { X } A; typedef enum { Y } B;", false, false},
      {"typedef int A; typedef long B;", false, false},
      {"typedef long A; typedef long B;", true, true},
      {"typedef unsigned A; typedef int B;", false, false},
  };
  for (const CompatCase& c : cases) {
    sema_test::Parsed p = sema_test::parse_c(c.decls);
    ASSERT_EQ(p.errors, 0u) << c.decls;
    sema::TypeContext tc = sema::build_type_context(p.unit.items);
    const CType* a = nullptr;
    const CType* b = nullptr;
    for (const ast::Decl& d : p.unit.items) {
      if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
        if (t->name == "A") a = &tc.typedefs.at("A").type;
        if (t->name == "B") b = &tc.typedefs.at("B").type;
      }
    }
    ASSERT_TRUE(a && b) << c.decls;
    EXPECT_EQ(sema::types_compatible(tc, *a, *b), c.compatible) << c.decls;
    EXPECT_EQ(sema::types_compatible(tc, *b, *a), c.compatible) << c.decls << " (swapped)";
    EXPECT_EQ(sema::same_type(tc, *a, *b), c.same) << c.decls;
  }
}

TEST(SemaTypes, CompatibilityOfCallingConventions) {
  sema::TypeContext tc = sema::new_type_context();
  FunctionType f;
  f.ret = Box<CType>(I(kRankInt));
  f.prototyped = true;
  CType a(f);
  f.conv = 1;
  CType b(f);
  EXPECT_TRUE(sema::types_compatible(tc, a, a));
  EXPECT_FALSE(sema::types_compatible(tc, a, b));
  EXPECT_FALSE(sema::same_type(tc, a, b));
}

TEST(SemaTypes, DeepOperatorChainsTypeWithoutRecursion) {
  std::string expr = "x";
  for (int i = 0; i < 20000; ++i) expr += "+x";
  std::string index = "a";
  for (int i = 0; i < 20000; ++i) index += "[0]";
  EXPECT_EQ(type_expr({"long x;", expr.c_str(), ""}), "int32(long)");
  EXPECT_EQ(type_expr({"long x;", expr.c_str(), ""}, false, true), "int32(long)");
  EXPECT_EQ(type_expr({"int *a;", index.c_str(), ""}), "int32");
}

// A memo answers for the nodes it typed and only for them: a copy of a
// node, an operand typed by recursion and a node that another memo typed
// since are never given the type of some other node. A name or literal
// operand of an operator is typed with the operator and answers too.
TEST(SemaTypes, TypeMemoAnswersOnlyForTheNodesItTyped) {
  sema_test::Parsed p = sema_test::parse_c(
      "long x; char c; short *p;\nvoid __probe(void) { c; p[c] + x; }\n");
  ASSERT_EQ(p.errors, 0u);
  const auto& body = std::get<ast::BlockStmt>(p.unit.functions.back().body.kind);
  auto expr_of = [&](std::size_t i) -> const ast::Expr& {
    return *std::get<ast::ExprStmt>(std::get<ast::Stmt>(body.items[i]).kind).expr;
  };
  const ast::Expr& lone = expr_of(0);
  const ast::Expr& sum = expr_of(1);
  const auto& add = std::get<ast::BinOpExpr>(sum.kind);
  const ast::Expr& index = *add.lhs;
  const ast::Expr& base = *std::get<ast::IndexExpr>(index.kind).base;
  const ast::Expr& rhs = *add.rhs;
  const ast::Expr& subscript = *std::get<ast::IndexExpr>(index.kind).index;
  sema::SemaContext sc = sema_test::context_of(p.unit);
  auto recorded = [](const sema::ExprTypeMemo& m, const ast::Expr& e) {
    const CType* t = m.find(e);
    return t ? format_type(*t) : std::string("none");
  };

  sema::ExprTypeMemo a;
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, sum, a)), "int32(long)");
  EXPECT_EQ(recorded(a, sum), "int32(long)");
  EXPECT_EQ(recorded(a, index), "int16");
  EXPECT_EQ(recorded(a, base), "int16*");
  EXPECT_EQ(recorded(a, rhs), "int32(long)");
  EXPECT_EQ(recorded(a, subscript), "none");
  // Typing again reads the memo and gives the same.
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, sum, a)), "int32(long)");

  const ast::Expr copy = index;
  EXPECT_EQ(recorded(a, copy), "none");
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, copy, a)), "int16");
  EXPECT_EQ(recorded(a, index), "int16");

  // Another memo records the nodes in another order.
  sema::ExprTypeMemo b;
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, lone, b)), "int8");
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, sum, b)), "int32(long)");
  EXPECT_EQ(recorded(b, base), "int16*");
  for (const auto& [node, type] : {std::pair<const ast::Expr*, const char*>{&sum, "int32(long)"},
                                   {&index, "int16"},
                                   {&base, "int16*"},
                                   {&lone, "int8"}}) {
    const std::string r = recorded(a, *node);
    EXPECT_TRUE(r == "none" || r == type) << r << " for " << type;
  }
}

// The inside of a statement expression is in a scope of its own: typing
// the expression around it records none of the inside's nodes, not even
// its name operands, which name another object than the same names outside.
TEST(SemaTypes, TypeMemoLeavesTheInsideOfAStatementExpression) {
  sema_test::Parsed p =
      sema_test::parse_c("long x;\nvoid __probe(void) { ({ char x; x + x; }) + x; }\n");
  ASSERT_EQ(p.errors, 0u);
  const auto& body = std::get<ast::BlockStmt>(p.unit.functions.back().body.kind);
  const ast::Expr& sum = *std::get<ast::ExprStmt>(std::get<ast::Stmt>(body.items[0]).kind).expr;
  const auto& add = std::get<ast::BinOpExpr>(sum.kind);
  const auto& inner_block =
      std::get<ast::BlockStmt>(std::get<ast::StmtExprExpr>(add.lhs->kind).body->kind);
  const ast::Expr& inner_sum =
      *std::get<ast::ExprStmt>(std::get<ast::Stmt>(inner_block.items.back()).kind).expr;
  const ast::Expr& inner_rhs = *std::get<ast::BinOpExpr>(inner_sum.kind).rhs;
  sema::SemaContext sc = sema_test::context_of(p.unit);
  auto recorded = [](const sema::ExprTypeMemo& m, const ast::Expr& e) {
    const CType* t = m.find(e);
    return t ? format_type(*t) : std::string("none");
  };
  sema::ExprTypeMemo a;
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, sum, a)), "int32(long)");
  EXPECT_EQ(recorded(a, *add.lhs), "int32");
  EXPECT_EQ(recorded(a, *add.rhs), "int32(long)");
  EXPECT_EQ(recorded(a, inner_sum), "none");
  EXPECT_EQ(recorded(a, inner_rhs), "none");
}

// The unit's memo notes each type in its node: a copy and an operand typed
// by recursion carry none (a name operand of an operator carries its own), a memo beside the tree leaves the nodes alone,
// a later memo of the same table reads what the nodes carry, and a typing
// against a context of another table neither reads nor writes them.
TEST(SemaTypes, TypeMemoInNodesKeepsTheUnitsHandles) {
  sema_test::Parsed p = sema_test::parse_c(
      "long x; char c; short *p;\nvoid __probe(void) { p[c] + x; }\n");
  ASSERT_EQ(p.errors, 0u);
  const auto& body = std::get<ast::BlockStmt>(p.unit.functions.back().body.kind);
  const ast::Expr& sum =
      *std::get<ast::ExprStmt>(std::get<ast::Stmt>(body.items[0]).kind).expr;
  const auto& add = std::get<ast::BinOpExpr>(sum.kind);
  const ast::Expr& index = *add.lhs;
  const ast::Expr& base = *std::get<ast::IndexExpr>(index.kind).base;
  const ast::Expr& rhs = *add.rhs;
  const ast::Expr& subscript = *std::get<ast::IndexExpr>(index.kind).index;
  sema::SemaContext sc = sema_test::context_of(p.unit);
  const types::TypeTable& table = sc.types.table();
  auto noted = [&](const ast::Expr& e) {
    return e.type_id == types::kNoType ? std::string("none") : format_type(table.type(e.type_id));
  };

  sema::ExprTypeMemo beside;
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, sum, beside)), "int32(long)");
  EXPECT_EQ(noted(sum), "none");

  sema::ExprTypeMemo a(sema::ExprTypeMemo::Place::InNodes);
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, sum, a)), "int32(long)");
  EXPECT_EQ(noted(sum), "int32(long)");
  EXPECT_EQ(noted(index), "int16");
  EXPECT_EQ(noted(base), "int16*");
  EXPECT_EQ(noted(rhs), "int32(long)");
  EXPECT_EQ(noted(subscript), "none");
  const ast::Expr copy = index;
  EXPECT_EQ(noted(copy), "none");
  ast::Expr moved = ast::Expr(index);
  const ast::Expr taken = std::move(moved);
  EXPECT_EQ(noted(taken), "none");

  // What the nodes carry is read, not typed again: a node given a handle
  // by hand answers with it.
  sema::ExprTypeMemo b(sema::ExprTypeMemo::Place::InNodes);
  EXPECT_EQ(b.find(base), nullptr);  // no table taken yet
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, base, b)), "int16*");
  EXPECT_EQ(format_type(*b.find(base)), "int16*");
  const types::TypeId was = index.type_id;
  index.type_id = sc.types.table().intern(I(kRankChar));
  EXPECT_EQ(format_type(sema::const_expr_type(sc.types, index, b)), "int8");
  index.type_id = was;

  // Another table: typed afresh, the nodes left as they are.
  sema::TypeContext other = sc.types;
  other.type_table = std::make_shared<types::TypeTable>();
  const types::TypeId before = sum.type_id;
  EXPECT_EQ(format_type(sema::const_expr_type(other, sum, b)), "int32(long)");
  EXPECT_EQ(sum.type_id, before);
}

// A scalar has one handle in every table, its slot, so a literal's type
// reads back without the table that made it; the other types get no such
// handle, and handles given after the scalars never collide with one.
TEST(SemaTypes, ScalarHandlesAreTheSameInEveryTable) {
  const std::vector<CType> scalars = {void_type(),
                                      bool_type(),
                                      CType(PlaceholderType{}),
                                      int_type(kRankChar, false),
                                      I(kRankChar),
                                      I(kRankShort),
                                      int_type(kRankShort, false),
                                      I(kRankInt),
                                      int_type(kRankInt, false),
                                      I(kRankLong),
                                      int_type(kRankLong, false),
                                      int_type(kRankLongLong, false),
                                      I(kRankLongLong),
                                      float_type(kFloat),
                                      float_type(kDouble),
                                      float_type(kLongDouble),
                                      CType(ComplexType{kFloat}),
                                      CType(ComplexType{kDouble}),
                                      CType(ComplexType{kLongDouble})};
  ASSERT_EQ(scalars.size(), types::TypeTable::kScalarCount);
  types::TypeTable a;
  const types::TypeId p = a.intern(pointer_to(I(kRankInt)));
  EXPECT_GE(p, types::TypeTable::kScalarCount);
  types::TypeTable b;
  for (auto it = scalars.rbegin(); it != scalars.rend(); ++it) {
    SCOPED_TRACE(format_type(*it));
    const types::TypeId id = types::TypeTable::scalar_id(*it);
    ASSERT_LT(id, types::TypeTable::kScalarCount);
    EXPECT_EQ(a.intern(*it), id);
    EXPECT_EQ(b.intern(*it), id);
    EXPECT_TRUE(CType::eq(types::TypeTable::scalar_type(id), *it));
  }
  EXPECT_EQ(a.void_id(), types::TypeTable::kVoidId);
  EXPECT_EQ(types::TypeTable::scalar_id(pointer_to(I(kRankInt))), types::kNoType);
  EXPECT_EQ(a.type(p).tag(), TypeTag::Pointer);

  // A literal's type survives a copy and reads the same through any node.
  const ast::Expr lit(int_type(kRankLong, false), ast::IntLit{7}, {});
  const ast::Expr copy = lit;
  EXPECT_EQ(format_type(copy.recorded_type()), format_type(int_type(kRankLong, false)));
  EXPECT_TRUE(ast::make_expr(ast::IntLit{0}, {}).recorded_type().is(TypeTag::Void));
}

// Function types made apart share one handle exactly when they are equal:
// the same return type, parameters (their types, names, qualifiers and
// registers), variadic and prototyped marks and calling convention. Each
// variant is made twice, from lists of its own, and differs from the base
// and from every other variant.
TEST(SemaTypes, EqualFunctionTypesShareOneHandle) {
  struct Shape {
    const char* what;
    std::function<void(FunctionType&)> change;
  };
  auto param = [](CType t, const char* name) {
    Param p;
    p.type = std::move(t);
    if (name) p.name = name;
    return p;
  };
  auto make = [&](const std::function<void(FunctionType&)>& change) {
    FunctionType f;
    f.ret = TypeBox<CType>(I(kRankInt));
    f.params = SharedList<Param>(
        std::vector<Param>{param(I(kRankInt), "x"), param(pointer_to(I(kRankChar)), "s")});
    f.prototyped = true;
    change(f);
    return CType(std::move(f));
  };
  const std::vector<Shape> shapes = {
      {"base", [](FunctionType&) {}},
      {"return type", [](FunctionType& f) { f.ret = TypeBox<CType>(I(kRankLong)); }},
      {"parameter type", [](FunctionType& f) { f.params.mut()[0].type = I(kRankShort); }},
      {"deep parameter type",
       [](FunctionType& f) { f.params.mut()[1].type = pointer_to(I(kRankChar, false)); }},
      {"parameter name", [](FunctionType& f) { f.params.mut()[0].name = "y"; }},
      {"unnamed parameter", [](FunctionType& f) { f.params.mut()[0].name.reset(); }},
      {"const parameter", [](FunctionType& f) { f.params.mut()[0].is_const = true; }},
      {"volatile parameter", [](FunctionType& f) { f.params.mut()[0].is_volatile = true; }},
      {"restrict parameter", [](FunctionType& f) { f.params.mut()[1].is_restrict = true; }},
      {"array const", [](FunctionType& f) { f.params.mut()[1].array_const = true; }},
      {"register", [](FunctionType& f) { f.params.mut()[0].reg = "d0"; }},
      {"fewer parameters", [](FunctionType& f) { f.params.mut().pop_back(); }},
      {"no parameters", [](FunctionType& f) { f.params = SharedList<Param>(); }},
      {"variadic", [](FunctionType& f) { f.variadic = true; }},
      {"unprototyped", [](FunctionType& f) { f.prototyped = false; }},
      {"convention", [](FunctionType& f) { f.conv = 1; }},
      {"more parameters than a hash takes",
       [](FunctionType& f) {
         for (int i = 0; i < 30; ++i) {
           Param p;
           p.type = pointer_to(I(i % 2 ? kRankChar : kRankLong));
           f.params.mut().push_back(std::move(p));
         }
       }},
  };
  // The look-up by parts, which the parser makes before it builds a
  // function type, answers as the look-up of the built type.
  auto find_parts = [](const TypeTable& t, const CType& c) {
    const FunctionType& f = c.as<FunctionType>();
    return t.find_function(*f.ret, f.params.items(), f.conv, f.variadic, f.prototyped);
  };
  TypeTable table;
  std::vector<TypeId> ids;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    const CType a = make(s.change);
    EXPECT_EQ(find_parts(table, a), kNoType);
    const TypeId id = table.intern(a);
    EXPECT_EQ(find_parts(table, make(s.change)), id);
    EXPECT_GE(id, TypeTable::kScalarCount);
    EXPECT_EQ(table.intern(make(s.change)), id);
    EXPECT_EQ(table.find(make(s.change)), id);
    EXPECT_EQ(type_hash(make(s.change)), type_hash(a));
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_NE(ids[i], id) << "same handle as " << shapes[i].what;
    ids.push_back(id);
  }
  // Entered again after all the others, each still finds its own.
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(shapes[i].what);
    EXPECT_EQ(table.intern(make(shapes[i].change)), ids[i]);
    EXPECT_EQ(find_parts(table, make(shapes[i].change)), ids[i]);
  }
}

// Pointers, arrays and VLAs built apart (each level a child of its own)
// share one handle exactly when they are equal: the qualifiers of every
// level, array lengths, the kind of each level and the type at the bottom
// all tell them apart, however deep the chain is.
TEST(SemaTypes, EqualTypesOfOneChildShareOneHandle) {
  using Build = std::function<CType()>;
  auto ptr = [](CType to, void (*change)(PointerType&) = nullptr) {
    PointerType p;
    p.pointee = TypeBox<CType>(std::move(to));
    if (change) change(p);
    return CType(std::move(p));
  };
  auto vla = [](CType of) {
    VlaType v;
    v.element = TypeBox<CType>(std::move(of));
    return CType(std::move(v));
  };
  auto nest = [&](int levels) {
    CType t = I(kRankShort);
    for (int i = 0; i < levels; ++i) t = i % 3 == 2 ? array_of(std::move(t), i) : ptr(std::move(t));
    return t;
  };
  auto tagged = [](const char* tag) {
    StructType st;
    st.tag = tag;
    st.members = std::vector<Member>{};
    return CType(std::move(st));
  };
  const std::vector<std::pair<const char*, Build>> shapes = {
      {"int **", [&] { return ptr(ptr(I(kRankInt))); }},
      {"unsigned **", [&] { return ptr(ptr(U(kRankInt))); }},
      {"int ***", [&] { return ptr(ptr(ptr(I(kRankInt)))); }},
      {"const int **",
       [&] { return ptr(ptr(I(kRankInt), [](PointerType& p) { p.pointee_const = true; })); }},
      {"int *const *",
       [&] { return ptr(ptr(I(kRankInt)), [](PointerType& p) { p.pointee_const = true; }); }},
      {"volatile int **",
       [&] { return ptr(ptr(I(kRankInt), [](PointerType& p) { p.pointee_volatile = true; })); }},
      {"int *restrict *",
       [&] { return ptr(ptr(I(kRankInt), [](PointerType& p) { p.restrict = true; })); }},
      {"int ** const",
       [&] { return ptr(ptr(I(kRankInt)), [](PointerType& p) { p.self_const = true; }); }},
      {"int ** volatile",
       [&] { return ptr(ptr(I(kRankInt)), [](PointerType& p) { p.self_volatile = true; }); }},
      {"int *[3]", [&] { return array_of(ptr(I(kRankInt)), 3); }},
      {"int *[4]", [&] { return array_of(ptr(I(kRankInt)), 4); }},
      {"int *[]", [&] { return array_of(ptr(I(kRankInt)), std::nullopt); }},
      {"int (*)[3]", [&] { return ptr(array_of(I(kRankInt), 3)); }},
      {"int *[n]", [&] { return vla(ptr(I(kRankInt))); }},
      {"int (*)[n]", [&] { return ptr(vla(I(kRankInt))); }},
      {"int (*[3])[3]", [&] { return array_of(ptr(array_of(I(kRankInt), 3)), 3); }},
      {"struct S **", [&] { return ptr(ptr(tagged("S"))); }},
      {"struct T **", [&] { return ptr(ptr(tagged("T"))); }},
      {"eight levels", [&] { return nest(8); }},
      {"nine levels", [&] { return nest(9); }},
      {"forty levels", [&] { return nest(40); }},
  };
  // Entered alone, and after their levels were entered from the bottom
  // up (as a declaration's types are, then the types made from them).
  for (const bool levels_first : {false, true}) {
    SCOPED_TRACE(levels_first ? "levels first" : "alone");
    TypeTable table;
    std::vector<TypeId> ids;
    for (const auto& [what, build] : shapes) {
      SCOPED_TRACE(what);
      if (levels_first) {
        std::vector<CType> levels;
        for (CType t = build(); !t.is(TypeTag::Int) && !t.is(TypeTag::Struct);) {
          CType below = t.is(TypeTag::Pointer) ? *t.as<PointerType>().pointee
                        : t.is(TypeTag::Array) ? *t.as<ArrayType>().element
                                               : *t.as<VlaType>().element;
          levels.push_back(below);
          t = std::move(below);
        }
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) table.intern(*it);
      }
      EXPECT_EQ(table.find(build()), kNoType);
      const TypeId id = table.intern(build());
      EXPECT_GE(id, TypeTable::kScalarCount);
      EXPECT_EQ(table.intern(build()), id);
      EXPECT_EQ(table.find(build()), id);
      EXPECT_TRUE(CType::eq(table.type(id), build()));
      for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_NE(ids[i], id) << "same handle as " << shapes[i].first;
      ids.push_back(id);
    }
    // Entered again after all the others, each finds its own and nothing
    // new is entered.
    const std::size_t size = table.size();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      SCOPED_TRACE(shapes[i].first);
      EXPECT_EQ(table.intern(shapes[i].second()), ids[i]);
      EXPECT_EQ(table.intern(CType(table.type(ids[i]))), ids[i]);
    }
    EXPECT_EQ(table.size(), size);
  }
}

// A handle's resolution is kept in the table under the stamp it was made
// with: another stamp asks again, and keeping one under a new stamp drops
// the old.
TEST(SemaTypes, TypeTableKeepsResolutionsPerStamp) {
  types::TypeTable t;
  const types::TypeId s = t.intern(I(kRankShort));
  const types::TypeId l = t.intern(I(kRankLong));
  EXPECT_EQ(t.resolution(s, 5), types::kNoType);
  t.keep_resolution(s, 5, l);
  EXPECT_EQ(t.resolution(s, 5), l);
  EXPECT_EQ(t.resolution(s, 6), types::kNoType);
  EXPECT_EQ(t.resolution(l, 5), types::kNoType);
  t.keep_resolution(s, 6, s);
  EXPECT_EQ(t.resolution(s, 5), types::kNoType);
  EXPECT_EQ(t.resolution(s, 6), s);

  // Through a context: a typedef name changed in place resolves anew once
  // the context's stamp is renewed.
  sema::TypeContext ctx = sema::new_type_context();
  ctx.typedefs.insert_or_assign("T", sema::TypedefEntry{I(kRankShort), false, false});
  sema::note_resolution_change(ctx);
  const types::TypeId name = ctx.table().intern(CType(types::TypedefNameType{"T"}));
  EXPECT_EQ(format_type(ctx.table().type(sema::resolve_type_id(ctx, name))), "int16");
  ctx.typedefs.insert_or_assign("T", sema::TypedefEntry{I(kRankLong), false, false});
  sema::note_resolution_change(ctx);
  EXPECT_EQ(format_type(ctx.table().type(sema::resolve_type_id(ctx, name))), "int32(long)");
}

TEST(SemaTypes, ArrayCompletionFromAnEarlierDeclaration) {
  sema_test::Parsed p = sema_test::parse_c("int a[10]; extern int a[];\n");
  ASSERT_EQ(p.errors, 0u);
  sema::TypeContext tc = sema::build_type_context(p.unit.items);
  CType earlier = array_of(I(kRankInt), 10);
  EXPECT_EQ(
      format_type(sema::complete_array_type(tc, array_of(I(kRankInt), std::nullopt), earlier)),
      "int32[10]");
  EXPECT_EQ(
      format_type(sema::complete_array_type(tc, array_of(I(kRankLong), std::nullopt), earlier)),
      "int32(long)[]");
}

TEST(SemaTypes, SemanticContextNameSets) {
  sema_test::Parsed p = sema_test::parse_c(
      "__attribute__((noreturn)) void die(void);\n"
      "int setjmp2(void) __attribute__((returns_twice));\n"
      "static int x; extern int y; int f(void); int w __attribute__((weak));\n"
      "__asm(\"move.l _foo,d0\\n jsr __bar$1\");\n");
  ASSERT_EQ(p.errors, 0u) << (p.diagnostics.empty() ? "" : p.diagnostics[0].message);
  sema::SemaContext sc = sema_test::context_of(p.unit);
  EXPECT_TRUE(sc.noreturn_names.contains("die"));
  EXPECT_TRUE(sc.noreturn_names.contains("exit"));
  EXPECT_TRUE(sc.returns_twice_names.contains("setjmp"));
  EXPECT_TRUE(sc.returns_twice_names.contains("setjmp2"));
  EXPECT_TRUE(sc.defined_objects.contains("x"));
  EXPECT_FALSE(sc.defined_objects.contains("y"));
  EXPECT_FALSE(sc.defined_objects.contains("f"));
  EXPECT_FALSE(sc.defined_objects.contains("w"));
  EXPECT_TRUE(sc.weak_alias_names.contains("w"));
  EXPECT_TRUE(sc.has_toplevel_asm);
  for (const char* n : {"_foo", "foo", "__bar$1", "bar$1", "move", "d0"})
    EXPECT_TRUE(sc.asm_names.contains(n)) << n;
}

}  // namespace
