// ColdFire restrictions, checked after the ColdFire encoder took a
// statement: kinds the core lacks, the ISA level and optional modules,
// operation sizes and addressing modes. Every finding goes through the
// severity policy; the bytes already written stay, so a warning-level
// policy still yields an object.
#include <fmt/format.h>

#include "asm-core/directives.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/source.hpp"

namespace asm_core::encoder {
namespace {

using IK = m680x0::InstrKind;

// Indexes into the coldfire_core settings. The first five entries are read as on/off switches,
// while kIsa holds a level that is compared as a number: going by the messages below, 1 is
// ISA_aplus, 2 is ISA_b and 3 is ISA_c.
enum CfSwitch : std::size_t { kDiv = 0, kMac = 1, kEmac = 2, kUsp = 3, kFpu = 4, kIsa = 5 };

bool one_of(IK k, std::initializer_list<IK> list) {
  for (IK x : list)
    if (x == k) return true;
  return false;
}

// Looks at every operand, so USP counts as source or as destination, in either letter case. The
// kind test comes first, so extra() is read for control-register operands only.
bool names_usp(const AsmStatement& s) {
  for (const AsmOperand& o : s.operands)
    if (o.kind == operand_kind::kCtrlReg && lib::to_upper_ascii(o.extra().name) == "USP")
      return true;
  return false;
}

// Returns the permitted size letters as a string that the caller searches for one letter. A kind
// not listed here gets all three and so is never reported for its size.
std::string allowed_sizes(IK k, std::uint8_t isa) {
  if (one_of(k, {IK::Movem, IK::Add,  IK::Adda, IK::Addi, IK::Addq, IK::Addx, IK::Sub,
                 IK::Suba,  IK::Subi, IK::Subq, IK::Subx, IK::And,  IK::Andi, IK::Or,
                 IK::Ori,   IK::Eor,  IK::Eori, IK::Not,  IK::Neg,  IK::Negx, IK::Mulu,
                 IK::Muls,  IK::Divu, IK::Divs, IK::Lsl,  IK::Lsr,  IK::Asl,  IK::Asr}))
    return "l";
  if (k == IK::Link) return "w";
  if (k == IK::Mvs || k == IK::Mvz) return "bw";
  // The compares widen with the ISA level: CMP.W at level 1 gets "l" and is reported, while at
  // level 2 it gets "bwl" and passes.
  if (k == IK::Cmp || k == IK::Cmpi) return isa >= 2 ? "bwl" : "l";
  if (k == IK::Cmpa) return isa >= 2 ? "wl" : "l";
  return "bwl";
}

}  // namespace

// Runs four independent groups of checks, so one statement can collect several findings. The first
// group is a single else-if chain and adds at most one. Nothing is returned, and no finding stops
// the later groups.
void check_coldfire(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  const std::uint8_t code = mnemonic::match_mnemonic(s.mnemonic, s.size);
  // Without a kind there is nothing to look up, so such a statement skips every check, including
  // those on its operands. This must precede the cast to IK.
  if (code == mnemonic::kNoKind) return;
  const auto k = static_cast<IK>(code);
  const auto& cf = state.settings.coldfire_core;
  // Upper case serves the messages and also the divide check, which compares mnemonic text instead
  // of kinds.
  const std::string m = lib::to_upper_ascii(s.mnemonic);
  const std::string& file = state.inputs.current_file_name;
  // Marks the whole statement and takes ownership of its text, as these messages are formatted at
  // run time.
  auto at_statement = [&](DiagnosticCategory c, std::string text) {
    error::report_by_policy_owned(sink, c, file, s.span_start, s.span_end, std::move(text));
  };
  // Marks a narrower range, such as one operand. It takes only a view of the text, and each caller
  // passes a literal.
  auto at = [&](DiagnosticCategory c, std::uint32_t a, std::uint32_t b, std::string_view text) {
    error::report_by_policy(sink, c, file, a, b, text);
  };
  constexpr auto kCpu = DiagnosticCategory::CpuAvailability;

  // 1. Kinds, ISA levels and modules.
  if (one_of(k, {IK::Movep,      IK::Exg,    IK::Cmpm,     IK::Rol,    IK::Ror,   IK::Roxl,
                 IK::Roxr,       IK::Dbcc,   IK::Rtr,      IK::Abcd,   IK::Sbcd,  IK::Nbcd,
                 IK::Chk,        IK::Trapv,  IK::Reset,    IK::Moves,  IK::Bkpt,  IK::Rtd,
                 IK::Bfextu,     IK::Bfexts, IK::Bfchg,    IK::Bfclr,  IK::Bfins, IK::Bfset,
                 IK::Bftst,      IK::Bfffo,  IK::Chk2Cmp2, IK::Trapcc, IK::Cas,   IK::Cas2,
                 IK::Pack,       IK::Unpk,   IK::Callm,    IK::Rtm,    IK::Pmove, IK::PtestPflush,
                 IK::MmuBuiltin, IK::MmuLpa, IK::CacheOp,  IK::Move16})) {
    at_statement(kCpu, fmt::format("'{}' is not available on ColdFire", m));
  } else if (k == IK::Tas && cf[kIsa] < 1) {
    at_statement(kCpu, fmt::format("'{}' requires ColdFire ISA_{} or later", m, "aplus"));
  } else if (one_of(k, {IK::Mvs, IK::Mvz, IK::Mov3q, IK::Sats}) && cf[kIsa] < 2) {
    at_statement(kCpu, fmt::format("'{}' requires ColdFire ISA_{} or later", m, "b"));
  } else if (one_of(k, {IK::Byterev, IK::Ff1}) && cf[kIsa] != 1 && cf[kIsa] != 3) {
    // ISA_B is no superset of ISA_A+: a V4e core such as the 5475 lacks
    // these two and would trap on them.
    at_statement(kCpu, fmt::format("'{}' requires ColdFire ISA_aplus or ISA_c", m));
  } else if (one_of(k, {IK::Bitrev, IK::Intouch, IK::Stldsr}) && cf[kIsa] < 3) {
    at_statement(kCpu, fmt::format("'{}' requires ColdFire ISA_{} or later", m, "c"));
  } else if (k == IK::MoveUsp || (one_of(k, {IK::Move, IK::Movec}) && names_usp(s))) {
    // A nested test, as the branch is chosen by the operands: a MOVE that doesn't name USP never
    // needs this module.
    if (!cf[kUsp])
      at_statement(kCpu,
                   fmt::format("'{}' requires the ColdFire {} module (--cf-{})", m, "usp", "usp"));
  } else if (one_of(k, {IK::Mac, IK::Msac, IK::MoveAcc, IK::MoveMacsr, IK::MoveMask, IK::Movclr})) {
    // Either module satisfies these kinds, so only a core with both switches off is reported.
    if (!cf[kMac] && !cf[kEmac])
      at_statement(kCpu,
                   fmt::format("'{}' requires the ColdFire {} module (--cf-{})", m, "mac", "mac"));
  } else if (k == IK::Maac && !cf[kEmac]) {
    // Here kMac alone is not enough: with kMac on and kEmac off the statement is still reported.
    at_statement(kCpu,
                 fmt::format("'{}' requires the ColdFire {} module (--cf-{})", m, "emac", "emac"));
  }

  // 2. The divide module.
  if (!cf[kDiv] &&
      (m == "DIVU" || m == "DIVS" || m == "REMU" || m == "REMS" || m == "DIVUL" || m == "DIVSL"))
    at_statement(kCpu, fmt::format("'{}' requires the ColdFire div module (--cf-div)", m));

  // 3. Operation sizes.
  if (s.size <= 2) {
    // Size codes 0, 1 and 2 index this table; the enclosing test keeps larger codes from reading
    // past its end.
    static constexpr char kLetters[] = {'b', 'w', 'l'};
    const char letter = kLetters[s.size];
    // For example, ADD with size code 1 gives 'w', which is not in "l", so it is reported.
    if (allowed_sizes(k, cf[kIsa]).find(letter) == std::string::npos)
      at_statement(DiagnosticCategory::NonstandardSize,
                   fmt::format("size {} is not valid for '{}' on ColdFire", letter, m));
  }

  // 4. Addressing modes.
  constexpr auto kEa = DiagnosticCategory::EaMode;
  const EvalContext ctx = directive_context(state, true);
  for (const AsmOperand& o : s.operands) {
    const std::uint8_t ok = o.kind;
    if (ok == operand_kind::kNoBaseIdx || ok == operand_kind::kMemIndirectPost ||
        ok == operand_kind::kMemIndirectPre)
      at(kEa, o.start, o.end,
         "memory-indirect and full-extension addressing are not available on ColdFire");
    // A kNoBaseIdx operand also matched the test above, so it can get that finding and the index
    // findings as well.
    if (ok == operand_kind::kAddrIdx || ok == operand_kind::kNoBaseIdx ||
        ok == operand_kind::kPcIdx) {
      // Kind 255 stands for an absent index register, which has no size to check. Size 2 is the
      // long form.
      if (o.index().kind != 255 && o.index().size != 2)
        at(kEa, o.index().start, o.index().end,
           "ColdFire index register must be .L (Xn.W not supported)");
      // Stays empty when there is no index register or the scale expression has no absolute value;
      // both limit tests are then skipped.
      std::optional<std::int64_t> scale;
      if (o.index().extra().scale_expr) {
        // A scale written as an expression takes precedence over the stored number and has to be
        // evaluated first.
        const AsmValue v = expr::evaluate(ctx, *o.index().extra().scale_expr);
        if (v.is_absolute()) scale = v.value;
      } else if (o.index().kind != 255) {
        scale = o.index().scale;
      }
      // The limit depends on the FPU switch: a scale of 8 passes with it and is reported without
      // it, while 16 is reported either way.
      if (scale && cf[kFpu] && *scale > 8)
        at_statement(kEa,
                     fmt::format("ColdFire index scale factor {} unsupported (max 8)", *scale));
      else if (scale && !cf[kFpu] && *scale > 4)
        at_statement(kEa, fmt::format("ColdFire index scale factor {} unsupported without FPU "
                                      "(max 4)",
                                      *scale));
    }
    // Tested for each operand, so it covers both the load and the store direction of MOVEM.
    if (k == IK::Movem && (ok == operand_kind::kAddrPostInc || ok == operand_kind::kAddrPreDec))
      at(kEa, o.start, o.end, "ColdFire MOVEM does not allow (An)+ or -(An)");
    if (k == IK::Scc && ok != operand_kind::kDataReg)
      at(kEa, o.start, o.end, "ColdFire Scc requires a data-register destination");
  }
}

}  // namespace asm_core::encoder
