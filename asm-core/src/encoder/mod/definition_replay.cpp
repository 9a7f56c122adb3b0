// The definition replay: the journal of the probe pass run again after
// the layout has moved labels, until the names it defines stop changing.
//
// Only what can have changed is run again. A definition is affected when
// the layout can move one of its inputs (the location counter, a numeric
// local label, a label recorded on the tape) or when the probe pass could
// not resolve it; the affected set is then closed under dependence, so an
// equate built on an affected equate is affected too. Every other equate
// keeps the value it took where it stood.
//
// A definition that runs again reads as it did at its place in the
// source: its expression is rewritten against the site the probe pass
// captured, so a name the replay does not recompute keeps the value it
// had there (a SET symbol given other values further down included), a
// string variable the text it held there, and the defined and referenced
// tests answer for that place. The include directories grow round by
// round as the journal's INCDIRs are replayed, and a file-size operand is
// looked up again when they differ from those in force at the site.
//
// Reservation counts and REPT counts of the probe pass are evaluated again
// in every round: the layout driver resizes the reservations and judges
// the REPT counts after pass 2.
#include <algorithm>

#include "asm-core/file_operands.hpp"
#include "asm-core/includes.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/tape.hpp"
#include "atari_text/codec.hpp"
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

bool is_name(const AsmExpr& e) {
  return e.kind == ExprKind::Symbol || e.kind == ExprKind::LocalSymbol;
}

bool binary_is(const AsmExpr& e, BinaryOp op) {
  return e.kind == ExprKind::Binary && static_cast<BinaryOp>(e.op) == op;
}

bool uses_referenced_test(const AsmExpr& root) {
  std::vector<const AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    if ((e->kind == ExprKind::BuiltinName || e->kind == ExprKind::BuiltinTexts ||
         e->kind == ExprKind::BuiltinNone) &&
        e->func == BuiltinFunc::Referenced)
      return true;
    if (e->right) stack.push_back(e->right.get());
    if (e->left) stack.push_back(e->left.get());
  }
  return false;
}

bool body_uses_referenced(const std::vector<AsmStatement>& body) {
  std::vector<const std::vector<AsmStatement>*> work{&body};
  while (!work.empty()) {
    const std::vector<AsmStatement>& list = *work.back();
    work.pop_back();
    for (const AsmStatement& s : list) {
      if (s.value() && uses_referenced_test(*s.value())) return true;
      if (!s.extra().body.empty()) work.push_back(&s.extra().body);
    }
  }
  return false;
}

bool body_has_macro_or_incdir(const std::vector<AsmStatement>& body) {
  std::vector<const std::vector<AsmStatement>*> work{&body};
  while (!work.empty()) {
    const std::vector<AsmStatement>& list = *work.back();
    work.pop_back();
    for (const AsmStatement& s : list) {
      const StatementKind k = kind_of(s);
      if (k == StatementKind::MacroDef || k == StatementKind::Incdir) return true;
      if (!s.extra().body.empty()) work.push_back(&s.extra().body);
    }
  }
  return false;
}

bool has_name_operator(const AsmExpr& e) {
  std::vector<std::string> names;
  collect_symbol_name(e, names);
  return !names.empty();
}

// The value captured at the node's place, when it is an absolute number;
// only the first capture at a place counts.
std::optional<std::int64_t> captured_number(const DefinitionSite& site, const AsmExpr& e) {
  for (const ReferenceLogEntry& v : site.values) {
    if (v.start != e.start || v.end != e.end) continue;
    if (v.value.is_absolute()) return v.value.value;
    return std::nullopt;
  }
  return std::nullopt;
}

const StringCapture* captured_string(const DefinitionSite& site, const AsmExpr& e) {
  for (const StringCapture& c : site.strings)
    if (c.start == e.start && c.end == e.end) return &c;
  return nullptr;
}

std::optional<bool> captured_referenced(const DefinitionSite& site, const AsmExpr& e) {
  for (const ReferencedAnswer& a : site.referenced)
    if (a.start == e.start && a.end == e.end) return a.answer;
  return std::nullopt;
}

std::string atari_bytes(std::string_view text) {
  const auto encoded = atari_text::codec::encode_atari_text(text);
  const auto b = encoded.bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A string operand as it read at the site: a captured list becomes a
// chain of joins of its items, a captured text a string literal.
std::optional<AsmExpr> captured_string_operand(const DefinitionSite& site, const AsmExpr& e) {
  const StringCapture* c = captured_string(site, e);
  if (!c || !c->value) return std::nullopt;
  if (const auto* bytes = std::get_if<StringValue::Bytes>(&c->value->v)) {
    AsmExpr lit = AsmExpr::string(bytes->bytes);
    lit.start = e.start;
    lit.end = e.end;
    return lit;
  }
  const auto& items = std::get<StringValue::List>(c->value->v).items;
  AsmExpr chain = AsmExpr::empty_list();
  chain.start = e.start;
  chain.end = e.end;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    AsmExpr item = AsmExpr::string(atari_bytes(*it));
    item.start = e.start;
    item.end = e.end;
    AsmExpr join = AsmExpr::binary(BinaryOp::StrConcat, std::move(item), std::move(chain));
    join.start = e.start;
    join.end = e.end;
    chain = std::move(join);
  }
  return chain;
}

void replace_with_number(AsmExpr& e, std::int64_t value) {
  e = AsmExpr::integer(value, e.start, e.end);
}

std::int64_t true_value(const PassState& state) {
  return dialect_pass_flags_for(state.settings.dialect).defined_true_is_one ? 1 : -1;
}

struct Replay {
  PassState& state;
  const std::vector<PendingDefinition>& journal;
  NameSet tape_names, deferred_names, affected;
  bool structural = false;

  void build_tape_names() {
    const LayoutTape& tape = tape_of(state);
    for (const TapeLabel& l : tape::labels_this_pass(tape))
      tape_names.insert(tape::label_name(tape, l));
    for (const TapeEquate& e : tape.equates) tape_names.insert(tape::equate_name(tape, e));
  }

  bool references_tape(const DeferredEquate& d) const {
    for (const std::string& n : referenced_names(state, d.value(), d.site))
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

  // The names a REPT's count and its body's definitions refer to, and
  // whether any of them moves with the layout by itself (a position, a
  // name operator).
  std::vector<std::string> rept_references(const DeferredRept& r, bool& dependent) const {
    std::vector<std::string> names = referenced_names(state, r.count, r.site);
    dependent = dependent || position_dependent(r.count) || has_name_operator(r.count);
    std::vector<const std::vector<AsmStatement>*> work{r.body};
    while (!work.empty()) {
      const std::vector<AsmStatement>& list = *work.back();
      work.pop_back();
      for (const AsmStatement& s : list) {
        if (s.value()) {
          std::vector<std::string> refs = referenced_names(state, *s.value(), r.site);
          names.insert(names.end(), refs.begin(), refs.end());
          dependent = dependent || position_dependent(*s.value()) || has_name_operator(*s.value());
        }
        if (!s.extra().body.empty()) work.push_back(&s.extra().body);
      }
    }
    return names;
  }

  void add_rept(const DeferredRept& r) {
    for (std::string& n : rept_names(r)) affected.insert(std::move(n));
    structural = structural || body_has_macro_or_incdir(*r.body);
  }

  // Equates the layout can move, those the probe pass left unresolved and
  // the REPT blocks whose count or body the layout can move.
  void seed() {
    for (const PendingDefinition& p : journal) {
      if (const auto* rept = journal_if<DeferredRept>(&p)) {
        bool dependent = false;
        const std::vector<std::string> refs =
            rept->unresolved ? std::vector<std::string>{} : rept_references(*rept, dependent);
        if (rept->unresolved || dependent ||
            std::any_of(refs.begin(), refs.end(),
                        [&](const std::string& n) { return tape_names.contains(n); }))
          add_rept(*rept);
        continue;
      }
      const auto* d = journal_if<DeferredEquate>(&p);
      if (!d) continue;
      if (d->always_replay || position_dependent(d->value()) || references_tape(*d))
        affected.insert(d->name);
    }
  }

  // Whether any count or value of the journal asks whether a name is
  // referenced: the answers then follow the round's references.
  bool uses_referenced() const {
    for (const PendingDefinition& p : journal) {
      if (const auto* d = journal_if<DeferredEquate>(&p)) {
        if (uses_referenced_test(d->value())) return true;
      } else if (const auto* r = journal_if<DeferredReservationDef>(&p)) {
        if (uses_referenced_test(r->count)) return true;
      } else if (const auto* c = journal_if<ReptCount>(&p)) {
        if (uses_referenced_test(c->count)) return true;
      } else if (const auto* rept = journal_if<DeferredRept>(&p)) {
        if (uses_referenced_test(rept->count) || body_uses_referenced(*rept->body)) return true;
      }
    }
    return false;
  }

  // Closes the affected set: a definition that names an affected name is
  // affected, and an affected one makes the deferred tape names it names
  // affected, so that their journal entries run in the same round.
  void close() {
    for (const PendingDefinition& p : journal) {
      if (const auto* d = journal_if<DeferredEquate>(&p)) deferred_names.insert(d->name);
      if (const auto* rept = journal_if<DeferredRept>(&p))
        for (std::string& n : rept_names(*rept)) deferred_names.insert(std::move(n));
    }
    auto any_affected = [&](const std::vector<std::string>& names) {
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& n) { return affected.contains(n); });
    };
    auto add_deferred_tape_names = [&](const std::vector<std::string>& names) {
      for (const std::string& n : names)
        if (tape_names.contains(n) && deferred_names.contains(n)) affected.insert(n);
    };
    // The equates' references, found once, and for each name the equates
    // that refer to it: an affected name makes its referrers affected
    // through a work list, so a chain of equates closes in one sweep.
    std::vector<std::vector<std::string>> refs_of(journal.size());
    boost::unordered_flat_map<std::string, std::vector<std::size_t>> referrers;
    for (std::size_t i = 0; i < journal.size(); ++i)
      if (const auto* d = journal_if<DeferredEquate>(&journal[i])) {
        refs_of[i] = referenced_names(state, d->value(), d->site);
        for (const std::string& n : refs_of[i]) referrers[n].push_back(i);
      }
    auto spread = [&] {
      std::vector<std::string> work(affected.begin(), affected.end());
      std::sort(work.begin(), work.end());
      while (!work.empty()) {
        const std::string name = std::move(work.back());
        work.pop_back();
        const auto it = referrers.find(name);
        if (it == referrers.end()) continue;
        for (std::size_t i : it->second) {
          const auto& d = journal_get<DeferredEquate>(journal[i]);
          if (affected.insert(d.name).second) work.push_back(d.name);
        }
      }
    };
    for (std::size_t before = affected.size() + 1; before != affected.size();) {
      spread();
      before = affected.size();
      for (std::size_t i = 0; i < journal.size(); ++i) {
        const PendingDefinition& p = journal[i];
        if (const auto* d = journal_if<DeferredEquate>(&p)) {
          if (affected.contains(d->name)) add_deferred_tape_names(refs_of[i]);
        } else if (const auto* rept = journal_if<DeferredRept>(&p)) {
          bool dependent = false;
          const std::vector<std::string> refs = rept_references(*rept, dependent);
          const std::vector<std::string> defined = rept_names(*rept);
          // A count or body that reads an affected name follows it too:
          // the equates it reads are not on the tape.
          if (!dependent && !body_has_macro_or_incdir(*rept->body) && !any_affected(defined) &&
              !any_affected(refs))
            continue;
          add_deferred_tape_names(refs);
          for (const std::string& n : defined) affected.insert(n);
        }
      }
    }
  }
};

// Replays the affected equates that have one definition in the journal in
// the order of their dependence, an equate after the equates it names, so
// that a chain of forward references (`x0 equ x1+1`, `x1 equ x2+1`, ...)
// gets its values in one sweep instead of one link per round. The rounds
// that follow still run the journal in order until nothing changes; this
// only starts them from values near the end.
void resolve_in_dependence_order(PassState& state, const std::vector<PendingDefinition>& journal,
                                 const NameSet& affected) {
  boost::unordered_flat_map<std::string, std::size_t> single;  // name -> journal index
  boost::unordered_flat_set<std::string> repeated;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    const auto* d = journal_if<DeferredEquate>(&journal[i]);
    if (!d || !affected.contains(d->name)) continue;
    if (!single.emplace(d->name, i).second) repeated.insert(d->name);
  }
  for (const std::string& n : repeated) single.erase(n);
  if (single.size() < 2) return;
  ReplayRound round;
  round.include_dirs = state.base_include_dirs;
  round.affected = &affected;
  std::vector<std::uint8_t> mark(journal.size(), 0);  // 1 entered, 2 done
  struct Frame {
    std::size_t index;
    std::vector<std::string> refs;
    std::size_t next = 0;
  };
  for (std::size_t start = 0; start < journal.size(); ++start) {
    const auto* first = journal_if<DeferredEquate>(&journal[start]);
    if (!first || mark[start] != 0) continue;
    if (auto it = single.find(first->name); it == single.end() || it->second != start) continue;
    std::vector<Frame> stack;
    auto enter = [&](std::size_t i) {
      const auto& d = journal_get<DeferredEquate>(journal[i]);
      mark[i] = 1;
      stack.push_back({i, referenced_names(state, d.value(), d.site)});
    };
    enter(start);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.refs.size()) {
        const auto it = single.find(f.refs[f.next++]);
        if (it != single.end() && mark[it->second] == 0) enter(it->second);
        continue;
      }
      const auto& d = journal_get<DeferredEquate>(journal[f.index]);
      mark[f.index] = 2;
      state.scope = d.site.scope;
      replay_equate(state, d.site, d.name, d.value(), round);
      stack.pop_back();
    }
  }
}

std::optional<std::int32_t> builtin_g2(Dialect d) {
  if (d == Dialect::Devpac2) return 42;
  if (d == Dialect::Devpac3 || d == Dialect::Brainstorm) return 43;
  return std::nullopt;
}

}  // namespace

AsmExpr rewrite_for_replay(PassState& state, const AsmExpr& source, const DefinitionSite& site,
                           ReplayRound& round) {
  AsmExpr out = source.clone();
  const bool l_prefix = gnu_local_labels(state.settings);
  const std::int64_t yes = true_value(state);
  // Nodes still to rewrite; a string-index node comes back once its index
  // operand is rewritten, and the operands of a string search are read as
  // strings first.
  struct Task {
    AsmExpr* node;
    enum { Plain, StringOperand, IndexDone } mode;
  };
  std::vector<Task> work{{&out, Task::Plain}};
  while (!work.empty()) {
    const Task task = work.back();
    work.pop_back();
    AsmExpr& e = *task.node;
    if (task.mode == Task::IndexDone) {
      const AsmValue index = expr::evaluate(eval_context(state, site), *e.left);
      std::int64_t code = 0;
      if (const StringCapture* c = captured_string(site, e); c && c->value && index.is_absolute())
        code = strlit::char_at(*c->value, index.value);
      replace_with_number(e, code);
      continue;
    }
    if (task.mode == Task::StringOperand) {
      if (binary_is(e, BinaryOp::StrConcat)) {
        if (e.right) work.push_back({e.right.get(), Task::StringOperand});
        if (e.left) work.push_back({e.left.get(), Task::StringOperand});
        continue;
      }
      if (auto literal = captured_string_operand(site, e)) {
        e = std::move(*literal);
        continue;
      }
    }
    switch (e.kind) {
      case ExprKind::Symbol:
      case ExprKind::LocalSymbol: {
        if (const StringCapture* c = captured_string(site, e); c && c->value) {
          replace_with_number(e, strlit::value_as_number(*c->value));
          break;
        }
        const std::string name = e.kind == ExprKind::Symbol
                                     ? std::string(e.name)
                                     : symbol::qualify_local(site.scope, e.name, l_prefix);
        round.referenced.insert(name);
        if (round.is_affected(name)) {
          const SymbolEntry* entry = symbol::lookup(state.symbols, name);
          if (entry && entry->has_value && entry->section.is_absolute() &&
              !symbol::is_pending(state.symbols, name))
            replace_with_number(e, entry->value);
        } else if (const auto v = captured_number(site, e)) {
          replace_with_number(e, *v);
        }
        break;
      }
      case ExprKind::Unary:
      case ExprKind::HighWord:
      case ExprKind::LowByte:
        if (e.left) work.push_back({e.left.get(), Task::Plain});
        break;
      case ExprKind::Binary:
        if (binary_is(e, BinaryOp::StrIndex)) {
          // The character of a string variable: the variable as it was at
          // the site, the index as it reads now. The reversed form (an
          // item of a list) stays as written.
          if (e.left && e.right && is_name(*e.right)) {
            work.push_back({&e, Task::IndexDone});
            work.push_back({e.left.get(), Task::Plain});
          }
          break;
        }
        if (binary_is(e, BinaryOp::StrList)) {
          if (e.right) work.push_back({e.right.get(), Task::StringOperand});
          if (e.left) work.push_back({e.left.get(), Task::StringOperand});
          break;
        }
        if (e.right) work.push_back({e.right.get(), Task::Plain});
        if (e.left) work.push_back({e.left.get(), Task::Plain});
        break;
      case ExprKind::BuiltinName:
        if (e.func == BuiltinFunc::Defined) {
          if (round.defined.contains(e.name)) {
            replace_with_number(e, yes);
          } else if (round.is_affected(e.name)) {
            replace_with_number(e, 0);
          } else if (const auto v = captured_number(site, e)) {
            replace_with_number(e, *v);
          }
          break;
        }
        if (e.func == BuiltinFunc::Referenced) {
          const bool now =
              round.referenced.contains(e.name) || captured_referenced(site, e).value_or(false);
          replace_with_number(e, now ? yes : 0);
          break;
        }
        if (e.func == BuiltinFunc::Filesize) {
          const AsmValue v = expr::evaluate(eval_context(state, site), e);
          replace_with_number(e, v.is_absolute() ? v.value : 0);
          break;
        }
        [[fallthrough]];
      case ExprKind::BuiltinTexts:
      case ExprKind::BuiltinNone:
        if (const auto v = captured_number(site, e)) replace_with_number(e, *v);
        break;
      default:
        break;
    }
  }
  return out;
}

std::optional<DefinitionSite> refresh_site_files(
    PassState& state, const AsmExpr& e, const DefinitionSite& site,
    const std::vector<std::pair<std::string, std::uint8_t>>& include_dirs) {
  const bool same = site.include_dirs.size() == include_dirs.size() &&
                    std::equal(site.include_dirs.begin(), site.include_dirs.end(),
                               include_dirs.begin(), [](const auto& a, const auto& b) {
                                 return includes::paths_equal(a.first, b.first);
                               });
  if (same || !state.inputs.fs) return std::nullopt;
  std::vector<std::string> names;
  std::vector<const AsmExpr*> stack{&e};
  while (!stack.empty()) {
    const AsmExpr* x = stack.back();
    stack.pop_back();
    if (x->kind == ExprKind::BuiltinName && x->func == BuiltinFunc::Filesize)
      names.emplace_back(x->name);
    if (x->right) stack.push_back(x->right.get());
    if (x->left) stack.push_back(x->left.get());
  }
  if (names.empty()) return std::nullopt;
  DefinitionSite fresh = site;
  refresh_file_sizes(*state.inputs.fs, site.file_name, {}, include_dirs, names, fresh.file_sizes);
  return fresh;
}

AsmValue evaluate_for_replay(PassState& state, const AsmExpr& e, const DefinitionSite& site,
                             ReplayRound& round) {
  const std::optional<DefinitionSite> fresh =
      refresh_site_files(state, e, site, round.include_dirs);
  const DefinitionSite& at = fresh ? *fresh : site;
  const AsmExpr rewritten = rewrite_for_replay(state, e, at, round);
  return expr::evaluate(eval_context(state, at), rewritten);
}

bool replay_equate(PassState& state, const DefinitionSite& site, std::string_view name,
                   const AsmExpr& value, ReplayRound& round) {
  const std::int32_t sequence = ++round.definitions;
  const std::optional<DefinitionSite> fresh =
      refresh_site_files(state, value, site, round.include_dirs);
  const DefinitionSite& at = fresh ? *fresh : site;
  const AsmExpr rewritten = rewrite_for_replay(state, value, at, round);
  const EvalContext ctx = eval_context(state, at);
  const AsmValue v = expr::evaluate(ctx, rewritten);
  const bool relocatable =
      v.kind == AsmValue::Kind::Relocatable && v.section.kind != SymbolSection::External;
  if (!v.is_absolute() && !relocatable) return false;
  round.defined.insert(std::string(name));
  symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(v.value),
                        v.is_absolute() ? SymbolSection::absolute() : v.section, value.start,
                        value.end);
  // A value the layout moves goes back on the tape, ordered where its
  // site stands and, among the definitions of one site, as replayed.
  if (const auto terms =
          site.fixed_location ? std::nullopt : expr::relocatable_terms(ctx, rewritten)) {
    EquatePlace place;
    place.key = site.section_kind == 3
                    ? SectionKey::extra(site.section_index)
                    : SectionKey{static_cast<std::int16_t>(site.section_kind), 0};
    place.location = site.location;
    place.items = site.tape_items;
    place.in_offset = site.in_offset;
    record_layout_equate(state, name, *terms, place, site.name_pool_mark,
                         static_cast<std::uint32_t>(sequence));
  }
  return true;
}

void replay_definitions(PassState& state, AsmDiagnosticSink& sink) {
  // 1. A journal of labels and include directories holds nothing to run.
  const bool anything = std::any_of(state.pending.begin(), state.pending.end(), [](const auto& p) {
    return !journal_holds<LabelDefinition>(p) &&
           !journal_holds<IncludeDirectory>(p);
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
    return journal_holds<DeferredReservationDef>(p) ||
           journal_holds<ReptCount>(p);
  });
  if (!counts && r.affected.empty() && !r.structural) {
    state.scope = saved_scope;
    state.pending = std::move(journal);
    return;
  }
  const bool referenced_test = r.uses_referenced();
  if (referenced_test) {
    for (const PendingDefinition& p : journal)
      if (const auto* rept = journal_if<DeferredRept>(&p))
        for (std::string& n : r.rept_names(*rept)) r.affected.insert(std::move(n));
  }
  r.close();

  // 9-10. The affected names in byte order, and their values now.
  std::vector<std::string> names(r.affected.begin(), r.affected.end());
  std::sort(names.begin(), names.end());
  const std::size_t limit = journal.size() + names.size();
  std::vector<SnapshotEntry> previous = snapshot_of(state.symbols, names);
  const LayoutTape& tape = tape_of(state);

  resolve_in_dependence_order(state, journal, r.affected);

  // 11. Rounds over the whole journal in order, until a round leaves the
  // affected names as the round before did.
  bool converged = false;
  // The replayed equates record themselves on the tape again.
  const bool rerecords = std::any_of(journal.begin(), journal.end(), [](const auto& p) {
    if (const auto* d = journal_if<DeferredEquate>(&p)) return !d->site.fixed_location;
    if (const auto* r = journal_if<DeferredRept>(&p)) return !r->site.fixed_location;
    return false;
  });
  for (std::size_t pass = 0; pass <= limit; ++pass) {
    state.rept_checks.clear();
    if (rerecords) tape::forget_equates_of(tape_of(state), r.affected);
    ReplayRound round;
    round.include_dirs = state.base_include_dirs;
    round.affected = &r.affected;
    // The built-in symbols a pass starts with, for the affected names.
    if (const auto g2 = builtin_g2(state.settings.dialect); g2 && r.affected.contains("__G2")) {
      symbol::define_symbol(state.symbols, "__G2", *g2, SymbolSection::absolute(), 0, 0);
      round.defined.insert("__G2");
    }
    for (const auto& [name, value] : state.defines) {
      if (!r.affected.contains(name)) continue;
      symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(value),
                            SymbolSection::absolute(), 0, 0);
      round.defined.insert(name);
    }
    for (const PendingDefinition& p : journal) {
      if (const auto* l = journal_if<LabelDefinition>(&p)) {
        const std::string name = label_definition_name(tape, *l);
        if (r.affected.contains(name) && l->entry)
          symbol::restore_info(state.symbols, name, *l->entry);
        if (l->current_pass)
          round.defined.insert(name);
        else
          round.defined.erase(name);
      } else if (const auto* dir = journal_if<IncludeDirectory>(&p)) {
        round.include_dirs.emplace_back(dir->path, dir->flag);
      } else if (const auto* d = journal_if<DeferredEquate>(&p)) {
        if (r.affected.contains(d->name)) {
          state.scope = d->site.scope;
          replay_equate(state, d->site, d->name, d->value(), round);
        } else if (referenced_test) {
          // Only its references count: they answer later tests.
          rewrite_for_replay(state, d->value(), d->site, round);
        }
      } else if (const auto* rept = journal_if<DeferredRept>(&p)) {
        const std::vector<std::string> defined = r.rept_names(*rept);
        const bool runs = referenced_test || body_has_macro_or_incdir(*rept->body) ||
                          std::any_of(defined.begin(), defined.end(),
                                      [&](const std::string& n) { return r.affected.contains(n); });
        if (runs) replay_rept(state, *rept, sink, round);
      } else if (const auto* res = journal_if<DeferredReservationDef>(&p)) {
        const AsmValue v = evaluate_for_replay(state, res->count, res->site, round);
        if (res->index < state.deferred_reservations.size()) {
          DeferredReservation& entry = state.deferred_reservations[res->index];
          entry.state = v.is_absolute() ? 0 : 1;
          entry.count = v.is_absolute() ? static_cast<std::uint64_t>(v.value) : 0;
        }
      } else if (const auto* c = journal_if<ReptCount>(&p)) {
        ReptCheck check;
        check.pass1_count = c->pass1_count;
        check.count = evaluate_for_replay(state, c->count, c->site, round);
        check.context = c->context;
        check.names = c->names;
        check.marks = c->marks;
        check.start = c->start;
        check.end = c->end;
        state.rept_checks.push_back(std::move(check));
      }
    }
    for (const std::string& n : names) {
      if (round.defined.contains(n)) continue;
      symbol::undefine(state.symbols, n);
      LayoutTape& t = tape_of(state);
      tape::forget_equates(t.equates, t.pool, n);
    }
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

  // 12. The journal goes back unchanged for the next call; what the
  // replay itself journalled is dropped.
  state.scope = saved_scope;
  state.pending = std::move(journal);
}

}  // namespace asm_core::encoder
