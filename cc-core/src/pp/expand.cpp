// Macro expansion. A replacement is put back in front of the tokens still
// to be read and rescanned with them, so it may take its arguments from the
// text after it. Recursion stops through hide sets: every token that an
// expansion of N produces carries N (with the names its invocation carried),
// and a token never expands a macro named in its own hide set; a limit of
// 256 nested replacements is the safety net. Each argument is expanded once per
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

// An invocation whose arguments run out before its closing parenthesis.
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

PpToken file_token(PpState& s) {
  return PpToken{s.keep("\"" + escape_file_name(s.current_file) + "\""), {},
                 PpTokenKind::StringLiteral};
}
PpToken line_token(PpState& s) {
  return PpToken{s.keep(std::to_string(s.current_line)), {}, PpTokenKind::Number};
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

// An object-like macro's replacement list with its `##` operators applied.
std::vector<PpToken> object_body(PpState& s, const MacroDef& def) {
  for (const auto& b : def.body)
    if (b.kind == PpTokenKind::HashHash) return substitute_arguments(s, def, {});
  return def.body;
}


// The arguments of one invocation, gathered token by token: from a
// replacement still being rescanned and then from the list after it.
class ArgCollector {
 public:
  ArgCollector() { r_.args.emplace_back(); }
  bool closed() const { return r_.closed; }
  // The hide set of the closing parenthesis.
  HideSetId close_hides() const { return close_hides_; }

  // A token of a replacement: no directive starts there.
  void take(const PpToken& t) {
    if (t.kind == PpTokenKind::Newline) {
      if (local_active(st_)) r_.args.back().push_back(t);
      line_start_ = true;
      return;
    }
    plain(t);
  }

  // The list's tokens from `start`, up to the closing parenthesis or the
  // end; a line that starts with '#' is a directive between the arguments.
  // With `stop_at_directive` such a line ends the arguments instead, and its
  // directive still runs: an invocation that a replacement opened and the
  // text never closes is reported without swallowing the rest of the file.
  void run(PpState& s, const std::vector<PpToken>& tokens, std::size_t start,
           bool stop_at_directive = false) {
    std::size_t i = start;
    std::size_t line_end = start;  // the last line feed taken from the list
    while (!r_.closed && i < tokens.size()) {
      const PpToken& t = tokens[i];
      if (t.kind == PpTokenKind::End) break;
      if (line_start_ && t.kind == PpTokenKind::Hash) {
        if (stop_at_directive) {
          // The line feed stays unread, so the directive starts a line.
          if (line_end > start || tokens[start].kind == PpTokenKind::Newline) i = line_end;
          break;
        }
        i = directive(s, tokens, i);
        continue;
      }
      if (t.kind == PpTokenKind::Newline) line_end = i;
      take(t);
      ++i;
    }
    r_.next = i;
  }

  CollectedArguments finish(PpState& s) {
    if (!st_.empty())
      detail::error(s, s.current_file, s.current_line, 0,
                    "unterminated conditional directive in macro arguments");
    for (auto& a : r_.args) trim_layout(a);
    return std::move(r_);
  }

 private:
  void plain(const PpToken& t) {
    if (t.kind != PpTokenKind::Space) line_start_ = false;
    if (!local_active(st_)) return;
    if (t.kind == PpTokenKind::Punct && t.text.size() == 1) {
      const char c = t.text[0];
      if (c == ')') {
        if (depth_ == 0) {
          r_.closed = true;
          close_hides_ = t.hide_set;
          return;
        }
        --depth_;
      } else if (c == '(') {
        ++depth_;
      } else if (c == ',' && depth_ == 0) {
        r_.args.emplace_back();
        return;
      }
    }
    r_.args.back().push_back(t);
  }

  // Runs the directive at `i` on the local conditional stack (any other
  // directive is dropped); returns the index after its line.
  std::size_t directive(PpState& s, const std::vector<PpToken>& tokens, std::size_t i) {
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
    auto& cur = r_.args.back();
    while (!cur.empty() && cur.back().kind == PpTokenKind::Space) cur.pop_back();
    if (name == "if" || name == "ifdef" || name == "ifndef" || name == "elif" ||
        name == "else" || name == "endif")
      local_directive(s, st_, name, operand);
    return k;
  }

  CollectedArguments r_;
  HideSetId close_hides_ = kNoHides;
  int depth_ = 0;
  bool line_start_ = false;
  std::vector<LocalCond> st_;
};

// What one expansion reads: the replacement tokens still to be rescanned
// (a stack, the next token last) in front of the list's tokens from `pos`.
// A rescan reads on into the list, so a replacement that ends in a
// function-like macro's name, or opens an invocation it does not close,
// takes its parenthesis and arguments from the tokens after it.
struct Stream {
  std::vector<PpToken> pending;
  const std::vector<PpToken>& list;
  std::size_t pos;
};

bool next_opens_arguments(const Stream& in) {
  for (std::size_t k = in.pending.size(); k-- > 0;) {
    const PpToken& t = in.pending[k];
    if (t.kind != PpTokenKind::Space && t.kind != PpTokenKind::Newline) return is_punct(t, "(");
  }
  const std::size_t j = skip_layout(in.list, in.pos);
  return j < in.list.size() && is_punct(in.list[j], "(");
}

// Consumes the blanks up to the '(' that `next_opens_arguments` found, the
// '(' and the arguments after it.
CollectedArguments collect_from(PpState& s, Stream& in, HideSetId& close_hides) {
  bool opened = false;
  while (!opened && !in.pending.empty()) {
    opened = is_punct(in.pending.back(), "(");
    in.pending.pop_back();
  }
  if (!opened) in.pos = skip_layout(in.list, in.pos) + 1;
  ArgCollector c;
  while (!c.closed() && !in.pending.empty()) {
    c.take(in.pending.back());
    in.pending.pop_back();
  }
  if (!c.closed()) {
    c.run(s, in.list, in.pos, opened);
    CollectedArguments r = c.finish(s);
    in.pos = r.next;
    close_hides = c.close_hides();
    return r;
  }
  close_hides = c.close_hides();
  return c.finish(s);
}

// A replacement goes in front of what is still to be read, each token
// carrying the hide set.
void push_replacement(PpState& s, Stream& in, std::vector<PpToken>& body, HideSetId hides) {
  for (auto& t : body) t.hide_set = s.hide_sets.unite(t.hide_set, hides);
  in.pending.insert(in.pending.end(), std::make_move_iterator(body.rbegin()),
                    std::make_move_iterator(body.rend()));
}

// The hide set of a function-like expansion: what the name and the closing
// parenthesis both hide, and the macro itself. A parenthesis from outside
// the replacement that produced the name lifts that replacement's names.
HideSetId invocation_hides(PpState& s, const PpToken& name_token, HideSetId close,
                           std::string_view name) {
  return s.hide_sets.with(s.hide_sets.intersect(name_token.hide_set, close), s.name_id(name));
}

// Rescans bound the chain of replacements a token came through: a token
// already 257 replacements deep stays as it is.
constexpr std::size_t kRescanLimit = 256;

// Expands what the stream holds into `out`. With `one_invocation` the
// walk ends once the replacements are used up: a file-level invocation
// reads the file only as far as its arguments go.
void run_expansion(PpState& s, Stream& in, HideSetId hide, std::uint32_t depth,
                   bool one_invocation, std::vector<PpToken>& out) {
  for (;;) {
    PpToken t;
    if (!in.pending.empty()) {
      t = std::move(in.pending.back());
      in.pending.pop_back();
    } else if (one_invocation || in.pos >= in.list.size()) {
      return;
    } else {
      t = in.list[in.pos++];
    }
    if (t.kind != PpTokenKind::Identifier) {
      out.push_back(std::move(t));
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
    const bool hidden = s.hides(t, t.text, hide);
    auto it = hidden || budget_spent(s) ? s.macros.end() : s.macros.find(std::string_view(t.text));
    if (it == s.macros.end()) {
      out.push_back(std::move(t));
      continue;
    }
    if (s.hide_sets.size(t.hide_set) + depth > kRescanLimit) {
      if (!s.depth_error_reported) {
        s.depth_error_reported = true;
        detail::error(s, s.current_file, s.current_line, 0, "macro expansion depth limit exceeded");
      }
      out.push_back(std::move(t));
      continue;
    }
    std::string_view name = s.intern(t.text);
    // Expansion never changes the macro table, so the definition stays put.
    const MacroDef& def = it->second;
    if (!def.params) {
      if (!within_budget(s, def.body.size())) {
        out.push_back(std::move(t));
        continue;
      }
      std::vector<PpToken> body = object_body(s, def);
      push_replacement(s, in, body, s.hide_sets.with(t.hide_set, s.name_id(name)));
      continue;
    }
    if (!next_opens_arguments(in)) {
      out.push_back(std::move(t));
      continue;
    }
    HideSetId close = kNoHides;
    auto args = collect_from(s, in, close);
    if (!args.closed) {
      // As GCC does: the name stays and what the arguments took is gone.
      report_unterminated(s, args, name);
      out.push_back(std::move(t));
      continue;
    }
    auto body = substitute_arguments(s, def, args.args, depth + 1);
    if (!within_budget(s, body.size())) {
      // The invocation stays as written, its arguments as collected.
      out.push_back(std::move(t));
      out.push_back(PpToken{"(", {}, PpTokenKind::Punct});
      for (std::size_t a = 0; a < args.args.size(); ++a) {
        if (a) out.push_back(PpToken{",", {}, PpTokenKind::Punct});
        for (auto& x : args.args[a]) out.push_back(std::move(x));
      }
      out.push_back(PpToken{")", {}, PpTokenKind::Punct});
      continue;
    }
    push_replacement(s, in, body, invocation_hides(s, t, close, name));
  }
}

}  // namespace

std::vector<PpToken> expand_macros(PpState& s, const std::vector<PpToken>& given,
                                   HideSetId hide, std::uint32_t depth) {
  if (depth == 0 && hide == kNoHides) start_top_level(s);
  if (depth > 255) {
    if (!s.depth_error_reported) {
      s.depth_error_reported = true;
      detail::error(s, s.current_file, s.current_line, 0, "macro expansion depth limit exceeded");
    }
    return given;
  }
  // The list stands alone (an argument, a directive's operand): an
  // invocation it does not close is unterminated.
  Stream in{{}, given, 0};
  std::vector<PpToken> out;
  out.reserve(given.size());
  run_expansion(s, in, hide, depth, false, out);
  return out;
}

CollectedArguments collect_macro_arguments(PpState& s, const std::vector<PpToken>& tokens,
                                           std::size_t start) {
  ArgCollector c;
  c.run(s, tokens, start);
  return c.finish(s);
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
      out.push_back(PpToken{s.keep(str), {}, PpTokenKind::StringLiteral});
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
          std::string pair(left.text);
          pair += (*rarg)[0].text;
          for (auto& x : s.scan_kept(pair)) out.push_back(std::move(x));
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
  Stream in{{tokens[index]}, tokens, index + 1};
  Invocation inv;
  run_expansion(s, in, {}, 0, true, inv.tokens);
  inv.next = in.pos;
  return inv;
}

}  // namespace cc_core::pp
