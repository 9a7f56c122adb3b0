// Walks over parsed assembler statements that find, ahead of expansion,
// what a module's inline assembly may define and which files its INCLUDE
// statements may name once macro arguments and IRP/IRPC values are put
// in. Every walk keeps its own stack: the nesting depth is the text's.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "asm-core/source.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"

namespace cc_core::inline_asm_expand {

namespace k = asm_core::stmt_kind;
using List = std::vector<asm_core::AsmStatement>;

namespace {

// Leading '.' dropped, ASCII letters upper-cased.
std::string canonical_name(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return asm_core::lib::to_upper_ascii(s);
}

std::string include_walks_lower(std::string_view s) {
  // Only the bytes A to Z change, by adding 32 ('A' is 65, 'a' is 97), so UTF-8 bytes pass through
  // and the locale plays no part.
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Every statement of a list and of the lists nested in it, each with
// whether it stands below the top level, in source order.
template <class Visit>
void walk_all(const List& list, Visit visit) {
  // Holds pointers into the caller's lists, so a visitor must not add or remove statements during
  // the walk.
  std::vector<std::pair<const asm_core::AsmStatement*, bool>> work;
  // Pushed back to front, because the stack hands out the last entry first; the first statement is
  // then visited first.
  for (auto it = list.rbegin(); it != list.rend(); ++it) work.emplace_back(&*it, false);
  while (!work.empty()) {
    auto [s, nested] = work.back();
    work.pop_back();
    visit(*s, nested);
    const auto lists = nested_statement_lists(*s);
    // Both loops run backwards for the same reason: a conditional's body comes off before its
    // else_body, and everything nested in a statement comes off before its next sibling.
    for (auto l = lists.rbegin(); l != lists.rend(); ++l)
      for (auto it = (*l)->rbegin(); it != (*l)->rend(); ++it) work.emplace_back(&*it, true);
  }
}

}  // namespace

// The pointers refer into the statement itself and last only as long as it does. A loop over
// nothing still yields its body here, so the name and label walks see statements that the INCLUDE
// walk passes over.
std::vector<const List*> nested_statement_lists(const asm_core::AsmStatement& s) {
  switch (s.kind) {
    case k::kMacroDef:
    case k::kRept:
    case k::kRepeatUntil:
    case k::kWhile:
    case k::kIrp:
    case k::kIrpc:
      return {&s.extra().body};
    case k::kConditional:
      return {&s.extra().body, &s.extra().else_body};
    default:
      return {};
  }
}

// Call it for IRP or IRPC only: any kind other than IRP is read as IRPC.
std::optional<IrpScope> irp_scope_of(const asm_core::AsmStatement& s) {
  IrpScope scope;
  std::string_view symbol = s.name();
  while (!symbol.empty() && symbol.front() == '\\') symbol.remove_prefix(1);
  scope.symbol = include_walks_lower(symbol);
  scope.per_character = s.kind == k::kIrpc;
  if (s.kind == k::kIrp) {
    // Only a missing value list means no loop; a list holding one empty value still gives a scope
    // with that value.
    if (s.extra().names.empty()) return std::nullopt;
    for (std::string_view v : s.extra().names) scope.values.emplace_back(v);
  } else {
    if (s.extra().name2.empty()) return std::nullopt;
    // The string stays whole here, and per_character tells later users to cut it up.
    scope.values.emplace_back(s.extra().name2);
  }
  return scope;
}

void append_characters(std::string_view text, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xE2 falls in the 0xE0 range and takes 3 bytes, while a
    // stray continuation byte such as 0x82 stands alone. The bytes that follow are not checked.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text shrinks to what is left, so i never passes the
    // size; n stays at least 1, so the loop always advances.
    n = std::min(n, text.size() - i);
    out.emplace_back(text.substr(i, n));
    i += n;
  }
}

void collect_assigned_names(const List& list, boost::unordered_flat_set<std::string>& names) {
  walk_all(list, [&](const asm_core::AsmStatement& s, bool) {
    if (s.kind != k::kEquate && s.kind != k::kSet) return;
    if (!s.name().empty()) names.insert(canonical_name(s.name()));
    if (s.label.present() && !s.label.name.empty()) names.insert(canonical_name(s.label.name));
  });
}

void collect_block_labels(const List& list, bool nested,
                          boost::unordered_flat_set<std::string>& names) {
  walk_all(list, [&](const asm_core::AsmStatement& s, bool below) {
    // With nested false, a label on a top-level statement is skipped, even on the statement that
    // opens a block.
    if (!nested && !below) return;
    if (s.label.present() && !s.label.name.empty()) names.insert(canonical_name(s.label.name));
    for (const asm_core::LabelField& l : s.extra().extra_labels)
      if (!l.name.empty()) names.insert(canonical_name(l.name));
  });
}

void defined_label_names(const List& list, boost::unordered_flat_set<std::string>& names) {
  collect_block_labels(list, true, names);
}

void collect_include_statements(const List& list, bool inside, IncludeSelector selector,
                                std::vector<IrpScope>& scopes, std::vector<IncludeSite>& out) {
  // Each pending statement names the loop stack around it: stacks[0] is
  // the caller's, each IRP or IRPC walked adds one with its own scope.
  struct Step {
    const asm_core::AsmStatement* s;
    bool inside;
    std::size_t stack;
  };
  // Statements refer to a stack by index because push_back may move the stacks; entries are never
  // removed, so an index stays valid. The caller's scopes are copied and stay unchanged.
  std::vector<std::vector<IrpScope>> stacks{scopes};
  std::vector<Step> work;
  auto push_list = [&](const List& l, bool in, std::size_t stack) {
    for (auto it = l.rbegin(); it != l.rend(); ++it) work.push_back({&*it, in, stack});
  };
  push_list(list, inside, 0);
  while (!work.empty()) {
    // Copied, since push_list may reallocate work while the statement is being handled.
    const Step st = work.back();
    work.pop_back();
    const asm_core::AsmStatement& s = *st.s;
    switch (s.kind) {
      case k::kInclude:
        if (st.inside == (selector == IncludeSelector::Inside))
          out.push_back({std::string(s.name()), stacks[st.stack], s.span_start, st.inside});
        break;
      case k::kMacroDef:
        // From here down everything counts as inside a macro, whatever blocks follow, and loops
        // around the definition stay in the stack.
        push_list(s.extra().body, true, st.stack);
        break;
      case k::kRept:
      case k::kRepeatUntil:
      case k::kWhile:
        // These blocks bind no variable, so the body shares the stack of its surroundings.
        push_list(s.extra().body, st.inside, st.stack);
        break;
      case k::kIrp:
      case k::kIrpc: {
        std::optional<IrpScope> scope = irp_scope_of(s);
        if (!scope) break;
        // A copy, so statements after the loop keep the stack without its variable.
        std::vector<IrpScope> inner = stacks[st.stack];
        inner.push_back(std::move(*scope));
        stacks.push_back(std::move(inner));
        push_list(s.extra().body, st.inside, stacks.size() - 1);
        break;
      }
      case k::kConditional:
        // The else branch goes on first so that the main body is popped first.
        push_list(s.extra().else_body, st.inside, st.stack);
        push_list(s.extra().body, st.inside, st.stack);
        break;
      default:
        break;
    }
  }
}

std::vector<std::string> include_name_candidates(const IncludeSite& site,
                                                 const std::vector<std::string>& parameters,
                                                 const std::vector<std::string>& arguments,
                                                 const std::vector<std::optional<std::string>>& defaults) {
  // Macro arguments first (by number or parameter name; a blank one takes
  // its default), then each combination of the loop values around the
  // statement, outermost loop slowest.
  std::vector<std::optional<std::string>> args;
  // Blankness is judged on the trimmed text, but a non-blank argument is kept with its spaces.
  for (const std::string& a : arguments)
    args.push_back(asm_core::lib::trim_spaces(a).empty() ? std::nullopt
                                                          : std::optional<std::string>(a));
  std::string base_name = site.operand;
  if (site.inside_macro)
    base_name = substitute_macro_args_indexed(base_name, parameters, args, &defaults, false);
  std::vector<std::string> names;
  for (const auto& set :
       irp_binding_sets(site.scopes, parameters, args, &defaults, site.inside_macro, false)) {
    // Fresh for each combination: one that leaves a loop variable unbound yields no name, and the
    // others still count. Equal names are not merged.
    std::optional<std::string> unbound;
    std::string name = substitute_macro_args(base_name, set, site.scopes, &unbound);
    if (!unbound) names.push_back(unquote_argument(name));
  }
  return names;
}

void resolve_include_references(std::vector<IncludeSite> sites, std::string_view default_file,
                                std::vector<IncludeReference>& out) {
  // No parameters, arguments or defaults are passed, so only loop values vary the names, and each
  // name is paired with default_file.
  for (const IncludeSite& site : sites)
    for (std::string& name : include_name_candidates(site, {}, {}, {}))
      out.push_back({std::string(default_file), std::move(name)});
}

}  // namespace cc_core::inline_asm_expand
