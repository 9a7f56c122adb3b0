// Extension words of the single-displacement and absolute forms, absolute
// addresses and immediate data, with their relocations.
//
// The writers must produce exactly the words that mode selection implied,
// in every pass: a value that is wrong or not yet known still occupies its
// word or long (as zero), so that the first pass lays out what the last
// pass writes. PC-relative fields count from the extension word itself.
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "encoder/ea/ea.hpp"
#include "encoder/ea/stage.hpp"

namespace asm_core::ea {

namespace ok = operand_kind;

namespace {

constexpr std::string_view kPicAbsolute =
    "absolute 32-bit relocation not allowed in PIC mode; use PC-relative addressing";
constexpr std::string_view kPicImmediate =
    "absolute 32-bit immediate relocation not allowed in PIC mode; use PC-relative addressing";
constexpr std::string_view kNotConstant = "displacement does not evaluate to a constant; using 0";

bool local_section_name(std::string_view n) {
  // Names an object file should not be asked to resolve: none at all, one beginning with .L, or a
  // qualified one with .L after a space. reloc_target falls back to the section for these.
  return n.empty() || n.substr(0, 2) == ".L" || n.find(" .L") != std::string_view::npos;
}

// The one place that turns a form's size into bytes. The word form keeps the low 16 bits, so -2 is
// written as 0xFFFE.
void emit_sized(EncodeEnv& env, std::uint32_t v, bool is_long) {
  if (is_long)
    section::emit_long(env.sections, v);
  else
    section::emit_word(env.sections, v & 0xFFFF);
}

bool pic(EncodeEnv& env) {
  return env.ctx.flag(encode_flag::kPic);
}

}  // namespace

// Records a relocation for the field at section offset at. The offset must be taken before the
// field is emitted, because emitting moves the current position on.
void push_reloc(EncodeEnv& env, std::variant<std::string, SymbolSection> target, std::uint32_t at,
                std::int32_t addend, RelocKind kind, std::uint32_t s, std::uint32_t e) {
  AsmReloc r;
  r.target = std::move(target);
  r.span_start = s;
  r.span_end = e;
  r.offset = at;
  r.addend = addend;
  r.kind = kind;
  section::push_reloc(env.sections, std::move(r));
}

std::string qualified_name(EncodeEnv& env, const AsmExpr& sym) {
  // A local name is unique only within its scope, so the scope is joined to it. Other names are
  // returned as written.
  if (sym.kind == ExprKind::LocalSymbol)
    return symbol::qualify_local(
        env.ctx.scope, sym.name,
        env.ctx.flag(encode_flag::kLocalLabels) || (env.ctx.flags & kFlagLPrefixLocals) != 0);
  return std::string(sym.name);
}

// Walks the tree with a stack of its own instead of recursion, so a deep expression does not use
// up the call stack. Repeated names are kept.
void collect_symbol_names(const AsmExpr& e, std::string_view scope, bool l_prefix,
                          std::vector<std::string>& out) {
  std::vector<const AsmExpr*> stack{&e};
  while (!stack.empty()) {
    const AsmExpr* n = stack.back();
    stack.pop_back();
    switch (n->kind) {
      case ExprKind::Symbol:
        out.emplace_back(n->name);
        break;
      case ExprKind::LocalSymbol:
        out.push_back(symbol::qualify_local(scope, n->name, l_prefix));
        break;
      case ExprKind::Unary:
      case ExprKind::HighWord:
      case ExprKind::LowByte:
        if (n->left) stack.push_back(n->left.get());
        break;
      case ExprKind::Binary:
        // The right side is pushed first so that the left is popped first. Names therefore come
        // out in source order: for a-b, first a and then b.
        if (n->right) stack.push_back(n->right.get());
        if (n->left) stack.push_back(n->left.get());
        break;
      default:
        break;
    }
  }
}

// Uses the same left-to-right walk but stops at the first plain symbol that is unknown or not
// absolute. Symbols known as absolute are constants, and local symbol nodes are passed over.
std::optional<std::string> first_relocatable_symbol_name(const AsmExpr& e, const SymbolTable& t) {
  std::vector<const AsmExpr*> stack{&e};
  while (!stack.empty()) {
    const AsmExpr* n = stack.back();
    stack.pop_back();
    if (n->kind == ExprKind::Symbol) {
      const SymbolEntry* entry = symbol::lookup(t, n->name);
      if (!entry || entry->section.kind != SymbolSection::Absolute) return std::string(n->name);
      continue;
    }
    if (n->kind == ExprKind::Unary || n->kind == ExprKind::HighWord ||
        n->kind == ExprKind::LowByte) {
      if (n->left) stack.push_back(n->left.get());
    } else if (n->kind == ExprKind::Binary) {
      if (n->right) stack.push_back(n->right.get());
      if (n->left) stack.push_back(n->left.get());
    }
  }
  return std::nullopt;
}

// Chooses the one symbol a relocation is to name. An expression may mix symbols, and the one the
// linker has to supply matters most, so the first unknown, weak or external name wins.
std::string reloc_symbol_name(const AsmExpr& e, EncodeEnv& env) {
  std::vector<std::string> names;
  collect_symbol_names(
      e, env.ctx.scope,
      env.ctx.flag(encode_flag::kLocalLabels) || (env.ctx.flags & kFlagLPrefixLocals), names);
  for (const std::string& n : names) {
    const SymbolEntry* entry = symbol::lookup(env.symbols, n);
    if (!entry || entry->weak || entry->section.kind == SymbolSection::External ||
        symbol::is_extern(env.symbols, n))
      return n;
  }
  // If the unit defines them all, the first name serves. An expression without symbols gives an
  // empty name.
  return names.empty() ? std::string() : names.front();
}

// Turns an evaluated section and value into what a relocation records. The addend depends on the
// target: counted from a symbol if one is named, from the section otherwise.
RelocTarget reloc_target(const SymbolSection& section, std::int64_t value, const AsmExpr& e,
                         EncodeEnv& env) {
  RelocTarget t;
  t.addend = static_cast<std::int32_t>(value);
  switch (section.kind) {
    case SymbolSection::Extra: {
      const std::string name = reloc_symbol_name(e, env);
      if (local_section_name(name)) {
        t.target = section;
      } else {
        const SymbolEntry* entry = symbol::lookup(env.symbols, name);
        // The value counts from the start of the section, so naming a symbol means taking its
        // position off. A value of 0x24 against a symbol at 0x20 leaves an addend of 4.
        t.addend = static_cast<std::int32_t>(value - (entry ? entry->value : 0));
        t.target = name;
      }
      return t;
    }
    case SymbolSection::External: {
      const std::string name = reloc_symbol_name(e, env);
      // A name absent from the symbol table was never declared. It is only flagged here, and the
      // caller reports it because the caller has the span.
      t.implicit_extern = !name.empty() && symbol::lookup(env.symbols, name) == nullptr;
      t.target = name;
      return t;
    }
    default:
      t.target = section;
      return t;
  }
}

void report_implicit_extern(EncodeEnv& env, std::string_view name, std::uint32_t s,
                            std::uint32_t e) {
  error::report_by_policy_owned(
      env.sink, DiagnosticCategory::ImplicitExtern, env.file, s, e,
      fmt::format("'{}' is not declared in this file — taken as an external for the linker to "
                  "resolve. If that is a typo, this is where it went wrong; if it is deliberate, "
                  "declare it with `xref {}`.",
                  name, name));
}

// None means that there is nothing for the linker to place, and the caller writes the value
// itself. Otherwise the relocation is already pushed and the caller has only to write the returned
// addend, so the call comes before the field is emitted.
std::optional<std::int32_t> relocate_field(const AsmExpr& x, const AsmValue& v, std::uint32_t at,
                                           RelocKind kind, EncodeEnv& env, std::uint32_t s,
                                           std::uint32_t e) {
  if (v.kind != AsmValue::Kind::Undefined && v.kind != AsmValue::Kind::Relocatable)
    return std::nullopt;
  std::variant<std::string, SymbolSection> target;
  std::int32_t addend = 0;
  if (v.kind == AsmValue::Kind::Undefined) {
    // An undefined value carries no number, so the relocation names the symbol and the addend
    // stays 0.
    target = reloc_symbol_name(x, env);
  } else {
    RelocTarget t = reloc_target(v.section, v.value, x, env);
    if (t.implicit_extern) report_implicit_extern(env, std::get<std::string>(t.target), s, e);
    target = std::move(t.target);
    addend = t.addend;
  }
  push_reloc(env, std::move(target), at, addend, kind, s, e);
  return addend;
}

std::optional<std::uint8_t> relocate_low_byte(const AsmExpr& x, const AsmValue& v, std::uint32_t at,
                                              EncodeEnv& env, std::uint32_t s, std::uint32_t e) {
  // Words are stored high byte first, so the low byte lies one further on: for a word at 0x10 the
  // relocation goes to 0x11.
  const auto addend = relocate_field(x, v, at + 1, RelocKind::Abs8, env, s, e);
  if (!addend) return std::nullopt;
  return static_cast<std::uint8_t>(*addend & 0xFF);
}

// Recognises a-b with constants to the right of either symbol and gathers them into one sum.
// var+4-base gives a = var, b = base and 4, and var-base-2 gives -2. Other shapes give none, among
// them 4+var-base, where the constant stands on the left.
std::optional<SymbolDifference> symbol_difference(const AsmExpr& e) {
  // Peel constants added or subtracted on the right.
  const AsmExpr* n = &e;
  std::int64_t c = 0;
  while (n->kind == ExprKind::Binary && n->right && n->right->kind == ExprKind::Int &&
         (n->op == static_cast<std::uint8_t>(BinaryOp::Add) ||
          n->op == static_cast<std::uint8_t>(BinaryOp::Sub))) {
    c += n->op == static_cast<std::uint8_t>(BinaryOp::Add) ? n->right->int_value
                                                           : -n->right->int_value;
    n = n->left.get();
  }
  auto is_sym = [](const AsmExpr* x) {
    return x && (x->kind == ExprKind::Symbol || x->kind == ExprKind::LocalSymbol);
  };
  // What remains after peeling must be a subtraction with a bare symbol on its right. A sum of two
  // symbols ends here.
  if (n->kind != ExprKind::Binary || n->op != static_cast<std::uint8_t>(BinaryOp::Sub) ||
      !is_sym(n->right.get()))
    return std::nullopt;
  // The minuend may carry constants of its own: `var+4-base`.
  const AsmExpr* a = n->left.get();
  while (a && a->kind == ExprKind::Binary && a->right && a->right->kind == ExprKind::Int &&
         (a->op == static_cast<std::uint8_t>(BinaryOp::Add) ||
          a->op == static_cast<std::uint8_t>(BinaryOp::Sub))) {
    c += a->op == static_cast<std::uint8_t>(BinaryOp::Add) ? a->right->int_value : -a->right->int_value;
    a = a->left.get();
  }
  if (!is_sym(a)) return std::nullopt;
  return SymbolDifference{a, n->right.get(), c};
}

std::string symbol_difference_message() {
  return "a symbol-difference displacement needs a relocation pair, which only the ELF container "
         "can hold. Assemble with `--obj=elf`, or write the displacement as a constant. (Emitting "
         "it anyway would drop the subtracting half in some containers and ship an object that "
         "resolves the field to the minuend's absolute address.)";
}

namespace {

// The field of an absolute address whose value the caller has already
// evaluated.
void write_absolute_value(const AsmExpr& e, const AsmValue& v, bool is_long, EncodeEnv& env,
                          std::uint32_t s, std::uint32_t end) {
  // The relocation kind must match the width of the field that emit_sized writes.
  const RelocKind kind = is_long ? RelocKind::Abs32 : RelocKind::Abs16;
  switch (v.kind) {
    case AsmValue::Kind::Float:
      error_at(env, DiagnosticCategory::OperandError, s, end, "float in address expression");
      return;
    case AsmValue::Kind::Undefined: {
      // Taken before the field is emitted, while the position is still that of its first byte.
      const std::uint32_t at = offset(env);
      // The error does not end the write: the field and its relocation still follow, so the layout
      // is the same with and without it.
      if (is_long && pic(env)) error_at(env, DiagnosticCategory::PicReloc, s, end, kPicAbsolute);
      emit_sized(env, 0, is_long);
      push_reloc(env, reloc_symbol_name(e, env), at, 0, kind, s, end);
      return;
    }
    case AsmValue::Kind::Relocatable: {
      RelocTarget t = reloc_target(v.section, v.value, e, env);
      if (t.implicit_extern) report_implicit_extern(env, std::get<std::string>(t.target), s, end);
      const std::uint32_t at = offset(env);
      if (is_long && pic(env)) error_at(env, DiagnosticCategory::PicReloc, s, end, kPicAbsolute);
      // The addend goes into the field as well as into the relocation record.
      emit_sized(env, static_cast<std::uint32_t>(t.addend), is_long);
      push_reloc(env, std::move(t.target), at, t.addend, kind, s, end);
      return;
    }
    case AsmValue::Kind::Error:
      // In earlier passes an expression may fail only because a name is not known yet, so the
      // message waits for the last pass. The zero keeps the place in each pass.
      if (env.ctx.final_pass) error_at(env, DiagnosticCategory::ExprError, s, end, v.message);
      emit_sized(env, 0, is_long);
      return;
    case AsmValue::Kind::Absolute:
      emit_sized(env, static_cast<std::uint32_t>(v.value), is_long);
      return;
  }
}

}  // namespace

void write_absolute(const AsmExpr& e, bool is_long, EncodeEnv& env, std::uint32_t s,
                    std::uint32_t end) {
  // Only a long address is offered to the rewrite. A true answer ends the write here, so the
  // ordinary field does not follow it.
  if (is_long && pic::rewrite_probe_absolute(env.sections, e, env.ctx)) return;
  write_absolute_value(e, evaluate(env, e), is_long, env, s, end);
}

namespace {

// The tests run in a fixed order: full format, omitted zero, symbol difference, plain number,
// linker-placed value, fallback. The first two mirror mode_reg, which has already fixed the
// operand's field.
void write_d16an(const AsmOperand& op, EncodeEnv& env) {
  const OperandExprRef address = op.address();
  const AsmExpr* d = address.get();
  // A missing displacement expression counts as 0.
  const AsmValue v = d ? evaluate(env, *d) : AsmValue::absolute(0);
  const bool full = env.ctx.flag(encode_flag::kFullExtension);
  // Hints 0 and 2 ask for the full format, and 255 takes it only for a number beyond 16 bits, for
  // example 40000. This comes before the zero test because a hinted zero still has its full
  // extension word.
  if (full && ((op.size_hint < 3 && op.size_hint % 2 == 0) ||
               (op.size_hint == 255 && v.is_absolute() && (v.value < -32768 || v.value > 32767)))) {
    write_full_extension(true, false, d, op.size_hint, nullptr, nullptr, false, false, env,
                         op.start, op.end);
    return;
  }
  const bool zero_switch = env.ctx.has(switch_bit::kZeroDispToInd);
  // A displacement not known yet may prove to be zero and then need no word. The fragment is
  // staged in form 1, with the word, and may fall to form 0, plain (An).
  if (!env.ctx.final_pass && zero_switch && d &&
      (v.kind == AsmValue::Kind::Undefined || is_external(v))) {
    if (auto named = stage::names_of(env, *d, true, false)) {
      stage::Fragment f;
      f.span_start = op.start;
      f.span_end = op.end;
      f.rule = stage::Rule::D16AnToAn;
      f.form = f.form_again = 1;
      f.form_lowest = 0;
      f.form_highest = 1;
      f.form_pass1 = 1;
      f.addend = named->second;
      f.symbolic = true;
      stage::stage(env, f, named->first);
    }
  }
  // mode_reg has chosen (An) for this operand, so a word written here would be taken as the start
  // of the next instruction.
  if (zero_switch && v.is_absolute() && v.value == 0) return;
  if (!v.is_absolute() && d) {
    if (auto diff = symbol_difference(*d)) {
      // The container matters only when the object is written, so earlier passes go on without the
      // test. The zero word written after the error keeps the size.
      if (env.ctx.final_pass && !env.ctx.flag(encode_flag::kElfOutput)) {
        error::report_error_owned(env.sink, DiagnosticCategory::Internal, env.file, op.start,
                                  op.end, symbol_difference_message());
        section::emit_word(env.sections, 0);
        return;
      }
      const std::uint32_t at = offset(env);
      section::emit_word(env.sections, 0);
      // Two relocations share one field, the first adding a symbol and the second subtracting one.
      // For var+4-base these are Abs16 of var with addend 4 and Sub16 of base with addend 0.
      push_reloc(env, reloc_symbol_name(*diff->a, env), at,
                 static_cast<std::int32_t>(diff->constant), RelocKind::Abs16, op.start, op.end);
      push_reloc(env, reloc_symbol_name(*diff->b, env), at, 0, RelocKind::Sub16, op.start, op.end);
      return;
    }
  }
  if (v.is_absolute()) {
    // The Motorola assemblers also take 32768 to 65535 as the word's bit
    // pattern; GNU syntax means a signed displacement, so there a value
    // past 32767 does not fit.
    const std::int64_t highest = env.settings.dialect == kDialectGas ? 32767 : 65535;
    if (v.value >= -32768 && v.value <= highest) {
      // Masking gives the two's complement pattern: -2 becomes 0xFFFE. Where 65535 is accepted it
      // becomes 0xFFFF, which the processor reads as -1.
      section::emit_word(env.sections, static_cast<std::uint32_t>(v.value) & 0xFFFF);
      return;
    }
    // Labels may still move before the last pass, so a displacement computed from them is judged
    // only then. The zero word is written in each case.
    if (env.ctx.final_pass)
      error::report_error_owned(
          env.sink, DiagnosticCategory::ImmediateRange, env.file, op.start, op.end,
          fmt::format(
              "displacement {} out of range for (d16,An) — must fit a 16-bit displacement{}",
              v.value,
              full ? " (drop the .W hint to use the 68020+ full extension format)"
                   : " (this target has no full extension format; load the displacement "
                     "into a register, or build for 68020+)"));
    section::emit_word(env.sections, 0);
    return;
  }
  // A displacement the linker places (a label, an external) is a 16-bit
  // field with its relocation, as for an absolute word: writing 0 would
  // address the wrong memory without a word said.
  if (d && (v.kind == AsmValue::Kind::Undefined || v.kind == AsmValue::Kind::Relocatable)) {
    write_absolute(*d, false, env, op.start, op.end);
    return;
  }
  // Only float and error values get this far. They are reported once, in the last pass, and take
  // up a zero word.
  if (env.ctx.final_pass)
    policy_at(env, DiagnosticCategory::ExprFallback, op.start, op.end, kNotConstant);
  section::emit_word(env.sections, 0);
}

// Both positions are read before the word is written: at is the section offset a relocation needs,
// and loc is the address the displacement counts from.
void write_d16pc(const AsmOperand& op, EncodeEnv& env) {
  const std::uint32_t at = offset(env);
  const std::uint32_t loc = location(env);
  if (!op.has_address()) {
    section::emit_word(env.sections, 0);
    return;
  }
  const AsmValue v = evaluate(env, *op.address());
  switch (v.kind) {
    case AsmValue::Kind::Absolute:
      // A plain number is the displacement itself and not a target address, so 8(pc) writes 8
      // without subtracting the location.
      section::emit_word(env.sections, static_cast<std::uint32_t>(v.value) & 0xFFFF);
      return;
    case AsmValue::Kind::Undefined:
      section::emit_word(env.sections, 0);
      push_reloc(env, reloc_symbol_name(*op.address(), env), at, 0, RelocKind::Pc16, op.start,
                 op.end);
      return;
    case AsmValue::Kind::Relocatable: {
      if (is_current_section(env, v.section)) {
        // A target of this section beyond the word's reach has no (d16,PC)
        // form: cutting the distance to 16 bits would read other memory.
        const std::int64_t distance = static_cast<std::int64_t>(v.value) - std::int64_t{loc};
        if (env.ctx.final_pass && (distance < -32768 || distance > 32767)) {
          error::report_error_owned(
              env.sink, DiagnosticCategory::BranchRange, env.file, op.start, op.end,
              fmt::format("PC-relative displacement {} does not fit the 16-bit (d16,PC) form "
                          "(-32768..=32767) — address the target absolutely",
                          distance));
          section::emit_word(env.sections, 0);
          return;
        }
        // With the extension word at 0x1002 and the target at 0x1010 the field is 0x000E.
        section::emit_word(env.sections, (static_cast<std::uint32_t>(v.value) - loc) & 0xFFFF);
        // The field is already resolved. With this flag a relocation is recorded too, so the
        // reference stays visible in the object.
        if (env.ctx.flag(encode_flag::kKeepPcrelRelocs))
          push_reloc(env, v.section, at, static_cast<std::int32_t>(v.value), RelocKind::Pc16,
                     op.start, op.end);
        return;
      }
      section::emit_word(env.sections, 0);
      // The distance to another section is known only after linking, so the field is zero and the
      // relocation carries the value. An external is named, while another section of this unit is
      // given as the section itself.
      if (v.section.kind == SymbolSection::External)
        push_reloc(env, reloc_symbol_name(*op.address(), env), at, static_cast<std::int32_t>(v.value),
                   RelocKind::Pc16, op.start, op.end);
      else
        push_reloc(env, v.section, at, static_cast<std::int32_t>(v.value), RelocKind::Pc16,
                   op.start, op.end);
      return;
    }
    default:
      section::emit_word(env.sections, 0);
      return;
  }
}

// Clears the slot it finds, so a site noted by mode_reg is used up by one write.
bool slot_take(std::array<std::uint32_t, 2>& slots, std::uint32_t site) {
  for (auto& s : slots)
    if (s == site) {
      s = kNoSite;
      return true;
    }
  return false;
}

// Looks without clearing. write_abs gives up the candidate only once it also has a name to stage.
bool has_slot(const std::array<std::uint32_t, 2>& slots, std::uint32_t site) {
  return slots[0] == site || slots[1] == site;
}

// In GNU syntax a PC-relative rewrite of a named reference names the
// symbol, so that the layout can keep the reference absolute when the name
// is declared global after it.
stage::Names gnu_global_names(EncodeEnv& env, const AsmExpr& e, stage::Fragment& f) {
  // Returns empty names unless the dialect is GNU and the reference is to a global name. Only when
  // it does return a name does it also set the fragment's addend, so the two stay together.
  if (env.settings.dialect != kDialectGas) return {};
  auto named = stage::names_of(env, e, false, false);
  if (!named || named->first.kind != stage::Names::Global) return {};
  f.addend = named->second;
  return std::move(named->first);
}

// Writes an absolute operand in the form mode_reg picked for it: a PC-relative word, a short word
// or a long. Before the final pass it also stages a fragment for a form that may still change.
void write_abs(const AsmOperand& op, EncodeEnv& env) {
  const OperandExprRef address = op.address();
  const AsmExpr& e = *address;
  // A recorded site means that the operation word already says (d16,PC), so this question comes
  // before the absolute forms.
  if (slot_take(env.ctx.pcrel_sites, op.start)) {
    const AsmValue v = evaluate(env, e);
    if (v.kind == AsmValue::Kind::Relocatable) {
      const std::uint32_t at = offset(env);
      const std::uint32_t loc = location(env);
      // Counted from the extension word, in unsigned arithmetic. A target behind it wraps, and the
      // mask below leaves the right negative word: 0x1000 seen from 0x1012 gives 0xFFEE.
      const std::uint32_t d = static_cast<std::uint32_t>(v.value) - loc;
      if (!env.ctx.final_pass) {
        stage::Fragment f;
        f.span_start = op.start;
        f.span_end = op.end;
        f.rule = stage::Rule::AbsToPcrel;
        // Form 0 is the PC-relative word written now, and form 1 the absolute address it may
        // return to if the target moves out of reach.
        f.form = f.form_again = 0;
        f.form_lowest = 0;
        f.form_highest = 1;
        f.form_pass1 = 1;
        f.target_offset = static_cast<std::uint32_t>(v.value);
        f.short_absolute = !op.long_written && env.ctx.has(switch_bit::kAbsLongToShort);
        stage::stage(env, f, gnu_global_names(env, e, f));
      }
      section::emit_word(env.sections, d & 0xFFFF);
      if (env.ctx.flag(encode_flag::kKeepPcrelRelocs) && is_current_section(env, v.section))
        push_reloc(env, v.section, at, static_cast<std::int32_t>(v.value), RelocKind::Pc16,
                   op.start, op.end);
      return;
    }
  }
  const AsmValue v = evaluate(env, e);
  bool is_long = true;
  // The same switch and range as in mode_reg, so the width written here follows the short or long
  // field chosen there.
  if (!op.long_written && env.ctx.has(switch_bit::kAbsLongToShort) && v.is_absolute() &&
      v.value >= -32768 && v.value <= 32767)
    is_long = false;
  // Only a long address can still get smaller, and nothing may change size in the final pass.
  if (!env.ctx.final_pass && is_long) {
    const bool rewrite =
        env.ctx.has(switch_bit::kAbsToPcrel) && !env.ctx.flag(encode_flag::kNoAbsToPcrel);
    const bool unknown = v.kind == AsmValue::Kind::Undefined || is_external(v);
    const bool short_ok = env.ctx.has(switch_bit::kAbsLongToShort);
    // Stages a long address that may become a short one but not a PC-relative one. It serves
    // operands for which the PC-relative rewrite is off, or for which there is no candidate with a
    // usable name. Without the short switch it does nothing.
    auto stage_short = [&] {
      if (!short_ok) return;
      if (auto named = stage::names_of(env, e, true, true)) {
        stage::Fragment f;
        f.span_start = op.start;
        f.span_end = op.end;
        f.rule = stage::Rule::AbsToPcrel;
        f.form = f.form_again = 1;
        f.form_lowest = 0;
        f.form_highest = 1;
        f.form_pass1 = 1;
        f.addend = named->second;
        f.symbolic = true;
        f.short_absolute = !op.long_written;
        f.absolute_only = true;
        stage::stage(env, f, named->first);
      }
    };
    // The target is not placed yet, so the long form is written and the fragment may fall to form
    // 0 once the distance is known.
    if (rewrite && unknown) {
      // A numeric local label ahead is found on the tape by its number.
      const bool numeric = e.kind == ExprKind::NumericLabel;
      std::optional<std::pair<stage::Names, std::int32_t>> named;
      if (has_slot(env.ctx.pcrel_candidates, op.start))
        named = numeric ? std::pair{stage::Names{}, 0} : stage::names_of(env, e, false, true);
      // The slot is cleared only here, after a name or a numeric label has been found. Otherwise
      // the operand can still be staged for the short form.
      if (named) {
        slot_take(env.ctx.pcrel_candidates, op.start);
        stage::Fragment f;
        f.span_start = op.start;
        f.span_end = op.end;
        f.rule = stage::Rule::AbsToPcrel;
        f.form = f.form_again = 1;
        f.form_lowest = 0;
        f.form_highest = 1;
        f.form_pass1 = 1;
        f.addend = named->second;
        f.short_absolute = short_ok && !op.long_written;
        if (numeric) {
          // A numeric label can be defined many times, so the search needs the direction as well
          // as the number: 1 is forward and 2 backward.
          f.numeric_label = e.number;
          f.numeric_dir = e.forward ? 1 : 2;
        }
        stage::stage(env, f, named->first);
      } else {
        stage_short();
      }
    } else if (rewrite && v.kind == AsmValue::Kind::Relocatable &&
               is_current_section(env, v.section)) {
      // The target lies in this section, yet mode_reg did not use the PC. If it noted a candidate,
      // the distance may shrink into reach and form 0 stays open. If not, lowest and highest are
      // both 1, which leaves a single form.
      const bool candidate = slot_take(env.ctx.pcrel_candidates, op.start);
      stage::Fragment f;
      f.span_start = op.start;
      f.span_end = op.end;
      f.rule = stage::Rule::AbsToPcrel;
      f.form = f.form_again = 1;
      f.form_lowest = candidate ? 0 : 1;
      f.form_highest = 1;
      f.form_pass1 = 1;
      f.target_offset = static_cast<std::uint32_t>(v.value);
      f.short_absolute = short_ok && !op.long_written;
      stage::stage(env, f, gnu_global_names(env, e, f));
    } else if (!rewrite && unknown) {
      stage_short();
    }
  }
  // Staging leaves the symbols and the location alone: the value stands.
  if (is_long && pic::rewrite_probe_absolute(env.sections, e, env.ctx)) return;
  write_absolute_value(e, v, is_long, env, op.start, op.end);
}

}  // namespace

// Must follow the mode_reg call for the same operand and write exactly the words its field
// promises. Registers, (An), (An)+ and -(An) need none and end in the default. Immediates do too,
// because their width depends on the instruction and is left to write_immediate.
void write_extension(const AsmOperand& op, EncodeEnv& env) {
  switch (op.kind) {
    case ok::kAddrDisp:
      write_d16an(op, env);
      return;
    case ok::kPcDisp:
      write_d16pc(op, env);
      return;
    case ok::kAbsShort:
      // A written short address stays a word whatever its value, so no fragment is staged for it.
      if (op.address()) write_absolute(*op.address(), false, env, op.start, op.end);
      return;
    case ok::kAbs:
      if (op.address()) write_abs(op, env);
      return;
    case ok::kAddrIdx:
    case ok::kPcIdx:
      write_brief_index(op.address().get(), op.index(), op.kind == ok::kPcIdx, op.size_hint == 2, env,
                        op.start, op.end);
      return;
    case ok::kNoBaseIdx: {
      // (bd,Xn): base suppressed unless a base was written.
      const std::uint16_t fields = index_fields(op.index(), env, op.start, op.end);
      const auto n = plain_number(env, op);
      // The base displacement size is 1 for none, 2 for a word and 3 for a long. A value not known
      // yet takes the long, which holds whatever it turns out to be.
      std::uint8_t bd = 3;
      if (n) {
        if (*n == 0)
          bd = 1;
        else if (env.ctx.has(switch_bit::kWordBaseDisp) && *n >= -32768 && *n <= 32767)
          bd = 2;
      }
      // The bits added to the index fields are 0x190 for a zero displacement, 0x1A0 for a word and
      // 0x1B0 for a long. With word displacements switched on, a displacement of 100 adds 0x1A0
      // and is followed by 0x0064.
      section::emit_word(env.sections, fields | 0x100 | 0x80 | bd << 4);
      if (bd == 2) section::emit_word(env.sections, static_cast<std::uint32_t>(*n) & 0xFFFF);
      // The long goes through write_absolute, so a label used as the base displacement gets its
      // relocation there.
      if (bd == 3 && op.address()) write_absolute(*op.address(), true, env, op.start, op.end);
      return;
    }
    case ok::kMemIndirectPost:
    case ok::kMemIndirectPre: {
      const MemoryIndirect* m = op.extra().indirect.get();
      if (!m) return;
      write_full_extension(m->base_present, m->pc_relative, m->base_disp.get(), m->base_hint,
                           m->index.kind == 255 ? nullptr : &m->index, m->outer_disp.get(),
                           op.kind == ok::kMemIndirectPost, true, env, op.start, op.end);
      return;
    }
    case ok::kFpuRaw:
      error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
               "raw FPU immediate is only valid on an FPU instruction");
      return;
    default:
      return;
  }
}

// Writes the data of an immediate operand in the instruction's size. A byte still takes a whole
// word, because the instruction stream is made of words.
void write_immediate(const AsmOperand& op, std::uint8_t size, EncodeEnv& env) {
  if (op.kind == ok::kFpuRaw) {
    error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
             "raw FPU immediate is only valid on an FPU instruction");
    return;
  }
  if (op.kind != ok::kImmediate || !op.has_address()) return;
  const OperandExprRef address = op.address();
  const AsmExpr& e = *address;
  // Only a long immediate can hold a full address, so the smaller sizes are not offered to the
  // rewrite.
  if (size == 2 && pic::rewrite_probe_absolute(env.sections, e, env.ctx)) return;
  const AsmValue v = evaluate(env, e);
  const std::uint32_t s = op.start, end = op.end;
  switch (v.kind) {
    case AsmValue::Kind::Float: {
      if (size == 3) {
        const float f = static_cast<float>(v.fvalue);
        // The bit pattern is copied, not the numeric value: 1.0 becomes 0x3F800000.
        section::emit_long(env.sections, std::bit_cast<std::uint32_t>(f));
      } else if (size == 4) {
        const std::uint64_t b = std::bit_cast<std::uint64_t>(v.fvalue);
        // The high half goes first, as the processor expects: 1.0 becomes 0x3FF00000 followed by
        // 0x00000000.
        section::emit_long(env.sections, static_cast<std::uint32_t>(b >> 32));
        section::emit_long(env.sections, static_cast<std::uint32_t>(b));
      } else {
        error_at(env, DiagnosticCategory::OperandError, s, end, "float immediate with non-FP size");
      }
      return;
    }
    case AsmValue::Kind::Undefined:
    case AsmValue::Kind::Relocatable: {
      // A value the linker places: the field holds the addend and a
      // relocation of the field's size; a byte is the low byte of its
      // extension word, as for MOVEQ.
      if (size > 2) return;
      const std::uint32_t at = offset(env);
      if (size == 0) {
        // relocate_low_byte takes the offset of the word and places its relocation on the second
        // byte itself. The high byte is written as 0.
        section::emit_word(env.sections, relocate_low_byte(e, v, at, env, s, end).value_or(0));
        return;
      }
      // The relocation has to be pushed before the field is emitted, because at describes the
      // position as it is now.
      const std::int32_t addend =
          relocate_field(e, v, at, size == 1 ? RelocKind::Abs16 : RelocKind::Abs32, env, s, end)
              .value_or(0);
      if (size == 1) {
        section::emit_word(env.sections, static_cast<std::uint32_t>(addend) & 0xFFFF);
      } else {
        // The long and its relocation are written in spite of the error, so that the size does not
        // change.
        if (pic(env)) error_at(env, DiagnosticCategory::PicReloc, s, end, kPicImmediate);
        section::emit_long(env.sections, static_cast<std::uint32_t>(addend));
      }
      return;
    }
    case AsmValue::Kind::Error:
      if (env.ctx.final_pass) error_at(env, DiagnosticCategory::ExprError, s, end, v.message);
      // A byte or word immediate occupies one word and a long two. The zeros keep that room while
      // the value cannot be worked out.
      if (size <= 1) section::emit_word(env.sections, 0);
      if (size == 2) section::emit_long(env.sections, 0);
      return;
    case AsmValue::Kind::Absolute:
      break;
  }
  const std::int64_t n = v.value;
  // Decides only how an oversized word or long is reported, as a warning or by the policy. The
  // bits written are the same in both cases.
  const bool trunc = env.ctx.flag(encode_flag::kTruncateImmediates);
  switch (size) {
    case 0:
      // Signed and unsigned bytes are both accepted: -1 and 255 each give 0x00FF, except that the
      // GNU dialect writes -1 as 0xFFFF.
      if (n >= -128 && n <= 255) {
        // GNU as writes the whole word of a negative byte: -1 is 0xFFFF.
        const std::uint32_t keep = env.settings.dialect == kDialectGas ? 0xFFFF : 0xFF;
        section::emit_word(env.sections, static_cast<std::uint32_t>(n) & keep);
      } else {
        // A value too large for a byte that still fits the extension word is written whole and
        // without a message: 0x1234 gives the word 0x1234.
        if (n < -32768 || n > 65535)
          error::report_by_policy_owned(
              env.sink, DiagnosticCategory::ImmediateRange, env.file, s, end,
              fmt::format("byte immediate {} out of range (16-bit extension word)", n));
        section::emit_word(env.sections, static_cast<std::uint32_t>(n) & 0xFFFF);
      }
      return;
    case 1:
      // The second range accepts a negative word spelled as a 32-bit pattern: 0xFFFFFFFE is -2 and
      // is written as 0xFFFE.
      if (!((n >= -32768 && n <= 65535) || (n >= 0xFFFF8000LL && n <= 0xFFFFFFFFLL))) {
        if (trunc)
          error::emit(
              env.sink,
              error::make_warning_owned(
                  DiagnosticCategory::ImmediateRange, env.file, s, end,
                  fmt::format("word immediate {} truncated to 16 bits (-32768..=65535)", n)));
        else
          error::report_by_policy_owned(
              env.sink, DiagnosticCategory::ImmediateRange, env.file, s, end,
              fmt::format("word immediate {} out of range (-32768..=65535)", n));
      }
      section::emit_word(env.sections, static_cast<std::uint32_t>(n) & 0xFFFF);
      return;
    case 2:
      // The range runs from the smallest signed to the largest unsigned 32-bit value, so -1 and
      // 0xFFFFFFFF both pass and give the same long. Beyond it the low 32 bits are kept:
      // 0x100000001 is written as 1.
      if (n < -2147483648LL || n > 4294967295LL) {
        if (trunc)
          error::emit(env.sink, error::make_warning_owned(
                                    DiagnosticCategory::ImmediateRange, env.file, s, end,
                                    fmt::format("long immediate {} truncated to 32 bits", n)));
        else
          error::report_by_policy_owned(env.sink, DiagnosticCategory::ImmediateRange, env.file, s,
                                        end,
                                        fmt::format("long immediate {} out of range (32-bit)", n));
      }
      section::emit_long(env.sections, static_cast<std::uint32_t>(n));
      return;
    default:
      policy_at(env, DiagnosticCategory::NonstandardSize, s, end, "unsupported immediate size");
      return;
  }
}

}  // namespace asm_core::ea
