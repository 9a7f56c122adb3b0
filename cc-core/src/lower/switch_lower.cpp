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
// arms are built. A GNU range label is one node; the scan expands it into
// one case per value.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "cc-core/lower/const_eval.hpp"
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
  const scope::ScopeEntry* s = scope::lookup(B.st.fctx->names, v->name);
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

struct CaseScan {
  std::vector<std::pair<std::int64_t, BlockId>> cases;
  HashMap<const ast::Stmt*, BlockId> blocks;  // the head of each label chain
  std::optional<BlockId> default_bb;
};

// Finds the labels of one switch body in source order. Nested switches
// keep their own labels; statement expressions cannot be branched into.
void scan_cases(Body& B, const ast::Stmt& body, IrType promoted, bool promoted_signed,
                CaseScan& out) {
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
              out.cases.emplace_back(wrap_to(v, type_bits(promoted), promoted_signed), blk);
            };
            while (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind)) {
              if (!c->value) {
                ast::for_each_range_value(*c, add);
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

// Reports each value that occurs more than once, once, in ascending order.
void report_duplicates(Body& B, const std::vector<std::pair<std::int64_t, BlockId>>& cases) {
  std::vector<std::int64_t> values;
  values.reserve(cases.size());
  for (const auto& c : cases) values.push_back(c.first);
  std::sort(values.begin(), values.end());
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] == values[i - 1] && (i == 1 || values[i - 2] != values[i]))
      diag::push_error(*B.st.sink, B.st.file, SourceLocation{0, 0, 0},
                       fmt::format("duplicate case value '{}'", values[i]));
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
  CType vt = type_of(B, *sw.value);
  IrType ty = value_ir_type(B, vt);
  IrOperand v = lower_expr_to(B, *sw.value, ty);
  // Case values compare in the promoted type of the controlling value.
  IrType promoted = value_ir_type(B, sema::strip_enum_type(ctx(B), vt));
  const bool promoted_signed = !ir::is_integer_type(promoted) || ir::is_signed_type(promoted);
  BlockId exit = ir::new_block(b);

  CaseScan scan;
  scan_cases(B, *sw.body, promoted, promoted_signed, scan);

  report_duplicates(B, scan.cases);

  // The width the comparison is made in.
  IrType cmp = ty;
  if (ty == IrType::I8 || ty == IrType::I16 || ty == IrType::U8 || ty == IrType::U16) {
    bool all_fit = true;
    for (const auto& c : scan.cases) all_fit = all_fit && fits(c.first, ty);
    if (!all_fit) cmp = IrType::I32;
  } else if (ty != IrType::I32 && ty != IrType::I64 && ty != IrType::U64) {
    cmp = IrType::I32;
  }
  if (cmp != ty) v = ir::emit_cast(b, widening_kind(ty), ty, cmp, v);

  std::vector<SwitchArm> arms;
  arms.reserve(scan.cases.size());
  for (const auto& [value, blk] : scan.cases)
    arms.push_back(SwitchArm{wrap_to(value, type_bits(cmp), ir::is_signed_type(cmp)), blk});
  std::stable_sort(arms.begin(), arms.end(),
                   [](const SwitchArm& x, const SwitchArm& y) { return x.value < y.value; });
  const BlockId default_target = scan.default_bb.value_or(exit);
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
