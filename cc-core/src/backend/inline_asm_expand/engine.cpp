// The macro engine: plays the assembler ahead of time over one module's
// inline assembly, text by text in emission order, and writes plain
// statements. Macro definitions go into the engine's table and vanish
// from the text; invocations, REPT, IRP and IRPC are unrolled (each
// unrolled block stays wrapped in "rept 1" so that the assembler still
// sees one block); a conditional whose condition the engine knows is
// reduced to its branch. Everything else is copied as written, equates
// and counters too, so the assembler computes the same values the engine
// tracked. What the engine cannot know it never guesses: a count or
// condition it cannot evaluate fails the expansion.
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "asm-core/assemble.hpp"
#include "asm-core/diagnostic.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/includes.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/macro.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/symbol.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "backend/sda_globals/sda_globals.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core::inline_asm_expand {

namespace k = asm_core::stmt_kind;
using Error = InlineAsmExpansionError;
using Kind = InlineAsmExpansionError::Kind;
using Text = base::Result<std::string, Error>;

namespace {

constexpr std::uint32_t kDepthLimit = 64;
constexpr std::uint64_t kExpansionLimit = 4096;
constexpr std::int64_t kReptLimit = 4096;
constexpr std::uint64_t kOutputLimit = 0x100000;
constexpr std::string_view kFile = "<inline-asm>";

Error error_of(Kind kind, std::string text = {}) {
  Error e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

Error diagnostics_error(const asm_core::AsmDiagnosticSink& sink) {
  Error e = error_of(Kind::AsmDiagnostics);
  for (const asm_core::AsmDiagnostic& d : sink.records)
    if (d.is_error()) e.diagnostics.emplace_back(d.file, d.message);
  return e;
}

std::string upper(std::string_view s) {
  return asm_core::lib::to_upper_ascii(s);
}

std::string_view size_letter(std::uint8_t size) {
  static constexpr std::string_view kLetters[] = {"b", "w", "l", "s", "d", "x", "p"};
  return size < 7 ? kLetters[size] : std::string_view{};
}

constexpr std::int64_t kSizeBytes[] = {1, 2, 4, 4, 8, 12, 12};

// The whole source lines that hold [start, end), with a blank in front
// when other text precedes the start on its line; always ends in a line feed.
std::string line_text(std::string_view text, std::uint32_t start, std::uint32_t end) {
  start = std::min<std::uint32_t>(start, static_cast<std::uint32_t>(text.size()));
  end = std::clamp<std::uint32_t>(end, start, static_cast<std::uint32_t>(text.size()));
  std::size_t from = text.rfind('\n', start == 0 ? std::string_view::npos : start - 1);
  from = from == std::string_view::npos || start == 0 ? 0 : from + 1;
  std::string out;
  if (from < start &&
      text.substr(from, start - from).find_first_not_of(" \t") != std::string_view::npos) {
    from = start;
    if (text[start] != ' ' && text[start] != '\t') out += ' ';
  }
  std::size_t to = end > start && text[end - 1] == '\n' ? end - 1 : text.find('\n', end);
  if (to == std::string_view::npos) to = text.size();
  out.append(text.substr(from, to - from));
  out += '\n';
  return out;
}

// The source of a block body: from the first statement's line to the end
// of the line where the last one ends.
std::string body_text(std::string_view text, const std::vector<asm_core::AsmStatement>& body) {
  if (body.empty()) return {};
  std::uint32_t end = 0;
  for (const auto& s : body) end = std::max(end, s.span_end);
  return line_text(text, body.front().span_start, end);
}

}  // namespace

struct MacroEngine::State {
  asm_core::MacroTable macros;
  asm_core::SymbolTable symbols;
  // Names defined so far as labels or equates anywhere in the texts.
  boost::unordered_flat_set<std::string> defined;
  asm_core::DialectProfile profile;
  asm_core::Dialect dialect = asm_core::Dialect::Vasm;
  asm_core::AsmOptions options;
  asm_core::SharedStateHandle strings;
  std::shared_ptr<fs::FileSystem> fs;
  std::string file_name;
  std::string prefix;
  std::optional<std::int64_t> counters[3] = {0, 0, 0};
  std::uint64_t expansions = 0, output_total = 0;
  std::uint32_t macro_depth = 0;
  bool mexit = false;
  // Cleared when a block left to the assembler may switch ALTMACRO.
  bool mode_known = true;
  // Cleared after a statement left to the assembler whose effects the
  // engine cannot follow (REPEAT, WHILE, a macro call by name, a symbol
  // file, or a conditional block it cannot decide that removes macros):
  // it may have invoked macros, so the invocation counter is unknown; and
  // it may have changed any macro, so from then on only the macros
  // defined (or removed) after it are definite, and invoking one known
  // from before fails.
  bool counter_known = true;
  bool definite_mode = false;
  boost::unordered_flat_set<std::string> definite;
  // Names an EQU, SET or counter allocation has assigned, whether or not
  // their values are still known.
  boost::unordered_flat_set<std::string> equates;
  // A JMP or JSR to a symbol was left as written by the last top-level run.
  bool pc_call_staged = false;
  // Equates whose value the engine could not evaluate when it met them,
  // in the order met; settled once what they name is known.
  std::vector<DeferredDefinition> deferred;
  // What the whole module's inline assembly may assign (EQU and SET, also
  // through macro arguments and included files) and how many texts define
  // each label inside a block body: a deferred equate that names one of
  // them is not settled on the value the engine holds now.
  ModuleKnowledge module;
  // Where `module` comes from when first needed: finding it reads every
  // text again, which only a module with deferred equates needs.
  std::function<ModuleKnowledge()> module_source;
  const ModuleKnowledge& knowledge() {
    if (module_source) {
      module = module_source();
      module_source = nullptr;
    }
    return module;
  }

  bool is_stale(std::string_view word) const {
    if (!definite_mode || word.empty()) return false;
    const std::string_view name = asm_core::macro_::strip_size_suffix(word);
    return macros.is_defined(name) && !definite.contains(upper(name));
  }
  void record_definite(std::string_view name) {
    if (definite_mode) definite.insert(upper(asm_core::macro_::strip_size_suffix(name)));
  }
  // What a statement left to the assembler may have changed becomes
  // unknown: the invocation counter, the substitution mode, the equates
  // and counters, and which macro definitions hold.
  void forget_after_opaque() {
    deferred.clear();
    counter_known = false;
    mode_known = false;
    defined.clear();
    symbols = asm_core::SymbolTable{};
    for (auto& c : counters) c = std::nullopt;
    enter_definite_mode();
  }
  // A block left to the assembler removed macros: which definitions hold
  // is known again only for the macros defined after it, and the counter
  // is unknown.
  void enter_definite_mode() {
    counter_known = false;
    definite_mode = true;
    definite.clear();
  }

  // "%N" when the name is an operand symbol.
  std::optional<std::string> operand_name(std::string_view name) const {
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    std::size_t us = rest.find('_');
    if (us == std::string_view::npos) return std::nullopt;
    rest = rest.substr(us + 1);
    std::size_t end = rest.find('_');
    return "%" + std::string(rest.substr(0, end));
  }

  asm_core::EvalContext context() {
    asm_core::EvalContext cx;
    cx.symbols = &symbols;
    cx.macros = &macros;
    return cx;
  }

  // The value of an expression that must be known now.
  base::Result<std::int64_t, Error> absolute(const asm_core::AsmExpr* e) {
    if (!e) return base::err(error_of(Kind::NeedsAbsoluteCount));
    std::vector<std::string> names;
    asm_core::expr::referenced_symbols(*e, {}, false, names);
    for (const std::string& n : names)
      if (auto op = operand_name(n)) return base::err(error_of(Kind::OperandInRegister, *op));
    if (asm_core::expr::mentions_location(*e)) return base::err(error_of(Kind::NeedsAbsoluteCount));
    asm_core::EvalContext cx = context();
    asm_core::AsmValue v = asm_core::expr::evaluate(cx, *e);
    if (!v.is_absolute()) return base::err(error_of(Kind::NeedsAbsoluteCount));
    return v.value;
  }

  void define(std::string_view name, std::optional<std::int64_t> value) {
    if (name.empty()) return;
    std::erase_if(deferred, [&](const DeferredDefinition& d) { return d.name == name; });
    defined.insert(upper(name));
    if (value) {
      asm_core::symbol::define_owned(symbols, std::string(name), static_cast<std::int32_t>(*value),
                                     asm_core::SymbolSection::absolute(), false);
    } else if (asm_core::symbol::lookup(symbols, name)) {
      asm_core::symbol::undefine(symbols, name);
    }
  }

  // Parses a text with the macro names visible to it: those defined so
  // far and those the text defines itself.
  std::vector<asm_core::AsmStatement> parse(std::string_view text,
                                            asm_core::AsmDiagnosticSink& sink) {
    auto once = [&](const asm_core::parser::MacroNames& names, asm_core::AsmDiagnosticSink& into) {
      asm_core::AsmLexer lx = asm_core::lexer::make(text, kFile, profile.options);
      std::vector<asm_core::AsmToken> tokens = asm_core::lexer::tokenize(lx, into);
      if (into.has_errors) return std::vector<asm_core::AsmStatement>{};
      asm_core::parser::Parser p =
          asm_core::parser::new_parser(std::move(tokens), kFile, text, profile.syntax, {}, names);
      p.setstr_state = strings;
      return asm_core::parser::parse_statements(std::move(p), into).statements;
    };
    auto names = macros.name_set();
    asm_core::AsmDiagnosticSink probe;
    probe.policy = sink.policy;
    std::vector<asm_core::AsmStatement> list = once(names, probe);
    asm_core::MacroNameSet more = *names;
    bool grew = false;
    for (const auto& s : list) {
      if (s.kind != k::kMacroDef) continue;
      std::string_view n = s.extra().macro_name.empty() ? s.label.name : s.extra().macro_name;
      grew |= !n.empty() && more.insert(upper(asm_core::macro_::strip_size_suffix(n))).second;
    }
    if (!grew) {
      sink = std::move(probe);
      return list;
    }
    return once(std::make_shared<const asm_core::MacroNameSet>(std::move(more)), sink);
  }

  bool is_macro(std::string_view word) const {
    return !word.empty() && macros.is_defined(asm_core::macro_::strip_size_suffix(word)) &&
           !is_stale(word);
  }

  // Whether a statement list needs the engine: the constructs of the quick
  // test, and invocations of the engine's own macros (their definitions
  // are gone from the text).
  bool needs_engine(const std::vector<asm_core::AsmStatement>& list) const {
    std::vector<const std::vector<asm_core::AsmStatement>*> work{&list};
    while (!work.empty()) {
      const auto* l = work.back();
      work.pop_back();
      for (const auto& s : *l) {
        if (statement_needs_expansion(s)) return true;
        if (s.kind == k::kInstruction && (is_macro(s.mnemonic) || is_stale(s.mnemonic)))
          return true;
        if (s.kind == k::kConditional || s.kind == k::kRepeatUntil || s.kind == k::kWhile) {
          work.push_back(&s.extra().body);
          work.push_back(&s.extra().else_body);
        }
      }
    }
    return false;
  }

  // A condition's answer, none when the engine cannot tell.
  base::Result<std::optional<bool>, Error> condition(const asm_core::Condition& c) {
    namespace t = asm_core::cond_tag;
    switch (c.tag) {
      case t::kDefined:
      case t::kNotDefined: {
        if (auto op = operand_name(c.text))
          return base::err(error_of(Kind::OperandInRegister, *op));
        if (!defined.contains(upper(c.text))) return std::optional<bool>{};
        return std::optional<bool>{c.tag == t::kDefined};
      }
      case t::kMacroDefined:
      case t::kMacroNotDefined: {
        if (auto op = operand_name(c.text))
          return base::err(error_of(Kind::OperandInRegister, *op));
        if (is_stale(c.text) || (definite_mode && !definite.contains(upper(c.text))))
          return std::optional<bool>{};
        return std::optional<bool>{macros.is_macro_name(c.text) == (c.tag == t::kMacroDefined)};
      }
      case t::kTextEqual:
        return std::optional<bool>{c.text == c.text2};
      case t::kTextDiffer:
        return std::optional<bool>{c.text != c.text2};
      case t::kBlank:
      case t::kNotBlank: {
        bool blank = c.text.find_first_not_of(" \t") == std::string_view::npos;
        return std::optional<bool>{blank == (c.tag == t::kBlank)};
      }
      default:
        break;
    }
    auto v = absolute(c.expr.get());
    if (!v) {
      if (v.error().kind == Kind::OperandInRegister) return base::err(std::move(v).error());
      return std::optional<bool>{};
    }
    const std::int64_t x = *v;
    switch (c.tag) {
      case t::kZero:
        return std::optional<bool>{x == 0};
      case t::kNonZero:
        return std::optional<bool>{x != 0};
      case t::kPositive:
        return std::optional<bool>{x > 0};
      case t::kNonNegative:
        return std::optional<bool>{x >= 0};
      case t::kNegative:
        return std::optional<bool>{x < 0};
      case t::kNonPositive:
        return std::optional<bool>{x <= 0};
      default:
        return std::optional<bool>{};
    }
  }

  // The value of an expression the engine knows now, none when it does
  // not (an operand symbol, the location or an unknown symbol in it).
  std::optional<std::int64_t> known_value(const asm_core::AsmExpr& e) {
    std::vector<std::string> names;
    asm_core::expr::referenced_symbols(e, {}, false, names);
    for (const std::string& n : names)
      if (operand_name(n)) return std::nullopt;
    if (asm_core::expr::mentions_location(e)) return std::nullopt;
    asm_core::EvalContext cx = context();
    asm_core::AsmValue v = asm_core::expr::evaluate(cx, e);
    if (!v.is_absolute()) return std::nullopt;
    return v.value;
  }

  // Deferred equates: one sweep before a condition is decided, one after
  // each top-level text, and repeated sweeps once every text has run.
  enum class Sweep : std::uint8_t { Engine, AfterText, Final };
  bool settle_sweep(Sweep sweep, const boost::unordered_flat_set<std::string>& text_block_labels);
  void settle_deferred_once() { settle_sweep(Sweep::Engine, {}); }
  void settle_after_text(std::string_view text);
  void settle_deferred() {
    while (!deferred.empty() && settle_sweep(Sweep::Final, {})) {
    }
  }

  bool is_jump(const asm_core::AsmStatement& s) const;
  bool is_jump_to_symbol(const asm_core::AsmStatement& s) const;
  bool fold_symbol_subexpressions(const asm_core::AsmExpr& e, std::vector<SymbolValue>& out);
  bool mentions_equate_name(const asm_core::AsmExpr& e) const;
  base::Result<std::optional<TextReplacement>, Error> rewrite_jump_target(
      const asm_core::AsmStatement& s, std::string_view text);
  base::Result<void, Error> rewrite_statement_jumps(const asm_core::AsmStatement& s,
                                                    std::string_view text,
                                                    std::vector<TextReplacement>& out,
                                                    JumpFlags& flags);
  base::Result<JumpRewrite, Error> rewrite_jump_targets(std::string_view text);

  Text run(std::string_view text, std::uint32_t depth);
  Text run_macro_body(std::string_view text, std::uint32_t depth) {
    ++macro_depth;
    Text r = run(text, depth + 1);
    --macro_depth;
    return r;
  }
};


// Jump and call targets. Inline assembly may jump to or call a symbol it
// defines itself with EQU or SET, also PC-relative ("sym(pc)"); where the
// engine knows the value, the text carries the value instead, so the
// assembler never has to resolve an equate as a PC-relative target.

namespace {

namespace ok = asm_core::operand_kind;

// The address expression of a target operand and its size code (0 .b,
// 1 .w, 2 .l, 255 none); `pc` for the PC-relative forms, `sized` for
// those written with a size or an index (the "(x,pc...)" forms).
struct TargetExpr {
  const asm_core::AsmExpr* expr = nullptr;
  std::uint8_t size = 255;
  bool pc = false;
  bool sized = false;
};

// Where the name of a plain symbol ends when a size suffix (".w") follows
// it inside the expression's span; none otherwise.
std::optional<std::uint32_t> suffixed_name_end(const asm_core::AsmExpr& e, std::string_view text) {
  if (e.kind != asm_core::ExprKind::Symbol && e.kind != asm_core::ExprKind::LocalSymbol)
    return std::nullopt;
  const std::uint32_t name_end =
      e.start + static_cast<std::uint32_t>(e.name.size()) +
      (e.kind == asm_core::ExprKind::LocalSymbol && !e.name.starts_with('.') ? 1 : 0);
  if (e.end != name_end + 2 || name_end >= text.size() || text[name_end] != '.')
    return std::nullopt;
  return name_end;
}

std::uint8_t size_code(char letter) {
  switch (letter | 0x20) {
    case 'b':
      return 0;
    case 'w':
      return 1;
    case 'l':
      return 2;
    default:
      return 255;
  }
}

std::optional<TargetExpr> operand_expression(const asm_core::AsmOperand& o,
                                             std::string_view text = {}) {
  // The target keeps a pointer to the tree: only a boxed one outlives the
  // read (the parses here box every expression).
  const asm_core::AsmExpr* e = o.boxed_address();
  if (!e) return std::nullopt;
  if (o.kind == ok::kPcDisp && o.size_hint == 255) {
    // The parser keeps no size for "(name.w,pc)"; the source still shows it.
    if (auto at = suffixed_name_end(*e, text)) {
      const std::uint8_t size = size_code(text[*at + 1]);
      return TargetExpr{e, size, true, size != 255};
    }
  }
  switch (o.kind) {
    case ok::kAbsShort:
      return TargetExpr{e, 1, false, true};
    case ok::kAbs:
      return TargetExpr{e, static_cast<std::uint8_t>(o.long_written ? 2 : 255),
                        false, o.long_written};
    case ok::kPcDisp:
      return TargetExpr{e, o.size_hint, true, o.size_hint != 255};
    case ok::kPcIdx:
      return TargetExpr{e, o.size_hint, true, true};
    default:
      return std::nullopt;
  }
}

const asm_core::AsmOperand* target_operand(const asm_core::AsmStatement& s) {
  return s.operands.empty() ? nullptr : &s.operands.front();
}

std::string_view size_suffix(std::uint8_t size) {
  static constexpr std::string_view kSuffix[] = {".b", ".w", ".l"};
  return size < 3 ? kSuffix[size] : std::string_view{};
}

bool on_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool mentions_symbol(const asm_core::AsmExpr& e) {
  std::vector<std::string> names;
  asm_core::expr::referenced_symbols(e, {}, false, names);
  return !names.empty();
}

// The start of the first `first` token followed by the identifier pc.
std::optional<std::uint32_t> find_pc_after(const std::vector<asm_core::AsmToken>& tokens,
                                           asm_core::AsmTokenKind first) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].kind == first && tokens[i + 1].kind == asm_core::AsmTokenKind::Identifier &&
        upper(tokens[i + 1].text) == "PC")
      return tokens[i].start;
  return std::nullopt;
}

// `text` with each span (relative to `base`) replaced by its value in
// parentheses, the last first; none when a span leaves [0, text.size()).
std::optional<std::string> apply_values(std::string text, const std::vector<SymbolValue>& values,
                                        std::uint32_t base) {
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->start < base || it->end < it->start || it->end - base > text.size())
      return std::nullopt;
    text.replace(it->start - base, it->end - it->start, fmt::format("({})", it->value));
  }
  return text;
}

Error needs_absolute() { return error_of(Kind::NeedsAbsoluteCount); }

}  // namespace

bool MacroEngine::State::is_jump(const asm_core::AsmStatement& s) const {
  if (s.kind != k::kInstruction && s.kind != k::kMarkedInstruction) return false;
  const auto [is_word, base] = sda_globals::split_mnemonic_field(s.mnemonic);
  if (!is_word) return false;
  const std::string m = upper(base);
  return (m == "JMP" || m == "JSR") && asm_core::lib::probe_native_precedence(s, options);
}

bool MacroEngine::State::is_jump_to_symbol(const asm_core::AsmStatement& s) const {
  if (!is_jump(s)) return false;
  const asm_core::AsmOperand* o = target_operand(s);
  if (!o) return false;
  const auto t = operand_expression(*o);
  return t && mentions_symbol(*t->expr);
}

// The evaluable symbol-bearing parts of an expression, left to right;
// false when some symbol-bearing part cannot be evaluated (what was found
// before stays found).
bool MacroEngine::State::fold_symbol_subexpressions(const asm_core::AsmExpr& root,
                                                    std::vector<SymbolValue>& out) {
  std::vector<const asm_core::AsmExpr*> work{&root};
  while (!work.empty()) {
    const asm_core::AsmExpr* e = work.back();
    work.pop_back();
    if (!mentions_symbol(*e)) continue;
    if (auto v = known_value(*e)) {
      out.push_back({e->start, e->end, *v});
      continue;
    }
    using EK = asm_core::ExprKind;
    if ((e->kind == EK::Unary || e->kind == EK::HighWord || e->kind == EK::LowByte) && e->left) {
      work.push_back(e->left.get());
    } else if (e->kind == EK::Binary && e->left && e->right) {
      work.push_back(e->right.get());
      work.push_back(e->left.get());
    } else {
      return false;
    }
  }
  return true;
}

bool MacroEngine::State::mentions_equate_name(const asm_core::AsmExpr& root) const {
  std::vector<const asm_core::AsmExpr*> work{&root};
  while (!work.empty()) {
    const asm_core::AsmExpr* e = work.back();
    work.pop_back();
    using EK = asm_core::ExprKind;
    if (e->kind == EK::Symbol || e->kind == EK::LocalSymbol) {
      if (equates.contains(std::string(e->name))) return true;
    } else if (e->kind == EK::Unary || e->kind == EK::HighWord || e->kind == EK::LowByte) {
      if (e->left) work.push_back(e->left.get());
    } else if (e->kind == EK::Binary) {
      if (e->right) work.push_back(e->right.get());
      if (e->left) work.push_back(e->left.get());
    }
  }
  return false;
}

base::Result<std::optional<TextReplacement>, Error> MacroEngine::State::rewrite_jump_target(
    const asm_core::AsmStatement& s, std::string_view text) {
  using R = std::optional<TextReplacement>;
  if (!is_jump(s)) return R{};
  const asm_core::AsmOperand* o = target_operand(s);
  if (!o) return R{};
  const auto t = operand_expression(*o, text);
  if (!t) return R{};
  const auto size = static_cast<std::uint32_t>(text.size());

  if (!t->pc) {
    std::vector<SymbolValue> found;
    if (!fold_symbol_subexpressions(*t->expr, found) || found.empty()) return R{};
    // A plain name written with its size suffix keeps the suffix outside
    // the parentheses: "(12).w", not "(12.w)".
    const asm_core::AsmExpr& e = *t->expr;
    if (t->size != 255)
      if (auto name_end = suffixed_name_end(e, text))
        for (SymbolValue& f : found)
          if (f.start == e.start && f.end == e.end) f.end = *name_end;
    std::uint32_t from = found.front().start, to = found.front().end;
    for (const SymbolValue& f : found) {
      from = std::min(from, f.start);
      to = std::max(to, f.end);
    }
    if (to < from || to > size || !on_boundary(text, from) || !on_boundary(text, to))
      return base::err(needs_absolute());
    auto rewritten = apply_values(std::string(text.substr(from, to - from)), found, from);
    if (!rewritten) return base::err(needs_absolute());
    return R{TextReplacement{from, to, std::move(*rewritten)}};
  }

  const std::optional<std::int64_t> whole = known_value(*t->expr);
  const std::uint32_t start = std::min(o->start, size), end = std::min(o->end, size);
  if (end < start || !on_boundary(text, start) || !on_boundary(text, end))
    return base::err(needs_absolute());
  const std::string_view operand = text.substr(start, end - start);
  const std::string lexed = " jsr " + std::string(operand);
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  asm_core::AsmLexer lx = asm_core::lexer::make(lexed, "<inline-asm-pc>", profile.options);
  std::vector<asm_core::AsmToken> tokens;
  for (asm_core::AsmToken tok : asm_core::lexer::tokenize(lx, sink)) {
    if (tok.start < 5) continue;
    tok.start -= 5;
    tok.end = tok.end < 5 ? 0 : tok.end - 5;
    tokens.push_back(tok);
  }
  if (sink.has_errors) return base::err(diagnostics_error(sink));
  std::optional<std::uint32_t> n;
  for (const asm_core::AsmToken& tok : tokens)
    if (tok.kind == asm_core::AsmTokenKind::RParen) n = tok.end;
  if (!n || *n > operand.size()) return base::err(needs_absolute());
  const std::string_view written = operand.substr(0, *n);

  std::string fresh;
  if (whole && !t->sized) {
    fresh = fmt::format("{}(pc)", *whole);
  } else if (whole) {
    if (auto x = find_pc_after(tokens, asm_core::AsmTokenKind::LParen)) {
      if (*x == 0) return R{};
      fresh = fmt::format("{}{}", *whole, written.substr(std::min<std::size_t>(*x, *n)));
    } else if (auto c = find_pc_after(tokens, asm_core::AsmTokenKind::Comma)) {
      fresh = fmt::format("({}{}{}", *whole, size_suffix(t->size),
                          written.substr(std::min<std::size_t>(*c, *n)));
    } else {
      return base::err(needs_absolute());
    }
  } else {
    std::vector<SymbolValue> found;
    if (!fold_symbol_subexpressions(*t->expr, found) || found.empty()) return R{};
    auto rewritten = apply_values(std::string(written), found, start);
    if (!rewritten) return base::err(needs_absolute());
    fresh = std::move(*rewritten);
  }
  if (fresh == written) return R{};
  return R{TextReplacement{start, start + *n, std::move(fresh)}};
}

base::Result<void, Error> MacroEngine::State::rewrite_statement_jumps(
    const asm_core::AsmStatement& s, std::string_view text, std::vector<TextReplacement>& out,
    JumpFlags& flags) {
  std::vector<const asm_core::AsmStatement*> work{&s};
  while (!work.empty()) {
    const asm_core::AsmStatement* st = work.back();
    work.pop_back();
    auto r = rewrite_jump_target(*st, text);
    if (!r) return base::err(std::move(r).error());
    if (*r) {
      out.push_back(std::move(**r));
    } else if (is_jump_to_symbol(*st)) {
      flags.jump_remains = true;
      if (const auto t = operand_expression(*target_operand(*st)))
        flags.names_equate |= mentions_equate_name(*t->expr);
    }
    // Unrolled blocks stay "rept 1" blocks, and conditionals the engine
    // could not decide keep both branches: their statements count too.
    auto push_all = [&](const std::vector<asm_core::AsmStatement>& list) {
      for (auto it = list.rbegin(); it != list.rend(); ++it) work.push_back(&*it);
    };
    if (st->kind == k::kRept) push_all(st->extra().body);
    if (st->kind == k::kConditional) {
      push_all(st->extra().else_body);
      push_all(st->extra().body);
    }
  }
  return {};
}

base::Result<JumpRewrite, Error> MacroEngine::State::rewrite_jump_targets(std::string_view input) {
  const std::string text(input);
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  const std::vector<asm_core::AsmStatement> list = parse(text, sink);
  if (sink.has_errors) return base::err(diagnostics_error(sink));
  std::vector<TextReplacement> found;
  JumpRewrite result;
  for (const asm_core::AsmStatement& s : list) {
    auto r = rewrite_statement_jumps(s, text, found, result.flags);
    if (!r) return base::err(std::move(r).error());
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const TextReplacement& a, const TextReplacement& b) {
                     return a.start < b.start;
                   });
  result.text = text;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (it->end < it->start || it->end > result.text.size()) return base::err(needs_absolute());
    result.text.replace(it->start, it->end - it->start, it->text);
  }
  return result;
}

namespace {

// The names a deferred expression reads (leading dots dropped, upper
// case); false when it reads a local label, which the engine cannot
// qualify, or the location counter.
bool names_read(const asm_core::AsmExpr& root, std::vector<std::string>& out) {
  using EK = asm_core::ExprKind;
  std::vector<const asm_core::AsmExpr*> work{&root};
  while (!work.empty()) {
    const asm_core::AsmExpr* e = work.back();
    work.pop_back();
    switch (e->kind) {
      case EK::Symbol: {
        std::string_view n = e->name;
        while (!n.empty() && n.front() == '.') n.remove_prefix(1);
        out.push_back(upper(n));
        break;
      }
      case EK::Int:
      case EK::Float:
      case EK::String:
      case EK::EmptyList:
        break;
      case EK::Unary:
      case EK::HighWord:
      case EK::LowByte:
        if (!e->left) return false;
        work.push_back(e->left.get());
        break;
      case EK::Binary:
        if (!e->left || !e->right) return false;
        work.push_back(e->right.get());
        work.push_back(e->left.get());
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool MacroEngine::State::settle_sweep(
    Sweep sweep, const boost::unordered_flat_set<std::string>& text_block_labels) {
  if (deferred.empty()) return false;
  std::vector<DeferredDefinition> pending = std::move(deferred);
  deferred.clear();
  bool settled = false;
  for (DeferredDefinition& d : pending) {
    asm_core::AsmDiagnosticSink sink;
    sink.policy = asm_core::error::default_policy();
    // Lexed in parentheses: a '*' (the location) opening the line would
    // read as a comment line.
    const std::string source = "(" + d.expression + ")";
    asm_core::AsmLexer lx = asm_core::lexer::make(source, "<inline-asm-const>", profile.options);
    std::vector<asm_core::AsmToken> tokens = asm_core::lexer::tokenize(lx, sink);
    std::optional<std::int64_t> value;
    if (!sink.has_errors) {
      asm_core::parser::Parser p = asm_core::parser::new_parser_with_profile(
          std::move(tokens), "<inline-asm-const>", source, profile.syntax);
      asm_core::AsmExpr e = asm_core::parser::parse_expression(p, sink);
      std::vector<std::string> names;
      bool readable =
          !sink.has_errors && asm_core::parser::at_end_of_line(p) && names_read(e, names);
      if (readable && sweep != Sweep::Final) {
        const ModuleKnowledge& module = knowledge();
        for (const std::string& n : names) {
          auto count = module.label_counts.find(n);
          if (count == module.label_counts.end()) continue;
          // After a text, a label only that text defines in a block body
          // stands where the text put it.
          if (sweep == Sweep::AfterText && count->second == 1 && text_block_labels.contains(n))
            continue;
          readable = false;
        }
        for (const std::string& n : names) readable &= !module.assigned.contains(n);
      }
      if (readable) value = known_value(e);
    }
    if (!value) {
      deferred.push_back(std::move(d));
      continue;
    }
    // Defined as an evaluated equate would have been; a deferral of the
    // same name made since stays behind it.
    std::vector<DeferredDefinition> later = std::move(deferred);
    define(d.name, *value);
    deferred = std::move(later);
    settled = true;
  }
  return settled;
}

void MacroEngine::State::settle_after_text(std::string_view text) {
  if (deferred.empty()) return;
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  const std::vector<asm_core::AsmStatement> list =
      asm_core::frontend::lex_and_parse_into(profile, text, "<inline-asm-fragment>", sink);
  boost::unordered_flat_set<std::string> labels, block_labels;
  defined_label_names(list, labels);
  if (labels.empty()) return;
  collect_block_labels(list, false, block_labels);
  settle_sweep(Sweep::AfterText, block_labels);
}

namespace {

void write_labels(std::string& out, const asm_core::AsmStatement& s) {
  auto one = [&](const asm_core::LabelField& l) {
    if (!l.present() || l.name.empty()) return;
    out.append(l.name);
    out += l.form == 1 ? "::\n" : ":\n";
  };
  one(s.label);
  for (const auto& l : s.extra().extra_labels) one(l);
}

}  // namespace

Text MacroEngine::State::run(std::string_view input, std::uint32_t depth) {
  if (depth > kDepthLimit || expansions > kExpansionLimit || output_total > kOutputLimit)
    return base::err(error_of(Kind::LimitExceeded));
  // INCLUDE statements are read where the engine meets them, so that an
  // INCLUDE in a macro or IRP body names the file its arguments make.
  std::string text(input);
  text += '\n';

  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  const std::vector<asm_core::AsmStatement> list = parse(text, sink);
  if (sink.has_errors) return base::err(diagnostics_error(sink));

  std::string out;
  auto nested = [&](std::string_view body, bool as_macro) -> base::Result<void, Error> {
    Text r = as_macro ? run_macro_body(body, depth) : run(body, depth + 1);
    if (!r) return base::err(std::move(r).error());
    out += *r;
    if (out.size() > kOutputLimit) return base::err(error_of(Kind::LimitExceeded));
    return {};
  };
#define KZ_TRY(expr)                                                    \
  do {                                                                  \
    if (auto r_ = (expr); !r_) return base::err(std::move(r_).error()); \
  } while (0)

  bool stop = false;
  for (const asm_core::AsmStatement& s : list) {
    if (stop) break;
    if (s.label.present() && !s.label.name.empty() && s.kind != k::kMacroDef)
      defined.insert(upper(s.label.name));
    switch (s.kind) {
      case k::kMacroDef: {
        std::string_view name = s.extra().macro_name.empty() ? s.label.name : s.extra().macro_name;
        if (name.empty()) break;
        asm_core::AsmMacro m;
        m.body = body_text(text, s.extra().body);
        if (s.braced) {
          const std::size_t a = std::min<std::size_t>(s.extra().open_end, text.size());
          const std::size_t b = std::min<std::size_t>(s.extra().close_start, text.size());
          m.body = a < b ? " " + std::string(text.substr(a, b - a)) + "\n" : std::string();
        }
        for (std::string_view p : s.extra().names) m.params.emplace_back(p);
        for (const auto& d : s.extra().defaults)
          m.defaults.push_back(d ? std::optional<std::string>(std::string(*d)) : std::nullopt);
        for (const auto& b : s.extra().body)
          if (b.kind == k::kLocal)
            for (const std::string& n : b.extra().texts) m.locals.push_back(n);
        m.style = asm_core::macro_style_for(dialect);
        macros.define(asm_core::macro_::strip_size_suffix(name), std::move(m));
        macros.invalidate_caches();
        record_definite(name);
        break;
      }
      case k::kInstruction:
      case k::kMarkedInstruction: {
        if (is_stale(s.mnemonic))
          return base::err(error_of(Kind::IndefiniteMacro,
                                    std::string(asm_core::macro_::strip_size_suffix(s.mnemonic))));
        if (!is_macro(s.mnemonic)) {
          auto jump = rewrite_jump_target(s, text);
          if (!jump) return base::err(std::move(jump).error());
          if (*jump) {
            const TextReplacement& r = **jump;
            if (r.start < s.span_start || r.end > s.span_end || r.end < r.start)
              return base::err(error_of(Kind::NeedsAbsoluteCount));
            std::string edited = text.substr(0, s.span_end);
            edited.replace(r.start, r.end - r.start, r.text);
            out += line_text(edited, s.span_start, static_cast<std::uint32_t>(edited.size()));
          } else {
            pc_call_staged |= is_jump_to_symbol(s);
            out += line_text(text, s.span_start, s.span_end);
          }
          // A word that is no instruction may be a macro of the final
          // assembly, and after an opaque statement so may any word that
          // does not assemble natively.
          if (!sda_globals::split_mnemonic_field(s.mnemonic).first ||
              (definite_mode && !asm_core::lib::probe_native_precedence(s, options)))
            forget_after_opaque();
          break;
        }
        if (++expansions > kExpansionLimit) return base::err(error_of(Kind::LimitExceeded));
        std::vector<std::string> args;
        for (const auto& o : s.operands) {
          if (o.kind == asm_core::operand_kind::kEmpty || o.end <= o.start || o.end > text.size()) {
            args.emplace_back();
            continue;
          }
          args.emplace_back(
              asm_core::lib::trim_spaces(std::string_view(text).substr(o.start, o.end - o.start)));
        }
        macros.counter_used = false;
        auto body = asm_core::macro_::expand_text(
            macros, asm_core::macro_::strip_size_suffix(s.mnemonic), args, size_letter(s.size));
        if (!body || macros.limit_hit) {
          macros.limit_hit = false;
          return base::err(error_of(Kind::LimitExceeded));
        }
        if (macros.counter_used && !counter_known)
          return base::err(error_of(Kind::UnknownInvocationCounter));
        write_labels(out, s);
        KZ_TRY(nested(*body, true));
        mexit = false;
        break;
      }
      case k::kRept: {
        auto count = absolute(s.value().get());
        if (!count) return base::err(std::move(count).error());
        if (*count > kReptLimit) return base::err(error_of(Kind::LimitExceeded));
        write_labels(out, s);
        const std::string body = body_text(text, s.extra().body);
        out += " rept 1\n";
        for (std::int64_t i = 0; i < *count && !mexit; ++i) {
          if (++expansions > kExpansionLimit) return base::err(error_of(Kind::LimitExceeded));
          if (i > 0) ++macros.invocation_counter;
          KZ_TRY(nested(body, false));
        }
        out += " endr\n";
        if (mexit && macro_depth > 0) stop = true;
        break;
      }
      case k::kIrp:
      case k::kIrpc: {
        write_labels(out, s);
        out += " rept 1\n";
        const std::string body = body_text(text, s.extra().body);
        std::vector<std::string> values;
        if (s.kind == k::kIrp) {
          for (std::string_view v : s.extra().names) values.emplace_back(v);
        } else {
          append_characters(s.extra().name2, values);
        }
        for (const std::string& v : values) {
          if (++expansions > kExpansionLimit) return base::err(error_of(Kind::LimitExceeded));
          macros.counter_used = false;
          std::optional<std::string> one =
              mode_known ? std::optional<std::string>(
                               asm_core::macro_::expand_invocation(macros, body, s.name(), v))
                         : asm_core::macro_::expand_invocation_both_modes(macros, body, s.name(), v);
          if (!one) return base::err(error_of(Kind::UnknownSubstitutionMode));
          if (macros.counter_used && !counter_known)
            return base::err(error_of(Kind::UnknownInvocationCounter));
          KZ_TRY(nested(*one, true));
          if (mexit) break;
        }
        if (mexit && macro_depth > 0) stop = true;
        if (macro_depth == 0) mexit = false;
        out += " endr\n";
        break;
      }
      case k::kConditional: {
        settle_deferred_once();
        auto answer = condition(s.extra().condition);
        if (!answer) return base::err(std::move(answer).error());
        if (*answer) {
          write_labels(out, s);
          KZ_TRY(nested(body_text(text, **answer ? s.extra().body : s.extra().else_body), false));
          if (mexit && macro_depth > 0) stop = true;
          break;
        }
        if (needs_engine(s.extra().body) || needs_engine(s.extra().else_body))
          return base::err(error_of(Kind::NeedsAbsoluteCount));
        // Left to the assembler: what either branch may define is no
        // longer known, and no deferred equate can be settled on what the
        // engine held before it.
        deferred.clear();
        for (const auto* branch : {&s.extra().body, &s.extra().else_body})
          for (const auto& b : *branch) {
            if (b.kind == k::kEquate || b.kind == k::kSet || b.kind == k::kRsField)
              define(b.name().empty() ? b.label.name : b.name(), std::nullopt);
            if (b.kind == k::kRsReset || b.kind == k::kRsSet || b.kind == k::kRsField ||
                b.kind == k::kRsEven)
              counters[std::min<std::uint8_t>(b.flag, 2)] = std::nullopt;
            mode_known &= b.kind != k::kAltMacro;
            if (b.kind == k::kUndefmac) enter_definite_mode();
          }
        out += line_text(text, s.span_start, s.span_end);
        break;
      }
      case k::kRepeatUntil:
      case k::kWhile:
        if (needs_engine(s.extra().body)) return base::err(error_of(Kind::NeedsAbsoluteCount));
        out += line_text(text, s.span_start, s.span_end);
        forget_after_opaque();
        break;
      case k::kListingFile:
      case k::kMacroCall:
        out += line_text(text, s.span_start, s.span_end);
        forget_after_opaque();
        break;
      case k::kEquate:
      case k::kSet: {
        const std::string_view name = s.name().empty() ? s.label.name : s.name();
        auto v =
            s.value()
                ? absolute(s.value().get())
                : base::Result<std::int64_t, Error>(base::err(error_of(Kind::NeedsAbsoluteCount)));
        define(name, v ? std::optional<std::int64_t>(*v) : std::nullopt);
        if (!v && s.value() && !name.empty() && s.value()->start < s.value()->end &&
            s.value()->end <= text.size())
          deferred.push_back({std::string(name),
                              std::string(text.substr(s.value()->start, s.value()->end - s.value()->start)),
                              s.span_start, s.span_end});
        if (!name.empty()) equates.emplace(name);
        out += line_text(text, s.span_start, s.span_end);
        break;
      }
      case k::kRsReset:
        counters[std::min<std::uint8_t>(s.flag, 2)] = 0;
        out += line_text(text, s.span_start, s.span_end);
        break;
      case k::kRsSet: {
        auto v = absolute(s.value().get());
        counters[std::min<std::uint8_t>(s.flag, 2)] =
            v ? std::optional<std::int64_t>(*v) : std::nullopt;
        out += line_text(text, s.span_start, s.span_end);
        break;
      }
      case k::kRsEven: {
        auto& c = counters[0];
        if (c) *c += *c & 1;
        out += line_text(text, s.span_start, s.span_end);
        break;
      }
      case k::kRsField: {
        auto& c = counters[std::min<std::uint8_t>(s.flag, 2)];
        auto n = absolute(s.value().get());
        std::optional<std::int64_t> next;
        if (c && n)
          next = s.flag == 2 ? *c - *n * kSizeBytes[s.size < 7 ? s.size : 1]
                             : *c + *n * kSizeBytes[s.size < 7 ? s.size : 1];
        const std::string_view name = s.name().empty() ? s.label.name : s.name();
        define(name, s.flag == 2 ? next : c);
        if (!name.empty()) equates.emplace(name);
        c = next;
        out += line_text(text, s.span_start, s.span_end);
        break;
      }
      case k::kInclude: {
        asm_core::AsmDiagnosticSink isink;
        isink.policy = asm_core::error::default_policy();
        auto loaded = asm_core::lib::load_include_for_inline(*fs, file_name, s.name(), {},
                                                             s.span_start, s.span_end, isink);
        if (!loaded) return base::err(diagnostics_error(isink));
        write_labels(out, s);
        ++macro_depth;  // an included file reads as nested text
        Text r = run(loaded->text, depth + 1);
        --macro_depth;
        if (!r) return base::err(std::move(r).error());
        out += *r;
        break;
      }
      case k::kMexit:
        write_labels(out, s);
        if (macro_depth > 0) {
          mexit = true;
          stop = true;
        }
        break;
      case k::kEnd:
        out += line_text(text, s.span_start, s.span_end);
        stop = true;
        break;
      case k::kAltMacro:
        macros.alt_macro_mode = s.flag != 0;
        mode_known = true;
        out += line_text(text, s.span_start, s.span_end);
        break;
      case k::kUndefmac:
        write_labels(out, s);
        for (std::string_view n : s.extra().names) {
          macros.undefine(n);
          record_definite(n);
        }
        macros.invalidate_caches();
        break;
      default:
        out += line_text(text, s.span_start, s.span_end);
        break;
    }
    if (out.size() > kOutputLimit) return base::err(error_of(Kind::LimitExceeded));
  }
#undef KZ_TRY
  if (depth == 0) {
    output_total += out.size();
    if (output_total > kOutputLimit) return base::err(error_of(Kind::LimitExceeded));
  }
  return out;
}

MacroEngine::MacroEngine(std::shared_ptr<fs::FileSystem> fs, std::string file_name,
                         std::string operand_prefix)
    : state_(std::make_unique<State>()) {
  lib::install_assembler();
  const asm_core::AsmOptions options = lib::asm_options_from_compile_options(CompileOptions{});
  state_->dialect = options.dialect;
  state_->options = options;
  state_->profile = lib::default_asm_profile();
  state_->strings = asm_core::stages::installed().parser.new_shared_state();
  state_->fs = fs ? std::move(fs) : fs::shared_posix_mem_fs();
  state_->file_name = std::move(file_name);
  state_->prefix = std::move(operand_prefix);
}

MacroEngine::~MacroEngine() = default;

Text MacroEngine::expand(std::string_view text) {
  state_->mexit = false;
  state_->macro_depth = 0;
  state_->pc_call_staged = false;
  Text out = state_->run(text, 0);
  if (!out || !state_->pc_call_staged) return out;
  // Knowledge gained later in the text (an equate after the jump) goes
  // into the targets left as written.
  auto again = state_->rewrite_jump_targets(*out);
  if (!again) return base::err(std::move(again).error());
  state_->pc_call_staged = again->flags.jump_remains;
  return std::move(again->text);
}

bool MacroEngine::pc_call_staged() const { return state_->pc_call_staged; }

void MacroEngine::set_module_knowledge(ModuleKnowledge knowledge) {
  state_->module = std::move(knowledge);
  state_->module_source = nullptr;
}

void MacroEngine::set_module_knowledge(std::function<ModuleKnowledge()> source) {
  state_->module_source = std::move(source);
}

void MacroEngine::settle_after_text(std::string_view text) { state_->settle_after_text(text); }

void MacroEngine::settle_deferred() { state_->settle_deferred(); }

std::vector<std::string> MacroEngine::deferred_names() const {
  std::vector<std::string> out;
  for (const DeferredDefinition& d : state_->deferred) out.push_back(d.name);
  return out;
}

base::Result<JumpRewrite, Error> MacroEngine::rewrite_jump_targets(std::string_view text) {
  return state_->rewrite_jump_targets(text);
}

}  // namespace cc_core::inline_asm_expand
