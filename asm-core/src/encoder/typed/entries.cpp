// The encoder entries by CPU: the statement chain that the statement
// handler runs for one instruction, and the typed chain that the layout
// runs when it re-encodes a record. Each entry takes what it knows and
// hands the rest on; the first taker answers for the instruction.
#include "encoder/m68000/alias.hpp"
#include "encoder/m68000/m68000.hpp"
#include "encoder/typed/typed.hpp"

namespace asm_core {

namespace typed {

// Rebuilds the instruction fields from the record's own statement. A record without a statement,
// or with one of another kind, gives nullopt.
std::optional<AsmInstruction> resolve_head(const TypedInstr& t, const EncodeSettings& settings) {
  const AsmStatement* s = t.statement;
  if (!s || s->kind != stmt_kind::kInstruction) return std::nullopt;
  std::array<char, 32> buf;
  return resolve_head_upper(*s, mnemonic::upper_mnemonic(s->mnemonic, buf), settings);
}

// A mnemonic that is no alias comes back with its fields unchanged. An alias is accepted only
// under kDialectGas and with a size field of 255; otherwise the result is nullopt, which
// through_statement turns into 2.
std::optional<AsmInstruction> resolve_head_upper(const AsmStatement& statement,
                                                 std::string_view upper,
                                                 const EncodeSettings& settings) {
  const AsmStatement* s = &statement;
  AsmInstruction in = ast::view_of(*s);
  const auto alias = m68000::normalize_alias(upper);
  if (!alias) return in;
  if (settings.dialect != kDialectGas || s->size != 255) return std::nullopt;
  // A J form relaxes; the statement encoder knows it by its spelling.
  if (!alias->relaxing) {
    // Base name and size are replaced together, because the encoders further on compare names and
    // the alias supplies its own size.
    in.mnemonic = MnemonicText(alias->base);
    in.size = alias->size;
  }
  return in;
}

// run_upper_layer supplies the mnemonic that encode_statement_upper compares. This is the
// statement entry for cpu 1, and the typed chain comes back to it for the kinds from Moves to
// Movec.
bool encode_instruction_statement(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                                  SymbolTable& symbols, const EncodeSettings& settings,
                                  AsmDiagnosticSink& sink, std::string_view file) {
  return mnemonic::run_upper_layer(encode_statement_upper, in, ctx, sections, symbols, settings,
                                   sink, file);
}

// True means the mnemonic was claimed, not that encoding succeeded: the comma operator drops
// whatever the encoder returns. Problems inside an encoder therefore do not make the caller try
// another one. The names are compared in upper case, so u must already be upper case.
bool encode_statement_upper(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  if (u == "MOVEC") return encode_movec(in, env), true;
  if (u == "MOVES") return encode_moves(in, env), true;
  if (u == "BKPT") return encode_bkpt(in, env), true;
  if (u == "RTD") return encode_rtd(in, env), true;
  return m68000::encode_statement_upper(in, u, env);
}

namespace {

bool encode_68040_upper(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  // Each row holds a name, a base word and a scope, so CPUSHL is passed on as 0xF420 with scope 1.
  // CINV and CINVA carry equal numbers, as do CPUSH and CPUSHA; u goes along, so the spelling is
  // still available to encode_cache_op.
  static constexpr std::tuple<std::string_view, std::uint16_t, std::uint8_t> kCache[] = {
      {"CINV", 0xF400, 3},  {"CINVL", 0xF400, 1},  {"CINVP", 0xF400, 2},  {"CINVA", 0xF400, 3},
      {"CPUSH", 0xF420, 3}, {"CPUSHL", 0xF420, 1}, {"CPUSHP", 0xF420, 2}, {"CPUSHA", 0xF420, 3}};
  for (const auto& [n, base, scope] : kCache)
    if (u == n) return encode_cache_op(in, base, scope, u, env), true;
  if (u == "MOVE16") return encode_move16(in, env), true;
  // The false is this layer's setting for encode_builtin_mmu; the 68060 layer passes true for the
  // same mnemonics.
  if (is_builtin_mmu_mnemonic(u)) return encode_builtin_mmu(in, u, false, env), true;
  return m68020::encode_m68020_upper(in, u, env);
}

}  // namespace

// Keeps the parameter list that through_statement expects of an entry, so the statement chain and
// the typed chain can both use it.
bool encode_68040_statement(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file) {
  return mnemonic::run_upper_layer(encode_68040_upper, in, ctx, sections, symbols, settings, sink,
                                   file);
}

namespace {

// The MMU mnemonics have to be caught before the hand-over, since encode_68040_upper would claim
// them too and pass false. Cache operations and MOVE16 are not tested here and reach the 68040
// layer unchanged.
bool encode_68060_upper(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  if (u == "LPSTOP") return encode_lpstop(in, env), true;
  if (is_builtin_mmu_mnemonic(u)) return encode_builtin_mmu(in, u, true, env), true;
  return encode_68040_upper(in, u, env);
}

}  // namespace

bool encode_68060_statement(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file) {
  return mnemonic::run_upper_layer(encode_68060_upper, in, ctx, sections, symbols, settings, sink,
                                   file);
}

namespace {

using m680x0::InstrKind;
// Gives the number that t.kind is compared with. The range tests below rely on the order of these
// numbers, so a kind inserted between two bounds is routed with that range.
constexpr std::uint8_t code(InstrKind k) {
  return m680x0::kind_code(k);
}

// The kinds beyond the 68000 set go back to the statement entry of their
// encoder with the instruction fields of the record's own statement.
std::uint8_t through_statement(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                               SymbolTable& symbols, const EncodeSettings& settings,
                               AsmDiagnosticSink& sink, std::string_view file,
                               bool (*entry)(const AsmInstruction&, ExprContext&, SectionSet&,
                                             SymbolTable&, const EncodeSettings&,
                                             AsmDiagnosticSink&, std::string_view)) {
  // The operands come from the statement again, not from the typed record, so changes made only to
  // the record's operands would not reach the entry.
  auto in = resolve_head(t, settings);
  if (!in) return 2;
  // Translates the entry's bool into the typed chain's answer: 1 when it claimed the instruction,
  // 2 when it did not.
  return entry(*in, ctx, sections, symbols, settings, sink, file) ? 1 : 2;
}

}  // namespace

// The last link of the typed chain, reached by each CPU that has a typed entry. Kinds outside the
// Moves to Movec range end in encode_synthetic_m68000.
std::uint8_t encode_synthetic_instruction(const TypedInstr& t, ExprContext& ctx,
                                          SectionSet& sections, SymbolTable& symbols,
                                          const EncodeSettings& settings, AsmDiagnosticSink& sink,
                                          std::string_view file) {
  if (t.kind == code(InstrKind::Bkpt) || t.kind == code(InstrKind::Rtd)) {
    // These two kinds need a parsed immediate with an address as first operand. Anything else is
    // answered with 2 before the statement entry runs, so that entry reports nothing for it.
    if (t.op0.tag != TypedOperand::Other || !t.op0.parsed ||
        t.op0.parsed->kind != operand_kind::kImmediate || !t.op0.parsed->has_address())
      return 2;
  }
  // Both kinds take two operands, so a record without a second one is declined here.
  if ((t.kind == code(InstrKind::Moves) || t.kind == code(InstrKind::Movec)) &&
      t.op1.tag == TypedOperand::None)
    return 2;
  if (t.kind >= code(InstrKind::Moves) && t.kind <= code(InstrKind::Movec))
    return through_statement(t, ctx, sections, symbols, settings, sink, file,
                             &encode_instruction_statement);
  return encode_synthetic_m68000(t, ctx, sections, symbols, settings, sink, file);
}

std::uint8_t encode_for_68020(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file) {
  // Once a kind falls into the range, the answer of through_statement is final: a 2 is returned as
  // it is and the next link is not tried.
  if (t.kind >= code(InstrKind::Bfextu) && t.kind <= code(InstrKind::Trapcc))
    return through_statement(t, ctx, sections, symbols, settings, sink, file,
                             &m68020::encode_m68020_group);
  return encode_synthetic_instruction(t, ctx, sections, symbols, settings, sink, file);
}

std::uint8_t encode_for_68030(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file) {
  // The cpu test matters because the 68040 and 68060 chains also pass through here. A Pmove record
  // that gets this far with cpu 4 must not reach the 68030 MMU entry and goes on to the 68020 link
  // instead.
  if (settings.cpu == 3 &&
      (t.kind == code(InstrKind::Pmove) || t.kind == code(InstrKind::PtestPflush) ||
       t.kind == code(InstrKind::CacheOp)))
    return through_statement(t, ctx, sections, symbols, settings, sink, file,
                             &m68030::encode_mmu_instruction);
  return encode_for_68020(t, ctx, sections, symbols, settings, sink, file);
}

std::uint8_t encode_for_68040(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file) {
  // Tested before the 68030 link, so that PtestPflush is answered by the 68040 statement layer.
  if (t.kind >= code(InstrKind::PtestPflush) && t.kind <= code(InstrKind::Move16))
    return through_statement(t, ctx, sections, symbols, settings, sink, file,
                             &encode_68040_statement);
  return encode_for_68030(t, ctx, sections, symbols, settings, sink, file);
}

std::uint8_t encode_for_68060(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file) {
  // This range starts at the same kind as the 68040 one. Testing it first sends the shared kinds
  // through the 68060 layer, where the MMU encoder gets true instead of false.
  if (t.kind >= code(InstrKind::PtestPflush) && t.kind <= code(InstrKind::MmuLpa))
    return through_statement(t, ctx, sections, symbols, settings, sink, file,
                             &encode_68060_statement);
  return encode_for_68040(t, ctx, sections, symbols, settings, sink, file);
}

}  // namespace typed

namespace encoder {

// Tries the plain encoder first, then the CPU's own group, then the FPU. The first to claim the
// instruction ends the search.
bool encode_by_cpu(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                   SymbolTable& symbols, const EncodeSettings& settings, AsmDiagnosticSink& sink,
                   std::string_view file) {
  if (settings.cpu <= 5) {
    EncodeEnv env{ctx, sections, symbols, settings, sink, file};
    // Only 1 ends the search here; any other answer leaves the instruction to the switch below.
    // With cpu 6 this step is skipped.
    if (plain::encode(in, env) == 1) return true;
  }
  bool taken = false;
  switch (settings.cpu) {
    case 0:
    case 2:
      taken = m68020::encode_m68020_group(in, ctx, sections, symbols, settings, sink, file);
      break;
    case 1:
      taken = typed::encode_instruction_statement(in, ctx, sections, symbols, settings, sink, file);
      break;
    case 3:
      // The MMU entry goes first, and the || keeps the 68020 group from running once it has
      // claimed the instruction.
      taken = m68030::encode_mmu_instruction(in, ctx, sections, symbols, settings, sink, file) ||
              m68020::encode_m68020_group(in, ctx, sections, symbols, settings, sink, file);
      break;
    case 4:
      taken = typed::encode_68040_statement(in, ctx, sections, symbols, settings, sink, file);
      break;
    case 5:
      taken = typed::encode_68060_statement(in, ctx, sections, symbols, settings, sink, file);
      break;
    case 6:
      taken =
          coldfire::encode_coldfire_instruction(in, ctx, sections, symbols, settings, sink, file);
      break;
    // An unlisted cpu value claims nothing here but still reaches the FPU step below.
    default:
      break;
  }
  if (taken) return true;
  // The cf_fpu setting counts only with cpu 6; for the other values fpu alone decides.
  if (settings.fpu != 0 || (settings.cpu == 6 && settings.cf_fpu))
    return fpu::encode_fpu_instruction(in, ctx, sections, symbols, settings, sink, file);
  // Without an FPU an FPU mnemonic still deserves a plain answer rather
  // than "unknown mnemonic".
  return fpu::refuse_without_fpu(in, sink, file);
}

// Picks the link where the typed chain starts; from there each link hands on to the older CPU's.
// Here 1 means encoded by an entry and 2 means declined.
std::uint8_t encode_typed_by_cpu(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                                 SymbolTable& symbols, const EncodeSettings& settings,
                                 AsmDiagnosticSink& sink, std::string_view file) {
  switch (settings.cpu) {
    case 0:
    case 2:
      return typed::encode_for_68020(t, ctx, sections, symbols, settings, sink, file);
    case 1:
      return typed::encode_synthetic_instruction(t, ctx, sections, symbols, settings, sink, file);
    case 3:
      return typed::encode_for_68030(t, ctx, sections, symbols, settings, sink, file);
    case 4:
      return typed::encode_for_68040(t, ctx, sections, symbols, settings, sink, file);
    case 5:
      return typed::encode_for_68060(t, ctx, sections, symbols, settings, sink, file);
    // cpu 6 has no typed chain and lands here too, so its records are declined with 2.
    default:
      return 2;
  }
}

std::uint8_t encode_replayed_by_cpu(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                                    SymbolTable& symbols, const EncodeSettings& settings,
                                    AsmDiagnosticSink& sink, std::string_view file) {
  // A record of its own instruction statement is that statement: the short
  // road reads it in place.
  if (const AsmStatement* s = t.statement; s && s->kind == stmt_kind::kInstruction) {
    EncodeEnv env{ctx, sections, symbols, settings, sink, file};
    // As in encode_by_cpu, only 1 is final. After any other answer the same record goes through
    // the typed chain, as does a record with no statement or one of another kind.
    if (plain::encode_statement(*s, env) == 1) return 1;
  }
  return encode_typed_by_cpu(t, ctx, sections, symbols, settings, sink, file);
}

}  // namespace encoder
}  // namespace asm_core
