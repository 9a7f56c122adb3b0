// The macro engine: plays the assembler ahead of time over one module's
// inline assembly, text by text in emission order, and writes plain
// statements. Macro definitions go into the engine's table and vanish
// from the text; invocations, REPT, IRP and IRPC are unrolled (each
// unrolled block stays wrapped in "rept 1" so that the assembler still
// sees one block); a conditional whose condition the engine knows is
// reduced to its branch. Everything else is copied as written, equates
// and counters too, so the assembler computes the same values the engine
// tracked. Like the assembler, the engine qualifies local names by the
// current scope (the function's symbol, then each non-local label), gives
// the labels of an OFFSET section their offsets, and lets a word that
// assembles as an instruction win over a macro of that name. What the
// engine cannot know it never guesses: a count or condition it cannot
// evaluate fails the expansion.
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

// The macro a label-column statement names: its label, when the text
// there (after at most one '.') reads the name and no ':' follows it.
std::optional<std::string_view> label_field_macro_name(const asm_core::AsmStatement& s,
                                                       std::string_view text) {
  const asm_core::LabelField& l = s.label;
  if (!l.present() || l.name.empty() || l.start >= text.size()) return std::nullopt;
  std::string_view at = text.substr(l.start);
  if (at.starts_with('.')) at.remove_prefix(1);
  std::string_view bare = l.name;
  while (bare.starts_with('.')) bare.remove_prefix(1);
  if (!at.starts_with(bare)) return std::nullopt;
  const std::size_t next = at.find_first_not_of(" \t", bare.size());
  if (next != std::string_view::npos && at[next] == ':') return std::nullopt;
  return std::string_view(l.name);
}

// Statements whose label is the name they define, not a label.
bool is_definition(std::uint8_t kind) {
  return kind == k::kRsField || kind == k::kEquate || kind == k::kSet || kind == k::kSetstr ||
         kind == k::kEqur || kind == k::kMacroDef;
}

// The line of `text` at which `offset` stands, counted from 0.
std::size_t line_of(std::string_view text, std::uint32_t offset) {
  const std::string_view before = text.substr(0, std::min<std::size_t>(offset, text.size()));
  return static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

}  // namespace

// Where the lines of a text come from: the file of each line of the
// top-level text its includes were read into, and the line of that text
// on which this text's first line stands. A line past the table has the
// table's last file.
struct TextOrigin {
  std::shared_ptr<const std::vector<std::string>> files;
  std::size_t first = 0;

  const std::string* file_of_line(std::size_t line) const {
    if (!files || files->empty()) return nullptr;
    return &(*files)[std::min(first + line, files->size() - 1)];
  }
  // The origin of a text made of the lines from `line` on.
  TextOrigin from_line(std::size_t line) const { return {files, first + line}; }
  // One file for every line.
  static TextOrigin single(std::string file) {
    return {std::make_shared<const std::vector<std::string>>(1, std::move(file)), 0};
  }
};

struct MacroEngine::State {
  asm_core::MacroTable macros;
  asm_core::SymbolTable symbols;
  // Names known to be defined (labels, equates, the module's function
  // symbols), local ones qualified by their scope; and those whose
  // definition the engine cannot tell.
  boost::unordered_flat_set<std::string> defined, unknown_defs;
  // A name outside `defined` may still be defined (after a statement left
  // to the assembler, or an undecided block); the same for local names.
  bool defs_uncertain = false, local_defs_uncertain = false;
  // The current non-local label (at first the function's symbol), which
  // qualifies local names; how many LOCAL statements opened a scope; and,
  // while the scope is unknown, the scopes it may be.
  std::string scope;
  bool scope_unknown = false;
  std::uint64_t local_scopes = 0;
  boost::unordered_flat_set<std::string> candidate_scopes, uncertain_scopes;
  // String variables (SETSTR), by their keys: those assigned, the texts
  // known, those an undecided block may have assigned, and those holding a
  // C operand (with its "%N" name). When `strings_unknown` is set, no
  // string variable's value can be told.
  boost::unordered_flat_set<std::string> string_names, uncertain_strings;
  std::map<std::string, std::string> string_values, operand_strings;
  bool strings_unknown = false;
  // The location inside an OFFSET section: followed only from an OFFSET
  // statement to the next section switch.
  enum class Location : std::uint8_t { Untracked, Unknown, Known };
  Location location = Location::Untracked;
  std::uint32_t location_offset = 0;
  bool section_unknown = false;
  std::optional<std::uint64_t> section_depth = 0;
  // The file the statements being run come from, for INCLUDE.
  bool nested = false;
  asm_core::DialectProfile profile;
  asm_core::Dialect dialect = asm_core::Dialect::Vasm;
  asm_core::AsmOptions options;
  asm_core::SharedStateHandle strings;
  std::shared_ptr<fs::FileSystem> fs;
  // The files the text-level include expansion of top-level texts has
  // read, for their include-once markers.
  std::optional<asm_core::PathSet> text_once;
  // The file whose statements run (INCLUDE names files beside it), and
  // the C file the module's texts stand in.
  std::string file_name, main_file;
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
  boost::unordered_flat_set<std::string> equates, unscoped_local_equates;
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
  // unknown: the invocation counter, the substitution mode, which names
  // are defined and their values, the counters, the scope, the location
  // and which macro definitions hold.
  void forget_after_opaque() {
    counter_known = false;
    mode_known = false;
    defs_uncertain = local_defs_uncertain = true;
    scope_unknown = true;
    candidate_scopes.clear();
    defined.clear();
    forget_values();
    strings_unknown = true;
    enter_definite_mode();
  }
  // No value the engine held stands: equates, counters, the location and
  // the section, and what was deferred.
  void forget_values() {
    unknown_defs.clear();
    symbols = asm_core::SymbolTable{};
    for (auto& c : counters) c = std::nullopt;
    location = Location::Untracked;
    section_unknown = true;
    section_depth.reset();
    deferred.clear();
    string_values.clear();
    operand_strings.clear();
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

  // The symbol-table key of a name: a local one (leading '.', or marked
  // local by the parser) qualified by the scope as the assembler does;
  // none for a local name while the scope is unknown.
  std::optional<std::string> symbol_key(std::string_view name, bool local) const {
    while (!name.empty() && name.front() == '.') {
      name.remove_prefix(1);
      local = true;
    }
    if (name.empty()) return std::nullopt;
    if (!local) return std::string(name);
    if (scope_unknown) return std::nullopt;
    return asm_core::symbol::qualify_local(scope, name, false);
  }
  // The name an EQU, SET, string or counter statement defines.
  std::optional<std::string> definition_key(const asm_core::AsmStatement& s) const {
    if (!s.name().empty()) return symbol_key(s.name(), false);
    if (!s.label.present() || s.label.name.empty()) return std::nullopt;
    return symbol_key(s.label.name, s.label.is_local);
  }

  asm_core::EvalContext context(std::string_view in_scope) {
    asm_core::EvalContext cx;
    cx.scope = in_scope;
    cx.symbols = &symbols;
    cx.macros = &macros;
    cx.switch_mask = 0x73FEF;
    return cx;
  }
  asm_core::EvalContext context() { return context(scope); }

  // Whether an expression names a local symbol (the scope must be known
  // to read it).
  static bool mentions_local(const asm_core::AsmExpr& root) {
    std::vector<const asm_core::AsmExpr*> work{&root};
    while (!work.empty()) {
      const asm_core::AsmExpr* e = work.back();
      work.pop_back();
      if (e->kind == asm_core::ExprKind::LocalSymbol) return true;
      if (e->left) work.push_back(e->left.get());
      if (e->right) work.push_back(e->right.get());
    }
    return false;
  }

  // The value of an expression that must be known now.
  base::Result<std::int64_t, Error> absolute(const asm_core::AsmExpr* e) {
    if (!e) return base::err(error_of(Kind::NeedsAbsoluteCount));
    std::vector<std::string> names;
    asm_core::expr::referenced_symbols(*e, {}, false, names);
    for (const std::string& n : names)
      if (auto op = operand_name(n)) return base::err(error_of(Kind::OperandInRegister, *op));
    if (auto v = known_value(*e)) return *v;
    return base::err(error_of(Kind::NeedsAbsoluteCount));
  }

  // Records a name as defined, with its value when known (the value then
  // stands in the engine's symbol table, as an absolute symbol).
  void define(const std::string& key, std::optional<std::int64_t> value) {
    if (key.empty()) return;
    std::erase_if(deferred, [&](const DeferredDefinition& d) { return d.name == key; });
    defined.insert(key);
    unknown_defs.erase(key);
    if (value) {
      asm_core::symbol::define_owned(symbols, key, static_cast<std::int32_t>(*value),
                                     asm_core::SymbolSection::absolute(), false);
    } else if (asm_core::symbol::lookup(symbols, key)) {
      asm_core::symbol::undefine(symbols, key);
    }
  }
  void define(const std::optional<std::string>& key, std::optional<std::int64_t> value) {
    if (key) define(*key, value);
  }

  // The key of a string variable in a scope.
  static std::string string_key(std::string_view name, std::string_view in_scope) {
    return asm_core::parser::string_var_key(name, in_scope);
  }
  // Whether the engine may tell the text of a string variable (a name that
  // was never one has none to tell, and reads as written).
  bool string_var_is_known(std::string_view name) const {
    if (name.starts_with('.') && scope_unknown) return false;
    const std::string key = string_key(name, scope);
    if (string_values.contains(key)) return true;
    return !strings_unknown && !uncertain_strings.contains(key) && !string_names.contains(key);
  }
  // The C operand a string variable may hold: under the scope, or under
  // every candidate scope alike while the scope is unknown.
  std::optional<std::string> string_operand(std::string_view name) const {
    auto bound = [&](std::string_view in_scope) -> std::optional<std::string> {
      auto it = operand_strings.find(string_key(name, in_scope));
      if (it == operand_strings.end()) return std::nullopt;
      return it->second;
    };
    if (!name.starts_with('.') || !scope_unknown) return bound(scope);
    std::optional<std::string> all;
    for (const std::string& c : candidate_scopes) {
      auto b = bound(c);
      if (!b || (all && *all != *b)) return std::nullopt;
      all = b;
    }
    return all;
  }
  // The text a string operand of IFC, IFNC, IFB or IFNB compares: a
  // bracketed string-variable name stands for the variable's text (a
  // bracket inside quotes of `source`, the text read, does not count).
  base::Result<std::string, Error> eval_string(std::string_view text,
                                               std::string_view source) const {
    if (auto op = operand_name(asm_core::lib::trim_spaces(text)))
      return base::err(error_of(Kind::OperandInRegister, *op));
    const auto name = asm_core::parser::strip_brackets(text, source);
    if (!name) return std::string(text);
    // Before the first SETSTR the assembler reads the text as written; after
    // it, one further on already stands for the name, as the assembler
    // reads every SETSTR of a text before its passes.
    if (string_names.empty() && uncertain_strings.empty() && !strings_unknown)
      return std::string(text);
    const bool later = !string_names.contains(string_key(*name, scope)) && strings && [&] {
      asm_core::parser::SetstrGuard g(*strings);
      return asm_core::parser::lookup_string_var(g->string_vars, *name, scope) != nullptr;
    }();
    if (later || !string_var_is_known(*name)) {
      if (auto op = string_operand(*name)) return base::err(error_of(Kind::OperandInRegister, *op));
      return base::err(error_of(Kind::NeedsAbsoluteCount));
    }
    auto it = string_values.find(string_key(*name, scope));
    return it == string_values.end() ? std::string(text) : it->second;
  }
  // A SETSTR: the value is known when written as one string literal, a C
  // operand when it names one, otherwise unknown.
  void assign_string(const asm_core::AsmStatement& s) {
    const bool named = !s.name().empty();
    std::string name(named ? s.name() : std::string_view(s.label.name));
    if (!named && s.label.is_local && !name.starts_with('.')) name.insert(0, 1, '.');
    if (name.empty()) return;
    const std::string_view operand = asm_core::lib::trim_spaces(s.extra().name2);
    std::optional<std::string> text, op = operand_name(operand);
    if (!op && s.extra().string_value && operand.size() >= 2 &&
        (operand.front() == '\'' || operand.front() == '"') &&
        operand.find(operand.front(), 1) == operand.size() - 1)
      text = asm_core::strlit::text_of(*s.extra().string_value);
    if (name.starts_with('.') && scope_unknown) {
      if (candidate_scopes.empty()) {
        strings_unknown = true;
        return;
      }
      for (const std::string& c : candidate_scopes) {
        const std::string key = string_key(name, c);
        uncertain_strings.insert(key);
        string_values.erase(key);
        operand_strings.erase(key);
        if (op) operand_strings.emplace(key, *op);
      }
      return;
    }
    const std::string key = string_key(name, scope);
    if (const auto sym = symbol_key(name, false)) {
      std::erase_if(deferred, [&](const DeferredDefinition& d) { return d.name == *sym; });
      if (asm_core::symbol::lookup(symbols, *sym)) asm_core::symbol::undefine(symbols, *sym);
    }
    string_values.erase(key);
    operand_strings.erase(key);
    if (text) string_values.emplace(key, std::move(*text));
    if (op) operand_strings.emplace(key, std::move(*op));
    string_names.insert(key);
  }

  // Whether IFD of a name holds: none when the engine cannot tell. A name
  // the engine has not seen defined is known not to be defined, unless a
  // statement left to the assembler may have defined it.
  base::Result<std::optional<bool>, Error> is_defined_name(std::string_view name) {
    if (auto op = operand_name(name)) return base::err(error_of(Kind::OperandInRegister, *op));
    const bool local = name.starts_with('.');
    const auto key = symbol_key(name, false);
    if (!key) return std::optional<bool>{};
    if (unknown_defs.contains(*key)) return std::optional<bool>{};
    const bool in = defined.contains(*key);
    const bool uncertain =
        local ? (local_defs_uncertain || uncertain_scopes.contains(scope)) : defs_uncertain;
    if (uncertain && !in) return std::optional<bool>{};
    return std::optional<bool>{in};
  }

  // Labels of a statement the engine follows: a non-local main label
  // opens its scope; each label is defined, with the location as its value
  // where the engine knows it (inside an OFFSET section).
  void track_labels(const asm_core::AsmStatement& s) {
    switch (s.kind) {
      case k::kRsField:
      case k::kEquate:
      case k::kSet:
      case k::kSetstr:
      case k::kEqur:
      case k::kMacroDef:
        return;
      default:
        break;
    }
    if ((s.kind == k::kDataConstants || s.kind == k::kInit || s.kind == k::kDefineStorage ||
         s.kind == k::kDefineConstantBlock) &&
        s.flag != 0 && aligns_data())
      align_location(2);
    auto one = [&](const asm_core::LabelField& l, bool main) {
      if (!l.present() || l.name.empty()) return;
      if (l.is_local && scope_unknown) return;
      if (!l.is_local && main) {
        scope = std::string(l.name);
        scope_unknown = false;
        candidate_scopes.clear();
      }
      const auto key = symbol_key(l.name, l.is_local);
      if (!key) return;
      define(*key, !section_unknown && location == Location::Known
                       ? std::optional<std::int64_t>(location_offset)
                       : std::nullopt);
    };
    one(s.label, true);
    if (s.has_extra())
      for (const auto& l : s.extra().extra_labels) one(l, false);
  }

  bool aligns_data() const {
    using D = asm_core::Dialect;
    return dialect == D::Madmac || dialect == D::Rmac || dialect == D::Alcyon ||
           dialect == D::Sozobon || dialect == D::Josy || dialect == D::Brainstorm;
  }
  // Rounds a known location up to a multiple of `n`.
  void align_location(std::int64_t n) {
    if (location != Location::Known || n <= 1) return;
    const std::uint64_t m = static_cast<std::uint64_t>(n);
    const std::uint64_t up = (location_offset + m - 1) / m * m;
    if (up > 0xFFFFFFFFu) {
      location = Location::Unknown;
      return;
    }
    location_offset = static_cast<std::uint32_t>(up);
  }
  // An alignment statement while the location is followed: by a known
  // amount the location stays known, otherwise it becomes unknown.
  void align_to(std::optional<std::int64_t> n) {
    if (location == Location::Untracked) return;
    if (!n || *n < 1) {
      if (!n) location = Location::Unknown;
      return;
    }
    align_location(*n);
  }
  // A section switch: the location is no longer inside an OFFSET section.
  void switch_section() {
    location = Location::Untracked;
    section_unknown = false;
  }

  // An EQU, SET or counter name, for the jump-target pass: global names as
  // written, local ones qualified (or kept apart while the scope is unknown).
  void note_equate(const asm_core::AsmStatement& s) {
    std::string_view name = s.name().empty() ? std::string_view(s.label.name) : s.name();
    const bool local = s.name().empty() ? s.label.is_local : name.starts_with('.');
    while (name.starts_with('.')) name.remove_prefix(1);
    if (name.empty()) return;
    if (!local) {
      equates.emplace(name);
    } else if (scope_unknown) {
      unscoped_local_equates.insert(asm_core::symbol::qualify_local("", name, false));
    } else {
      equates.insert(asm_core::symbol::qualify_local(scope, name, false));
    }
  }

  // Whether every symbol an expression reads is known to be defined.
  bool only_defined_names(const asm_core::AsmExpr& root) const {
    std::vector<const asm_core::AsmExpr*> work{&root};
    while (!work.empty()) {
      const asm_core::AsmExpr* e = work.back();
      work.pop_back();
      using EK = asm_core::ExprKind;
      if (e->kind == EK::Symbol || e->kind == EK::LocalSymbol) {
        const auto key = symbol_key(e->name, e->kind == EK::LocalSymbol);
        if (!key || !defined.contains(*key)) return false;
        continue;
      }
      if (e->left) work.push_back(e->left.get());
      if (e->right) work.push_back(e->right.get());
    }
    return true;
  }

  // A conditional block left to the assembler: the state afterwards must
  // hold whichever branch the assembler takes.
  void forget_undecided(const asm_core::AsmStatement& s, std::string_view text);
  bool is_opaque(const asm_core::AsmStatement& s, std::string_view text) const;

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
  bool needs_engine(const std::vector<asm_core::AsmStatement>& list, std::string_view text) const {
    std::vector<const std::vector<asm_core::AsmStatement>*> work{&list};
    while (!work.empty()) {
      const auto* l = work.back();
      work.pop_back();
      for (const auto& s : *l) {
        if (statement_needs_expansion(s)) return true;
        if (s.kind == k::kInstruction && (is_macro(s.mnemonic) || is_stale(s.mnemonic)))
          return true;
        // A macro called from the label column: left to the assembler it
        // would read as a label, the definition being gone.
        if (s.kind == k::kLabelsOnly)
          if (const auto name = label_field_macro_name(s, text);
              name && macros.is_defined(asm_core::macro_::strip_size_suffix(*name)))
            return true;
        if (s.kind == k::kConditional || s.kind == k::kRepeatUntil || s.kind == k::kWhile) {
          work.push_back(&s.extra().body);
          work.push_back(&s.extra().else_body);
        }
      }
    }
    return false;
  }

  // A value the engine cannot tell leaves the condition undecided, unless
  // it is a C operand's.
  static base::Result<std::optional<bool>, Error> undecided(Error e) {
    if (e.kind == Kind::OperandInRegister) return base::err(std::move(e));
    return std::optional<bool>{};
  }
  // A condition's answer, none when the engine cannot tell.
  base::Result<std::optional<bool>, Error> condition(const asm_core::Condition& c,
                                                     std::string_view source) {
    namespace t = asm_core::cond_tag;
    switch (c.tag) {
      case t::kDefined:
      case t::kNotDefined: {
        auto in = is_defined_name(c.text);
        if (!in || !*in) return in;
        return std::optional<bool>{**in == (c.tag == t::kDefined)};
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
      case t::kTextDiffer: {
        auto a = eval_string(c.text, source);
        if (!a) return undecided(std::move(a).error());
        auto b = eval_string(c.text2, source);
        if (!b) return undecided(std::move(b).error());
        return std::optional<bool>{(*a == *b) == (c.tag == t::kTextEqual)};
      }
      case t::kBlank:
      case t::kNotBlank: {
        auto a = eval_string(c.text, source);
        if (!a) return undecided(std::move(a).error());
        bool blank = a->find_first_not_of(" \t") == std::string::npos;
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
    return known_value(e, scope, scope_unknown);
  }
  std::optional<std::int64_t> known_value(const asm_core::AsmExpr& e, std::string_view in_scope,
                                          bool in_scope_unknown) {
    std::vector<std::string> names;
    asm_core::expr::referenced_symbols(e, {}, false, names);
    for (const std::string& n : names)
      if (operand_name(n)) return std::nullopt;
    if (asm_core::expr::mentions_location(e)) return std::nullopt;
    if (in_scope_unknown && mentions_local(e)) return std::nullopt;
    asm_core::EvalContext cx = context(in_scope);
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
  base::Result<JumpRewrite, Error> rewrite_jump_targets(std::string_view text,
                                                        const ScopeRecord& record);
  // The scope record at the start of the last top-level run.
  ScopeRecord last_record;

  Text run(std::string_view text, std::uint32_t depth, const TextOrigin* origin = nullptr);
  // The steps of a run, over one text's frame.
  struct Frame;
  using Step = base::Result<void, Error>;
  Step read_top_level(std::string_view input, std::string& text,
                      std::optional<TextOrigin>& origin);
  Step run_nested(Frame& fr, std::string_view body, bool as_macro,
                  const TextOrigin* within = nullptr);
  Step invoke(Frame& fr, const asm_core::AsmStatement& s, std::string_view name,
              const std::vector<std::string>& args, std::string_view letter);
  std::optional<TextOrigin> body_origin(const Frame& fr,
                                        const std::vector<asm_core::AsmStatement>& body) const;
  Step statement(Frame& fr, const asm_core::AsmStatement& s);
  void define_macro(const Frame& fr, const asm_core::AsmStatement& s);
  Step instruction(Frame& fr, const asm_core::AsmStatement& s);
  Step labels_only(Frame& fr, const asm_core::AsmStatement& s);
  Step rept(Frame& fr, const asm_core::AsmStatement& s);
  Step irp(Frame& fr, const asm_core::AsmStatement& s);
  Step conditional(Frame& fr, const asm_core::AsmStatement& s);
  void equate(Frame& fr, const asm_core::AsmStatement& s);
  void rs_counter(const asm_core::AsmStatement& s);
  Step include(Frame& fr, const asm_core::AsmStatement& s);
  void follow_location(const asm_core::AsmStatement& s);
  Text run_macro_body(std::string_view text, std::uint32_t depth,
                      const TextOrigin* origin = nullptr) {
    ++macro_depth;
    Text r = run(text, depth + 1, origin);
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
    if (e->kind == EK::Symbol) {
      if (equates.contains(std::string(e->name))) return true;
    } else if (e->kind == EK::LocalSymbol) {
      std::string_view bare = e->name;
      while (bare.starts_with('.')) bare.remove_prefix(1);
      const std::string unscoped = asm_core::symbol::qualify_local("", bare, false);
      if (unscoped_local_equates.contains(unscoped)) return true;
      if (!scope_unknown && equates.contains(asm_core::symbol::qualify_local(scope, bare, false)))
        return true;
      if (scope_unknown && std::any_of(equates.begin(), equates.end(), [&](const std::string& q) {
            return q.ends_with(unscoped);
          }))
        return true;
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
  // A statement's own non-local label is the scope its target is read in.
  struct ScopeGuard {
    State& st;
    std::string scope;
    bool unknown;
    ~ScopeGuard() {
      st.scope = std::move(scope);
      st.scope_unknown = unknown;
    }
  } guard{*this, scope, scope_unknown};
  if (s.label.present() && !s.label.is_local && !s.label.name.empty()) {
    scope = std::string(s.label.name);
    scope_unknown = false;
  }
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
    const asm_core::AsmStatement& top, std::string_view text, std::vector<TextReplacement>& out,
    JumpFlags& flags) {
  // Unrolled blocks stay "rept 1" blocks, and conditionals the engine could
  // not decide keep both branches: their statements count too, each branch
  // from the scope before the block.
  struct Frame {
    const std::vector<asm_core::AsmStatement>* list;
    std::size_t next = 0;
    std::uint8_t branch = 0;  // 0 a block body, 1 a THEN list, 2 an ELSE list
    const asm_core::AsmStatement* block = nullptr;
    std::string start_scope;
    bool start_unknown = false;
    std::string then_scope;
    bool then_unknown = false;
  };
  std::vector<Frame> frames;
  auto handle = [&](const asm_core::AsmStatement& st) -> base::Result<void, Error> {
    if (is_opaque(st, text)) {
      scope_unknown = true;
      return {};
    }
    if (st.label.present() && !st.label.is_local && !st.label.name.empty() &&
        !is_definition(st.kind)) {
      scope = std::string(st.label.name);
      scope_unknown = false;
    }
    auto r = rewrite_jump_target(st, text);
    if (!r) return base::err(std::move(r).error());
    if (*r) {
      out.push_back(std::move(**r));
    } else if (is_jump_to_symbol(st)) {
      flags.jump_remains = true;
      if (const auto t = operand_expression(*target_operand(st)))
        flags.names_equate |= mentions_equate_name(*t->expr);
    }
    if (st.kind == k::kLocal && st.extra().texts.empty() && st.operands.empty()) {
      ++local_scopes;
      scope = std::string(1, '\0') + "inline_local_" + std::to_string(local_scopes);
      scope_unknown = false;
    } else if (st.kind == k::kRept) {
      Frame body;
      body.list = &st.extra().body;
      frames.push_back(std::move(body));
    } else if (st.kind == k::kConditional) {
      Frame then;
      then.list = &st.extra().body;
      then.branch = 1;
      then.block = &st;
      then.start_scope = scope;
      then.start_unknown = scope_unknown;
      frames.push_back(std::move(then));
    }
    return {};
  };
  if (auto r = handle(top); !r) return r;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next < f.list->size()) {
      const asm_core::AsmStatement& st = (*f.list)[f.next++];
      if (auto r = handle(st); !r) return r;
      continue;
    }
    if (f.branch == 1) {
      f.then_scope = std::exchange(scope, f.start_scope);
      f.then_unknown = std::exchange(scope_unknown, f.start_unknown);
      f.list = &f.block->extra().else_body;
      f.next = 0;
      f.branch = 2;
      continue;
    }
    if (f.branch == 2 && (f.then_unknown || f.then_scope != scope)) scope_unknown = true;
    frames.pop_back();
  }
  return {};
}

base::Result<JumpRewrite, Error> MacroEngine::State::rewrite_jump_targets(
    std::string_view input, const ScopeRecord& record) {
  // Local-scope statements are numbered as in the engine's run.
  ScopeRecord saved{scope, local_scopes, scope_unknown};
  scope = record.scope;
  local_scopes = record.local_scopes;
  scope_unknown = record.unknown;
  struct Restore {
    State& st;
    ScopeRecord& saved;
    ~Restore() {
      st.scope = std::move(saved.scope);
      st.local_scopes = saved.local_scopes;
      st.scope_unknown = saved.unknown;
    }
  } restore{*this, saved};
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
bool names_read(const asm_core::AsmExpr& root, bool locals, std::vector<std::string>& out) {
  using EK = asm_core::ExprKind;
  std::vector<const asm_core::AsmExpr*> work{&root};
  while (!work.empty()) {
    const asm_core::AsmExpr* e = work.back();
    work.pop_back();
    switch (e->kind) {
      case EK::LocalSymbol:
        if (!locals) return false;
        [[fallthrough]];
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
          !sink.has_errors && asm_core::parser::at_end_of_line(p) &&
          names_read(e, !d.local_labels_blocked, names);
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
      if (readable) value = known_value(e, d.scope, d.local_labels_blocked);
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

bool MacroEngine::State::is_opaque(const asm_core::AsmStatement& s, std::string_view text) const {
  switch (s.kind) {
    case k::kInclude:
    case k::kListingFile:
    case k::kMacroCall:
    case k::kRepeatUntil:
    case k::kWhile:
      return true;
    case k::kInstruction:
    case k::kMarkedInstruction:
      if (is_macro(s.mnemonic)) return false;
      if (!sda_globals::split_mnemonic_field(s.mnemonic).first) return true;
      return definite_mode && !asm_core::lib::probe_native_precedence(s, options);
    case k::kLabelsOnly: {
      if (!definite_mode) return false;
      const auto name = label_field_macro_name(s, text);
      return name && is_stale(*name);
    }
    default:
      return false;
  }
}

void MacroEngine::State::forget_undecided(const asm_core::AsmStatement& block,
                                          std::string_view text) {
  bool opaque = false, mode = false, effects = false, scopes = false, defines = false;
  // Where each branch leaves the scope: one of the scopes it may start in,
  // a label of its own, or none when the engine cannot follow it.
  using Scopes = boost::unordered_flat_set<std::string>;
  std::optional<Scopes> start;
  if (!scope_unknown) start = Scopes{scope};
  if (scope_unknown && !candidate_scopes.empty()) start = candidate_scopes;
  auto ends_in = [&](const std::vector<asm_core::AsmStatement>& list) {
    std::optional<Scopes> at = start;
    for (const asm_core::AsmStatement& s : list) {
      if (is_opaque(s, text) || s.kind == k::kInclude || s.kind == k::kConditional ||
          (s.kind == k::kLocal && s.extra().texts.empty())) {
        at.reset();
        break;
      }
      if (s.label.present() && !s.label.is_local && !s.label.name.empty() &&
          !is_definition(s.kind))
        at = Scopes{std::string(s.label.name)};
    }
    return at;
  };
  std::optional<Scopes> ends = ends_in(block.extra().body);
  if (const auto other = ends_in(block.extra().else_body); ends && other)
    ends->insert(other->begin(), other->end());
  else
    ends.reset();
  std::vector<const std::vector<asm_core::AsmStatement>*> work{&block.extra().body,
                                                                &block.extra().else_body};
  while (!work.empty()) {
    const auto* list = work.back();
    work.pop_back();
    for (const asm_core::AsmStatement& s : *list) {
      const bool o = is_opaque(s, text);
      const bool labelled =
          (s.label.present() && !s.label.name.empty()) || !s.extra().extra_labels.empty();
      const bool definition = is_definition(s.kind);
      opaque |= o;
      mode |= o || s.kind == k::kAltMacro;
      effects |= o || labelled ||
                 (s.kind != k::kAltMacro && s.kind != k::kInstruction &&
                  s.kind != k::kMarkedInstruction && s.kind != k::kLabelsOnly);
      scopes |= o || (s.label.present() && !s.label.is_local && !s.label.name.empty() &&
                      !definition) ||
                s.kind == k::kInclude || (s.kind == k::kLocal && s.extra().texts.empty());
      defines |= o || s.kind == k::kMacroDef || s.kind == k::kUndefmac;
      if (s.kind == k::kEquate || s.kind == k::kSet || s.kind == k::kRsField) note_equate(s);
      if (s.kind == k::kSetstr) {
        // Either branch may have assigned it: its text is no longer known.
        std::string name(!s.name().empty() ? s.name() : std::string_view(s.label.name));
        if (s.name().empty() && s.label.is_local && !name.starts_with('.')) name.insert(0, 1, '.');
        if (name.starts_with('.') && (scope_unknown || scopes)) {
          strings_unknown = true;
        } else if (!name.empty()) {
          uncertain_strings.insert(string_key(name, scope));
        }
      }
      if (s.kind == k::kConditional) {
        work.push_back(&s.extra().body);
        work.push_back(&s.extra().else_body);
      }
    }
  }
  if (mode) mode_known = false;
  if (!effects) return;
  // Either branch may have defined its names; which values hold is no
  // longer known.
  defs_uncertain = local_defs_uncertain = true;
  if (scopes) {
    scope_unknown = true;
    candidate_scopes.clear();
    if (ends) {
      candidate_scopes = std::move(*ends);
      for (const std::string& c : candidate_scopes) uncertain_scopes.insert(c);
    }
  }
  if (opaque) defined.clear();
  forget_values();
  if (defines) enter_definite_mode();
}

namespace {

void write_labels(std::string& out, const asm_core::AsmStatement& s) {
  auto one = [&](const asm_core::LabelField& l) {
    if (!l.present() || l.name.empty()) return;
    if (l.is_local && !l.name.starts_with('.')) out += '.';
    out.append(l.name);
    out += l.form == 1 && !l.is_local ? "::\n" : ":\n";
  };
  one(s.label);
  for (const auto& l : s.extra().extra_labels) one(l);
}

}  // namespace

// What the statements of one text share while it runs: the text, where its
// lines come from, its depth, what it writes, and whether it stopped.
struct MacroEngine::State::Frame {
  const std::string& text;
  const TextOrigin* origin;
  std::uint32_t depth;
  std::string out{};
  bool stop = false;
};

#define KZ_TRY(expr)                                                    \
  do {                                                                  \
    if (auto r_ = (expr); !r_) return base::err(std::move(r_).error()); \
  } while (0)

Text MacroEngine::State::run(std::string_view input, std::uint32_t depth,
                             const TextOrigin* origin) {
  if (depth > kDepthLimit || expansions > kExpansionLimit || output_total > kOutputLimit)
    return base::err(error_of(Kind::LimitExceeded));
  std::string text;
  std::optional<TextOrigin> top_origin;
  if (depth == 0) {
    KZ_TRY(read_top_level(input, text, top_origin));
    if (top_origin) origin = &*top_origin;
  } else {
    text = input;
  }
  text += '\n';

  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  const std::vector<asm_core::AsmStatement> list = parse(text, sink);
  if (sink.has_errors) return base::err(diagnostics_error(sink));

  Frame fr{text, origin, depth};
  std::size_t line = 0;
  std::uint32_t line_counted = 0;
  for (const asm_core::AsmStatement& s : list) {
    if (fr.stop) break;
    if (origin && s.span_start >= line_counted && s.span_start <= text.size()) {
      line += static_cast<std::size_t>(std::count(text.begin() + line_counted,
                                                  text.begin() + s.span_start, '\n'));
      line_counted = s.span_start;
      if (const std::string* f = origin->file_of_line(line)) file_name = *f;
    }
    switch (s.kind) {
      case k::kMacroDef:
      case k::kInstruction:
      case k::kMarkedInstruction:
      case k::kLabelsOnly:
      case k::kRepeatUntil:
      case k::kWhile:
      case k::kListingFile:
      case k::kMacroCall:
        break;  // followed by the statement's own step, or opaque
      default:
        track_labels(s);
        break;
    }
    KZ_TRY(statement(fr, s));
    if (fr.out.size() > kOutputLimit) return base::err(error_of(Kind::LimitExceeded));
  }
  if (depth == 0) {
    output_total += fr.out.size();
    if (output_total > kOutputLimit) return base::err(error_of(Kind::LimitExceeded));
  }
  return std::move(fr.out);
}

// A top-level text has its INCLUDE lines replaced by the files first, as
// the assembler reads a source; the INCLUDE statements that macro and IRP
// bodies make are read where the engine meets them, so that they name the
// files their arguments make.
MacroEngine::State::Step MacroEngine::State::read_top_level(std::string_view input,
                                                            std::string& text,
                                                            std::optional<TextOrigin>& origin) {
  asm_core::AsmDiagnosticSink isink;
  isink.policy = asm_core::error::default_policy();
  file_name = main_file;
  auto expanded = asm_core::includes::expand_includes_inline(*fs, input, file_name, {},
                                                             profile.options, text_once, isink);
  if (!isink.records.empty()) {
    Error e = error_of(Kind::AsmDiagnostics);
    for (const asm_core::AsmDiagnostic& d : isink.records)
      e.diagnostics.emplace_back(d.file.empty() ? main_file : d.file, d.message);
    return base::err(std::move(e));
  }
  text = std::move(expanded.first);
  // Statements read in from a file stand in that file: what they include
  // lies beside it.
  if (expanded.second.segments.size() > 1) {
    auto files = std::make_shared<std::vector<std::string>>();
    for (std::size_t at = 0; at <= text.size();) {
      auto f = asm_core::error::file_name_at(expanded.second, static_cast<std::uint32_t>(at));
      files->push_back(f && !f->empty() ? std::move(*f) : main_file);
      const std::size_t nl = text.find('\n', at);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    origin = TextOrigin{std::move(files), 0};
  }
  return {};
}

MacroEngine::State::Step MacroEngine::State::run_nested(Frame& fr, std::string_view body,
                                                        bool as_macro, const TextOrigin* within) {
  Text r = as_macro ? run_macro_body(body, fr.depth, within) : run(body, fr.depth + 1, within);
  if (!r) return base::err(std::move(r).error());
  fr.out += *r;
  if (fr.out.size() > kOutputLimit) return base::err(error_of(Kind::LimitExceeded));
  return {};
}

// One macro invocation: the statement's labels, then the body run as
// nested text.
MacroEngine::State::Step MacroEngine::State::invoke(Frame& fr, const asm_core::AsmStatement& s,
                                                    std::string_view name,
                                                    const std::vector<std::string>& args,
                                                    std::string_view letter) {
  macros.counter_used = false;
  auto body = asm_core::macro_::expand_text(macros, name, args, letter);
  if (!body || macros.limit_hit) {
    macros.limit_hit = false;
    return base::err(error_of(Kind::LimitExceeded));
  }
  if (macros.counter_used && !counter_known)
    return base::err(error_of(Kind::UnknownInvocationCounter));
  write_labels(fr.out, s);
  auto r = run_nested(fr, *body, true);
  mexit = false;
  return r;
}

// The origin of a block body, which begins on its first statement's line.
std::optional<TextOrigin> MacroEngine::State::body_origin(
    const Frame& fr, const std::vector<asm_core::AsmStatement>& body) const {
  std::optional<TextOrigin> o;
  if (fr.origin && !body.empty())
    o = fr.origin->from_line(line_of(fr.text, body.front().span_start));
  return o;
}

// One statement of the text: followed, expanded, or copied as it stands.
MacroEngine::State::Step MacroEngine::State::statement(Frame& fr,
                                                       const asm_core::AsmStatement& s) {
  const std::string& text = fr.text;
  switch (s.kind) {
    case k::kMacroDef:
      define_macro(fr, s);
      return {};
    case k::kInstruction:
    case k::kMarkedInstruction:
      return instruction(fr, s);
    case k::kLabelsOnly:
      return labels_only(fr, s);
    case k::kRept:
      return rept(fr, s);
    case k::kIrp:
    case k::kIrpc:
      return irp(fr, s);
    case k::kConditional:
      return conditional(fr, s);
    case k::kRepeatUntil:
    case k::kWhile:
      if (needs_engine(s.extra().body, text)) return base::err(error_of(Kind::NeedsAbsoluteCount));
      fr.out += line_text(text, s.span_start, s.span_end);
      forget_after_opaque();
      return {};
    case k::kListingFile:
    case k::kMacroCall:
      fr.out += line_text(text, s.span_start, s.span_end);
      forget_after_opaque();
      return {};
    case k::kEquate:
    case k::kSet:
      equate(fr, s);
      return {};
    case k::kRsReset:
    case k::kRsSet:
    case k::kRsEven:
    case k::kRsField:
      rs_counter(s);
      break;
    case k::kInclude:
      return include(fr, s);
    case k::kSectionKeyword:
    case k::kSection:
    case k::kDefineStorage:
    case k::kDefineConstantBlock:
    case k::kComline:
    case k::kOffset:
    case k::kEven:
    case k::kAlign:
    case k::kBalign:
    case k::kP2align:
    case k::kCnop:
    case k::kRorg:
    case k::kFill:
    case k::kPushSection:
    case k::kPopSection:
    case k::kCpu:
    case k::kComm:
      follow_location(s);
      break;
    case k::kSetstr:
      assign_string(s);
      break;
    case k::kEqur:
      define(definition_key(s), std::nullopt);
      break;
    case k::kLocal:
      if (!s.extra().texts.empty() || !s.operands.empty()) {
        write_labels(fr.out, s);
        return {};
      }
      // A new scope for the local names that follow.
      ++local_scopes;
      scope = std::string(1, '\0') + "inline_local_" + std::to_string(local_scopes);
      scope_unknown = false;
      candidate_scopes.clear();
      break;
    case k::kMexit:
      write_labels(fr.out, s);
      if (macro_depth > 0) {
        mexit = true;
        fr.stop = true;
      }
      return {};
    case k::kEnd:
      fr.stop = true;
      break;
    case k::kAltMacro:
      macros.alt_macro_mode = s.flag != 0;
      mode_known = true;
      break;
    case k::kUndefmac:
      write_labels(fr.out, s);
      for (std::string_view n : s.extra().names) {
        macros.undefine(n);
        record_definite(n);
      }
      macros.invalidate_caches();
      return {};
    default:
      break;
  }
  fr.out += line_text(text, s.span_start, s.span_end);
  return {};
}

void MacroEngine::State::define_macro(const Frame& fr, const asm_core::AsmStatement& s) {
  const std::string& text = fr.text;
  std::string_view name = s.extra().macro_name.empty() ? s.label.name : s.extra().macro_name;
  if (name.empty()) return;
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
}

MacroEngine::State::Step MacroEngine::State::instruction(Frame& fr,
                                                         const asm_core::AsmStatement& s) {
  const std::string& text = fr.text;
  // A word that assembles as an instruction is one, whatever macro bears
  // its name.
  const bool macro_word = is_macro(s.mnemonic) || is_stale(s.mnemonic);
  const bool native = macro_word && asm_core::lib::probe_native_precedence(s, options);
  if (is_stale(s.mnemonic) && !native)
    return base::err(error_of(Kind::IndefiniteMacro,
                              std::string(asm_core::macro_::strip_size_suffix(s.mnemonic))));
  if (!is_macro(s.mnemonic) || native) {
    auto jump = rewrite_jump_target(s, text);
    if (!jump) return base::err(std::move(jump).error());
    if (*jump) {
      const TextReplacement& r = **jump;
      if (r.start < s.span_start || r.end > s.span_end || r.end < r.start)
        return base::err(error_of(Kind::NeedsAbsoluteCount));
      std::string edited = text.substr(0, s.span_end);
      edited.replace(r.start, r.end - r.start, r.text);
      fr.out += line_text(edited, s.span_start, static_cast<std::uint32_t>(edited.size()));
    } else {
      pc_call_staged |= is_jump_to_symbol(s);
      fr.out += line_text(text, s.span_start, s.span_end);
    }
    // A word that is no instruction may be a macro of the final assembly,
    // and after an opaque statement so may any word that does not
    // assemble natively.
    if (!sda_globals::split_mnemonic_field(s.mnemonic).first ||
        (definite_mode && !asm_core::lib::probe_native_precedence(s, options)))
      forget_after_opaque();
    else
      track_labels(s);
    return {};
  }
  track_labels(s);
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
  return invoke(fr, s, asm_core::macro_::strip_size_suffix(s.mnemonic), args,
                size_letter(s.size));
}

// A macro named in the label column is invoked, without arguments.
MacroEngine::State::Step MacroEngine::State::labels_only(Frame& fr,
                                                         const asm_core::AsmStatement& s) {
  const auto name = label_field_macro_name(s, fr.text);
  if (name && macros.is_defined(asm_core::macro_::strip_size_suffix(*name))) {
    if (is_stale(*name)) return base::err(error_of(Kind::IndefiniteMacro, std::string(*name)));
    if (++expansions > kExpansionLimit) return base::err(error_of(Kind::LimitExceeded));
    return invoke(fr, asm_core::AsmStatement{}, asm_core::macro_::strip_size_suffix(*name), {},
                  {});
  }
  if (definite_mode && name && is_stale(*name)) {
    forget_after_opaque();
  } else {
    track_labels(s);
  }
  fr.out += line_text(fr.text, s.span_start, s.span_end);
  return {};
}

MacroEngine::State::Step MacroEngine::State::rept(Frame& fr, const asm_core::AsmStatement& s) {
  auto count = absolute(s.value().get());
  if (!count) return base::err(std::move(count).error());
  if (*count > kReptLimit) return base::err(error_of(Kind::LimitExceeded));
  write_labels(fr.out, s);
  const std::string body = body_text(fr.text, s.extra().body);
  const std::optional<TextOrigin> within = body_origin(fr, s.extra().body);
  fr.out += " rept 1\n";
  for (std::int64_t i = 0; i < *count && !mexit; ++i) {
    if (++expansions > kExpansionLimit) return base::err(error_of(Kind::LimitExceeded));
    if (i > 0) ++macros.invocation_counter;
    KZ_TRY(run_nested(fr, body, false, within ? &*within : nullptr));
  }
  fr.out += " endr\n";
  if (mexit && macro_depth > 0) fr.stop = true;
  return {};
}

MacroEngine::State::Step MacroEngine::State::irp(Frame& fr, const asm_core::AsmStatement& s) {
  write_labels(fr.out, s);
  fr.out += " rept 1\n";
  const std::string body = body_text(fr.text, s.extra().body);
  const std::optional<TextOrigin> within = body_origin(fr, s.extra().body);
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
    // A body the value changed stands where the block does.
    std::optional<TextOrigin> at = within;
    if (within && *one != body) at = TextOrigin::single(file_name);
    if (at)
      if (const std::string* f = at->file_of_line(0)) file_name = *f;
    KZ_TRY(run_nested(fr, *one, true, at ? &*at : nullptr));
    if (mexit) break;
  }
  if (mexit && macro_depth > 0) fr.stop = true;
  if (macro_depth == 0) mexit = false;
  fr.out += " endr\n";
  return {};
}

MacroEngine::State::Step MacroEngine::State::conditional(Frame& fr,
                                                         const asm_core::AsmStatement& s) {
  const std::string& text = fr.text;
  settle_deferred_once();
  auto answer = condition(s.extra().condition, text);
  if (!answer) return base::err(std::move(answer).error());
  if (*answer) {
    write_labels(fr.out, s);
    const auto& branch = **answer ? s.extra().body : s.extra().else_body;
    const std::optional<TextOrigin> within = body_origin(fr, branch);
    KZ_TRY(run_nested(fr, body_text(text, branch), false, within ? &*within : nullptr));
    if (mexit && macro_depth > 0) fr.stop = true;
    return {};
  }
  if (needs_engine(s.extra().body, text) || needs_engine(s.extra().else_body, text))
    return base::err(error_of(Kind::NeedsAbsoluteCount));
  forget_undecided(s, text);
  fr.out += line_text(text, s.span_start, s.span_end);
  return {};
}

void MacroEngine::State::equate(Frame& fr, const asm_core::AsmStatement& s) {
  const std::string& text = fr.text;
  note_equate(s);
  const auto key = definition_key(s);
  const std::optional<std::int64_t> v =
      s.value() ? known_value(*s.value()) : std::optional<std::int64_t>{};
  if (key) {
    define(*key, v);
    // A value the engine cannot tell yet is deferred until it can.
    if (!v && s.value() && s.value()->start < s.value()->end && s.value()->end <= text.size()) {
      if (!only_defined_names(*s.value())) {
        defined.erase(*key);
        unknown_defs.insert(*key);
      }
      deferred.push_back(
          {*key, std::string(text.substr(s.value()->start, s.value()->end - s.value()->start)),
           s.span_start, s.span_end, scope, scope_unknown});
    }
  }
  fr.out += line_text(text, s.span_start, s.span_end);
}

// The RS counters: reset, set, made even, or stepped by a field.
void MacroEngine::State::rs_counter(const asm_core::AsmStatement& s) {
  if (s.kind == k::kRsReset) {
    counters[std::min<std::uint8_t>(s.flag, 2)] = 0;
  } else if (s.kind == k::kRsSet) {
    auto v = absolute(s.value().get());
    counters[std::min<std::uint8_t>(s.flag, 2)] =
        v ? std::optional<std::int64_t>(*v) : std::nullopt;
  } else if (s.kind == k::kRsEven) {
    auto& c = counters[0];
    if (c) *c += *c & 1;
  } else {
    auto& c = counters[std::min<std::uint8_t>(s.flag, 2)];
    auto n = absolute(s.value().get());
    std::optional<std::int64_t> next;
    if (c && n)
      next = s.flag == 2 ? *c - *n * kSizeBytes[s.size < 7 ? s.size : 1]
                         : *c + *n * kSizeBytes[s.size < 7 ? s.size : 1];
    note_equate(s);
    define(definition_key(s), s.flag == 2 ? next : c);
    c = next;
  }
}

MacroEngine::State::Step MacroEngine::State::include(Frame& fr, const asm_core::AsmStatement& s) {
  asm_core::AsmDiagnosticSink isink;
  isink.policy = asm_core::error::default_policy();
  auto loaded = asm_core::lib::load_include_for_inline(*fs, file_name, s.name(), {}, s.span_start,
                                                       s.span_end, isink);
  if (!loaded) return base::err(diagnostics_error(isink));
  write_labels(fr.out, s);
  // A file read once (OPT INCONCE) and already read gives nothing, whether
  // the text-level expansion or a macro read it first.
  asm_core::IncludeOnceState once{std::move(text_once)};
  bool active = once.set.has_value();
  const bool fresh = asm_core::lib::check_include_once(once, active, loaded->path, loaded->text);
  text_once = std::move(once.set);
  if (!fresh) return {};
  // The included file's own INCLUDE statements name files beside it.
  std::string outer = std::exchange(file_name, loaded->path);
  const bool was_nested = std::exchange(nested, true);
  Text r = run(loaded->text, fr.depth + 1);
  file_name = std::move(outer);
  nested = was_nested;
  if (!r) return base::err(std::move(r).error());
  fr.out += *r;
  return {};
}

// Where the statement leaves the location counter and the section.
void MacroEngine::State::follow_location(const asm_core::AsmStatement& s) {
  switch (s.kind) {
    case k::kSectionKeyword:
    case k::kSection:
      switch_section();
      break;
    case k::kDefineStorage:
    case k::kDefineConstantBlock:
    case k::kComline: {
      if (location == Location::Untracked) break;
      const auto n = s.value() ? known_value(*s.value()) : std::optional<std::int64_t>{};
      std::optional<std::uint64_t> size;
      if (n && s.kind == k::kComline) {
        if (*n >= 0) size = static_cast<std::uint64_t>(*n);
      } else if (n) {
        size = std::uint64_t{static_cast<std::uint32_t>(*n)} *
               static_cast<std::uint64_t>(kSizeBytes[s.size < 7 ? s.size : 1]);
      }
      if (location == Location::Known && size && *size < 0x10000001u)
        location_offset += static_cast<std::uint32_t>(*size);
      else
        location = Location::Unknown;
      break;
    }
    case k::kOffset: {
      const auto v = s.value() ? known_value(*s.value()) : std::optional<std::int64_t>{0};
      location = v ? Location::Known : Location::Unknown;
      location_offset = v ? static_cast<std::uint32_t>(*v) : 0;
      section_unknown = false;
      break;
    }
    case k::kEven:
    case k::kAlign:
    case k::kBalign:
    case k::kP2align: {
      std::optional<std::int64_t> n = 2;
      if (s.kind != k::kEven) {
        n = s.value() ? known_value(*s.value()) : std::optional<std::int64_t>{};
        const bool power =
            s.kind == k::kP2align || (s.kind == k::kAlign && dialect != asm_core::Dialect::Gas);
        if (n && power) n = std::int64_t{1} << std::clamp<std::int64_t>(*n, 0, 31);
      }
      align_to(n);
      break;
    }
    case k::kCnop:
    case k::kRorg:
    case k::kFill:
      if (location != Location::Untracked) location = Location::Unknown;
      break;
    case k::kPushSection:
      if (section_depth) ++*section_depth;
      if (!s.name().empty()) switch_section();
      break;
    case k::kPopSection:
      if (!section_depth) {
        location = Location::Untracked;
        section_unknown = true;
      } else if (*section_depth > 0) {
        --*section_depth;
        switch_section();
      }
      break;
    case k::kCpu:
      if (dialect == asm_core::Dialect::Madmac || dialect == asm_core::Dialect::Rmac)
        switch_section();
      break;
    case k::kComm:
      if (s.flag != 0 && dialect != asm_core::Dialect::Madmac &&
          dialect != asm_core::Dialect::Alcyon && dialect != asm_core::Dialect::Sozobon &&
          dialect != asm_core::Dialect::Josy)
        switch_section();
      break;
    default:
      break;
  }
}

#undef KZ_TRY

MacroEngine::MacroEngine(std::shared_ptr<fs::FileSystem> fs, std::string file_name,
                         std::string operand_prefix, std::uint8_t cpu, std::uint8_t fpu)
    : state_(std::make_unique<State>()) {
  lib::install_assembler();
  CompileOptions co;
  co.cpu = cpu;
  co.fpu = static_cast<FpuKind>(fpu);
  const asm_core::AsmOptions options = lib::asm_options_from_compile_options(co);
  state_->dialect = options.dialect;
  state_->options = options;
  state_->profile = lib::default_asm_profile();
  state_->strings = asm_core::stages::installed().parser.new_shared_state();
  state_->fs = fs ? std::move(fs) : fs::shared_posix_mem_fs();
  state_->file_name = file_name;
  state_->main_file = std::move(file_name);
  state_->prefix = std::move(operand_prefix);
}

MacroEngine::~MacroEngine() = default;

Text MacroEngine::expand(std::string_view text) {
  state_->mexit = false;
  state_->macro_depth = 0;
  state_->pc_call_staged = false;
  state_->nested = false;
  state_->file_name = state_->main_file;
  state_->last_record = {state_->scope, state_->local_scopes, state_->scope_unknown};
  Text out = state_->run(text, 0);
  if (!out || !state_->pc_call_staged) return out;
  // Knowledge gained later in the text (an equate after the jump) goes
  // into the targets left as written.
  auto again = state_->rewrite_jump_targets(*out, state_->last_record);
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

void MacroEngine::seed_include_once(const std::vector<std::string>& texts) {
  if (std::any_of(texts.begin(), texts.end(),
                  [](const std::string& t) { return asm_core::includes::has_inconce_marker(t); }))
    state_->text_once.emplace().insert(asm_core::lib::normalize_path(state_->main_file));
}

void MacroEngine::settle_after_text(std::string_view text) { state_->settle_after_text(text); }

void MacroEngine::settle_deferred() { state_->settle_deferred(); }

std::vector<std::string> MacroEngine::deferred_names() const {
  std::vector<std::string> out;
  for (const DeferredDefinition& d : state_->deferred) out.push_back(d.name);
  return out;
}

base::Result<JumpRewrite, Error> MacroEngine::rewrite_jump_targets(std::string_view text) {
  return state_->rewrite_jump_targets(text, state_->last_record);
}

base::Result<JumpRewrite, Error> MacroEngine::rewrite_jump_targets(std::string_view text,
                                                                   const ScopeRecord& record) {
  return state_->rewrite_jump_targets(text, record);
}

ScopeRecord MacroEngine::scope_record() const { return state_->last_record; }

void MacroEngine::begin_function(std::string_view symbol) {
  State& st = *state_;
  st.scope = std::string(symbol);
  st.scope_unknown = false;
  st.candidate_scopes.clear();
  st.define(st.scope, !st.section_unknown && st.location == State::Location::Known
                          ? std::optional<std::int64_t>(st.location_offset)
                          : std::nullopt);
}

void MacroEngine::declare_symbol(std::string_view name) {
  state_->define(std::string(name), std::nullopt);
}

}  // namespace cc_core::inline_asm_expand
