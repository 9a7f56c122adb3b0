// The floating-point coprocessor entry: recognition of the FPU mnemonics
// (with the gas size-letter spellings), the order in which the families
// are tried, and the general arithmetic and data-movement group (FMOVE,
// the monadic and dyadic operations, FTST, FSINCOS and FMOVE.P with a
// k-factor). Every instruction is encoded the same way whichever FPU is
// configured; only the single- and double-rounding operations, which the
// 68881 and 68882 lack, are reported when the FPU is one of those.
#include "encoder/fpu/fpu.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "encoder/m68000/m68000.hpp"

namespace asm_core::fpu {
namespace {

namespace ok = operand_kind;
using DC = DiagnosticCategory;

// The mask lets callers combine fields as plain integers without casting each result back to
// sixteen bits.
void fpu_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

// FMOVECR and the FJcc spellings are absent here, and the rounding operations live in
// kRoundingOpmodes, so a lookup in this table alone does not cover everything the encoder accepts.
constexpr std::string_view kMnemonics[] = {
    "FABS",     "FACOS",    "FADD",     "FASIN",    "FATAN",    "FATANH",   "FBF",       "FBEQ",
    "FBOGT",    "FBOGE",    "FBOLT",    "FBOLE",    "FBOGL",    "FBOR",     "FBUN",      "FBUEQ",
    "FBUGT",    "FBUGE",    "FBULT",    "FBULE",    "FBNE",     "FBT",      "FBSF",      "FBSEQ",
    "FBGT",     "FBGE",     "FBLT",     "FBLE",     "FBGL",     "FBGLE",    "FBNGLE",    "FBNGL",
    "FBNLE",    "FBNLT",    "FBNGE",    "FBNGT",    "FBSNE",    "FBST",     "FSF",       "FSEQ",
    "FSOGT",    "FSOGE",    "FSOLT",    "FSOLE",    "FSOGL",    "FSOR",     "FSUN",      "FSUEQ",
    "FSUGT",    "FSUGE",    "FSULT",    "FSULE",    "FSNE",     "FST",      "FSSF",      "FSSEQ",
    "FSGT",     "FSGE",     "FSLT",     "FSLE",     "FSGL",     "FSGLE",    "FSNGLE",    "FSNGL",
    "FSNLE",    "FSNLT",    "FSNGE",    "FSNGT",    "FSSNE",    "FSST",     "FDBF",      "FDBEQ",
    "FDBOGT",   "FDBOGE",   "FDBOLT",   "FDBOLE",   "FDBOGL",   "FDBOR",    "FDBUN",     "FDBUEQ",
    "FDBUGT",   "FDBUGE",   "FDBULT",   "FDBULE",   "FDBNE",    "FDBT",     "FDBSF",     "FDBSEQ",
    "FDBGT",    "FDBGE",    "FDBLT",    "FDBLE",    "FDBGL",    "FDBGLE",   "FDBNGLE",   "FDBNGL",
    "FDBNLE",   "FDBNLT",   "FDBNGE",   "FDBNGT",   "FDBSNE",   "FDBST",    "FTRAPF",    "FTRAPEQ",
    "FTRAPOGT", "FTRAPOGE", "FTRAPOLT", "FTRAPOLE", "FTRAPOGL", "FTRAPOR",  "FTRAPUN",   "FTRAPUEQ",
    "FTRAPUGT", "FTRAPUGE", "FTRAPULT", "FTRAPULE", "FTRAPNE",  "FTRAPT",   "FTRAPSF",   "FTRAPSEQ",
    "FTRAPGT",  "FTRAPGE",  "FTRAPLT",  "FTRAPLE",  "FTRAPGL",  "FTRAPGLE", "FTRAPNGLE", "FTRAPNGL",
    "FTRAPNLE", "FTRAPNLT", "FTRAPNGE", "FTRAPNGT", "FTRAPSNE", "FTRAPST",  "FCMP",      "FCOS",
    "FCOSH",    "FDIV",     "FETOX",    "FETOXM1",  "FGETEXP",  "FGETMAN",  "FINT",      "FINTRZ",
    "FLOG10",   "FLOG2",    "FLOGN",    "FLOGNP1",  "FMOD",     "FMOVE",    "FMOVEM",    "FMUL",
    "FNEG",     "FNOP",     "FREM",     "FRESTORE", "FSAVE",    "FSCALE",   "FSGLDIV",   "FSGLMUL",
    "FSIN",     "FSINCOS",  "FSINH",    "FSQRT",    "FSUB",     "FTAN",     "FTANH",     "FTENTOX",
    "FTST",     "FTWOTOX"};
// Adding or dropping a spelling means changing this count too, which catches an entry lost while
// editing the table.
static_assert(std::size(kMnemonics) == 170);

// The value goes into the low seven bits of the command word, and encode_general adds the source
// format and register fields above it. The conditionals, FNOP, FSAVE, FRESTORE and FMOVEM have no
// entry because encode_fpu_instruction dispatches them before it searches this table.
constexpr std::pair<std::string_view, std::uint8_t> kOpmodes[] = {
    {"FMOVE", 0x00},   {"FINT", 0x01},    {"FSINH", 0x02},  {"FINTRZ", 0x03},  {"FSQRT", 0x04},
    {"FLOGNP1", 0x06}, {"FETOXM1", 0x08}, {"FTANH", 0x09},  {"FATAN", 0x0A},   {"FASIN", 0x0C},
    {"FATANH", 0x0D},  {"FSIN", 0x0E},    {"FTAN", 0x0F},   {"FETOX", 0x10},   {"FTWOTOX", 0x11},
    {"FTENTOX", 0x12}, {"FLOGN", 0x14},   {"FLOG10", 0x15}, {"FLOG2", 0x16},   {"FABS", 0x18},
    {"FCOSH", 0x19},   {"FNEG", 0x1A},    {"FACOS", 0x1C},  {"FCOS", 0x1D},    {"FGETEXP", 0x1E},
    {"FGETMAN", 0x1F}, {"FDIV", 0x20},    {"FMOD", 0x21},   {"FADD", 0x22},    {"FMUL", 0x23},
    {"FSGLDIV", 0x24}, {"FREM", 0x25},    {"FSCALE", 0x26}, {"FSGLMUL", 0x27}, {"FSUB", 0x28},
    {"FSINCOS", 0x30}, {"FCMP", 0x38},    {"FTST", 0x3A}};

// The operations of the 68040 and 68060 FPUs that round their result to
// single (FS...) or double (FD...) precision whatever FPCR says.
constexpr std::pair<std::string_view, std::uint8_t> kRoundingOpmodes[] = {
    {"FSMOVE", 0x40}, {"FSSQRT", 0x41}, {"FDMOVE", 0x44}, {"FDSQRT", 0x45},
    {"FSABS", 0x58},  {"FSNEG", 0x5A},  {"FDABS", 0x5C},  {"FDNEG", 0x5E},
    {"FSDIV", 0x60},  {"FSADD", 0x62},  {"FSMUL", 0x63},  {"FDDIV", 0x64},
    {"FDADD", 0x66},  {"FDMUL", 0x67},  {"FSSUB", 0x68},  {"FDSUB", 0x6C}};

// Doubles as the membership test: is_fpu_mnemonic and gas_rounding_suffixed look only at whether a
// value came back.
std::optional<std::uint8_t> rounding_opmode(std::string_view u) {
  for (const auto& [name, opmode] : kRoundingOpmodes)
    if (name == u) return opmode;
  return std::nullopt;
}

// Which FPUs have the rounding operations: the 68040's, the 68060's and
// ColdFire's. The 68881 and 68882 take them for other instructions.
bool fpu_has_rounding_forms(const EncodeSettings& s) {
  return s.fpu == 3 || s.fpu == 4 || s.fpu == 5 || (s.cpu == 6 && s.cf_fpu);
}

// Runs after encode_general has written the instruction, so the report does not change how many
// words are emitted. Any FPU code other than 2 that gets past the first test is named as the
// 68881.
void check_rounding_form(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  if (fpu_has_rounding_forms(env.settings)) return;
  const std::string_view target = env.settings.fpu == 2 ? "68882" : "68881";
  ea::policy_at(env, DC::CpuAvailability, in.span_start, in.span_end,
                fmt::format("'{}' requires 68040 or later (target is {})", u, target));
}

// The gas spellings with the size as a final letter.
constexpr std::string_view kGasSuffixed[] = {
    "FMOVEL",   "FMOVEW",   "FMOVEB",  "FMOVEX", "FMOVES",   "FMOVED", "FMOVEP", "FMOVEMX",
    "FMOVEML",  "FMOVEMW",  "FADDX",   "FADDS",  "FADDD",    "FADDL",  "FADDW",  "FADDB",
    "FSUBX",    "FSUBS",    "FSUBD",   "FSUBL",  "FSUBW",    "FSUBB",  "FMULX",  "FMULS",
    "FMULD",    "FMULL",    "FMULW",   "FMULB",  "FDIVX",    "FDIVS",  "FDIVD",  "FDIVL",
    "FDIVW",    "FDIVB",    "FABSX",   "FABSS",  "FABSD",    "FABSL",  "FNEGX",  "FNEGS",
    "FNEGD",    "FNEGL",    "FSQRTX",  "FSQRTS", "FSQRTD",   "FSQRTL", "FCMPX",  "FCMPS",
    "FCMPD",    "FCMPL",    "FTSTX",   "FTSTS",  "FTSTD",    "FTSTL",  "FSINX",  "FCOSX",
    "FTANX",    "FASINX",   "FACOSX",  "FATANX", "FATANHX",  "FSINHX", "FCOSHX", "FTANHX",
    "FETOXM1X", "FLOG10X",  "FLOG2X",  "FLOGNX", "FLOGNP1X", "FMODX",  "FREMX",  "FSCALEX",
    "FSGLDIVX", "FSGLMULX", "FINTRZX", "FINTX"};

// A gas spelling of a rounding operation with its size letter: FSADDX.
bool gas_rounding_suffixed(std::string_view u) {
  // The text before the last letter must itself be a rounding operation. FSADDX splits into FSADD
  // and X and is accepted, while plain FSADD ends in the size letter D but leaves FSAD, which is
  // no operation, so it stays whole.
  if (u.size() < 2 || std::string_view("BWLSDXP").find(u.back()) == std::string_view::npos)
    return false;
  return rounding_opmode(u.substr(0, u.size() - 1)).has_value();
}

// Every letter not listed yields the packed size, so the caller must already have matched the
// spelling as a suffixed one.
std::uint8_t suffix_size(char c) {
  switch (c) {
    case 'B':
      return fsize::kB;
    case 'W':
      return fsize::kW;
    case 'L':
      return fsize::kL;
    case 'S':
      return fsize::kS;
    case 'D':
      return fsize::kD;
    case 'X':
      return fsize::kX;
    default:
      return fsize::kP;
  }
}

// Command-word formats by size code (none is the extended format).
std::uint16_t source_format(std::uint8_t size) {
  // Indexed by the fsize codes, so the order is B, W, L, S, D, X, P. The 0x4000 bit marks a source
  // taken from an effective address instead of an FP register. An unsized statement gets the same
  // 0x4800 as .x, which has to agree with the 12 bytes that write_fpu_immediate produces for it.
  static constexpr std::uint16_t kSource[] = {0x5800, 0x5000, 0x4000, 0x4400,
                                              0x5400, 0x4800, 0x4C00};
  return size < 7 ? kSource[size] : 0x4800;
}
std::uint16_t destination_format(std::uint8_t size) {
  // Each entry is the matching source format plus 0x2000, the bit that turns the transfer into a
  // store: .s is 0x4400 as a source and 0x6400 as a destination.
  static constexpr std::uint16_t kDest[] = {0x7800, 0x7000, 0x6000, 0x6400, 0x7400, 0x6800, 0x6C00};
  return size < 7 ? kDest[size] : 0x6800;
}

// Reports and returns nothing; the callers go on with register 0, so that the instruction keeps
// its length after the error.
void expected_fp(EncodeEnv& env, const AsmOperand& op) {
  ea::error_at(env, DC::OperandError, op.start, op.end, "expected FPU register FPn");
}

// The source `<ea>` form: opcode word with the effective address, the
// command word, then the source's data.
void encode_from_ea(const AsmOperand& src, std::uint16_t command, std::uint8_t size, EncodeEnv& env,
                    std::uint16_t allowed = ea::mask::kAll) {
  // The mode is worked out first because its field belongs in the opcode word. The emission order
  // is fixed by the instruction format: opcode, command word, then immediate data or extension
  // words.
  const ea::ModeReg m = ea::mode_reg(src, allowed, env);
  fpu_emit(env, 0xF200 | m.field());
  fpu_emit(env, command);
  write_source(src, size, env);
}

// Converting a double outside the int64 range is undefined in C++, so such values are clamped
// first. A clamped value then fails the -64..63 test of the caller, while 17.9 simply becomes 17.
// NaN compares false with both limits and therefore needs its own line.
std::int64_t truncate_k(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Handles the three-operand store FPn,<ea>,k. A wrong source register stops it before any word is
// written, whereas a bad k-factor is reported and the instruction is still emitted with its normal
// length.
void encode_fmove_packed_k(const AsmInstruction& in, EncodeEnv& env) {
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  const AsmOperand& k = in.op(2);
  if (src.kind != ok::kFpReg) {
    ea::error_at(env, DC::OperandError, in.span_start, in.span_end,
                 "FMOVE.P store source must be an FP register");
    return;
  }
  const ea::ModeReg m = ea::mode_reg(dst, ea::mask::kMemoryAlterable, env);
  // Starts as the static form with a k-factor of 0, which is what gets written if no usable k is
  // found below.
  std::uint16_t command = 0x6C00 | src.reg << 7;
  if (k.kind == ok::kDataReg) {
    // The dynamic form has its own format code and carries the number of the data register in bits
    // 4 to 6. FP2 with D3 gives 0x7C00 | 0x100 | 0x30 = 0x7D30.
    command = static_cast<std::uint16_t>(0x7C00 | src.reg << 7 | k.reg << 4);
  } else if (k.kind == ok::kImmediate && k.has_address()) {
    const AsmValue v = ea::evaluate(env, *k.address());
    // Stays empty for a value that is neither absolute nor floating, such as a name not defined
    // yet.
    std::optional<std::int64_t> value;
    if (v.kind == AsmValue::Kind::Absolute) value = v.value;
    if (v.kind == AsmValue::Kind::Float) value = truncate_k(v.fvalue);
    if (value) {
      // An out-of-range constant is reported but its low seven bits are still merged, so the
      // layout is unaffected. A negative k is stored in two's complement: -5 becomes 0x7B.
      if (*value < -64 || *value > 63)
        ea::error_at(env, DC::ImmediateRange, k.start, k.end,
                     "FMOVE.P static k-factor must fit in 7 bits (-64..63)");
      command |= static_cast<std::uint16_t>(*value & 0x7F);
    } else if (env.ctx.final_pass) {
      ea::error_at(env, DC::ImmediateRange, k.start, k.end, "FMOVE.P k-factor must be a constant");
    }
  } else {
    ea::error_at(env, DC::OperandError, k.start, k.end,
                 "FMOVE.P k-factor must be `#k` or a data register");
  }
  fpu_emit(env, 0xF200 | m.field());
  fpu_emit(env, command);
  ea::write_extension(dst, env);
}

// Needs at least one operand, which encode_fpu_instruction checks beforehand; with none, the index
// n - 1 would wrap around. With a single operand, src and dst are the same object. The special
// shapes are peeled off first, and what remains is the <ea>,FPn form at the end.
void encode_general(const AsmInstruction& in, std::string_view u, std::uint8_t opmode,
                    std::uint8_t size, EncodeEnv& env) {
  const std::size_t n = in.operand_count();
  // The three-operand packed store has to leave here, since the code below looks at the first and
  // last operands and would take the k-factor for the destination.
  if (u == "FMOVE" && size == fsize::kP && n == 3) return encode_fmove_packed_k(in, env);
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(n - 1);
  if (n == 1) {
    if (u == "FTST") {
      if (src.kind == ok::kFpReg) {
        fpu_emit(env, 0xF200);
        // FTST has no destination, so just the source field in bits 10 to 12 is filled: FP3 gives
        // 0x0C3A.
        fpu_emit(env, 0x3A | src.reg << 10);
      } else {
        encode_from_ea(src, source_format(size) | 0x3A, size, env, ea::mask::kData);
      }
      return;
    }
    // With one operand the register is both source and destination, so its number goes into both
    // fields. FABS FP3 gives 0x18 | 0xC00 | 0x180 = 0x0D98.
    std::uint8_t m = src.reg;
    if (src.kind != ok::kFpReg) {
      expected_fp(env, src);
      m = 0;
    }
    fpu_emit(env, 0xF200);
    fpu_emit(env, opmode | m << 10 | m << 7);
    return;
  }
  // Tested ahead of the register-to-register case because the destination is a pair, which the
  // later tests for a single FP register would reject.
  if (u == "FSINCOS") {
    if (dst.kind != ok::kFpRegPair) {
      ea::error_at(env, DC::OperandError, in.span_start, in.span_end,
                   "FSINCOS destination must be an FPc:FPs register pair");
      return;
    }
    // The cosine register sits in bits 0 to 2 and the sine register in bits 7 to 9. FSINCOS
    // FP1,FP2:FP3 makes the pair value 0x1B2, and the source field turns it into 0x5B2.
    const std::uint16_t pair = static_cast<std::uint16_t>(0x30 | dst.reg | dst.reg2 << 7);
    if (src.kind == ok::kFpReg) {
      fpu_emit(env, 0xF200);
      fpu_emit(env, pair | src.reg << 10);
    } else {
      encode_from_ea(src, source_format(size) | pair, size, env);
    }
    return;
  }
  // A control register on either side selects a different command word. Both tests must precede
  // the cases below, which would treat FPCR as a memory destination or report it as a missing FPn.
  if (src.kind == ok::kCtrlReg) return encode_fmove_control(in, src.extra().name, env);
  if (dst.kind == ok::kCtrlReg) return encode_fmove_control(in, dst.extra().name, env);
  // Between registers the data is already in internal format, so the size code plays no part. FADD
  // FP1,FP2 gives 0x22 | 0x400 | 0x100 = 0x0522.
  if (src.kind == ok::kFpReg && dst.kind == ok::kFpReg) {
    fpu_emit(env, 0xF200);
    fpu_emit(env, opmode | src.reg << 10 | dst.reg << 7);
    return;
  }
  if (src.kind == ok::kFpReg) {
    // Only FMOVE stores to memory; another operation written this way
    // would silently become a move, so it is refused (and still written
    // as the store, so that its size does not depend on the error).
    if (u != "FMOVE")
      ea::error_at(env, DC::OperandError, dst.start, dst.end,
                   fmt::format("'{}' has no FPn,<ea> form: only FMOVE stores an FP register", u));
    const ea::ModeReg m = ea::mode_reg(dst, ea::mask::kAll, env);
    fpu_emit(env, 0xF200 | m.field());
    // The store leaves the opmode out: its command word holds just the format and the source
    // register, so FMOVE.S FP1,<ea> gives 0x6480. Without a size the extended format is stored.
    fpu_emit(env, destination_format(size) | src.reg << 7);
    ea::write_extension(dst, env);
    return;
  }
  std::uint8_t fpn = dst.reg;
  // A destination that is not an FP register is reported, yet the instruction is written with FP0
  // so that following addresses stay put.
  if (dst.kind != ok::kFpReg) {
    expected_fp(env, dst);
    fpn = 0;
  }
  // The source format, opmode and destination occupy separate bits. FADD.D <ea>,FP1 gives 0x5400 |
  // 0x22 | 0x80 = 0x54A2.
  encode_from_ea(src, source_format(size) | opmode | fpn << 7, size, env);
}

}  // namespace

// Expects upper case with any gas size letter already removed, so FADDX is not matched here while
// FADD is.
bool is_fpu_mnemonic(std::string_view u) {
  for (std::string_view m : kMnemonics)
    if (m.size() == u.size() && m == u) return true;
  return rounding_opmode(u).has_value();
}

// Returns true when the statement was an FPU instruction and has been reported; false means that
// nothing was reported and the caller may try something else.
bool refuse_without_fpu(const AsmInstruction& in, AsmDiagnosticSink& sink, std::string_view file) {
  std::array<char, 32> buf;
  const std::string_view u = mnemonic::upper_mnemonic(in.text(), buf);
  // FMOVECR and FJcc are tested separately because is_fpu_mnemonic does not know them.
  if (!is_fpu_mnemonic(u) && u != "FMOVECR" && !condition_after_prefix(u, "FJ")) return false;
  error::report_error_owned(
      sink, DiagnosticCategory::CpuAvailability, file, in.span_start, in.span_end,
      fmt::format("'{}' is an FPU instruction and no FPU is selected (-m68881 or the FPU "
                  "directive selects one)",
                  u));
  return true;
}

// False means the mnemonic is not an FPU one and nothing was emitted. True means the statement was
// dealt with, even if that ended in an error, so it does not say that the encoding succeeded.
bool encode_fpu_instruction(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file) {
  std::array<char, 32> buf;
  std::string_view u = mnemonic::upper_mnemonic(in.text(), buf);
  if (u.empty() || u[0] != 'F') return false;
  std::uint8_t size = in.size;
  // An explicit size such as .x wins: the final letter is examined only when the statement has no
  // size of its own.
  if (settings.dialect == kDialectGas && size == fsize::kNone) {
    bool suffixed = gas_rounding_suffixed(u);
    for (std::string_view g : kGasSuffixed) suffixed = suffixed || g == u;
    // FBccL: the long branch, unless the whole rest is a condition itself.
    const bool long_branch = u.size() > 3 && u.substr(0, 2) == "FB" && u.back() == 'L' &&
                             !condition_after_prefix(u, "FB") &&
                             condition_after_prefix(u.substr(0, u.size() - 1), "FB");
    if (suffixed || long_branch) {
      // The letter has to be read before it is cut off. From here on u is the base mnemonic that
      // the dispatch below compares.
      size = suffix_size(u.back());
      u.remove_suffix(1);
    }
  }
  EncodeEnv env{ctx, sections, symbols, settings, sink, file};
  if (u == "FNOP") {
    // These two words are a never-taken word branch (FBF) with displacement 0, which is how the
    // coprocessor defines FNOP.
    fpu_emit(env, 0xF280);
    fpu_emit(env, 0);
    return true;
  }
  if (u == "FSAVE" || u == "FRESTORE") return encode_fsave_frestore(in, u == "FRESTORE", env), true;
  if (u == "FMOVEM") return encode_fmovem(in, env), true;
  if (u == "FMOVECR") return encode_fmovecr(in, env), true;
  // The whole rest of the name must be a condition, so arithmetic names that share the FS prefix
  // fall through: FSUB leaves UB, which is none, and reaches the opmode table.
  if (auto c = condition_after_prefix(u, "FS")) return encode_fscc(in, *c, env), true;
  if (auto c = condition_after_prefix(u, "FDB")) return encode_fdbcc(in, *c, env), true;
  if (auto c = condition_after_prefix(u, "FTRAP")) return encode_ftrapcc(in, *c, size, env), true;
  // Every name beginning with FB goes to the branch encoder without a condition test here; no
  // arithmetic mnemonic in the tables starts that way. The full mnemonic is passed because
  // encode_fbcc receives no decoded condition.
  if (u.size() >= 2 && u.substr(0, 2) == "FB") return encode_fbcc(in, u, size, env), true;
  if (condition_after_prefix(u, "FJ")) return encode_fbcc(in, u, size, env, true), true;
  if (!is_fpu_mnemonic(u)) return false;
  // encode_general reads the first and last operands unconditionally, so an empty operand list
  // must stop here. The result is still true because the mnemonic was recognised.
  if (!m68000::need(in, 1, env)) return true;
  for (const auto& [name, opmode] : kOpmodes)
    if (name == u) return encode_general(in, u, opmode, size, env), true;
  // The rounding operations share the operand forms of the ordinary ones and differ in the opmode,
  // so the same encoder serves both. The check for FPU support follows the encoding.
  if (auto opmode = rounding_opmode(u)) {
    encode_general(in, u, *opmode, size, env);
    check_rounding_form(in, u, env);
  }
  return true;
}

}  // namespace asm_core::fpu
