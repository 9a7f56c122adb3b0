// Effective addresses: mode selection under an allowed-mode mask, the
// extension-word writers, relocation targets and the relaxation records
// of operands. Every 680x0 encoder goes through here for its operands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "asm-core/encoder.hpp"

namespace asm_core::ea {

// Allowed-mode masks: bit 0 Dn, 1 An, 2 (An), 3 (An)+, 4 -(An), 5 (d16,An),
// 6 index forms, 7 (xxx).W, 8 (xxx).L, 9 (d16,PC), 10 (d8,PC,Xn), 11 #imm.
namespace mask {
inline constexpr std::uint16_t kDn = 0x001;
inline constexpr std::uint16_t kAn = 0x002;
inline constexpr std::uint16_t kAll = 0xFFF;
inline constexpr std::uint16_t kData = 0xFFD;
inline constexpr std::uint16_t kDataAlterable = 0x1FD;
inline constexpr std::uint16_t kAlterable = 0x1FF;
inline constexpr std::uint16_t kMemoryAlterable = 0x1FC;
inline constexpr std::uint16_t kControl = 0x7E4;
inline constexpr std::uint16_t kControlAlterable = 0x1E4;
inline constexpr std::uint16_t kDataAlterablePc = 0x7FD;
}  // namespace mask

struct ModeReg {
  std::uint8_t mode = 0, reg = 0;
  std::uint16_t field() const { return static_cast<std::uint16_t>(mode << 3 | reg); }
  // The destination field of MOVE: register in bits 11-9, mode in 8-6.
  std::uint16_t move_dest() const { return static_cast<std::uint16_t>(reg << 9 | mode << 6); }
};

// Diagnostics.
void error_at(EncodeEnv& env, DiagnosticCategory c, std::uint32_t s, std::uint32_t e,
              std::string_view message);
void policy_at(EncodeEnv& env, DiagnosticCategory c, std::uint32_t s, std::uint32_t e,
               std::string_view message);
void warning_at(EncodeEnv& env, DiagnosticCategory c, std::uint32_t s, std::uint32_t e,
                std::string_view message);

// Values. Evaluation with the statement's context; a reference to a weak
// symbol defined in this unit comes back as an external value (offset the
// constant part), so that every writer relocates against the symbol.
AsmValue evaluate(EncodeEnv& env, const AsmExpr& e);
std::optional<std::int64_t> plain_number(EncodeEnv& env, const AsmExpr* e);
// plain_number of an operand's expression: a number held in the operand
// is read without building its tree.
std::optional<std::int64_t> plain_number(EncodeEnv& env, const AsmOperand& op);
// The location of the next byte of the current section.
std::uint32_t location(EncodeEnv& env);
std::uint32_t offset(EncodeEnv& env);
bool is_current_section(EncodeEnv& env, const SymbolSection& s);
bool is_external(const AsmValue& v);

// Mode selection.
ModeReg mode_reg(const AsmOperand& op, std::uint16_t allowed, EncodeEnv& env);
void report_mode_not_allowed(std::uint16_t allowed, std::uint16_t bit, std::string_view name,
                             EncodeEnv& env, std::uint32_t s, std::uint32_t e,
                             DiagnosticCategory c = DiagnosticCategory::EaMode);
ModeReg synthetic_mode_reg(const TypedOperand& op, std::uint16_t allowed, EncodeEnv& env,
                           std::uint32_t s, std::uint32_t e);
bool pcrel_reachable(const AsmOperand& op, std::uint16_t allowed, EncodeEnv& env);

// Writers.
void write_extension(const AsmOperand& op, EncodeEnv& env);
void synthetic_write_extension(const TypedOperand& op, EncodeEnv& env);
// size: OpSize 0 b, 1 w, 2 l, 3 s, 4 d.
void write_immediate(const AsmOperand& op, std::uint8_t size, EncodeEnv& env);
void write_absolute(const AsmExpr& e, bool is_long, EncodeEnv& env, std::uint32_t s,
                    std::uint32_t end);
void write_brief_index(const AsmExpr* disp, const IndexSpec& index, bool pc_relative,
                       bool long_hint, EncodeEnv& env, std::uint32_t s, std::uint32_t e);
void write_full_extension(bool base_present, bool pc_relative, const AsmExpr* base_disp,
                          std::uint8_t base_hint, const IndexSpec* index, const AsmExpr* outer,
                          bool post_indexed, bool indirect, EncodeEnv& env, std::uint32_t s,
                          std::uint32_t e);
void write_full_from_brief(std::int64_t disp, std::uint16_t index_fields, EncodeEnv& env);

struct IndexReg {
  std::uint8_t reg = 0;
  bool is_addr = false;
};
IndexReg index_register(const IndexSpec& ix, EncodeEnv& env, std::uint32_t s, std::uint32_t e);
std::uint8_t index_scale(const IndexSpec& ix, EncodeEnv& env, std::uint32_t s, std::uint32_t e);
std::uint16_t index_fields(const IndexSpec& ix, EncodeEnv& env, std::uint32_t s, std::uint32_t e);

// Relocation targets.
struct RelocTarget {
  std::variant<std::string, SymbolSection> target;
  std::int32_t addend = 0;
  bool implicit_extern = false;
};
RelocTarget reloc_target(const SymbolSection& section, std::int64_t offset, const AsmExpr& e,
                         EncodeEnv& env);
std::string reloc_symbol_name(const AsmExpr& e, EncodeEnv& env);
void collect_symbol_names(const AsmExpr& e, std::string_view scope, bool l_prefix,
                          std::vector<std::string>& out);
std::optional<std::string> first_relocatable_symbol_name(const AsmExpr& e, const SymbolTable& t);
void report_implicit_extern(EncodeEnv& env, std::string_view name, std::uint32_t s,
                            std::uint32_t e);
void push_reloc(EncodeEnv& env, std::variant<std::string, SymbolSection> target, std::uint32_t at,
                std::int32_t addend, RelocKind kind, std::uint32_t s, std::uint32_t e);
// A field the linker places, written next at section offset `at`: for an
// undefined or relocatable value x pushes a relocation of `kind` there and
// answers the addend the field holds; any other value answers none.
std::optional<std::int32_t> relocate_field(const AsmExpr& x, const AsmValue& v, std::uint32_t at,
                                           RelocKind kind, EncodeEnv& env, std::uint32_t s,
                                           std::uint32_t e);
// A byte field the linker places: the low byte of the word about to be
// written at section offset `at`. For an undefined or relocatable value x
// pushes an 8-bit relocation at at + 1 and answers the byte the field
// holds (the addend's low byte); any other value answers none.
std::optional<std::uint8_t> relocate_low_byte(const AsmExpr& x, const AsmValue& v, std::uint32_t at,
                                              EncodeEnv& env, std::uint32_t s, std::uint32_t e);
// A - B plus or minus constants, A and B symbols.
struct SymbolDifference {
  const AsmExpr* a = nullptr;
  const AsmExpr* b = nullptr;
  std::int64_t constant = 0;
};
std::optional<SymbolDifference> symbol_difference(const AsmExpr& e);
std::string symbol_difference_message();
std::string qualified_name(EncodeEnv& env, const AsmExpr& sym);

}  // namespace asm_core::ea
