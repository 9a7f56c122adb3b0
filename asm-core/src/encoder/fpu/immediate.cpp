// Immediate source data of FPU instructions: the integer, single, double,
// extended and packed-decimal formats that the command word names, and
// raw immediates whose bytes the parser collected. An unsized instruction
// names the extended format, so its immediate is written as 12 bytes.
#include <fmt/format.h>

#include <bit>
#include <cmath>

#include "asm-core/float_format.hpp"
#include "encoder/fpu/fpu.hpp"

namespace asm_core::fpu {
namespace {

namespace ok = operand_kind;
using DC = DiagnosticCategory;

// Sizes as they appear in the instruction stream: a byte immediate occupies a whole word, and .x,
// .p and an unsized statement all take 12 bytes. write_raw compares against this, and emit_zeros
// reserves by it.
std::uint8_t format_bytes(std::uint8_t size) {
  switch (size) {
    case fsize::kB:
    case fsize::kW:
      return 2;
    case fsize::kL:
    case fsize::kS:
      return 4;
    case fsize::kD:
      return 8;
    default:
      return 12;
  }
}

// Packs the bytes high byte first, so b[0] ends up at the lowest address as the big-endian target
// expects.
void emit_bytes12(const float_format::Bytes12& b, EncodeEnv& env) {
  for (int i = 0; i < 12; i += 4)
    section::emit_long(env.sections, std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 |
                                         std::uint32_t{b[i + 2]} << 8 | b[i + 3]);
}

// Two bytes need the separate word because the loop advances in longs; 4, 8 and 12 give one, two
// and three longs.
void emit_zeros(std::uint8_t bytes, EncodeEnv& env) {
  if (bytes == 2) section::emit_word(env.sections, 0);
  for (int i = 0; i + 4 <= bytes; i += 4) section::emit_long(env.sections, 0);
}

// Valid for .b, .w and .l alone, since the size code indexes kRanges directly. A rejected value
// writes no data.
void write_integer(const AsmOperand& op, std::uint8_t size, const AsmValue& v, EncodeEnv& env) {
  if (v.kind == AsmValue::Kind::Float) {
    // A floating literal with .l is stored as its single-precision bit pattern, not converted to
    // an integer: 1.0 becomes 0x3F800000.
    if (size == fsize::kL) {
      section::emit_long(env.sections, std::bit_cast<std::uint32_t>(static_cast<float>(v.fvalue)));
      return;
    }
    ea::error_at(env, DC::NonstandardSize, op.start, op.end,
                 "FPU immediate: a floating-point literal needs a .l/.s/.d/.x size");
    return;
  }
  struct Range {
    std::string_view name;
    std::int64_t lo, hi;
  };
  // Each range joins the signed and unsigned readings of its width, so both -1 and 255 are
  // accepted for .b.
  static constexpr Range kRanges[] = {
      {".b", -128, 255}, {".w", -32768, 65535}, {".l", -2147483648LL, 4294967295LL}};
  const Range& r = kRanges[size];
  const std::int64_t n = v.value;
  // 65535 is let through for .b and written as a full 0xFFFF word, whereas -1 is masked to 0x00FF.
  const bool byte_all_ones = size == fsize::kB && n == 65535;
  if ((n < r.lo || n > r.hi) && !byte_all_ones) {
    ea::error_at(
        env, DC::ImmediateRange, op.start, op.end,
        fmt::format("FPU {} integer immediate {} out of range ({}..{})", r.name, n, r.lo, r.hi));
    return;
  }
  const auto u = static_cast<std::uint64_t>(n);
  if (size == fsize::kB)
    section::emit_word(env.sections, byte_all_ones ? 0xFFFF : u & 0xFF);
  else if (size == fsize::kW)
    section::emit_word(env.sections, u & 0xFFFF);
  else
    section::emit_long(env.sections, static_cast<std::uint32_t>(u));
}

// Sizes other than .s and .d, including an unsized statement, end in the 12-byte extended format.
// The high half of a double goes out first.
void write_real(std::uint8_t size, double d, EncodeEnv& env) {
  if (size == fsize::kS) {
    section::emit_long(env.sections, std::bit_cast<std::uint32_t>(static_cast<float>(d)));
  } else if (size == fsize::kD) {
    const auto b = std::bit_cast<std::uint64_t>(d);
    section::emit_long(env.sections, static_cast<std::uint32_t>(b >> 32));
    section::emit_long(env.sections, static_cast<std::uint32_t>(b));
  } else {
    emit_bytes12(float_format::to_extended(d), env);
  }
}

// The conversion can fail, for instance on an infinity or NaN; then an error is reported and no
// bytes are written.
void write_packed(const AsmOperand& op, double d, EncodeEnv& env) {
  auto packed = float_format::to_packed(d);
  if (packed) {
    emit_bytes12(*packed, env);
    return;
  }
  ea::error_at(env, DC::OperandError, op.start, op.end,
               packed.error() == float_format::PackedError::NotFinite
                   ? "FPU packed immediate must be a finite value"
                   : "FPU packed immediate: conversion failed");
}

void write_raw(const AsmOperand& op, std::uint8_t size, EncodeEnv& env) {
  // Integer sizes are refused, since a raw immediate gives the bytes of a real format directly.
  if (size != fsize::kS && size != fsize::kD && size != fsize::kX && size != fsize::kP &&
      size != fsize::kNone) {
    ea::error_at(env, DC::OperandError, op.start, op.end,
                 "raw FPU immediate is only valid for .s/.d/.x/.p");
    return;
  }
  const std::uint8_t need = format_bytes(size);
  // The digits must fill the format exactly: nothing is padded or cut. An unsized statement needs
  // 12 bytes, like .x.
  if (op.byte_count != need) {
    ea::error_at(
        env, DC::OperandError, op.start, op.end,
        fmt::format("raw FPU immediate is {} bytes but the size needs {}", op.byte_count, need));
    return;
  }
  for (int i = 0; i < need / 4; ++i) section::emit_long(env.sections, op.extra().words[i]);
}

}  // namespace

void write_fpu_immediate(const AsmOperand& op, std::uint8_t size, EncodeEnv& env) {
  if (op.kind == ok::kFpuRaw) return write_raw(op, size, env);
  // An operand that is no immediate, or one without an expression, is passed over without a
  // message.
  if (op.kind != ok::kImmediate || !op.has_address()) return;
  const AsmValue v = ea::evaluate(env, *op.address());
  const bool number = v.kind == AsmValue::Kind::Absolute || v.kind == AsmValue::Kind::Float;
  if (!number) {
    // A name defined later in the source is not known before the last
    // pass: the data keep their size so that the layout does not move.
    if (!env.ctx.final_pass && v.kind == AsmValue::Kind::Undefined)
      return emit_zeros(format_bytes(size), env);
    // Reached in the last pass for any value that is not a number, and in earlier passes for one
    // that is known but relocatable or otherwise unusable.
    ea::error_at(env, DC::ExprError, op.start, op.end,
                 size == fsize::kP ? "FPU packed immediate: cannot evaluate expression"
                                   : "FPU immediate: cannot evaluate expression");
    return;
  }
  // Relies on .b, .w and .l having the lowest size codes; the unsized code 255 goes on to
  // write_real.
  if (size <= fsize::kL) return write_integer(op, size, v, env);
  // An integer given to a real format is converted first, so FMOVE.D #1 writes 0x3FF00000 and 0.
  // Integers beyond 2^53 may be rounded here.
  const double d = v.kind == AsmValue::Kind::Float ? v.fvalue : static_cast<double>(v.value);
  if (size == fsize::kP) return write_packed(op, d, env);
  write_real(size, d, env);
}

void write_source(const AsmOperand& op, std::uint8_t size, EncodeEnv& env) {
  if (is_immediate(op))
    write_fpu_immediate(op, size, env);
  else
    ea::write_extension(op, env);
}

}  // namespace asm_core::fpu
