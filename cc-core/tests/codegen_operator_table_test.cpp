// Generated operator tables: every integer operator, comparison and cast of
// C on every integer type, with operands from volatile variables and as
// constants at each width's edge values, compiled by da-zo (68000 and
// 68020, -O0 and -O2) and by m68k-linux-gnu-gcc, run
// under qemu-m68k; each (type, operator) line folds its results into one
// hash, so a differing line names what went wrong. Rows C leaves undefined
// (division by zero, INT_MIN / -1, overflowing signed arithmetic, shifts
// past the width) are skipped by guards in the program itself.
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
std::string generate(bool short_int, const CType& t) {
  std::string c = "#include \"rig_print.h\"\n\nstatic unsigned long long h;\n"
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
    c += fmt::format("static volatile {} v_{}[] = {{", t.name, t.tag);
    for (std::size_t k = 0; k < vals.size(); ++k) c += (k ? ", " : "") + vals[k];
    c += "};\n";
    // The promoted type of T op T: int unless T is at least as wide.
    const bool promoted = bits < (short_int ? 16 : 32);
    const char* ptype = promoted ? "int" : t.name;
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
      c += fmt::format("static int ok_{0}({1} a, {1} b) {{ return {2}; }}\n", fn, t.name, guard);
      const bool compare = sop == "==" || sop == "!=" || sop == "<" || sop == "<=" || sop == ">" || sop == ">=";
      c += fmt::format("static {2} {0}({1} a, {1} b) {{ return a {3} b; }}\n", fn, t.name, compare ? "int" : ptype,
                       sop);
      main += fmt::format(
          "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i)\n"
          "    for (j = 0; j < sizeof v_{0} / sizeof v_{0}[0]; ++j)\n"
          "      if (ok_{1}(v_{0}[i], v_{0}[j])) mix((unsigned long long){1}(v_{0}[i], v_{0}[j]));\n",
          t.tag, fn);
      // The same with constant right operands.
      for (std::size_t k = 0; k < vals.size(); k += 4)
        main += fmt::format(
            "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i)\n"
            "    if (ok_{1}(v_{0}[i], {2})) mix((unsigned long long)(v_{0}[i] {3} {2}));\n",
            t.tag, fn, vals[k], sop);
      main += fmt::format("  line(\"{}\");\n", fn);
    }
    // Unary operators.
    main += fmt::format(
        "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i) {{\n"
        "    {1} a = v_{0}[i];\n"
        "    mix((unsigned long long)~a);\n    mix((unsigned long long)!a);\n"
        "    if ({2}) mix((unsigned long long)-a);\n  }}\n  line(\"unary_{0}\");\n",
        t.tag, t.name,
        psigned && !promoted ? fmt::format("(long long)a != {}", pmin) : std::string("1"));
    // Casts to every other type.
    for (const CType& u : kTypes)
      main += fmt::format(
          "  for (i = 0; i < sizeof v_{0} / sizeof v_{0}[0]; ++i) mix((unsigned long long)({1})v_{0}[i]);\n",
          t.tag, u.name);
    main += fmt::format("  line(\"casts_{}\");\n", t.tag);
  }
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
// corners for the widest types. (-mshort has no reference here: the cross
// libgcc is built for 32-bit int, and gcc's -mshort programs crash in it.)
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
  }
  // The default slice: signed char and int on the 68000 at -O2, unsigned
  // short and unsigned long on the 68020 at -O0, long long on the 68000 at
  // -O0 (its helpers).
  for (TableCase& c : out)
    for (const char* n : {"sc_m68000_O2", "i_m68000_O2", "us_m68020_O0", "ul_m68020_O0", "ll_m68000_O0"})
      if (c.name == n) c.slice = true;
  return out;
}

INSTANTIATE_TEST_SUITE_P(Builds, OperatorTable, ::testing::ValuesIn(table_cases()),
                         [](const ::testing::TestParamInfo<TableCase>& i) { return i.param.name; });

}  // namespace
