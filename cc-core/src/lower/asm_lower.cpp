// GNU inline assembly statements and computed goto.
//
// An asm statement becomes one Asm instruction: the inputs are evaluated
// first, then the outputs' addresses (with a load and a tied input for each
// read-write "+" output), and after the instruction each output value is
// stored to its object. Named operand references in the template become
// operand numbers here; everything else of the template is the back end's.
//
// `goto *e` stores the label number into one slot per function and jumps
// to a dispatch block that switches on it; `&&label` is that number.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "lower/body.hpp"

namespace cc_core::lower::body {

namespace {

// Replaces %[name] and %m[name] by the operand's number. Text without "["
// passes unchanged; multi-byte characters are copied whole since only
// ASCII characters are looked at.
std::string rewrite_template(Body& B, const ast::Stmt& s, const std::string& t,
                             const std::map<std::string, std::size_t>& names) {
  if (t.find('[') == std::string::npos) return t;
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i++];
    out += c;
    if (c != '%') continue;
    if (i >= t.size()) break;
    std::optional<char> modifier;
    const char n = t[i];
    if (n == '%') {
      out += n;
      ++i;
      continue;
    }
    if (n >= '0' && n <= '9') continue;
    if (n != '[') {
      ++i;
      if (i < t.size() && t[i] == '[') {
        modifier = n;
      } else {
        out += n;
        continue;
      }
    }
    // t[i] is "[".
    const std::size_t close = t.find(']', i + 1);
    if (close == std::string::npos) {
      stmt_error(B, s, "unterminated named asm operand reference");
      return out;
    }
    std::string name = t.substr(i + 1, close - i - 1);
    i = close + 1;
    if (auto it = names.find(name); it != names.end()) {
      if (modifier) out += *modifier;
      out += std::to_string(it->second);
    } else {
      stmt_error(B, s, fmt::format("unknown asm operand name '{}'", name));
      if (modifier) out += *modifier;
      out += '[' + name + ']';
    }
  }
  return out;
}

}  // namespace

void lower_asm(Body& B, const ast::AsmStmt& a, const ast::Stmt& s) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  std::map<std::string, std::size_t> names;
  std::size_t number = 0;
  auto name_operand = [&](const ast::AsmOperand& o) {
    if (o.name) {
      if (names.contains(*o.name))
        stmt_error(B, s, fmt::format("duplicate asm operand name '{}'", *o.name));
      names.insert_or_assign(*o.name, number);
    }
    ++number;
  };
  for (const ast::AsmOperand& o : a->outputs) name_operand(o);
  for (const ast::AsmOperand& o : a->inputs) name_operand(o);
  std::string templ = rewrite_template(B, s, a->template_text, names);

  std::vector<AsmInput> inputs;
  for (const ast::AsmOperand& o : a->inputs)
    inputs.push_back(AsmInput{o.constraint, lower_expr(B, o.expr)});

  struct Out {
    ValId value;
    IrType ty;
    IrOperand addr;
  };
  std::vector<Out> outs;
  std::vector<AsmOutput> outputs;
  std::vector<AsmInput> tied;
  for (std::size_t i = 0; i < a->outputs.size(); ++i) {
    const ast::AsmOperand& o = a->outputs[i];
    IrType ty = value_ir_type(B, type_of(B, o.expr));
    if (ty == IrType::Void) ty = IrType::I32;
    IrOperand addr = lower_address(B, o.expr);
    if (o.constraint.find('+') != std::string::npos) {
      ValId old = ir::emit_plain_load(b, ty, addr);
      tied.push_back(AsmInput{std::to_string(i), IrOperand::v(old)});
    }
    ValId v = ir::new_value(b, ty);
    outputs.push_back(AsmOutput{o.constraint, v, ty});
    outs.push_back(Out{v, ty, addr});
  }
  for (AsmInput& t : tied) inputs.push_back(std::move(t));
  ir::emit_asm(b, std::move(templ), std::move(outputs), std::move(inputs), a->clobbers,
               a->is_volatile);
  for (const Out& o : outs) ir::emit_plain_store(b, o.ty, IrOperand::v(o.value), o.addr);
}

namespace {

// A computed goto inside scopes that hold variable-length arrays gives
// their stack space back as an ordinary goto does: it dispatches on its
// own, and the arm of each label whose jump leaves such a scope restores
// the stack pointer first. False when the function has no label to go to.
bool indirect_goto_from_vla_scope(Body& B, IrOperand number) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  std::vector<std::pair<std::int64_t, std::string>> labels;
  for (const auto& [name, n] : ctx(B).label_values)
    if (st.label_blocks.contains(std::string(name))) labels.emplace_back(static_cast<std::int64_t>(n), name);
  if (labels.empty()) return false;
  std::sort(labels.begin(), labels.end());
  struct Restore {
    BlockId block;
    std::size_t shared;
    BlockId target;
  };
  std::vector<Restore> restores;
  std::vector<SwitchArm> arms;
  for (const auto& [n, name] : labels) {
    const BlockId target = st.label_blocks.at(name);
    const std::size_t shared = scopes_shared_with_label(B, name);
    if (saves_stack_above(B, shared)) {
      restores.push_back(Restore{ir::new_block(b), shared, target});
      arms.push_back(SwitchArm{n, restores.back().block});
    } else {
      arms.push_back(SwitchArm{n, target});
    }
  }
  const BlockId lowest = arms.front().target;
  arms.erase(arms.begin());
  ir::set_switch(b, number, std::move(arms), lowest);
  for (const Restore& r : restores) {
    ir::switch_to_block(b, r.block);
    restore_vla_scopes_above(B, r.shared);
    ir::set_jmp(b, r.target);
  }
  return true;
}

}  // namespace

void lower_goto_indirect(Body& B, const ast::GotoIndirectStmt& g) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  IrOperand t = lower_expr(B, *g.target);
  IrOperand v;
  if (t.is_const()) {
    const std::int64_t c = t.constant();
    if (c >= INT32_MIN && c <= INT32_MAX)
      v = IrOperand::v(ir::emit_binop(b, IrBinOp::Add, IrType::I32, t, IrOperand::c(0)));
    else if (c >= 0 && c < (std::int64_t{1} << 32))
      v = ir::emit_cast(b, IrCastKind::Trunc, IrType::U32, IrType::I32, t);
    else
      v = ir::emit_cast(b, IrCastKind::Trunc, IrType::I64, IrType::I32, t);
  } else {
    IrType from = operand_type(B, t);
    v = from == IrType::I32 ? t : convert_value(B, t, from, IrType::I32);
  }
  if (saves_stack_above(B, 0) && indirect_goto_from_vla_scope(B, v)) return;
  if (!st.indirect_goto_slot) {
    st.indirect_goto_slot = ir::emit_scalar_slot(b, IrType::I32, 1);
    st.indirect_goto_block = ir::new_block(b);
  }
  ir::emit_plain_store(b, IrType::I32, v, IrOperand::v(*st.indirect_goto_slot));
  ir::set_jmp(b, *st.indirect_goto_block);
}

void finish_indirect_goto(Body& B) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  if (!st.indirect_goto_slot || !st.indirect_goto_block) return;
  // The arms are the labels whose address is taken; when the body takes
  // none, every numbered label, since any of them may be the target.
  std::vector<SwitchArm> arms;
  auto arm_for = [&](const std::string& name) {
    auto number = ctx(B).label_values.find(name);
    auto block = st.label_blocks.find(name);
    if (number != ctx(B).label_values.end() && block != st.label_blocks.end())
      arms.push_back(SwitchArm{static_cast<std::int64_t>(number->second), block->second});
  };
  for (const std::string& name : st.label_addresses) arm_for(name);
  if (arms.empty())
    for (const auto& entry : ctx(B).label_values) arm_for(std::string(entry.first));
  std::sort(arms.begin(), arms.end(),
            [](const SwitchArm& x, const SwitchArm& y) { return x.value < y.value; });
  ir::switch_to_block(b, *st.indirect_goto_block);
  ValId n = ir::emit_plain_load(b, IrType::I32, IrOperand::v(*st.indirect_goto_slot));
  if (arms.empty()) {
    ir::set_terminator(b, term::Unreachable{});
    return;
  }
  const BlockId lowest = arms.front().target;
  arms.erase(arms.begin());
  ir::set_switch(b, IrOperand::v(n), std::move(arms), lowest);
}

IrOperand lower_label_address(Body& B, const ast::Expr& e, const ast::LabelAddrExpr& l) {
  auto it = ctx(B).label_values.find(l.label);
  if (it == ctx(B).label_values.end()) {
    diag::push_error(*B.st.sink, B.st.file, SourceLocation{e.loc.line, e.loc.column, 0},
                     fmt::format("use of undeclared label '{}'", l.label));
    return IrOperand::c(0);
  }
  return IrOperand::c(static_cast<std::int64_t>(it->second));
}

}  // namespace cc_core::lower::body
