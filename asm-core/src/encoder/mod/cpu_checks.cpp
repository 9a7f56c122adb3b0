// CPU availability and operand-count checks of instruction statements.
//
// Both report and let the statement go on: a missing instruction or
// addressing mode is a diagnostic under the severity policy, never a
// reason to lay the section out differently.
#include "680x0/isa.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::string_view kModels[6] = {"MC68000", "MC68010", "MC68020",
                                         "MC68030", "MC68040", "MC68060"};

// Operand forms that need the 68020's full extension words.
bool needs_68020(const AsmOperand& o) {
  using namespace operand_kind;
  switch (o.kind) {
    case kNoBaseIdx:
    case kMemIndirectPost:
    case kMemIndirectPre:
      return true;
    case kAddrDisp:
      return o.size_hint == 2;
    case kAddrIdx:
    case kPcIdx:
      return o.index().scale != 1 || o.size_hint == 1 || o.size_hint == 2;
    default:
      return false;
  }
}

constexpr std::uint16_t k010Up = 0x3E, k020Up = 0x3C;

// MOVEC's control registers and the models that have each.
std::uint16_t control_register_models(std::string_view upper) {
  static constexpr std::pair<std::string_view, std::uint16_t> kRegs[] = {
      {"SFC", k010Up},  {"DFC", k010Up},  {"USP", k010Up},  {"VBR", k010Up},
      {"CACR", k020Up}, {"CAAR", 0x0C},   {"MSP", 0x1C},    {"ISP", 0x1C},
      {"TC", 0x30},     {"ITT0", 0x30},   {"ITT1", 0x30},   {"DTT0", 0x30},
      {"DTT1", 0x30},   {"URP", 0x30},    {"SRP", 0x30},    {"MMUSR", 0x10},
      {"BUSCR", 0x20},  {"PCR", 0x20}};
  for (const auto& [name, models] : kRegs)
    if (name == upper) return models;
  return 0x3F;
}

// A form that came with a later model than its instruction kind: the
// long CHK, LINK and branches, EXTB, TST and CMPI of PC-relative operands
// of the 68020, MOVE from CCR of the 68010, a control register of MOVEC.
// Its models (none when the kind alone decides) and, when `spell` asks
// for them, its spelling in the message and the text after it. Most
// instructions are no such form: the models are found without a string.
struct LaterForm {
  std::string spelling;
  std::string detail;  // after the quoted spelling
  std::uint16_t models = 0;
};

bool is_pc_relative(const AsmOperand& o) {
  return o.kind == operand_kind::kPcDisp || o.kind == operand_kind::kPcIdx;
}

LaterForm later_form(const AsmStatement& s, m680x0::InstrKind kind, bool spell) {
  using K = m680x0::InstrKind;
  const auto form = [&](std::string_view suffix, std::string detail, std::uint16_t models) {
    LaterForm f;
    f.models = models;
    if (spell) {
      f.spelling = lib::to_upper_ascii(s.mnemonic) + std::string(suffix);
      f.detail = std::move(detail);
    }
    return f;
  };
  switch (kind) {
    case K::Chk:
    case K::Link:
    case K::Bra:
    case K::Bsr:
    case K::Bcc:
      if (s.size == 2) return form(".L", "", k020Up);
      return {};
    case K::Ext:
      if (lib::iequals(s.mnemonic, "EXTB")) return form("", "", k020Up);
      return {};
    case K::Move:
      if (!s.operands.empty() && s.operands[0].kind == operand_kind::kCtrlReg &&
          lib::iequals(s.operands[0].extra().name, "CCR"))
        return form("", " from CCR", k010Up);
      return {};
    case K::Movec:
      for (const AsmOperand& o : s.operands)
        if (o.kind == operand_kind::kCtrlReg) {
          const std::string reg = lib::to_upper_ascii(o.extra().name);
          return form("", " with control register " + reg, control_register_models(reg));
        }
      return {};
    case K::Tst:
      // The 68000 tests only data-alterable operands.
      if (!s.operands.empty() &&
          (is_pc_relative(s.operands[0]) || s.operands[0].kind == operand_kind::kImmediate))
        return form("", " with a PC-relative or immediate operand", k020Up);
      return {};
    case K::Cmpi:
      if (s.operands.size() > 1 && is_pc_relative(s.operands[1]))
        return form("", " with a PC-relative operand", k020Up);
      return {};
    default:
      return {};
  }
}

// Whether later_form may find a form of an instruction of this kind: most
// kinds have none, and they are told without building a record.
bool may_take_later_form(std::uint8_t code) {
  using K = m680x0::InstrKind;
  static constexpr K kKinds[] = {K::Chk, K::Link, K::Bra,   K::Bsr, K::Bcc,
                                 K::Ext, K::Move, K::Movec, K::Tst, K::Cmpi};
  for (K k : kKinds)
    if (m680x0::kind_code(k) == code) return true;
  return false;
}

// "MC68020 or later", "MC68040 only", "one of MC68020/MC68030" or
// "ColdFire only" for a set of models.
std::string models_text(std::uint16_t bits) {
  std::vector<int> models;
  for (int i = 0; i < 6; ++i) {
    if (bits & (1u << i)) models.push_back(i);
  }
  if (models.empty()) return "ColdFire only";
  const bool run_to_end = models.back() == 5 &&
                          models.size() == static_cast<std::size_t>(6 - models.front());
  if (run_to_end) return fmt::format("{} or later", kModels[models.front()]);
  if (models.size() == 1) return fmt::format("{} only", kModels[models.front()]);
  std::string joined;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (i) joined += '/';
    joined += kModels[models[i]];
  }
  return fmt::format("one of {}", joined);
}

}  // namespace

std::string_view cpu_display_name(std::uint8_t cpu) {
  static constexpr std::string_view kNames[7] = {"M68000", "M68010", "M68020", "M68030",
                                                 "M68040", "M68060", "ColdFire"};
  return cpu < 7 ? kNames[cpu] : kNames[0];
}

std::string cpu_requirement_text(std::uint8_t instr_kind) {
  return models_text(
      m680x0::isa::mnemonic_cpu_set(static_cast<m680x0::InstrKind>(instr_kind)).bits);
}

void check_cpu(PassState& state, const AsmStatement& s, std::uint8_t instr_kind,
               AsmDiagnosticSink& sink) {
  const std::uint8_t cpu = state.settings.cpu;
  if (cpu == 6) return;
  const std::string& file = state.inputs.current_file_name;
  // Without a kind from the caller the mnemonic and size tell it.
  if (instr_kind == mnemonic::kNoKind) instr_kind = mnemonic::match_mnemonic(s.mnemonic, s.size);
  if (instr_kind != mnemonic::kNoKind &&
      !m680x0::isa::mnemonic_available(static_cast<m680x0::InstrKind>(instr_kind),
                                       static_cast<m680x0::Cpu>(cpu))) {
    error::report_by_policy_owned(
        sink, DiagnosticCategory::CpuAvailability, file, s.span_start, s.span_end,
        fmt::format("'{}' requires {} (target is {})", lib::to_upper_ascii(s.mnemonic),
                    cpu_requirement_text(instr_kind), cpu_display_name(cpu)));
  } else if (instr_kind != mnemonic::kNoKind && may_take_later_form(instr_kind)) {
    const auto kind = static_cast<m680x0::InstrKind>(instr_kind);
    const std::uint16_t models = later_form(s, kind, false).models;
    if (models != 0 && (models & (1u << cpu)) == 0) {
      const LaterForm form = later_form(s, kind, true);
      error::report_by_policy_owned(sink, DiagnosticCategory::CpuAvailability, file, s.span_start,
                                    s.span_end,
                                    fmt::format("'{}'{} requires {} (target is {})", form.spelling,
                                                form.detail, models_text(form.models),
                                                cpu_display_name(cpu)));
    }
  }
  if (cpu >= 2) return;
  for (const AsmOperand& o : s.operands) {
    if (!needs_68020(o)) continue;
    error::report_by_policy_owned(
        sink, DiagnosticCategory::CpuAvailability, file, o.start, o.end,
        fmt::format("addressing mode requires 68020 or later (target is {})",
                    cpu_display_name(cpu)));
  }
}

bool check_operand_count(const AsmStatement& s, std::size_t needed, AsmDiagnosticSink& sink,
                         std::string_view file_name) {
  if (s.operands.size() >= needed) return true;
  error::report_error_owned(sink, DiagnosticCategory::OperandError, file_name, s.span_start,
                            s.span_end, fmt::format("instruction requires {} operand(s)", needed));
  return false;
}

}  // namespace asm_core::encoder
