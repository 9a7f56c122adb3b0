// Repeat, conditional, macro and message directives: the IF family, REPT,
// REPEAT ... UNTIL, WHILE, IRP and IRPC, MACRO definitions, MEXIT, GOTO,
// FAIL and ERROR, ASSERT, PRINT, and the instruction kinds that go on to
// the instruction handler.
//
// Every decision that can change with symbol values (a branch taken, a
// loop that goes on) is written to the trace of the pass: the round is
// final only when the layout pass took the same decisions as the probe.
#include <algorithm>

#include "asm-core/layout.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/setstr_state.hpp"
#include "asm-core/strlit.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

// Iterations 0 to 9999 can run. Both loops test for the limit before they push a frame, so the
// error path has nothing to pop.
constexpr std::uint32_t kLoopLimit = 10000;
// A count of exactly 1048576 is still accepted. One more is reported as too large and then handled
// as zero repetitions.
constexpr std::int64_t kDirectiveBlocksReptLimit = 0x100000;
constexpr std::uint32_t kDepthLimit = 32;

// An empty string counts as no digits, because all_of alone would answer true for it.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Builds the key the symbol table uses before asking it. Local spellings are joined to the current
// scope, so the answer for the same name can change after the scope has moved on; a plain name is
// looked up as written.
bool ifd_name_defined(PassState& state, std::string_view name) {
  std::string key;
  if (!name.empty() && name.front() == '.') {
    // The dot is dropped before qualifying, so ".loop" is looked up as "loop" under the scope.
    key = symbol::qualify_local(state.scope, name.substr(1), false);
  } else if ((name.size() > 1 && name.back() == '$' &&
              is_digits(name.substr(0, name.size() - 1))) ||
             (name.size() > 2 && name.substr(0, 2) == "L?" && is_digits(name.substr(2))) ||
             (name.size() > 2 && name.substr(0, 2) == "@@" &&
              state.settings.dialect == Dialect::Turboasm)) {
    // These forms keep their full spelling: "12$" and "L?3" go in whole. A name starting with "@@"
    // is local in the Turboasm dialect and a plain name in the others.
    key = symbol::qualify_local(state.scope, name, false);
  } else {
    key = std::string(name);
  }
  return symbol::is_defined(state.symbols, key);
}

// The text IFC, IFNC, IFB and IFNB compare: once a SETSTR has run in the
// pass, a bracketed name ("[name]", not inside quotes) stands for the text
// of the variable of that name in the current scope.
std::string condition_text(const PassState& state, std::string_view text) {
  // Without a SETSTR in this pass the text is compared as written, brackets included.
  if (!state.setstr_in_pass || !state.shared_state) return std::string(text);
  const std::string_view whole = state.inputs.whole_text;
  // Membership is decided by address, not by content. A text that lies outside the source buffer
  // is passed with an empty view, since the characters around it cannot be found in the whole
  // text.
  const bool inside = text.data() >= whole.data() && text.data() < whole.data() + whole.size();
  const auto name = parser::strip_brackets(text, inside ? whole : std::string_view{});
  if (!name) return std::string(text);
  // The pointer found below refers to variables reached through this guard. The returned string is
  // built before the guard goes out of scope, so callers hold no reference into the shared table.
  parser::SetstrGuard g(*state.shared_state);
  if (const StringValue* v = parser::lookup_string_var(g->string_vars, *name, state.scope))
    return strlit::text_of(*v);
  return std::string(text);
}

// Works in two stages: tests on names and texts are answered first and need no expression, then
// the sign tests share one evaluation. For a value of 0 the zero, non-negative and non-positive
// tests hold and the other three fail.
bool evaluate_condition(PassState& state, const Condition& c, bool layout) {
  switch (c.tag) {
    case cond_tag::kDefined:
      return ifd_name_defined(state, c.text);
    case cond_tag::kNotDefined:
      return !ifd_name_defined(state, c.text);
    case cond_tag::kMacroDefined:
      return state.macros.is_macro_name(c.text);
    case cond_tag::kMacroNotDefined:
      return !state.macros.is_macro_name(c.text);
    case cond_tag::kTextEqual:
      return condition_text(state, c.text) == condition_text(state, c.text2);
    case cond_tag::kTextDiffer:
      return condition_text(state, c.text) != condition_text(state, c.text2);
    case cond_tag::kBlank:
      // Spaces are trimmed first, so an argument made of spaces counts as blank, and so does a
      // bracketed variable that holds only spaces.
      return lib::trim_spaces(condition_text(state, c.text)).empty();
    case cond_tag::kNotBlank:
      return !lib::trim_spaces(condition_text(state, c.text)).empty();
    default:
      break;
  }
  if (!c.expr) return false;
  const AsmValue v = expr::evaluate(directive_context(state, layout), *c.expr);
  // An unresolved or relocatable value fails all six numeric tests. The zero test and the non-zero
  // test then both select the else branch; one is not the opposite of the other here.
  if (!v.is_absolute()) return false;
  switch (c.tag) {
    case cond_tag::kZero:
      return v.value == 0;
    case cond_tag::kNonZero:
      return v.value != 0;
    case cond_tag::kPositive:
      return v.value > 0;
    case cond_tag::kNonNegative:
      return v.value >= 0;
    case cond_tag::kNegative:
      return v.value < 0;
    case cond_tag::kNonPositive:
      return v.value <= 0;
    default:
      return false;
  }
}

// The context stack as the REPT checks compare it: frames without their
// child counters.
ContextStack context_prefix(const PassState& state, std::size_t frames) {
  // The frame count is clamped to the stack's present size, so a larger number yields the whole
  // stack.
  ContextStack out(state.expansion_stack.begin(),
                   state.expansion_stack.begin() +
                       static_cast<std::ptrdiff_t>(std::min(frames, state.expansion_stack.size())));
  // Child counters grow while statements run. Clearing them lets two visits to the same place
  // compare equal.
  for (ExpansionFrame& f : out) f.children = 0;
  return out;
}

// Pass 2 notes how each branch and iteration went, once a REPT of the
// probe pass waits for its check: a REPT that pass 2 did not reach the
// same way is not judged by the count it would have had.
void record_outcome(PassState& state, bool layout, bool outcome) {
  if (!layout || !state.loop_check) return;
  // The key is the whole current stack, so callers must record while the iteration's own frame is
  // still pushed. A second outcome in the same context replaces the first.
  state.context_set.insert_or_assign(context_prefix(state, state.expansion_stack.size()),
                                     static_cast<std::uint8_t>(outcome ? 1 : 0));
}

// The probe pass's open branch or iteration, while its statements run.
struct ConditionMark {
  // Scope guard around the running statements: the constructor pushes a mark and the destructor
  // pops it, also on an early return. Marks must nest strictly, since the destructor removes
  // whatever is last; a copy would pop a mark that belongs to someone else, hence the deleted copy
  // operations.
  PassState& state;
  bool active;
  ConditionMark(PassState& s, bool layout, bool outcome, bool wanted = true)
      : state(s), active(!layout && wanted) {
    // Only the stack depth is stored, not the frames. journal_rept_count turns it into frames
    // while the enclosing expansions are still on the stack.
    if (active) state.condition_marks.emplace_back(state.expansion_stack.size(), outcome ? 1 : 0);
  }
  ~ConditionMark() {
    if (active) state.condition_marks.pop_back();
  }
  ConditionMark(const ConditionMark&) = delete;
  ConditionMark& operator=(const ConditionMark&) = delete;
};

void run_conditional(PassState& state, const AsmStatement& s, bool layout,
                     AsmDiagnosticSink& sink) {
  // The condition is evaluated once, and the recorded outcome, the trace, the mark and the branch
  // all use that answer. The chosen body can redefine the symbols tested, so a second evaluation
  // could disagree.
  const bool outcome = evaluate_condition(state, s.extra().condition, layout);
  record_outcome(state, layout, outcome);
  record_trace(
      state, layout,
      TraceCondition{s.span_start, s.span_end, outcome ? std::uint8_t{1} : std::uint8_t{0}});
  const ConditionMark mark(state, layout, outcome);
  // Diagnostics are stored per branch and only those of the taken one go out, so a mistake in
  // skipped source stays silent.
  error::emit_all(sink, outcome ? s.extra().then_diagnostics : s.extra().else_diagnostics);
  const auto& branch = outcome ? s.extra().body : s.extra().else_body;
  // GOTO sets a target only inside an expansion, so only there does the branch need the runner
  // that handles jumps.
  if (state.expansion_depth > 0) {
    run_with_goto(state, branch, layout, sink);
  } else {
    run_body(state, branch, layout, sink);
  }
}

// Returns no value when the count is not an absolute number, and the caller then repeats zero
// times. The probe pass stays quiet about it because a forward reference may still resolve; the
// layout pass reports it.
std::optional<std::int64_t> rept_count_from(PassState& state, const AsmValue& v, bool layout,
                                            const AsmStatement& s, AsmDiagnosticSink& sink) {
  if (v.is_absolute()) return v.value;
  if (layout) {
    if (v.kind == AsmValue::Kind::Error) {
      statement_error(state, sink, DiagnosticCategory::ExprError, s, std::string(v.message));
    } else {
      statement_error(state, sink, DiagnosticCategory::MacroError, s,
                      "forward REPT count must resolve to an absolute integer");
    }
  }
  return std::nullopt;
}

// A REPT whose body emits is checked after pass 2: the count the probe
// pass used must be the count the replayed definitions give.
void journal_rept_count(PassState& state, const AsmStatement& s,
                        std::optional<std::int64_t> known) {
  ReptCount c;
  c.start = s.span_start;
  c.end = s.span_end;
  // Inside an expansion the check reports at the line that started it, as
  // the expansion's own diagnostics do: the innermost frame with a span.
  if (state.expansion_depth > 0) {
    // Searches from the innermost frame outwards. A frame whose start is not below its end carries
    // no source position and is passed over; if none has one, the statement's own span stays.
    for (auto f = state.expansion_stack.rbegin(); f != state.expansion_stack.rend(); ++f) {
      if (f->start >= f->end) continue;
      c.start = f->start;
      c.end = f->end;
      break;
    }
  }
  // The caller must have checked that the statement has a count expression. The journal keeps its
  // own clone together with the values captured at this place, so later changes to a symbol do not
  // alter what the replay reads.
  c.count = s.value()->clone();
  c.site = capture_site(state);
  capture_values(state, *s.value(), c.site);
  capture_string_refs(state, *s.value(), c.site);
  c.pass1_count = known;
  c.context = context_prefix(state, state.expansion_stack.size());
  expr::referenced_symbols(*s.value(), state.scope, gnu_local_labels(state.settings), c.names);
  for (const auto& [frames, outcome] : state.condition_marks)
    c.marks.emplace_back(context_prefix(state, frames), outcome);
  state.pending.emplace_back(std::move(c));
  // From here on record_outcome stores the branches of the layout pass, which the comparison with
  // the marks above relies on.
  state.loop_check = true;
}

// Evaluates the count, chooses how the replay or the trace will learn of this REPT, then limits
// the count and runs the body. The journal entry has to be made before the body runs, because the
// body may change the very symbols the count and the definitions read.
void run_rept(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  // Outside a deferred body the probe pass journals the count with the
  // values it looks up, for the replay to evaluate it as it stands here.
  const bool outside = !state.deferred_body;
  const AsmValue v =
      s.value() ? expr::evaluate(directive_context(state, layout), *s.value()) : AsmValue::absolute(0);
  const auto known = rept_count_from(state, v, layout, s, sink);
  // An unknown count runs the body zero times. In a journalled definition block the unresolved
  // flag makes the replay's seed step pick the block up later.
  const std::int64_t raw = known.value_or(0);
  // A body that only defines things is journalled for the replay, which
  // runs it again once the names it uses have their replayed values. Its
  // statements outlive the pass (an expansion's statements are kept for
  // it). A body that emits is journalled as a count to check, unless it
  // emits nothing: then the round's traces must agree on whether it ran.
  std::optional<std::size_t> deferred;
  // A REPT nested in a journalled body gets no entry of its own. If its count is unknown it only
  // raises a flag, which finish adds to the outer entry, so the outer block is replayed.
  if (!layout && !outside) {
    if (!known) state.deferred_unresolved = true;
  } else if (!layout && s.value() && is_definition_only(s) &&
             list_is_definition_only(state, s.extra().body)) {
    DeferredRept d;
    d.unresolved = !known;
    d.start = s.span_start;
    d.end = s.span_end;
    d.count = s.value()->clone();
    d.file_name = state.inputs.current_file_name;
    d.source_text = state.inputs.current_text;
    d.body = &s.extra().body;
    d.site = capture_site(state);
    capture_values(state, *s.value(), d.site);
    capture_string_refs(state, *s.value(), d.site);
    capture_body_values(state, s.extra().body, d.site);
    // An index is kept instead of a pointer: running the body can append to the journal, and a
    // growing vector would move the entry.
    deferred = state.pending.size();
    state.pending.emplace_back(std::move(d));
    state.deferred_body = true;
    state.deferred_unresolved = false;
  } else if (outside && list_is_definition_only(state, s.extra().body) &&
             !std::all_of(s.extra().body.begin(), s.extra().body.end(),
                          [](const AsmStatement& b) { return is_definition_only(b); })) {
    // This branch has no test for the probe pass, so both passes write the entry and their traces
    // can be compared. A count of 3 writes 1; a count of 0, a negative one or an unknown one
    // writes 0.
    record_trace(state, layout,
                 TraceCondition{s.span_start, s.span_end,
                                static_cast<std::uint8_t>(known && raw >= 1 ? 1 : 0)});
  } else if (!layout && outside && s.value()) {
    journal_rept_count(state, s, known);
  }
  // Negative counts repeat nothing: -3 becomes 0.
  std::int64_t count = raw <= 0 ? 0 : raw;
  if (count > kDirectiveBlocksReptLimit) {
    statement_error(state, sink, DiagnosticCategory::MacroError, s, "REPT count too large");
    count = 0;
  }
  // Must run on each way out once an entry was journalled. If deferred_body stayed set, later
  // REPTs would be taken for nested ones and would not be journalled.
  const auto finish = [&] {
    if (!deferred) return;
    journal_get<DeferredRept>(state.pending[*deferred]).unresolved |= state.deferred_unresolved;
    state.deferred_body = false;
    state.deferred_unresolved = false;
  };
  // The projected total of statements is judged before the first repetition, so a REPT that is
  // refused leaves no partial output.
  if (count > 0 &&
      !admit_projected_repeats(
          state, projected_repeat_statements(state, s, static_cast<std::uint64_t>(count), false),
          s.span_start, s.span_end, sink)) {
    finish();
    return;
  }
  ++state.rept_depth;
  // The loop is left with break, not return, so that rept_depth is lowered again and finish still
  // runs.
  for (std::int64_t i = 0; i < count; ++i) {
    // The counter moves between repetitions, not before the first: three repetitions raise it
    // twice.
    if (i > 0) ++state.macros.invocation_counter;
    if (!charge_repeat_statements(state, s.extra().body.size(), s.span_start, s.span_end, sink))
      break;
    run_body(state, s.extra().body, layout, sink);
    // The request is not cleared here, so the enclosing bodies see it too and stop in turn.
    if (stop_requested(state)) {
      record_expansion_context(state, layout);
      break;
    }
  }
  --state.rept_depth;
  finish();
}

// A loop iteration's frame is flagged: its iteration number counts the
// loop's iterations, not statements of a list.
void push_frame(PassState& state, std::uint64_t i, const AsmStatement& s) {
  ExpansionFrame f;
  f.iteration = i;
  f.flag = 1;
  // Only a loop outside any expansion gives its frame a source span. Inside an expansion, the
  // search for a reporting position goes on to an outer frame.
  if (state.expansion_depth == 0) {
    f.start = s.span_start;
    f.end = s.span_end;
  }
  state.expansion_stack.push_back(f);
}

// The body runs before the condition is tested, so it runs at least once. Each iteration has its
// own frame, which every exit after the push must pop.
void run_repeat_until(PassState& state, const AsmStatement& s, bool layout,
                      AsmDiagnosticSink& sink) {
  for (std::uint32_t i = 0;; ++i) {
    if (i == kLoopLimit) {
      statement_error(state, sink, DiagnosticCategory::MacroError, s,
                      "REPEAT … UNTIL iteration limit exceeded");
      return;
    }
    if (!charge_repeat_statements(state, s.extra().body.size(), s.span_start, s.span_end, sink))
      return;
    push_frame(state, i, s);
    {
      // The first iteration depends on no decision, so it sets no mark; from the second on, the
      // body runs because the condition let the loop continue.
      const ConditionMark mark(state, layout, true, i > 0);
      run_body(state, s.extra().body, layout, sink);
    }
    if (stop_requested(state)) {
      record_expansion_context(state, layout);
      state.expansion_stack.pop_back();
      return;
    }
    // A non-zero value, an evaluation error or a missing condition ends the loop. A value that is
    // neither an error nor absolute lets it continue, up to the iteration limit. With the
    // condition reading 0, 0, 1 the body runs three times.
    bool stop = false;
    if (s.value()) {
      const AsmValue v = expr::evaluate(directive_context(state, layout), *s.value());
      if (v.kind == AsmValue::Kind::Error) {
        if (layout)
          statement_error(state, sink, DiagnosticCategory::ExprError, s, std::string(v.message));
        stop = true;
      } else if (v.is_absolute()) {
        stop = v.value != 0;
      }
    } else {
      stop = true;
    }
    // Recorded before the pop, since the frame's iteration number tells one round's outcome from
    // the next. The outcome is inverted: 1 stands for going on.
    record_outcome(state, layout, !stop);
    record_trace(state, layout,
                 TraceCondition{s.span_start, s.span_end, static_cast<std::uint8_t>(stop ? 0 : 1)});
    state.expansion_stack.pop_back();
    if (stop) return;
  }
}

// Tests before each round, inside that round's frame, so the failing test that ends the loop is
// recorded as well: two rounds leave the trace 1, 1, 0. Unlike REPEAT, a value that is not
// absolute ends the loop.
void run_while(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  for (std::uint32_t i = 0;; ++i) {
    if (i == kLoopLimit) {
      statement_error(state, sink, DiagnosticCategory::MacroError, s,
                      "WHILE iteration limit exceeded");
      return;
    }
    push_frame(state, i, s);
    bool go = false;
    if (s.value()) {
      const AsmValue v = expr::evaluate(directive_context(state, layout), *s.value());
      if (v.kind == AsmValue::Kind::Error && layout) {
        statement_error(state, sink, DiagnosticCategory::ExprError, s, std::string(v.message));
      }
      go = v.is_absolute() && v.value != 0;
    }
    record_outcome(state, layout, go);
    record_trace(state, layout,
                 TraceCondition{s.span_start, s.span_end, static_cast<std::uint8_t>(go ? 1 : 0)});
    if (!go) {
      state.expansion_stack.pop_back();
      return;
    }
    // The charge follows the push here, so a refusal has to pop the frame before it returns.
    if (!charge_repeat_statements(state, s.extra().body.size(), s.span_start, s.span_end, sink)) {
      state.expansion_stack.pop_back();
      return;
    }
    {
      const ConditionMark mark(state, layout, true);
      run_body(state, s.extra().body, layout, sink);
      record_expansion_context(state, layout);
    }
    state.expansion_stack.pop_back();
    // Tested after the pop, so a stop request leaves the stack as the loop found it.
    if (stop_requested(state)) return;
  }
}

// The text of an IRP or IRPC body: from the line after the directive's own
// line to the end of the last body statement, with a line break in front.
std::string irp_body_text(const PassState& state, const AsmStatement& s) {
  if (s.extra().body.empty()) return {};
  const std::string_view text = state.inputs.current_text;
  // With the directive's line break at 7 and the last statement ending at 16, the nine characters
  // from 7 on become a line break plus the eight characters 8 to 15, and a closing line break is
  // added. A body that ends on the directive's own line gives an empty text.
  const std::size_t nl = text.find('\n', s.span_start);
  if (nl == std::string_view::npos) return {};
  const std::size_t end = std::min<std::size_t>(s.extra().body.back().span_end, text.size());
  if (end <= nl) return {};
  std::string out = "\n";
  out.append(text.substr(nl + 1, end - nl - 1));
  out.push_back('\n');
  return out;
}

// Builds the argument list, checks the size and statement budgets for the whole loop, then expands
// the body text once per argument. An empty list expands nothing.
void run_irp(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  const std::string body = irp_body_text(state, s);
  std::vector<std::string> arguments;
  if (kind_of(s) == StatementKind::Irp) {
    for (std::string_view a : s.extra().names) arguments.emplace_back(a);
  } else {
    // One repetition per UTF-8 character.
    const std::string_view str = s.extra().name2;
    for (std::size_t i = 0; i < str.size();) {
      std::size_t n = 1;
      // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three and 0xF0 four. Anything
      // below 0xC0, a stray continuation byte included, stands alone.
      const auto c = static_cast<unsigned char>(str[i]);
      if (c >= 0xF0)
        n = 4;
      else if (c >= 0xE0)
        n = 3;
      else if (c >= 0xC0)
        n = 2;
      // A sequence cut off by the end of the string is shortened to what is left. The length stays
      // at least 1, so the loop advances.
      n = std::min(n, str.size() - i);
      arguments.emplace_back(str.substr(i, n));
      i += n;
    }
  }
  // The product saturates at the largest value instead of wrapping round, which would make a huge
  // expansion look small. The test for an empty list also keeps the division from dividing by
  // zero.
  const std::uint64_t size = arguments.empty() ? 0
                             : body.size() > UINT64_MAX / arguments.size()
                                 ? UINT64_MAX
                                 : body.size() * arguments.size();
  // The two checks answer in opposite senses: the first must return false and the second true for
  // the expansion to start.
  if (!check_expansion_budget(state, size, s.span_start, s.span_end, sink) &&
      admit_projected_repeats(state, projected_repeat_statements(state, s, arguments.size(), true),
                              s.span_start, s.span_end, sink)) {
    ++state.rept_depth;
    for (const std::string& argument : arguments) {
      if (stop_requested(state)) break;
      // Notes the counter each repetition starts from, so a difference between the passes shows in
      // the trace.
      record_trace(state, layout, TraceCounter{state.macros.invocation_counter});
      expand_irp_text(state, macro_::expand_invocation(state.macros, body, s.name(), argument),
                      s.span_start, s.span_end, layout, sink);
    }
    --state.rept_depth;
  }
  // At the outermost level no enclosing expansion is left that could hold the target of a GOTO
  // still pending.
  if (state.expansion_depth == 0) report_pending_goto(state, s.span_start, s.span_end, sink);
}

void run_print(PassState& state, const AsmStatement& s, bool layout) {
  // Printing belongs to the probe pass, so the layout pass does not repeat the line.
  if (layout) return;
  EvalContext ctx = directive_context(state, layout);
  ctx.backward_labels = {};
  ctx.forward_labels = {};
  ctx.section_number = 0;
  ctx.flags = kFlagEncoderSwitch;
  std::string line;
  for (const PrintItem& item : s.extra().print_items) {
    if (item.is_text) {
      line.append(item.text);
      continue;
    }
    // An item without an expression, or one whose value is not absolute, prints as 0.
    std::int64_t v = 0;
    if (item.expr) {
      const AsmValue value = expr::evaluate(ctx, *item.expr);
      if (value.is_absolute()) v = value.value;
    }
    // The format is searched for letters only; a width in it has no effect, and hex wins when both
    // letters occur. The value is 64 bits wide, so -1 prints as sixteen F digits in hex.
    const bool hex = item.format.find_first_of("xX") != std::string_view::npos;
    const bool unsigned_dec = item.format.find_first_of("uU") != std::string_view::npos;
    if (hex) {
      line += fmt::format("{:X}", static_cast<std::uint64_t>(v));
    } else if (unsigned_dec) {
      line += fmt::format("{}", static_cast<std::uint64_t>(v));
    } else {
      line += fmt::format("{}", v);
    }
  }
  // The finished line is queued with the other hook calls and not written out here.
  state.hook_calls.emplace_back(HookText{std::move(line)});
}

void run_fail(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  if (state.recorder) return;
  const std::string message = fmt::format("fail: {}", s.name());
  // The flag on the statement makes it an error in the Gas dialect alone; elsewhere the dialect's
  // own setting decides between an error and the message policy.
  const bool as_error = dialect_pass_flags_for(state.settings.dialect).fail_is_error ||
                        (s.flag == 1 && state.settings.dialect == Dialect::Gas);
  if (as_error) {
    statement_error(state, sink, DiagnosticCategory::DirectiveIgnored, s, message);
  } else {
    statement_by_policy(state, sink, DiagnosticCategory::DirectiveIgnored, s, message);
  }
}

void run_assert(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  if (state.recorder) return;
  const bool strict = dialect_pass_flags_for(state.settings.dialect).assert_switch;
  // Each expression is judged by itself, so a failed one does not keep the rest from being
  // checked.
  for (const AsmExpr& e : s.extra().items) {
    const AsmValue v = expr::evaluate(directive_context(state, layout), e);
    if (!v.is_absolute()) {
      // In the probe pass an expression may still wait for a forward label, so only the layout
      // pass complains.
      if (layout) {
        statement_by_policy(state, sink, DiagnosticCategory::DirectiveDropped, s,
                            "assert: expression could not be evaluated");
      }
      continue;
    }
    if (v.value != 0) continue;
    if (strict) {
      statement_error(state, sink, DiagnosticCategory::DirectiveDropped, s, "assertion failed");
    } else {
      statement_by_policy(state, sink, DiagnosticCategory::DirectiveDropped, s, "assert failure");
    }
  }
}

}  // namespace

void run_instruction(PassState& state, const AsmStatement& s, bool layout,
                     AsmDiagnosticSink& sink) {
  const bool track = dialect_pass_flags_for(state.settings.dialect).record_instruction_starts;
  // Read before the handler runs, because emitting the instruction moves the offset past its
  // start.
  const std::uint32_t offset = track ? section::current_offset(state.sections) : 0;
  const std::uint32_t saved_mask = state.settings.switch_mask;
  // A marked instruction is handled with all switches masked off. The mask is put back whether or
  // not the handler accepted the statement, so the following ones see the old settings.
  if (kind_of(s) == StatementKind::MarkedInstruction) state.settings.switch_mask = 0;
  const bool handled = handle_instruction_statement(state, s, layout, sink);
  state.settings.switch_mask = saved_mask;
  if (handled && track) section::current(state.sections).word_sites.push_back(offset);
}

bool stop_requested(const PassState& state) {
  // MEXIT, a pending GOTO and the expansion latch all end running bodies the same way. This is a
  // pure query: whoever deals with the request must clear it.
  return state.mexit_requested || state.goto_target.has_value() || state.expansion_latch;
}

void run_body(PassState& state, const std::vector<AsmStatement>& body, bool layout,
              AsmDiagnosticSink& sink) {
  for (const AsmStatement& s : body) {
    run_statement_in_file(state, s, layout, sink);
    // Tested after each statement: the one that raised the request is completed and the rest of
    // the list is skipped.
    if (stop_requested(state)) return;
  }
}

bool label_is_macro_call(const PassState& state, const AsmStatement& s) {
  // A word alone on a line parses as a label. With a macro INIT defined, "INIT" is a call while
  // "INIT:" stays a label, as the character right after the name decides.
  if (kind_of(s) != StatementKind::LabelsOnly || !s.label.present() || s.label.name.empty()) {
    return false;
  }
  if (!state.macros.is_defined(s.label.name)) return false;
  const std::string_view text = state.inputs.current_text;
  return !(s.label.end < text.size() && text[s.label.end] == ':');
}

// Takes the body as source text, not as parsed statements, since parameters are filled in when the
// macro is called. The name comes from the directive or else from the label in front; without
// either, nothing is defined.
void define_macro(PassState& state, const AsmStatement& s, bool, AsmDiagnosticSink&) {
  std::string_view name = s.extra().macro_name;
  if (name.empty() && s.label.present()) name = s.label.name;
  if (name.empty()) return;
  const std::string_view text = state.inputs.current_text;
  std::string body;
  if (s.braced) {
    const std::size_t a = std::min<std::size_t>(s.extra().open_end, text.size());
    const std::size_t b = std::min<std::size_t>(s.extra().close_start, text.size());
    if (a < b && !lib::trim_spaces(text.substr(a, b - a)).empty()) {
      body = std::string(text.substr(a, b - a));
      const char c = body.front();
      // Text right after the brace would stand in the first column and read as a label, so "{nop}"
      // is stored as a space, "nop" and a line break. If the first statement does have a label,
      // the text keeps its column.
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' &&
          !(s.extra().body.empty() ? false : s.extra().body.front().label.present())) {
        body.insert(body.begin(), ' ');
      }
      if (body.back() != '\n') body.push_back('\n');
    }
  } else if (!s.extra().body.empty()) {
    const std::size_t first = std::min<std::size_t>(s.extra().body.front().span_start, text.size());
    const std::size_t last = std::min<std::size_t>(s.extra().body.back().span_end, text.size());
    const std::size_t nl1 = text.rfind('\n', first == 0 ? 0 : first - 1);
    std::size_t start = (nl1 == std::string_view::npos || first == 0) ? 0 : nl1 + 1;
    // Rounds the end up to whole lines. If the last statement ends at 40 between line breaks at 30
    // and 45, the end first falls back to 31, which is too early, and then moves to 46. If it ends
    // just past a line break at 39, the end stays 40.
    const std::size_t nl2 = last == 0 ? std::string_view::npos : text.rfind('\n', last - 1);
    std::size_t end = nl2 == std::string_view::npos || nl2 < start ? last : nl2 + 1;
    if (end < last) {
      // The last statement's own line ends after it.
      const std::size_t after = text.find('\n', last);
      end = after == std::string_view::npos ? text.size() : after + 1;
    }
    // Lines the parser makes no statement of (in gas a label line such as
    // \name\()_loop: before the parameter is known) still belong to the
    // body: it runs from the line after the MACRO line to the ENDM line.
    const std::size_t open_line = text.find('\n', std::min<std::size_t>(s.span_start, text.size()));
    if (open_line != std::string_view::npos && open_line + 1 < start) start = open_line + 1;
    std::size_t close = std::min<std::size_t>(s.span_end, text.size());
    // The closing line's own line break is skipped so that the search finds the one before it.
    // With the block ending at 60 and line breaks at 52 and 59, the body may reach 53, where the
    // closing line starts.
    if (close > 0 && text[close - 1] == '\n') --close;
    const std::size_t close_nl = close == 0 ? std::string_view::npos : text.rfind('\n', close - 1);
    if (close_nl != std::string_view::npos && close_nl + 1 > end && close_nl + 1 <= close)
      end = close_nl + 1;
    if (start < end) body = std::string(text.substr(start, end - start));
  }
  AsmMacro m;
  m.body = std::move(body);
  for (std::string_view p : s.extra().names) m.params.emplace_back(p);
  for (const auto& d : s.extra().defaults) {
    m.defaults.push_back(d ? std::optional<std::string>(std::string(*d)) : std::nullopt);
  }
  // Only statements directly in the body are looked at; a LOCAL inside a nested block is not
  // collected here.
  for (const AsmStatement& b : s.extra().body) {
    if (kind_of(b) == StatementKind::Local) {
      for (const std::string& n : b.extra().texts) m.locals.push_back(n);
    }
  }
  std::string file = state.inputs.current_file_name;
  // The span can be mapped through the line table only when the current text is the whole source
  // itself, which is decided by comparing buffer addresses. In other texts the offsets mean
  // something else, and the current file name is kept.
  if (state.inputs.current_text.data() == state.inputs.whole_text.data() &&
      s.span_start < s.span_end && state.line_table) {
    if (auto f = error::file_name_at(*state.line_table, s.span_start); f && !f->empty()) {
      file = std::move(*f);
    }
  }
  m.defined_in = file;
  m.style = macro_style_for(state.settings.dialect);
  // The two tables fold case differently: file names are stored under the lower-case name, the set
  // of macro names holds upper case. Lookups must fold the same way.
  state.macro_files.insert_or_assign(lib::to_lower_ascii(name), file);
  state.macros.define(name, std::move(m));
  state.macro_names.insert(lib::to_upper_ascii(name));
}

// Sends the statement to its handler by kind; kinds not listed are ignored without a message.
// MEXIT and GOTO move nothing themselves: they leave a request in the state, which the running
// bodies and loops notice.
void run_block_directive(PassState& state, const AsmStatement& s, bool layout,
                         AsmDiagnosticSink& sink) {
  using K = StatementKind;
  switch (kind_of(s)) {
    case K::Conditional:
      run_conditional(state, s, layout, sink);
      return;
    case K::Rept:
      run_rept(state, s, layout, sink);
      return;
    case K::RepeatUntil:
      run_repeat_until(state, s, layout, sink);
      return;
    case K::While:
      run_while(state, s, layout, sink);
      return;
    case K::Irp:
    case K::Irpc:
      run_irp(state, s, layout, sink);
      return;
    case K::Print:
      run_print(state, s, layout);
      return;
    case K::Fail:
      run_fail(state, s, sink);
      return;
    case K::Assert:
      run_assert(state, s, layout, sink);
      return;
    case K::Mexit:
      if (state.expansion_depth > 0) {
        state.mexit_requested = true;
      } else {
        statement_by_policy(state, sink, DiagnosticCategory::ParserHeuristic, s,
                            "MEXIT/EXITM outside macro expansion");
      }
      return;
    case K::Goto:
      if (state.expansion_depth > 0) {
        state.goto_target = std::string(s.name());
      } else {
        statement_by_policy(state, sink, DiagnosticCategory::ParserHeuristic, s,
                            fmt::format("GOTO {} outside macro expansion", s.name()));
      }
      return;
    case K::MacroCall:
      // Checked before the call, so a macro that calls itself without end stops here with a
      // message when the depth reaches 32, and does not exhaust the stack.
      if (state.expansion_depth >= kDepthLimit) {
        statement_error(state, sink, DiagnosticCategory::MacroError, s,
                        fmt::format("macro '{}' exceeded recursion limit of {}",
                                    s.extra().macro_name, kDepthLimit));
        return;
      }
      // The call runs in both passes, but an unknown name is reported in the layout pass alone, so
      // the message appears once.
      if (!run_macro_call(state, s, s.extra().macro_name, s.extra().names, layout, sink) &&
          layout) {
        statement_error(state, sink, DiagnosticCategory::MacroError, s,
                        fmt::format("undefined macro '{}'", s.extra().macro_name));
      }
      return;
    case K::LabelsOnly:
      if (label_is_macro_call(state, s)) {
        if (state.expansion_depth >= kDepthLimit) {
          error::report_error_owned(
              sink, DiagnosticCategory::MacroError, state.inputs.current_file_name, s.label.start,
              s.label.end, fmt::format("macro '{}' exceeded recursion limit", s.label.name));
          return;
        }
        // Called this way a macro gets no arguments, as the line holds nothing but its name. The
        // result can be ignored because label_is_macro_call has already found the definition.
        run_macro_call(state, s, s.label.name, {}, layout, sink);
      }
      return;
    case K::Instruction:
    case K::MarkedInstruction:
      run_instruction(state, s, layout, sink);
      return;
    default:
      return;
  }
}

}  // namespace asm_core::encoder
