// Equates and symbol directives: EQU, REG, SET and "=", EQUR, the RS
// counters and RS-style labels, visibility and attribute declarations,
// common symbols, OPSYN and UNDEFMAC.
//
// An equate may name symbols defined further down. The probe pass then
// stays silent and journals the equate; the next round starts with the
// value the layout found, and only a layout pass that still cannot
// resolve it reports.
#include <functional>
#include <vector>

#include "asm-core/layout.hpp"
#include "asm-core/setstr_state.hpp"
#include "asm-core/source.hpp"
#include "asm-core/tape.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

// Whether `s` is one of the run's top-level statements: they stay where
// they are for as long as the passes run.
bool top_level(const PassState& state, const AsmStatement& s) {
  // Null or empty both mean that no statement can be top-level, so an equate is then cloned rather
  // than borrowed.
  const std::vector<AsmStatement>* list = state.inputs.statements;
  if (!list || list->empty()) return false;
  // The address may belong to an unrelated array, where the built-in `<` gives no dependable
  // answer; std::less and std::less_equal order all pointers. The range is half-open: one past the
  // last statement is outside.
  return std::less_equal<const AsmStatement*>{}(list->data(), &s) &&
         std::less<const AsmStatement*>{}(&s, list->data() + list->size());
}

// Indexed by the statement's flag modulo 3, in step with rs_counters. Index 2 is the counter that
// runs downwards.
constexpr std::string_view kRsNames[3] = {"__RS", "__SO", "__FO"};

bool upper_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lib::to_upper_ascii(a) == lib::to_upper_ascii(b);
}

// Outside the Gas dialect a leading dot makes the name local to the current scope, and all leading
// dots are dropped: `..x` joins the scope as `x`. Gas keeps the dot as part of the name.
std::string qualified_name(const PassState& state, std::string_view name) {
  if (!name.empty() && name.front() == '.' && state.settings.dialect != Dialect::Gas) {
    std::string_view bare = name;
    while (!bare.empty() && bare.front() == '.') bare.remove_prefix(1);
    return symbol::join_scope(state.scope, bare);
  }
  return std::string(name);
}

// The label's is_local flag decides here, not its spelling, so the result must be built this way
// wherever a label is to be found again under the same key.
std::string label_name(const PassState& state, const LabelField& label) {
  if (label.is_local) {
    return symbol::qualify_local(state.scope, label.name, gnu_local_labels(state.settings));
  }
  return std::string(label.name);
}

// The symbol keeps only the low 32 bits, read as signed: 0xFFFFFFFF is stored as -1. The RS
// counters themselves stay 64 bits wide.
void define_absolute(PassState& state, std::string_view name, std::int64_t value,
                     const AsmStatement& s, bool layout) {
  symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(value),
                        SymbolSection::absolute(), s.span_start, s.span_end);
  record_definition(state, layout, name);
}

// A missing operand, an evaluation error and a relocatable value all give 0 without a report, so a
// caller cannot tell them from a written 0.
std::int64_t absolute_or_zero(PassState& state, const AsmExpr* e, bool layout) {
  if (!e) return 0;
  const AsmValue v = expr::evaluate(directive_context(state, layout), *e);
  return v.is_absolute() ? v.value : 0;
}

// Drops all aliases that match without regard to case, since run_equr can leave several spellings
// of one name in the list.
void remove_alias(PassState& state, std::string_view name) {
  std::erase_if(state.aliases, [&](const RegisterAlias& a) { return upper_equal(a.name, name); });
}

}  // namespace

// Returns false, with nothing written to the tape, when layout cannot move the value. For `len equ
// end-start` the two names go in with signs +1 and -1 and the constant beside them, so layout can
// work the difference out from moved labels.
bool record_layout_equate(PassState& state, std::string_view name, const RelocTerms& terms,
                          const EquatePlace& at, std::uint32_t order1, std::uint32_t order2) {
  const bool l_prefix = gnu_local_labels(state.settings);
  // Declared outside the loop so that the qualified spellings live until record_equate has run.
  std::string names[2];
  EquateTermInput inputs[2];
  // Set once a term is the location counter or a name already placed in a real section. One such
  // term is enough; an undefined, absolute or external partner is then still recorded with it.
  bool counts = false;
  const LinearTerm* given[2] = {&terms.first, terms.second ? &*terms.second : nullptr};
  for (int i = 0; i < 2; ++i) {
    const LinearTerm* t = given[i];
    if (!t) continue;
    EquateTermInput& in = inputs[i];
    in.multiplier = t->sign;
    if (t->kind == 0) {
      // Inside an OFFSET block the location counter is a plain number.
      if (at.in_offset) return false;
      in.tag = EquateTermInput::Position;
      in.value = at.location;
      in.item_index = at.items;
      in.key = at.key;
      counts = true;
      continue;
    }
    // Kind 1 is taken as written. The remaining kind of name is qualified with the current scope
    // under the same local-label rule that label_name uses, so both arrive at the same table key.
    names[i] =
        t->kind == 1 ? std::string(t->name) : symbol::qualify_local(state.scope, t->name, l_prefix);
    in.tag = EquateTermInput::Name;
    in.name = names[i];
    const SymbolEntry* e = symbol::lookup(state.symbols, names[i]);
    counts = counts || (e && e->has_value && !e->section.is_absolute() &&
                        e->section.kind != SymbolSection::External);
  }
  if (!counts) return false;
  // With a single term, inputs[1] is passed as default-constructed.
  tape::record_equate(tape_of(state), name, at.items, inputs[0], terms.first.sign, inputs[1],
                      terms.constant, order1, order2);
  return true;
}

namespace {

// A value built on labels or the location counter goes on the tape as
// its terms, so that the layout moves it with them and a branch to it
// binds to the position it names.
void record_probe_equate(PassState& state, std::string_view name, const AsmExpr& value,
                         std::optional<std::uint32_t> site_mark) {
  // A value that does not reduce to at most two signed terms and a constant stays off the tape;
  // the journal entry made by run_equate is then what carries it forward.
  const auto terms = expr::relocatable_terms(directive_context(state, false), value);
  if (!terms) return;
  LayoutTape& tape = tape_of(state);
  EquatePlace at;
  at.key = current_key(state.sections);
  at.location = section::current_address(state.sections);
  // The index the next tape item will get, which places the equate after everything emitted so
  // far.
  at.items = static_cast<std::uint32_t>(tape.items.size());
  at.in_offset = state.sections.offset_block.has_value();
  // Ordered where the statement stands: the mark its site took, or one of
  // its own inside a deferred body.
  const std::uint32_t mark = site_mark ? *site_mark : tape::pool_mark(tape);
  record_layout_equate(state, name, *terms, at, mark, 0);
}

}  // namespace

// Evaluates once, then in order: traces the section, journals for the replay, records on the tape,
// checks for a redefinition and defines the symbol. Journal and tape come before the redefinition
// check, so an equate rejected there has already been entered in them.
void run_equate(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  const auto name = statement_label_name(state, s);
  if (!name || !s.value()) return;
  const bool is_set = kind_of(s) == StatementKind::Set;
  const bool is_reg = !is_set && s.flag == 1;
  const std::string& file = state.inputs.current_file_name;
  // A redefinition is reported at the label when there is one, otherwise at the whole statement.
  const std::uint32_t span_start = s.label.present() ? s.label.start : s.span_start;
  const std::uint32_t span_end = s.label.present() ? s.label.end : s.span_end;

  const bool journal = !layout && !is_reg && !state.deferred_body;
  std::optional<std::uint32_t> site_mark;
  const AsmValue v = expr::evaluate(directive_context(state, layout), *s.value());
  // Stands before the error and unresolved returns, so an equate that ends there still leaves its
  // trace entry. A value that is not relocatable is traced as absolute.
  if (!is_reg) {
    TraceSection section{v.kind == AsmValue::Kind::Relocatable ? v.section
                                                               : SymbolSection::absolute()};
    record_trace(state, layout, TraceSectionEntry{section});
  }
  if (v.kind == AsmValue::Kind::Error) {
    if (layout) {
      error::report_error(sink, DiagnosticCategory::ExprError, file, s.value()->start, s.value()->end,
                          v.message);
    }
    return;
  }
  // A value relative to an external symbol has no place in this program's layout and counts as
  // unresolved.
  const bool resolved = v.is_absolute() || (v.kind == AsmValue::Kind::Relocatable &&
                                            v.section.kind != SymbolSection::External);
  if (!layout && !is_reg && state.deferred_body) {
    // The deferred REPT around it replays it.
    if (!resolved) state.deferred_unresolved = true;
  } else if (journal) {
    DeferredEquate d;
    // What the value looks up here, for the replay to read it later as it
    // reads at this place.
    d.site = capture_site(state);
    // Copied out now because `d` is moved into the pending list before record_probe_equate needs
    // the mark.
    site_mark = d.site.name_pool_mark;
    capture_values(state, *s.value(), d.site);
    capture_string_refs(state, *s.value(), d.site);
    d.name = *name;
    // A top-level tree outlives the passes and can be pointed to. Any other statement may be gone
    // by the time of the replay, so its tree is cloned.
    if (top_level(state, s))
      d.borrowed = s.value().get();
    else
      d.owned = s.value()->clone();
    d.always_replay = !resolved;
    state.pending.emplace_back(std::move(d));
    state.deferred_definition = true;
  }
  if (!resolved) {
    if (layout) {
      error::report_by_policy(sink, DiagnosticCategory::UndefinedEquate, file, s.value()->start,
                              s.value()->end, "cannot resolve equate");
    }
    return;
  }
  const SymbolSection section = v.is_absolute() ? SymbolSection::absolute() : v.section;
  const auto value = static_cast<std::int32_t>(v.value);
  // A value of plain numbers, such as `4*2`, cannot move with layout and needs no tape entry.
  if (!layout && !is_reg && (expr::mentions_symbol(*s.value()) || expr::mentions_location(*s.value())))
    record_probe_equate(state, *name, *s.value(), site_mark);
  // SET may change its symbol freely. For the others only a firm definition from this same pass
  // conflicts; a value left by an earlier pass is simply replaced.
  if (!is_set) {
    if (const SymbolEntry* old = symbol::lookup(state.symbols, *name);
        old && old->has_value && !old->tentative &&
        old->defined_in_pass == state.symbols.pass_stamp) {
      // Repeating an equate with the same value and section is accepted: `X equ 5` twice is
      // silent, while `X equ 6` after it is reported and X stays 5.
      if (old->value == value && old->section == section) {
        if (is_reg) record_definition(state, layout, *name);
        return;
      }
      // Reported from the probe pass only, so that the layout pass does not repeat it. Both passes
      // keep the first definition.
      if (!layout) {
        error::report_by_policy_owned(sink, DiagnosticCategory::SymbolRedef, file, span_start,
                                      span_end, fmt::format("symbol '{}' already defined", *name));
      }
      return;
    }
  }
  if (is_reg) {
    symbol::define_label_mirrored(state.symbols, *name, value, span_start, span_end);
  } else {
    // The name now stands for a value, so an earlier EQUR of it must no longer be read as a
    // register.
    remove_alias(state, *name);
    symbol::define_symbol(state.symbols, *name, value, section, span_start, span_end);
    if (!is_set) {
      // Dereferenced unchecked: this relies on define_symbol having just entered the name.
      auto& e = state.symbols.entries.find(*name)->second;
      e.redefinable = false;
    }
  }
  // An equate is journalled as itself above, not as a recorded entry: the
  // replay would put the probe-pass value back over its own.
  const bool record_off = state.probe_record_off;
  // The earlier setting is put back afterwards rather than false, since recording may already have
  // been off.
  if (!is_reg) state.probe_record_off = true;
  record_definition(state, layout, *name);
  state.probe_record_off = record_off;
}

void run_equr(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink&) {
  std::string name;
  bool local = false;
  if (!s.name().empty()) {
    name = std::string(s.name());
  } else if (s.label.present() && !s.label.name.empty()) {
    name = label_name(state, s.label);
    local = s.label.is_local;
  } else {
    return;
  }
  // The register code in `flag` also becomes an absolute symbol. A local label stops there and
  // gets no entry in the alias list.
  symbol::define_symbol(state.symbols, name, s.flag, SymbolSection::absolute(), s.span_start,
                        s.span_end);
  record_definition(state, layout, name);
  if (local) return;
  // Matches in another case are retargeted, but the new spelling is still added if absent. After
  // `Ptr equr a0`, `PTR equr a1` turns Ptr into a1 and appends PTR.
  bool exact = false;
  for (auto& a : state.aliases) {
    if (upper_equal(a.name, name)) {
      a.reg = s.flag;
      exact = exact || a.name == name;
    }
  }
  if (!exact) state.aliases.push_back(RegisterAlias{name, s.flag});
}

void run_symbol_directive(PassState& state, const AsmStatement& s, bool layout,
                          AsmDiagnosticSink& sink) {
  using K = StatementKind;
  SymbolTable& t = state.symbols;
  switch (kind_of(s)) {
    case K::RsReset: {
      const std::size_t c = s.flag % 3;
      state.rs_counters[c] = 0;
      define_absolute(state, kRsNames[c], 0, s, layout);
      return;
    }
    case K::RsSet: {
      const std::size_t c = s.flag % 3;
      state.rs_counters[c] = absolute_or_zero(state, s.value().get(), layout);
      define_absolute(state, kRsNames[c], state.rs_counters[c], s, layout);
      return;
    }
    case K::RsField: {
      const std::size_t c = s.flag % 3;
      const std::int64_t n =
          absolute_or_zero(state, s.value().get(), layout) * std::int64_t{unit_size(s.size)};
      // A label takes the counter before an upward step but after a downward one. With n = 4,
      // counters 0 and 1 going from 8 to 12 give the label 8; counter 2 going from 0 to -4 gives
      // it -4.
      std::int64_t label_value = state.rs_counters[c];
      if (c == 2) {
        state.rs_counters[c] -= n;
        label_value = state.rs_counters[c];
      } else {
        state.rs_counters[c] += n;
      }
      if (s.label.present() && !s.label.name.empty()) {
        const std::string name = label_name(state, s.label);
        define_absolute(state, name, label_value, s, layout);
        state.rs_map.insert_or_assign(name, label_value);
      }
      define_absolute(state, kRsNames[c], state.rs_counters[c], s, layout);
      return;
    }
    case K::RsEven:
      // Applies to counter 0 alone. An odd negative value also moves up: -3 becomes -2.
      if (state.rs_counters[0] & 1) {
        ++state.rs_counters[0];
        define_absolute(state, kRsNames[0], state.rs_counters[0], s, layout);
      }
      return;
    case K::Setstr: {
      // The parser read the value where the statement stands; the pass sets
      // the variable again in source order, so that what reads it further
      // on (an expression, the capture of a deferred definition) sees the
      // value it has at that place, not the last one of the source.
      state.setstr_in_pass = true;
      // Attaches the shared string state to the symbol table on first use, ahead of the early
      // return below.
      if (!state.string_vars_used) {
        state.string_vars_used = true;
        state.symbols.setstr_state = state.shared_state;
      }
      const bool named = !s.name().empty();
      const std::string_view name = named ? s.name() : s.label.name;
      if (!state.shared_state || !s.extra().string_value || name.empty()) return;
      // Reads the first character, which the empty-name check above makes valid.
      const bool local = (!named && s.label.is_local) || name.front() == '.';
      parser::SetstrGuard g(*state.shared_state);
      parser::set_string_var(*g, name, local, state.scope, *s.extra().string_value);
      return;
    }
    case K::Xdef:
      // XDEF, XREF and WEAK take names as written; the hidden, local, type and size declarations
      // go through qualified_name, so a dotted name there means the scoped symbol.
      for (std::string_view n : s.extra().names) symbol::declare_global(t, n);
      return;
    case K::Xref:
      for (std::string_view n : s.extra().names) symbol::declare_external(t, n);
      return;
    case K::Weak:
      for (std::string_view n : s.extra().names) symbol::declare_weak(t, n);
      return;
    case K::Hidden:
      for (std::string_view n : s.extra().names)
        symbol::declare_hidden(t, qualified_name(state, n));
      return;
    case K::GasLocal:
      for (std::string_view n : s.extra().names) symbol::declare_local(t, qualified_name(state, n));
      return;
    case K::SymbolType:
      symbol::set_type(t, qualified_name(state, s.name()), s.flag);
      return;
    case K::SymbolSize: {
      if (!s.value()) return;
      const AsmValue v = expr::evaluate(directive_context(state, layout), *s.value());
      // A size that is not an absolute number is ignored without a report.
      if (v.is_absolute()) {
        symbol::set_size(t, qualified_name(state, s.name()), static_cast<std::uint32_t>(v.value));
      }
      return;
    }
    case K::Comm: {
      const std::int64_t raw = absolute_or_zero(state, s.value().get(), layout);
      const auto size = static_cast<std::uint32_t>(raw);
      // Without a positive alignment operand the size itself serves, or 1 for a size of zero.
      std::uint32_t alignment = size == 0 ? 1 : size;
      if (s.extra().value2) {
        const std::int64_t a = absolute_or_zero(state, s.extra().value2.get(), layout);
        if (a > 0) alignment = static_cast<std::uint32_t>(a);
      }
      const DialectPassFlags flags = dialect_pass_flags_for(state.settings.dialect);
      const std::string name(s.name());
      // These dialects return from this branch, so neither the size limit nor the BSS allocation
      // below applies to them.
      if (flags.common_symbols) {
        if (s.flag == 1) {
          symbol::define_symbol(t, name, static_cast<std::int32_t>(size), SymbolSection::absolute(),
                                s.span_start, s.span_end);
        } else {
          symbol::declare_common_plain(t, name, size);
          if (flags.common_exported) symbol::mark_global(t, name);
        }
        record_definition(state, layout, name);
        return;
      }
      // Compared as unsigned, so a negative size turns into a huge one and is refused too. Exactly
      // 0x4000000 still passes.
      if (static_cast<std::uint64_t>(raw) > 0x4000000) {
        statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                        ".comm reservation too large");
        return;
      }
      // GNU syntax: .comm of a name declared .local allocates it in BSS at
      // once, at its alignment, as .lcomm does.
      const SymbolEntry* declared = symbol::lookup(t, name);
      const bool local_common = s.flag != 1 && state.settings.dialect == Dialect::Gas && declared &&
                                declared->declared_local;
      if (s.flag == 1 || local_common) {
        SectionSet& set = state.sections;
        const std::uint8_t saved = set.current_standard;
        const bool saved_extra = set.current_is_extra;
        set.current_is_extra = false;
        set.offset_block.reset();
        // Standard section 2 is the BSS. Until the saved section is put back, the alignment, the
        // address and the reservation all refer to it.
        set.current_standard = 2;
        if (local_common && s.extra().value2 && alignment > 1) section::align_to(set, alignment);
        // Comes after the alignment and before the reservation, so that the symbol names the first
        // reserved byte.
        symbol::define_checked(t, name, static_cast<std::int32_t>(current_address(state)),
                               SymbolSection::bss(), 0, s.span_start, s.span_end, sink,
                               state.inputs.current_file_name, layout, false);
        symbol::set_common_size(t, name, size);
        record_definition(state, layout, name);
        reserve_checked(state, size, s, sink);
        set.current_standard = saved;
        if (local_common) set.current_is_extra = saved_extra;
      } else {
        symbol::declare_common(t, name, size, alignment);
        record_definition(state, layout, name);
      }
      return;
    }
    case K::Opsyn:
      // The key is folded to upper case, so a lookup must fold too. A later OPSYN of the same name
      // replaces the earlier one.
      if (!s.name().empty() && !s.extra().name2.empty()) {
        state.opsyn.insert_or_assign(lib::to_upper_ascii(s.name()), std::string(s.extra().name2));
      }
      return;
    case K::Undefmac:
      for (std::string_view n : s.extra().names) {
        state.macros.undefine(n);
        // Entries are keyed in lower case, so the name is folded before it is erased.
        state.macro_files.erase(lib::to_lower_ascii(n));
      }
      return;
    default:
      return;
  }
}

}  // namespace asm_core::encoder
