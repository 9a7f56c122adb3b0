// Generated operator tables: every integer operator, comparison and cast of
// C on every integer type, with operands from volatile variables and as
// constants at each width's edge values, compiled by da-zo (68000 and
// 68020, -O0 and -O2) and by m68k-linux-gnu-gcc, run
// under qemu-m68k; each (type, operator) line folds its results into one
// hash, so a differing line names what went wrong. Rows C leaves undefined
// (division by zero, INT_MIN / -1, overflowing signed arithmetic, shifts
// past the width) are skipped by guards in the program itself. The
// floating-point tables run the same way with and without an FPU, against
// the host's IEEE arithmetic or gcc's 68881 build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <test_support/c_diff.hpp>
#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

struct CType {
  const char* name;
  const char* tag;
  bool is_signed;
  int bits;  // with 16-bit int, "int" and "unsigned" have 16
};

// The value list of a type: 0, +-1, limits, 2^k +- 1 and the word edges,
// written as C expressions of the type.
std::vector<std::string> edge_values(const CType& t, bool short_int) {
  const int bits = (std::string(t.tag) == "i" || std::string(t.tag) == "u") && short_int ? 16 : t.bits;
  std::vector<std::string> v = {"0", "1", "2", "3", "7", "8", "9", "10", "127", "128", "255"};
  auto add = [&](const std::string& s) { v.push_back(s); };
  const char* suffix = bits > 32 ? "ULL" : "UL";
  if (bits >= 16) {
    for (const char* s : {"32767", "32768", "65535", "256", "257", "1000", "3"}) add(std::string(s) + suffix);
  }
  if (bits >= 32) {
    for (const char* s : {"65536", "65537", "196605", "196606", "0x7fffffff", "0x80000000", "0xffffffff",
                          "0x12345678", "0xfffeffff", "8323200", "8323201"})
      add(std::string(s) + suffix);
  }
  if (bits >= 64) {
    for (const char* s : {"0x100000000", "0x7fffffffffffffff", "0x8000000000000000", "0xffffffffffffffff",
                          "0x123456789abcdef0", "0xffffffff00000001"})
      add(std::string(s) + suffix);
  }
  // All reinterpreted as the type: the negative edges appear through the
  // unsigned forms (0xff.. is -1, 0x80.. the minimum).
  std::vector<std::string> out;
  for (const std::string& s : v) out.push_back(fmt::format("({})({})", t.name, s));
  if (t.is_signed) {
    out.push_back(fmt::format("({})-1", t.name));
    out.push_back(fmt::format("({})-2", t.name));
    out.push_back(fmt::format("({})-128", t.name));
    out.push_back(fmt::format("({})-32768", t.name));
  }
  return out;
}

const CType kTypes[] = {
      {"signed char", "sc", true, 8},   {"unsigned char", "uc", false, 8}, {"short", "s", true, 16},
      {"unsigned short", "us", false, 16}, {"int", "i", true, 32},          {"unsigned", "u", false, 32},
      {"long", "l", true, 32},          {"unsigned long", "ul", false, 32}, {"long long", "ll", true, 64},
      {"unsigned long long", "ull", false, 64}};

// The table of one type: its operators, unary operators and casts to every
// type. One program a type keeps each program's code small.
// With 16-bit int (-mshort) there is no gcc reference: the program then
// names its types through typedefs and its 16-bit operations through OP16,
// which the host's build (RIG_HOST) turns into the same values computed
// wide and cut back to 16 bits.
const char* kShortPrelude = R"(#ifdef RIG_HOST
typedef short t_i;
typedef unsigned short t_u;
typedef int t_l;
typedef unsigned int t_ul;
#define OP16(P, a, op, b) ((P)((long)(a) op (long)(b)))
#else
typedef int t_i;
typedef unsigned t_u;
typedef long t_l;
typedef unsigned long t_ul;
#define OP16(P, a, op, b) ((a) op (b))
#endif
typedef signed char t_sc;
typedef unsigned char t_uc;
typedef short t_s;
typedef unsigned short t_us;
typedef long long t_ll;
typedef unsigned long long t_ull;
)";

std::string generate(bool short_int, const CType& t) {
  auto name_of = [&](const CType& u) { return short_int ? std::string("t_") + u.tag : std::string(u.name); };
  const std::string tn = name_of(t);
  std::string c = std::string("#include \"rig_print.h\"\n") + (short_int ? kShortPrelude : "") +
                  "\nstatic unsigned long long h;\n"
                  "static void mix(unsigned long long v) { h = h * 1000003ULL + v; }\n"
                  "static void line(const char *label) { show64(label, h); h = 0; }\n\n";
  // The binary operators with their definedness guards on (a, b) in type T
  // after the usual conversions (P is the promoted type, computed as long
  // long where it fits, so the guard itself never overflows).
  struct Op {
    const char* sym;
    const char* tag;
  };
  static const Op kOps[] = {{"+", "add"}, {"-", "sub"}, {"*", "mul"}, {"/", "div"}, {"%", "rem"},
                            {"<<", "shl"}, {">>", "shr"}, {"&", "and"}, {"|", "or"},  {"^", "xor"},
                            {"==", "eq"}, {"!=", "ne"},  {"<", "lt"},  {"<=", "le"}, {">", "gt"},
                            {">=", "ge"}};
  std::string main = "int main(void) {\n  unsigned i, j;\n";
  {
    const int bits = (std::string(t.tag) == "i" || std::string(t.tag) == "u") && short_int ? 16 : t.bits;
    std::vector<std::string> vals = edge_values(t, short_int);
    if (short_int)
      for (std::string& v : vals) v = "(" + tn + ")" + v.substr(v.find(')') + 1);
    c += fmt::format("static volatile {} v_{}[] = {{", tn, t.tag);
    for (std::size_t k = 0; k < vals.size(); ++k) c += (k ? ", " : "") + vals[k];
    c += "};\n";
    // The promoted type of T op T: int unless T is at least as wide.
    const bool promoted = bits < (short_int ? 16 : 32);
    const std::string ptype = promoted ? (short_int ? "t_i" : "int") : tn;
    const bool psigned = promoted || t.is_signed;
    const int pbits = promoted ? (short_int ? 16 : 32) : bits;
    // Signed results must stay within the promoted type's range: check in
    // long long for widths up to 32, by the operands' signs for 64.
    const std::string pmax = pbits == 16 ? "32767LL" : pbits == 32 ? "2147483647LL" : "0x7fffffffffffffffLL";
    const std::string pmin = "(-" + pmax + " - 1)";
    for (const Op& op : kOps) {
      std::string fn = fmt::format("op_{}_{}", t.tag, op.tag);
      const std::string sop = op.sym;
      std::string guard = "1";
      if (sop == "/" || sop == "%") {
        guard = psigned ? fmt::format("b != 0 && !((long long)a == {} && (long long)b == -1)", pmin) : "b != 0";
      } else if (sop == "<<" || sop == ">>") {
        guard = fmt::format("(long long)b >= 0 && (long long)b < {}", pbits);
        if (sop == "<<" && psigned) guard += " && (long long)a >= 0 && (pbits_shift_fits(a, b))";
      } else if (psigned && (sop == "+" || sop == "-" || sop == "*")) {
        if (pbits <= 32) {
          guard = fmt::format("((long long)a {} (long long)b) <= {} && ((long long)a {} (long long)b) >= {}", sop, pmax,
                              sop, pmin);
        } else if (sop == "+") {
          guard = "(b >= 0) ? (a <= 0x7fffffffffffffffLL - b) : (a >= (-0x7fffffffffffffffLL - 1) - b)";
        } else if (sop == "-") {
          guard = "(b >= 0) ? (a >= (-0x7fffffffffffffffLL - 1) + b) : (a <= 0x7fffffffffffffffLL + b)";
        } else {
          guard = "(a == 0 || b == 0) || ((a > 0 ? a : -a) < 0x40000000LL && (b > 0 ? b : -b) < 0x40000000LL && a != (-0x7fffffffffffffffLL - 1) && b != (-0x7fffffffffffffffLL - 1))";
        }
      }
      if (guard.find("pbits_shift_fits") != std::string::npos) {
        // a << b fits when a < 2^(bits - 1 - b).
        guard.replace(guard.find("pbits_shift_fits(a, b)"), std::string("pbits_shift_fits(a, b)").size(),
                      fmt::format("(unsigned long long)a < (1ULL << ({} - 1 - (int)b))", pbits));
      }
      c += fmt::format("static int ok_{0}({1} a, {1} b) {{ return {2}; }}\n", fn, tn, guard);
      const bool compare = sop == "==" || sop == "!=" || sop == "<" || sop == "<=" || sop == ">" || sop == ">=";
      // A 16-bit operation, which the host computes wide and cuts back.
      auto op16 = [&](const std::string& a, const std::string& b) {
        return short_int && pbits == 16 ? fmt::format("OP16({}, {}, {}, {})", compare ? "int" : ptype, a, sop, b)
                                        : fmt::format("({} {} {})", a, sop, b);
      };
      c += fmt::format("static {2} {0}({1} a, {1} b) {{ return {3}; }}\n", fn, tn, compare ? "int" : ptype,
                       short_int ? op16("a", "b") : "a " + sop + " b");
      main += fmt::format(
          "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i)\n"
          "    for (j = 0; j < sizeof v_{0} / sizeof v_{0}[0]; ++j)\n"
          "      if (ok_{1}(v_{0}[i], v_{0}[j])) mix((unsigned long long){1}(v_{0}[i], v_{0}[j]));\n",
          t.tag, fn);
      // The same with constant right operands.
      for (std::size_t k = 0; k < vals.size(); k += 4)
        main += fmt::format(
            "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i)\n"
            "    if (ok_{1}(v_{0}[i], {2})) mix((unsigned long long){3});\n",
            t.tag, fn, vals[k], op16(fmt::format("v_{}[i]", t.tag), vals[k]));
      main += fmt::format("  line(\"{}\");\n", fn);
    }
    // Unary operators (a 16-bit result cut back to its type, for the host).
    const std::string cut = short_int && pbits == 16 ? "(" + ptype + ")" : "";
    main += fmt::format(
        "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i) {{\n"
        "    {1} a = v_{0}[i];\n"
        "    mix((unsigned long long){3}~a);\n    mix((unsigned long long)!a);\n"
        "    if ({2}) mix((unsigned long long){3}-a);\n  }}\n  line(\"unary_{0}\");\n",
        t.tag, tn, psigned && !promoted ? fmt::format("(long long)a != {}", pmin) : std::string("1"), cut);
    // Casts to every other type.
    for (const CType& u : kTypes)
      main += fmt::format(
          "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i) mix((unsigned long long)({1})v_{0}[i]);\n",
          t.tag, name_of(u));
    main += fmt::format("  line(\"casts_{}\");\n", t.tag);
  }
  main += "  return 0;\n}\n";
  return c + "\n" + main;
}

// The floating-point tables: arithmetic, comparisons (as values and as
// branches, with their negations, which differ once a NaN takes part),
// negation and casts to and from every integer and floating type, each at
// the IEEE edges: signed zeros, infinities, a NaN, subnormals, the limits,
// the integer limits 2^31, 2^32 - 1 and 2^63 and rounding ties. A result
// folds into the line's hash by its bits, a NaN as one token whatever its
// sign and payload. LD names long double, so that a host build where
// da-zo's long double is a double (no FPU) says -DLD=double; RIG_FLUSH
// makes the host flush subnormal operands and results to signed zero as
// the fast soft-float variant does.
struct FType {
  const char* name;  // in the program (LD for long double)
  const char* tag;
  const char* suffix;  // of its literals
};

const FType kFloatTypes[] = {{"float", "f", "f"}, {"double", "d", ""}, {"LD", "ld", "L"}};

// `flush`: for the fast soft-float variant, which leaves out the one
// product that is subnormal before rounding and the smallest normal after
// it, where flushing depends on when tininess is judged.
std::vector<std::string> float_edges(const FType& t, bool flush) {
  const std::string s = t.suffix;
  std::vector<std::string> v;
  for (const char* x : {"0.0", "-0.0", "1.0", "-1.0", "0.5", "-0.5", "1.5", "2.5", "-2.5", "3.0", "0.1", "127.5",
                        "255.0", "256.0", "-128.0", "32767.0", "32768.0", "-32768.0", "65535.0", "65536.0",
                        "2147483647.0", "2147483648.0", "-2147483648.0", "-2147483649.0", "4294967295.0",
                        "4294967296.0", "3e9", "1e10", "0x1p63", "-0x1p63", "0x1p64", "0x1p-24", "0x1.000002p0",
                        "16777216.0", "16777217.0", "0x1.000001p0", "0x1.000003p0", "1e30", "1e-30",
                        "0x1.fffffep127", "0x1p-126", "0x1p-149", "-0x1p-149", "0x1.fffffcp-127"})
    v.push_back(x + s);
  if (std::string(t.tag) != "f")
    for (const char* x : {"9007199254740993.0", "0x1p-53", "0x1.0000000000001p0", "0x1.0000000000003p0", "1e300",
                          "-1e300", "1e-40", "1e-310", "0x1.fffffffffffffp1023", "0x1p-1022", "0x1p-1074",
                          "-0x1p-1074", "0x0.fffffffffffffp-1022", "0x1.fffffffffffffp-1"})
      if (!flush || std::string_view(x) != "0x1.fffffffffffffp-1") v.push_back(x + s);
  v.push_back(fmt::format("(1.0{0}/0.0{0})", s));
  v.push_back(fmt::format("(-1.0{0}/0.0{0})", s));
  v.push_back(fmt::format("(0.0{0}/0.0{0})", s));
  v.push_back(fmt::format("(1.0{0}/3.0{0})", s));
  // da-zo holds a long double constant as a double: a long double table
  // against gcc's extended constants takes the doubles those round to.
  if (std::string(t.tag) == "ld") {
    static const std::pair<const char*, const char*> kExact[] = {
        {"0.1L", "0x1.999999999999ap-4L"},       {"1e30L", "0x1.93e5939a08ceap+99L"},
        {"1e-30L", "0x1.4484bfeebc2ap-100L"},    {"1e300L", "0x1.7e43c8800759cp+996L"},
        {"-1e300L", "-0x1.7e43c8800759cp+996L"}, {"1e-40L", "0x1.16c262777579cp-133L"},
        {"1e-310L", "0x0.012688b70e62bp-1022L"}, {"9007199254740993.0L", "0x1p53L"},
        {"(1.0L/3.0L)", "0x1.5555555555555p-2L"}};
    for (std::string& x : v)
      for (const auto& [decimal, exact] : kExact)
        if (x == decimal) x = exact;
  }
  return v;
}

// The name of an integer type in the floating-point tables, whose host
// build has the 680x0's widths.
std::string exact_name(const CType& t) {
  const std::string tag = t.tag;
  return tag == "l" ? "long_t" : tag == "ul" ? "ulong_t" : t.name;
}

// Integer sources of the conversions to floating point: the integer
// table's edges and the ties of single and double rounding.
std::vector<std::string> int_to_float_edges(const CType& t) {
  std::vector<std::string> v;
  const std::string name = exact_name(t);
  for (const std::string& e : edge_values(t, false)) v.push_back("(" + name + ")" + e.substr(e.find(')') + 1));
  if (t.bits >= 32)
    for (const char* x : {"16777217UL", "16777219UL", "0x7fffffc0UL", "0x7fffff80UL", "0xffffff80UL", "0xffffffc0UL"})
      v.push_back(fmt::format("({})({})", name, x));
  if (t.bits >= 64)
    for (const char* x : {"0x20000000000001ULL", "0x20000000000003ULL", "0x7ffffffffffffe00ULL",
                          "0xfffffffffffff800ULL", "0xfffffffffffffc00ULL", "0x8000000000000400ULL"})
      v.push_back(fmt::format("({})({})", name, x));
  return v;
}

const char* kFloatPrelude = R"(#include "rig_print.h"

#ifndef LD
#define LD long double
#endif
typedef unsigned int u32_t;
typedef unsigned long long u64_t;
/* long is 32 bits on the 680x0, not on every host. */
#ifdef RIG_HOST
typedef int long_t;
typedef unsigned int ulong_t;
#else
typedef long long_t;
typedef unsigned long ulong_t;
#endif

static u64_t h;
static void mix(u64_t v) { h = h * 1000003ULL + v; }
static void line(const char *label) { show64(label, h); h = 0; }

#ifdef RIG_FLUSH
#define FLUSH 1
#else
#define FLUSH 0
#endif

static u32_t bits_f(float x) { union { float f; u32_t u; } b; b.f = x; return b.u; }
static u64_t bits_d(double x) { union { double f; u64_t u; } b; b.f = x; return b.u; }
static float from_f(u32_t u) { union { float f; u32_t u; } b; b.u = u; return b.f; }
static double from_d(u64_t u) { union { double f; u64_t u; } b; b.u = u; return b.f; }

/* A subnormal as the fast soft-float variant reads it: signed zero. */
static float in_f(float x) {
  u32_t u = bits_f(x);
  return FLUSH && (u & 0x7f800000u) == 0 ? from_f(u & 0x80000000u) : x;
}
static double in_d(double x) {
  u64_t u = bits_d(x);
  return FLUSH && (u & 0x7ff0000000000000ULL) == 0 ? from_d(u & 0x8000000000000000ULL) : x;
}
static LD in_ld(LD x) { return sizeof(LD) == 8 ? (LD)in_d((double)x) : x; }

static void raw_f(float x) {
  u32_t u = bits_f(x);
  mix((u & 0x7fffffffu) > 0x7f800000u ? 0x7fc00000u : u);
}
static void raw_d(double x) {
  u64_t u = bits_d(x);
  mix((u & 0x7fffffffffffffffULL) > 0x7ff0000000000000ULL ? 0x7ff8000000000000ULL : u);
}
/* A long double that a double holds exactly folds as that double, so the
   casts of the float and double tables agree with a host whose long double
   has another layout; the rest by the 68881's extended format. */
static void raw_ld(LD x) {
  if (x != x) {
    mix(0x7ff8000000000000ULL);
  } else if (sizeof(LD) == 8 || (LD)(double)x == x) {
    raw_d((double)x);
  } else {
    /* Sign and exponent, a pad word, then the 64-bit mantissa with its
       explicit integer bit. */
    union { LD f; unsigned char c[16]; } b;
    u64_t m = 0;
    int k;
    b.f = x;
    for (k = 4; k < 12; ++k) m = (m << 8) | b.c[k];
    mix(((unsigned)b.c[0] << 8) | b.c[1]);
    mix(m);
  }
}
static void mix_f(float x) { raw_f(in_f(x)); }
static void mix_d(double x) { raw_d(in_d(x)); }
static void mix_ld(LD x) { raw_ld(in_ld(x)); }

)";

// With an FPU the conversions between floating point and 64-bit integers
// are refused (they go through the software routines only), so those rows
// are left out there.
std::string generate_float(const FType& t, bool fpu, bool flush) {
  const std::string T = t.name, tag = t.tag;
  std::string c = kFloatPrelude;
  // Each line is a function of its own, so that no function grows large.
  std::string main;
  std::size_t rows = 0;
  auto open_row = [&] { main += fmt::format("static void row_{}(void) {{\n  unsigned i, j;\n", rows++); };
  auto close_row = [&](const std::string& label) { main += fmt::format("  line(\"{}\");\n}}\n", label); };
  // A line continued in the next function.
  auto split_row = [&] {
    main += "}\n";
    open_row();
  };
  const std::vector<std::string> vals = float_edges(t, flush);
  c += fmt::format("static volatile {} v_{}[] = {{", T, tag);
  for (std::size_t k = 0; k < vals.size(); ++k) c += (k ? ",\n  " : "\n  ") + vals[k];
  c += "};\n";
  const std::string n = fmt::format("sizeof v_{0} / sizeof v_{0}[0]", tag);
  // Arithmetic.
  struct Op {
    const char* sym;
    const char* tag;
  };
  static const Op kArith[] = {{"+", "add"}, {"-", "sub"}, {"*", "mul"}, {"/", "div"}};
  for (const Op& op : kArith) {
    const std::string fn = fmt::format("op_{}_{}", tag, op.tag);
    open_row();
    c += fmt::format("static {0} {1}({0} a, {0} b) {{ return a {2} b; }}\n", T, fn, op.sym);
    main += fmt::format(
        "  for (i = 0; i < {0}; ++i)\n    for (j = 0; j < {0}; ++j) mix_{1}({2}(in_{1}(v_{1}[i]), in_{1}(v_{1}[j])));\n",
        n, tag, fn);
    split_row();
    for (std::size_t k = 0; k < vals.size(); k += 3) {
      if (k && k % 30 == 0) split_row();
      main += fmt::format("  for (i = 0; i < {0}; ++i) mix_{1}(in_{1}(v_{1}[i]) {2} in_{1}({3}));\n", n, tag, op.sym,
                          vals[k]);
    }
    close_row(fn);
  }
  // Comparisons: as a value, as a branch and as a negated branch. The
  // comparison routine reads a subnormal as it is in both variants.
  static const Op kCmp[] = {{"==", "eq"}, {"!=", "ne"}, {"<", "lt"}, {"<=", "le"}, {">", "gt"}, {">=", "ge"}};
  for (const Op& op : kCmp) {
    const std::string fn = fmt::format("cmp_{}_{}", tag, op.tag);
    open_row();
    c += fmt::format(
        "static int {1}({0} a, {0} b) {{ return a {2} b; }}\n"
        "static int br_{1}({0} a, {0} b) {{ if (a {2} b) return 3; return 5; }}\n"
        "static int nbr_{1}({0} a, {0} b) {{ if (!(a {2} b)) return 7; return 11; }}\n",
        T, fn, op.sym);
    main += fmt::format(
        "  for (i = 0; i < {0}; ++i)\n    for (j = 0; j < {0}; ++j) {{\n"
        "      {3} a = v_{1}[i], b = v_{1}[j];\n"
        "      mix({2}(a, b));\n      mix(br_{2}(a, b));\n      mix(nbr_{2}(a, b));\n    }}\n",
        n, tag, fn, T);
    split_row();
    for (std::size_t k = 0; k < vals.size(); k += 3) {
      if (k && k % 18 == 0) split_row();
      main += fmt::format(
          "  for (i = 0; i < {0}; ++i) {{\n    {4} a = v_{1}[i];\n    mix(a {2} {3});\n"
          "    if (a {2} {3}) mix(13);\n  }}\n",
          n, tag, op.sym, vals[k], T);
    }
    close_row(fn);
  }
  // Negation, the truth value and a stored copy (no arithmetic routine
  // reads a subnormal here, so it stays).
  open_row();
  main += fmt::format(
      "  for (i = 0; i < {0}; ++i) {{\n    {2} a = v_{1}[i];\n    raw_{1}(-a);\n    mix(!a);\n"
      "    v_{1}[0] = a;\n    raw_{1}(v_{1}[0]);\n    v_{1}[0] = 0.0;\n  }}\n",
      n, tag, T);
  close_row("unary_" + tag);
  // To every integer type where C defines the result (the value truncated
  // lies in the type's range; a NaN is outside every range).
  open_row();
  for (const CType& u : kTypes) {
    if (fpu && u.bits == 64) continue;
    const std::string lo = u.is_signed ? fmt::format("-0x1p{}", u.bits - 1) : std::string("-1.0");
    const std::string hi = fmt::format("0x1p{}", u.is_signed ? u.bits - 1 : u.bits);
    // Signed 64-bit: -2^63 itself is exact; for the narrower signed types
    // the bound below is -2^(n-1) - 1, exact in every format here.
    const std::string lower =
        u.is_signed && u.bits == 64 ? fmt::format("a >= {}", lo) : u.is_signed ? fmt::format("a > {} - 1.0", lo)
                                                                                 : fmt::format("a > {}", lo);
    main += fmt::format(
        "  for (i = 0; i < {0}; ++i) {{\n    {2} a = in_{1}(v_{1}[i]);\n"
        "    if ({3} && a < {4}) mix((u64_t)({5})a);\n  }}\n",
        n, tag, T, lower, hi, exact_name(u));
  }
  close_row("to_int_" + tag);
  // To and from the floating types.
  open_row();
  // A conversion between double and long double, which share a format
  // without an FPU, calls no routine, so nothing flushes there.
  for (const FType& u : kFloatTypes) {
    const bool routine = (tag == "f") != (std::string(u.tag) == "f");
    main += fmt::format("  for (i = 0; i < {0}; ++i) {4}_{2}(({3}){5}(v_{1}[i]));\n", n, tag, u.tag, u.name,
                        routine ? "mix" : "raw", routine ? "in_" + tag : "");
  }
  close_row("to_float_" + tag);
  open_row();
  for (const CType& u : kTypes) {
    if (fpu && u.bits == 64) continue;
    const std::vector<std::string> iv = int_to_float_edges(u);
    std::string arr = fmt::format("static volatile {} w_{}_{}[] = {{", exact_name(u), tag, u.tag);
    for (std::size_t k = 0; k < iv.size(); ++k) arr += (k ? ", " : "") + iv[k];
    c += arr + "};\n";
    main += fmt::format(
        "  for (i = 0; i < sizeof w_{0}_{1} / sizeof w_{0}_{1}[0]; ++i) mix_{0}(({2})w_{0}_{1}[i]);\n", tag, u.tag,
        T);
  }
  close_row("from_int_" + tag);
  main += "int main(void) {\n";
  for (std::size_t r = 0; r < rows; ++r) main += fmt::format("  row_{}();\n", r);
  main += "  return 0;\n}\n";
  return c + "\n" + main;
}

struct TableCase {
  std::string name;
  test_support::CDiffBuild build;
  bool short_int;
  std::size_t type;
  bool slice = false;  // run without KZ_LONG_TESTS
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class OperatorTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(OperatorTable, ResultsEqualGccBuild) {
  if (!test_support::c_diff_available() || !fs::exists(kDazo)) GTEST_SKIP() << "needs gcc, the qemu rig and da-zo";
  const TableCase& c = GetParam();
  if (!c.slice && !test_support::long_runs()) GTEST_SKIP() << "outside the default slice (KZ_LONG_TESTS=1 runs it)";
  test_support::TempDir dir("kz_operator_table");
  const std::string src = dir.write("table.c", generate(c.short_int, kTypes[c.type]));
  auto run = test_support::run_c_diff(kDazo, src, c.build);
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_EQ(run.output, run.reference);
}

// Every type for the 68000 at -O2 and the 68020 at -O0, and the other two
// corners for the widest types; with -mshort, every type at both corners
// against the host's 16-bit-int values (the cross libgcc is built for
// 32-bit int, and gcc's -mshort programs crash in it).
std::vector<TableCase> table_cases() {
  std::vector<TableCase> out;
  for (std::size_t t = 0; t < std::size(kTypes); ++t) {
    const std::string tag = kTypes[t].tag;
    out.push_back({tag + "_m68000_O2", {"68000", "-O2", "", ""}, false, t});
    out.push_back({tag + "_m68020_O0", {"68020", "-O0", "", ""}, false, t});
    if (kTypes[t].bits == 64) {
      out.push_back({tag + "_m68000_O0", {"68000", "-O0", "", ""}, false, t});
      out.push_back({tag + "_m68020_O2", {"68020", "-O2", "", ""}, false, t});
    }
    for (const char* cpu : {"68000", "68020"}) {
      TableCase c{tag + "_m" + cpu + (std::string(cpu) == "68000" ? "_O2" : "_O0") + "_short",
                  {cpu, std::string(cpu) == "68000" ? "-O2" : "-O0", "-mshort", ""}, true, t};
      c.build.host_reference = true;
      out.push_back(c);
    }
  }
  // The default slice: signed char and int on the 68000 at -O2, unsigned
  // short and unsigned long on the 68020 at -O0, long long on the 68000 at
  // -O0 (its helpers).
  for (TableCase& c : out)
    for (const char* n : {"sc_m68000_O2", "i_m68000_O2", "us_m68020_O0", "ul_m68020_O0", "ll_m68000_O0",
                          "i_m68000_O2_short", "u_m68020_O0_short"})
      if (c.name == n) c.slice = true;
  return out;
}

INSTANTIATE_TEST_SUITE_P(Builds, OperatorTable, ::testing::ValuesIn(table_cases()),
                         [](const ::testing::TestParamInfo<TableCase>& i) { return i.param.name; });

struct FloatCase {
  std::string name;
  test_support::CDiffBuild build;
  std::size_t type;
  bool slice = false;  // run without KZ_LONG_TESTS
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatTable : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTable, ResultsEqualReference) {
  if (!test_support::c_diff_available() || !fs::exists(kDazo)) GTEST_SKIP() << "needs gcc, the qemu rig and da-zo";
  const FloatCase& c = GetParam();
  if (!c.slice && !test_support::long_runs()) GTEST_SKIP() << "outside the default slice (KZ_LONG_TESTS=1 runs it)";
  test_support::TempDir dir("kz_float_table");
  const std::string src = dir.write("table.c", generate_float(kFloatTypes[c.type], c.build.float_mode == "--hard-float", c.build.fast_soft_float));
  auto run = test_support::run_c_diff(kDazo, src, c.build);
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_EQ(run.output, run.reference);
}

// Without an FPU every table is the host's IEEE arithmetic (long double
// being a double); with one, float still is (an extended result rounds to
// single exactly as a single operation would), while double and long
// double are gcc's 68881 build, whose extended intermediates da-zo's share.
std::vector<FloatCase> float_cases() {
  struct Build {
    const char* tag;
    const char* cpu;
    const char* level;
    const char* options;
    bool fpu;
    bool fast;
  };
  static const Build kBuilds[] = {
      {"m68000_O0", "68000", "-O0", "", false, false},       {"m68000_O2", "68000", "-O2", "", false, false},
      {"m68030_O2", "68030", "-O2", "", false, false},       {"m68000_fast_O2", "68000", "-O2", "", false, true},
      {"m68000_cdecl_O2", "68000", "-O2", "--abi cdecl", false, false},
      {"m68000_purec_O0", "68000", "-O0", "--abi purec", false, false},
      {"m68020_fpu_O0", "68020", "-O0", "", true, false},  {"m68020_fpu_O2", "68020", "-O2", "", true, false},
      {"m68040_fpu_O2", "68040", "-O2", "", true, false},  {"m68060_fpu_O0", "68060", "-O0", "", true, false},
      {"m68020_fpu_purec_O2", "68020", "-O2", "--abi purec", true, false},
      {"m68020_fpu_cdecl_O0", "68020", "-O0", "--abi cdecl", true, false}};
  std::vector<FloatCase> out;
  for (std::size_t t = 0; t < std::size(kFloatTypes); ++t)
    for (const Build& b : kBuilds) {
      FloatCase c{std::string(kFloatTypes[t].tag) + "_" + b.tag, {b.cpu, b.level, b.options, "-m68881"}, t};
      c.build.float_mode = b.fpu ? "--hard-float" : "--soft-float";
      c.build.fast_soft_float = b.fast;
      c.build.host_reference = !b.fpu || t == 0;
      if (!b.fpu) c.build.host_options = "-DLD=double";
      if (b.fast) c.build.host_options += " -DRIG_FLUSH";
      out.push_back(c);
    }
  // The default slice: each type once, with and without an FPU, and the
  // fast soft-float variant.
  for (FloatCase& c : out)
    for (const char* n : {"f_m68000_O2", "d_m68000_fast_O2", "d_m68020_fpu_O2", "ld_m68040_fpu_O2"})
      if (c.name == n) c.slice = true;
  return out;
}

INSTANTIATE_TEST_SUITE_P(Builds, FloatTable, ::testing::ValuesIn(float_cases()),
                         [](const ::testing::TestParamInfo<FloatCase>& i) { return i.param.name; });

}  // namespace
