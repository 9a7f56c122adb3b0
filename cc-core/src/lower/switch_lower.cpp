// Switch statements. Before the body is lowered a scan finds every case and
// default label that belongs to the switch (through blocks, if, loops and
// labelled statements, so Duff's device and `L: case 1:` work) and gives
// each chain of directly nested case labels one block; the switch then ends
// the current block with one multi-way branch (a compare chain for 64-bit
// values) and the labels, wherever they stand in the body, continue in
// their blocks.
//
// Case values are converted to the promoted type of the controlling
// expression, as C compares them, before duplicates are looked for and the
// arms are built. A GNU range label is one node; a short range becomes one
// arm per value, a longer one is tested before the multi-way branch with
// one unsigned compare, (x - lo) <= (hi - lo), so neither memory nor IR
// grows with the range's width.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/sema.hpp"
#include "lower/body.hpp"

namespace cc_core::lower::body {

using namespace types;

namespace {

// The statement a chain of directly nested case labels labels.
const ast::Stmt& after_case_chain(const ast::Stmt& s) {
  const ast::Stmt* cur = &s;
  while (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind)) cur = &*c->stmt;
  return *cur;
}

// The larger of a named object's type alignment and its declared one.
std::optional<std::uint32_t> declared_alignment(Body& B, const ast::Expr& e) {
  const auto* v = std::get_if<ast::VarRef>(&e.kind);
  if (!v) return std::nullopt;
  const scope::ScopeEntry* s = scope::lookup(B.st.fctx->names, v->ref());
  if (!s) return std::nullopt;
  std::uint32_t a = sema::type_align(ctx(B), sema::resolve_type(ctx(B), s->type));
  return std::max<std::uint32_t>(std::max(a, s->align.value_or(1)), 1);
}

// The value of a written label.
std::optional<std::int64_t> case_label_value(Body& B, const ast::CaseStmt& c) {
  const ast::Expr& e = *c.value;
  if (const auto* al = std::get_if<ast::AlignofExpr>(&e.kind)) {
    if (const auto* x = std::get_if<Box<ast::Expr>>(&al->operand)) {
      if (auto a = declared_alignment(B, **x)) return *a;
      return sema::type_align(ctx(B), type_of(B, **x));
    }
  }
  return eval_constant(e, ctx(B));
}

std::uint32_t type_bits(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::U8:
      return 8;
    case IrType::I16:
    case IrType::U16:
      return 16;
    case IrType::I64:
    case IrType::U64:
      return 64;
    default:
      return 32;
  }
}

// A value converted to an integer type of `bits` width and the signedness.
std::int64_t wrap_to(std::int64_t v, std::uint32_t bits, bool is_signed) {
  if (bits >= 64) return v;
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(v) & mask;
  if (is_signed && (u >> (bits - 1)) != 0) u |= ~mask;
  return static_cast<std::int64_t>(u);
}

bool fits(std::int64_t v, IrType t) {
  switch (t) {
    case IrType::I8:
      return v >= -128 && v <= 127;
    case IrType::I16:
      return v >= -32768 && v <= 32767;
    case IrType::U8:
      return v >= 0 && v <= 255;
    case IrType::U16:
      return v >= 0 && v <= 65535;
    default:
      return true;
  }
}

// Ranges of up to this many values become one arm per value. A 64-bit
// switch is a chain of compares, one per arm, so there a range test (one
// subtraction and one compare) pays off sooner.
constexpr std::uint64_t kExpandedRange = 64;
constexpr std::uint64_t kExpandedRange64 = 3;

// A range of case values in the promoted type's order, low <= high.
struct CaseRange {
  std::int64_t low;
  std::int64_t high;
  BlockId block;
};

struct CaseScan {
  std::vector<std::pair<std::int64_t, BlockId>> cases;
  std::vector<CaseRange> ranges;              // the ranges not expanded
  HashMap<const ast::Stmt*, BlockId> blocks;  // the head of each label chain
  std::optional<BlockId> default_bb;
};

// The values of an integer type of `bits` width and the signedness, in
// the order the case values are sorted in (64-bit values as signed ones).
std::pair<std::int64_t, std::int64_t> value_domain(std::uint32_t bits, bool is_signed) {
  if (bits >= 64) return {INT64_MIN, INT64_MAX};
  if (is_signed) return {-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
  return {0, (std::int64_t{1} << bits) - 1};
}

// Adds the range lo ... hi (lo <= hi as written) converted to the promoted
// type: one piece, or two when the conversion wraps it around the end of
// the type's values, or the whole type when it holds every value.
void add_range(CaseScan& out, std::int64_t lo, std::int64_t hi, std::uint32_t bits, bool is_signed,
               BlockId blk) {
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  const auto [dmin, dmax] = value_domain(bits, is_signed);
  if (bits >= 64) {
    out.ranges.push_back(CaseRange{lo, hi, blk});
  } else if (span >= (std::uint64_t{1} << bits) - 1) {
    out.ranges.push_back(CaseRange{dmin, dmax, blk});
  } else {
    const std::int64_t first = wrap_to(lo, bits, is_signed);
    const std::int64_t last = first + static_cast<std::int64_t>(span);  // no overflow: bits < 64
    if (last <= dmax) {
      out.ranges.push_back(CaseRange{first, last, blk});
    } else {
      out.ranges.push_back(CaseRange{first, dmax, blk});
      out.ranges.push_back(CaseRange{dmin, last - (dmax - dmin) - 1, blk});
    }
  }
}

// Finds the labels of one switch body in source order. Nested switches
// keep their own labels; statement expressions cannot be branched into.
void scan_cases(Body& B, const ast::Stmt& body, IrType promoted, bool promoted_signed,
                CaseScan& out) {
  const std::uint32_t bits = type_bits(promoted);
  const std::uint64_t expanded = bits >= 64 ? kExpandedRange64 : kExpandedRange;
  std::vector<const ast::Stmt*> work{&body};
  while (!work.empty()) {
    const ast::Stmt* s = work.back();
    work.pop_back();
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::BlockStmt>) {
            for (std::size_t i = k.items.size(); i-- > 0;)
              if (const auto* x = std::get_if<ast::Stmt>(&k.items[i])) work.push_back(x);
          } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
            if (k.otherwise) work.push_back(&**k.otherwise);
            work.push_back(&*k.then);
          } else if constexpr (std::is_same_v<K, ast::WhileStmt> ||
                               std::is_same_v<K, ast::DoWhileStmt> ||
                               std::is_same_v<K, ast::ForStmt>) {
            work.push_back(&*k.body);
          } else if constexpr (std::is_same_v<K, ast::LabelStmt>) {
            work.push_back(&*k.stmt);
          } else if constexpr (std::is_same_v<K, ast::CaseStmt>) {
            BlockId blk = ir::new_block(B.st.b);
            out.blocks.emplace(s, blk);
            const ast::Stmt* cur = s;
            auto add = [&](std::int64_t v) {
              out.cases.emplace_back(wrap_to(v, bits, promoted_signed), blk);
            };
            while (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind)) {
              if (!c->value) {
                const std::uint64_t span =
                    static_cast<std::uint64_t>(c->high) - static_cast<std::uint64_t>(c->low);
                // The range is low <= high in its bounds' common type, which
                // may be unsigned long long: step by the span.
                if (span < expanded)
                  for (std::uint64_t i = 0; i <= span; ++i)
                    add(static_cast<std::int64_t>(static_cast<std::uint64_t>(c->low) + i));
                else
                  add_range(out, c->low, c->high, bits, promoted_signed, blk);
              } else if (std::optional<std::int64_t> v = case_label_value(B, *c)) {
                add(*v);
              } else {
                stmt_error(B, *cur,
                           "case label does not reduce to an integer constant (C99 §6.8.4.2p3)");
                add(0);
              }
              cur = &*c->stmt;
            }
            work.push_back(cur);
          } else if constexpr (std::is_same_v<K, ast::DefaultStmt>) {
            if (out.default_bb) {
              stmt_error(B, *s, "multiple default labels in one switch (C99 §6.8.4.2p3)");
            } else {
              out.default_bb = ir::new_block(B.st.b);
              out.blocks.emplace(s, *out.default_bb);
            }
            work.push_back(&*k.stmt);
          }
        },
        s->kind);
  }
}

// Reports each value that two labels share, once, in ascending order; a
// long run of shared values (overlapping ranges) is one report. Values of
// an unsigned 64-bit switch are ordered as unsigned ones: their sign bit is
// flipped for the walk and back for the report.
void report_duplicates(Body& B, const CaseScan& scan, bool unsigned64) {
  const std::int64_t flip = unsigned64 ? INT64_MIN : 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  spans.reserve(scan.cases.size() + scan.ranges.size());
  for (const auto& c : scan.cases) spans.emplace_back(c.first ^ flip, c.first ^ flip);
  for (const CaseRange& r : scan.ranges) spans.emplace_back(r.low ^ flip, r.high ^ flip);
  const auto shown = [&](std::int64_t v) {
    return unsigned64 ? fmt::format("{}", static_cast<std::uint64_t>(v ^ flip)) : fmt::format("{}", v);
  };
  std::sort(spans.begin(), spans.end());
  // The shared runs come out ordered by their start; touching runs merge.
  std::vector<std::pair<std::int64_t, std::int64_t>> shared;
  std::int64_t reach = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto [lo, hi] = spans[i];
    if (i > 0 && lo <= reach) {
      const std::int64_t end = std::min(hi, reach);
      if (!shared.empty() && (lo == INT64_MIN || lo - 1 <= shared.back().second))
        shared.back().second = std::max(shared.back().second, end);
      else
        shared.emplace_back(lo, end);
    }
    reach = i == 0 ? hi : std::max(reach, hi);
  }
  for (const auto& [lo, hi] : shared) {
    if (static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) >= kExpandedRange) {
      diag::push_error(*B.st.sink, B.st.file, SourceLocation{0, 0, 0},
                       fmt::format("duplicate case values '{}' to '{}'", shown(lo), shown(hi)));
      continue;
    }
    for (std::int64_t v = lo;; ++v) {
      diag::push_error(*B.st.sink, B.st.file, SourceLocation{0, 0, 0},
                       fmt::format("duplicate case value '{}'", shown(v)));
      if (v == hi) break;
    }
  }
}

IrCastKind widening_kind(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::I16:
      return IrCastKind::Sext;
    case IrType::U8:
    case IrType::U16:
      return IrCastKind::Zext;
    case IrType::I64:
    case IrType::U32:
    case IrType::U64:
      return IrCastKind::Trunc;
    case IrType::F32:
    case IrType::F64:
    case IrType::F80:
      return IrCastKind::FloatToInt;
    case IrType::Ptr:
      return IrCastKind::PtrToInt;
    default:
      return IrCastKind::Bitcast;
  }
}

}  // namespace

bool contains_label(const ast::Stmt& root) {
  std::vector<const ast::Stmt*> work{&root};
  while (!work.empty()) {
    const ast::Stmt* s = work.back();
    work.pop_back();
    bool found = false;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::LabelStmt> || std::is_same_v<K, ast::CaseStmt> ||
                        std::is_same_v<K, ast::DefaultStmt>) {
            found = true;
          } else if constexpr (std::is_same_v<K, ast::BlockStmt>) {
            for (const auto& item : k.items)
              if (const auto* x = std::get_if<ast::Stmt>(&item)) work.push_back(x);
          } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
            work.push_back(&*k.then);
            if (k.otherwise) work.push_back(&**k.otherwise);
          } else if constexpr (std::is_same_v<K, ast::WhileStmt> ||
                               std::is_same_v<K, ast::DoWhileStmt> ||
                               std::is_same_v<K, ast::ForStmt> ||
                               std::is_same_v<K, ast::SwitchStmt>) {
            work.push_back(&*k.body);
          }
        },
        s->kind);
    if (found) return true;
  }
  return false;
}

void lower_switch(Body& B, const ast::SwitchStmt& sw) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  // The statement is a block of its own: a tag the controlling expression
  // declares is known in the case values and the body, and gone after.
  sema::push_type_scope(ctx(B));
  CType vt = type_of(B, *sw.value);
  IrType ty = value_ir_type(B, vt);
  IrOperand v = lower_expr_to(B, *sw.value, ty);
  declare_tags_in_expr(*sw.value, ctx(B));
  // Case values compare in the promoted type of the controlling value.
  IrType promoted = value_ir_type(B, sema::strip_enum_type(ctx(B), vt));
  const bool promoted_signed = !ir::is_integer_type(promoted) || ir::is_signed_type(promoted);
  BlockId exit = ir::new_block(b);

  CaseScan scan;
  scan_cases(B, *sw.body, promoted, promoted_signed, scan);

  report_duplicates(B, scan, type_bits(promoted) >= 64 && !promoted_signed);

  // The width the comparison is made in.
  IrType cmp = ty;
  if (ty == IrType::I8 || ty == IrType::I16 || ty == IrType::U8 || ty == IrType::U16) {
    bool all_fit = true;
    for (const auto& c : scan.cases) all_fit = all_fit && fits(c.first, ty);
    for (const CaseRange& r : scan.ranges) all_fit = all_fit && fits(r.low, ty) && fits(r.high, ty);
    if (!all_fit) cmp = IrType::I32;
  } else if (ty != IrType::I32 && ty != IrType::I64 && ty != IrType::U64) {
    cmp = IrType::I32;
  }
  if (cmp != ty) v = ir::emit_cast(b, widening_kind(ty), ty, cmp, v);
  const std::uint32_t cmp_bits = type_bits(cmp);

  std::vector<SwitchArm> arms;
  arms.reserve(scan.cases.size());
  for (const auto& [value, blk] : scan.cases)
    arms.push_back(SwitchArm{wrap_to(value, cmp_bits, ir::is_signed_type(cmp)), blk});
  std::stable_sort(arms.begin(), arms.end(),
                   [](const SwitchArm& x, const SwitchArm& y) { return x.value < y.value; });
  std::stable_sort(scan.ranges.begin(), scan.ranges.end(),
                   [](const CaseRange& x, const CaseRange& y) { return x.low < y.low; });
  const BlockId default_target = scan.default_bb.value_or(exit);
  if (block_open(B)) {
    // Each long range: (v - low) <= (high - low) unsigned, in the width of
    // the comparison, which holds every value of the range in order.
    const IrType range_ty = cmp_bits >= 64   ? IrType::U64
                            : cmp_bits == 32 ? IrType::U32
                            : cmp_bits == 16 ? IrType::U16
                                             : IrType::U8;
    const std::uint64_t all_ones =
        cmp_bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << cmp_bits) - 1;
    for (const CaseRange& r : scan.ranges) {
      const std::uint64_t span =
          static_cast<std::uint64_t>(r.high) - static_cast<std::uint64_t>(r.low);
      if (span == all_ones) {  // every value: the range is the only way on
        ir::set_jmp(b, r.block);
        break;
      }
      const std::int64_t low = wrap_to(r.low, cmp_bits, false);
      IrOperand off = v;
      if (low != 0)
        off = IrOperand::v(ir::emit_binop(b, IrBinOp::Sub, range_ty, v, IrOperand::c(low)));
      ValId in =
          ir::emit_binop(b, IrBinOp::CmpLe, range_ty, off,
                         IrOperand::c(wrap_to(static_cast<std::int64_t>(span), cmp_bits, false)));
      BlockId next = ir::new_block(b);
      ir::set_br(b, IrOperand::v(in), r.block, next);
      ir::switch_to_block(b, next);
    }
  }
  if (!block_open(B)) {
    // Not reached: nothing to dispatch.
  } else if (arms.empty()) {
    jump_if_open(B, default_target);
  } else if (cmp == IrType::I64 || cmp == IrType::U64) {
    for (const SwitchArm& arm : arms) {
      ValId eq = ir::emit_binop(b, IrBinOp::CmpEq, cmp, v, IrOperand::c(arm.value));
      BlockId next = ir::new_block(b);
      ir::set_br(b, IrOperand::v(eq), arm.target, next);
      ir::switch_to_block(b, next);
    }
    jump_if_open(B, default_target);
  } else {
    ir::set_switch(b, v, std::move(arms), default_target);
  }

  st.break_targets.push_back(exit);
  st.break_vla_depths.push_back(st.vla_scopes.size());
  st.case_maps.push_back(std::move(scan.blocks));
  st.switch_defaults.push_back(scan.default_bb);
  st.switch_stmt_expr_depths.push_back(st.stmt_expr_depth);
  // The body starts unreachable: only its labels lead into it.
  lower_unreached_statement(B, *sw.body);
  st.break_targets.pop_back();
  st.break_vla_depths.pop_back();
  st.case_maps.pop_back();
  st.switch_defaults.pop_back();
  st.switch_stmt_expr_depths.pop_back();
  jump_if_open(B, exit);
  ir::switch_to_block(b, exit);
  sema::pop_type_scope(ctx(B));
}

void lower_case_label(Body& B, const ast::Stmt& s) {
  LowerState& st = B.st;
  const bool is_case = std::holds_alternative<ast::CaseStmt>(s.kind);
  const ast::Stmt& labelled =
      is_case ? after_case_chain(s) : *std::get<ast::DefaultStmt>(s.kind).stmt;
  const char* word = is_case ? "case" : "default";
  if (st.case_maps.empty()) {
    stmt_error(B, s, fmt::format("{} label not within a switch statement (C99 §6.8.4.2p1)", word));
  } else if (st.stmt_expr_depth > st.switch_stmt_expr_depths.back()) {
    stmt_error(B, s,
               fmt::format("{} label inside a GNU statement expression; the enclosing switch "
                           "cannot branch into it",
                           word));
  } else if (auto it = st.case_maps.back().find(&s); it != st.case_maps.back().end()) {
    jump_if_open(B, it->second);
    ir::switch_to_block(st.b, it->second);
  }
  lower_statement(B, labelled, true);
}

}  // namespace cc_core::lower::body
