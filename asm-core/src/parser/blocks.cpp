// Block bodies: conditional blocks with ELSE and ELSEIF chains (both
// branches kept, the parse-time knowledge settled at ENDC), the brace form
// of conditionals, REPT/IRP/IRPC, REPEAT and brace bodies, macro bodies.
#include <fmt/format.h>

#include "parser/internal.hpp"

namespace asm_core::parser {
namespace {

using DC = DiagnosticCategory;

// What the parser knows at one point of the source: string and name values, OPSYN words, register
// aliases, macro and label names, and the label scope. A branch is parsed from such a state and
// may have to be undone, merged or adopted at its end.
struct DefState {
  StringVarMap vars;
  NameValueMap values;
  std::vector<std::pair<std::string, std::string>> opsyn;
  std::vector<std::pair<std::string, std::uint8_t>> aliases;
  MacroNames macros;
  LabelSet labels;
  std::string scope;
  bool scope_pending = false;
  std::string last;
};

DefState snapshot(Parser& p) {
  DefState s;
  if (p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    s.vars = g->string_vars;
    s.values = g->name_values;
  }
  s.opsyn = p.opsyn_aliases;
  s.aliases = p.register_aliases;
  s.macros = p.macro_names;
  // Labels are settled before labels_defined is copied, as restore also does before it overwrites
  // the set.
  settle_labels(p);
  s.labels = p.labels_defined;
  s.scope = p.label_scope;
  s.scope_pending = p.scope_pending;
  s.last = p.last_global_label;
  return s;
}

// Puts a snapshot back but leaves scope_pending alone; the callers set it themselves, because its
// value depends on how the branches ended. With with_macros false the macro names also stay, for a
// caller that assigns the merged set afterwards.
void restore(Parser& p, const DefState& s, bool with_macros) {
  if (p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    g->string_vars = s.vars;
    g->name_values = s.values;
  }
  p.opsyn_aliases = s.opsyn;
  p.register_aliases = s.aliases;
  if (with_macros) p.macro_names = s.macros;
  settle_labels(p);
  p.labels_defined = s.labels;
  p.label_scope = s.scope;
  // Under the other dialects the last global label simply stays the one read last, whichever
  // branch it stood in.
  if (p.on(syn::kEasyrider)) p.last_global_label = s.last;
}

// Keeps only the entries the present state holds with the same value.
void narrow(Parser& p, DefState& start) {
  // Used after a branch that may or may not be taken. If start holds X="a" and Y="b" and the
  // branch sets X="c" and a new Z, then X goes, Y stays and Z is not added: what is left holds on
  // both paths.
  if (p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    boost::unordered::erase_if(start.vars, [&](const auto& e) {
      auto it = g->string_vars.find(e.first);
      return it == g->string_vars.end() || !(it->second == e.second);
    });
    boost::unordered::erase_if(start.values, [&](const auto& e) {
      auto it = g->name_values.find(e.first);
      return it == g->name_values.end() || it->second != e.second;
    });
  }
  std::erase_if(start.opsyn, [&](const auto& e) {
    for (const auto& c : p.opsyn_aliases)
      if (c == e) return false;
    return true;
  });
}

// Union of two sets. It builds a new set instead of adding to one of the operands, because
// snapshots share these sets through their pointers and must not see later names. Either operand
// may be null.
MacroNames merge_names(const MacroNames& a, const MacroNames& b) {
  if (a == b || !b) return a;
  auto m = std::make_shared<KnownNames>(a ? *a : KnownNames{});
  for (const auto& n : *b) m->insert(n);
  return m;
}

// (code, index): 0 ELSE, 1 ELSEIF with an operand, 2 END, 255 none.
std::pair<std::uint8_t, std::uint64_t> peek_block_keyword(Parser& p) {
  // A pure look ahead: the position is put back before returning, and complaints about labels go
  // to a scratch sink, since the same labels are parsed again for real later and would be reported
  // twice.
  const std::uint64_t save = p.pos;
  AsmDiagnosticSink scratch = error::new_sink(error::default_policy());
  for (;;) {
    if (current(p).kind == K::NumericLabelDef) {
      advance(p);
      continue;
    }
    const std::uint64_t before = p.pos;
    // No label, or one that moved nothing, ends the search; the second test keeps the loop from
    // running for ever.
    if (!parse_label_field(p, scratch) || p.pos == before) break;
  }
  // The index is that of the dot when the keyword has one, so a caller that walks to it still has
  // to step over the dot.
  const std::uint64_t index = p.pos;
  if (current(p).kind == K::Dot) advance(p);
  std::uint8_t code = 255;
  const AsmToken& w = current(p);
  // A word followed by a colon is a label, even one spelled like a keyword.
  if (w.kind == K::Identifier && peek(p, 1).kind != K::Colon) {
    const std::string u = upper_ascii(w.text);
    // ELSEIF or ELIF with nothing after it on the line counts as a plain ELSE, code 0; with an
    // operand it is code 1.
    if (u == "ENDC" || u == "ENDIF")
      code = 2;
    else if (u == "ELSE" || u == "ELSEC")
      code = 0;
    else if (u == "ELSEIF" || u == "ELIF")
      code = ends_line(peek(p, 1)) ? 0 : 1;
  }
  p.pos = save;
  return {code, code == 255 ? 0 : index};
}

// One ELSEIF with its test, its statements and the diagnostics raised inside it. The sink is its
// own, so that the messages travel with the arm into the tree.
struct Arm {
  std::unique_ptr<AsmExpr> expr;
  std::vector<AsmStatement> statements;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
};

}  // namespace

// Tells a caller what block keyword the line holds, without moving the parser: the code, the
// source text after the keyword, and the labels before it written out again as source. Nothing is
// returned when the line has no such keyword.
std::optional<BlockKeywordProbe> probe_block_keyword(Parser& p) {
  const auto [code, index] = peek_block_keyword(p);
  if (code == 255) return std::nullopt;
  std::uint64_t word = index;
  if (word < p.tokens.size() && p.tokens[word].kind == K::Dot) ++word;
  if (word >= p.tokens.size()) return std::nullopt;
  BlockKeywordProbe out;
  out.code = code;
  // The token's end is held to the source size, because substr throws when its start lies past the
  // end.
  const std::uint32_t rest =
      std::min<std::uint32_t>(p.tokens[word].end, static_cast<std::uint32_t>(p.source.size()));
  out.rest = p.source.substr(rest);
  const std::uint64_t save = p.pos;
  AsmDiagnosticSink scratch = error::new_sink(error::default_policy());
  while (p.pos < index) {
    const AsmToken& t = current(p);
    if (t.kind == K::NumericLabelDef) {
      out.labels += fmt::format("{}: ", t.label_number);
      advance(p);
      continue;
    }
    const std::uint64_t before = p.pos;
    const auto label = parse_label_field(p, scratch);
    if (!label || p.pos == before) break;
    // A local name stored without its dot gets it back, so a local "loop" is written ".loop: " and
    // a numeric label 1 is written "1: ".
    if (label->is_local && !label->name.starts_with('.')) out.labels += '.';
    out.labels += label->name;
    out.labels += ": ";
  }
  p.pos = save;
  return out;
}

// On true the depth has been raised and the caller owes the matching decrement. On false the depth
// is as before, the error is reported and the rest of the line is skipped.
bool enter_block(Parser& p, AsmDiagnosticSink& sink) {
  if (p.block_depth + 1 > kBlockDepthLimit) {
    err_at(sink, p, DC::SyntaxError, current(p), "block nesting too deep");
    skip_to_end_of_line(p);
    return false;
  }
  ++p.block_depth;
  return true;
}

// Reads from the line after IF to ENDC. Every branch starts from the same state. The condition's
// value is 0 for false, 1 for true and 2 for undecided; a false branch is parsed with dead_depth
// raised. At the end the parser adopts the state of the branch known to be taken, or else the
// start state cut down to what the undecided branches left unchanged.
void parse_conditional(Parser& p, Condition c, AsmDiagnosticSink& sink, bool in_macro_body,
                       AsmStatement& out) {
  skip_to_end_of_line(p);
  out.kind = stmt_kind::kConditional;
  ++p.cond_depth;
  if (p.cond_depth > kCondDepthLimit) {
    const AsmToken& t = current(p);
    AsmDiagnostic d = error::make_error(DC::ExprError, p.file_name, t.start, t.end,
                                        "conditional nesting too deep");
    // The error goes to the parser's own list and to the caller's sink, so the first emit copies
    // and only the last one may move.
    error::emit(p.diagnostics, d);
    error::emit(sink, std::move(d));
    --p.cond_depth;
    out.payload().condition = std::move(c);
    return;
  }
  std::optional<DefState> start;
  std::optional<DefState> taken_end;
  std::optional<bool> taken_pending;
  MacroNames merged;
  bool have_merged = false;
  bool scope_uncertain = false;
  std::uint8_t value = 2;
  // In a macro body nothing can be decided before expansion: start stays empty, which turns off
  // all the saving and restoring below, and the value stays 2.
  if (!in_macro_body) {
    start = snapshot(p);
    value = eval_condition(p, c, sink);
  }
  bool any_undecided = value == 2;
  bool taken_closed = false;
  AsmDiagnosticSink then_sink = error::new_sink(error::default_policy());
  AsmDiagnosticSink else_sink = error::new_sink(error::default_policy());
  std::vector<AsmStatement> then_list, else_list;
  std::vector<Arm> arms;
  int branch = 0;  // 0 THEN, 1 last arm, 2 ELSE
  std::uint8_t current_value = value;
  bool current_dead = false;
  bool arm_nonzero = false;
  if (value == 0) {
    ++p.dead_depth;
    current_dead = true;
  }
  // Looked up anew at each call, because adding an arm may move the vector's elements and leave a
  // kept reference dangling.
  auto list = [&]() -> std::vector<AsmStatement>& {
    return branch == 0 ? then_list : branch == 1 ? arms.back().statements : else_list;
  };
  auto branch_sink = [&]() -> AsmDiagnosticSink& {
    return branch == 0 ? then_sink : branch == 1 ? arms.back().sink : else_sink;
  };
  // Ends the branch being read: leaves the dead region, records what the branch did to the state,
  // and, unless the block ends here, rewinds to the start state for the next branch. Dead branches
  // contribute nothing.
  auto close_branch = [&](bool at_end) {
    if (current_dead) {
      --p.dead_depth;
      current_dead = false;
    }
    if (start && !taken_closed && current_value != 0) {
      if (current_value == 1) {
        // This branch is certain, so its final state is the one the block ends with. The pending
        // scope is kept apart because restore does not handle it.
        taken_end = snapshot(p);
        taken_pending = p.scope_pending;
      } else {
        // This branch is only possible. Values it changed are dropped from the start state, and
        // the labels and macros it added go into the "seen" sets, not the defined ones.
        narrow(p, *start);
        settle_labels(p);
        for (const NameKey& k : p.labels_defined)
          if (!start->labels.contains(k)) p.labels_seen.insert(k);
        if (p.macro_names)
          for (const auto& n : *p.macro_names)
            if (!start->macros || !start->macros->contains(n)) p.macros_defined.insert(n);
        if (p.label_scope != start->scope || p.scope_pending) scope_uncertain = true;
      }
      // The merge begins with the names known at the start and gathers those of each branch that
      // is not dead.
      merged = merge_names(have_merged ? merged : start->macros, p.macro_names);
      have_merged = true;
    }
    // A later branch is dead once a test is known to hold. That includes an arm with a nonzero
    // test after an undecided one: for IF undecided, ELSEIF 1, ELSE, the arm has value 2, yet ELSE
    // can no longer be reached and gets 0.
    if (current_value == 1 || (branch == 1 && arm_nonzero)) taken_closed = true;
    if (!at_end && start) {
      restore(p, *start, true);
      p.scope_pending = scope_uncertain ? true : start->scope_pending;
    }
  };
  for (;;) {
    skip_newlines(p);
    if (current(p).kind == K::EndOfInput) {
      report_unterminated_block(p, sink, "unterminated IF block — ENDC/ENDIF expected");
      close_branch(true);
      break;
    }
    auto [code, index] = peek_block_keyword(p);
    if (code != 255 && index > p.pos) {
      // Labels before the keyword belong to the branch it closes.
      if (current(p).kind == K::NumericLabelDef) {
        if (auto s = parse_line(p, sink, in_macro_body)) list().push_back(std::move(*s));
        continue;
      }
      AsmStatement lead;
      lead.kind = stmt_kind::kLeadingLabels;
      lead.span_start = current(p).start;
      lead.span_end = current(p).end;
      bool first = true;
      while (p.pos < index) {
        const std::uint64_t before = p.pos;
        auto l = parse_label_field(p, branch_sink());
        if (!l || p.pos == before) break;
        if (first)
          lead.label = *l;
        else
          lead.payload().extra_labels.push_back(*l);
        // Labels in a dead branch or a macro body are kept in the tree but not recorded in the
        // parser. Where the number of runs is open, the deferred form records them and the scope
        // is marked pending.
        if (!in_macro_body && p.dead_depth == 0) {
          auto rec = p.deferred_depth > 0 ? record_label_deferred : record_label;
          rec(p, l->name, l->is_local, first);
          if (first && !l->is_local && p.on(syn::kEasyrider)) {
            if (p.deferred_depth == 0)
              p.last_global_label = std::string(l->name);
            else
              p.scope_pending = true;
          }
        }
        first = false;
      }
      list().push_back(std::move(lead));
      continue;
    }
    if (code == 255) {
      const std::uint64_t before = p.pos;
      if (auto s = parse_line(p, branch_sink(), in_macro_body)) list().push_back(std::move(*s));
      // A line that consumed nothing is forced on by one token, or the loop would not end.
      if (p.pos == before) advance(p);
      continue;
    }
    if (current(p).kind == K::Dot) advance(p);
    const AsmToken& word = current(p);
    advance(p);
    if (code == 2) {
      close_branch(true);
      break;
    }
    close_branch(false);
    if (code == 0) {
      // After a false IF the ELSE is 1, after a true one 0, and after an undecided one 2.
      current_value = taken_closed ? 0 : any_undecided ? 2 : 1;
      if (current_value == 0) {
        ++p.dead_depth;
        current_dead = true;
      }
      branch = 2;
      continue;
    }
    // ELSEIF with its expression.
    if (p.byte(syn::kDevpacVersion) == 0 && word.text.size() == 6)
      policy_at(sink, p, DC::DirectiveIgnored, word, "ELSEIF is not in GenST v1 (Devpac ST v1)");
    // The test is read after close_branch has restored the start state, so it does not see values
    // set in the branch above it.
    Arm arm;
    arm.expr = std::make_unique<AsmExpr>(parse_binary(p, 0, sink));
    expect_end_of_statement(p, sink);
    arm_nonzero = false;
    if (!start) {
      current_value = 2;
    } else {
      auto [ok, v] = eval_const(p, *arm.expr, nullptr, then_sink);
      if (ok) {
        current_value = (v == 0 || taken_closed) ? 0 : any_undecided ? 2 : 1;
        arm_nonzero = v != 0;
      } else {
        // From here on a later test that is true makes its arm possible, not certain.
        current_value = taken_closed ? 0 : 2;
        any_undecided = true;
      }
    }
    if (current_value == 0) {
      ++p.dead_depth;
      current_dead = true;
    }
    arms.push_back(std::move(arm));
    branch = 1;
  }
  if (start) {
    // Macro names are left out of both restores and set below from the merge.
    if (taken_end) {
      restore(p, *taken_end, false);
      p.scope_pending = taken_pending.value_or(false);
    } else {
      restore(p, *start, false);
      p.scope_pending = scope_uncertain ? true : start->scope_pending;
    }
    p.macro_names = have_merged ? merged : start->macros;
  }
  std::vector<AsmStatement> carried = std::move(else_list);
  std::vector<AsmDiagnostic> carried_diags = std::move(else_sink.records);
  // The chain is folded from the last arm to the first into nested conditionals: IF a, ELSEIF b,
  // ELSE becomes IF a whose else body is one statement, IF b, with the ELSE lines as its own else
  // body.
  for (auto it = arms.rbegin(); it != arms.rend(); ++it) {
    AsmStatement s;
    s.kind = stmt_kind::kConditional;
    s.payload().condition.tag = cond_tag::kNonZero;
    s.payload().condition.expr = std::move(it->expr);
    s.payload().body = std::move(it->statements);
    s.payload().then_diagnostics = std::move(it->sink.records);
    s.payload().else_body = std::move(carried);
    s.payload().else_diagnostics = std::move(carried_diags);
    carried.clear();
    carried.push_back(std::move(s));
    carried_diags.clear();
  }
  --p.cond_depth;
  out.payload().condition = std::move(c);
  out.payload().body = std::move(then_list);
  out.payload().then_diagnostics = std::move(then_sink.records);
  out.payload().else_body = std::move(carried);
  out.payload().else_diagnostics = std::move(carried_diags);
}

// ENDM closes the block as well as ENDR, with or without a dot in front. The closing word is
// consumed; at the end of input the statements read so far are returned along with the error.
std::vector<AsmStatement> parse_rept_body(Parser& p, AsmDiagnosticSink& sink, bool in_macro_body) {
  std::vector<AsmStatement> body;
  for (;;) {
    skip_newlines(p);
    const std::uint64_t at = p.pos;
    const std::size_t k = current(p).kind == K::Dot ? 1 : 0;
    if (is_ident(peek(p, k), "ENDR") || is_ident(peek(p, k), "ENDM")) {
      for (std::size_t i = 0; i <= k; ++i) advance(p);
      return body;
    }
    if (current(p).kind == K::EndOfInput) {
      report_unterminated_block(p, sink, "unterminated REPT/IRP block — ENDR expected");
      return body;
    }
    auto s = parse_line(p, sink, in_macro_body);
    if (s) {
      body.push_back(std::move(*s));
    } else if (current(p).kind == K::EndOfInput) {
      report_unterminated_block(p, sink, "unterminated REPT/IRP block — ENDR expected");
      return body;
    } else if (p.pos == at) {
      // Nothing was read and nothing consumed: returning here keeps the loop from spinning on the
      // same token.
      return body;
    }
  }
}

// Returns the body with the UNTIL expression. When the block is not closed or the parser cannot
// move on, the expression is the number 1.
std::pair<std::vector<AsmStatement>, AsmExpr> parse_repeat_body(Parser& p, AsmDiagnosticSink& sink,
                                                                bool in_macro_body) {
  std::vector<AsmStatement> body;
  auto fail = [&] {
    report_unterminated_block(p, sink, "unterminated REPEAT block — UNTIL expected");
    return std::pair{std::move(body), number_at(1, current(p))};
  };
  for (;;) {
    skip_newlines(p);
    const AsmToken& t = current(p);
    if (t.kind == K::Identifier) {
      const std::string u = upper_ascii(t.text);
      if (u == "UNTIL" || u == "UNTILEQ" || u == "UNTILNE" || u == "UNTILLT" || u == "UNTILGT" ||
          u == "UNTILLE" || u == "UNTILGE") {
        advance(p);
        AsmExpr c = parse_binary(p, 0, sink);
        if (accept(p, K::Comma)) c = parse_binary(p, 0, sink);
        return {std::move(body), std::move(c)};
      }
    }
    if (t.kind == K::EndOfInput) return fail();
    const std::uint64_t at = p.pos;
    auto s = parse_line(p, sink, in_macro_body);
    if (s) {
      body.push_back(std::move(*s));
    } else if (current(p).kind == K::EndOfInput) {
      return fail();
    } else if (p.pos == at) {
      return {std::move(body), number_at(1, current(p))};
    }
  }
}

// Reads "{ … }", where the brace may stand on a later line. The offsets open_end and close_start
// enclose the source text between the braces; braced stays false when no brace was found.
BlockBody parse_brace_block(Parser& p, AsmDiagnosticSink& sink, bool macro) {
  BlockBody b;
  skip_newlines(p);
  if (current(p).kind != K::LBrace) {
    if (current(p).kind == K::EndOfInput) p.had_fatal = true;
    err_at(sink, p, DC::SyntaxError, current(p), "'{' expected");
    return b;
  }
  b.braced = true;
  b.open_end = current(p).end;
  advance(p);
  for (;;) {
    skip_newlines(p);
    if (current(p).kind == K::EndOfInput) {
      p.had_fatal = true;
      err_at(sink, p, DC::SyntaxError, current(p),
             macro ? "unclosed macro body — '}' expected" : "unclosed brace block — '}' expected");
      b.close_start = current(p).start;
      return b;
    }
    if (current(p).kind == K::RBrace) {
      b.close_start = current(p).start;
      advance(p);
      return b;
    }
    const std::uint64_t at = p.pos;
    auto s = parse_line(p, sink, macro);
    if (s) {
      b.statements.push_back(std::move(*s));
    } else if (p.pos == at || current(p).kind == K::EndOfInput) {
      b.close_start = current(p).start;
      return b;
    }
  }
}

// Brace blocks of loops count against the same depth limit as conditionals. Past the limit the
// block is not read and an empty body is returned.
std::vector<AsmStatement> parse_nested_brace_block(Parser& p, AsmDiagnosticSink& sink,
                                                   bool in_macro_body) {
  ++p.cond_depth;
  if (p.cond_depth > kCondDepthLimit) {
    const AsmToken& t = current(p);
    AsmDiagnostic d = error::make_error(DC::ExprError, p.file_name, t.start, t.end,
                                        "conditional nesting too deep");
    error::emit(p.diagnostics, d);
    error::emit(sink, std::move(d));
    --p.cond_depth;
    return {};
  }
  BlockBody b = parse_brace_block(p, sink, in_macro_body);
  --p.cond_depth;
  return std::move(b.statements);
}

void parse_brace_conditional(Parser& p, Condition c, AsmDiagnosticSink& sink, bool in_macro_body,
                             AsmStatement& out) {
  ++p.cond_depth;
  if (p.cond_depth > kCondDepthLimit) {
    const AsmToken& t = current(p);
    AsmDiagnostic d = error::make_error(DC::ExprError, p.file_name, t.start, t.end,
                                        "conditional nesting too deep");
    error::emit(p.diagnostics, d);
    error::emit(sink, std::move(d));
    --p.cond_depth;
    // The conditional is dropped, but labels on its line still have a statement to belong to.
    out.kind = stmt_kind::kLabelsOnly;
    return;
  }
  // Skips what is left after the condition up to the brace. If the line ends first, the end of the
  // statement is consumed and the brace is looked for on the next lines.
  auto to_brace = [&] {
    while (!ends_line(current(p)) && current(p).kind != K::LBrace) advance(p);
    if (ends_line(current(p))) expect_end_of_statement(p, sink);
  };
  to_brace();
  std::optional<DefState> start;
  std::uint8_t value = 2;
  if (!in_macro_body) {
    start = snapshot(p);
    value = eval_condition(p, c, sink);
  }
  if (value == 0) ++p.dead_depth;
  BlockBody then_body = parse_brace_block(p, sink, in_macro_body);
  if (value == 0) --p.dead_depth;
  std::optional<DefState> then_end;
  if (!in_macro_body) then_end = snapshot(p);
  // Newlines are only looked past, not consumed, so without an ELSE the parser still stands right
  // after the closing brace.
  std::size_t i = 0;
  while (peek(p, i).kind == K::Newline) ++i;
  BlockBody else_body;
  if (is_ident(peek(p, i), "ELSE")) {
    // ELSE starts from the string values, name values and OPSYN words that held before THEN.
    // Labels and macro names are not rewound in this form.
    if (start) {
      if (p.setstr_state) {
        SetstrGuard g(*p.setstr_state);
        g->string_vars = start->vars;
        g->name_values = start->values;
      }
      p.opsyn_aliases = start->opsyn;
    }
    if (value == 1) ++p.dead_depth;
    skip_newlines(p);
    advance(p);
    to_brace();
    else_body = parse_brace_block(p, sink, in_macro_body);
    if (value == 1) --p.dead_depth;
  }
  if (start) {
    // A true condition brings back the state at the end of THEN. A false one without ELSE
    // statements brings back the start. In the remaining cases the present state stays, so a false
    // IF with a filled ELSE keeps what ELSE set.
    const DefState* pick = value == 1                                     ? &*then_end
                           : (value == 0 && else_body.statements.empty()) ? &*start
                                                                          : nullptr;
    if (pick) {
      if (p.setstr_state) {
        SetstrGuard g(*p.setstr_state);
        g->string_vars = pick->vars;
        g->name_values = pick->values;
      }
      p.opsyn_aliases = pick->opsyn;
    }
  }
  --p.cond_depth;
  out.kind = stmt_kind::kConditional;
  out.payload().condition = std::move(c);
  out.payload().body = std::move(then_body.statements);
  out.payload().else_body = std::move(else_body.statements);
}

BlockBody parse_macro_body(Parser& p, AsmDiagnosticSink& sink) {
  // What the body defines does not outlive it.
  StringVarMap vars;
  NameValueMap values;
  if (p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    vars = g->string_vars;
    values = g->name_values;
  }
  auto opsyn = p.opsyn_aliases;
  auto aliases = p.register_aliases;
  MacroNames macros = p.macro_names;
  BlockBody b;
  if (p.on(syn::kGenpc)) {
    if (current(p).kind != K::LBrace) expect_end_of_statement(p, sink);
    b = parse_brace_block(p, sink, true);
  } else {
    expect_end_of_statement(p, sink);
    for (;;) {
      skip_newlines(p);
      const std::size_t k = current(p).kind == K::Dot ? 1 : 0;
      // Only ENDM ends a macro here, while ENDR does not.
      if (is_ident(peek(p, k), "ENDM")) {
        for (std::size_t i = 0; i <= k; ++i) advance(p);
        break;
      }
      if (current(p).kind == K::EndOfInput) {
        report_unterminated_block(p, sink, "unterminated MACRO block — ENDM expected");
        break;
      }
      const std::uint64_t at = p.pos;
      auto s = parse_line(p, sink, true);
      if (s) {
        b.statements.push_back(std::move(*s));
      } else if (current(p).kind == K::EndOfInput) {
        report_unterminated_block(p, sink, "unterminated MACRO block — ENDM expected");
        break;
      } else if (p.pos == at) {
        break;
      }
    }
  }
  if (p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    g->string_vars = std::move(vars);
    g->name_values = std::move(values);
  }
  p.opsyn_aliases = std::move(opsyn);
  p.register_aliases = std::move(aliases);
  // Macro names are treated apart from the rest: if the set has grown while the body was read, the
  // new names are merged in and stay known.
  if (!macros || !p.macro_names || macros->size() >= p.macro_names->size())
    p.macro_names = macros ? macros : p.macro_names;
  else
    p.macro_names = merge_names(macros, p.macro_names);
  // A SETSTR or EQUR still waiting for its label at the end of the body must not attach itself to
  // the statement after the macro.
  p.pending_setstr.reset();
  p.alias_pending = false;
  return b;
}

}  // namespace asm_core::parser
