// Data, storage and alignment directives: DC and its spellings, the
// repeated forms, DS/DCB/FILL/COMLINE reservations, and EVEN, ODD, ALIGN,
// BALIGN, P2ALIGN and CNOP.
//
// An item keeps its width whatever its value turns out to be: an item
// that cannot be evaluated yet is written as zeros of its size, so the
// probe pass and the layout pass lay the section out identically and
// only the bytes and relocations differ.
#include <cmath>
#include <limits>

#include "asm-core/float_format.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/macro.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

// Turns one parsed data, reservation or alignment statement into section contents.
// run_data_directive picks the handler by statement kind: the plain numbers of a DC line go out
// through emit_numbers, expression items through emit_data_item, which evaluates them and records
// relocations, and reservations mostly through reserve_checked. The handlers share PassState,
// whose sections hold the current offset, so an item's offset must be read before its bytes are
// emitted. When layout is false, complaints about values that may still be resolved are held back.
// The constant caps one DS, DCB, COMLINE or FILL statement at 0x4000000 bytes, 64 MiB, inclusive.
constexpr std::uint64_t kRepeatLimit = 0x4000000;

// The symbol a relocation of the expression is named after: the first
// one walking unary operands and, in binary nodes, the left side first.
std::string_view reloc_symbol_name(const AsmExpr& e) {
  // An explicit stack replaces recursion. The result is a view into the expression, so it must not
  // outlive it, and it is empty when no symbol is found.
  const AsmExpr* stack[64];
  std::size_t n = 0;
  stack[n++] = &e;
  while (n != 0) {
    const AsmExpr* x = stack[--n];
    if (x->kind == ExprKind::Symbol) return x->name;
    // The right operand is pushed first so that the left one is popped first: a-b yields a, and
    // 4+foo yields foo.
    if (x->right && n < 64) stack[n++] = x->right.get();
    if (x->left && n < 64) stack[n++] = x->left.get();
  }
  return {};
}

// The index tells extra sections apart; for the other kinds it is ignored, so two of the same kind
// match whatever their index holds.
bool same_section(const SymbolSection& a, const SymbolSection& b) {
  return a.kind == b.kind && (a.kind != SymbolSection::Extra || a.index == b.index);
}

// Writes the low bytes of value as one big unit. Any width other than 1 or 2 is written as a long,
// so a 3-byte unit has to be split by the caller, as run_fill does.
void emit_width(PassState& state, std::uint32_t value, std::uint32_t width) {
  SectionSet& set = state.sections;
  // An offset block has no contents: only its offset advances, by the same width, so labels in it
  // still get the right values.
  if (set.offset_block) {
    section::reserve_bytes(set, width);
    return;
  }
  switch (width) {
    case 1:
      section::emit_byte(set, value);
      break;
    case 2:
      section::emit_word(set, value);
      break;
    default:
      section::emit_long(set, value);
  }
}

void emit_bytes(PassState& state, const float_format::Bytes12& b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) emit_width(state, b[i], 1);
}

void emit_zeros(PassState& state, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width; ++i) emit_width(state, 0, 1);
}

// Drops the relocation inside an offset block, where emit_width writes no bytes that it could
// patch.
void push_reloc(PassState& state, AsmReloc r) {
  if (state.sections.offset_block) return;
  section::push_reloc(state.sections, std::move(r));
}

// Converts with truncation toward zero, so -2.7 gives -2, and clamps what does not fit, because
// casting an out-of-range double or a NaN is undefined behaviour.
std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // The literal rounds up to 2^63 as a double, so >= is needed: 2^63 itself no longer fits in an
  // int64.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Covers the integer size codes: 0 is a byte, 1 a word, and anything else is treated as a long.
RelocKind data_reloc_kind(std::uint8_t size) {
  return size == 0 ? RelocKind::Abs8 : size == 1 ? RelocKind::Abs16 : RelocKind::Abs32;
}

// Size codes 3 to 6 are single, double, extended and packed decimal, taking 4, 8, 12 and 12 bytes.
// Other codes emit nothing, so callers handle the integer sizes 0 to 2 themselves.
void emit_float_item(PassState& state, std::uint8_t size, double v, const AsmExpr& item,
                     AsmDiagnosticSink& sink) {
  switch (size) {
    case 3:
      emit_width(state, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
      return;
    case 4: {
      const auto bits = std::bit_cast<std::uint64_t>(v);
      // The high long goes first, as big-endian order requires: 1.5 is written as 0x3FF80000
      // followed by 0.
      emit_width(state, static_cast<std::uint32_t>(bits >> 32), 4);
      emit_width(state, static_cast<std::uint32_t>(bits), 4);
      return;
    }
    case 5:
      emit_bytes(state, float_format::to_extended(v), 12);
      return;
    case 6: {
      auto packed = float_format::to_packed(v);
      if (packed.ok()) {
        emit_bytes(state, packed.value(), 12);
        return;
      }
      error::report_error(sink, DiagnosticCategory::OperandError, state.inputs.current_file_name,
                          item.start, item.end,
                          packed.error() == float_format::PackedError::NotFinite
                              ? "DC.P value must be a finite value"
                              : "DC.P value: conversion to packed decimal failed");
      // The item still takes its 12 bytes after the error, so what follows it keeps its offset.
      emit_zeros(state, 12);
      return;
    }
    default:
      return;
  }
}

// A word item label-* whose label lies in the current section is the
// distance itself: both ends move together, so no relocation is needed.
bool emit_section_difference(PassState& state, const AsmExpr& item, const EvalContext& ctx) {
  // Only the exact shape something minus the current location qualifies. False means nothing was
  // emitted, and the caller goes on to handle the item in the general way.
  if (item.kind != ExprKind::Binary || item.op != static_cast<std::uint8_t>(BinaryOp::Sub) ||
      !item.right || item.right->kind != ExprKind::Location || !item.left) {
    return false;
  }
  const AsmValue left = expr::evaluate(ctx, *item.left);
  const SymbolSection here = current_symbol_section(state);
  if (left.kind != AsmValue::Kind::Relocatable || !same_section(left.section, here) ||
      state.sections.offset_block) {
    return false;
  }
  // No byte of the item is out yet, so this is the offset of the item itself. A label at 0x20 used
  // by an item at 0x30 gives 0x20 - 0x30 = -0x10, written as 0xFFF0.
  const std::uint32_t offset = section::current_offset(state.sections);
  emit_width(state, static_cast<std::uint32_t>(left.value - offset), 2);
  return true;
}

// The numbers [from, to) of a data line, as their items one by one would
// leave the sections.
void emit_numbers(PassState& state, const AsmStatement& s, std::size_t from, std::size_t to) {
  if (from >= to) return;
  const DataList& list = s.data();
  const std::uint32_t width = list.width();
  SectionSet& set = state.sections;
  // In the Alcyon dialect each long is noted as an abs32 site, so those numbers cannot take the
  // bulk path below.
  const bool sites = s.size == 2 && state.settings.dialect == Dialect::Alcyon;
  if (!set.offset_block && !sites) {
    // The list already holds its numbers as width bytes each, so the whole run is copied at once,
    // starting at byte from * width.
    section::emit_items(set, list.bytes().data() + from * width, to - from, width);
    return;
  }
  for (std::size_t i = from; i < to; ++i) {
    // Noted before the long is emitted, in the same order as emit_data_item does it.
    if (sites) section::note_abs32_site(set);
    emit_width(state, static_cast<std::uint32_t>(list.number_at(i)), width);
  }
}

void run_dc(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  std::size_t done = 0;
  // Plain numbers and kept expressions are stored apart, and numbers_before says how many numbers
  // precede an expression. For DC.W 1,2,foo,3 that is 2, so the order is numbers [0,2), foo,
  // numbers [2,3). Two adjacent expressions give an empty range between them, which emit_numbers
  // ignores.
  for (const DataList::Kept& k : s.data().kept()) {
    emit_numbers(state, s, done, k.numbers_before);
    done = k.numbers_before;
    emit_data_item(state, s.size, k.expr, layout, sink);
  }
  emit_numbers(state, s, done, s.data().numbers());
}

void run_init(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  // The statement's own size decides the alignment, once and before the first item; each item is
  // then emitted in its own size.
  if (s.size == 1 || s.size == 2) align_checked(state, 2, s, sink);
  for (const InitItem& item : s.extra().init_items) {
    for (std::int32_t i = 0; i < item.count; ++i) {
      // Every repetition is evaluated afresh, since the current location has moved on by one item.
      // A count of zero or less emits nothing.
      emit_data_item(state, item.size, item.value, layout, sink);
    }
  }
}

// The count of a reservation; a count that follows the layout is
// journalled for the replay.
std::uint32_t reservation_count(PassState& state, const AsmStatement& s, bool layout,
                                bool deferral_allowed) {
  if (!s.value()) return 0;
  DeferrableCount c = evaluate_deferrable_count(state, *s.value(), layout, deferral_allowed);
  // The count known now is journalled along with the expression and is also returned, so this pass
  // still reserves that much.
  if (c.site) defer_reservation(state, s.size, *s.value(), c.count, std::move(*c.site));
  return c.count;
}

void run_ds(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  // A count inside an offset block is not deferred.
  const std::uint32_t count =
      reservation_count(state, s, layout, !state.sections.offset_block.has_value());
  // Multiplied in 64 bits so that a large count cannot wrap past the limit check. With 4-byte
  // longs, 0x1000000 items come to exactly 0x4000000 bytes and pass; one more is refused.
  const std::uint64_t bytes = std::uint64_t{count} * unit_size(s.size);
  if (bytes > kRepeatLimit) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s, "DS reservation too large");
    return;
  }
  reserve_checked(state, bytes, s, sink);
}

void run_dcb(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  const bool in_bss = !state.sections.current_is_extra && state.sections.current_standard == 2;
  const bool seka = state.settings.dialect == Dialect::Seka;
  const bool no_deferral = state.sections.offset_block && in_bss && !s.extra().value2 && !seka;
  const std::uint32_t count = reservation_count(state, s, layout, !no_deferral);
  // Without a fill operand the Seka dialect fills with ones and the others with zero. An operand
  // that is present but not absolute counts as zero.
  std::int64_t value = seka ? -1 : 0;
  if (s.extra().value2) {
    const AsmValue v = expr::evaluate(directive_context(state, layout), *s.extra().value2);
    value = v.is_absolute() ? v.value : 0;
  }
  const std::uint64_t bytes = std::uint64_t{count} * unit_size(s.size);
  if (bytes > kRepeatLimit) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s, "DCB count too large");
    return;
  }
  // A zero fill in BSS only needs space reserved, while a nonzero value goes through the emitting
  // loop below.
  if (value == 0 && in_bss) {
    reserve_checked(state, bytes, s, sink);
    return;
  }
  if (s.size > 2) return;
  const std::uint32_t width = unit_size(s.size);
  for (std::uint32_t i = 0; i < count; ++i) {
    emit_width(state, static_cast<std::uint32_t>(value), width);
  }
}

void run_comline(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  std::uint64_t bytes = 0;
  if (s.value()) {
    const AsmValue v = expr::evaluate(directive_context(state, layout), *s.value());
    // A negative size turns into a huge unsigned number here and is refused by the limit check: -1
    // becomes 0xFFFFFFFFFFFFFFFF. A size that is not absolute reserves nothing.
    bytes = v.is_absolute() ? static_cast<std::uint64_t>(v.value) : 0;
  }
  if (bytes > kRepeatLimit) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                    "COMLINE reservation too large");
    return;
  }
  reserve_checked(state, bytes, s, sink);
}

void run_fill(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  const EvalContext ctx = directive_context(state, layout);
  const AsmValue count = s.value() ? expr::evaluate(ctx, *s.value()) : AsmValue::absolute(0);
  const AsmValue size =
      s.extra().value2 ? expr::evaluate(ctx, *s.extra().value2) : AsmValue::absolute(1);
  const AsmValue value =
      s.extra().value3 ? expr::evaluate(ctx, *s.extra().value3) : AsmValue::absolute(0);
  // Reported only in the layout pass, as the name may be defined further on. Work then continues
  // with a unit of 1, or with a value of 0 for the check after it.
  if (layout && !size.is_absolute()) {
    statement_error(state, sink, DiagnosticCategory::ExprError, s,
                    ".fill size_bytes must be a constant expression");
  }
  if (layout && !value.is_absolute()) {
    statement_error(state, sink, DiagnosticCategory::ExprError, s,
                    ".fill val must be a constant expression");
  }
  // The count is cut to 32 bits, so -1 becomes 0xFFFFFFFF and ends in the too-large error instead
  // of being taken as empty.
  const std::uint64_t n = count.is_absolute() ? static_cast<std::uint32_t>(count.value) : 0;
  const std::int64_t v = value.is_absolute() ? value.value : 0;
  std::uint32_t unit = 1;
  // The unit is clamped to 1 through 4 bytes: a size of 0 gives 1, and a size of 8 gives 4.
  if (size.is_absolute())
    unit = size.value < 2 ? 1 : size.value > 4 ? 4 : static_cast<std::uint32_t>(size.value);
  const std::uint64_t bytes = n * unit;
  if (bytes > kRepeatLimit) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s, ".fill reservation too large");
    return;
  }
  const bool in_bss = !state.sections.current_is_extra && state.sections.current_standard == 2;
  // The probe pass reserves the same number of bytes that the layout pass emits, n * unit, so
  // later offsets agree without the value being known.
  if (!layout || (v == 0 && in_bss)) {
    reserve_checked(state, bytes, s, sink);
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (unit == 3) {
      // emit_width has no 3-byte form, so the bytes go out one at a time, highest first: 0x123456
      // becomes 12 34 56.
      for (int b = 2; b >= 0; --b) emit_width(state, static_cast<std::uint32_t>(v >> (8 * b)), 1);
    } else {
      emit_width(state, static_cast<std::uint32_t>(v), unit);
    }
  }
}

// Turns an exponent into an alignment: 0 gives 1 and 3 gives 8. The exponent stops at 31 because
// shifting a 32-bit value further is undefined; a negative one is huge once unsigned and so also
// ends at 31.
std::uint32_t shift_alignment(std::int64_t n) {
  const std::uint64_t u = static_cast<std::uint64_t>(n);
  return 1u << (u > 31 ? 31 : u);
}

// Fills exactly count bytes with NOP words kept on even addresses, using zero bytes for the odd
// ends. From 0x1001 with a count of 6 it writes one zero byte, two NOPs and one more zero byte.
void nop_fill(PassState& state, std::uint32_t address, std::uint32_t count) {
  if (count == 0) return;
  if (address & 1) {
    emit_width(state, 0, 1);
    --count;
  }
  for (std::uint32_t i = 0; i < count / 2; ++i) emit_width(state, 0x4E71, 2);
  if (count & 1) emit_width(state, 0, 1);
}

void run_align(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  const EvalContext ctx = directive_context(state, layout);
  std::int64_t raw = s.value() ? eval_fill_value(state, ctx, *s.value(), 2, "ALIGN", layout, sink,
                                               s.span_start, s.span_end)
                             : 2;
  const bool power_of_two = state.settings.classic_dialect;
  // In a classic dialect the operand is an exponent, otherwise it is a byte count: ALIGN 3 means 8
  // bytes in the first case and 3 in the second. The default of 2 goes through the same choice,
  // giving 4 or 2.
  const std::uint32_t alignment =
      power_of_two ? shift_alignment(raw) : static_cast<std::uint32_t>(raw);
  // Requested before any padding goes out; the call records the alignment and does not move the
  // offset.
  request_alignment(state, alignment, 0);
  std::int64_t fill = 0;
  if (s.extra().value2) {
    fill = eval_fill_value(state, ctx, *s.extra().value2, 0, "ALIGN fill", layout, sink,
                           s.span_start, s.span_end);
  }
  // A zero fill is the same as no fill operand and takes the ordinary alignment path. Other fills
  // are used as a 16-bit word.
  if (fill == 0) {
    align_checked(state, alignment, s, sink);
  } else if (!section::align_with_fill(state.sections, alignment,
                                       static_cast<std::uint16_t>(fill))) {
    report_section_limit(state, sink, s, alignment);
  }
}

// BALIGN and P2ALIGN: the gap takes the fill pattern when there is one
// (a byte, or the word or long of the W and L forms) and is left out when
// it would be longer than the most bytes allowed.
void run_gnu_alignment(PassState& state, const AsmStatement& s, std::uint32_t alignment,
                       bool layout, AsmDiagnosticSink& sink) {
  const EvalContext ctx = directive_context(state, layout);
  // The test for an alignment above 1 also keeps zero away from the modulo below. Only an
  // alignment without an effective limit is recorded through request_alignment; with one, the gap
  // is judged here from the current address.
  if (s.extra().value3 && !state.sections.offset_block && alignment > 1) {
    const std::int64_t most = eval_fill_value(state, ctx, *s.extra().value3, 0, ".balign limit",
                                              layout, sink, s.span_start, s.span_end);
    // The outer modulo makes an aligned address give 0 and not a full alignment. At 0x1006 with an
    // alignment of 16 the gap is 10, so a limit of 8 leaves the padding out and a limit of 10
    // keeps it.
    const std::uint32_t gap = (alignment - current_address(state) % alignment) % alignment;
    if (std::int64_t{gap} > most) return;
  } else {
    request_alignment(state, alignment, 0);
  }
  const std::int64_t fill = s.extra().value2
                                ? eval_fill_value(state, ctx, *s.extra().value2, 0, ".balign fill",
                                                  layout, sink, s.span_start, s.span_end)
                                : 0;
  if (fill == 0 || state.sections.offset_block) {
    align_checked(state, alignment, s, sink);
  } else if (!section::align_with_pattern(state.sections, alignment,
                                          static_cast<std::uint32_t>(fill),
                                          std::max<std::uint32_t>(s.flag, 1))) {
    report_section_limit(state, sink, s, alignment);
  }
}

// Pads to a multiple of the alignment and then adds offset bytes. In standard section 0, CNOP 2,4
// at 0x1001 has its target at 0x1004: a zero byte and a NOP fill the gap of 3, and another NOP
// takes the location to 0x1006.
void run_cnop(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  state.sections.emitted_since_origin = true;
  const EvalContext ctx = directive_context(state, layout);
  const auto offset =
      static_cast<std::uint32_t>(s.value() ? eval_fill_value(state, ctx, *s.value(), 0, "CNOP offset",
                                                           layout, sink, s.span_start, s.span_end)
                                         : 0);
  const auto alignment = static_cast<std::uint32_t>(
      s.extra().value2 ? eval_fill_value(state, ctx, *s.extra().value2, 2, "CNOP align", layout,
                                         sink, s.span_start, s.span_end)
                       : 2);
  const std::uint32_t address = current_address(state);
  std::uint64_t target = address;
  // Rounds up in 64 bits, since the sum may pass 2^32 near the top of the address space.
  // Alignments 0 and 1 leave the address as it is, which also avoids dividing by zero.
  if (alignment >= 2) target = (std::uint64_t{address} + alignment - 1) / alignment * alignment;
  if (target + offset >= (std::uint64_t{1} << 32)) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                    "CNOP alignment crosses the end of the 32-bit address space");
    return;
  }
  request_alignment(state, alignment, offset);
  // NOPs are used only in standard section 0, outside an offset block and for a power of two of at
  // least 4. In other cases the gap and the offset are reserved.
  const bool nops = !state.sections.current_is_extra && state.sections.current_standard == 0 &&
                    alignment >= 4 && (alignment & (alignment - 1)) == 0 &&
                    !state.sections.offset_block;
  const auto gap = static_cast<std::uint32_t>(target - address);
  // NOP padding goes out one NOP at a time: a pad no section can hold is
  // refused before it starts, not after billions of refused emissions.
  if (nops && std::uint64_t{gap} + offset > (std::uint64_t{256} << 20)) {
    report_section_limit(state, sink, s, std::uint64_t{gap} + offset);
    return;
  }
  if (gap != 0) {
    const bool odd_after_org = state.sections.current_is_extra &&
                               state.sections.origin_offset.has_value() && (address & 1);
    if (nops && !odd_after_org) {
      nop_fill(state, address, gap);
    } else {
      reserve_checked(state, gap, s, sink);
    }
  }
  if (offset != 0) {
    if (nops) {
      // Starts from target, not address, because the gap is already out and nop_fill needs the
      // address where its own bytes begin.
      nop_fill(state, static_cast<std::uint32_t>(target), offset);
    } else {
      reserve_checked(state, offset, s, sink);
    }
  }
}

}  // namespace

// The needed figure is what the caller asked for, which for an alignment is the alignment itself
// and not the exact gap. The 256 in the text has to agree with the cap run_cnop tests.
void report_section_limit(PassState& state, AsmDiagnosticSink& sink, const AsmStatement& s,
                          std::uint64_t needed) {
  statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                  fmt::format("section exceeds the {} MiB limit (needs {} more bytes) — no 68k "
                              "program is this large, so the source or its inputs are malformed",
                              256, needed));
}

bool reserve_checked(PassState& state, std::uint64_t bytes, const AsmStatement& s,
                     AsmDiagnosticSink& sink) {
  // The range is checked before the cast, which would otherwise wrap: 0x100000001 bytes would
  // become a reservation of 1. The error is already reported when this returns false.
  if (bytes > 0xFFFFFFFFu ||
      !section::reserve_bytes(state.sections, static_cast<std::uint32_t>(bytes))) {
    report_section_limit(state, sink, s, bytes);
    return false;
  }
  return true;
}

// Notes an alignment on the tape for the layout without padding anything. Alignments below 3,
// above 0x10000000 or inside an offset block are not recorded, so EVEN-like requests leave no
// marker; the padding itself is still the caller's work.
void request_alignment(PassState& state, std::uint32_t alignment, std::uint32_t offset) {
  if (alignment < 3 || alignment > 0x10000000 || state.sections.offset_block) return;
  tape_of(state).pending_align = std::pair{alignment, offset};
  state.pending_alignment_marker = true;
}

bool align_checked_general(PassState& state, std::uint32_t alignment, const AsmStatement& s,
                           AsmDiagnosticSink& sink) {
  if (!section::align_to(state.sections, alignment)) {
    report_section_limit(state, sink, s, alignment);
    return false;
  }
  return true;
}

namespace {

// An integer item keeps the low bytes of its value. A value that fits
// neither as an unsigned nor, negated, as a magnitude of the item's width
// loses bits: that is said, as GNU as says it.
void warn_truncation(PassState& state, std::int64_t value, std::uint32_t width, const AsmExpr& item,
                     AsmDiagnosticSink& sink) {
  // A shift by 64 bits would be undefined, and a value cannot lose bits at this width anyway.
  if (width >= 8) return;
  const std::uint64_t v = static_cast<std::uint64_t>(value);
  const std::uint64_t high = ~std::uint64_t{0} << (8 * width);
  // For a byte, 255 passes as unsigned and -255 passes because its negation is 255. 256 and -256
  // both fail, and 0x1FF is reported as truncated to 0xff.
  if ((v & high) == 0 || ((0 - v) & high) == 0) return;
  error::report_by_policy_owned(sink, DiagnosticCategory::ExprFallback,
                                state.inputs.current_file_name, item.start, item.end,
                                fmt::format("value {:#x} truncated to {:#x}", v, v & ~high));
}

// A floating-point item holds a number: an address or a name the linker
// places has no floating-point form.
void float_needs_number(PassState& state, const AsmExpr& item, AsmDiagnosticSink& sink) {
  error::report_error(sink, DiagnosticCategory::ExprError, state.inputs.current_file_name, item.start, item.end,
                      "floating-point data needs a numeric value, not an address or an undefined name");
}

}  // namespace

void emit_data_item(PassState& state, std::uint8_t size, const AsmExpr& item, bool layout,
                    AsmDiagnosticSink& sink) {
  const EvalContext ctx = directive_context(state, layout);
  const std::string& file = state.inputs.current_file_name;
  // Tried first, and for words only, so that a distance within the section is settled before a
  // relocation could be made for it.
  if (size == 1 && emit_section_difference(state, item, ctx)) return;
  const AsmValue v = expr::evaluate(ctx, item);
  const std::uint32_t width = unit_size(size);
  // Taken before anything is emitted, because a relocation must point at the first byte of the
  // item.
  const std::uint32_t offset = section::current_offset(state.sections);
  // Only longs are refused in PIC mode. The error does not stop the item: its bytes are still
  // emitted and later offsets hold.
  auto pic_check = [&] {
    if (size == 2 && state.settings.pic_mode) {
      error::report_error(sink, DiagnosticCategory::PicReloc, file, item.start, item.end,
                          "absolute 32-bit relocation in DC.L not allowed in PIC mode");
    }
  };
  switch (v.kind) {
    case AsmValue::Kind::Absolute:
      if (size <= 2) {
        if (size == 2 && state.settings.dialect == Dialect::Alcyon) {
          section::note_abs32_site(state.sections);
        }
        // Warned about in the layout pass only, so the probe pass adds no second copy.
        if (layout) warn_truncation(state, v.value, width, item, sink);
        emit_width(state, static_cast<std::uint32_t>(v.value), width);
      } else {
        emit_float_item(state, size, static_cast<double>(v.value), item, sink);
      }
      return;
    case AsmValue::Kind::Float:
      if (size <= 2) {
        // An integer item takes the low bytes of the clamped value: in DC.L, 1e30 becomes
        // 0xFFFFFFFF and -1e30 becomes 0.
        emit_width(state, static_cast<std::uint32_t>(saturate(v.fvalue)), width);
      } else {
        emit_float_item(state, size, v.fvalue, item, sink);
      }
      return;
    case AsmValue::Kind::Undefined:
      if (size > 2) {
        // Pass 1 may meet a number defined further on; in pass 2 a name
        // still undefined is the line's error. The zeros keep the layout.
        if (layout) float_needs_number(state, item, sink);
        emit_zeros(state, width);
        return;
      }
      pic_check();
      // The relocation is pushed while the offset still matches, and zeros then hold the place of
      // the value to be linked.
      push_reloc(state, AsmReloc{std::string(reloc_symbol_name(item)), item.start, item.end, offset,
                                 0, data_reloc_kind(size)});
      emit_width(state, 0, width);
      return;
    case AsmValue::Kind::Relocatable: {
      if (size > 2) {
        if (layout) float_needs_number(state, item, sink);
        emit_zeros(state, width);
        return;
      }
      pic_check();
      AsmReloc r;
      r.span_start = item.start;
      r.span_end = item.end;
      r.offset = offset;
      r.kind = data_reloc_kind(size);
      std::int64_t data = v.value;
      const std::string_view name = reloc_symbol_name(item);
      // The name is that of the first symbol in the expression, which may lie in another section
      // than the result; the section test below therefore comes before its value is used.
      const SymbolEntry* named = name.empty() ? nullptr : symbol::lookup(state.symbols, name);
      if (v.section.kind == SymbolSection::External) {
        r.target = std::string(name);
      } else if (named && named->weak && same_section(named->section, v.section)) {
        // A weak definition may be replaced at link time: refer to the
        // symbol, never to its place in this unit.
        r.target = std::string(name);
        // The addend becomes relative to the symbol. With a weak symbol at 0x40, symbol+4
        // evaluates to 0x44 and leaves an addend of 4; an ordinary symbol there would give its
        // section and 0x44.
        data = v.value - named->value;
      } else {
        r.target = v.section;
      }
      r.addend = static_cast<std::int32_t>(data);
      push_reloc(state, std::move(r));
      // The addend is written into the item as well as stored in the relocation, so both carry the
      // same value.
      emit_width(state, static_cast<std::uint32_t>(data), width);
      return;
    }
    case AsmValue::Kind::Error:
      if (layout) {
        error::report_error(sink, DiagnosticCategory::ExprError, file, item.start, item.end,
                            v.message);
      }
      emit_zeros(state, width);
      return;
  }
}

// Statement kinds not listed here are ignored without an error.
void run_data_directive(PassState& state, const AsmStatement& s, bool layout,
                        AsmDiagnosticSink& sink) {
  using K = StatementKind;
  switch (kind_of(s)) {
    case K::DataConstants:
      run_dc(state, s, layout, sink);
      return;
    case K::Init:
      run_init(state, s, layout, sink);
      return;
    case K::DefineStorage:
      run_ds(state, s, layout, sink);
      return;
    case K::DefineConstantBlock:
      run_dcb(state, s, layout, sink);
      return;
    case K::Comline:
      run_comline(state, s, layout, sink);
      return;
    case K::Fill:
      run_fill(state, s, layout, sink);
      return;
    case K::Even:
      align_checked(state, 2, s, sink);
      return;
    case K::Odd:
      // ODD adds one zero byte only at an even address, so repeating it changes nothing.
      if ((current_address(state) & 1) == 0) emit_width(state, 0, 1);
      return;
    case K::Align:
      run_align(state, s, layout, sink);
      return;
    case K::Balign: {
      const EvalContext ctx = directive_context(state, layout);
      // The operand is the alignment in bytes, and the default of 1 asks for no padding.
      const std::int64_t a = s.value() ? eval_fill_value(state, ctx, *s.value(), 1, ".balign", layout,
                                                       sink, s.span_start, s.span_end)
                                     : 1;
      run_gnu_alignment(state, s, static_cast<std::uint32_t>(a), layout, sink);
      return;
    }
    case K::P2align: {
      const EvalContext ctx = directive_context(state, layout);
      // Here the operand is an exponent, so 4 means 16 bytes and the default of 1 means 2.
      const std::int64_t n = s.value() ? eval_fill_value(state, ctx, *s.value(), 1, ".p2align", layout,
                                                       sink, s.span_start, s.span_end)
                                     : 1;
      run_gnu_alignment(state, s, shift_alignment(n), layout, sink);
      return;
    }
    case K::Cnop:
      run_cnop(state, s, layout, sink);
      return;
    default:
      return;
  }
}

}  // namespace asm_core::encoder
