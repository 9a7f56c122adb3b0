// Deferred REPT blocks: a REPT whose body only defines things (equates,
// SET, labels, macro definitions, INCDIR and nested REPTs of the same kind)
// is run by the probe pass with what it knows then, and run again by the
// definition replay once the names its count and body depend on have
// their replayed values. The replay runs the body at the REPT's captured
// site: its labels take the site's location, its equates are evaluated
// as they would have been there.
#include "asm-core/file_operands.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"
#include "fs/file_system.hpp"

namespace asm_core::encoder {
namespace {

using K = StatementKind;

constexpr std::int64_t kReptLimit = 0x100000;

bool carries_no_label(const AsmStatement& s) {
  return !s.label.present() && s.extra().extra_labels.empty();
}

SymbolSection site_section(const DefinitionSite& site) {
  switch (site.section_kind) {
    case 1:
      return symbol_section_of(SectionKey::data());
    case 2:
      return symbol_section_of(SectionKey::bss());
    case 3:
      return symbol_section_of(SectionKey::extra(site.section_index));
    default:
      return symbol_section_of(SectionKey::text());
  }
}

// The count of a deferred REPT evaluated at its site; none (one failure)
// when it is not an absolute number, 0 after "REPT count too large".
std::optional<std::int64_t> site_count(PassState& state, const AsmExpr& count,
                                       const DefinitionSite& site, std::uint32_t start,
                                       std::uint32_t end, AsmDiagnosticSink& sink,
                                       ReplayRound& round) {
  const AsmValue v = evaluate_for_replay(state, count, site, round);
  if (!v.is_absolute()) return std::nullopt;
  if (v.value > kReptLimit) {
    error::report_error(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name, start,
                        end, "REPT count too large");
    return 0;
  }
  return v.value;
}

// A label-field word that is not a label here: a local macro call, or an
// OPSYN name of an extended mnemonic.
bool label_field_is_no_label(const PassState& state, const AsmStatement& s) {
  const auto k = kind_of(s);
  if ((k != K::LabelsOnly && k != K::LeadingLabels) || !s.label.present()) return false;
  if (label_has_colon(s.label, state.inputs.current_text)) return false;
  if (k == K::LabelsOnly && s.label.is_local && state.macros.is_defined(s.label.name)) return true;
  const auto it = state.opsyn.find(uppercase_name32(s.label.name));
  return it != state.opsyn.end() && parser::is_extended_mnemonic_name(uppercase_name32(
                                        parser::split_size_suffix(it->second).first));
}

void define_site_label(PassState& state, const LabelField& label, bool main,
                       const DefinitionSite& site, AsmDiagnosticSink& sink, ReplayRound& round) {
  if (!label.present() || label.name.empty()) return;
  std::string name;
  if (label.is_local) {
    symbol::qualify_local_into(state.scope, label.name, gnu_local_labels(state.settings), name);
  } else {
    name = std::string(label.name);
    if (main) state.scope = name;
  }
  // A label the probe pass defined is on the layout tape, and relaxation
  // has moved it already; only one the probe pass could not define (the
  // count was not known then) takes the site's location.
  round.defined.insert(name);
  if (symbol::is_defined(state.symbols, name)) return;
  symbol::define_checked(state.symbols, name,
                         static_cast<std::int32_t>(site.fixed_location.value_or(site.location)),
                         site_section(site), 0, label.start, label.end, sink,
                         state.inputs.current_file_name, false, true);
}

}  // namespace

bool is_definition_only(const AsmStatement& statement) {
  // Iterative over nested REPT bodies: the source chooses their depth.
  std::vector<const AsmStatement*> work{&statement};
  while (!work.empty()) {
    const AsmStatement& s = *work.back();
    work.pop_back();
    switch (kind_of(s)) {
      case K::Equate:
        if (s.flag != 0) return false;  // REG
        break;
      case K::Set:
      case K::MacroDef:
      case K::LabelsOnly:
      case K::LeadingLabels:
        break;
      case K::Incdir:
        if (!carries_no_label(s)) return false;
        break;
      case K::Rept:
        if (!carries_no_label(s)) return false;
        for (const AsmStatement& b : s.extra().body) work.push_back(&b);
        break;
      default:
        return false;
    }
  }
  return true;
}

void collect_defined_names(PassState& state, const std::vector<AsmStatement>& statements,
                           std::vector<std::string>& names) {
  std::vector<const std::vector<AsmStatement>*> work{&statements};
  while (!work.empty()) {
    const auto* list = work.back();
    work.pop_back();
    for (const AsmStatement& s : *list) {
      if (auto n = statement_label_name(state, s)) {
        names.push_back(std::move(*n));
      } else if (s.label.present() && !s.label.name.empty()) {
        names.push_back(s.label.is_local ? symbol::qualify_local(state.scope, s.label.name,
                                                                 gnu_local_labels(state.settings))
                                         : std::string(s.label.name));
      } else if (!s.extra().body.empty()) {
        work.push_back(&s.extra().body);
      }
    }
  }
}

std::uint32_t run_deferred_rept(PassState& state, const AsmExpr& count,
                                const std::vector<AsmStatement>& body, const DefinitionSite& site,
                                std::uint32_t start, std::uint32_t end, AsmDiagnosticSink& sink) {
  ReplayRound round;
  round.include_dirs = state.include_dirs;
  return run_deferred_rept(state, count, body, site, start, end, sink, round);
}

std::uint32_t run_deferred_rept(PassState& state, const AsmExpr& count,
                                const std::vector<AsmStatement>& body, const DefinitionSite& site,
                                std::uint32_t start, std::uint32_t end, AsmDiagnosticSink& sink,
                                ReplayRound& round) {
  std::uint32_t failures = 0;
  // One frame per REPT being run: its body, the repetitions left and the
  // next statement.
  struct Frame {
    const std::vector<AsmStatement>* body;
    std::int64_t left;
    std::size_t next;
  };
  std::vector<Frame> frames;
  auto open = [&](const AsmExpr& c, const std::vector<AsmStatement>& b, std::uint32_t s,
                  std::uint32_t e) {
    const auto n = site_count(state, c, site, s, e, sink, round);
    if (!n) {
      ++failures;
      return;
    }
    if (*n > 0 && !b.empty()) frames.push_back(Frame{&b, *n, 0});
  };
  open(count, body, start, end);
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next == f.body->size()) {
      if (--f.left <= 0) {
        frames.pop_back();
        continue;
      }
      f.next = 0;
    }
    const AsmStatement& s = (*f.body)[f.next++];
    const auto k = kind_of(s);
    if (k == K::RsField || k == K::Setstr || k == K::Equr || k == K::Opsyn) continue;
    if (k == K::MacroDef) {
      define_macro(state, s, false, sink);
      continue;
    }
    const bool named_equate = (k == K::Equate || k == K::Set) && !s.name().empty();
    if (!label_field_is_no_label(state, s) && ((k != K::Equate && k != K::Set) || named_equate)) {
      define_site_label(state, s.label, true, site, sink, round);
      for (const LabelField& l : s.extra().extra_labels)
        define_site_label(state, l, false, site, sink, round);
    }
    switch (k) {
      case K::Rept:
        if (s.value()) open(*s.value(), s.extra().body, s.span_start, s.span_end);
        break;
      case K::Incdir:
        // Seen by the file-size operands of later definitions this round.
        round.include_dirs.emplace_back(
            state.inputs.fs ? lib::resolve_relative_path(*state.inputs.fs, site.file_name, s.name())
                            : std::string(s.name()),
            0);
        break;
      case K::Equate:
      case K::Set: {
        const auto name = statement_label_name(state, s);
        if (name && s.value() && !replay_equate(state, site, *name, *s.value(), round)) ++failures;
        break;
      }
      default:
        break;
    }
  }
  return failures;
}

}  // namespace asm_core::encoder
