// Generated assembly text to an object. The compiler never encodes
// instructions itself; it prints text and hands it to the built-in
// assembler here, on a private in-memory file system so that nothing on the
// host can change what a unit assembles to.
//
// Code generation writes ".loc <file> <line>" lines ahead of the code of
// each C line; scanning them gives the map that points the assembler's
// complaints back at the C source. A "branch-range" complaint means a branch
// outgrew its short form: the unit is then worth one more compilation with
// far branches, and never a third.
#include "cc-core/lib/asm_bridge.hpp"

#include <algorithm>
#include <mutex>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"

namespace cc_core::lib {
namespace {

// CPU index of the compile options (0 68000, 1 68020, 2 68030, 3 68040,
// 4 68060) to the assembler's CPU code.
constexpr std::uint8_t kAsmCpu[5] = {0, 2, 3, 4, 5};

std::uint8_t asm_fpu(FpuKind f) {
  switch (f) {
    case FpuKind::M68881:
      return 1;
    case FpuKind::M68040:
      return 3;
    case FpuKind::M68060:
      return 4;
    default:
      return 0;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view next_field(std::string_view& rest) {
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  std::size_t n = 0;
  while (n < rest.size() && !is_blank(rest[n])) ++n;
  std::string_view field = rest.substr(0, n);
  rest.remove_prefix(n);
  return field;
}

// An unsigned 32-bit decimal number, one leading "+" allowed.
std::optional<std::uint32_t> parse_line_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

void install_assembler() {
  static std::once_flag once;
  std::call_once(once, [] { asm_core::encoder::install_stages(); });
}

asm_core::AsmOptions asm_options_from_compile_options(const CompileOptions& options) {
  asm_core::AsmOptions a = asm_core::lib::default_options();
  a.policy = asm_core::error::policy_for_level(2);
  // An instruction or addressing mode the target lacks would trap there:
  // refuse it as GNU as does.
  a.policy[static_cast<std::size_t>(asm_core::DiagnosticCategory::CpuAvailability)] = 2;
  a.cpu = options.cpu < 5 ? kAsmCpu[options.cpu] : 0;
  a.fpu = asm_fpu(options.fpu);
  // PC-relative globals are the code generator's choice of addressing; the
  // assembler's position-independent mode would also refuse the absolute
  // relocations every pointer initialiser needs in data (which TOS
  // relocates at load), so only the forced setting turns it on.
  a.pic_mode = options.pcrel_globals_forced;
  a.numeric_locals = 1;
  a.gas_tokens = 1;
  a.suffix_sizes = 1;
  return a;
}

AsmLineMap scan_loc_lines(std::string_view text) {
  AsmLineMap map;
  std::uint32_t number = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line =
        trim(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    ++number;
    if (line.size() > 4 && line.substr(0, 5) == ".loc ") {
      std::string_view rest = line.substr(5);
      next_field(rest);  // the file number
      if (auto c_line = parse_line_number(next_field(rest)); c_line && *c_line != 0) {
        map.emplace_back(number, *c_line);
      }
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return map;
}

CcDiagnostic convert_asm_diagnostic(const asm_core::AsmDiagnostic& diagnostic,
                                    const AsmLineMap& line_map) {
  std::uint32_t c_line = 0;
  if (diagnostic.line != 0 && !line_map.empty()) {
    auto it = std::upper_bound(
        line_map.begin(), line_map.end(), diagnostic.line,
        [](std::uint32_t line, const std::pair<std::uint32_t, std::uint32_t>& entry) {
          return line < entry.first;
        });
    if (it != line_map.begin()) c_line = std::prev(it)->second;
  }
  CcDiagnostic c;
  c.file = diagnostic.file;
  c.message = diagnostic.message;
  c.asm_category = std::string(asm_core::error::category_name(diagnostic.category));
  c.line = c_line;
  c.column = c_line != 0 ? 1 : 0;
  c.end_column = 0;
  c.severity = diagnostic.is_error() ? Severity::Error : Severity::Warning;
  return c;
}

base::Result<AssembledText, std::vector<CcDiagnostic>> assemble_generated_text(
    std::string_view text, std::string_view file_name, const CompileOptions& options) {
  install_assembler();
  const asm_core::AsmOptions asm_options = asm_options_from_compile_options(options);
  const AsmLineMap line_map = scan_loc_lines(text);
  auto outcome = asm_core::lib::assemble_in_memory(text, file_name, asm_options);
  if (!outcome.ok()) {
    std::vector<CcDiagnostic> out;
    out.reserve(outcome.error().size());
    for (const auto& d : outcome.error()) out.push_back(convert_asm_diagnostic(d, line_map));
    return base::err(std::move(out));
  }
  AssembledText result;
  result.object = std::move(outcome.value().object);
  for (const auto& d : outcome.value().diagnostics) {
    result.diagnostics.push_back(convert_asm_diagnostic(d, line_map));
  }
  return result;
}

std::optional<CompileOptions> far_branch_retry_options(
    const CompileOptions& options, const std::vector<CcDiagnostic>& failure) {
  if (options.opt_flags.far_branches == 1 || failure.empty()) return std::nullopt;
  const bool branch_range = std::any_of(failure.begin(), failure.end(), [](const CcDiagnostic& d) {
    return d.asm_category && *d.asm_category == "branch-range";
  });
  if (!branch_range) return std::nullopt;
  CompileOptions retry = options;
  retry.opt_flags.far_branches = 1;
  return retry;
}

asm_core::DialectProfile default_asm_profile() {
  return asm_core::dialect::profile_from_options(
      asm_options_from_compile_options(CompileOptions{}));
}

}  // namespace cc_core::lib
