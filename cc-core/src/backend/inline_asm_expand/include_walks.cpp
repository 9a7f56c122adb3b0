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

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// The statement lists nested in a statement, in source order.
std::vector<const List*> nested_lists(const asm_core::AsmStatement& s) {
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

// Every statement of a list and of the lists nested in it, each with
// whether it stands below the top level, in source order.
template <class Visit>
void walk_all(const List& list, Visit visit) {
  std::vector<std::pair<const asm_core::AsmStatement*, bool>> work;
  for (auto it = list.rbegin(); it != list.rend(); ++it) work.emplace_back(&*it, false);
  while (!work.empty()) {
    auto [s, nested] = work.back();
    work.pop_back();
    visit(*s, nested);
    const auto lists = nested_lists(*s);
    for (auto l = lists.rbegin(); l != lists.rend(); ++l)
      for (auto it = (*l)->rbegin(); it != (*l)->rend(); ++it) work.emplace_back(&*it, true);
  }
}

// One level of quoting off an argument: trimmed, one pair of angle
// brackets removed, then quote characters off both ends.
std::string unquote(std::string_view s) {
  s = asm_core::lib::trim_spaces(s);
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return std::string(s);
}

// `text` with each backslash reference to a name of `bind` (compared
// lower-cased; "\name" or "\{name}") replaced by its value; false when
// the text names a loop symbol of `loops` that `bind` does not bind.
bool substitute(std::string_view text, const std::vector<std::pair<std::string, std::string>>& bind,
                const std::vector<std::string>& loops, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    std::size_t from = i + 1, to = from;
    const bool braced = from < text.size() && text[from] == '{';
    if (braced) {
      to = text.find('}', from);
      if (to == std::string_view::npos) {
        out += text.substr(i);
        break;
      }
      ++from;
    } else {
      while (to < text.size() && (std::isalnum(static_cast<unsigned char>(text[to])) || text[to] == '_'))
        ++to;
    }
    const std::string name = lower(text.substr(from, to - from));
    const std::size_t next = braced ? to + 1 : to;
    auto hit = std::find_if(bind.begin(), bind.end(), [&](const auto& b) { return b.first == name; });
    if (hit != bind.end()) {
      out += hit->second;
    } else if (std::find(loops.begin(), loops.end(), name) != loops.end()) {
      return false;
    } else {
      out += text.substr(i, next - i);
    }
    i = std::max(next, i + 1);
  }
  return true;
}

constexpr std::size_t kBindingLimit = 4096;

}  // namespace

void collect_assigned_names(const List& list, boost::unordered_flat_set<std::string>& names) {
  walk_all(list, [&](const asm_core::AsmStatement& s, bool) {
    if (s.kind != k::kEquate && s.kind != k::kSet) return;
    if (!s.name.empty()) names.insert(canonical_name(s.name));
    if (s.label.present() && !s.label.name.empty()) names.insert(canonical_name(s.label.name));
  });
}

void collect_block_labels(const List& list, bool nested,
                          boost::unordered_flat_set<std::string>& names) {
  walk_all(list, [&](const asm_core::AsmStatement& s, bool below) {
    if (!nested && !below) return;
    if (s.label.present() && !s.label.name.empty()) names.insert(canonical_name(s.label.name));
    for (const asm_core::LabelField& l : s.extra().extra_labels)
      if (!l.name.empty()) names.insert(canonical_name(l.name));
  });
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
  std::vector<std::vector<IrpScope>> stacks{scopes};
  std::vector<Step> work;
  auto push_list = [&](const List& l, bool in, std::size_t stack) {
    for (auto it = l.rbegin(); it != l.rend(); ++it) work.push_back({&*it, in, stack});
  };
  push_list(list, inside, 0);
  while (!work.empty()) {
    const Step st = work.back();
    work.pop_back();
    const asm_core::AsmStatement& s = *st.s;
    switch (s.kind) {
      case k::kInclude:
        if (st.inside == (selector == IncludeSelector::Inside))
          out.push_back({std::string(s.name), stacks[st.stack], s.span_start, st.inside});
        break;
      case k::kMacroDef:
        push_list(s.extra().body, true, st.stack);
        break;
      case k::kRept:
      case k::kRepeatUntil:
      case k::kWhile:
        push_list(s.extra().body, st.inside, st.stack);
        break;
      case k::kIrp:
      case k::kIrpc: {
        IrpScope scope;
        std::string_view symbol = s.name;
        while (!symbol.empty() && symbol.front() == '\\') symbol.remove_prefix(1);
        scope.symbol = lower(symbol);
        scope.per_character = s.kind == k::kIrpc;
        if (s.kind == k::kIrp) {
          if (s.extra().names.empty()) break;
          for (std::string_view v : s.extra().names) scope.values.emplace_back(v);
        } else {
          if (s.extra().name2.empty()) break;
          scope.values.emplace_back(s.extra().name2);
        }
        std::vector<IrpScope> inner = stacks[st.stack];
        inner.push_back(std::move(scope));
        stacks.push_back(std::move(inner));
        push_list(s.extra().body, st.inside, stacks.size() - 1);
        break;
      }
      case k::kConditional:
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
  // Macro arguments first (by number and by name), then each combination
  // of the loop values around the statement, outermost loop slowest.
  std::string base_name = site.operand;
  std::vector<std::string> loops;
  for (const IrpScope& s : site.scopes) loops.push_back(s.symbol);
  if (site.inside_macro) {
    std::vector<std::pair<std::string, std::string>> bind;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      std::string value = i < arguments.size() ? arguments[i] : std::string();
      if (asm_core::lib::trim_spaces(value).empty() && i < defaults.size() && defaults[i])
        value = *defaults[i];
      bind.emplace_back(lower(parameters[i]), value);
      bind.emplace_back(fmt::format("{}", i + 1), value);
    }
    std::string out;
    substitute(base_name, bind, {}, out);
    base_name = std::move(out);
  }
  std::vector<std::vector<std::string>> values;
  for (const IrpScope& s : site.scopes) {
    std::vector<std::string> v;
    if (s.per_character) {
      for (char c : s.values.empty() ? std::string() : s.values.front()) v.emplace_back(1, c);
    } else {
      v = s.values;
    }
    values.push_back(std::move(v));
  }
  std::vector<std::string> names;
  // A loop without values binds nothing: the statement never runs.
  for (const auto& v : values)
    if (v.empty()) return names;
  std::vector<std::size_t> at(values.size(), 0);
  for (std::size_t sets = 0; sets < kBindingLimit; ++sets) {
    std::vector<std::pair<std::string, std::string>> bind;
    for (std::size_t i = values.size(); i-- > 0;) bind.emplace_back(loops[i], values[i][at[i]]);
    std::string out;
    if (substitute(base_name, bind, loops, out)) names.push_back(unquote(out));
    std::size_t i = values.size();
    while (i > 0 && ++at[i - 1] == values[i - 1].size()) at[--i] = 0;
    if (i == 0) break;
  }
  return names;
}

void resolve_include_references(std::vector<IncludeSite> sites, std::string_view default_file,
                                std::vector<IncludeReference>& out) {
  for (const IncludeSite& site : sites)
    for (std::string& name : include_name_candidates(site, {}, {}, {}))
      out.push_back({std::string(default_file), std::move(name)});
}

}  // namespace cc_core::inline_asm_expand
