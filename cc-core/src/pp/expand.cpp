// Macro expansion. Recursion stops through hide sets: every token that an
// expansion of N produces carries N, and a token never expands a macro named
// in its own hide set or in the set of the expansion around it; a nesting
// limit of 256 rescans is the safety net. Each argument is expanded once per
// invocation however often its parameter occurs, and a budget of
// replacement tokens per top-level expansion bounds the work of inputs whose
// expansions multiply.
// __FILE__ and __LINE__ are the only macros computed here.
#include <fmt/format.h>

#include <algorithm>

#include "internal.hpp"

namespace cc_core::pp {

namespace {

using detail::is_punct;

void add_hide(std::vector<PpToken>& tokens, std::string_view name) {
  for (auto& t : tokens)
    if (!t.hides(name)) t.hide_set.push_back(name);
}

std::size_t skip_layout(const std::vector<PpToken>& tokens, std::size_t i) {
  while (i < tokens.size() &&
         (tokens[i].kind == PpTokenKind::Space || tokens[i].kind == PpTokenKind::Newline))
    ++i;
  return i;
}

// Counts a replacement of `produced` tokens against the run's budget; false
// (after one error per run) once the budget is spent, and the macro is then
// left unexpanded.
bool within_budget(PpState& s, std::size_t produced) {
  s.expansion_tokens += produced;
  if (s.expansion_tokens <= s.expansion_budget) return true;
  if (!s.budget_error_reported) {
    s.budget_error_reported = true;
    detail::error(s, s.current_file, s.current_line, 0,
                  fmt::format("macro expansion exceeds {} tokens; expansion stopped",
                              s.expansion_budget));
  }
  return false;
}
bool budget_spent(const PpState& s) { return s.expansion_tokens > s.expansion_budget; }

// An invocation whose arguments run out before its closing parenthesis;
// its arguments are taken as far as they go.
void report_unterminated(PpState& s, const CollectedArguments& args, std::string_view name) {
  if (!args.closed)
    detail::error(s, s.current_file, s.current_line, 0,
                  fmt::format("unterminated argument list invoking macro \"{}\"", name));
}

// Each expansion that starts outside every other has the whole budget: it
// bounds one runaway expansion, not the sum over a long unit.
void start_top_level(PpState& s) {
  s.expansion_tokens = 0;
  s.budget_error_reported = false;
}

PpToken file_token(const PpState& s) {
  return PpToken{"\"" + escape_file_name(s.current_file) + "\"", {}, PpTokenKind::StringLiteral};
}
PpToken line_token(const PpState& s) {
  return PpToken{std::to_string(s.current_line), {}, PpTokenKind::Number};
}

void trim_layout(std::vector<PpToken>& arg) {
  auto layout = [](const PpToken& t) {
    return t.kind == PpTokenKind::Space || t.kind == PpTokenKind::Newline;
  };
  std::size_t b = 0, e = arg.size();
  while (b < e && layout(arg[b])) ++b;
  while (e > b && layout(arg[e - 1])) --e;
  if (b == 0 && e == arg.size()) return;
  arg = std::vector<PpToken>(std::make_move_iterator(arg.begin() + static_cast<std::ptrdiff_t>(b)),
                             std::make_move_iterator(arg.begin() + static_cast<std::ptrdiff_t>(e)));
}

// The local conditional stack of an argument collection.
struct LocalCond {
  bool parent_active, active, taken, else_seen;
};

bool local_active(const std::vector<LocalCond>& st) {
  for (const auto& e : st)
    if (!e.active) return false;
  return true;
}

void local_directive(PpState& s, std::vector<LocalCond>& st, std::string_view name,
                     const std::vector<PpToken>& operand) {
  auto err = [&](std::string msg) { detail::error(s, s.current_file, s.current_line, 0, msg); };
  auto eval = [&]() {
    auto r = eval_if_expression(s, operand, false, s.current_line);
    if (r.error) {
      err(fmt::format("#if eval error: {}", *r.error));
      return false;
    }
    return r.value;
  };
  bool active = local_active(st);
  if (name == "if") {
    bool v = active && eval();
    st.push_back({active, v, v, false});
  } else if (name == "ifdef" || name == "ifndef") {
    std::string_view id;
    for (const auto& t : operand)
      if (t.kind == PpTokenKind::Identifier) {
        id = t.text;
        break;
      }
    bool defined = s.macros.find(id) != s.macros.end();
    bool v = active && (name == "ifdef" ? defined : !defined);
    st.push_back({active, v, v, false});
  } else if (name == "elif") {
    if (st.empty()) return err("#elif without #if");
    auto& top = st.back();
    if (top.else_seen) return err("#elif after #else");
    if (top.parent_active && !top.taken) {
      bool v = eval();
      top.active = v;
      top.taken = v;
    } else {
      top.active = false;
    }
  } else if (name == "else") {
    if (st.empty()) return err("#else without #if");
    auto& top = st.back();
    if (top.else_seen) return err("#else after #else");
    top.active = top.parent_active && !top.taken;
    top.else_seen = true;
  } else if (name == "endif") {
    if (st.empty()) return err("#endif without #if");
    st.pop_back();
  }
}

void take_trailing_invocations(PpState& s, const std::vector<PpToken>& tokens, Invocation& inv);

// An expansion may open an invocation that its replacement does not close
// (`#define k(x) j(x,` then `k(1) 2)`): its arguments go on in the tokens
// after the expansion. Those tokens, up to the parenthesis that closes it,
// are moved onto the end of the replacement so that the rescan sees the
// whole invocation; returns the index after the last token taken.
std::size_t take_open_arguments(const PpState& s, std::vector<PpToken>& body,
                                const std::vector<PpToken>& rest, std::size_t next,
                                const HideSet& hide) {
  std::vector<std::size_t> open;  // unmatched '(' of the body
  std::size_t first_call = SIZE_MAX;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (is_punct(body[k], ")")) {
      if (!open.empty()) open.pop_back();
      if (first_call != SIZE_MAX && (open.empty() || open.back() < first_call))
        first_call = SIZE_MAX;
      continue;
    }
    if (!is_punct(body[k], "(")) continue;
    open.push_back(k);
    if (first_call != SIZE_MAX) continue;
    std::size_t b = k;
    while (b > 0 && (body[b - 1].kind == PpTokenKind::Space ||
                     body[b - 1].kind == PpTokenKind::Newline))
      --b;
    if (b == 0 || body[b - 1].kind != PpTokenKind::Identifier) continue;
    const PpToken& name = body[b - 1];
    if (std::find(hide.begin(), hide.end(), std::string_view(name.text)) != hide.end()) continue;
    auto it = s.macros.find(std::string_view(name.text));
    if (it != s.macros.end() && it->second.params) first_call = k;
  }
  if (first_call == SIZE_MAX) return next;
  std::size_t needed = 0;
  for (auto k : open)
    if (k >= first_call) ++needed;
  // A directive line ends the taking: its directive still runs, and the
  // invocation left open is reported as unterminated.
  std::size_t i = next;
  bool line_start = false;
  std::size_t line_end = 0, body_at_line_end = 0;  // the last line feed taken
  while (needed > 0 && i < rest.size() && rest[i].kind != PpTokenKind::End) {
    const PpToken& t = rest[i];
    if (line_start && t.kind == PpTokenKind::Hash) {
      body.resize(body_at_line_end);
      return line_end;
    }
    if (t.kind == PpTokenKind::Newline) {
      line_start = true;
      line_end = i;
      body_at_line_end = body.size();
    } else if (t.kind != PpTokenKind::Space) {
      line_start = false;
    }
    if (is_punct(t, "(")) ++needed;
    else if (is_punct(t, ")")) --needed;
    body.push_back(rest[i++]);
  }
  return i;
}

// An object-like macro's replacement list with its `##` operators applied.
std::vector<PpToken> object_body(PpState& s, const MacroDef& def) {
  for (const auto& b : def.body)
    if (b.kind == PpTokenKind::HashHash) return substitute_arguments(s, def, {});
  return def.body;
}

}  // namespace

std::vector<PpToken> expand_macros(PpState& s, const std::vector<PpToken>& given,
                                   const HideSet& hide, std::uint32_t depth) {
  if (depth == 0 && hide.empty()) start_top_level(s);
  if (depth > 255) {
    if (!s.depth_error_reported) {
      s.depth_error_reported = true;
      detail::error(s, s.current_file, s.current_line, 0, "macro expansion depth limit exceeded");
    }
    return given;
  }
  // An expansion ending in a function-like macro's name followed by `(` in
  // the rest of the list puts that name back in the list in place of the
  // last token it consumed, so the name takes the parenthesis; the list is
  // copied only then.
  const std::vector<PpToken>* list = &given;
  std::vector<PpToken> own;
  auto takes_parenthesis = [&](const std::vector<PpToken>& out, std::size_t next) {
    if (out.empty()) return false;
    const PpToken& last = out.back();
    if (last.kind != PpTokenKind::Identifier || last.hides(last.text)) return false;
    for (auto h : hide)
      if (h == last.text) return false;
    auto mit = s.macros.find(std::string_view(last.text));
    if (mit == s.macros.end() || !mit->second.params) return false;
    std::size_t k = skip_layout(*list, next);
    return k < list->size() && is_punct((*list)[k], "(");
  };
  auto put_back = [&](std::vector<PpToken>& out, std::size_t slot) {
    if (list != &own) {
      own = given;
      list = &own;
    }
    own[slot] = std::move(out.back());
    out.pop_back();
  };
  std::vector<PpToken> out;
  out.reserve((*list).size());
  for (std::size_t i = 0; i < (*list).size(); ++i) {
    const PpToken& t = (*list)[i];
    if (t.kind != PpTokenKind::Identifier) {
      out.push_back(t);
      continue;
    }
    if (t.text == "__FILE__") {
      out.push_back(file_token(s));
      continue;
    }
    if (t.text == "__LINE__") {
      out.push_back(line_token(s));
      continue;
    }
    bool hidden = t.hides(t.text);
    for (auto h : hide)
      if (h == t.text) hidden = true;
    auto it = hidden || budget_spent(s) ? s.macros.end() : s.macros.find(std::string_view(t.text));
    if (it == s.macros.end()) {
      out.push_back(t);
      continue;
    }
    std::string_view name = s.intern(t.text);
    const MacroDef& def = it->second;
    HideSet inner = hide;
    inner.push_back(name);
    if (!def.params) {
      if (!within_budget(s, def.body.size())) {
        out.push_back(t);
        continue;
      }
      std::vector<PpToken> body = object_body(s, def);
      add_hide(body, name);
      const std::size_t after = take_open_arguments(s, body, *list, i + 1, inner);
      auto expanded = expand_macros(s, body, inner, depth + 1);
      for (auto& e : expanded) out.push_back(std::move(e));
      i = after - 1;
      if (takes_parenthesis(out, after)) {
        put_back(out, i);
        --i;
      }
      continue;
    }
    std::size_t j = skip_layout((*list), i + 1);
    if (j >= (*list).size() || !is_punct((*list)[j], "(")) {
      out.push_back(t);
      continue;
    }
    // Expansion never changes the macro table, so the definition stays put.
    auto args = collect_macro_arguments(s, (*list), j + 1);
    // In the rescan of a file-level expansion the list took what the file
    // had; inside an argument the invocation may still close outside it.
    if (depth == 0) report_unterminated(s, args, name);
    auto body = substitute_arguments(s, def, args.args, depth + 1);
    if (!within_budget(s, body.size())) {
      // The invocation stays as written.
      out.insert(out.end(), (*list).begin() + static_cast<std::ptrdiff_t>(i),
                 (*list).begin() + static_cast<std::ptrdiff_t>(args.next));
      i = args.next - 1;
      continue;
    }
    add_hide(body, name);
    const std::size_t after = take_open_arguments(s, body, *list, args.next, inner);
    auto expanded = expand_macros(s, body, inner, depth + 1);
    for (auto& e : expanded) out.push_back(std::move(e));
    i = after - 1;
    if (takes_parenthesis(out, after)) {
      put_back(out, i);
      --i;
    }
  }
  return out;
}

CollectedArguments collect_macro_arguments(PpState& s, const std::vector<PpToken>& tokens,
                                           std::size_t start) {
  CollectedArguments r;
  r.args.emplace_back();
  int depth = 0;
  bool line_start = false;
  std::vector<LocalCond> st;
  std::size_t i = start;
  bool closed = false;
  while (i < tokens.size()) {
    const PpToken& t = tokens[i];
    if (t.kind == PpTokenKind::End) break;
    if (t.kind == PpTokenKind::Newline) {
      if (local_active(st)) r.args.back().push_back(t);
      line_start = true;
      ++i;
      continue;
    }
    if (line_start && t.kind == PpTokenKind::Hash) {
      // A directive between the arguments.
      std::size_t k = i + 1;
      while (k < tokens.size() && tokens[k].kind == PpTokenKind::Space) ++k;
      std::string_view name;
      if (k < tokens.size() && tokens[k].kind == PpTokenKind::Identifier) {
        name = tokens[k].text;
        ++k;
      }
      std::vector<PpToken> operand;
      while (k < tokens.size() && tokens[k].kind != PpTokenKind::Newline &&
             tokens[k].kind != PpTokenKind::End)
        operand.push_back(tokens[k++]);
      if (k < tokens.size() && tokens[k].kind == PpTokenKind::Newline) ++k;
      // Blanks that stood before the '#' belong to the directive line.
      auto& cur = r.args.back();
      while (!cur.empty() && cur.back().kind == PpTokenKind::Space) cur.pop_back();
      if (name == "if" || name == "ifdef" || name == "ifndef" || name == "elif" ||
          name == "else" || name == "endif")
        local_directive(s, st, name, operand);
      i = k;
      continue;
    }
    if (t.kind != PpTokenKind::Space) line_start = false;
    if (!local_active(st)) {
      ++i;
      continue;
    }
    if (t.kind == PpTokenKind::Punct && t.text.size() == 1) {
      char c = t.text[0];
      if (c == ')') {
        if (depth == 0) {
          closed = true;
          ++i;
          break;
        }
        --depth;
      } else if (c == '(') {
        ++depth;
      } else if (c == ',' && depth == 0) {
        r.args.emplace_back();
        ++i;
        continue;
      }
    }
    r.args.back().push_back(t);
    ++i;
  }
  r.closed = closed;
  r.next = i;
  if (!st.empty())
    detail::error(s, s.current_file, s.current_line, 0,
                  "unterminated conditional directive in macro arguments");
  for (auto& a : r.args) trim_layout(a);
  return r;
}

std::vector<PpToken> substitute_arguments(PpState& s, const MacroDef& m,
                                          const std::vector<std::vector<PpToken>>& args,
                                          std::uint32_t depth) {
  const std::size_t np = m.params ? m.params->size() : 0;
  const std::size_t na = args.size();
  std::vector<PpToken> va;
  if (m.variadic && na > np) {
    va = args[np];
    for (std::size_t k = np + 1; k < na; ++k) {
      va.push_back(PpToken{",", {}, PpTokenKind::Punct});
      va.push_back(PpToken{" ", {}, PpTokenKind::Space});
      va.insert(va.end(), args[k].begin(), args[k].end());
    }
  }
  static const std::vector<PpToken> kEmpty;
  // The argument a body identifier denotes, if any.
  auto denoted = [&](const PpToken& t, bool* is_va) -> const std::vector<PpToken>* {
    if (is_va) *is_va = false;
    if (t.kind != PpTokenKind::Identifier) return nullptr;
    if (m.params) {
      for (std::size_t j = 0; j < np; ++j)
        if ((*m.params)[j] == t.text) return j < na ? &args[j] : &kEmpty;
    }
    if (m.variadic && (t.text == "__VA_ARGS__" || (m.variadic_name && *m.variadic_name == t.text))) {
      if (is_va) *is_va = true;
      return &va;
    }
    return nullptr;
  };
  const auto& body = m.body;
  auto next_non_space = [&](std::size_t i) {
    while (i < body.size() && body[i].kind == PpTokenKind::Space) ++i;
    return i;
  };
  // Full expansions of the arguments, made on first use.
  std::vector<std::pair<const std::vector<PpToken>*, std::vector<PpToken>>> expansions;
  auto expansion_of = [&](const std::vector<PpToken>* arg) -> const std::vector<PpToken>& {
    for (const auto& e : expansions)
      if (e.first == arg) return e.second;
    expansions.emplace_back(arg, expand_macros(s, *arg, {}, depth + 1));
    return expansions.back().second;
  };
  std::vector<PpToken> out;
  bool placemarker = false;  // the left operand of the coming ## was empty
  for (std::size_t i = 0; i < body.size(); ++i) {
    const PpToken& t = body[i];
    if (t.kind == PpTokenKind::Identifier) {
      const auto* arg = denoted(t, nullptr);
      if (!arg) {
        out.push_back(t);
        continue;
      }
      std::size_t n = next_non_space(i + 1);
      if (n < body.size() && body[n].kind == PpTokenKind::HashHash) {
        out.insert(out.end(), arg->begin(), arg->end());
        // An empty operand of ## pastes nothing onto its neighbour.
        placemarker = std::none_of(arg->begin(), arg->end(),
                                   [](const PpToken& x) { return is_significant(x); });
      } else {
        const auto& e = expansion_of(arg);
        out.insert(out.end(), e.begin(), e.end());
      }
      continue;
    }
    if (t.kind == PpTokenKind::Hash) {
      std::size_t n = next_non_space(i + 1);
      const std::vector<PpToken>* arg = n < body.size() ? denoted(body[n], nullptr) : nullptr;
      if (!arg) {
        out.push_back(PpToken{"#", {}, PpTokenKind::Hash});
        i = n - 1;
        continue;
      }
      std::string str = "\"";
      bool pending_blank = false, any = false;
      for (const auto& a : *arg) {
        if (a.kind == PpTokenKind::Space || a.kind == PpTokenKind::Newline) {
          pending_blank = any;
          continue;
        }
        if (!is_significant(a)) continue;
        if (pending_blank) str += ' ';
        pending_blank = false;
        any = true;
        // Quotes and backslashes are escaped only inside literals; a
        // backslash elsewhere (a stray one, a \u name) stands as written.
        const bool literal =
            a.kind == PpTokenKind::StringLiteral || a.kind == PpTokenKind::CharLiteral;
        for (char c : a.text) {
          if (literal && (c == '"' || c == '\\')) str += '\\';
          str += c;
        }
      }
      // A stray backslash at the end would escape the closing quote.
      std::size_t tail = 0;
      while (tail + 1 < str.size() && str[str.size() - 1 - tail] == '\\') ++tail;
      if (tail % 2 == 1) {
        str.pop_back();
        detail::warning(s, s.current_file, s.current_line, 0,
                        "invalid string literal, ignoring final '\\'");
      }
      str += '"';
      out.push_back(PpToken{std::move(str), {}, PpTokenKind::StringLiteral});
      i = n;
      continue;
    }
    if (t.kind == PpTokenKind::HashHash) {
      std::size_t r = next_non_space(i + 1);
      if (r >= body.size()) break;
      bool r_is_va = false;
      const std::vector<PpToken>* rarg = denoted(body[r], &r_is_va);
      std::vector<PpToken> single;
      if (!rarg) {
        single.push_back(body[r]);
        rarg = &single;
      }
      while (!out.empty() &&
             (out.back().kind == PpTokenKind::Space || out.back().kind == PpTokenKind::Newline))
        out.pop_back();
      bool has_sig = false;
      for (const auto& x : *rarg)
        if (is_significant(x)) has_sig = true;
      const bool left_empty = placemarker;
      placemarker = false;
      if (has_sig) {
        if (!out.empty() && !left_empty) {
          PpToken left = std::move(out.back());
          out.pop_back();
          auto joined = scan_pp_tokens(left.text + (*rarg)[0].text);
          for (auto& x : joined.tokens)
            if (x.kind != PpTokenKind::End) out.push_back(std::move(x));
          out.insert(out.end(), rarg->begin() + 1, rarg->end());
        } else {
          out.insert(out.end(), rarg->begin(), rarg->end());
        }
      } else if (r_is_va && !out.empty() && is_punct(out.back(), ",")) {
        out.pop_back();
      }
      if (r + 1 < body.size()) {
        auto k = body[r + 1].kind;
        if (k <= PpTokenKind::Hash || k == PpTokenKind::Punct)
          out.push_back(PpToken{" ", {}, PpTokenKind::Space});
      }
      i = r;
      continue;
    }
    out.push_back(t);
  }
  return out;
}

Invocation expand_file_invocation(PpState& s, const std::vector<PpToken>& tokens,
                                  std::size_t index) {
  start_top_level(s);
  Invocation inv;
  const PpToken& t = tokens[index];
  auto it = s.macros.find(std::string_view(t.text));
  std::string_view name = s.intern(t.text);
  if (budget_spent(s) || (!it->second.params && !within_budget(s, it->second.body.size()))) {
    inv.tokens.push_back(t);
    inv.next = index + 1;
    return inv;
  }
  if (!it->second.params) {
    std::vector<PpToken> body = object_body(s, it->second);
    add_hide(body, name);
    inv.next = take_open_arguments(s, body, tokens, index + 1, HideSet{name});
    inv.tokens = expand_macros(s, body, HideSet{name}, 0);
    take_trailing_invocations(s, tokens, inv);
    return inv;
  }
  std::size_t j = skip_layout(tokens, index + 1);
  if (j >= tokens.size() || !is_punct(tokens[j], "(")) {
    inv.tokens.push_back(t);
    inv.next = index + 1;
    return inv;
  }
  const MacroDef& def = it->second;
  auto args = collect_macro_arguments(s, tokens, j + 1);
  report_unterminated(s, args, name);
  auto body = substitute_arguments(s, def, args.args);
  inv.next = args.next;
  if (!within_budget(s, body.size())) {
    inv.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(index),
                      tokens.begin() + static_cast<std::ptrdiff_t>(args.next));
    return inv;
  }
  add_hide(body, name);
  inv.next = take_open_arguments(s, body, tokens, inv.next, HideSet{name});
  inv.tokens = expand_macros(s, body, HideSet{name}, 0);
  take_trailing_invocations(s, tokens, inv);
  return inv;
}

namespace {

// A function-like macro's name left at the end of an expansion, object-like
// or function-like, takes the file's next parenthesis as its invocation.
void take_trailing_invocations(PpState& s, const std::vector<PpToken>& tokens, Invocation& inv) {
  for (;;) {
    if (inv.tokens.empty()) break;
    const PpToken& last = inv.tokens.back();
    if (last.kind != PpTokenKind::Identifier || last.hides(last.text)) break;
    auto mit = s.macros.find(std::string_view(last.text));
    if (mit == s.macros.end() || !mit->second.params || budget_spent(s)) break;
    std::size_t k = skip_layout(tokens, inv.next);
    if (k >= tokens.size() || !is_punct(tokens[k], "(")) break;
    std::string_view mname = s.intern(last.text);
    const MacroDef& mdef = mit->second;
    auto margs = collect_macro_arguments(s, tokens, k + 1);
    report_unterminated(s, margs, mname);
    auto mbody = substitute_arguments(s, mdef, margs.args);
    if (!within_budget(s, mbody.size())) {
      inv.tokens.insert(inv.tokens.end(), tokens.begin() + static_cast<std::ptrdiff_t>(inv.next),
                        tokens.begin() + static_cast<std::ptrdiff_t>(margs.next));
      inv.next = margs.next;
      break;
    }
    inv.tokens.pop_back();
    add_hide(mbody, mname);
    auto e = expand_macros(s, mbody, HideSet{mname}, 0);
    for (auto& x : e) inv.tokens.push_back(std::move(x));
    inv.next = margs.next;
  }
}

}  // namespace

}  // namespace cc_core::pp
