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
#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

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

// The fewest bytes an instruction keeps however the assembler encodes it:
// its operation word and what each operand (split at the commas outside
// parentheses) adds. A non-zero displacement from a register, an index, or
// a C symbol (an absolute word at the least, or PC-relative) keeps an
// extension word; registers, lists, immediates (which may become quick
// forms) and plain or zero-displacement indirections may add none. One walk
// over the operands finds it.
std::uint32_t instruction_floor(std::string_view operands) {
  std::uint32_t bytes = 2;
  int depth = 0;
  // The operand being read: its first character after the blanks (0 while
  // there is none), whether it has had a '(' and a ',' after that, and
  // whether what stands before the '(' (less one leading sign) is all
  // digits, not all zeros.
  char front = 0;
  bool paren = false, comma = false, digits_only = true, nonzero = false;
  for (std::size_t i = 0; i <= operands.size(); ++i) {
    const char c = i < operands.size() ? operands[i] : ',';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      if (front == '_' || front == '@')
        bytes += 2;
      else if (front != 0 && front != '#' && paren && (comma || (front != '(' && digits_only && nonzero)))
        bytes += 2;
      front = 0;
      paren = comma = nonzero = false;
      digits_only = true;
      continue;
    }
    if (paren) {
      comma = comma || c == ',';
      continue;
    }
    if (front == 0) {
      if (is_blank(c)) continue;
      front = c;
      if (c == '-' || c == '+') continue;
    }
    if (c == '(') {
      paren = true;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    digits_only = digits_only && digit;
    nonzero = nonzero || (digit && c != '0');
  }
  return bytes;
}

// What the reach scan makes of a mnemonic without its size.
enum class MnemonicKind : std::uint8_t {
  Other,
  // Always written with its operation word and the extension words
  // `instruction_floor` counts: the assembler may shorten immediates and
  // addresses but never drops one of these.
  KeepsItsWords,
  // A conditional or unconditional branch whose word form is its longest on
  // the 68000 and, unsized, on every processor.
  WordBranch,
  // An operation word and nothing the scan counts besides.
  OneWord,
  Section,
};

// A name of at most 8 characters as one number (none of the names the scan
// knows is longer, and no character of a line is zero, so the number
// tells the names apart).
constexpr std::uint64_t pack_name(std::string_view m) {
  if (m.size() > 8) return 0;
  std::uint64_t key = 0;
  for (char c : m) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

struct NamedKind {
  std::uint64_t key;
  MnemonicKind kind;
};

constexpr auto kMnemonicKinds = [] {
  using K = MnemonicKind;
  constexpr std::array<std::pair<std::string_view, K>, 79> names = {{
      {"add", K::KeepsItsWords},   {"addi", K::KeepsItsWords},  {"addq", K::KeepsItsWords},
      {"addx", K::KeepsItsWords},  {"and", K::KeepsItsWords},   {"andi", K::KeepsItsWords},
      {"asl", K::KeepsItsWords},   {"asr", K::KeepsItsWords},   {"bchg", K::KeepsItsWords},
      {"bclr", K::KeepsItsWords},  {"bset", K::KeepsItsWords},  {"btst", K::KeepsItsWords},
      {"clr", K::KeepsItsWords},   {"cmp", K::KeepsItsWords},   {"cmpa", K::KeepsItsWords},
      {"cmpi", K::KeepsItsWords},  {"cmpm", K::KeepsItsWords},  {"divs", K::KeepsItsWords},
      {"divu", K::KeepsItsWords},  {"eor", K::KeepsItsWords},   {"eori", K::KeepsItsWords},
      {"exg", K::KeepsItsWords},   {"ext", K::KeepsItsWords},   {"extb", K::KeepsItsWords},
      {"lsl", K::KeepsItsWords},   {"lsr", K::KeepsItsWords},   {"move", K::KeepsItsWords},
      {"movea", K::KeepsItsWords}, {"movem", K::KeepsItsWords}, {"moveq", K::KeepsItsWords},
      {"muls", K::KeepsItsWords},  {"mulu", K::KeepsItsWords},  {"neg", K::KeepsItsWords},
      {"negx", K::KeepsItsWords},  {"not", K::KeepsItsWords},   {"or", K::KeepsItsWords},
      {"ori", K::KeepsItsWords},   {"pea", K::KeepsItsWords},   {"rol", K::KeepsItsWords},
      {"ror", K::KeepsItsWords},   {"roxl", K::KeepsItsWords},  {"roxr", K::KeepsItsWords},
      {"sub", K::KeepsItsWords},   {"subi", K::KeepsItsWords},  {"subq", K::KeepsItsWords},
      {"subx", K::KeepsItsWords},  {"tst", K::KeepsItsWords},   {"bra", K::WordBranch},
      {"beq", K::WordBranch},      {"bne", K::WordBranch},      {"blt", K::WordBranch},
      {"ble", K::WordBranch},      {"bgt", K::WordBranch},      {"bge", K::WordBranch},
      {"bcs", K::WordBranch},      {"bcc", K::WordBranch},      {"bhi", K::WordBranch},
      {"bls", K::WordBranch},      {"bpl", K::WordBranch},      {"bmi", K::WordBranch},
      {"bvs", K::WordBranch},      {"bvc", K::WordBranch},      {"bhs", K::WordBranch},
      {"blo", K::WordBranch},      {"lea", K::OneWord},         {"adda", K::OneWord},
      {"suba", K::OneWord},        {"link", K::OneWord},        {"TEXT", K::Section},
      {"DATA", K::Section},        {"BSS", K::Section},         {"text", K::Section},
      {"data", K::Section},        {"bss", K::Section},         {"section", K::Section},
      {".section", K::Section},    {".text", K::Section},       {".data", K::Section},
      {".bss", K::Section},
  }};
  std::array<NamedKind, names.size()> table{};
  for (std::size_t i = 0; i < names.size(); ++i) table[i] = {pack_name(names[i].first), names[i].second};
  std::sort(table.begin(), table.end(), [](const NamedKind& a, const NamedKind& b) { return a.key < b.key; });
  return table;
}();

MnemonicKind mnemonic_kind(std::string_view m) {
  const std::uint64_t key = pack_name(m);
  if (key == 0) return MnemonicKind::Other;
  const auto it = std::lower_bound(kMnemonicKinds.begin(), kMnemonicKinds.end(), key,
                                   [](const NamedKind& e, std::uint64_t k) { return e.key < k; });
  return it != kMnemonicKinds.end() && it->key == key ? it->kind : MnemonicKind::Other;
}

// The local labels and the branches to them within one global label's scope,
// at the fewest bytes from the scope's start each can be.
class ReachScan {
 public:
  void label(std::string_view name) {
    auto [it, fresh] = labels_.emplace(name, at_);
    if (!fresh) it->second = kTwice;
  }
  void branch(std::string_view target) { branches_.emplace_back(at_, target); }
  void advance(std::uint32_t bytes) { at_ += bytes; }
  // Closes the scope; true when one of its branches cannot reach.
  bool close() {
    bool beyond = false;
    for (const auto& [from, target] : branches_) {
      auto it = labels_.find(target);
      if (it == labels_.end() || it->second == kTwice) continue;
      const std::uint32_t to = it->second;
      beyond = beyond || (to > from ? to - from : from - to) > 32767;
    }
    labels_.clear();
    branches_.clear();
    at_ = 0;
    return beyond;
  }

 private:
  static constexpr std::uint32_t kTwice = 0xFFFFFFFFu;
  std::unordered_map<std::string_view, std::uint32_t> labels_;
  std::vector<std::pair<std::uint32_t, std::string_view>> branches_;
  std::uint32_t at_ = 0;
};

}  // namespace

namespace {

bool scope_beyond_word_reach(std::string_view text) {
  ReachScan scope;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (!is_blank(raw.front())) {
      // A local label keeps the scope; anything else at the margin (a
      // global label, an alias) starts a new one.
      if (line.front() == '.' && line.back() == ':' && line.find(' ') == std::string_view::npos) {
        scope.label(line.substr(0, line.size() - 1));
        continue;
      }
      if (scope.close()) return true;
      continue;
    }
    // Generated code spells its mnemonics in lower case (one in upper case
    // counts as nothing); its section names are upper case.
    std::string_view rest = line;
    std::string_view mnemonic = next_field(rest);
    std::string_view size;
    if (const std::size_t dot = mnemonic.find('.'); dot != std::string_view::npos && dot != 0) {
      size = mnemonic.substr(dot);
      mnemonic = mnemonic.substr(0, dot);
    }
    // No section name has a size, so a sized one counts as nothing.
    const MnemonicKind kind = mnemonic_kind(mnemonic);
    if (kind == MnemonicKind::Section && size.empty()) {
      if (scope.close()) return true;
      continue;
    }
    const std::string_view operands = trim(rest);
    if (kind == MnemonicKind::WordBranch) {
      if ((size.empty() || size == ".w" || size == ".W") && !operands.empty() && operands.front() == '.' &&
          operands.find_first_of(" \t,+-") == std::string_view::npos)
        scope.branch(operands);
      continue;
    }
    if (kind == MnemonicKind::OneWord) {
      scope.advance(2);
      continue;
    }
    if (kind != MnemonicKind::KeepsItsWords) continue;
    scope.advance(instruction_floor(operands));
  }
  return scope.close();
}

}  // namespace

bool branch_beyond_word_reach(std::string_view text) {
  // An instruction's floor is at most 6 bytes, so only a scope of more than
  // 32767 / 6 lines can hold a branch out of reach; the lines of the others
  // are only counted. A scope here starts at any line at the margin but a
  // local label, as it does in the scan.
  // A branch is counted only to a local label of its scope, so a scope
  // with no line at the margin starting with '.' is not read either.
  constexpr std::size_t kFewestLines = 32767 / 6;
  std::size_t start = 0, lines = 0, pos = 0;
  bool labelled = false;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const char first = text[pos];
    if (end > pos && !is_blank(first) && first != '.') {
      if (labelled && lines > kFewestLines && scope_beyond_word_reach(text.substr(start, pos - start))) return true;
      start = pos;
      lines = 0;
      labelled = false;
    }
    labelled = labelled || (end > pos && first == '.');
    ++lines;
    pos = end + 1;
  }
  return labelled && lines > kFewestLines && scope_beyond_word_reach(text.substr(start));
}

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
