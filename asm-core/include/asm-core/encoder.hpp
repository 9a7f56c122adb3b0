// The instruction encoders as the pass code calls them.
//
// An encoder turns one instruction into opcode and extension words in the
// current section of a SectionSet, pushes the relocations of its fields,
// and, where the layout may later pick a shorter or longer form, stages one
// fragment (a rewrite rule and the value that decides the form) in the
// set's staging slot. It keeps nothing between calls: the layout calls it
// once per statement per pass, and the last pass must write the same sizes
// as the settled layout, so every refused field is still written (as 0,
// register 0 or size .W) and the instruction keeps its size.
//
// Two roads lead in. Statement entries take an AsmInstruction and answer
// whether they took the mnemonic; typed entries take the compact TypedInstr
// that the layout re-encodes and answer 1 encoded, 0 finished with their
// own reports, or 2 not handled (the statement goes back through the
// statement road).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "680x0/instr_kind.hpp"
#include "asm-core/asm_instruction.hpp"
#include "asm-core/diagnostic.hpp"
#include "asm-core/expr.hpp"
#include "asm-core/section.hpp"
#include "asm-core/symbol.hpp"

namespace asm_core {

// Bits of the switch word (the assembler options' switch mask, default
// 0x73FEF): each enables one optimisation of the encoders.
namespace switch_bit {
inline constexpr std::uint32_t kAbsLongToShort = 1u << 0;
inline constexpr std::uint32_t kMovelToMoveq = 1u << 1;
inline constexpr std::uint32_t kBranchShort = 1u << 2;
inline constexpr std::uint32_t kZeroDispToInd = 1u << 3;
inline constexpr std::uint32_t kLeaToAddq = 1u << 4;
inline constexpr std::uint32_t kWordBaseDisp = 1u << 5;
inline constexpr std::uint32_t kZeroBranchToNop = 1u << 6;
inline constexpr std::uint32_t kClrlToMoveq = 1u << 7;
inline constexpr std::uint32_t kQuickAddrReg = 1u << 8;
inline constexpr std::uint32_t kAddaWordToLea = 1u << 9;
inline constexpr std::uint32_t kQuickOther = 1u << 12;
inline constexpr std::uint32_t kJumpRelax = 1u << 13;
inline constexpr std::uint32_t kAddalWordToAddaw = 1u << 14;
inline constexpr std::uint32_t kLeaToAddqAlt = 1u << 15;
inline constexpr std::uint32_t kAbsToPcrel = 1u << 16;
inline constexpr std::uint32_t kCmpalWordToCmpaw = 1u << 17;
inline constexpr std::uint32_t kSingleMovem = 1u << 18;
inline constexpr std::uint32_t kDefaultMask = 0x73FEF;
// The rewrites GNU as makes of its own accord: absolute addresses and
// displacements in their short forms, MOVEQ and ADDQ/SUBQ for small
// immediates, PC-relative references to labels of the section and short
// forms of the relaxing branches. JMP and JSR stay jumps.
inline constexpr std::uint32_t kGnuAsMask = kAbsLongToShort | kMovelToMoveq | kZeroDispToInd |
                                            kQuickAddrReg | kQuickOther | kAbsToPcrel |
                                            kBranchShort;
}  // namespace switch_bit

// Bits of the encoder flag word of an ExprContext.
namespace encode_flag {
inline constexpr std::uint16_t kPic = 1u << 0;
inline constexpr std::uint16_t kFullExtension = 1u << 1;  // 68020 and later
inline constexpr std::uint16_t kForwardShort = 1u << 2;   // forward unsized branches start short
inline constexpr std::uint16_t kNoAbsToPcrel = 1u << 4;
inline constexpr std::uint16_t kLocalLabels = 1u << 7;  // the dialect's L-prefix local labels
inline constexpr std::uint16_t kElfOutput = 1u << 8;
inline constexpr std::uint16_t kKeepPcrelRelocs = 1u << 9;
inline constexpr std::uint16_t kTruncateImmediates = 1u << 11;  // devpac1, devpac2
}  // namespace encode_flag

inline constexpr std::uint32_t kNoSite = 0xFFFFFFFFu;

// A branch site the layout keeps in the word form: its section key
// (0 text, 1 data, 2 bss, 3 extra with its index) and section offset.
struct WordPinnedSite {
  std::uint16_t key_kind = 0, key_index = 0;
  std::uint32_t offset = 0;
  friend auto operator<=>(const WordPinnedSite&, const WordPinnedSite&) = default;
};

// The per-statement expression context. The EvalContext part is what
// expr::evaluate reads: `location` is the statement's location counter,
// `switch_mask` the switch word, `section_number` the section code (0 none,
// 1 text, 2 data, 3 bss, 4 + n extra section n), `scope` the scope label.
struct ExprContext : EvalContext {
  std::uint16_t encode_flags = 0;  // encode_flag bits
  std::array<std::uint32_t, 2> pcrel_sites{kNoSite, kNoSite};
  std::array<std::uint32_t, 2> pcrel_candidates{kNoSite, kNoSite};
  bool probe_active = false;
  bool final_pass = false;  // the last pass re-encodes the settled layout
  bool local_branch_relocs = false;
  bool symtab_position = false;  // branch targets named by a symbol are looked up in the table
  // Sorted by (key, offset); the branch encoder searches it.
  const std::vector<WordPinnedSite>* word_pinned = nullptr;

  std::uint32_t switches() const { return switch_mask; }
  bool has(std::uint32_t bit) const { return (switch_mask & bit) != 0; }
  bool flag(std::uint16_t bit) const { return (encode_flags & bit) != 0; }
};

// The encoder settings of the pass state.
struct EncodeSettings {
  std::uint8_t dbcc_option = 0;
  bool pcrel_calls = false;
  std::uint8_t fpu = 0;      // 0 none
  std::uint8_t cpu = 0;      // 0 68000, 1 68010, 2 68020, 3 68030, 4 68040, 5 68060, 6 ColdFire
  std::uint8_t dialect = 0;  // index into the dialect list; 7 gas
  bool cf_fpu = false;
};

inline constexpr std::uint8_t kDialectGas = 7;

// The surroundings every encoder entry receives besides the instruction.
struct EncodeEnv {
  ExprContext& ctx;
  SectionSet& sections;
  SymbolTable& symbols;
  const EncodeSettings& settings;
  AsmDiagnosticSink& sink;
  std::string_view file;
};

// Relaxation: an encoder that leaves the form to the layout fills the
// fields of a StagedFragment (the form family of the layout, the forms it
// may take, the target) and stages it with the section::stage_fragment*
// calls; relax::first_fitting_form picks the form of a value known now.

// The compact instruction record of the re-encoding road.
struct TypedOperand {
  enum Tag : std::uint8_t {
    DataReg = 0,
    AddrReg = 2,
    AddrInd = 3,
    AddrPostInc = 4,
    AddrPreDec = 5,
    Sr = 18,
    Ccr = 19,
    Usp = 20,
    RegList = 21,
    FpReg = 22,
    Other = 255,  // `parsed` refers to the operand as parsed
    None = 254,
  };
  std::uint8_t tag = None;
  std::uint8_t reg = 0;
  std::uint16_t mask = 0;
  const AsmOperand* parsed = nullptr;
};

struct TypedInstr {
  TypedOperand op0, op1;
  std::uint32_t span_start = 0, span_len = 0;
  const AsmStatement* statement = nullptr;  // none for a synthetic record
  std::uint8_t kind = 255;                  // InstrKind code
  std::uint8_t condition = 255;             // Bcc, DBcc, Scc: 0..15
  std::uint8_t size = 255;                  // 0 b, 1 w, 2 l, 255 none, 254 not an instruction
};

namespace mnemonic {

inline constexpr std::uint8_t kNoKind = 255;

// (mnemonic without suffix, any case; its size code) to an InstrKind code,
// fused spellings such as TSTB included; 255 for no known mnemonic.
std::uint8_t match_mnemonic(std::string_view text, std::uint8_t size);
// The 4-bit condition of a branch, set or decrement-and-branch spelling.
std::uint8_t condition_code(std::string_view text);
// ASCII upper case into the caller's 32-byte buffer, cut at a character
// boundary at 32 bytes.
std::string_view upper_mnemonic(std::string_view text, std::array<char, 32>& buffer);
// The statement entry of an encoder layer that reads the upper-cased
// mnemonic: the environment is built and the mnemonic upper-cased once,
// and the layer (and those it hands on to) get both.
using UpperLayer = bool (*)(const AsmInstruction&, std::string_view, EncodeEnv&);
inline bool run_upper_layer(UpperLayer layer, const AsmInstruction& in, ExprContext& ctx,
                            SectionSet& sections, SymbolTable& symbols,
                            const EncodeSettings& settings, AsmDiagnosticSink& sink,
                            std::string_view file) {
  EncodeEnv env{ctx, sections, symbols, settings, sink, file};
  std::array<char, 32> buf;
  return layer(in, upper_mnemonic(in.text(), buf), env);
}
TypedInstr typed_view(const AsmStatement& s);
TypedOperand typed_operand(const AsmOperand& op);
// The typed instruction of an instruction statement, or none when the
// statement is not one (not an instruction, or an unknown mnemonic).
std::optional<TypedInstr> decode_statement(const AsmStatement& s);
void rewrite_quick_forms(std::span<TypedInstr> records);

}  // namespace mnemonic

// Statement entries: true when the entry took the mnemonic (its bytes are
// in the section, its operand errors in the sink); false lets the next
// step try. The chain by CPU code: 0 and 2 m68020::encode_m68020_group;
// 1 typed::encode_instruction_statement; 3 m68030::encode_mmu_instruction
// then the 68020 group; 4 typed::encode_68040_statement; 5
// typed::encode_68060_statement; 6 coldfire::encode_coldfire_instruction;
// then fpu::encode_fpu_instruction when an FPU is configured.
namespace m68020 {
bool encode_m68020_group(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                         SymbolTable& symbols, const EncodeSettings& settings,
                         AsmDiagnosticSink& sink, std::string_view file);
}
namespace m68030 {
bool encode_mmu_instruction(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file);
}
namespace m68000 {
bool encode_statement(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                      SymbolTable& symbols, const EncodeSettings& settings, AsmDiagnosticSink& sink,
                      std::string_view file);
}
namespace typed {
bool encode_instruction_statement(const AsmInstruction& instr, ExprContext& ctx,
                                  SectionSet& sections, SymbolTable& symbols,
                                  const EncodeSettings& settings, AsmDiagnosticSink& sink,
                                  std::string_view file);
bool encode_68040_statement(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file);
bool encode_68060_statement(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file);

// Typed entries: 1 encoded, 0 finished with its own reports, 2 not handled.
std::uint8_t encode_for_68020(const TypedInstr& instr, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file);
std::uint8_t encode_for_68030(const TypedInstr& instr, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file);
std::uint8_t encode_for_68040(const TypedInstr& instr, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file);
std::uint8_t encode_for_68060(const TypedInstr& instr, ExprContext& ctx, SectionSet& sections,
                              SymbolTable& symbols, const EncodeSettings& settings,
                              AsmDiagnosticSink& sink, std::string_view file);
std::uint8_t encode_synthetic_instruction(const TypedInstr& instr, ExprContext& ctx,
                                          SectionSet& sections, SymbolTable& symbols,
                                          const EncodeSettings& settings, AsmDiagnosticSink& sink,
                                          std::string_view file);
}  // namespace typed
namespace coldfire {
bool encode_coldfire_instruction(const AsmInstruction& instr, ExprContext& ctx,
                                 SectionSet& sections, SymbolTable& symbols,
                                 const EncodeSettings& settings, AsmDiagnosticSink& sink,
                                 std::string_view file);
}
namespace fpu {
// The upper-case names of the FPU mnemonic table: FMOVE, FADD and the
// other operations, FMOVEM, FSAVE, FRESTORE, FNOP and the FBcc, FDBcc,
// FScc and FTRAPcc spellings of the 32 FPU predicates.
bool is_fpu_mnemonic(std::string_view upper);
// The 68881/68882 (and 68040/68060 FPU) instructions; false, with nothing
// written or reported, for a mnemonic that is not an FPU mnemonic.
bool encode_fpu_instruction(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file);
// Without an FPU configured: an FPU mnemonic is taken and reported (no FPU
// is selected); anything else is declined.
bool refuse_without_fpu(const AsmInstruction& instr, AsmDiagnosticSink& sink,
                        std::string_view file);
}  // namespace fpu

// The short road of the common instructions in their plain forms
// (register, register-indirect, displacement and plain-number operands) on
// the 680x0 CPUs: 1 when it wrote the instruction, exactly as the general
// road would have; 2 when it declined, with nothing written or reported.
// The entries by CPU below try it first; switching it off (for tests that
// compare both roads) leaves every instruction to the general road.
namespace plain {
std::uint8_t encode(const AsmInstruction& instr, EncodeEnv& env);
// The same for an instruction statement read in place, as the statement
// handler would pass it (a statement with empty operand slots is declined).
std::uint8_t encode_statement(const AsmStatement& s, EncodeEnv& env);
// The same, but a branch the road would send to its branch encoder (Bcc,
// BRA, BSR with one operand) is left unwritten: 3, with its condition code
// in `cc`.
std::uint8_t encode_statement_or_branch(const AsmStatement& s, EncodeEnv& env, std::uint8_t& cc);
void set_enabled(bool on);
bool enabled();
}  // namespace plain

// The statement chain of one CPU code, as the statement handler runs it:
// the primary entry, then the FPU entry when an FPU is configured (or the
// ColdFire FPU switch is on). True when some entry took the instruction.
namespace encoder {
bool encode_by_cpu(const AsmInstruction& instr, ExprContext& ctx, SectionSet& sections,
                   SymbolTable& symbols, const EncodeSettings& settings, AsmDiagnosticSink& sink,
                   std::string_view file);
// The typed entry of one CPU code: 1, 0 or 2 as above; 2 on ColdFire.
std::uint8_t encode_typed_by_cpu(const TypedInstr& instr, ExprContext& ctx, SectionSet& sections,
                                 SymbolTable& symbols, const EncodeSettings& settings,
                                 AsmDiagnosticSink& sink, std::string_view file);
// The entry of the layout's re-encoding: a record of its own instruction
// statement goes the short road when that road takes the statement (1, as
// the statement road would have written it), anything else the typed entry.
std::uint8_t encode_replayed_by_cpu(const TypedInstr& instr, ExprContext& ctx, SectionSet& sections,
                                    SymbolTable& symbols, const EncodeSettings& settings,
                                    AsmDiagnosticSink& sink, std::string_view file);
}  // namespace encoder

// DC.L of a symbol plus a constant under the base-relative PIC rule:
// writes the long and records it; false writes nothing.
namespace pic {
// A long that may hold an address: in the final pass with probe values, an
// address-derived absolute value is written with its real value and its
// place noted; true when written.
bool rewrite_probe_absolute(SectionSet& sections, const AsmExpr& value, const ExprContext& ctx);
bool try_base_relative_long(SectionSet& sections, const AsmExpr& value, const ExprContext& ctx);
}  // namespace pic

}  // namespace asm_core
