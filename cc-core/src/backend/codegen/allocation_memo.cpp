// The far-branch form of a word-branch attempt's allocation: the two
// allocator inputs are walked side by side, which both proves them alike
// but for branch forms and label numbers and finds what replaces what; the
// allocated function then gets the same replacements.
#include "backend/codegen/allocation_memo.hpp"

#include "backend/vmir_select/select_internal.hpp"

#include <cctype>
#include <string_view>

namespace cc_core::codegen {
namespace {

using vmir::VmBlock;
using vmir::VmFunction;
using vmir::VmInstr;

bool memo_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A label token of a line: a '.' that does not sit inside a word, a letter,
// then letters, digits and '_'.
bool label_token_at(std::string_view s, std::size_t i) {
  return s[i] == '.' && i + 1 < s.size() && std::isalpha(static_cast<unsigned char>(s[i + 1])) != 0 &&
         (i == 0 || !memo_word_char(s[i - 1]));
}

std::size_t label_token_end(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && memo_word_char(s[j])) ++j;
  return j;
}

// The token without its number: the part before its trailing digits.
std::string_view label_stem(std::string_view t) {
  std::size_t k = t.size();
  while (k > 0 && std::isdigit(static_cast<unsigned char>(t[k - 1])) != 0) --k;
  return t.substr(0, k);
}

// A token whose number the selector's label counter gave: block labels are
// named by their block and stay.
bool numbered_label(std::string_view t) {
  const std::string_view stem = label_stem(t);
  return stem.size() != t.size() && stem != ".bb";
}

// Which word-attempt label became which far-attempt label, both ways.
struct LabelRenames {
  HashMap<std::string, std::string> to_far, to_near;

  bool pair(std::string_view near, std::string_view far) {
    if (near == far && !numbered_label(near)) return true;
    if (!numbered_label(near) || label_stem(near) != label_stem(far)) return false;
    auto [a, fresh_a] = to_far.try_emplace(std::string(near), far);
    if (!fresh_a) return a->second == far;
    auto [b, fresh_b] = to_near.try_emplace(std::string(far), near);
    return fresh_b || b->second == near;
  }

  bool texts(std::string_view near, std::string_view far) {
    std::size_t i = 0, j = 0;
    while (i < near.size() && j < far.size()) {
      if (label_token_at(near, i) && label_token_at(far, j)) {
        const std::size_t ei = label_token_end(near, i), ej = label_token_end(far, j);
        if (!pair(near.substr(i, ei - i), far.substr(j, ej - j))) return false;
        i = ei;
        j = ej;
        continue;
      }
      if (near[i] != far[j]) return false;
      ++i;
      ++j;
    }
    return i == near.size() && j == far.size();
  }

  bool symbols(const machine::MachineSymbol& near, const machine::MachineSymbol& far) {
    if (near.kind != far.kind || near.number != far.number) return false;
    if (near.kind != machine::MachineSymbol::Kind::LocalRaw) return near.name == far.name;
    return texts(near.name, far.name);
  }

  // `text` with every numbered label renamed; nothing when one was never paired.
  std::optional<std::string> renamed(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      if (!label_token_at(text, i)) {
        out += text[i++];
        continue;
      }
      const std::size_t e = label_token_end(text, i);
      const std::string_view t = text.substr(i, e - i);
      if (numbered_label(t)) {
        auto it = to_far.find(std::string(t));
        if (it == to_far.end()) return std::nullopt;
        out += it->second;
      } else {
        out += t;
      }
      i = e;
    }
    return out;
  }
};

// Every field but the text and the target (those only as present or not):
// `a` with `b`'s text and target compared whole, so a field added to the
// instruction is compared without being named here.
bool same_but_names(const VmInstr& a, const VmInstr& b) {
  if (a.text.has_value() != b.text.has_value() || a.target.has_value() != b.target.has_value()) return false;
  VmInstr named_as_b = a;
  named_as_b.text = b.text;
  named_as_b.target = b.target;
  return named_as_b == b;
}

// A word attempt's branch line to a block: "bra .bbN" or a conditional
// branch whose inversion the far form takes. Gives the mnemonic.
std::optional<std::string_view> block_branch_mnemonic(const VmInstr& in) {
  if (!in.text || !in.block_branch) return std::nullopt;
  const std::string_view t = *in.text;
  const std::size_t space = t.find(' ');
  if (space == std::string_view::npos || t.compare(space + 1, 3, ".bb") != 0 || space + 4 >= t.size())
    return std::nullopt;
  for (std::size_t k = space + 4; k < t.size(); ++k)
    if (std::isdigit(static_cast<unsigned char>(t[k])) == 0) return std::nullopt;
  const std::string_view m = t.substr(0, space);
  if (m != "bra" && vmir_select::invert_branch(vmir_select::invert_branch(m)) != m) return std::nullopt;
  return m;
}

// The far lines that stand for one word branch line, and that line's text.
struct BranchGroup {
  std::string near_text;
  std::size_t block = 0, first = 0, count = 0;  // in the far function
};

// Whether the far lines at `far[j...]` are the far form of the word branch
// `near` with mnemonic `m`; gives how many lines they are.
std::optional<std::size_t> far_branch_lines(const VmInstr& near, std::string_view m, const std::vector<VmInstr>& far,
                                            std::size_t j) {
  const std::string_view target = std::string_view(*near.text).substr(m.size() + 1);
  auto is = [&](std::size_t k, std::string_view text) {
    return k < far.size() && far[k].text && *far[k].text == text && same_but_names(near, far[k]) &&
           far[k].target == near.target;
  };
  const std::string jump = "jmp " + std::string(target);
  if (m == "bra") return is(j, jump) ? std::optional<std::size_t>(1) : std::nullopt;
  if (j + 2 >= far.size() || !far[j].text) return std::nullopt;
  const std::string_view over = *far[j].text;
  const std::string_view inverted = vmir_select::invert_branch(m);
  if (over.size() <= inverted.size() + 1 || over.substr(0, inverted.size()) != inverted ||
      over[inverted.size()] != ' ')
    return std::nullopt;
  const std::string_view label = over.substr(inverted.size() + 1);
  if (!label.starts_with(".Ltm")) return std::nullopt;
  if (!is(j, over) || !is(j + 1, jump) || !is(j + 2, std::string(label) + ":")) return std::nullopt;
  return 3;
}

}  // namespace

bool far_form_of_allocation(const AllocationMemo::Entry& entry, const VmFunction& far,
                            std::optional<VmFunction>& rewritten) {
  const VmFunction& near = entry.folded;
  if (near.blocks.size() != far.blocks.size() || near.loop_hints != far.loop_hints) return false;
  LabelRenames renames;
  std::vector<BranchGroup> groups;
  for (std::size_t b = 0; b < near.blocks.size(); ++b) {
    const VmBlock& nb = near.blocks[b];
    const VmBlock& fb = far.blocks[b];
    if (nb.succs != fb.succs || nb.terminator != fb.terminator || nb.label.has_value() != fb.label.has_value() ||
        (nb.label && !renames.symbols(*nb.label, *fb.label)))
      return false;
    std::size_t j = 0;
    for (const VmInstr& in : nb.instrs) {
      if (auto m = block_branch_mnemonic(in)) {
        auto lines = far_branch_lines(in, *m, fb.instrs, j);
        if (!lines) return false;
        groups.push_back({*in.text, b, j, *lines});
        j += *lines;
        continue;
      }
      if (j >= fb.instrs.size()) return false;
      const VmInstr& fi = fb.instrs[j++];
      if (!same_but_names(in, fi)) return false;
      if (in.text && !renames.texts(*in.text, *fi.text)) return false;
      if (in.target && !renames.symbols(*in.target, *fi.target)) return false;
    }
    if (j != fb.instrs.size()) return false;
  }
  if (!entry.rewritten) {
    rewritten.reset();
    return true;
  }
  // The allocated function: the same replacements, in the same order.
  VmFunction out;
  out.loop_hints = entry.rewritten->loop_hints;
  out.blocks.reserve(entry.rewritten->blocks.size());
  std::size_t next = 0;
  for (const VmBlock& b : entry.rewritten->blocks) {
    VmBlock& ob = out.blocks.emplace_back();
    ob.succs = b.succs;
    ob.terminator = b.terminator;
    ob.label = b.label;
    if (ob.label && ob.label->kind == machine::MachineSymbol::Kind::LocalRaw) {
      auto name = renames.renamed(ob.label->name);
      if (!name) return false;
      ob.label->name = std::move(*name);
    }
    ob.instrs.reserve(b.instrs.size());
    for (const VmInstr& in : b.instrs) {
      if (block_branch_mnemonic(in)) {
        if (next >= groups.size() || *in.text != groups[next].near_text) return false;
        const BranchGroup& g = groups[next++];
        const auto& lines = far.blocks[g.block].instrs;
        if (!same_but_names(in, lines[g.first]) || in.target != lines[g.first].target) return false;
        for (std::size_t k = 0; k < g.count; ++k) ob.instrs.push_back(lines[g.first + k]);
        continue;
      }
      VmInstr& oi = ob.instrs.emplace_back(in);
      if (in.text) {
        auto text = renames.renamed(*in.text);
        if (!text) return false;
        oi.text = std::move(*text);
      }
      if (in.target && in.target->kind == machine::MachineSymbol::Kind::LocalRaw) {
        auto name = renames.renamed(in.target->name);
        if (!name) return false;
        machine::MachineSymbol s = *in.target;
        s.name = std::move(*name);
        oi.target = std::move(s);
      }
    }
  }
  if (next != groups.size()) return false;
  rewritten = std::move(out);
  return true;
}

}  // namespace cc_core::codegen
