// Word recognition on upper-cased words without size suffix: mnemonics
// (with the operand-less and TRAPcc/FTRAPcc forms), directive names, the
// directives that govern what follows them, register names, branch words,
// and the dialect-aware and alias-aware forms of these tests.
#include "parser/words.hpp"

#include <algorithm>
#include <array>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cctype>
#include <string_view>

#include "asm-core/parser.hpp"

namespace asm_core::parser {
namespace {

using WordSet = boost::unordered_flat_set<std::string_view>;

WordSet make_set(std::initializer_list<std::string_view> words) {
  return WordSet(words);
}

const WordSet& mnemonics() {
  static const WordSet s = make_set({
      "BF",       "BS",      "BT",      "BZ",      "OR",      "SF",      "ST",      "ADD",
      "AND",      "ASL",     "ASR",     "BCC",     "BCS",     "BEQ",     "BGE",     "BGT",
      "BHI",      "BHS",     "BLE",     "BLO",     "BLS",     "BLT",     "BMI",     "BNE",
      "BNS",      "BNZ",     "BPL",     "BRA",     "BSE",     "BSR",     "BVC",     "BVS",
      "BZE",      "CHK",     "CLR",     "CMP",     "DBF",     "DBT",     "DIV",     "EOR",
      "EXG",      "EXT",     "FBF",     "FBT",     "FSF",     "FST",     "JCC",     "JCS",
      "JEQ",      "JGE",     "JGT",     "JHI",     "JHS",     "JLE",     "JLO",     "JLS",
      "JLT",      "JMI",     "JMP",     "JNE",     "JPL",     "JRA",     "JSR",     "JVC",
      "JVS",      "LEA",     "LSL",     "LSR",     "MUL",     "NEG",     "NOT",     "ORI",
      "PEA",      "ROL",     "ROR",     "RTD",     "RTM",     "SCC",     "SCS",     "SEQ",
      "SGE",      "SGT",     "SHI",     "SLE",     "SLS",     "SLT",     "SMI",     "SNE",
      "SPL",      "SUB",     "SVC",     "SVS",     "TAS",     "TST",     "ADDA",    "ADDI",
      "ADDQ",     "ADDX",    "ANDI",    "BCHG",    "BCLR",    "BKPT",    "BSET",    "BTST",
      "CHK2",     "CINV",    "CMP2",    "CMPA",    "CMPI",    "CMPM",    "DBCC",    "DBCS",
      "DBEQ",     "DBGE",    "DBGT",    "DBHI",    "DBHS",    "DBLE",    "DBLO",    "DBLS",
      "DBLT",     "DBMI",    "DBNE",    "DBNZ",    "DBPL",    "DBRA",    "DBVC",    "DBVS",
      "DBZE",     "DIVL",    "DIVS",    "DIVU",    "EORI",    "EXTB",    "FABS",    "FADD",
      "FBCC",     "FBCS",    "FBEQ",    "FBGE",    "FBGT",    "FBHI",    "FBLE",    "FBLS",
      "FBLT",     "FBMI",    "FBNE",    "FBPL",    "FCMP",    "FCOS",    "FDBF",    "FDBT",
      "FDIV",     "FEXP",    "FINT",    "FMOD",    "FMUL",    "FNEG",    "FREM",    "FSEQ",
      "FSGE",     "FSGL",    "FSGT",    "FSIN",    "FSLE",    "FSLT",    "FSNE",    "FSOR",
      "FSSF",     "FSST",    "FSUB",    "FSUN",    "FTAN",    "FTST",    "JBRA",    "JBSR",
      "LINK",     "MOVE",    "MOVQ",    "MULS",    "MULU",    "NEGX",    "PACK",    "ROXL",
      "ROXR",     "STOP",    "SUBA",    "SUBI",    "SUBQ",    "SUBX",    "SWAP",    "TRAP",
      "UNLK",     "UNPK",    "ALINE",   "BFCHG",   "BFCLR",   "BFFFO",   "BFINS",   "BFSET",
      "BFTST",    "CALLM",   "CINVA",   "CINVL",   "CINVP",   "CPUSH",   "DIVSL",   "DIVUL",
      "FACOS",    "FASIN",   "FATAN",   "FDBEQ",   "FDBGE",   "FDBGL",   "FDBGT",   "FDBLE",
      "FDBLT",    "FDBNE",   "FDBOR",   "FDBSF",   "FDBST",   "FDBUN",   "FETOX",   "FLINE",
      "FLOG2",    "FLOGN",   "FMOVE",   "FSAVE",   "FSGLE",   "FSNGE",   "FSNGL",   "FSNGT",
      "FSNLE",    "FSNLT",   "FSOGE",   "FSOGL",   "FSOGT",   "FSOLE",   "FSOLT",   "FSQRT",
      "FSSEQ",    "FSSNE",   "FSUEQ",   "FSUGE",   "FSUGT",   "FSULE",   "FSULT",   "LINEA",
      "LINEF",    "MOVEA",   "MOVEC",   "MOVEM",   "MOVEP",   "MOVEQ",   "MOVES",   "MOVQL",
      "MULSL",    "MULUL",   "PLOAD",   "PLPAR",   "PLPAW",   "PMOVE",   "PSAVE",   "PTEST",
      "BFEXTS",   "BFEXTU",  "CPUSHA",  "CPUSHL",  "CPUSHP",  "FDBGLE",  "FDBNGE",  "FDBNGL",
      "FDBNGT",   "FDBNLE",  "FDBNLT",  "FDBOGE",  "FDBOGL",  "FDBOGT",  "FDBOLE",  "FDBOLT",
      "FDBSEQ",   "FDBSNE",  "FDBUEQ",  "FDBUGE",  "FDBUGT",  "FDBULE",  "FDBULT",  "FINTRZ",
      "FLOG10",   "FMOVEM",  "FSCALE",  "FSNGLE",  "LINE_A",  "LINE_F",  "MOVE.Q",  "PFLUSH",
      "FDBNGLE",  "FGETEXP", "FGETMAN", "FMOVECR", "FSGLDIV", "FSGLMUL", "PFLUSHN", "FRESTORE",
      "PRESTORE",
  });
  return s;
}

const WordSet& operandless() {
  static const WordSet s =
      make_set({"NOP", "RTS", "RTE", "RTR", "TPF", "BGND", "HALT", "FNOP", "RESET", "TRAPV",
                "PULSE", "VSYNC", "PFLUSHA", "ILLEGAL", "PFLUSHAN"});
  return s;
}

constexpr std::array<std::string_view, 219> kDirectives = {
    "ABS",        "ALIGN",       "ALTMACRO",   "ARCH",    "ASCII",    "ASCIIL",  "ASCIIZ",
    "ASCIZ",      "ASSERT",      "BALIGN",     "BALIGNL", "BALIGNW",  "BLK",     "BLKB",
    "BLKL",       "BLKW",        "BSS",        "BSSD",    "BSSI",     "BSSLONG", "BYTE",
    "CARGS",      "CHIP",        "CLIST",      "CLRFO",   "CLRSO",    "CNOP",    "CODE",
    "COMLINE",    "COMM",        "COMMENT",    "CPU",     "CSEG",     "DATA",    "DATLONG",
    "DB",         "DC",          "DCB",        "DL",      "DPHRASE",  "DR",      "DS",
    "DSEG",       "DW",          "DX",         "EINLINE", "EJECT",    "ELIF",    "ELSE",
    "ELSEC",      "ELSEIF",      "END",        "ENDC",    "ENDIF",    "ENDM",    "ENDMOD",
    "ENDPART",    "ENDR",        "ENDSEC",     "ENDSPE",  "ENTRY",    "EQU",     "EQUR",
    "ER68_ASS",   "EREM",        "ERROR",      "EVEN",    "EVEN.L",   "EVEN.Q",  "EVEN.W",
    "EXITM",      "EXP",         "EXPORT",     "EXTERN",  "EXTRN",    "FAIL",    "FILE",
    "FILL",       "FO",          "FORMAT",     "FPU",     "GET",      "GLOBAL",  "GLOBL",
    "GOTO",       "HIDDEN",      "IBYTES",     "IDENT",   "IDNT",     "IF",      "IFB",
    "IFC",        "IFD",         "IFDEF",      "IFEQ",    "IFGE",     "IFGT",    "IFLE",
    "IFLT",       "IFMACROD",    "IFMACROND",  "IFNB",    "IFNC",     "IFND",    "IFNDEF",
    "IFNE",       "IIF",         "IMPORT",     "INCBIN",  "INCDIR",   "INCLUDE", "INFORM",
    "INIT",       "INLINE",      "INT",        "IRP",     "IRPC",     "LCOMM",   "LIST",
    "LLEN",       "LOAD",        "LOC",        "LOCAL",   "LONG",     "LS",      "LST",
    "MACHINE",    "MACRO",       "MAC_BUFFL",  "MASK2",   "MEXIT",    "MLIST",   "MODUL",
    "MODULE",     "NLIST",       "NOALTMACRO", "NOEXP",   "NOFORMAT", "NOL",     "NOLIST",
    "NOPAGE",     "ODD",         "OFFSET",     "OPSYN",   "OPT",      "ORG",     "OUTPUT",
    "P2ALIGN",    "P2ALIGNL",    "P2ALIGNW",   "PAGE",    "PAGELEN",  "PAGEWID", "PARGS",
    "PART",       "PATH",        "PHRASE",     "PIC",     "PLEN",     "POPCPU",  "POPP",
    "POPSECTION", "PRGFLAGS",    "PRINT",      "PRVD",    "PRVI",     "PUBLIC",  "PUSHCPU",
    "PUSHP",      "PUSHSECTION", "QPHRASE",    "REG",     "REM",      "REP",     "REPEAT",
    "REPT",       "RORG",        "RS",         "RSEND",   "RSEVEN",   "RSRESET", "RSSET",
    "RSSTRUCT",   "RSUNION",     "RUN",        "SAVE",    "SECTION",  "SET",     "SETFO",
    "SETSO",      "SETSTR",      "SHORT",      "SHRD",    "SHRI",     "SIZE",    "SO",
    "SPACE",      "SPC",         "STRING",     "SUBTTL",  "TEXT",     "TITLE",   "TTL",
    "TXTLONG",    "TYPE",        "UNDEFMAC",   "UNTIL",   "UNTILEQ",  "UNTILGE", "UNTILGT",
    "UNTILLE",    "UNTILLT",     "UNTILNE",    "WEAK",    "WHILE",    "WORD",    "XDEF",
    "XLIST",      "XREF",
};

const WordSet& control_directives() {
  static const WordSet s = make_set({
      "IF",        "LS",      "ABS",     "END",     "GET",     "IFB",     "IFC",      "IFD",
      "IIF",       "IRP",     "LST",     "ORG",     "REM",     "ELIF",    "ELSE",     "ENDC",
      "ENDM",      "ENDR",    "EREM",    "IFEQ",    "IFGE",    "IFGT",    "IFLE",     "IFLT",
      "IFNB",      "IFNC",    "IFND",    "IFNE",    "IRPC",    "PART",    "REPT",     "ELSEC",
      "ENDIF",     "EXITM",   "IFDEF",   "MACRO",   "MEXIT",   "RSEND",   "RSSET",    "UNTIL",
      "WHILE",     "ELSEIF",  "ENDMOD",  "ENDSEC",  "ENDSPE",  "IFNDEF",  "INCBIN",   "INCDIR",
      "MODULE",    "OFFSET",  "REPEAT",  "ENDPART", "INCLUDE", "RSRESET", "RSUNION",  "SECTION",
      "UNTILEQ",   "UNTILGE", "UNTILGT", "UNTILLE", "UNTILLT", "UNTILNE", "IFMACROD", "RSSTRUCT",
      "IFMACROND",
  });
  return s;
}

constexpr std::array<std::string_view, 16> kIntConditions = {
    "HI", "LS", "CC", "HS", "CS", "LO", "NE", "EQ", "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

constexpr std::array<std::string_view, 32> kFpConditions = {
    "F",   "EQ",  "OGT",  "OGE", "OLT", "OLE", "OGL", "OR",  "UN",  "UEQ", "UGT",
    "UGE", "ULT", "ULE",  "NE",  "T",   "SF",  "SEQ", "GT",  "GE",  "LT",  "LE",
    "GL",  "GLE", "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST"};

bool is_trapcc(std::string_view u) {
  if (u.size() == 5 && u.substr(0, 4) == "TRAP") return u[4] == 'T' || u[4] == 'F';
  if (u.size() == 6 && u.substr(0, 4) == "TRAP") {
    for (std::string_view c : kIntConditions)
      if (u.substr(4) == c) return true;
  }
  return false;
}

bool is_ftrapcc(std::string_view u) {
  if (u.size() <= 5 || u.substr(0, 5) != "FTRAP") return false;
  for (std::string_view c : kFpConditions)
    if (u.substr(5) == c) return true;
  return false;
}

std::string upper_copy(std::string_view w) {
  return upper_ascii(w);
}

template <class Test>
bool alias_aware(const Parser& p, std::string_view word, Test test) {
  if (test(word)) return true;
  if (p.opsyn_aliases.empty()) return false;
  auto find = [&](std::string_view key) -> const std::string* {
    for (const auto& [k, v] : p.opsyn_aliases)
      if (k == key) return &v;
    return nullptr;
  };
  const std::string* target = find(word);
  if (!target) {
    const std::string u = upper_copy(word);
    if (u != word) target = find(u);
  }
  if (!target) return false;
  std::vector<std::string> visited{std::string(word)};
  std::string cur = upper_copy(split_size_suffix(*target).first);
  for (int steps = 0;;) {
    if (test(cur)) return true;
    for (const auto& v : visited)
      if (v == cur) return false;
    visited.push_back(cur);
    const std::string* next = find(cur);
    if (!next) return false;
    cur = upper_copy(split_size_suffix(*next).first);
    if (++steps >= 16) return false;
  }
}

}  // namespace

bool is_mnemonic_name(std::string_view u) {
  if (u.size() >= 2 && u.size() <= 8 && mnemonics().contains(u)) return true;
  return is_extended_mnemonic_name(u);
}

bool is_extended_mnemonic_name(std::string_view u) {
  if (operandless().contains(u)) return true;
  return is_trapcc(u) || is_ftrapcc(u);
}

bool is_operandless_mnemonic(std::string_view u) {
  return is_extended_mnemonic_name(u);
}

bool is_rare_operandless_mnemonic(std::string_view u, bool gas) {
  if (gas) return false;
  return u == "TPF" || u == "BGND" || u == "PULSE" || u == "VSYNC";
}

bool is_directive_name(std::string_view u) {
  return std::binary_search(kDirectives.begin(), kDirectives.end(), u);
}

bool is_control_directive(std::string_view u) {
  return control_directives().contains(u);
}

bool is_register_name(std::string_view w) {
  if (w.size() < 2 || w.size() > 4) return false;
  char b[4];
  for (std::size_t i = 0; i < w.size(); ++i)
    b[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[i])));
  const std::string_view u(b, w.size());
  if (u.size() == 2) {
    if ((u[0] == 'D' || u[0] == 'A') && u[1] >= '0' && u[1] <= '7') return true;
    if (u[0] == 'R' && u[1] >= '0' && u[1] <= '9') return true;
    return u == "PC" || u == "SP" || u == "SR";
  }
  if (u.size() == 3) {
    if (u == "CCR" || u == "DFC" || u == "SFC" || u == "ISP" || u == "MSP" || u == "USP" ||
        u == "VBR")
      return true;
    if (u[0] == 'F' && u[1] == 'P' && u[2] >= '0' && u[2] <= '7') return true;
    return u[0] == 'R' && u[1] == '1' && u[2] >= '0' && u[2] <= '5';
  }
  return u == "FPCR" || u == "FPSR" || u == "CAAR" || u == "CACR";
}

bool is_branch_word(std::string_view u) {
  static const WordSet s = make_set(
      {"BS",   "BZ",   "BT",   "BF",   "BRA",  "BSR",  "BEQ",  "BNE",  "BLT",  "BGT",  "BLE",
       "BGE",  "BCS",  "BCC",  "BHI",  "BLS",  "BMI",  "BPL",  "BVC",  "BVS",  "BHS",  "BLO",
       "BSE",  "BNS",  "BZE",  "BNZ",  "JRA",  "JMP",  "JSR",  "JEQ",  "JNE",  "JLT",  "JGT",
       "JLE",  "JGE",  "JCS",  "JCC",  "JHI",  "JLS",  "JMI",  "JPL",  "JVC",  "JVS",  "JHS",
       "JLO",  "JBRA", "JBSR", "JBEQ", "JBNE", "JBLT", "JBGT", "JBLE", "JBGE", "JBLO", "JBCS",
       "JBHI", "JBLS", "JBCC", "JBHS", "JBVS", "JBVC", "JBPL", "JBMI"});
  return s.contains(u);
}

bool is_fpu_word(std::string_view u) {
  if (u.size() < 3 || u[0] != 'F') return false;
  if (mnemonics().contains(u) || is_ftrapcc(u)) return true;
  static const WordSet extra =
      make_set({"FNOP",  "FSINCOS", "FSMOVE", "FDMOVE",  "FSADD",   "FDADD",   "FSSUB",
                "FDSUB", "FSMUL",   "FDMUL",  "FSDIV",   "FDDIV",   "FSABS",   "FDABS",
                "FSNEG", "FDNEG",   "FSSQRT", "FDSQRT",  "FTENTOX", "FTWOTOX", "FCOSH",
                "FSINH", "FTANH",   "FATANH", "FLOGNP1", "FETOXM1", "FMOVEM",  "FTRAPF"});
  return extra.contains(u);
}

bool is_directive_word(const Parser& p, std::string_view u) {
  const bool madrmac = p.on(syn::kMadmacFamily) || p.on(syn::kRmac);
  if (u == "ABS" || u == "GOTO" || u == "INIT" || u == "CARGS" || u == "UNDEFMAC") {
    if (!madrmac) return false;
  } else if (u == "LS" || u == "LST" || u == "RUN") {
    if (!p.on(syn::kGenpc)) return false;
  } else if (u == "WHILE") {
    if (p.byte(syn::kGenpc) != 1) return false;
  } else if (u == "TYPE" || u == "SIZE" || u == "FILL" || u == "HIDDEN") {
    if (!p.on(syn::kGas)) return false;
  } else if (u == "MODUL" || u == "MAC_BUFFL" || u == "ER68_ASS") {
    if (!p.on(syn::kEasyrider)) return false;
  }
  if (p.on(syn::kGenpc) && (u == "RELOCATION" || u == "DEFAULT" || u == "RPT")) return true;
  if (p.on(syn::kRmac) && u.size() == 7 && u.substr(0, 4) == "MC68" &&
      (u == "MC68000" || u == "MC68008" || u == "MC68010" || u == "MC68020" || u == "MC68030" ||
       u == "MC68040" || u == "MC68060" || u == "MC68881" || u == "MC68882" || u == "MC68851"))
    return true;
  if (u == "PUSH" || u == "POP" || u == "PUSHALL" || u == "POPALL") {
    if (!p.macro_names || !p.macro_names->contains(std::string(u))) return true;
  }
  if (is_directive_name(u)) return true;
  return p.on(syn::kLattice) && u == "CSECT";
}

bool is_mnemonic_or_alias(const Parser& p, std::string_view u) {
  return alias_aware(p, u, [](std::string_view w) { return is_mnemonic_name(w); });
}

bool is_extended_mnemonic_or_alias(const Parser& p, std::string_view u) {
  return alias_aware(p, u, [](std::string_view w) { return is_extended_mnemonic_name(w); });
}

bool is_directive_or_alias(const Parser& p, std::string_view u) {
  return alias_aware(p, u, [&](std::string_view w) { return is_directive_word(p, w); });
}

bool is_known_macro(const Parser& p, std::string_view word, std::string_view base) {
  if (!p.macro_names || p.macro_names->empty()) return false;
  if (p.macro_names->contains(std::string(base))) return true;
  return p.macro_names->contains(upper_ascii(word));
}

std::string upper_word32(std::string_view word) {
  std::size_t n = std::min<std::size_t>(word.size(), 32);
  // Cut at a character boundary: never inside a multi-byte sequence.
  while (n > 0 && n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) --n;
  return upper_ascii(word.substr(0, n));
}

}  // namespace asm_core::parser
