// The fixed vocabularies of inline-assembly text: the directive lexicon,
// the CPU names that stand as directives, and the directives that open or
// close structure (conditionals, repetitions, macros, sections).
#include <algorithm>
#include <array>

#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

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

}  // namespace

bool directive_lexicon_lookup(std::string_view upper_word) {
  return std::binary_search(kDirectiveLexicon.begin(), kDirectiveLexicon.end(), upper_word);
}

bool is_cpu_directive_name(std::string_view v) {
  for (std::string_view c : {"6502", "68000", "68008", "68010", "68020", "68030", "68040", "68060", "68881", "68882",
                             "56001"})
    if (v == c) return true;
  return false;
}

bool is_structure_directive(std::string_view upper_word) {
  return std::find(kStructureDirectives.begin(), kStructureDirectives.end(), upper_word) != kStructureDirectives.end();
}

bool is_dot_directive(std::string_view word) {
  if (!word.starts_with('.')) return false;
  const std::string_view v = word.substr(1);
  if (is_cpu_directive_name(v)) return true;
  const std::string u = chars::upper(v.substr(0, v.find('.')));
  return directive_lexicon_lookup(u) || u == "CSEG" || u == "DSEG" || u == "SKIP" || u == "ZERO" || u == "CSECT";
}

}  // namespace cc_core::sda_globals
