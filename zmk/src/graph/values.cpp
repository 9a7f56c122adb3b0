/*
 * Turns parsed build expressions into strings, numbers, booleans, source entries and stage
 * entries, and evaluates conditions against the variables in scope. Quoted text goes through
 * interpolate, and the scalar readers build on expect_string, while the list readers recurse
 * through nested lists and hand glob calls to eval_glob_call. A failure travels back as a result
 * holding a message, a position and the file name. The first failure ends the work, and the
 * entries gathered until then are dropped.
 */
#include "zmk/values.hpp"

#include <fmt/format.h>

#include <charconv>

#include "zmk/glob.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace zmk::graph {

namespace {

// A list used as text becomes its items with one space between them: {"a", "b"} gives "a b", and
// an empty list gives empty text.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out;
}

std::string value_text(const BuildValue& v) {
  if (const auto* s = std::get_if<std::string>(&v.v)) return *s;
  // Relies on a value that is not a string being a list; std::get would throw for any other
  // alternative.
  return joined(std::get<std::vector<std::string>>(v.v));
}

}  // namespace

// Works in one pass from left to right and does not scan inserted text again, so a value that
// itself contains "${x}" stays as it is. An unknown name inserts nothing: "a${nope}b" gives "ab"
// when nope is not defined.
std::string interpolate(std::string_view text, const Variables& vars) {
  // Both the reference and the escape need a '$', so text without one can be returned as it is,
  // backslashes included.
  if (text.find('$') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      std::size_t close = text.find('}', i + 2);
      // Without a closing brace the '$' is ordinary text. Moving on by one character lets the rest
      // be copied too, so "${abc" comes out as written.
      if (close == std::string_view::npos) {
        out += '$';
        ++i;
        continue;
      }
      // The substring starts after "${" and stops before '}'. Trimming makes "${ name }" look up
      // "name".
      std::string name(trim(text.substr(i + 2, close - i - 2)));
      auto it = vars.find(name);
      if (it != vars.end()) {
        std::string ins = value_text(it->second);
        std::string_view piece = ins;
        // Keeps an extension from bringing a second dot: with ext = ".so", "lib.${ext}" gives
        // "lib.so". One dot at most is dropped, and only if the output already ends in one.
        if (!out.empty() && out.back() == '.' && piece.starts_with('.')) piece.remove_prefix(1);
        out += piece;
      }
      i = close + 1;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '$') {
      // Skipping both characters means the '$' is never seen as the start of a reference, so
      // "\${x}" gives "${x}" without a lookup.
      out += '$';
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// A bare identifier gives its variable's value or, if there is no such variable, its own name, so
// an unquoted word can stand for itself. expect_string_list and expect_source_item differ here:
// they refuse an unknown name.
BuildResult<std::string> expect_string(const BuildExpr& e, const Variables& vars, const std::string& file) {
  if (const auto* s = std::get_if<ExprString>(&e.v)) return interpolate(s->text, vars);
  if (const auto* id = std::get_if<ExprIdent>(&e.v)) {
    auto it = vars.find(id->name);
    if (it == vars.end()) return id->name;
    if (it->second.is_list())
      return base::err(error_at(fmt::format("variable '{}' is a list, expected string", id->name), id->span, file));
    // The stored value is returned without another interpolation.
    return std::get<std::string>(it->second.v);
  }
  return base::err(error_at("expected string value", e.span(), file));
}

BuildResult<std::string> expect_text_or_int(const BuildExpr& e, const Variables& vars, const std::string& file) {
  if (const auto* n = std::get_if<ExprInt>(&e.v)) return int_to_text(n->value);
  return expect_string(e, vars, file);
}

// Reads the whole of t or gives nullopt: empty text, a lone sign, leftover characters and values
// beyond 64 signed bits all fail. The caller has to remove blanks and a "0x" prefix first, because
// from_chars skips neither.
std::optional<std::int64_t> parse_int_radix(std::string_view t, int radix) {
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // Read the magnitude unsigned so that the smallest value fits.
  std::uint64_t mag = 0;
  // For an unsigned target from_chars accepts no minus sign, so "--5" fails once the first sign is
  // gone. Comparing p with the end refuses "12a", where reading stops early without an error code.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), mag, radix);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  if (neg) {
    // The negative side reaches one further than the positive side. The unsigned subtraction
    // wraps: a magnitude of 5 becomes 2^64 - 5, which converts to -5, and 2^63 converts to
    // INT64_MIN.
    if (mag > std::uint64_t(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - mag);
  }
  if (mag > std::uint64_t(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

std::string int_to_text(std::int64_t v) {
  return fmt::format("{}", v);
}

// An integer expression is taken directly, and a string or identifier is read as text and parsed.
// Testing the kind before calling expect_string gives a list or map the integer message instead of
// the string one.
BuildResult<std::int64_t> expect_int(const BuildExpr& e, const Variables& vars, const std::string& file) {
  if (const auto* n = std::get_if<ExprInt>(&e.v)) return n->value;
  if (!std::holds_alternative<ExprString>(e.v) && !std::holds_alternative<ExprIdent>(e.v))
    return base::err(error_at("expected integer value", e.span(), file));
  auto s = expect_string(e, vars, file);
  if (!s) return base::err(std::move(s).error());
  std::string_view t = trim(*s);
  std::optional<std::int64_t> v;
  // "0x1F" passes "1F" on and gives 31. A bare "0x" passes empty text on, which parse_int_radix
  // refuses.
  if (t.size() >= 2 && (t.starts_with("0x") || t.starts_with("0X"))) {
    v = parse_int_radix(t.substr(2), 16);
  } else {
    v = parse_int_radix(t, 10);
  }
  // The message quotes the text before trimming, so stray blanks show up in it.
  if (!v) return base::err(error_at(fmt::format("expected integer, got '{}'", *s), e.span(), file));
  return *v;
}

// Because expect_string returns an unknown identifier as its own name, the bare words yes, no, on
// and off work here as long as no variable has that name. Case and surrounding blanks do not
// matter: " ON " is true.
BuildResult<bool> expect_bool(const BuildExpr& e, const Variables& vars, const std::string& file) {
  if (const auto* b = std::get_if<ExprBool>(&e.v)) return b->value;
  if (!std::holds_alternative<ExprString>(e.v) && !std::holds_alternative<ExprIdent>(e.v))
    return base::err(error_at("expected boolean value", e.span(), file));
  auto s = expect_string(e, vars, file);
  if (!s) return base::err(std::move(s).error());
  std::string t = ascii_lower(trim(*s));
  if (t == "1" || t == "yes" || t == "on" || t == "true") return true;
  if (t == "0" || t == "no" || t == "off" || t == "false") return false;
  return base::err(error_at(fmt::format("expected boolean ('true' or 'false'), got '{}'", *s), e.span(), file));
}

namespace {

// The callers accept no other call as a value, so one with a different name falls through to their
// own error.
bool is_glob_call(const BuildExpr& e) {
  const auto* c = std::get_if<ExprCall>(&e.v);
  return c && c->name == "glob";
}

BuildResult<std::vector<std::string>> unknown_variable(const ExprIdent& id, const std::string& file) {
  return base::err(error_at(fmt::format("unknown variable '{}'", id.name), id.span, file));
}

// One pattern of a glob argument, refused when its braces stand for more
// patterns than a build may walk.
base::Result<void, BuildError> glob_pattern(const ValueEnv& env, const BuildExpr& e, std::vector<std::string>& out) {
  auto s = expect_string(e, env.scope.vars, env.file);
  if (!s) return base::err(std::move(s).error());
  // The expansion serves only as a test, and the pattern string itself is what gets stored.
  // Testing each pattern here lets the error point at the expression that gave it.
  if (!expand_glob_braces_bounded(*s))
    return base::err(error_at(fmt::format("glob pattern '{}' expands to more than {} alternatives", *s,
                                          kMaxBraceExpansions),
                              e.span(), env.file));
  out.push_back(std::move(*s));
  return base::ok;
}

// The patterns one glob argument gives.
base::Result<void, BuildError> glob_patterns(const ValueEnv& env, const BuildExpr& arg, std::vector<std::string>& out) {
  // One level of list is opened. A list inside that list reaches expect_string and is refused
  // there.
  if (const auto* l = std::get_if<ExprList>(&arg.v)) {
    for (const ListItem& item : l->items)
      if (auto r = glob_pattern(env, item.expr, out); !r) return r;
    return base::ok;
  }
  return glob_pattern(env, arg, out);
}

}  // namespace

// Positional arguments are the patterns to include, and each one may be a string, an identifier or
// a list. The patterns of "exclude" are gathered apart, and any other argument name is an error,
// so a misspelt name cannot pass unnoticed.
BuildResult<std::vector<std::string>> eval_glob_call(const ValueEnv& env, const ExprCall& call) {
  if (call.pos_args.empty())
    return base::err(error_at("glob(...) requires at least one pattern argument", call.span, env.file));
  std::vector<std::string> includes, excludes;
  for (const BuildExpr& a : call.pos_args)
    if (auto r = glob_patterns(env, a, includes); !r) return base::err(std::move(r).error());
  for (const NamedExpr& n : call.named_args) {
    if (n.first != "exclude")
      return base::err(error_at(fmt::format("unknown named argument '{}' in glob(...) (expected 'exclude')", n.first),
                                n.second.span(), env.file));
    if (auto r = glob_patterns(env, n.second, excludes); !r) return base::err(std::move(r).error());
  }
  // The file system pointer is dereferenced here, so the context must have it set before any glob
  // is evaluated.
  return expand_glob(*env.ctx.fs, env.base_dir, includes, excludes, env.scope.glob_dirs);
}

// Flattens nested lists, list variables and glob calls into one list in written order: ["a", ["b",
// "c"]] gives a, b, c. A single string counts as a list of one. Duplicates are kept, and integers
// and booleans are refused.
BuildResult<std::vector<std::string>> expect_string_list(const ValueEnv& env, const BuildExpr& e) {
  if (const auto* s = std::get_if<ExprString>(&e.v)) return std::vector<std::string>{interpolate(s->text, env.scope.vars)};
  if (const auto* id = std::get_if<ExprIdent>(&e.v)) {
    auto it = env.scope.vars.find(id->name);
    if (it == env.scope.vars.end()) return unknown_variable(*id, env.file);
    if (it->second.is_list()) return std::get<std::vector<std::string>>(it->second.v);
    return std::vector<std::string>{std::get<std::string>(it->second.v)};
  }
  if (const auto* l = std::get_if<ExprList>(&e.v)) {
    std::vector<std::string> out;
    for (const ListItem& item : l->items) {
      auto r = expect_string_list(env, item.expr);
      if (!r) return r;
      for (std::string& s : *r) out.push_back(std::move(s));
    }
    return out;
  }
  if (is_glob_call(e)) return eval_glob_call(env, std::get<ExprCall>(e.v));
  return base::err(error_at("expected list of strings or string expression", e.span(), env.file));
}

// The strings come back without being resolved against the base directory; expect_files_stage does
// that with each of them.
BuildResult<std::vector<std::string>> expect_path_list(const ValueEnv& env, const BuildExpr& e) {
  if (const auto* l = std::get_if<ExprList>(&e.v)) {
    std::vector<std::string> out;
    for (const ListItem& item : l->items) {
      auto r = expect_path_list(env, item.expr);
      if (!r) return r;
      for (std::string& s : *r) out.push_back(std::move(s));
    }
    return out;
  }
  return expect_string_list(env, e);
}

namespace {

// A source text: "!" and the trimmed rest for an exclusion, else resolved.
std::string source_path(const ValueEnv& env, std::string_view text) {
  if (text.starts_with('!')) return "!" + std::string(trim(text.substr(1)));
  return resolve_path(env.base_dir, text);
}

// Appends the entries of one item to out. After an error out may still hold entries from earlier
// items, so the caller must not use it.
base::Result<void, BuildError> expect_source_item(const ValueEnv& env, const BuildExpr& e,
                                                  const std::optional<StmtList>& overrides,
                                                  std::vector<SourceEntry>& out) {
  // One item can give many sources, so each entry gets its own copy of the overrides instead of
  // having them moved in.
  auto add = [&](std::string path) { out.push_back(SourceEntry{std::move(path), std::string(env.base_dir), overrides}); };
  if (const auto* s = std::get_if<ExprString>(&e.v)) {
    add(source_path(env, interpolate(s->text, env.scope.vars)));
    return base::ok;
  }
  if (const auto* id = std::get_if<ExprIdent>(&e.v)) {
    auto it = env.scope.vars.find(id->name);
    if (it == env.scope.vars.end())
      return base::err(error_at(fmt::format("unknown variable '{}'", id->name), id->span, env.file));
    // Text from a variable is not interpolated again, but it does go through source_path, so a
    // leading '!' in it marks an exclusion just as in a quoted string.
    if (it->second.is_list()) {
      for (const std::string& t : std::get<std::vector<std::string>>(it->second.v)) add(source_path(env, t));
    } else {
      add(source_path(env, std::get<std::string>(it->second.v)));
    }
    return base::ok;
  }
  if (const auto* l = std::get_if<ExprList>(&e.v)) {
    for (const ListItem& inner : l->items) {
      // Overrides on an inner item replace the outer ones as a whole and are not merged with them.
      // An item without its own takes over those of the list around it.
      auto r = expect_source_item(env, inner.expr, inner.overrides ? inner.overrides : overrides, out);
      if (!r) return r;
    }
    return base::ok;
  }
  if (is_glob_call(e)) {
    auto r = eval_glob_call(env, std::get<ExprCall>(e.v));
    if (!r) return base::err(std::move(r).error());
    // Glob matches are added as they were returned, without passing through source_path.
    for (std::string& p : *r) add(std::move(p));
    return base::ok;
  }
  return base::err(error_at("invalid item in 'sources' list", e.span(), env.file));
}

}  // namespace

// Accepts a list or a single string, identifier or call. A call passes the kind test here whatever
// its name, and expect_source_item then refuses those other than glob. A single value has no list
// item around it and so carries no overrides.
BuildResult<std::vector<SourceEntry>> expect_sources(const ValueEnv& env, const BuildExpr& e) {
  std::vector<SourceEntry> out;
  if (const auto* l = std::get_if<ExprList>(&e.v)) {
    for (const ListItem& item : l->items)
      if (auto r = expect_source_item(env, item.expr, item.overrides, out); !r) return base::err(std::move(r).error());
    return out;
  }
  if (std::holds_alternative<ExprString>(e.v) || std::holds_alternative<ExprIdent>(e.v) ||
      std::holds_alternative<ExprCall>(e.v)) {
    if (auto r = expect_source_item(env, e, std::nullopt, out); !r) return base::err(std::move(r).error());
    return out;
  }
  return base::err(error_at("expected list of source files or glob(...) in 'sources'", e.span(), env.file));
}

// Each map must name a destination, while its sources may be absent and then stay empty. Repeated
// source keys add to the same entry, but a later destination replaces an earlier one.
BuildResult<std::vector<StageEntry>> expect_files_stage(const ValueEnv& env, const BuildExpr& e) {
  const auto* l = std::get_if<ExprList>(&e.v);
  if (!l)
    return base::err(
        error_at("files_stage must be a list of '{ src = ..., dst_dir = ... }' maps", e.span(), env.file));
  std::vector<StageEntry> out;
  for (const ListItem& item : l->items) {
    const auto* m = std::get_if<ExprMap>(&item.expr.v);
    if (!m)
      return base::err(
          error_at("each entry in files_stage must be a '{ src = ..., dst_dir = ... }' map", item.span, env.file));
    StageEntry entry;
    // A flag, and not a test for empty text, records that the key was present, so a destination
    // written as "" is not reported as missing.
    bool have_dst = false;
    for (const NamedExpr& kv : m->entries) {
      if (kv.first == "src" || kv.first == "sources") {
        auto r = expect_path_list(env, kv.second);
        if (!r) return base::err(std::move(r).error());
        for (const std::string& t : *r) entry.sources.push_back(resolve_path(env.base_dir, t));
      } else if (kv.first == "dst_dir" || kv.first == "dst") {
        auto r = expect_string(kv.second, env.scope.vars, env.file);
        if (!r) return base::err(std::move(r).error());
        entry.dst_dir = resolve_path(env.base_dir, *r);
        have_dst = true;
      } else {
        return base::err(error_at(fmt::format("unknown key '{}' in files_stage entry", kv.first), m->span, env.file));
      }
    }
    if (!have_dst) return base::err(error_at("files_stage entry missing 'dst_dir'", m->span, env.file));
    out.push_back(std::move(entry));
  }
  return out;
}

// A variable gives its value, with a list joined by spaces. Any other name is interpolated, so
// "${os}" gives the value of os and a plain unknown word stands for itself.
std::string condition_operand_text(std::string_view name, const Variables& vars) {
  auto it = vars.find(std::string(name));
  if (it != vars.end()) return value_text(it->second);
  return interpolate(name, vars);
}

namespace {

// The tests for equal, not equal and membership all come here, so the special rule for "platform"
// holds for each of them. Other names compare without regard to ASCII case: "Debug" equals
// "debug".
bool condition_equal(const std::string& name, const std::string& value, const Variables& vars) {
  std::string left = condition_operand_text(name, vars);
  std::string right = interpolate(value, vars);
  if (name == "platform") return platform_matches(left, right);
  return ascii_iequals(left, right);
}

}  // namespace

// Walks the condition tree by calling itself for the parts of not, and, or. The right side is
// evaluated only if the left side has not settled the result. std::visit needs an overload for
// each alternative, so a new kind of condition will not compile until it has one here.
bool eval_condition(const BuildCondition& c, const Variables& vars) {
  struct V {
    const Variables& vars;
    bool operator()(const CondEq& x) const { return condition_equal(x.name, x.value, vars); }
    bool operator()(const CondNe& x) const { return !condition_equal(x.name, x.value, vars); }
    // An empty list of values gives false.
    bool operator()(const CondIn& x) const {
      for (const std::string& v : x.values)
        if (condition_equal(x.name, v, vars)) return true;
      return false;
    }
    bool operator()(const CondNot& x) const { return !eval_condition(*x.cond, vars); }
    bool operator()(const CondAnd& x) const { return eval_condition(*x.left, vars) && eval_condition(*x.right, vars); }
    bool operator()(const CondOr& x) const { return eval_condition(*x.left, vars) || eval_condition(*x.right, vars); }
    bool operator()(const CondVar& x) const {
      // A variable that holds an empty list joins to empty text and so counts as false. The false
      // words are fewer than in expect_bool: a variable holding "no" or "off" counts as true here.
      std::string t = condition_operand_text(x.name, vars);
      return !(t.empty() || t == "0" || ascii_iequals(t, "false"));
    }
  };
  return std::visit(V{vars}, c.v);
}

}  // namespace zmk::graph
