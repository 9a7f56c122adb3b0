// The fixed vocabularies of inline-assembly text: the directive lexicon,
// the CPU names that stand as directives, the directives that open or
// close structure (conditionals, repetitions, macros, sections), and the
// word classes built on them (instruction, known and operandless words).
#include <algorithm>
#include <array>
#include <optional>

#include "680x0/instr_kind.hpp"
#include "asm-core/encoder.hpp"
#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

using chars::one_of;

namespace {

// Sorted by byte order.
constexpr std::array<std::string_view, 215> kDirectiveLexicon = {
    "ABS", "ALIGN", "ALTMACRO", "ARCH", "ASCII", "ASCIIL", "ASCIIZ", "ASCIZ",
    "ASSERT", "BALIGN", "BLK", "BLKB", "BLKL", "BLKW", "BSS", "BSSD",
    "BSSI", "BSSLONG", "BYTE", "CARGS", "CHIP", "CLIST", "CLRFO", "CLRSO",
    "CNOP", "CODE", "COMLINE", "COMM", "COMMENT", "CPU", "CSEG", "DATA",
    "DATLONG", "DB", "DC", "DCB", "DL", "DPHRASE", "DR", "DS",
    "DSEG", "DW", "DX", "EINLINE", "EJECT", "ELIF", "ELSE", "ELSEC",
    "ELSEIF", "END", "ENDC", "ENDIF", "ENDM", "ENDMOD", "ENDPART", "ENDR",
    "ENDSEC", "ENDSPE", "ENTRY", "EQU", "EQUR", "ER68_ASS", "EREM", "ERROR",
    "EVEN", "EVEN.L", "EVEN.Q", "EVEN.W", "EXITM", "EXP", "EXPORT", "EXTERN",
    "EXTRN", "FAIL", "FILE", "FILL", "FO", "FORMAT", "FPU", "GET",
    "GLOBAL", "GLOBL", "GOTO", "HIDDEN", "IBYTES", "IDENT", "IDNT", "IF",
    "IFB", "IFC", "IFD", "IFDEF", "IFEQ", "IFGE", "IFGT", "IFLE",
    "IFLT", "IFMACROD", "IFMACROND", "IFNB", "IFNC", "IFND", "IFNDEF", "IFNE",
    "IIF", "IMPORT", "INCBIN", "INCDIR", "INCLUDE", "INFORM", "INIT", "INLINE",
    "INT", "IRP", "IRPC", "LCOMM", "LIST", "LLEN", "LOAD", "LOC",
    "LOCAL", "LONG", "LS", "LST", "MACHINE", "MACRO", "MAC_BUFFL", "MASK2",
    "MEXIT", "MLIST", "MODUL", "MODULE", "NLIST", "NOALTMACRO", "NOEXP", "NOFORMAT",
    "NOL", "NOLIST", "NOPAGE", "ODD", "OFFSET", "OPSYN", "OPT", "ORG",
    "OUTPUT", "P2ALIGN", "PAGE", "PAGELEN", "PAGEWID", "PARGS", "PART", "PATH",
    "PHRASE", "PIC", "PLEN", "POPCPU", "POPP", "POPSECTION", "PRGFLAGS", "PRINT",
    "PRVD", "PRVI", "PUBLIC", "PUSHCPU", "PUSHP", "PUSHSECTION", "QPHRASE", "REG",
    "REM", "REP", "REPEAT", "REPT", "RORG", "RS", "RSEND", "RSEVEN",
    "RSRESET", "RSSET", "RSSTRUCT", "RSUNION", "RUN", "SAVE", "SECTION", "SET",
    "SETFO", "SETSO", "SETSTR", "SHORT", "SHRD", "SHRI", "SIZE", "SO",
    "SPACE", "SPC", "STRING", "SUBTTL", "TEXT", "TITLE", "TTL", "TXTLONG",
    "TYPE", "UNDEFMAC", "UNTIL", "UNTILEQ", "UNTILGE", "UNTILGT", "UNTILLE", "UNTILLT",
    "UNTILNE", "WEAK", "WHILE", "WORD", "XDEF", "XLIST", "XREF",
};

// Ordered by length, not by bytes, so it can't be searched like the lexicon. The declared size
// must equal the number of entries: a larger one would pad the table with empty views, and an
// empty word would then count as a structure directive.
constexpr std::array<std::string_view, 64> kStructureDirectives = {
    "IF", "IFB", "IFC", "IFD", "IIF", "IRP", "REM", "ABS",
    "ORG", "END", "LST", "IFEQ", "IFGE", "IFGT", "IFLE", "IFLT",
    "IFNB", "IFNC", "IFND", "IFNE", "ELSE", "ELIF", "ENDC", "ENDM",
    "ENDR", "REPT", "IRPC", "EREM", "PART", "IFDEF", "ELSEC", "ENDIF",
    "MACRO", "MEXIT", "EXITM", "RSSET", "RSEND", "UNTIL", "WHILE", "MODUL",
    "IFNDEF", "ELSEIF", "ENDMOD", "ENDSEC", "ENDSPE", "REPEAT", "OFFSET", "INCBIN",
    "INCDIR", "MODULE", "ENDPART", "RSRESET", "RSUNION", "UNTILEQ", "UNTILGE", "UNTILGT",
    "UNTILLE", "UNTILLT", "UNTILNE", "SECTION", "INCLUDE", "IFMACROD", "RSSTRUCT", "IFMACROND",
};

// The floating-point conditional traps, one for each of the 32 conditions, in their unsuffixed
// spelling. Only that spelling goes without an operand; the `.w` and `.l` forms take an immediate.
constexpr std::array<std::string_view, 32> kFtrapWords = {
    "FTRAPF",   "FTRAPEQ",  "FTRAPOGT", "FTRAPOGE", "FTRAPOLT", "FTRAPOLE", "FTRAPOGL",  "FTRAPOR",
    "FTRAPUN",  "FTRAPUEQ", "FTRAPUGT", "FTRAPUGE", "FTRAPULT", "FTRAPULE", "FTRAPNE",   "FTRAPT",
    "FTRAPSF",  "FTRAPSEQ", "FTRAPGT",  "FTRAPGE",  "FTRAPLT",  "FTRAPLE",  "FTRAPGL",   "FTRAPGLE",
    "FTRAPNGLE", "FTRAPNGL", "FTRAPNLE", "FTRAPNLT", "FTRAPNGE", "FTRAPNGT", "FTRAPSNE", "FTRAPST",
};

// A word cut at '.' into a non-empty base and at most one one-letter
// suffix from b, d, l, p, q, s, w, x: the base, or none.
std::optional<std::string_view> base_with_suffix(std::string_view w) {
  // The cut is at the first dot, so a second dot ends up in the suffix and fails the length test:
  // `dc.b` gives `dc`, while `dc.b.w` and `dc.` give nothing. A leading dot leaves an empty base
  // and also gives nothing, which is why dotted directives need their own test.
  const std::size_t dot = w.find('.');
  const std::string_view base = w.substr(0, dot);
  if (base.empty()) return std::nullopt;
  if (dot == std::string_view::npos) return base;
  const std::string_view suffix = w.substr(dot + 1);
  if (suffix.size() != 1 || std::string_view("bdlpqswxBDLPQSWX").find(suffix[0]) == std::string_view::npos)
    return std::nullopt;
  return base;
}

// Wider than `directive_lexicon_lookup`: SKIP, ZERO and CSECT pass here but not there. The
// argument must already be upper case and cut from its suffix.
bool is_lexicon_word(std::string_view upper_base) {
  return directive_lexicon_lookup(upper_base) || one_of(upper_base, {"CSEG", "DSEG", "SKIP", "ZERO", "CSECT"});
}

}  // namespace

// The binary search relies on the table's byte order; an entry added out of place could make
// lookups miss it or its neighbours without any error. The word must be upper case. Entries with a
// dot, such as EVEN.L, match only when a caller passes the whole word, since the other tests here
// cut at the dot first.
bool directive_lexicon_lookup(std::string_view upper_word) {
  return std::binary_search(kDirectiveLexicon.begin(), kDirectiveLexicon.end(), upper_word);
}

// Takes the name without its leading dot and compares it exactly, so a suffixed form such as
// `68020.l` is refused.
bool is_cpu_directive_name(std::string_view v) {
  for (std::string_view c : {"6502", "68000", "68008", "68010", "68020", "68030", "68040", "68060", "68881", "68882",
                             "56001"})
    if (v == c) return true;
  return false;
}

// Expects an upper-case word without dot or suffix, and scans linearly because the table isn't in
// byte order.
bool is_structure_directive(std::string_view upper_word) {
  return std::find(kStructureDirectives.begin(), kStructureDirectives.end(), upper_word) != kStructureDirectives.end();
}

// Whatever follows a second dot is ignored rather than checked, unlike in `base_with_suffix`:
// `.dc.b` is looked up as DC. A local label such as `.L1` is in neither vocabulary and gives
// false.
bool is_dot_directive(std::string_view word) {
  if (!word.starts_with('.')) return false;
  const std::string_view v = word.substr(1);
  if (is_cpu_directive_name(v)) return true;
  return is_lexicon_word(chars::upper(v.substr(0, v.find('.'))));
}

// Tries the widest tables first and the short list of extra names last. The word may carry one
// size suffix, but a leading dot always rules it out, so `.dc` or a local label is never taken for
// an instruction.
bool is_instruction_word(std::string_view word) {
  if (word.empty() || word.front() == '.') return false;
  const auto base = base_with_suffix(word);
  if (!base) return false;
  // The condition spellings (DBRA, BHIS, JBHI) stand beside the mnemonics.
  if (asm_core::mnemonic::match_mnemonic(*base, 255) != asm_core::mnemonic::kNoKind ||
      asm_core::mnemonic::condition_code(*base) != 255)
    return true;
  // The mnemonic and condition lookups above get the base as written; the floating-point lookup
  // and the name list below get it in upper case.
  const std::string u = chars::upper(*base);
  if (asm_core::fpu::is_fpu_mnemonic(u)) return true;
  // Accepts a size letter written without its dot: FMOVEX is retried as FMOVE. Just one letter is
  // dropped, and at least two must remain.
  if (u.size() > 2 && std::string_view("BDLPSWX").find(u.back()) != std::string_view::npos &&
      asm_core::fpu::is_fpu_mnemonic(std::string_view(u).substr(0, u.size() - 1)))
    return true;
  return one_of(u, {"BGND", "HALT", "DBHS", "DBLO", "DBNZ", "DBZE", "VSYNC", "LINEA", "ALINE", "LINEF", "FLINE",
                    "LPSTOP", "LINE_A", "LINE_F"});
}

// The dotted test has to come first, because `base_with_suffix` gives nothing for a word that
// starts with a dot. Undotted directives are then matched by their base, so `dc.b` and `.dc.b` are
// both known.
bool is_known_word(std::string_view word) {
  if (is_dot_directive(word) || is_instruction_word(word)) return true;
  const auto base = base_with_suffix(word);
  return base && is_lexicon_word(chars::upper(*base));
}

// `normalize_template_line` uses this to tell a complete instruction from one whose operands are
// absent.
bool is_operandless_mnemonic(std::string_view word) {
  // A suffix rules the word out at once: `trapeq` stands alone, but `trapeq.w` needs an operand.
  if (word.find('.') != std::string_view::npos) return false;
  const std::string u = chars::upper(word);
  if (one_of(u, {"NOP", "RTS", "RTE", "RTR", "HALT", "FNOP", "BGND", "RESET", "TRAPV", "VSYNC", "PFLUSHA", "ILLEGAL",
                 "PFLUSHAN"}))
    return true;
  // Conditional traps are recognised by their shared instruction kind, so their spellings aren't
  // listed here; the floating-point ones are looked up by name in the table.
  if (asm_core::mnemonic::match_mnemonic(word, 255) == static_cast<std::uint8_t>(m680x0::InstrKind::Trapcc))
    return true;
  return std::find(kFtrapWords.begin(), kFtrapWords.end(), u) != kFtrapWords.end();
}

}  // namespace cc_core::sda_globals
