// Directive support: definition sites captured for the replay, counts
// that may follow the layout, deferred reservations, definition-only
// statement lists and include-path resolution.
//
// A site keeps what a definition looked at where it stood (scope, file,
// location, section, the values its symbols had), so that evaluating it
// later gives what it would have given in place once the layout moved.
#include "asm-core/layout.hpp"
#include "asm-core/source.hpp"
#include "asm-core/tape.hpp"
#include "directive_families.hpp"
#include "fs/file_system.hpp"

namespace asm_core::encoder {
namespace {

// These built-ins ask about a name rather than its value, so a count using one must be checked for
// separately from ordinary symbol references.
bool name_bearing(const AsmExpr& e) {
  return e.kind == ExprKind::BuiltinName &&
         (e.func == BuiltinFunc::Defined || e.func == BuiltinFunc::Referenced ||
          e.func == BuiltinFunc::Filesize);
}

// Visits every node iteratively (a source chooses the nesting depth).
template <class F>
void walk(const AsmExpr& root, F&& visit) {
  // The right child is pushed first so that the left one is popped first: a+b is visited as the
  // operator, then a, then b.
  std::vector<const AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    visit(*e);
    if (e->right) stack.push_back(e->right.get());
    if (e->left) stack.push_back(e->left.get());
  }
}

bool has_name_bearing_leaf(const AsmExpr& e) {
  bool found = false;
  walk(e, [&](const AsmExpr& x) { found = found || name_bearing(x); });
  return found;
}

bool carries_no_label(const AsmStatement& s) {
  return !s.label.present() && s.extra().extra_labels.empty();
}

// Tells whether a statement merely defines things and places nothing in a section. An unlisted
// kind counts as not definition-only, so a new kind stays on the cautious side until it is added
// here.
bool passes_definition_only(const PassState& state, const AsmStatement& s) {
  using K = StatementKind;
  switch (kind_of(s)) {
    case K::Equate:
    case K::Set:
    case K::Setstr:
    case K::Equr:
    case K::Opsyn:
    case K::MacroDef:
      return true;
    case K::Rept:
      // A label on the REPT would need an address, so it disqualifies the statement; otherwise the
      // answer is that of the body, nested REPTs included.
      return carries_no_label(s) && list_is_definition_only(state, s.extra().body);
    case K::Incdir:
      return carries_no_label(s);
    case K::LabelsOnly:
      // A lone label may turn out to be a macro call, whose expansion could hold anything.
      return !label_is_macro_call(state, s);
    case K::LeadingLabels:
      return true;
    default:
      return false;
  }
}

bool is_name(const AsmExpr& e) {
  return e.kind == ExprKind::Symbol || e.kind == ExprKind::LocalSymbol;
}

bool is_string_index(const AsmExpr& e) {
  return e.kind == ExprKind::Binary && static_cast<BinaryOp>(e.op) == BinaryOp::StrIndex;
}

// The string variable a name stands for at the site, looked up in the
// shared store under its lock.
std::optional<StringValue> site_string_var(const PassState& state, const AsmExpr& name,
                                           const DefinitionSite& site) {
  const auto& store = state.symbols.setstr_state;
  if (!store) return std::nullopt;
  // Held until the result has been built, so another thread cannot change the store during the
  // lookup.
  std::lock_guard lock(store->mutex);
  return store->find(name.name, site.scope, name.kind == ExprKind::LocalSymbol);
}

}  // namespace

// Records the values that the symbols and built-ins of an expression have at the site, each under
// its source span. A symbol that fails the test below gets no entry, which leaves it to be looked
// up at replay.
void capture_values(PassState& state, const AsmExpr& e, DefinitionSite& site) {
  EvalContext ctx;
  bool have_ctx = false;
  walk(e, [&](const AsmExpr& x) {
    if (x.kind == ExprKind::Symbol || x.kind == ExprKind::LocalSymbol) {
      const std::string name =
          x.kind == ExprKind::Symbol
              ? std::string(x.name)
              : symbol::qualify_local(site.scope, x.name, gnu_local_labels(state.settings));
      // Only a value this pass defined: a name defined further down still
      // holds the previous round's value here, and the layout pass reads
      // the value this pass gives it.
      const SymbolEntry* entry = symbol::lookup(state.symbols, name);
      // Labels inside a section are left out because their addresses can still move, and so are
      // pending symbols, whose value is not yet settled.
      if (entry && entry->has_value && entry->section.is_absolute() &&
          entry->defined_in_pass == state.symbols.pass_stamp &&
          !symbol::is_pending(state.symbols, name))
        site.values.push_back(ReferenceLogEntry{x.start, x.end, AsmValue::absolute(entry->value)});
    } else if (x.kind == ExprKind::BuiltinName || x.kind == ExprKind::BuiltinTexts ||
               x.kind == ExprKind::BuiltinNone) {
      // Built at the first built-in and reused for the rest; an expression without one does not
      // pay for it.
      if (!have_ctx) {
        ctx = eval_context(state, site);
        have_ctx = true;
      }
      site.values.push_back(ReferenceLogEntry{x.start, x.end, expr::evaluate(ctx, x)});
    }
  });
}

// Uses its own stack instead of walk because some subtrees must be skipped: the string operand of
// an index is looked up as a whole, not visited.
void capture_string_refs(PassState& state, const AsmExpr& e, DefinitionSite& site) {
  std::vector<const AsmExpr*> stack{&e};
  while (!stack.empty()) {
    const AsmExpr& x = *stack.back();
    stack.pop_back();
    if (is_name(x)) {
      if (auto v = site_string_var(state, x, site))
        site.strings.push_back(StringCapture{x.start, x.end, std::move(v)});
      continue;
    }
    // Recorded even when no string variable was found, so the empty capture says that there was
    // none at the site. A plain name, by contrast, is recorded only when it has one. The index on
    // the left may hold further references and is still visited.
    if (is_string_index(x) && x.right) {
      std::optional<StringValue> v;
      if (is_name(*x.right)) v = site_string_var(state, *x.right, site);
      site.strings.push_back(StringCapture{x.start, x.end, std::move(v)});
      if (x.left) stack.push_back(x.left.get());
      continue;
    }
    if (x.kind == ExprKind::BuiltinName && x.func == BuiltinFunc::Referenced) {
      // The answer is fixed now, since a later reference to the name could change it before the
      // replay.
      site.referenced.push_back(
          ReferencedAnswer{x.start, x.end, symbol::is_referenced(state.symbols, x.name)});
      continue;
    }
    if (x.right) stack.push_back(x.right.get());
    if (x.left) stack.push_back(x.left.get());
  }
}

void capture_body_values(PassState& state, const std::vector<AsmStatement>& body,
                         DefinitionSite& site) {
  // Nested bodies wait in a work list, so deep nesting does not use up the call stack.
  std::vector<const std::vector<AsmStatement>*> work{&body};
  while (!work.empty()) {
    const std::vector<AsmStatement>& list = *work.back();
    work.pop_back();
    for (const AsmStatement& s : list) {
      if (s.value()) {
        capture_values(state, *s.value(), site);
        capture_string_refs(state, *s.value(), site);
      }
      if (!s.extra().body.empty()) work.push_back(&s.extra().body);
    }
  }
}

// A deferred REPT runs in the file and text it stood in, under its
// site's label scope; the scope is the caller's again afterwards.
void replay_rept(PassState& state, const DeferredRept& r, AsmDiagnosticSink& sink,
                 ReplayRound& round) {
  // The scope and file name are kept as owned strings because the fields are overwritten next; the
  // text is just a view, so the source behind it must stay alive.
  const std::string scope = state.scope;
  std::string file = std::move(state.inputs.current_file_name);
  const std::string_view text = state.inputs.current_text;
  state.scope = r.site.scope;
  state.inputs.current_file_name = r.file_name;
  state.inputs.current_text = r.source_text;
  run_deferred_rept(state, r.count, *r.body, r.site, r.start, r.end, sink, round);
  state.inputs.current_text = text;
  state.inputs.current_file_name = std::move(file);
  state.scope = scope;
}

// Appends to the caller's list without clearing it or dropping duplicates.
void collect_symbol_name(const AsmExpr& e, std::vector<std::string>& names) {
  walk(e, [&](const AsmExpr& x) {
    if (name_bearing(x)) names.emplace_back(x.name);
  });
}

DefinitionSite capture_site(PassState& state) {
  DefinitionSite site;
  // A zero byte in the tape's name pool stamps where the site stands
  // among the labels and definitions recorded there.
  site.name_pool_mark = tape::pool_mark(tape_of(state));
  site.scope = state.scope;
  site.file_name = state.inputs.current_file_name;
  const SectionSet& set = state.sections;
  site.offset_value = set.offset_block ? *set.offset_block : set.offset_mirror;
  site.in_offset = set.offset_block.has_value();
  site.location = section::current_address(state.sections);
  // Kinds 0 to 2 are the standard sections and 3 stands for a named one; section_index has meaning
  // only with kind 3.
  site.section_kind = set.current_is_extra ? 3 : set.current_standard % 3;
  site.section_index = set.current_is_extra ? static_cast<std::uint16_t>(set.current_extra) : 0;
  site.numeric_label_mark = state.numeric_labels.size();
  site.tape_items = state.tape_length;
  site.file_sizes = state.file_sizes;
  site.include_dirs = state.include_dirs;
  return site;
}

// Evaluates a count in place and, if it may still change with the layout, attaches the site needed
// to evaluate it again. A count that is not absolute yields 0. In the layout pass, or where
// deferral is not allowed, the site stays empty.
DeferrableCount evaluate_deferrable_count(PassState& state, const AsmExpr& count, bool layout,
                                          bool deferral_allowed) {
  state.trace_recording = true;
  const bool capture = !layout && deferral_allowed &&
                       (expr::mentions_symbol(count) || expr::mentions_location(count) ||
                        has_name_bearing_leaf(count));
  const AsmValue v = expr::evaluate(directive_context(state, layout), count);
  DeferrableCount out;
  out.count = v.is_absolute() ? static_cast<std::uint32_t>(v.value) : 0;
  if (!capture) return out;
  // Comes before the two captures below, which use the scope stored in the site to resolve local
  // names.
  DefinitionSite site = capture_site(state);
  capture_values(state, count, site);
  capture_string_refs(state, count, site);
  out.site = std::move(site);
  return out;
}

// An empty list qualifies, as no statement in it objects.
bool list_is_definition_only(const PassState& state, const std::vector<AsmStatement>& statements) {
  for (const AsmStatement& s : statements) {
    if (!passes_definition_only(state, s)) return false;
  }
  return true;
}

void defer_reservation(PassState& state, std::uint8_t size, const AsmExpr& count,
                       std::uint32_t pass1_count, DefinitionSite site) {
  DeferredReservation r;
  r.count = pass1_count;
  // Read before the site is moved into the definition below.
  r.tape_item = site.tape_items;
  r.unit = unit_size(size);
  state.deferred_reservations.push_back(r);
  DeferredReservationDef d;
  // Links the definition to the reservation just pushed: the third one gets index 2. The
  // expression is cloned so the pending entry owns its copy.
  d.index = state.deferred_reservations.size() - 1;
  d.count = count.clone();
  d.site = std::move(site);
  state.pending.emplace_back(std::move(d));
}

std::optional<std::string> resolve_include_path(PassState& state, std::string_view path,
                                                std::optional<std::uint32_t> offset) {
  if (!state.inputs.fs) return std::nullopt;
  const std::string name = lib::normalize_separators(path);
  std::string base = state.inputs.current_file_name;
  // The offset can be mapped to a file only while the entry text itself is being read outside any
  // expansion; comparing the data pointers checks that it is the same buffer. The line table then
  // names the file that the position came from.
  if (base == state.inputs.entry_file_name && state.expansion_depth == 0 &&
      state.inputs.current_text.data() == state.inputs.whole_text.data() && offset &&
      *offset < state.inputs.whole_text.size() && state.line_table) {
    if (auto f = error::file_name_at(*state.line_table, *offset); f && !f->empty()) base = *f;
  }
  const std::string base_dir = lib::directory_of(base).value_or(".");
  const std::string main_dir = lib::directory_of(state.inputs.entry_file_name).value_or(".");
  std::vector<std::string> dirs;
  for (const auto& [d, flag] : state.include_dirs) dirs.push_back(d);
  if (auto hit =
          lib::find_include_file(*state.inputs.fs, base_dir, dirs, state.path_aliases, name)) {
    return hit;
  }
  // A second search starts from the entry file's directory. It is skipped when both directories
  // are the same, as it would repeat the first.
  if (!includes::paths_equal(base_dir, main_dir)) {
    return lib::find_include_file(*state.inputs.fs, main_dir, dirs, state.path_aliases, name);
  }
  return std::nullopt;
}

}  // namespace asm_core::encoder
