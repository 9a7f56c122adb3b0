// The final machine instruction of the back end and the symbols of machine
// code.
//
// Register binding turns the machine IR over virtual registers into a list of
// `MiInstr`; everything after it (peephole, scheduling, frame rewriting, the
// function emitter, the listing) reads and rewrites that list. One record
// also carries the lines that are not instructions: a label line, a data
// line, a directive kept as text (`Nop` with `raw`) and a line kept only as
// text (`Illegal` with `raw`).
//
// The printer writes the lower-case Motorola syntax the built-in assembler
// reads, decimal numbers only, no indentation and no line end; the parsers
// read the same subset back.
#pragma once

#include <680x0/cond_code.hpp>
#include <680x0/instr_kind.hpp>
#include <680x0/operand.hpp>
#include <680x0/timing.hpp>

#include "backend/machine/machine_symbol.hpp"
#include "cc-core/optional_box.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cc_core::machine {

using m680x0::InstrKind;
using m680x0::Operand;
using m680x0::RegSet;
using Cond = m680x0::CondCode;

enum class MiSize : std::uint8_t { Byte = 0, Word = 1, Long = 2 };

// One value of a data line.
namespace item {
struct Int {
  std::int64_t value;
  friend bool operator==(const Int&, const Int&) = default;
};
struct Difference {  // "<a>-(<b>)"
  MachineSymbol a, b;
  friend bool operator==(const Difference&, const Difference&) = default;
};
struct SelfRelative {  // "<s>-*"
  MachineSymbol s;
  friend bool operator==(const SelfRelative&, const SelfRelative&) = default;
};
struct SymbolOffset {  // s, s+k or s-k
  MachineSymbol s;
  std::int64_t k = 0;
  friend bool operator==(const SymbolOffset&, const SymbolOffset&) = default;
};
}  // namespace item

using DataItem = std::variant<item::Int, item::Difference, item::SelfRelative, item::SymbolOffset>;

struct DataDirective {
  MiSize width = MiSize::Long;
  std::vector<DataItem> items;
  friend bool operator==(const DataDirective&, const DataDirective&) = default;
};

// The separately held extra record of an instruction: carried through copies,
// never made by binding or the parsers.
struct MiAux {
  MachineSymbol a, b, c;
  std::optional<MachineSymbol> d;
  // On a loop head's label, a branch hint: the loop's expected round count
  // and a flag byte (nonzero: no advice).
  std::uint64_t iterations = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const MiAux&, const MiAux&) = default;
};

// The registers an inline assembly statement declares: its inputs, which
// its text may read, and its outputs and clobbers, which it may write.
struct DeclaredRegs {
  RegSet reads = 0, writes = 0;
  friend bool operator==(const DeclaredRegs&, const DeclaredRegs&) = default;
};

struct MiInstr {
  InstrKind kind = InstrKind::Nop;
  std::optional<MiSize> size;
  std::optional<Cond> cond;
  std::optional<Operand> src;
  std::optional<Operand> dst;  // also the counter of Dbcc and the register of Link
  OptionalBox<MachineSymbol> label;   // present: a label definition line
  OptionalBox<MachineSymbol> target;  // branch or call target
  OptionalBox<std::string> raw;       // text of a Nop directive or an Illegal line
  OptionalBox<DataDirective> data;    // present: a data line
  OptionalBox<std::string> symbol;    // what a PcIdxEnc operand is relative to
  std::optional<RegSet> call_clobbers;  // registers a call writes
  std::optional<std::uint8_t> arg_data_regs;  // bit i: Di carries an argument
  std::optional<std::uint8_t> arg_addr_regs;  // bit i: Ai carries an argument
  bool volatile_access = false;  // part of a volatile access; never moved
  OptionalBox<MiAux> aux;  // kept out of line
  OptionalBox<DeclaredRegs> declared;  // on a raw line of inline assembly
  bool known_leaf_call = false;  // a call to a function of the callee name set
  bool inline_routine_line = false;  // a raw line of an inline 64-bit routine
  friend bool operator==(const MiInstr&, const MiInstr&) = default;
};

// Constructors of the common shapes.
MiInstr mi_op(InstrKind k, std::optional<MiSize> size, std::optional<Operand> src,
              std::optional<Operand> dst);
MiInstr mi_label(MachineSymbol s);
MiInstr mi_branch(InstrKind k, MachineSymbol target, std::optional<Cond> cond = std::nullopt);
MiInstr mi_raw(std::string text);        // an Illegal line kept as text
MiInstr mi_directive(std::string text);  // a Nop directive line
MiInstr mi_data(MiSize width, std::vector<DataItem> items);

// How instruction text is written. By default a call reads "jsr <target>",
// its addressing left to the assembler; with long_calls it reads
// "jsr (<target>).L", absolute long whatever the distance, as a module
// measured for its size is written.
struct PrintOptions {
  bool long_calls = false;
};

// The text of one instruction, appended to out. Malformed records are
// internal failures.
void vasm_text_one(std::string& out, const MiInstr& mi, PrintOptions opts = {});
// The lines of a list, each ended by a newline, appended to out: a label
// as its text, a directive's raw text as it stands, an Illegal line's raw
// text and every other instruction indented by four spaces.
void append_instruction_lines(std::string& out, std::span<const MiInstr> list, PrintOptions opts = {});
// The same, also for text-only lines (a bare Nop or an Illegal line gives its
// raw text trimmed).
std::string vasm_text(const MiInstr& mi);
std::string instr_to_string(const MiInstr& mi, PrintOptions opts = {});

void fmt_ea(std::string& out, const Operand& o);
std::string ea_to_string(const Operand& o);
void fmt_operand(std::string& out, const Operand& o, const std::optional<std::string>& symbol);
void fmt_movem_operand(std::string& out, const Operand& o);
void fmt_reglist(std::string& out, std::uint16_t mask);
std::string reglist_to_string(std::uint16_t mask);
std::string_view mi_mnemonic(InstrKind k);
std::string_view cond_text(Cond c);

}  // namespace cc_core::machine
