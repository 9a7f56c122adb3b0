// Statement labels: defined at the current location of the current
// section (the OFFSET counter, as an absolute value, inside an OFFSET
// block). In the probe pass a label is also recorded on the layout tape,
// where relaxation moves it, and journalled for the definition replay.
// Labels write no decision-trace entry: their values are what relaxation
// changes between the passes, not a decision the passes must agree on.
#include <fmt/format.h>

#include "asm-core/directives.hpp"
#include "asm-core/layout.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

using K = StatementKind;

// Whether a cut at i leaves UTF-8 characters whole: a byte of the form 10xxxxxx continues the
// character before it. Both ends of the text count as boundaries.
bool is_boundary(std::string_view text, std::size_t i) {
  return i == 0 || i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

void define_one(PassState& state, const LabelField& label, bool main, bool layout,
                AsmDiagnosticSink& sink) {
  if (!label.present() || label.name.empty()) return;
  SectionSet& set = state.sections;
  // Extra labels on the same statement leave these section marks and the local scope alone; only
  // the main label changes them.
  if (main) {
    set.touched = true;
    set.emitted_since_origin = true;
  }
  const bool in_offset = set.offset_block.has_value();
  SymbolSection section;
  std::uint32_t value = 0;
  SectionKey key = current_key(set);
  if (in_offset) {
    section = SymbolSection::absolute();
    value = *set.offset_block;
  } else {
    section = symbol_section_of(key);
    value = section_address(state);
  }
  std::string name;
  // A local name is qualified with the current scope, and a main label that is not local opens a
  // new one. Locals after it therefore belong to it.
  if (label.is_local) {
    symbol::qualify_local_into(state.scope, label.name, gnu_local_labels(state.settings), name);
  } else {
    name = std::string(label.name);
    if (main) state.scope = name;
  }
  SymbolEntry& entry = symbol::define_checked(
      state.symbols, name, static_cast<std::int32_t>(value), section, 0, label.start, label.end,
      sink, state.inputs.current_file_name, layout, state.rept_depth > 0);
  entry.label = true;
  if (label.form == 1) entry.global = true;  // written as exported
  // The tape and the journal belong to the probe pass; pass 2 only defines the symbol.
  if (layout) return;
  const SymbolInfo info = symbol::info_of(state.symbols, name, entry);
  std::optional<std::uint32_t> tape_label;
  if (!in_offset) {
    LayoutTape& tape = tape_of(state);
    // The cursor has to be read before record_label adds the label, so that the journal entry
    // refers to this label's place on the tape.
    tape_label = static_cast<std::uint32_t>(tape.label_cursor);
    tape::record_label(tape, name, key, value);
  }
  // Switches off only the journal; the label is already on the tape and still moves with
  // relaxation.
  if (state.probe_record_off) return;
  LabelDefinition d;
  // A label on the tape is found through its index, so the name is stored only for labels of an
  // OFFSET block, which have no tape entry.
  if (tape_label) {
    d.tape_label = tape_label;
  } else {
    d.name = std::move(name);
  }
  d.entry = info;
  d.current_pass = info.defined_this_pass;
  d.was_undefined = info.pending;
  state.pending.emplace_back(std::move(d));
}

}  // namespace

SymbolSection symbol_section_of(SectionKey key) {
  if (key.kind == SectionKey::Extra) return SymbolSection::extra(key.payload);
  return SymbolSection{static_cast<std::uint16_t>(key.kind), 0, 0};
}

// Cuts to 32 bytes without splitting a character. For 31 ASCII letters followed by a two-byte
// character, position 32 is inside that character, so the cut falls back to 31. Only a to z are
// folded.
std::string uppercase_name32(std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), 32);
  while (n > 0 && !is_boundary(name, n)) --n;
  std::string out(name.substr(0, n));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Looks in the source for a colon after the label, with blanks allowed between. Returns false if
// the source at label.start does not hold the name.
bool label_has_colon(const LabelField& label, std::string_view source) {
  std::size_t start = label.start;
  if (start > source.size() || !is_boundary(source, start)) return false;
  std::string_view rest = source.substr(start);
  if (rest.substr(0, label.name.size()) != label.name) {
    // The stored name may lack the dot that the source has: ".loop:" is matched by the name
    // "loop".
    if (!rest.empty() && rest.front() == '.' && rest.substr(1, label.name.size()) == label.name) {
      rest.remove_prefix(1);
    } else {
      return false;
    }
  }
  rest.remove_prefix(std::min(rest.size(), label.name.size()));
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return !rest.empty() && rest.front() == ':';
}

// A synonym written alone in the label field is taken as an instruction if its target is one of
// the listed mnemonics or begins with F. A colon makes it a label again. The result is the target
// as it was stored, not folded.
std::optional<std::string> opsyn_in_label_field(const PassState& state, const AsmStatement& s) {
  if (s.kind != stmt_kind::kLabelsOnly && s.kind != stmt_kind::kLeadingLabels) return std::nullopt;
  if (!s.label.present() || state.opsyn.empty()) return std::nullopt;
  if (label_has_colon(s.label, state.inputs.current_text)) return std::nullopt;
  auto it = state.opsyn.find(uppercase_name32(s.label.name));
  if (it == state.opsyn.end()) return std::nullopt;
  static constexpr std::string_view kPlain[] = {"RTS",   "RTE",     "RTR",  "NOP",   "RESET",
                                                "TRAPV", "ILLEGAL", "FNOP", "FSAVE", "FRESTORE"};
  const std::string target = uppercase_name32(it->second);
  for (std::string_view p : kPlain)
    if (target == p) return it->second;
  if (target.size() > 1 && target[0] == 'F') return it->second;  // the FPU mnemonics
  return std::nullopt;
}

void define_present_labels(PassState& state, const AsmStatement& s, bool layout,
                           AsmDiagnosticSink& sink) {
  const auto k = kind_of(s);
  if (k == K::LabelsOnly && label_is_macro_call(state, s)) return;
  if (opsyn_in_label_field(state, s)) return;
  // The name in the label field of these statements is what they declare, not a location in the
  // section.
  if (k == K::RsField || k == K::Setstr || k == K::Equr || k == K::Opsyn || k == K::MacroDef)
    return;
  // An equate or SET without a separate name defines no location label; with one, the label field
  // is an ordinary label as well.
  if ((k == K::Equate || k == K::Set) && s.name().empty()) return;
  define_labels(state, s, layout, sink);
}

void define_labels(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  if (!s.label.present() && s.extra().extra_labels.empty()) return;
  // The main label goes first because it may open the scope in which local names among the extra
  // labels are qualified.
  define_one(state, s.label, true, layout, sink);
  for (const LabelField& l : s.extra().extra_labels) define_one(state, l, false, layout, sink);
}

}  // namespace asm_core::encoder
