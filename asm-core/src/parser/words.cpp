// Word recognition: whether an upper-cased word (without size suffix) is a
// 680x0 integer mnemonic, including the condition-code families written as
// a stem and a condition, and whether it stands without operands.
#include <array>
#include <string_view>

#include "parser/words.hpp"

namespace asm_core::parser {
namespace {

constexpr std::array<std::string_view, 16> kConditions = {
    "T", "F", "HI", "LS", "CC", "CS", "NE", "EQ", "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

constexpr std::array<std::string_view, 104> kPlain = {
    "ABCD",  "ADD",   "ADDA",   "ADDI",  "ADDQ",  "ADDX",   "AND",    "ANDI",  "ASL",
    "ASR",   "BCHG",  "BCLR",   "BFCHG", "BFCLR", "BFEXTS", "BFEXTU", "BFFFO", "BFINS",
    "BFSET", "BFTST", "BKPT",   "BRA",   "BSET",  "BSR",    "BTST",   "CALLM", "CAS",
    "CAS2",  "CHK",   "CHK2",   "CLR",   "CMP",   "CMP2",   "CMPA",   "CMPI",  "CMPM",
    "DIVS",  "DIVSL", "DIVU",   "DIVUL", "EOR",   "EORI",   "EXG",    "EXT",   "EXTB",
    "ILLEGAL", "JMP", "JSR",    "LEA",   "LINK",  "LSL",    "LSR",    "MOVE",  "MOVEA",
    "MOVEC", "MOVEM", "MOVEP",  "MOVEQ", "MOVES", "MULS",   "MULU",   "NBCD",  "NEG",
    "NEGX",  "NOP",   "NOT",    "OR",    "ORI",   "PACK",   "PEA",    "RESET", "ROL",
    "ROR",   "ROXL",  "ROXR",   "RTD",   "RTE",   "RTM",    "RTR",    "RTS",   "SBCD",
    "STOP",  "SUB",   "SUBA",   "SUBI",  "SUBQ",  "SUBX",   "SWAP",   "TAS",   "TRAP",
    "TRAPV", "TST",   "UNLK",   "UNPK",  "JBRA",  "JBSR",   "JRA",    "PFLUSH", "PFLUSHA",
    "PLOADR", "PLOADW", "PMOVE", "PTESTR", "PTESTW"};

constexpr std::array<std::string_view, 9> kOperandless = {
    "NOP", "RTS", "RTE", "RTR", "RESET", "ILLEGAL", "TRAPV", "PFLUSHA", "TPF"};

bool is_condition(std::string_view rest, bool allow_tf) {
  if (rest == "HS" || rest == "LO") return true;
  for (std::string_view c : kConditions) {
    if (c == rest) return allow_tf || (c != "T" && c != "F");
  }
  return false;
}

}  // namespace

bool is_mnemonic_name(std::string_view u) {
  for (std::string_view m : kPlain) {
    if (m == u) return true;
  }
  if (u.size() >= 2 && u[0] == 'B' && is_condition(u.substr(1), true)) return true;
  if (u.size() >= 3 && u.substr(0, 2) == "DB" && is_condition(u.substr(2), true)) return true;
  if (u.size() >= 3 && u.substr(0, 2) == "JB" && is_condition(u.substr(2), true)) return true;
  if (u.size() >= 2 && u[0] == 'J' && is_condition(u.substr(1), false)) return true;
  if (u.size() >= 2 && u[0] == 'S' && is_condition(u.substr(1), true)) return true;
  if (u.size() >= 5 && u.substr(0, 4) == "TRAP" && is_condition(u.substr(4), true)) return true;
  return u == "DBRA";
}

bool is_operandless_mnemonic(std::string_view u) {
  for (std::string_view m : kOperandless) {
    if (m == u) return true;
  }
  return false;
}

}  // namespace asm_core::parser
