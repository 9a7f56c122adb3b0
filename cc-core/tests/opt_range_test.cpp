// Value ranges and the folds that read them, IR files in: each case prints
// the function-wide range of every value, the facts of every block, and the
// function after the comparison fold and, separately, after the branch fold.
//
// A case names read-only tables as header lines
// "; domain NAME WIDTH LO HI" (WIDTH one of i8 u8 i16 u16 i32 u32) and the
// known range of a parameter as "; param FN %N LO HI".
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/range/range_facts.hpp"
#include "opt/range/range_folds.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// The two int64 extremes print as words, so an end without a limit reads as "min" or "max" in the
// expected output.
std::string bound(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::min()) return "min";
  if (v == std::numeric_limits<std::int64_t>::max()) return "max";
  return std::to_string(v);
}
// An inverted pair stands for the empty range: {5, 4} prints "empty", while {7, 7} prints "[7,
// 7]".
std::string text(ValueRange r) {
  if (r.lo > r.hi) return "empty";
  return fmt::format("[{}, {}]", bound(r.lo), bound(r.hi));
}
// Hash map order is not stable, so rows are sorted by value id to keep the expected text the same
// from run to run.
std::string sorted_ranges(const HashMap<ValId, ValueRange>& m) {
  std::vector<std::pair<ValId, ValueRange>> rows(m.begin(), m.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [v, r] : rows) out += fmt::format(" %{}={}", v, text(r));
  return out;
}

// Functions without blocks are skipped. A function that verifies adds no text, so errors show up
// as extra comment lines after the dump.
std::string opt_range_verify_text(const IrModule& m) {
  std::string out;
  for (const auto& f : m.functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; {}: {}\n", f.name, e);
  return out;
}

// Bad header lines add to error one line each; an empty error means the case may go on.
struct Header {
  range::ReadonlyIntegerDomains domains;
  std::string error;
};

// Domains are returned, but parameter ranges are written straight into the functions of m. This
// must therefore run before the analysis and before the module is copied for the folds.
Header opt_range_apply_header(IrModule& m, const std::string& input) {
  Header h;
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key;
    w >> semi >> key;
    // The semicolon has to be a word of its own, which skips plain IR lines.
    if (semi != ";") continue;
    if (key == "domain") {
      std::string name, width;
      std::int64_t lo, hi;
      w >> name >> width >> lo >> hi;
      // The entry is created on first mention, so several lines naming one table fill in different
      // widths of the same domain.
      range::IntegerDomain& d = h.domains[name];
      const ValueRange r{lo, hi};
      if (width == "i8") d.i8 = r;
      else if (width == "u8") d.u8 = r;
      else if (width == "i16") d.i16 = r;
      else if (width == "u16") d.u16 = r;
      else if (width == "i32") d.i32 = r;
      else if (width == "u32") d.u32 = r;
      else h.error += "bad width " + width + "\n";
    } else if (key == "param") {
      std::string fn, val;
      std::int64_t lo, hi;
      w >> fn >> val >> lo >> hi;
      auto f = std::find_if(m.functions.begin(), m.functions.end(), [&](const IrFunction& x) { return x.name == fn; });
      // A usable value name needs "%" and at least one more character; a missing name leaves val
      // empty and is caught here too.
      if (f == m.functions.end() || val.size() < 2) {
        h.error += "bad param line " + line + "\n";
        continue;
      }
      // "%12" loses its first character and becomes id 12.
      f->range_facts.get()[static_cast<ValId>(std::stoul(val.substr(1)))] = ValueRange{lo, hi};
    }
  }
  return h;
}

std::string range_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  Header h = opt_range_apply_header(*m, c.input);
  if (!h.error.empty()) return h.error;
  std::string out;
  for (const auto& f : m->functions) {
    const range::RangeFacts r = range::analyze_ranges(f, h.domains);
    out += fmt::format("fn {}:\n  values:{}\n", f.name, sorted_ranges(r.value_ranges));
    // The number printed is the index into block_facts; blocks without facts get no line.
    for (std::size_t b = 0; b < r.block_facts.size(); ++b)
      if (!r.block_facts[b].empty()) out += fmt::format("  block {}:{}\n", b, sorted_ranges(r.block_facts[b]));
  }
  // Each fold starts from its own copy, so nothing the comparison fold rewrites reaches the branch
  // fold. The folds are not handed h.domains: domain lines affect just the analysis printed above,
  // while parameter ranges travel inside the functions.
  IrModule a = *m, b = *m;
  std::string changed;
  for (auto& f : a.functions) changed += fmt::format(" {}={}", f.name, fold::fold_range_comparisons(f));
  out += "; fold_range_comparisons" + changed + "\n" + ir::dump_module(a) + opt_range_verify_text(a);
  OptFlags o;
  o.level = 2;
  // The string is reused; without this the first fold's results would be repeated under the second
  // heading.
  changed.clear();
  for (auto& f : b.functions) changed += fmt::format(" {}={}", f.name, fold::fold_range_branches(f, o));
  out += "; fold_range_branches" + changed + "\n" + ir::dump_module(b) + opt_range_verify_text(b);
  return out;
}

// An empty want means the two ranges leave the outcome open.
struct CompareCase {
  IrBinOp op;
  IrType ty;
  ValueRange lhs, rhs;
  std::optional<bool> want;
};

TEST(RangeDecisions, ComparisonsDecidedByTwoRanges) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::optional<bool> none;
  // For "less than", {0, 3} against {4, 9} is true because 3 < 4, and {4, 9} against {0, 4} is
  // false because even 4 < 4 fails. {0, 5} against {3, 9} stays open: 0 < 3 holds but 5 < 3 does
  // not. Equality of {0, 5} and {5, 9} is open as well, since they share 5.
  const CompareCase cases[] = {
      {IrBinOp::CmpLt, IrType::I32, {0, 3}, {4, 9}, true},
      {IrBinOp::CmpLt, IrType::I32, {4, 9}, {0, 4}, false},
      {IrBinOp::CmpLt, IrType::I32, {0, 5}, {3, 9}, none},
      {IrBinOp::CmpLe, IrType::I16, {0, 4}, {4, 9}, true},
      {IrBinOp::CmpGt, IrType::I8, {5, 9}, {0, 4}, true},
      {IrBinOp::CmpGe, IrType::U16, {0, 3}, {4, 4}, false},
      {IrBinOp::CmpEq, IrType::I32, {7, 7}, {7, 7}, true},
      {IrBinOp::CmpNe, IrType::I32, {7, 7}, {7, 7}, false},
      {IrBinOp::CmpEq, IrType::I32, {0, 3}, {4, 9}, false},
      {IrBinOp::CmpNe, IrType::I32, {0, 3}, {4, 9}, true},
      {IrBinOp::CmpEq, IrType::I32, {0, 5}, {5, 9}, none},
      // Ranges reaching outside the type, floats and empty ranges decide nothing.
      {IrBinOp::CmpLt, IrType::U8, {0, 256}, {300, 400}, none},
      {IrBinOp::CmpLt, IrType::U64, {-1, -1}, {0, 0}, none},
      {IrBinOp::CmpLt, IrType::U64, {0, 9}, {10, kMax}, true},
      {IrBinOp::CmpLt, IrType::F64, {0, 3}, {4, 9}, none},
      {IrBinOp::CmpLt, IrType::I32, {5, 4}, {4, 9}, none},
      {IrBinOp::Add, IrType::I32, {0, 3}, {4, 9}, none},
  };
  // An empty optional differs from one holding false, so "undecided" cannot pass for "decided
  // false".
  for (const auto& c : cases)
    EXPECT_EQ(range::decide_comparison(c.op, c.ty, c.lhs, c.rhs), c.want)
        << static_cast<int>(c.op) << " " << text(c.lhs) << " " << text(c.rhs);
}

struct BranchCase {
  IrType ty;
  ValueRange r;
  std::optional<BlockId> want;
};

TEST(RangeDecisions, BranchesDecidedByTheConditionsRange) {
  const std::optional<BlockId> none;
  // A range without zero takes target 1, exactly zero takes target 2, and a range holding both,
  // such as {-3, 5}, decides nothing. The U8 case is decided although its range lies outside the
  // type, unlike in the comparisons. The I64, U64 and Ptr conditions stay undecided even where the
  // range alone would settle them.
  const BranchCase cases[] = {
      {IrType::I32, {1, 7}, 1}, {IrType::I32, {0, 0}, 2},   {IrType::I32, {-3, 5}, none},
      {IrType::I32, {0, 7}, none}, {IrType::I32, {5, 4}, none}, {IrType::U8, {-9, -1}, 1},
      {IrType::I64, {1, 7}, none}, {IrType::U64, {0, 0}, none}, {IrType::Ptr, {1, 7}, none},
  };
  for (const auto& c : cases) {
    IrFunction f;
    f.value_types[9] = c.ty;
    IrBlock b;
    b.term = term::Br{IrOperand::v(9), 1, 2};
    // Block 0 gets an empty set of facts, which leaves the function-wide range of %9 as the one
    // fact to decide from. The id must match the branch operand and the value_types entry.
    range::RangeFacts facts;
    facts.block_facts.resize(1);
    facts.value_ranges[9] = c.r;
    auto d = fold::decide_branch_by_range(f.value_types, facts, 0, b);
    EXPECT_EQ(d ? std::optional<BlockId>(d->target) : none, c.want) << text(c.r);
  }
  // A constant condition has no value id to look up a range by, so it is declined here even though
  // 1 is nonzero.
  IrBlock on_constant;
  on_constant.term = term::Br{IrOperand::c(1), 1, 2};
  EXPECT_FALSE(fold::decide_branch_by_range({}, range::RangeFacts{{{}}, {}}, 0, on_constant));
}

KZ_GOLDEN_SUITE(OptRange, KZ_TEST_DATA_DIR "/opt/range", ".ir", range_case);

}  // namespace
}  // namespace cc_core
