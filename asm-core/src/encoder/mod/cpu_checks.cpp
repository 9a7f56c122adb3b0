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
      return o.index.scale != 1 || o.size_hint == 1 || o.size_hint == 2;
    default:
      return false;
  }
}

}  // namespace

std::string_view cpu_display_name(std::uint8_t cpu) {
  static constexpr std::string_view kNames[7] = {"M68000", "M68010", "M68020", "M68030",
                                                 "M68040", "M68060", "ColdFire"};
  return cpu < 7 ? kNames[cpu] : kNames[0];
}

std::string cpu_requirement_text(std::uint8_t instr_kind) {
  const auto set = m680x0::isa::mnemonic_cpu_set(static_cast<m680x0::InstrKind>(instr_kind));
  std::vector<int> models;
  for (int i = 0; i < 6; ++i) {
    if (set.bits & (1u << i)) models.push_back(i);
  }
  if (models.empty()) return "ColdFire only";
  const bool run_to_end = models.back() == 5 &&
                          models.size() == static_cast<std::size_t>(6 - models.front());
  if (run_to_end && models.size() > 1) return fmt::format("{} or later", kModels[models.front()]);
  if (models.size() == 1 && models.front() == 5) {
    return fmt::format("{} or later", kModels[5]);
  }
  if (models.size() == 1) return fmt::format("{} only", kModels[models.front()]);
  std::string joined;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (i) joined += '/';
    joined += kModels[models[i]];
  }
  return fmt::format("one of {}", joined);
}

void check_cpu(PassState& state, const AsmStatement& s, std::uint8_t instr_kind,
               AsmDiagnosticSink& sink) {
  const std::uint8_t cpu = state.settings.cpu;
  if (cpu == 6) return;
  const std::string& file = state.inputs.current_file_name;
  if (instr_kind != 255 &&
      !m680x0::isa::mnemonic_available(static_cast<m680x0::InstrKind>(instr_kind),
                                       static_cast<m680x0::Cpu>(cpu))) {
    error::report_by_policy_owned(
        sink, DiagnosticCategory::CpuAvailability, file, s.span_start, s.span_end,
        fmt::format("'{}' requires {} (target is {})", lib::to_upper_ascii(s.mnemonic),
                    cpu_requirement_text(instr_kind), cpu_display_name(cpu)));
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
