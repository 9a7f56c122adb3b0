// Section, origin, CPU and option directives: TEXT/DATA/BSS, SECTION with
// its two syntaxes, PUSHSECTION/POPSECTION, OFFSET, RORG, OPT, CPU and FPU
// with their stack, PIC, ALTMACRO, MODULE, COMMENT, PRGFLAGS, LOCAL scopes,
// numeric local labels, LOC and FILE.
//
// A section switch never carries an open OFFSET block along: the block
// describes a template in no section at all.
#include <charconv>

#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

// Reduces a written section name to the form used for comparing. Quotes are stripped before dots
// because the dot stands inside them: a quoted .Text becomes text, while .text.Foo keeps its inner
// dot and becomes text.foo. The key serves for matching; the callers below pass the name on as
// written.
std::string section_name_key(std::string_view name) {
  std::string_view t = lib::trim_spaces(name);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  return lib::to_lower_ascii(t);
}

// Expects a key from section_name_key and matches it whole, so text.foo is no built-in section.
// The numbers 0, 1 and 2 for text, data and bss are the class codes used throughout this file; an
// empty result tells the caller to go on classifying.
std::optional<std::uint8_t> builtin_section_kind(std::string_view key) {
  if (key == "text" || key == "code") return 0;
  if (key == "data") return 1;
  if (key == "bss") return 2;
  return std::nullopt;
}

// Leaves current_extra at its old value, so that index may be read only while current_is_extra is
// set.
void select_builtin(PassState& state, std::uint8_t kind, std::string_view name) {
  SectionSet& set = state.sections;
  section::select_standard_section(set, kind, name);
  set.current_is_extra = false;
  set.current_standard = kind;
  set.offset_block.reset();
}

// Opens or creates a named section and makes it current. A refusal comes back as message text,
// before this function has touched the current selection, and the caller decides how to report it.
std::optional<std::string> open_named(PassState& state, std::string_view name, std::uint8_t kind,
                                      std::uint8_t marker, std::uint8_t nobits, std::uint32_t flags,
                                      std::uint32_t entsize) {
  SectionSet& set = state.sections;
  const auto r = section::get_or_create_extra(set, name, kind, marker, nobits, flags, entsize);
  if (!r.opened) {
    return fmt::format(
        "section '{}' cannot be opened (conflicting attributes, or the 252 named-section limit)",
        name);
  }
  // The class goes into current_standard even for a named section, because code such as the LOC
  // row below reads the class from there without asking whether the section is named.
  set.current_is_extra = true;
  set.current_extra = r.index;
  set.current_standard = kind;
  set.offset_block.reset();
  set.origin_offset.reset();
  return std::nullopt;
}

// Turns the flag letters of an ELF section into the sh_flags bits. Or-ing 0x20 folds upper case
// into lower case, and unknown characters add nothing. For example ax gives 0x2 | 0x4 = 0x6, aw
// gives 0x3 and aMS gives 0x32.
std::uint32_t elf_flag_bits(std::string_view flags) {
  std::uint32_t bits = 0;
  for (char c : flags) {
    switch (c | 0x20) {
      case 'a':
        bits |= 0x2;
        break;
      case 'w':
        bits |= 0x1;
        break;
      case 'x':
        bits |= 0x4;
        break;
      case 'm':
        bits |= 0x10;
        break;
      case 's':
        bits |= 0x20;
        break;
      case 't':
        bits |= 0x400;
        break;
      default:
        break;
    }
  }
  return bits;
}

// Returns nothing once a section has been selected, or the text of the problem. Both syntaxes try
// the built-in names before they look at the attributes; after that the ELF branch classifies by
// mark, name prefix and flag letters, the other branch by a type word.
std::optional<std::string> open_section_directive(PassState& state, bool elf_syntax,
                                                  bool named_sections, std::string_view name,
                                                  std::string_view attributes, bool nobits_mark,
                                                  bool progbits_mark, std::uint32_t entsize) {
  const std::string key = section_name_key(name);
  if (elf_syntax) {
    // Handled ahead of everything else, so attributes written with this name have no effect: it
    // opens with class 0, marker 1 and no flags.
    if (key == "note.gnu-stack") return open_named(state, name, 0, 1, 0, 0, 0);
    if (auto k = builtin_section_kind(key)) {
      select_builtin(state, *k, name);
      return std::nullopt;
    }
    if (attributes.empty() && !nobits_mark && !progbits_mark) {
      // Reopened by name alone: the section keeps what it was opened with.
      std::string_view bare = lib::trim_spaces(name);
      while (!bare.empty() && bare.front() == '"') bare.remove_prefix(1);
      while (!bare.empty() && bare.back() == '"') bare.remove_suffix(1);
      // A stored name matches when it equals the bare one or has exactly one more character in
      // front, so foo finds .foo. Passing the entry's own attributes back asks for the section as
      // it already is; without a match, control falls through to the classification below.
      for (const NamedSection& x : state.sections.extras)
        if (x.name == bare || (x.name.size() == bare.size() + 1 && x.name.ends_with(bare)))
          return open_named(state, name, x.klass, x.marker, x.nobits, x.flags, x.entsize);
    }
    std::uint8_t kind = 0, nobits = 0;
    const std::string lower = lib::to_lower_ascii(attributes);
    // Stays -1 when neither the name nor the flags decide. The kind then remains 0, as for a
    // section foo with just the flag a.
    int klass = -1;
    if (nobits_mark) {
      kind = 2;
      nobits = 1;
    } else {
      // The name prefix outranks the flag letters, and x outranks w: flags awx on an otherwise
      // unknown name give class 0. The prefixes include the trailing dot, so they match only names
      // that carry a suffix.
      if (key.starts_with("text.")) {
        klass = 0;
      } else if (key.starts_with("data.") || key.starts_with("rodata.")) {
        klass = 1;
      } else if (key.starts_with("bss.")) {
        klass = 2;
      } else if (lower.find('x') != std::string::npos) {
        klass = 0;
      } else if (lower.find('w') != std::string::npos) {
        klass = 1;
      } else if (lower.find('b') != std::string::npos ||
                 lower.find("nobits") != std::string::npos) {
        klass = 2;
      }
      // An explicit progbits mark means the section has contents, so a name like .bss.foo then
      // becomes class 1 with nobits 0 instead of class 2 with nobits 1.
      if (klass == 2) {
        kind = progbits_mark ? 1 : 2;
        nobits = progbits_mark ? 0 : 1;
      } else if (klass >= 0) {
        kind = static_cast<std::uint8_t>(klass);
      }
    }
    std::uint32_t flags = elf_flag_bits(attributes);
    // With no attribute text the flags follow the class: 0x6 (allocated, executable) for class 0
    // and 0x3 (allocated, writable) otherwise. Debug, comment and note sections get none, since
    // they are not loaded with the program.
    if (attributes.empty()) {
      const std::string_view bare = lib::trim_spaces(name);
      if (bare.starts_with(".debug") || bare.starts_with(".comment") || bare.starts_with(".note")) {
        flags = 0;
      } else {
        flags = kind == 0 ? 0x6 : 0x3;
      }
    }
    // Bit 0x20 marks a section of strings, whose entry size is the character width; one byte is
    // assumed when the directive gave none.
    if (entsize == 0 && (flags & 0x20)) entsize = 1;
    return open_named(state, name, kind, 0, nobits, flags, entsize);
  }
  // The name wins over the type word: a section called text with the type DATA still selects the
  // standard text section.
  if (auto k = builtin_section_kind(key)) {
    select_builtin(state, *k, name);
    return std::nullopt;
  }
  // Only the part before the first comma is the type. Without a comma, find returns npos and
  // substr keeps the whole text.
  std::string_view type = attributes.substr(0, attributes.find(','));
  type = lib::trim_spaces(type);
  while (!type.empty() && type.front() == '.') type.remove_prefix(1);
  // Drops a one-letter suffix, so DATA_C is read as data. Any letter other than c, f or p stays in
  // place, and the word then fails to match below.
  if (type.size() > 2 && type[type.size() - 2] == '_') {
    const char m = static_cast<char>(type.back() | 0x20);
    if (m == 'c' || m == 'f' || m == 'p') type.remove_suffix(2);
  }
  const std::string word = lib::to_lower_ascii(type);
  std::optional<std::uint8_t> kind;
  if (word == "bss") kind = 2;
  if (word == "code" || word == "text") kind = 0;
  if (word == "data") kind = 1;
  if (kind) {
    // With named sections the name survives as a section of its own; otherwise its contents join
    // the standard section of that class. A section foo of type BSS becomes either foo with nobits
    // 1 and flags 0x3, or plain bss.
    if (named_sections) {
      return open_named(state, name, *kind, 0, *kind == 2 ? 1 : 0, *kind == 0 ? 0x6 : 0x3, entsize);
    }
    select_builtin(state, *kind, name);
    return std::nullopt;
  }
  // A missing type means text. The test looks at the whole attribute text, so a lone comma does
  // not count as missing and ends in the message below.
  if (lib::trim_spaces(attributes).empty()) {
    select_builtin(state, 0, name);
    return std::nullopt;
  }
  return fmt::format(
      "section '{}': unrecognised type '{}' — expected CODE/TEXT, DATA or BSS. Defaulting to TEXT "
      "would place this section's contents inside the code segment.",
      name, lib::trim_spaces(attributes));
}

void run_section(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  const DialectPassFlags flags = dialect_pass_flags_for(state.settings.dialect);
  if (flags.numbered_sections) {
    // from_chars accepts no plus sign, hence the skip. The start value 256 lies outside the
    // accepted range, and the check of p against the end demands that the whole name is a number:
    // 12a goes on to the ordinary route.
    std::string_view t = s.name();
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    unsigned n = 256;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (!t.empty() && ec == std::errc() && p == t.data() + t.size() && n <= 255) {
      // Number 14 selects data and 15 bss; every other number from 0 to 255 selects text.
      select_builtin(state, n == 14 ? 1 : n == 15 ? 2 : 0, s.name());
      note_section_switch(state, layout);
      return;
    }
  }
  std::uint32_t entsize = 0;
  if (s.value()) {
    entsize = static_cast<std::uint32_t>(eval_fill_value(state, directive_context(state, layout),
                                                         *s.value(), 0, "SECTION entsize", layout,
                                                         sink, s.span_start, s.span_end));
  }
  // The Gas dialect implies ELF syntax; in the others the statement's own flag chooses it.
  const bool elf_syntax = state.settings.dialect == Dialect::Gas || s.flag == 1;
  if (auto problem = open_section_directive(state, elf_syntax, state.settings.elf_output[0], s.name(),
                                            s.extra().name2, s.flag2 != 0, s.flag3 != 0, entsize)) {
    statement_error(state, sink, DiagnosticCategory::DirectiveDropped, s, std::move(*problem));
  }
  note_section_switch(state, layout);
}

// Changes the CPU together with what depends on it. In the Madmac and Rmac dialects it also
// returns to the text section and ends an OFFSET block. Codes 4 and 5 bring their own FPU setting
// and code 6 replaces the ColdFire core description; the other codes leave both as they were.
void set_cpu(PassState& state, std::uint8_t cpu) {
  PassSettings& st = state.settings;
  if (st.dialect == Dialect::Madmac || st.dialect == Dialect::Rmac) {
    state.sections.current_is_extra = false;
    state.sections.current_standard = 0;
    state.sections.offset_block.reset();
  }
  st.cpu = cpu;
  if (cpu == 4) st.fpu = 3;
  if (cpu == 5) st.fpu = 4;
  if (cpu == 6) st.coldfire_core = {1, 0, 1, 1, 1, 2};
}

// Each option word is handled by itself, and a word that matches none of the forms below is passed
// over without a message.
void run_opt(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  static constexpr std::pair<std::string_view, std::uint8_t> kCpuWords[] = {
      {"68000", 0}, {"68008", 0}, {"68010", 1}, {"68020", 2},
      {"68030", 3}, {"68040", 4}, {"68060", 5}};
  for (const std::string& raw : s.extra().texts) {
    const std::string word = lib::to_upper_ascii(raw);
    if (word == "INCONCE") {
      state.main_once_working = true;
      // Created just once, so a repeated INCONCE keeps what has been collected so far.
      if (!state.once_working) state.once_working.emplace();
      continue;
    }
    if (state.settings.dialect == Dialect::Devpac2 && word.size() >= 3 && word[0] == 'O' &&
        (word.back() == '+' || word.back() == '-')) {
      // Takes what stands between the O and the final sign: O10+ yields 10, which lies in 8 to 12
      // and is rejected. O7+ falls outside that range and passes on without an error.
      std::string_view digits = std::string_view(word).substr(1, word.size() - 2);
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      int n = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size() && n >= 8 &&
          n <= 12) {
        statement_error(state, sink, DiagnosticCategory::SyntaxError, s,
                        fmt::format("invalid option: {}", raw));
        continue;
      }
    }
    // Seven characters are P= plus the five digits of a table entry. The code is stored directly,
    // not through set_cpu, so the FPU setting and the current section stay untouched.
    if (word.size() == 7 && word.starts_with("P=")) {
      for (const auto& [w, code] : kCpuWords) {
        if (word.substr(2) == w) state.settings.cpu = code;
      }
    }
  }
}

}  // namespace

// Carries out one statement that changes assembler state. It serves the layout pass and the passes
// before it, told apart by the layout argument. Statement kinds without a case here are ignored.
void run_state_directive(PassState& state, const AsmStatement& s, bool layout,
                         AsmDiagnosticSink& sink) {
  using K = StatementKind;
  SectionSet& set = state.sections;
  switch (kind_of(s)) {
    case K::SectionKeyword: {
      static constexpr std::string_view kNames[3] = {"text", "data", "bss"};
      // The remainder keeps the flag inside the three-entry name table.
      const std::uint8_t kind = s.flag % 3;
      select_builtin(state, kind, kNames[kind]);
      note_section_switch(state, layout);
      return;
    }
    case K::Section:
      run_section(state, s, layout, sink);
      return;
    case K::PushSection:
      // Saved before the switch, so the matching POPSECTION comes back to the section in force
      // here, even if the operand names a section that is then refused. Without an operand the
      // current section simply stays selected.
      state.section_stack.push_back(
          SavedSection{set.current_is_extra, set.current_extra, set.current_standard});
      if (!s.has_operand) return;
      run_section(state, s, layout, sink);
      return;
    case K::PopSection:
      if (state.section_stack.empty()) {
        statement_by_policy(state, sink, DiagnosticCategory::DirectiveDropped, s,
                            "popsection with empty section stack");
        return;
      } else {
        // Only the selection was saved, not any contents or position. An OFFSET block is not part
        // of the saved entry, so one still open ends here.
        const SavedSection top = state.section_stack.back();
        state.section_stack.pop_back();
        set.current_is_extra = top.is_extra;
        set.current_extra = top.extra;
        set.current_standard = top.standard;
        set.offset_block.reset();
        note_section_switch(state, layout);
      }
      return;
    case K::Offset: {
      const std::int64_t v =
          s.value() ? eval_fill_value(state, directive_context(state, layout), *s.value(), 0, "OFFSET",
                                    layout, sink, s.span_start, s.span_end)
                  : 0;
      record_trace(state, layout, TraceOffset{static_cast<std::uint32_t>(v)});
      // The mirror keeps the value after the block itself has been closed; capture_site falls back
      // on it when no block is open. The cast wraps negative values, so -4 is stored as
      // 0xFFFFFFFC.
      set.offset_block = static_cast<std::uint32_t>(v);
      set.offset_mirror = static_cast<std::uint32_t>(v);
      return;
    }
    case K::Rorg: {
      const auto target = static_cast<std::uint32_t>(
          s.value() ? eval_fill_value(state, directive_context(state, layout), *s.value(), 0, "RORG",
                                    layout, sink, s.span_start, s.span_end)
                  : 0);
      const std::uint32_t current = section::current_offset(set);
      // Must come before the subtraction: both values are unsigned, and a target behind the
      // current offset would wrap into a huge gap. Going from 0xF0 to 0x100 leaves a gap of 16
      // bytes.
      if (target < current) {
        statement_error(state, sink, DiagnosticCategory::DirectiveDropped, s,
                        "rorg: target offset behind current section PC");
        return;
      }
      if (target == current) return;
      const std::uint32_t gap = target - current;
      std::int64_t fill = 0;
      if (s.extra().value2) {
        const AsmValue f = expr::evaluate(directive_context(state, layout), *s.extra().value2);
        fill = f.is_absolute() ? f.value : 0;
      }
      // The low byte decides, so a fill value of 0x100 counts as zero. Zero fill is reserved in
      // one step, which can fail at the section limit, while other values are emitted byte by
      // byte.
      if ((fill & 0xFF) != 0) {
        for (std::uint32_t i = 0; i < gap; ++i)
          section::emit_byte(set, static_cast<std::uint32_t>(fill));
      } else if (!section::reserve_bytes(set, gap)) {
        report_section_limit(state, sink, s, gap);
      }
      return;
    }
    case K::Opt:
      run_opt(state, s, sink);
      return;
    case K::Cpu:
      set_cpu(state, s.flag);
      return;
    case K::PushCpu:
      // Saved before set_cpu runs, because that may change the FPU and ColdFire settings too. A
      // flag of 255 means no new CPU was given.
      state.cpu_stack.push_back(
          SavedCpu{state.settings.cpu, state.settings.fpu, state.settings.coldfire_core});
      if (s.flag != 255) set_cpu(state, s.flag);
      return;
    case K::PopCpu:
      if (state.cpu_stack.empty()) {
        statement_error(state, sink, DiagnosticCategory::SyntaxError, s,
                        "popcpu without matching pushcpu");
        return;
      } else {
        const SavedCpu top = state.cpu_stack.back();
        state.cpu_stack.pop_back();
        // Restored field by field, since set_cpu would put its default FPU over the saved one and
        // could switch the section.
        state.settings.cpu = top.cpu;
        state.settings.fpu = top.fpu;
        state.settings.coldfire_core = top.coldfire_core;
      }
      return;
    case K::Fpu:
      state.settings.fpu = s.flag;
      if (s.flag == 5) state.settings.coldfire_core[4] = 1;
      return;
    case K::Pic:
      state.settings.pic_mode = s.flag != 0;
      return;
    case K::AltMacro:
      state.macros.alt_macro_mode = (s.flag & 1) != 0;
      return;
    case K::Module:
      if (!s.has_operand) {
        state.module_name.reset();
        return;
      }
      if (dialect_pass_flags_for(state.settings.dialect).module_switch &&
          state.settings.dri_output) {
        statement_error(state, sink, DiagnosticCategory::SyntaxError, s,
                        "garbage following instruction");
        return;
      }
      // Gstasm keeps the case of the module name; the other dialects store it in upper case.
      state.module_name = state.settings.dialect == Dialect::Gstasm ? std::string(s.name())
                                                                    : lib::to_upper_ascii(s.name());
      return;
    case K::Comment:
      if (state.settings.gst_historical) state.comment_text = s.extra().text;
      return;
    case K::Prgflags: {
      if (!s.value()) return;
      const AsmValue v = expr::evaluate(directive_context(state, layout), *s.value());
      if (v.is_absolute()) {
        // A value that is not yet absolute passes silently in the earlier passes, where a symbol
        // may still be undefined, and is reported in the layout pass.
        state.prg_flags = static_cast<std::uint32_t>(v.value);
      } else if (layout) {
        statement_by_policy(state, sink, DiagnosticCategory::ExprFallback, s,
                            "prgflags: expression could not be evaluated");
      }
      return;
    }
    case K::Local:
      if (s.extra().texts.empty()) {
        // The counter gives each bare LOCAL a scope name of its own, such as ..local_scope_1. A
        // LOCAL with names changes nothing here.
        ++state.local_counter;
        state.scope = fmt::format("..local_scope_{}", state.local_counter);
      }
      return;
    case K::NumericLabel: {
      NumericLabelDef d;
      d.section = current_symbol_section(state);
      d.number = s.extra().number;
      d.location = current_address(state);
      // Appended in the order met, so the length of this list marks a place in the source;
      // capture_site stores it for that purpose.
      state.numeric_labels.push_back(d);
      return;
    }
    case K::Loc: {
      const EvalContext ctx = directive_context(state, layout);
      const auto file = static_cast<std::uint32_t>(
          s.value() ? eval_fill_value(state, ctx, *s.value(), 1, "LOC file", layout, sink, s.span_start,
                                    s.span_end)
                  : 1);
      const auto line = static_cast<std::uint32_t>(
          s.extra().value2 ? eval_fill_value(state, ctx, *s.extra().value2, 1, "LOC line", layout,
                                             sink, s.span_start, s.span_end)
                           : 1);
      const auto col = static_cast<std::uint32_t>(
          s.extra().value3 ? eval_fill_value(state, ctx, *s.extra().value3, 0, "LOC col", layout,
                                             sink, s.span_start, s.span_end)
                           : 0);
      // The operands are evaluated in every pass, but the row is added in the layout pass alone,
      // when offsets are settled; otherwise each pass would add another copy.
      if (layout) {
        state.line_rows.push_back(LineRow{static_cast<std::int32_t>(section::current_offset(set)),
                                          file, line, col,
                                          static_cast<std::uint8_t>(set.current_standard % 3)});
      }
      return;
    }
    case K::FileDirective: {
      std::uint32_t number = 1;
      if (s.value()) {
        number = static_cast<std::uint32_t>(eval_fill_value(state, directive_context(state, layout),
                                                            *s.value(), 1, "FILE number", layout,
                                                            sink, s.span_start, s.span_end));
      }
      // A repeated number replaces the earlier name, and a directive without a number uses entry
      // 1.
      state.file_table.insert_or_assign(number, std::string(s.name()));
      return;
    }
    default:
      return;
  }
}

}  // namespace asm_core::encoder
