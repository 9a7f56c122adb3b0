// The definition replay: the journal of the probe pass run again after
// the layout has moved labels, until the names it defines stop changing.
//
// Only what can have changed is run again. A definition is affected when
// the layout can move one of its inputs (the location counter, a numeric
// local label, a label or definition recorded on the tape) or when the
// probe pass could not resolve it; the affected set is then closed under
// dependence, so an equate built on an affected equate is affected too.
// Every other equate keeps the value it took where it stood, even when a
// SET symbol it names is given other values further down.
//
// Journalled definition-only REPT blocks run again in every round.
// Reservation counts and REPT counts of the probe pass are evaluated again
// in every round: the layout driver resizes the reservations and judges
// the REPT counts after pass 2.
#include <algorithm>

#include "asm-core/layout.hpp"
#include "asm-core/tape.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

bool position_dependent(const AsmExpr& root) {
  std::vector<const AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    if (e->kind == ExprKind::Location || e->kind == ExprKind::NumericLabel) return true;
    if (e->right) stack.push_back(e->right.get());
    if (e->left) stack.push_back(e->left.get());
  }
  return false;
}

// The names an expression refers to at its site: symbols (local ones
// under the site's scope), then the arguments of the name operators.
std::vector<std::string> referenced_names(const PassState& state, const AsmExpr& e,
                                          const DefinitionSite& site) {
  std::vector<std::string> out;
  expr::referenced_symbols(e, site.scope, gnu_local_labels(state.settings), out);
  collect_symbol_name(e, out);
  return out;
}

struct SnapshotEntry {
  bool present = false;
  SymbolSection section;
  std::int32_t value = 0;
  bool undefined = false;
  friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;
};

std::vector<SnapshotEntry> snapshot_of(const SymbolTable& symbols,
                                       const std::vector<std::string>& names) {
  std::vector<SnapshotEntry> out;
  out.reserve(names.size());
  for (const std::string& n : names) {
    SnapshotEntry s;
    if (const SymbolEntry* e = symbol::lookup(symbols, n); e && e->has_value) {
      s.present = true;
      s.section = e->section;
      s.value = e->value;
      s.undefined = symbol::is_pending(symbols, n);
    }
    out.push_back(s);
  }
  return out;
}

std::string label_definition_name(const LayoutTape& tape, const LabelDefinition& d) {
  if (d.tape_label && *d.tape_label < tape.labels.size())
    return tape::label_name(tape, tape.labels[*d.tape_label]);
  return d.name;
}

AsmValue evaluate_at(PassState& state, const AsmExpr& e, const DefinitionSite& site) {
  return expr::evaluate(eval_context(state, site), e);
}

// A REPT count as it read at its site: a name the replay does not
// redefine keeps the absolute value it had there, a later SET of it
// notwithstanding; the other names take their values now.
AsmValue evaluate_count_at(PassState& state, const AsmExpr& count, const DefinitionSite& site,
                           const NameSet& affected) {
  AsmExpr rewritten = count.clone();
  const bool l_prefix = gnu_local_labels(state.settings);
  std::vector<AsmExpr*> stack{&rewritten};
  while (!stack.empty()) {
    AsmExpr* e = stack.back();
    stack.pop_back();
    if (e->kind == ExprKind::Symbol || e->kind == ExprKind::LocalSymbol) {
      const std::string name = e->kind == ExprKind::Symbol
                                   ? std::string(e->name)
                                   : symbol::qualify_local(site.scope, e->name, l_prefix);
      if (affected.contains(name)) continue;
      const auto it = std::find_if(site.values.begin(), site.values.end(), [&](const auto& v) {
        return v.start == e->start && v.end == e->end;
      });
      if (it != site.values.end() && it->value.is_absolute())
        *e = AsmExpr::integer(it->value.value, e->start, e->end);
      continue;
    }
    if (e->right) stack.push_back(e->right.get());
    if (e->left) stack.push_back(e->left.get());
  }
  return evaluate_at(state, rewritten, site);
}

struct Replay {
  PassState& state;
  const std::vector<PendingDefinition>& journal;
  NameSet tape_names, deferred_names, affected;

  void build_tape_names() {
    const LayoutTape& tape = tape_of(state);
    for (const TapeLabel& l : tape::labels_this_pass(tape))
      tape_names.insert(tape::label_name(tape, l));
    for (const TapeEquate& e : tape.equates) tape_names.insert(tape::equate_name(tape, e));
  }

  bool references_tape(const DeferredEquate& d) const {
    for (const std::string& n : referenced_names(state, d.value, d.site))
      if (tape_names.contains(n)) return true;
    return false;
  }

  // The names a journalled REPT body defines, under its site's scope.
  std::vector<std::string> rept_names(const DeferredRept& r) {
    std::vector<std::string> names;
    const std::string scope = state.scope;
    state.scope = r.site.scope;
    collect_defined_names(state, *r.body, names);
    state.scope = scope;
    return names;
  }

  // Equates the layout can move, those the probe pass left unresolved and
  // every name a journalled REPT body defines.
  void seed() {
    for (const PendingDefinition& p : journal) {
      if (const auto* rept = std::get_if<DeferredRept>(&p)) {
        for (std::string& n : rept_names(*rept)) affected.insert(std::move(n));
        continue;
      }
      const auto* d = std::get_if<DeferredEquate>(&p);
      if (!d) continue;
      if (d->always_replay || position_dependent(d->value) || references_tape(*d))
        affected.insert(d->name);
    }
  }

  // Closes the affected set: an equate that names an affected name is
  // affected, and an affected equate makes the deferred tape names it
  // names affected, so that their journal entries run in the same round.
  void close() {
    for (const PendingDefinition& p : journal) {
      if (const auto* d = std::get_if<DeferredEquate>(&p)) deferred_names.insert(d->name);
      if (const auto* rept = std::get_if<DeferredRept>(&p))
        for (std::string& n : rept_names(*rept)) deferred_names.insert(std::move(n));
    }
    for (std::size_t before = affected.size() + 1; before != affected.size();) {
      before = affected.size();
      for (const PendingDefinition& p : journal) {
        const auto* d = std::get_if<DeferredEquate>(&p);
        if (!d) continue;
        const std::vector<std::string> refs = referenced_names(state, d->value, d->site);
        if (std::any_of(refs.begin(), refs.end(),
                        [&](const std::string& n) { return affected.contains(n); }))
          affected.insert(d->name);
        if (!affected.contains(d->name)) continue;
        for (const std::string& n : refs)
          if (tape_names.contains(n) && deferred_names.contains(n)) affected.insert(n);
      }
    }
  }
};

std::optional<std::int32_t> builtin_g2(Dialect d) {
  if (d == Dialect::Devpac2) return 42;
  if (d == Dialect::Devpac3 || d == Dialect::Brainstorm) return 43;
  return std::nullopt;
}

void define_value(PassState& state, const std::string& name, const AsmValue& v) {
  const SymbolSection section = v.is_absolute() ? SymbolSection::absolute() : v.section;
  symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(v.value), section, 0, 0);
}

bool definable(const AsmValue& v) {
  return v.is_absolute() ||
         (v.kind == AsmValue::Kind::Relocatable && v.section.kind != SymbolSection::External);
}

}  // namespace

void replay_definitions(PassState& state, AsmDiagnosticSink& sink) {
  // 1. A journal of labels and include directories holds nothing to run.
  const bool anything = std::any_of(state.pending.begin(), state.pending.end(), [](const auto& p) {
    return !std::holds_alternative<LabelDefinition>(p) &&
           !std::holds_alternative<IncludeDirectory>(p);
  });
  if (!anything) return;

  // 2-8. The journal is taken out for the call; the sets are built.
  std::vector<PendingDefinition> journal = std::move(state.pending);
  state.pending.clear();
  const std::string saved_scope = state.scope;
  Replay r{state, journal, {}, {}, {}};
  r.build_tape_names();
  r.seed();
  const bool counts = std::any_of(journal.begin(), journal.end(), [](const auto& p) {
    return std::holds_alternative<DeferredReservationDef>(p) ||
           std::holds_alternative<ReptCount>(p);
  });
  if (!counts && r.affected.empty()) {
    state.pending = std::move(journal);
    return;
  }
  r.close();

  // 9-10. The affected names in byte order, and their values now.
  std::vector<std::string> names(r.affected.begin(), r.affected.end());
  std::sort(names.begin(), names.end());
  const std::size_t limit = journal.size() + names.size();
  std::vector<SnapshotEntry> previous = snapshot_of(state.symbols, names);
  const LayoutTape& tape = tape_of(state);

  // 11. Rounds over the whole journal in order, until a round leaves the
  // affected names as the round before did.
  bool converged = false;
  for (std::size_t round = 0; round <= limit; ++round) {
    state.rept_checks.clear();
    // The built-in symbols a pass starts with, for the affected names.
    NameSet defined;
    if (const auto g2 = builtin_g2(state.settings.dialect); g2 && r.affected.contains("__G2")) {
      symbol::define_symbol(state.symbols, "__G2", *g2, SymbolSection::absolute(), 0, 0);
      defined.insert("__G2");
    }
    for (const auto& [name, value] : state.defines) {
      if (!r.affected.contains(name)) continue;
      symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(value),
                            SymbolSection::absolute(), 0, 0);
      defined.insert(name);
    }
    for (const PendingDefinition& p : journal) {
      if (const auto* l = std::get_if<LabelDefinition>(&p)) {
        const std::string name = label_definition_name(tape, *l);
        if (r.affected.contains(name) && l->entry)
          symbol::restore_info(state.symbols, name, *l->entry);
        if (l->current_pass)
          defined.insert(name);
        else
          defined.erase(name);
      } else if (const auto* d = std::get_if<DeferredEquate>(&p)) {
        if (!r.affected.contains(d->name)) continue;
        state.scope = d->site.scope;
        const AsmValue v = evaluate_at(state, d->value, d->site);
        if (!definable(v)) continue;
        define_value(state, d->name, v);
        defined.insert(d->name);
      } else if (const auto* rept = std::get_if<DeferredRept>(&p)) {
        replay_rept(state, *rept, sink);
        for (std::string& n : r.rept_names(*rept))
          if (const SymbolEntry* e = symbol::lookup(state.symbols, n); e && e->has_value)
            defined.insert(std::move(n));
      } else if (const auto* res = std::get_if<DeferredReservationDef>(&p)) {
        const AsmValue v = evaluate_at(state, res->count, res->site);
        if (res->index < state.deferred_reservations.size()) {
          DeferredReservation& entry = state.deferred_reservations[res->index];
          entry.state = v.is_absolute() ? 0 : 1;
          entry.count = v.is_absolute() ? static_cast<std::uint64_t>(v.value) : 0;
        }
      } else if (const auto* c = std::get_if<ReptCount>(&p)) {
        ReptCheck check;
        check.pass1_count = c->pass1_count;
        check.count = evaluate_count_at(state, c->count, c->site, r.affected);
        check.context = c->context;
        check.names = c->names;
        check.marks = c->marks;
        check.start = c->start;
        check.end = c->end;
        state.rept_checks.push_back(std::move(check));
      }
    }
    for (const std::string& n : names)
      if (!defined.contains(n)) symbol::undefine(state.symbols, n);
    std::vector<SnapshotEntry> now = snapshot_of(state.symbols, names);
    if (now == previous) {
      converged = true;
      break;
    }
    previous = std::move(now);
  }
  if (!converged) {
    error::emit(sink,
                error::make_error(DiagnosticCategory::MacroError, state.inputs.current_file_name, 0,
                                  0, "definition replay did not converge"));
  }

  // 12. The journal goes back unchanged for the next call.
  state.scope = saved_scope;
  state.pending = std::move(journal);
}

}  // namespace asm_core::encoder
