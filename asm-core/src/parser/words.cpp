// Word recognition on upper-cased words without size suffix: mnemonics
// (with the operand-less and TRAPcc/FTRAPcc forms), directive names, the
// directives that govern what follows them, register names, branch words,
// and the dialect-aware and alias-aware forms of these tests.
#include "parser/words.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "asm-core/parser.hpp"
#include "parser/directives.hpp"

namespace asm_core::parser {
namespace {

// The order of this list carries no meaning: WordTable hashes each entry, and the size limits in
// its constructor admit words of 2 to 8 letters. Entries must be upper case, since lookups compare
// upper-cased bytes exactly. A dot counts as an ordinary character, so MOVE.Q matches only when a
// caller passes the word with that part still attached.
constexpr std::string_view kMnemonics[] = {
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
};

// These are kept apart from kMnemonics because they get two bits, kMnemonic and kOperandless;
// listing one of them only in kMnemonics would lose the second.
constexpr std::string_view kOperandless[] = {"NOP",   "RTS",   "RTE",     "RTR",     "TPF",
                                             "BGND",  "HALT",  "FNOP",    "RESET",   "TRAPV",
                                             "PULSE", "VSYNC", "PFLUSHA", "ILLEGAL", "PFLUSHAN"};

// Membership here gives the kDirective bit whatever the dialect. For some entries, such as ABS or
// TYPE, kGatedWords then narrows that in is_directive_word, so is_directive_name and
// is_directive_word can disagree about the same word.
constexpr std::string_view kDirectives[] = {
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

// A word may stand in several lists, because the table ORs their bits together: GET is in
// kDirectives and here, so it carries kDirective and kControl.
constexpr std::string_view kControlDirectives[] = {
    "IF",        "LS",      "ABS",     "END",     "GET",     "IFB",     "IFC",      "IFD",
    "IIF",       "IRP",     "LST",     "ORG",     "REM",     "ELIF",    "ELSE",     "ENDC",
    "ENDM",      "ENDR",    "EREM",    "IFEQ",    "IFGE",    "IFGT",    "IFLE",     "IFLT",
    "IFNB",      "IFNC",    "IFND",    "IFNE",    "IRPC",    "PART",    "REPT",     "ELSEC",
    "ENDIF",     "EXITM",   "IFDEF",   "MACRO",   "MEXIT",   "RSEND",   "RSSET",    "UNTIL",
    "WHILE",     "ELSEIF",  "ENDMOD",  "ENDSEC",  "ENDSPE",  "IFNDEF",  "INCBIN",   "INCDIR",
    "MODULE",    "OFFSET",  "REPEAT",  "ENDPART", "INCLUDE", "RSRESET", "RSUNION",  "SECTION",
    "UNTILEQ",   "UNTILGE", "UNTILGT", "UNTILLE", "UNTILLT", "UNTILNE", "IFMACROD", "RSSTRUCT",
    "IFMACROND",
};

// Suffixes for the TRAPcc names: HI becomes TRAPHI. T and F are absent because the constructor
// adds TRAPT and TRAPF by themselves.
constexpr std::string_view kIntConditions[] = {"HI", "LS", "CC", "HS", "CS", "LO", "NE", "EQ",
                                               "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

// Suffixes for the FTRAPcc names, with T and F included. The longest result, FTRAPNGLE, has 9
// letters, so its last letter lands in the second machine word of a Packed key.
constexpr std::string_view kFpConditions[] = {
    "F",   "EQ",  "OGT",  "OGE", "OLT", "OLE", "OGL", "OR",  "UN",  "UEQ", "UGT",
    "UGE", "ULT", "ULE",  "NE",  "T",   "SF",  "SEQ", "GT",  "GE",  "LT",  "LE",
    "GL",  "GLE", "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST"};

// This is a separate property from being a mnemonic: JBEQ is a branch word here but is not in
// kMnemonics, while JBRA is in both. The DBcc and FBcc words are not branch words in this sense.
constexpr std::string_view kBranchWords[] = {
    "BS",   "BZ",   "BT",   "BF",   "BRA",  "BSR",  "BEQ",  "BNE",  "BLT",  "BGT",  "BLE",
    "BGE",  "BCS",  "BCC",  "BHI",  "BLS",  "BMI",  "BPL",  "BVC",  "BVS",  "BHS",  "BLO",
    "BSE",  "BNS",  "BZE",  "BNZ",  "JRA",  "JMP",  "JSR",  "JEQ",  "JNE",  "JLT",  "JGT",
    "JLE",  "JGE",  "JCS",  "JCC",  "JHI",  "JLS",  "JMI",  "JPL",  "JVC",  "JVS",  "JHS",
    "JLO",  "JBRA", "JBSR", "JBEQ", "JBNE", "JBLT", "JBGT", "JBLE", "JBGE", "JBLO", "JBCS",
    "JBHI", "JBLS", "JBCC", "JBHS", "JBVS", "JBVC", "JBPL", "JBMI"};

// FPU words beyond the mnemonic list's F words and FTRAPcc.
constexpr std::string_view kFpuExtra[] = {
    "FNOP",  "FSINCOS", "FSMOVE", "FDMOVE",  "FSADD",   "FDADD",   "FSSUB",
    "FDSUB", "FSMUL",   "FDMUL",  "FSDIV",   "FDDIV",   "FSABS",   "FDABS",
    "FSNEG", "FDNEG",   "FSSQRT", "FDSQRT",  "FTENTOX", "FTWOTOX", "FCOSH",
    "FSINH", "FTANH",   "FATANH", "FLOGNP1", "FETOXM1", "FMOVEM",  "FTRAPF"};

// Each of these is also in kOperandless, so its entry ends up with kMnemonic, kOperandless and
// kBare. TPF, BGND and FNOP are operand-less too but do not get kBare.
constexpr std::string_view kBareWords[] = {"NOP",     "RTS",   "RTE",  "RTR",    "RESET",
                                           "ILLEGAL", "TRAPV", "HALT", "PFLUSHA"};
// is_defining_word relies on two facts about this list: the words are 3 to 6 letters long, and
// each starts with an upper-case ASCII letter. The first-letter set is derived from the list, but
// the length limits are written out there and must follow any change here.
constexpr std::string_view kDefiningWords[] = {"EQU", "SET", "EQUR", "MACRO", "OPSYN", "SETSTR"};
constexpr std::string_view kBlockElseWords[] = {"ELSE", "ELIF", "ENDC", "ELSEC", "ENDIF", "ELSEIF"};

// The words whose standing as a directive word depends on the dialect or
// on the macros known (is_directive_word), with the test that applies.
struct GatedWord {
  std::string_view word;
  std::uint8_t gate;
};
// The gates work in two directions. ABS, TYPE or MODUL are also in kDirectives, and their gate
// restricts them to a dialect. RPT, MC68000, PUSH or CSECT are not in kDirectives, and their gate
// is what lets them count as directive words at all.
constexpr GatedWord kGatedWords[] = {
    {"ABS", word_gate::kMadmacOrRmac},
    {"GOTO", word_gate::kMadmacOrRmac},
    {"INIT", word_gate::kMadmacOrRmac},
    {"CARGS", word_gate::kMadmacOrRmac},
    {"UNDEFMAC", word_gate::kMadmacOrRmac},
    {"LS", word_gate::kGenpc},
    {"LST", word_gate::kGenpc},
    {"RUN", word_gate::kGenpc},
    {"WHILE", word_gate::kGenpcOne},
    {"TYPE", word_gate::kGas},
    {"SIZE", word_gate::kGas},
    {"FILL", word_gate::kGas},
    {"HIDDEN", word_gate::kGas},
    {"MODUL", word_gate::kEasyrider},
    {"MAC_BUFFL", word_gate::kEasyrider},
    {"ER68_ASS", word_gate::kEasyrider},
    {"RELOCATION", word_gate::kGenpcWord},
    {"DEFAULT", word_gate::kGenpcWord},
    {"RPT", word_gate::kGenpcWord},
    {"MC68000", word_gate::kRmacCpu},
    {"MC68008", word_gate::kRmacCpu},
    {"MC68010", word_gate::kRmacCpu},
    {"MC68020", word_gate::kRmacCpu},
    {"MC68030", word_gate::kRmacCpu},
    {"MC68040", word_gate::kRmacCpu},
    {"MC68060", word_gate::kRmacCpu},
    {"MC68881", word_gate::kRmacCpu},
    {"MC68882", word_gate::kRmacCpu},
    {"MC68851", word_gate::kRmacCpu},
    {"PUSH", word_gate::kUnlessMacro},
    {"POP", word_gate::kUnlessMacro},
    {"PUSHALL", word_gate::kUnlessMacro},
    {"POPALL", word_gate::kUnlessMacro},
    {"CSECT", word_gate::kLattice},
};

// Up to 16 bytes of a word packed into two machine words, zero-padded:
// equal packings with equal lengths are equal words.
struct Packed {
  // The size is part of the key because zero padding alone cannot tell a word from the same word
  // followed by zero bytes.
  std::uint64_t lo = 0, hi = 0;
  std::uint8_t size = 0;
};

// Packs through a 16-byte buffer, so it gives a usable key on any byte order. With fold on, "rts"
// becomes the bytes 52 54 53 and zeros; on a little-endian machine lo is 0x535452, hi is 0 and
// size is 3. If it returns false, out is left untouched.
bool pack_bytewise(std::string_view w, bool fold, Packed& out) {
  if (w.size() > 16) return false;
  unsigned char b[16] = {};
  for (std::size_t i = 0; i < w.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    // Only 'a' to 'z' change, without regard to locale, so bytes of 0x80 and above pass through.
    // This has to agree byte for byte with fold_eight, or the two packings would give different
    // keys.
    if (fold && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    b[i] = c;
  }
  std::memcpy(&out.lo, b, 8);
  std::memcpy(&out.hi, b + 8, 8);
  out.size = static_cast<std::uint8_t>(w.size());
  return true;
}

// Up to 8 bytes from `s` in one machine word, the first byte lowest and the
// rest zero: two loads of the word's first and last bytes, which may
// overlap (the overlapping bytes are the same), and none past its end.
inline std::uint64_t load_short(const char* s, std::size_t n) {
  // For SETSTR, n is 6: first holds SETS, last holds TSTR and is shifted up by 16 bits. Bytes 2
  // and 3 come from both loads and are equal, so the OR leaves them as they are. At n = 4 the
  // shift is 0 and both loads are the same. The caller must keep n at 8 or below, or the shift
  // would run past the machine word.
  if (n >= 4) {
    std::uint32_t first = 0, last = 0;
    std::memcpy(&first, s, 4);
    std::memcpy(&last, s + n - 4, 4);
    return first | (std::uint64_t{last} << (8 * (n - 4)));
  }
  // The same scheme with two-byte loads: RTS is RT joined with TS shifted up by 8 bits.
  if (n >= 2) {
    std::uint16_t first = 0, last = 0;
    std::memcpy(&first, s, 2);
    std::memcpy(&last, s + n - 2, 2);
    return first | (std::uint64_t{last} << (8 * (n - 2)));
  }
  // The cast stops a byte of 0x80 or more from being sign-extended into the upper bytes where char
  // is signed. For n = 0 nothing is read, so an empty view with a null pointer is fine.
  return n == 1 ? static_cast<unsigned char>(s[0]) : 0;
}

// The ASCII lower-case letters of eight bytes to upper case, the other
// bytes as they are: a byte's high bit marks it a letter when its low
// seven bits are in 'a'..'z' and its own high bit is clear. No sum
// carries into the next byte.
inline std::uint64_t fold_eight(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // Clearing the high bits leaves room for the sums below: the largest is 0x7F + 0x1F = 0x9E,
  // which still fits its byte.
  const std::uint64_t low7 = x & (0x7F * kOnes);
  const std::uint64_t from_a = low7 + (0x80 - 'a') * kOnes;
  const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;
  // For 'm' (0x6D) from_a is 0x8C and past_z is 0x72, so the high bit survives. For '{' (0x7B)
  // past_z reaches 0x80 and rules it out. The ~x term rejects bytes such as 0xE1, whose low seven
  // bits look like 'a'.
  const std::uint64_t letters = from_a & ~past_z & ~x & (0x80 * kOnes);
  // A marked 0x80 shifted right by two is 0x20, the distance between the cases: 0x6D becomes 0x4D,
  // 'M'. Marked bytes are at least 0x61, so the subtraction does not borrow from a neighbour.
  return x - (letters >> 2);
}

// Relaxed order is enough, as the flag guards no other data: either setting yields the same key,
// so a table filled under one can be searched under the other.
std::atomic<bool> g_wide_packing{true};

// The packing of pack_bytewise, a machine word at a time.
[[gnu::always_inline]] inline bool pack(std::string_view w, bool fold, Packed& out) {
  // load_short puts the first character in the lowest byte, which matches the buffer copy of
  // pack_bytewise only on little-endian machines. Elsewhere the bytewise form does the work.
  if constexpr (std::endian::native != std::endian::little) return pack_bytewise(w, fold, out);
  if (!g_wide_packing.load(std::memory_order_relaxed)) return pack_bytewise(w, fold, out);
  const std::size_t n = w.size();
  // This test must come before the loads, since load_short takes at most 8 bytes and is given n -
  // 8 of them here.
  if (n > 16) return false;
  std::uint64_t lo = 0, hi = 0;
  // With 9 to 16 bytes the first eight fill lo and the remaining 1 to 8 go to hi. Shorter words
  // leave hi at zero, as the padding rule demands.
  if (n > 8) {
    std::memcpy(&lo, w.data(), 8);
    hi = load_short(w.data() + 8, n - 8);
    if (fold) hi = fold_eight(hi);
  } else {
    lo = load_short(w.data(), n);
  }
  if (fold) lo = fold_eight(lo);
  out.lo = lo;
  out.hi = hi;
  out.size = static_cast<std::uint8_t>(n);
  return true;
}

// Every word any test above knows, in one open-addressed table: a lookup
// is one hash of the packed word and, nearly always, one probe.
class WordTable {
 public:
  // Fills the table from the lists above. The bits accumulate, so the order of those steps does
  // not matter and a word named twice, such as FMOVEM, simply gets the same bit again.
  WordTable() {
    for (std::string_view w : kMnemonics)
      if (w.size() >= 2 && w.size() <= 8) add(w, word_bit::kMnemonic);
    // A second pass over the same list marks the F words as FPU words. FNOP is not in this list,
    // so it gets its FPU bit from kFpuExtra instead.
    for (std::string_view w : kMnemonics)
      if (w.size() >= 3 && w[0] == 'F') add(w, word_bit::kFpu);
    for (std::string_view w : kOperandless) add(w, word_bit::kMnemonic | word_bit::kOperandless);
    add("TRAPT", word_bit::kMnemonic | word_bit::kOperandless);
    add("TRAPF", word_bit::kMnemonic | word_bit::kOperandless);
    // The joined strings are temporaries, which is fine because the slot keeps the packed bytes
    // and not a view of the text.
    for (std::string_view c : kIntConditions)
      add(std::string("TRAP") + std::string(c), word_bit::kMnemonic | word_bit::kOperandless);
    for (std::string_view c : kFpConditions)
      add(std::string("FTRAP") + std::string(c),
          word_bit::kMnemonic | word_bit::kOperandless | word_bit::kFpu);
    // This gives kFpu alone: FSADD answers true to is_fpu_word but is not a mnemonic by
    // is_mnemonic_name.
    for (std::string_view w : kFpuExtra) add(w, word_bit::kFpu);
    for (std::string_view w : kDirectives) add(w, word_bit::kDirective);
    for (std::string_view w : kControlDirectives) add(w, word_bit::kControl);
    for (std::string_view w : kBranchWords) add(w, word_bit::kBranch);
    for (std::string_view w : kDefiningWords) add(w, word_bit::kDefining);
    for (std::string_view w : kBareWords) add(w, word_bit::kBare);
    for (std::string_view w : kBlockElseWords) add(w, word_bit::kBlockElse);
    // The directive table supplies its own word list, and each word remembers its position there
    // so that one lookup also leads to its table entry. A word already added from kDirectives
    // keeps its bits; one not seen yet gets a new slot. If a word occurred twice, the later index
    // would stand.
    const std::span<const std::string_view> table = directive_table_words();
    for (std::size_t i = 0; i < table.size(); ++i) {
      Slot& s = slot_for(table[i]);
      s.info.bits |= word_bit::kTableWord;
      s.info.table_index = static_cast<std::uint16_t>(i);
    }
    // Only the gate is set, no bits. PUSH therefore has a slot with a gate but without kDirective,
    // which is_directive_word depends on.
    for (const GatedWord& g : kGatedWords) slot_for(g.word).info.gate = g.gate;
  }

  // An unknown word, or one over 16 bytes, yields a default WordInfo: no bits, no gate and index
  // 0xFFFF. Callers can therefore test a bit directly without asking first whether the word was
  // found.
  WordInfo find(std::string_view w, bool fold) const {
    Packed k;
    if (!pack(w, fold, k)) return {};
    // Collisions move on to the next slot, wrapping from 2047 to 0. The loop needs at least one
    // unused slot in the table to end for a word that is absent.
    for (std::size_t i = hash(k);; i = (i + 1) & kMask) {
      const Slot& s = slots_[i];
      // The used test matters for an empty word: it packs to zeros with size 0, which is exactly
      // the key of an untouched slot.
      if (s.key.size == k.size && s.key.lo == k.lo && s.key.hi == k.hi && s.used) return s.info;
      // Words are never removed, so the first unused slot proves the word was not inserted further
      // along.
      if (!s.used) return {};
    }
  }

 private:
  // 11 bits make 2048 slots. The mask, the array size and the hash shift all derive from this, so
  // the table is resized here alone, and the size must remain a power of two for the masking to
  // work.
  static constexpr std::size_t kBits = 11;
  static constexpr std::size_t kMask = (std::size_t{1} << kBits) - 1;
  struct Slot {
    Packed key;
    bool used = false;
    WordInfo info;
  };

  // The length is mixed in along with the bytes. The index is taken from the top 11 bits of the
  // last product, because those depend on the bits below them, and so lies between 0 and 2047.
  static std::size_t hash(const Packed& k) {
    const std::uint64_t h =
        (k.lo * 0x9E3779B97F4A7C15ull) ^ ((k.hi + k.size) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>((h ^ (h >> 29)) * 0xD6E8FEB86659FD93ull >> (64 - kBits));
  }

  // Finds the word's slot or claims the first unused one on its probe path, the same path that
  // find follows. The word is packed without folding, so list entries must be upper case already.
  // The array does not move, so the returned reference stays valid while more words are added.
  Slot& slot_for(std::string_view w) {
    Packed k;
    // The words come from the program's own lists, not from source text, so one that does not fit
    // is a programming error and stops the program. The precision in the format is needed because
    // a string_view has no terminating zero.
    if (!pack(w, false, k)) {
      std::fprintf(stderr, "internal: word '%.*s' is too long for the word table\n",
                   static_cast<int>(w.size()), w.data());
      std::abort();
    }
    for (std::size_t i = hash(k);; i = (i + 1) & kMask) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = k;
        return s;
      }
      if (s.key.size == k.size && s.key.lo == k.lo && s.key.hi == k.hi) return s;
    }
  }

  // ORs rather than assigns, so that a later list does not wipe what an earlier one recorded.
  void add(std::string_view w, std::uint16_t bits) { slot_for(w).info.bits |= bits; }

  std::array<Slot, kMask + 1> slots_{};
};

// The table is built on the first call, which C++ makes thread-safe for a local static, and is
// const from then on, so lookups need no lock.
const WordTable& word_table() {
  static const WordTable t;
  return t;
}

// Runs a word test on the word itself and then along its chain of OPSYN aliases, until the test
// passes, the chain ends, it loops, or the step limit is reached.
template <class Test>
bool alias_aware(const Parser& p, std::string_view word, Test test) {
  // The word's own meaning comes first, so an alias cannot take away a property that the word
  // already has.
  if (test(word)) return true;
  if (p.opsyn_aliases.empty()) return false;
  // A linear search with exact case, in which the first matching key wins. The result points into
  // the parser's alias list and is used only while that list stays unchanged.
  auto find = [&](std::string_view key) -> const std::string* {
    for (const auto& [k, v] : p.opsyn_aliases)
      if (k == key) return &v;
    return nullptr;
  };
  // The spelling as given has priority; the upper-cased spelling is tried only if it differs and
  // the first search failed.
  const std::string* target = find(word);
  if (!target) {
    const std::string u = upper_ascii(word);
    if (u != word) target = find(u);
  }
  if (!target) return false;
  // The starting word counts as visited. With AA aliased to BB and BB to AA, a search from AA
  // tests BB, comes back to AA, finds it here and returns false instead of circling.
  std::vector<std::string> visited{std::string(word)};
  // The word tables hold names without a size suffix and in upper case, so each target is brought
  // to that form before it is tested.
  std::string cur = upper_ascii(split_size_suffix(*target).first);
  for (int steps = 0;;) {
    if (test(cur)) return true;
    for (const auto& v : visited)
      if (v == cur) return false;
    visited.push_back(cur);
    const std::string* next = find(cur);
    if (!next) return false;
    cur = upper_ascii(split_size_suffix(*next).first);
    // At most 16 targets are tested: the first with steps at 0, then one for each step from 1 to
    // 15.
    if (++steps >= 16) return false;
  }
}

}  // namespace

// The word must be upper case already; "move" is unknown here, while word_info_folded finds it.
WordInfo word_info(std::string_view upper_word) {
  return word_table().find(upper_word, false);
}

WordInfo word_info_folded(std::string_view word) {
  return word_table().find(word, true);
}

void set_wide_word_packing(bool on) {
  g_wide_packing.store(on, std::memory_order_relaxed);
}

namespace {

// The first letters of the defining words, both cases: a bit a byte.
constexpr std::array<std::uint64_t, 4> kDefiningInitials = [] {
  // Four 64-bit words give one bit for each possible byte value. 'E' is 69, so it sets bit 5 of
  // word 1, and 'e' is 101 and sets bit 37 of the same word.
  std::array<std::uint64_t, 4> set{};
  for (std::string_view w : kDefiningWords) {
    for (char c : {w[0], static_cast<char>(w[0] + 32)}) {
      const auto b = static_cast<unsigned char>(c);
      set[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }
  return set;
}();

}  // namespace

bool is_defining_word(std::string_view word) {
  // These are the lengths of the shortest and longest defining words, EQU and SETSTR. The check
  // also guarantees that word[0] exists.
  if (word.size() < 3 || word.size() > 6) return false;
  // Most words an operand field starts with are not: the first letter
  // tells, without the lookup.
  const auto b = static_cast<unsigned char>(word[0]);
  // This is only a filter: ENDM passes it because of its E, and the table lookup then rejects it.
  if (!(kDefiningInitials[b / 64] >> (b % 64) & 1)) return false;
  return (word_info_folded(word).bits & word_bit::kDefining) != 0;
}

// Covers the operand-less, TRAPcc and FTRAPcc names as well, since the table gives them the
// mnemonic bit too.
bool is_mnemonic_name(std::string_view u) {
  return (word_info(u).bits & word_bit::kMnemonic) != 0;
}

bool is_extended_mnemonic_name(std::string_view u) {
  return (word_info(u).bits & word_bit::kOperandless) != 0;
}

bool is_operandless_mnemonic(std::string_view u) {
  return is_extended_mnemonic_name(u);
}

// These four are also in kOperandless. Under gas the answer is false for every word, so a caller
// cannot use this to learn whether the word is operand-less at all.
bool is_rare_operandless_mnemonic(std::string_view u, bool gas) {
  if (gas) return false;
  return u == "TPF" || u == "BGND" || u == "PULSE" || u == "VSYNC";
}

// Takes no account of the dialect: ABS is true everywhere and PUSH is false everywhere. Use
// is_directive_word where the dialect or the known macros matter.
bool is_directive_name(std::string_view u) {
  return (word_info(u).bits & word_bit::kDirective) != 0;
}

bool is_control_directive(std::string_view u) {
  return (word_info(u).bits & word_bit::kControl) != 0;
}

// Accepts either case and needs no table. The length check also bounds the copy into the four-byte
// buffer.
bool is_register_name(std::string_view w) {
  if (w.size() < 2 || w.size() > 4) return false;
  char b[4];
  for (std::size_t i = 0; i < w.size(); ++i)
    b[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[i])));
  const std::string_view u(b, w.size());
  // D and A take the digits 0 to 7, R takes 0 to 9 here, and R10 to R15 are handled among the
  // three-letter names. So d7 is a register, while D8 and R16 are not.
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
  return (word_info(u).bits & word_bit::kBranch) != 0;
}

bool is_fpu_word(std::string_view u) {
  return (word_info(u).bits & word_bit::kFpu) != 0;
}

// One lookup supplies both the list membership and the gate. The gates joined with && narrow a
// listed word to its dialect; those joined with || admit a word that the general list lacks.
bool is_directive_word(const Parser& p, std::string_view u) {
  const WordInfo info = word_info(u);
  const bool listed = (info.bits & word_bit::kDirective) != 0;
  switch (info.gate) {
    case word_gate::kMadmacOrRmac:
      return (p.on(syn::kMadmacFamily) || p.on(syn::kRmac)) && listed;
    case word_gate::kGenpc:
      return p.on(syn::kGenpc) && listed;
    case word_gate::kGenpcOne:
      // Being switched on is not enough here: the setting must have the value 1, so WHILE is
      // refused under any other GenPC mode.
      return p.byte(syn::kGenpc) == 1 && listed;
    case word_gate::kGas:
      return p.on(syn::kGas) && listed;
    case word_gate::kEasyrider:
      return p.on(syn::kEasyrider) && listed;
    case word_gate::kGenpcWord:
      return p.on(syn::kGenpc) || listed;
    case word_gate::kRmacCpu:
      return p.on(syn::kRmac) || listed;
    case word_gate::kUnlessMacro:
      // PUSH, POP, PUSHALL and POPALL are directive words until a macro of the same name is known;
      // then the result falls to listed, which is false for them, and the macro can take the word.
      // A null macro_names counts as no macros known.
      if (!p.macro_names || !p.macro_names->contains(std::string(u))) return true;
      return listed;
    case word_gate::kLattice:
      return listed || p.on(syn::kLattice);
    // Ungated words end here, and so do unknown ones, for which listed is false.
    default:
      return listed;
  }
}

bool is_mnemonic_or_alias(const Parser& p, std::string_view u) {
  return alias_aware(p, u, [](std::string_view w) { return is_mnemonic_name(w); });
}

bool is_extended_mnemonic_or_alias(const Parser& p, std::string_view u) {
  return alias_aware(p, u, [](std::string_view w) { return is_extended_mnemonic_name(w); });
}

bool is_directive_or_alias(const Parser& p, std::string_view u) {
  // The parser is captured because the gates apply to every word on the alias chain, so an alias
  // to a dialect's directive counts only where that directive does.
  return alias_aware(p, u, [&](std::string_view w) { return is_directive_word(p, w); });
}

// The base is looked up exactly as passed, so the caller must supply it in the case the macro
// names are stored in; the full word is upper-cased here. A match on either is enough.
bool is_known_macro(const Parser& p, std::string_view word, std::string_view base) {
  if (!p.macro_names || p.macro_names->empty()) return false;
  if (p.macro_names->contains(std::string(base))) return true;
  return p.macro_names->contains(upper_ascii(word));
}

UpperWord32::UpperWord32(std::string_view word) {
  // At most 32 bytes are kept. If a two-byte character occupies bytes 31 and 32 of a longer word,
  // byte 32 is a continuation byte, so n drops to 31 and the whole character is left out. A word
  // that fits is not shortened.
  std::size_t n = std::min<std::size_t>(word.size(), sizeof buf_);
  // Cut at a character boundary: never inside a multi-byte sequence.
  while (n > 0 && n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) --n;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = word[i];
    // Only ASCII letters change, so the bytes of multi-byte characters stay intact.
    buf_[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  size_ = n;
}

std::string upper_word32(std::string_view word) {
  // The temporary lives until the end of this expression, so the string is copied from its buffer
  // before the view becomes invalid.
  return std::string(UpperWord32(word).view());
}

}  // namespace asm_core::parser
