// What a module's inline assembly may assign, found before the engine runs:
// the macros its texts (and the files they include) define, which of their
// parameters name a symbol the body defines, which macros their bodies
// invoke, and every invocation the texts make, so that the symbols a macro
// call defines through its arguments count as assigned. Nothing here
// fails: what a reading cannot make out contributes nothing, and a file
// that cannot be read is skipped.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "asm-core/diagnostic.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/includes.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/source.hpp"
#include "asm-core/stages.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "backend/sda_globals/sda_globals.hpp"
#include "cc-core/lib/asm_bridge.hpp"

namespace cc_core::inline_asm_expand {

namespace k = asm_core::stmt_kind;
using List = std::vector<asm_core::AsmStatement>;

namespace {

constexpr std::size_t kBindingLimit = 4096;
constexpr std::uint32_t kIncludeDepth = 8;
constexpr int kClosePasses = 64;

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

std::string_view trim(std::string_view s) { return asm_core::lib::trim_spaces(s); }

const asm_core::DialectProfile& profile() {
  lib::install_assembler();
  static const asm_core::DialectProfile p = lib::default_asm_profile();
  return p;
}

asm_core::AsmDiagnosticSink quiet_sink() {
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  return sink;
}

List parse(std::string_view text, std::string_view file) {
  asm_core::AsmDiagnosticSink sink = quiet_sink();
  return asm_core::frontend::lex_and_parse_into(profile(), text, file, sink);
}

// One reference at `at` (a backslash): its name and where it ends; the
// name is empty when there is none.
struct Reference {
  std::string_view name;
  std::size_t end = 0;
  bool braced = false;
};

std::optional<Reference> read_reference(std::string_view t, std::size_t at) {
  std::size_t from = at + 1;
  if (from >= t.size()) return std::nullopt;
  if (t[from] == '{') {
    std::size_t to = from + 1;
    while (to < t.size() && is_name_char(t[to])) ++to;
    if (to >= t.size() || t[to] != '}') return std::nullopt;
    return Reference{t.substr(from + 1, to - from - 1), to + 1, true};
  }
  std::size_t to = from;
  while (to < t.size() && is_name_char(t[to])) ++to;
  if (to == from) return std::nullopt;
  return Reference{t.substr(from, to - from), to, false};
}

// A copy of `t` with every reference put through `resolve`, which gives
// the replacement or none to keep the reference as written.
template <class Resolve>
std::string substitute_references(std::string_view t, Resolve resolve) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '\\') {
      out += t[i++];
      continue;
    }
    auto r = read_reference(t, i);
    if (!r) {
      // "\{" without a closing brace, or a lone backslash: copied.
      out += t[i++];
      continue;
    }
    if (r->braced && r->name.empty()) {
      out += '\\';
    } else if (auto v = resolve(r->name)) {
      out += *v;
    } else {
      out.append(t.substr(i, r->end - i));
    }
    i = r->end;
  }
  return out;
}

bool register_word(std::string_view w) {
  static constexpr std::string_view kRegs[] = {"ccr", "usp", "zpc", "sp", "pc", "sr", "fp"};
  for (std::string_view r : kRegs)
    if (w == r) return true;
  return w.size() == 2 && (w[0] == 'd' || w[0] == 'a') && w[1] >= '0' && w[1] <= '7';
}

// Every statement of a list at any depth with the IRP and IRPC blocks
// around it (outermost first); macro definitions are entered only when
// `into_macros`.
template <class Visit>
void walk_with_scopes(const List& list, bool into_macros, Visit visit) {
  struct Step {
    const asm_core::AsmStatement* s;
    std::size_t stack;
  };
  std::vector<std::vector<IrpScope>> stacks{{}};
  std::vector<Step> work;
  auto push = [&](const List& l, std::size_t stack) {
    for (auto it = l.rbegin(); it != l.rend(); ++it) work.push_back({&*it, stack});
  };
  push(list, 0);
  while (!work.empty()) {
    const Step st = work.back();
    work.pop_back();
    const asm_core::AsmStatement& s = *st.s;
    visit(s, stacks[st.stack]);
    if (s.kind == k::kMacroDef && !into_macros) continue;
    std::size_t stack = st.stack;
    if (s.kind == k::kIrp || s.kind == k::kIrpc) {
      if (auto scope = irp_scope_of(s)) {
        std::vector<IrpScope> inner = stacks[st.stack];
        inner.push_back(std::move(*scope));
        stacks.push_back(std::move(inner));
        stack = stacks.size() - 1;
      }
    }
    const auto lists = nested_statement_lists(s);
    for (auto l = lists.rbegin(); l != lists.rend(); ++l) push(**l, stack);
  }
}

// The file a source map names for an offset of its text (the segment
// with the greatest start not above it), or `fallback` when it names none.
// Only the name is wanted: no line is counted.
std::string file_at(const asm_core::SourceMap* map, std::uint32_t offset,
                    std::string_view fallback) {
  if (!map || map->segments.empty()) return std::string(fallback);
  auto it = std::upper_bound(
      map->segments.begin(), map->segments.end(), offset,
      [](std::uint32_t o, const asm_core::SourceSegment& seg) { return o < seg.start; });
  if (it == map->segments.begin() || (it - 1)->file.empty()) return std::string(fallback);
  return (it - 1)->file;
}

}  // namespace

// ---- Arguments, references and loop bindings ----

std::optional<std::size_t> parse_arg_index(std::string_view ref,
                                           const std::vector<std::string>& parameters) {
  ref = trim(ref);
  std::string_view name;
  if (ref.size() >= 3 && ref.starts_with("\\{") && ref.ends_with("}")) {
    name = trim(ref.substr(2, ref.size() - 3));
  } else {
    name = ref;
    while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  }
  std::string_view digits = name.starts_with('+') ? name.substr(1) : name;
  if (!digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t n = 0;
    bool fits = true;
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      fits &= n <= (UINT64_MAX - d) / 10;
      if (!fits) break;
      n = n * 10 + d;
    }
    if (fits) {
      if (n == 0) return std::nullopt;
      return static_cast<std::size_t>(n - 1);
    }
  }
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (iequal(parameters[i], name)) return i;
  return std::nullopt;
}

std::string canonical_macro_name(std::string_view name) {
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  if (name.size() > 2 && name[name.size() - 2] == '.' &&
      std::string_view("bwlsBWLS").find(name.back()) != std::string_view::npos)
    name.remove_suffix(2);
  return asm_core::lib::to_upper_ascii(name);
}

std::string_view strip_angle_quotes(std::string_view arg) {
  std::string_view t = trim(arg);
  if (t.empty() || t.front() != '<' || t.back() != '>') return arg;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '<') {
      ++depth;
    } else if (t[i] == '>') {
      if (depth == 1 && i + 1 != t.size()) return arg;
      if (--depth < 0) return arg;
    }
  }
  if (depth != 0) return arg;
  return trim(t.substr(1, t.size() - 2));
}

std::string unquote_argument(std::string_view arg) {
  std::string_view t = strip_angle_quotes(trim(arg));
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  return std::string(t);
}

std::string substitute_macro_args_indexed(std::string_view text,
                                          const std::vector<std::string>& parameters,
                                          const std::vector<std::optional<std::string>>& arguments,
                                          const std::vector<std::optional<std::string>>* defaults,
                                          bool keep_unresolved) {
  return substitute_references(text, [&](std::string_view name) -> std::optional<std::string> {
    auto i = parse_arg_index(name, parameters);
    if (!i) return std::nullopt;
    const std::optional<std::string>* value = nullptr;
    if (*i < arguments.size() && arguments[*i]) value = &arguments[*i];
    else if (defaults && *i < defaults->size() && (*defaults)[*i]) value = &(*defaults)[*i];
    if (value) return std::string(strip_angle_quotes(**value));
    if (keep_unresolved) return std::nullopt;
    return std::string();
  });
}

std::string substitute_macro_args(std::string_view text, const std::vector<IrpBinding>& bindings,
                                  const std::vector<IrpScope>& loops,
                                  std::optional<std::string>* unbound) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  return substitute_references(text, [&](std::string_view name) -> std::optional<std::string> {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->name.size() == name.size() && iequal(it->name, name)) return it->value;
    for (const IrpScope& l : loops)
      if (iequal(l.symbol, name)) {
        if (unbound) *unbound = l.symbol;
        break;
      }
    return std::nullopt;
  });
}

std::vector<std::vector<IrpBinding>> irp_binding_sets(
    const std::vector<IrpScope>& loops, const std::vector<std::string>& parameters,
    const std::vector<std::optional<std::string>>& arguments,
    const std::vector<std::optional<std::string>>* defaults, bool substitute_parameters,
    bool keep_unresolved) {
  std::vector<std::vector<IrpBinding>> out;
  // An explicit stack of (variable index, pieces, next piece) frames: the
  // nesting depth is the source's.
  struct Frame {
    std::vector<std::string> pieces;
    std::size_t next = 0;
  };
  std::vector<IrpBinding> bound;
  std::vector<Frame> frames;
  auto pieces_of = [&](std::size_t v) {
    std::vector<std::string> pieces;
    for (const std::string& raw : loops[v].values) {
      std::string value = raw;
      if (substitute_parameters)
        value = substitute_macro_args_indexed(value, parameters, arguments, defaults,
                                              keep_unresolved);
      value = substitute_macro_args(value, bound, {}, nullptr);
      if (loops[v].per_character) {
        append_characters(value, pieces);
      } else if (value.find(',') != std::string::npos) {
        asm_core::AsmDiagnosticSink sink = quiet_sink();
        asm_core::AsmLexer lx = asm_core::lexer::make(value, "<irp-args>", profile().options);
        std::vector<asm_core::AsmToken> tokens = asm_core::lexer::tokenize(lx, sink);
        bool open = false;
        std::uint32_t from = 0, to = 0;
        std::size_t before = pieces.size();
        auto flush = [&] {
          if (open) {
            std::string_view p = trim(std::string_view(value).substr(from, to - from));
            if (!p.empty()) pieces.emplace_back(p);
          }
          open = false;
        };
        for (const asm_core::AsmToken& t : tokens) {
          if (t.kind == asm_core::AsmTokenKind::Newline ||
              t.kind == asm_core::AsmTokenKind::EndOfInput)
            break;
          if (t.kind == asm_core::AsmTokenKind::Comma) {
            flush();
            continue;
          }
          if (!open) from = t.start;
          open = true;
          to = std::min<std::uint32_t>(t.end, static_cast<std::uint32_t>(value.size()));
        }
        flush();
        if (pieces.size() == before && !trim(value).empty()) pieces.emplace_back(trim(value));
      } else if (!trim(value).empty()) {
        pieces.push_back(value);
      }
    }
    return pieces;
  };
  if (loops.empty()) return {{}};
  // While frame d chooses its piece, `bound` holds the d choices before it.
  frames.push_back({pieces_of(0), 0});
  while (!frames.empty() && out.size() < kBindingLimit) {
    Frame& f = frames.back();
    if (f.next == f.pieces.size()) {
      frames.pop_back();
      if (!frames.empty()) bound.pop_back();
      continue;
    }
    bound.push_back({loops[frames.size() - 1].symbol, f.pieces[f.next++]});
    if (frames.size() == loops.size()) {
      out.push_back(bound);
      bound.pop_back();
      continue;
    }
    frames.push_back({pieces_of(frames.size()), 0});
  }
  return out;
}

std::vector<ResolvedInvocation> resolve_invocation_site(
    const BodyInvocation& site, const std::vector<std::string>& parameters,
    const std::vector<std::optional<std::string>>& arguments,
    const std::vector<std::optional<std::string>>* defaults, bool keep_unresolved) {
  auto has_backslash = [](std::string_view t) { return t.find('\\') != std::string_view::npos; };
  if (!has_backslash(site.callee) &&
      std::none_of(site.arguments.begin(), site.arguments.end(), has_backslash))
    return {{canonical_macro_name(site.callee), site.arguments}};
  std::vector<ResolvedInvocation> out;
  for (const auto& set : irp_binding_sets(site.loop_frames, parameters, arguments, defaults, true,
                                          keep_unresolved)) {
    ResolvedInvocation r;
    r.macro = canonical_macro_name(substitute_macro_args(
        substitute_macro_args_indexed(site.callee, parameters, arguments, defaults,
                                      keep_unresolved),
        set, {}, nullptr));
    for (const std::string& a : site.arguments)
      r.arguments.push_back(substitute_macro_args(
          substitute_macro_args_indexed(a, parameters, arguments, defaults, keep_unresolved), set,
          {}, nullptr));
    out.push_back(std::move(r));
  }
  return out;
}

void collect_argument_symbols(std::string_view argument,
                              boost::unordered_flat_set<std::string>& out) {
  for (std::string_view word :
       asm_core::frontend::lex_text(argument, "<macro-argument>", profile().options)) {
    if (register_word(lower(canonical_macro_name(word)))) continue;
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    if (!word.empty()) out.insert(asm_core::lib::to_upper_ascii(word));
  }
}

// ---- Symbol-name parameters ----

std::optional<std::size_t> backslash_reference_span(std::string_view t) {
  if (t.empty() || t.front() != '\\') return std::nullopt;
  if (t.size() > 1 && t[1] == '{') {
    std::size_t close = t.find('}', 2);
    if (close == std::string_view::npos) return std::nullopt;
    return close + 1;
  }
  std::size_t n = 1;
  while (n < t.size() && is_name_char(t[n])) ++n;
  if (n == 1) return std::nullopt;
  return n;
}

std::string_view strip_leading_labels(std::string_view t) {
  for (;;) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0) return t;
    std::string_view label = t.substr(0, colon);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
    if (label.empty() || label.find_first_of(" \t") != std::string_view::npos) return t;
    t.remove_prefix(colon + 1);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && t.front() == ':') t.remove_prefix(1);
    if (t.empty()) return t;
  }
}

std::optional<std::string> statement_name_reference(const asm_core::AsmStatement& s,
                                                    std::string_view text) {
  if (s.kind != k::kEquate && s.kind != k::kSet) return std::nullopt;
  if (!s.name().empty() && s.name().front() == '\\') return std::string(s.name());
  if (s.label.present() && s.label.name.starts_with('\\')) return std::string(s.label.name);
  const std::size_t end = std::min<std::size_t>(s.span_end, text.size());
  const std::size_t start = std::min<std::size_t>(s.span_start, end);
  std::string_view src = text.substr(start, end - start);
  bool dq = false, sq = false;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '"' && !sq) dq = !dq;
    else if (c == '\'' && !dq) sq = !sq;
    else if (c == ';' && !dq && !sq) {
      src = src.substr(0, i);
      break;
    }
  }
  src = trim(src);
  if (!src.starts_with('\\')) src = trim(strip_leading_labels(src));
  auto n = backslash_reference_span(src);
  if (!n) return std::nullopt;
  return std::string(src.substr(0, *n));
}

void collect_name_parameters(const List& list, std::string_view text,
                             const std::vector<std::string>& parameters,
                             std::set<std::size_t>& out) {
  walk_with_scopes(list, true, [&](const asm_core::AsmStatement& s, const std::vector<IrpScope>&) {
    if (auto ref = statement_name_reference(s, text))
      if (auto i = parse_arg_index(*ref, parameters)) out.insert(*i);
  });
}

void collect_name_parameters_by_line(std::string_view text, std::uint32_t start, std::uint32_t end,
                                     const std::vector<std::string>& parameters,
                                     std::set<std::size_t>& out) {
  const std::size_t to = std::min<std::size_t>(end, text.size());
  const std::size_t from = std::min<std::size_t>(start, to);
  std::string_view part = text.substr(from, to - from);
  for (std::size_t at = 0; at < part.size();) {
    std::size_t nl = part.find('\n', at);
    if (nl == std::string_view::npos) nl = part.size();
    const std::string line(part.substr(at, nl - at));
    at = nl + 1;
    if (line.find('\\') == std::string::npos) continue;
    for (const auto& s : parse(line, "<macro-body>"))
      if (auto ref = statement_name_reference(s, line))
        if (auto i = parse_arg_index(*ref, parameters)) out.insert(*i);
  }
}

// ---- The catalogue ----

namespace {

// The lines a macro definition's body takes: between its MACRO and ENDM
// lines, or inside its braces.
std::pair<std::uint32_t, std::uint32_t> body_range(const asm_core::AsmStatement& def,
                                                   std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  if (def.braced)
    return {std::min(def.extra().open_end, size),
            std::max(std::min(def.extra().open_end, size), std::min(def.extra().close_start, size))};
  std::size_t start = text.find('\n', std::min(def.span_start, size));
  start = start == std::string_view::npos ? size : start + 1;
  std::size_t end = std::min(def.span_end, size);
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  if (end > 0) {
    std::size_t nl = text.rfind('\n', end - 1);
    end = nl == std::string_view::npos ? 0 : nl + 1;
  }
  if (end < start) return {0, 0};
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
}

// The IRP and IRPC blocks of a list at any depth (macro bodies included),
// each with the lines its body covers; 64 levels at most.
struct IrpBlock {
  IrpScope scope;
  std::uint32_t start = 0, end = 0;
};

std::vector<IrpBlock> collect_irp_blocks(const List& list, std::string_view text) {
  std::vector<IrpBlock> out;
  // Each list is walked in order, its nested blocks after the statement
  // that holds them: an explicit stack of (list, next index, depth).
  struct Frame {
    const List* list;
    std::size_t next;
    std::uint32_t depth;
  };
  std::vector<Frame> frames{{&list, 0, 0}};
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next == f.list->size()) {
      frames.pop_back();
      continue;
    }
    const asm_core::AsmStatement& s = (*f.list)[f.next++];
    const std::uint32_t depth = f.depth;
    if (s.kind == k::kIrp || s.kind == k::kIrpc)
      if (auto scope = irp_scope_of(s)) {
        auto [a, b] = sda_globals::statement_line_span(s.span_start, s.span_end, s.extra().body, std::nullopt, text);
        out.push_back({std::move(*scope), a, b});
      }
    if (depth >= 64) continue;
    const auto lists = nested_statement_lists(s);
    for (auto l = lists.rbegin(); l != lists.rend(); ++l) frames.push_back({*l, 0, depth + 1});
  }
  return out;
}

// The loops around a line: the blocks holding its offset, longest first.
std::vector<IrpScope> frames_at(const std::vector<IrpBlock>& blocks, std::uint32_t offset) {
  std::vector<const IrpBlock*> around;
  for (const IrpBlock& b : blocks)
    if (b.start <= offset && offset < b.end) around.push_back(&b);
  std::stable_sort(around.begin(), around.end(), [](const IrpBlock* x, const IrpBlock* y) {
    return x->end - x->start > y->end - y->start;
  });
  std::vector<IrpScope> out;
  for (const IrpBlock* b : around) out.push_back(b->scope);
  return out;
}

// Up to three readings of one line as an invocation (the statement
// parser, the parser without its label heuristics, the line's first word),
// each a canonical name with its argument texts; `third` says whether the
// last reading is wanted given what the first two found.
template <class Third>
std::vector<std::pair<std::string, std::vector<std::string>>> line_readings(std::string_view line,
                                                                             Third third) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  auto add = [&](const asm_core::AsmLineParts& parts) {
    if (!parts.mnemonic || parts.mnemonic->empty()) return;
    std::string name = canonical_macro_name(*parts.mnemonic);
    for (const auto& o : out)
      if (o.first == name) return;
    std::vector<std::string> args;
    for (const asm_core::OperandText& o : parts.operands) args.emplace_back(o.text);
    out.emplace_back(std::move(name), std::move(args));
  };
  const asm_core::DialectProfile& p = profile();
  asm_core::SyntaxFlags flags = p.syntax;
  const asm_core::AsmLineParts first = asm_core::frontend::parse_fragment_into(
      line, "<inline-asm>", p.options, flags, asm_core::stages::installed().parser.new_shared_state());
  add(first);
  if (trim(line).starts_with('\\')) return out;
  if (first.label) {
    flags = p.syntax;
    add(asm_core::frontend::parse_fragment_fresh(
        line, "<inline-asm>", p.options, flags, asm_core::stages::installed().parser.new_shared_state()));
  }
  if (third(out)) add(asm_core::frontend::lex_lines(line, "<inline-asm>", p.options));
  return out;
}

// Each logical line of [start, end) (continued lines joined) with its
// offset, in order.
template <class Visit>
void each_line(std::string_view text, std::uint32_t start, std::uint32_t end, Visit visit) {
  end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(text.size()));
  start = std::min(start, end);
  if (start == end) return;
  for (const sda_globals::LogicalLine& l : sda_globals::join_continued_lines(text.substr(start, end - start)))
    visit(std::string_view(l.text), static_cast<std::uint32_t>(start + l.start));
}

// The invocations the lines [start, end) of a macro body may make; the
// third reading only where `third` allows it.
template <class Third>
std::vector<BodyInvocation> body_invocations_in(const List& statements, std::string_view text,
                                                std::uint32_t start, std::uint32_t end, Third third) {
  std::vector<BodyInvocation> out;
  const std::vector<IrpBlock> blocks = collect_irp_blocks(statements, text);
  each_line(text, start, end, [&](std::string_view line, std::uint32_t offset) {
    if (trim(line).empty()) return;
    const std::vector<IrpScope> frames = frames_at(blocks, offset);
    for (auto& [name, args] : line_readings(line, third))
      out.push_back({std::move(name), std::move(args), frames});
  });
  return out;
}

std::vector<std::optional<std::string>> as_optional(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

}  // namespace

void register_macro_definitions(MacroCatalogue& c, const List& list, std::string_view text) {
  walk_with_scopes(list, false, [&](const asm_core::AsmStatement& s, const std::vector<IrpScope>&) {
    if (s.kind != k::kMacroDef) return;
    std::string_view raw = s.extra().macro_name.empty() ? s.label.name : s.extra().macro_name;
    const std::string name = canonical_macro_name(raw);
    if (name.empty()) return;
    MacroSignature sig;
    for (std::string_view p : s.extra().names) sig.parameter_names.emplace_back(p);
    for (const auto& d : s.extra().defaults)
      sig.defaults.push_back(d ? std::optional<std::string>(std::string(*d)) : std::nullopt);
    std::set<std::size_t> positions;
    collect_name_parameters(s.extra().body, text, sig.parameter_names, positions);
    collect_name_parameters_by_line(text, s.span_start, s.span_end, sig.parameter_names, positions);
    const auto [body_start, body_end] = body_range(s, text);
    std::vector<BodyInvocation> invocations =
        body_invocations_in(s.extra().body, text, body_start, body_end, [&](const auto& found) {
          return std::none_of(found.begin(), found.end(),
                              [&](const auto& f) { return c.parameter_names.contains(f.first); });
        });
    std::vector<IrpScope> scopes;
    std::vector<IncludeSite> includes;
    collect_include_statements(s.extra().body, true, IncludeSelector::Inside, scopes, includes);

    auto& sigs = c.signatures[name];
    if (std::find(sigs.begin(), sigs.end(), sig) == sigs.end()) sigs.push_back(sig);
    auto& params = c.parameter_names[name];
    for (const std::string& p : sig.parameter_names)
      if (std::none_of(params.begin(), params.end(), [&](const std::string& q) { return iequal(p, q); }))
        params.push_back(p);
    auto& defaults = c.parameter_defaults[name];
    if (defaults.size() < sig.defaults.size()) defaults.resize(sig.defaults.size());
    for (std::size_t i = 0; i < sig.defaults.size(); ++i)
      if (sig.defaults[i] && !defaults[i]) defaults[i] = sig.defaults[i];
    c.symbol_name_positions[name].insert(positions.begin(), positions.end());
    auto& bodies = c.body_invocations[name];
    bodies.insert(bodies.end(), invocations.begin(), invocations.end());
    auto& sites = c.body_includes[name];
    for (IncludeSite& site : includes)
      if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(std::move(site));
  });
}

std::vector<MacroSignature> macro_signatures(const MacroCatalogue& c, const std::string& name) {
  if (auto it = c.signatures.find(name); it != c.signatures.end() && !it->second.empty())
    return it->second;
  MacroSignature one;
  if (auto it = c.parameter_names.find(name); it != c.parameter_names.end())
    one.parameter_names = it->second;
  if (auto it = c.parameter_defaults.find(name); it != c.parameter_defaults.end())
    one.defaults = it->second;
  return {one};
}

void collect_invocation_symbol_names(const MacroCatalogue& c, const std::string& name,
                                     const std::vector<std::string>& arguments,
                                     boost::unordered_flat_set<std::string>& names) {
  auto it = c.symbol_name_positions.find(name);
  if (it == c.symbol_name_positions.end() || it->second.empty()) return;
  const std::vector<MacroSignature> sigs = macro_signatures(c, name);
  for (std::size_t p : it->second) {
    if (p < arguments.size() && !trim(arguments[p]).empty()) {
      collect_argument_symbols(strip_angle_quotes(arguments[p]), names);
      continue;
    }
    for (const MacroSignature& s : sigs)
      if (p < s.defaults.size() && s.defaults[p])
        collect_argument_symbols(strip_angle_quotes(*s.defaults[p]), names);
  }
}

void close_symbol_name_positions(MacroCatalogue& c) {
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<std::string> keys;
    for (const auto& [k, _] : c.parameter_names) keys.push_back(k);
    for (const std::string& name : keys) {
      const std::vector<BodyInvocation> bodies = c.body_invocations[name];
      const std::vector<MacroSignature> sigs = macro_signatures(c, name);
      for (const BodyInvocation& b : bodies) {
        auto callee = c.symbol_name_positions.find(b.callee);
        if (b.callee.find('\\') == std::string::npos &&
            (callee == c.symbol_name_positions.end() || callee->second.empty()))
          continue;
        for (const MacroSignature& sig : sigs)
          for (const ResolvedInvocation& r :
               resolve_invocation_site(b, sig.parameter_names, {}, &sig.defaults, true)) {
            auto positions = c.symbol_name_positions.find(r.macro);
            if (positions == c.symbol_name_positions.end()) continue;
            const std::set<std::size_t> snapshot = positions->second;
            for (std::size_t p : snapshot) {
              if (p >= r.arguments.size()) continue;
              const std::string_view a = trim(r.arguments[p]);
              if (!a.starts_with('\\')) continue;
              if (auto i = parse_arg_index(a, sig.parameter_names))
                changed |= c.symbol_name_positions[name].insert(*i).second;
            }
          }
      }
    }
  }
}

void collect_statement_invocations(MacroCatalogue& c, const List& list, std::string_view text,
                                   std::string_view default_source,
                                   const asm_core::SourceMap* map,
                                   boost::unordered_flat_set<std::string>& names) {
  // The lines of macro definitions are the macros' own, not the text's.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> definitions;
  walk_with_scopes(list, false, [&](const asm_core::AsmStatement& s, const std::vector<IrpScope>&) {
    if (s.kind != k::kMacroDef) return;
    // From the start of the MACRO line, which its label may open.
    std::uint32_t start = std::min<std::uint32_t>(s.span_start, static_cast<std::uint32_t>(text.size()));
    while (start > 0 && text[start - 1] != '\n') --start;
    definitions.emplace_back(start, std::max(start, s.span_end));
  });
  const std::vector<IrpBlock> blocks = collect_irp_blocks(list, text);
  auto has_backslash = [](std::string_view t) { return t.find('\\') != std::string_view::npos; };
  each_line(text, 0, static_cast<std::uint32_t>(text.size()), [&](std::string_view line, std::uint32_t offset) {
    if (trim(line).empty()) return;
    for (const auto& [a, b] : definitions)
      if (a <= offset && offset < b) return;
    const std::string source = file_at(map, offset, default_source);
    const std::vector<IrpScope> frames = frames_at(blocks, offset);
    std::optional<std::vector<std::vector<IrpBinding>>> sets;
    auto record = [&](std::string name, std::vector<std::string> args) {
      // An instruction of the processor takes precedence over a macro of
      // its name: it invokes nothing.
      if (name.empty() || sda_globals::split_mnemonic_field(name).first) return;
      collect_invocation_symbol_names(c, name, args, names);
      c.statement_invocations[std::move(name)].push_back({std::move(args), source});
    };
    const auto readings = line_readings(line, [&](const auto& found) {
      return std::none_of(found.begin(), found.end(),
                          [&](const auto& f) { return c.parameter_names.contains(f.first); });
    });
    for (const auto& [name, args] : readings) {
      if (frames.empty() ||
          (!has_backslash(name) && std::none_of(args.begin(), args.end(), has_backslash))) {
        record(name, args);
        continue;
      }
      if (!sets) sets = irp_binding_sets(frames, {}, {}, nullptr, false, false);
      for (const auto& set : *sets) {
        std::vector<std::string> bound;
        for (const std::string& a : args) bound.push_back(substitute_macro_args(a, set, {}, nullptr));
        record(canonical_macro_name(substitute_macro_args(name, set, {}, nullptr)), std::move(bound));
      }
    }
  });
}

std::map<std::string, std::vector<StatementInvocation>> close_invocations(const MacroCatalogue& c) {
  std::map<std::string, std::vector<StatementInvocation>> out = c.statement_invocations;
  bool changed = true;
  for (int pass = 0; pass < kClosePasses && changed; ++pass) {
    changed = false;
    for (const auto& [name, _] : c.parameter_names) {
      const auto calls = out.find(name);
      if (calls == out.end()) continue;
      const std::vector<StatementInvocation> snapshot = calls->second;
      const auto bodies = c.body_invocations.find(name);
      if (bodies == c.body_invocations.end()) continue;
      const std::vector<MacroSignature> sigs = macro_signatures(c, name);
      for (const BodyInvocation& b : bodies->second) {
        if (b.callee.find('\\') == std::string::npos && !c.parameter_names.contains(b.callee))
          continue;
        for (const MacroSignature& sig : sigs)
          for (const StatementInvocation& call : snapshot)
            for (ResolvedInvocation& r : resolve_invocation_site(
                     b, sig.parameter_names, as_optional(call.arguments), &sig.defaults, false)) {
              if (!c.parameter_names.contains(r.macro)) continue;
              StatementInvocation added{std::move(r.arguments), call.source};
              auto& list = out[r.macro];
              if (std::find(list.begin(), list.end(), added) != list.end()) continue;
              list.push_back(std::move(added));
              changed = true;
            }
      }
    }
  }
  return out;
}

// ---- Included files ----

namespace {

struct LoadedText {
  std::string path, text;
  asm_core::SourceMap map;
};

std::optional<LoadedText> load_included_text(fs::FileSystem& fs, std::string_view including,
                                             std::string_view name) {
  asm_core::AsmDiagnosticSink sink = quiet_sink();
  auto loaded = asm_core::lib::load_include_file(fs, including, name, {}, {}, 0, 0, sink);
  if (!loaded) return std::nullopt;
  std::optional<asm_core::PathSet> once;
  if (asm_core::includes::has_inconce_marker(loaded->text))
    once = asm_core::PathSet{asm_core::lib::normalize_path(loaded->path)};
  auto [text, map] = asm_core::includes::expand_includes_inline(fs, loaded->text, loaded->path, {},
                                                                profile().options, once, sink);
  return LoadedText{loaded->path, std::move(text), std::move(map)};
}

// The files the INCLUDE statements of a list may name, inside macro
// definitions first, each with the file that holds the statement.
std::vector<IncludeReference> nested_includes(const List& list, std::string_view path,
                                              const asm_core::SourceMap& map) {
  std::vector<IncludeSite> sites;
  std::vector<IrpScope> scopes;
  collect_include_statements(list, false, IncludeSelector::Inside, scopes, sites);
  collect_include_statements(list, false, IncludeSelector::Outside, scopes, sites);
  std::vector<IncludeReference> out;
  for (const IncludeSite& site : sites) {
    const std::string file = file_at(&map, site.source_offset, path);
    for (std::string& n : include_name_candidates(site, {}, {}, {})) out.push_back({file, std::move(n)});
  }
  return out;
}

// One part of a macro body that an included file holds: the parameters
// it uses as symbol names and the macros it invokes, and the same for the
// files it includes in turn.
void scan_macro_body(fs::FileSystem& fs, const LoadedText& file,
                     const std::vector<std::string>& parameters, std::set<std::size_t>& positions,
                     std::vector<BodyInvocation>& invocations) {
  std::vector<std::pair<std::unique_ptr<LoadedText>, std::uint32_t>> work;
  work.push_back({std::make_unique<LoadedText>(file), 0});
  while (!work.empty()) {
    const std::unique_ptr<LoadedText> f = std::move(work.back().first);
    const std::uint32_t depth = work.back().second;
    work.pop_back();
    const List list = parse(f->text, f->path);
    collect_name_parameters(list, f->text, parameters, positions);
    collect_name_parameters_by_line(f->text, 0, static_cast<std::uint32_t>(f->text.size()),
                                    parameters, positions);
    std::vector<BodyInvocation> found =
        body_invocations_in(list, f->text, 0, static_cast<std::uint32_t>(f->text.size()),
                            [](const auto&) { return true; });
    invocations.insert(invocations.end(), found.begin(), found.end());
    if (depth + 1 >= kIncludeDepth) continue;
    const auto refs = nested_includes(list, f->path, f->map);
    for (auto it = refs.rbegin(); it != refs.rend(); ++it)
      if (auto next = load_included_text(fs, it->file, it->name))
        work.push_back({std::make_unique<LoadedText>(std::move(*next)), depth + 1});
  }
}

}  // namespace

void scan_included_file(fs::FileSystem& fs, std::string_view including, std::string_view name,
                        const std::optional<std::string>& macro, MacroCatalogue& c,
                        boost::unordered_flat_set<std::string>& assigned) {
  struct Step {
    std::string including, name;
    std::uint32_t depth;
  };
  std::vector<Step> work{{std::string(including), std::string(name), 0}};
  while (!work.empty()) {
    Step st = std::move(work.back());
    work.pop_back();
    if (st.depth > kIncludeDepth) continue;
    auto file = load_included_text(fs, st.including, st.name);
    if (!file) continue;
    const List list = parse(file->text, file->path);
    register_macro_definitions(c, list, file->text);
    collect_assigned_names(list, assigned);
    collect_statement_invocations(c, list, file->text, file->path, &file->map, assigned);
    if (macro) {
      const std::vector<MacroSignature> sigs = macro_signatures(c, *macro);
      std::set<std::size_t>& positions = c.symbol_name_positions[*macro];
      std::vector<BodyInvocation>& invocations = c.body_invocations[*macro];
      for (const MacroSignature& sig : sigs)
        scan_macro_body(fs, *file, sig.parameter_names, positions, invocations);
    }
    const auto refs = nested_includes(list, file->path, file->map);
    for (auto it = refs.rbegin(); it != refs.rend(); ++it)
      work.push_back({it->file, it->name, st.depth + 1});
  }
}

// ---- The module ----

ModuleKnowledge discover_module_knowledge(const std::vector<std::string>& texts,
                                          std::string_view source_name, fs::FileSystem& fs) {
  ModuleKnowledge k;
  std::optional<asm_core::PathSet> once;
  for (const std::string& t : texts)
    if (asm_core::includes::has_inconce_marker(t)) {
      once = asm_core::PathSet{asm_core::lib::normalize_path(source_name)};
      break;
    }
  struct Parsed {
    std::string text;
    asm_core::SourceMap map;
    List list;
  };
  // The statements hold views into their text: each text stays in place.
  std::vector<Parsed> parsed(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    asm_core::AsmDiagnosticSink sink = quiet_sink();
    std::tie(parsed[i].text, parsed[i].map) = asm_core::includes::expand_includes_inline(
        fs, texts[i], source_name, {}, profile().options, once, sink);
    parsed[i].list = parse(parsed[i].text, "<inline-asm>");
  }

  MacroCatalogue c;
  for (const Parsed& p : parsed) {
    register_macro_definitions(c, p.list, p.text);
    boost::unordered_flat_set<std::string> labels;
    collect_block_labels(p.list, false, labels);
    for (const std::string& l : labels) ++k.label_counts[l];
  }
  close_symbol_name_positions(c);
  for (const Parsed& p : parsed) {
    collect_assigned_names(p.list, k.assigned);
    collect_statement_invocations(c, p.list, p.text, source_name, &p.map, k.assigned);
  }

  // Include discovery, to a fixed point: each candidate is scanned once
  // for each parameter list its macro has when it comes up.
  std::set<std::pair<IncludeCandidate, std::vector<std::string>>> scanned;
  for (bool again = true; again;) {
    again = false;
    std::vector<IncludeCandidate> candidates;
    auto calls = close_invocations(c);
    for (const auto& [macro, sites] : c.body_includes) {
      if (!c.parameter_names.contains(macro)) continue;
      for (const MacroSignature& sig : macro_signatures(c, macro))
        for (const IncludeSite& site : sites) {
          for (std::string& n : include_name_candidates(site, sig.parameter_names, {}, sig.defaults))
            candidates.push_back({macro, std::string(source_name), std::move(n)});
          if (auto it = calls.find(macro); it != calls.end())
            for (const StatementInvocation& call : it->second)
              for (std::string& n :
                   include_name_candidates(site, sig.parameter_names, call.arguments, sig.defaults))
                candidates.push_back({macro, call.source, std::move(n)});
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const Parsed& p : parsed) {
      std::vector<IncludeSite> sites;
      std::vector<IrpScope> scopes;
      collect_include_statements(p.list, false, IncludeSelector::Outside, scopes, sites);
      for (const IncludeSite& site : sites) {
        const std::string file = file_at(&p.map, site.source_offset, source_name);
        for (std::string& n : include_name_candidates(site, {}, {}, {}))
          candidates.push_back({std::nullopt, file, unquote_argument(n)});
      }
    }
    // An argument may itself hold an INCLUDE statement that the body
    // puts in place.
    for (const auto& [macro, list] : close_invocations(c))
      for (const StatementInvocation& call : list)
        for (const std::string& arg : call.arguments) {
          const std::string text(strip_angle_quotes(arg));
          if (text.find_first_of("iI") == std::string::npos) continue;
          const List statements = parse(text, "<macro-argument>");
          std::vector<IncludeSite> sites;
          std::vector<IrpScope> scopes;
          collect_include_statements(statements, false, IncludeSelector::Inside, scopes, sites);
          collect_include_statements(statements, false, IncludeSelector::Outside, scopes, sites);
          for (const IncludeSite& site : sites)
            for (std::string& n : include_name_candidates(site, {}, {}, {}))
              candidates.push_back({macro, call.source, unquote_argument(n)});
        }
    for (const IncludeCandidate& cand : candidates) {
      std::vector<std::string> params;
      if (cand.macro)
        if (auto it = c.parameter_names.find(*cand.macro); it != c.parameter_names.end())
          params = it->second;
      if (!scanned.insert({cand, std::move(params)}).second) continue;
      scan_included_file(fs, cand.including_file, cand.include_name, cand.macro, c, k.assigned);
      again = true;
    }
    close_symbol_name_positions(c);
    for (const auto& [macro, list] : close_invocations(c))
      for (const StatementInvocation& call : list)
        collect_invocation_symbol_names(c, macro, call.arguments, k.assigned);
  }
  return k;
}

}  // namespace cc_core::inline_asm_expand
