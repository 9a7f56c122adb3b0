// Whether an address register that inline assembly may change (A6, the
// small-data base) is safe around a function's inline-asm blocks: saved
// and restored in a shape the emitter trusts, and never out of place when
// a block leaves for outside code.
#include <algorithm>

#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

namespace {

using m680x0::InstrKind;
using machine::MiInstr;
namespace ea = m680x0::ea;

constexpr std::string_view kBlockMarker = "; >>>kz-inline-asm";

bool is_block(const MiInstr& mi) {
  return mi.raw && mi.raw->find(kBlockMarker) != std::string::npos;
}

std::uint16_t bit(std::uint8_t r) {
  return static_cast<std::uint16_t>(1u << (8 + r));
}

std::string reg_name(std::uint8_t r) {
  return "a" + std::to_string(r);
}

template <class T>
bool is(const std::optional<m680x0::Operand>& o, const T& want) {
  return o && std::holds_alternative<T>(*o) && std::get<T>(*o) == want;
}

bool reglist_has(const std::optional<m680x0::Operand>& o, std::uint8_t r) {
  return o && std::holds_alternative<ea::RegList>(*o) &&
         (std::get<ea::RegList>(*o).mask & bit(r)) != 0;
}

bool is_move(const MiInstr& mi) {
  return mi.kind == InstrKind::Move || mi.kind == InstrKind::Movea;
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n'))
    t.remove_prefix(1);
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

bool is_push(const MiInstr& mi, std::uint8_t r) {
  const ea::AddrPreDec sp{7};
  if (mi.kind == InstrKind::Movem && reglist_has(mi.src, r) && is(mi.dst, sp)) return true;
  if (is_move(mi) && is(mi.src, ea::AddrReg{r}) && is(mi.dst, sp)) return true;
  return mi.raw && trimmed(*mi.raw).ends_with(",-(sp)") &&
         mi.raw->find(reg_name(r)) != std::string::npos;
}

bool is_pop(const MiInstr& mi, std::uint8_t r) {
  const ea::AddrPostInc sp{7};
  if (mi.kind == InstrKind::Movem && is(mi.src, sp) && reglist_has(mi.dst, r)) return true;
  if (is_move(mi) && is(mi.src, sp) && is(mi.dst, ea::AddrReg{r})) return true;
  return mi.raw && mi.raw->find("(sp)+,") != std::string::npos &&
         mi.raw->find(reg_name(r)) != std::string::npos;
}

bool is_copy(const MiInstr& mi, std::uint8_t r) {
  if (is_push(mi, r)) return false;
  if (is_move(mi)) return is(mi.src, ea::AddrReg{r});
  return mi.kind == InstrKind::Movem && is(mi.src, ea::RegList{bit(r)});
}

bool is_writer(const MiInstr& mi, std::uint8_t r) {
  if (!mi.dst) return false;
  return (operand_reg_mask(*mi.dst) & bit(r)) != 0;
}

bool is_call(const MiInstr& mi) {
  return mi.kind == InstrKind::Bsr || mi.kind == InstrKind::Jsr;
}

bool call_between(const std::vector<MiInstr>& list, std::size_t from, std::size_t to) {
  for (std::size_t i = from + 1; i < to; ++i)
    if (is_call(list[i])) return true;
  return false;
}

bool copy_before(const std::vector<MiInstr>& list, std::size_t end, std::uint8_t r) {
  for (std::size_t i = 0; i < end; ++i)
    if (is_copy(list[i], r)) return true;
  return false;
}

// An explicit write of r at i, accepted as a restore from a copy taken
// around an inline-asm block.
bool restores_from_copy(const std::vector<MiInstr>& list, std::size_t i, std::uint8_t r) {
  // Forward: a later block, no call before it, a copy before i, and after
  // the block (before the next call) another write of r that is no pop.
  for (std::size_t b = i + 1; b < list.size(); ++b) {
    if (is_call(list[b])) break;
    if (!is_block(list[b])) continue;
    if (!copy_before(list, i, r)) break;
    for (std::size_t j = b + 1; j < list.size() && !is_call(list[j]); ++j)
      if (is_writer(list[j], r) && !is_pop(list[j], r)) return true;
    break;
  }
  // Backward: the nearest earlier block is not the first record, a copy
  // precedes it, and no call lies between it and i.
  for (std::size_t b = i; b-- > 0;) {
    if (!is_block(list[b])) continue;
    return b > 0 && copy_before(list, b, r) && !call_between(list, b, i);
  }
  return false;
}

std::vector<std::string_view> block_lines(const std::string& raw) {
  std::vector<std::string_view> out;
  std::string_view t = raw;
  for (std::size_t start = 0; start <= t.size();) {
    std::size_t nl = t.find('\n', start);
    if (nl == std::string_view::npos) nl = t.size();
    std::string_view line = t.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("; >>>kz-inline-asm") && !line.starts_with("; <<<kz-inline-asm"))
      out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// Whether a block names A6 in a line that is not a comment.
bool block_names_a6(const MiInstr& mi) {
  AliasTable aliases;
  for (std::string_view l : block_lines(*mi.raw)) {
    if (!trimmed(l).empty() && !is_comment_line(l) && line_mentions_a6(l, aliases)) return true;
    if (auto a = parse_equr_alias(l)) aliases.push_back(*a);
  }
  return false;
}

}  // namespace

bool inline_asm_pops_register(const std::vector<MiInstr>& list, std::uint8_t r) {
  if (std::none_of(list.begin(), list.end(), is_block)) return false;
  bool pushed = false, popped = false, restored = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    pushed |= is_push(mi, r);
    popped |= is_pop(mi, r);
    if (!is_writer(mi, r)) continue;
    if (is_pop(mi, r) || restores_from_copy(list, i, r)) {
      restored = true;
      continue;
    }
    return false;
  }
  return pushed && popped && restored;
}

bool scan_inline_asm_blocks(const std::vector<MiInstr>& list, std::uint8_t r) {
  if (!inline_asm_pops_register(list, r)) return false;
  // Where the entry value of r is kept outside the stack.
  std::vector<m680x0::Operand> copies;
  for (const MiInstr& mi : list) {
    if (is_writer(mi, r) || is_block(mi)) break;
    if (is_copy(mi, r) && mi.dst) copies.push_back(*mi.dst);
  }
  // The labels the function's inline assembly defines at its top level.
  std::vector<std::string_view> all_lines;
  for (const MiInstr& mi : list)
    if (is_block(mi))
      for (std::string_view l : block_lines(*mi.raw)) all_lines.push_back(l);
  const LabelSet known = top_level_labels(all_lines);

  for (std::size_t b = 0; b < list.size(); ++b) {
    if (!is_block(list[b])) continue;
    const std::vector<std::string_view> lines = block_lines(*list[b].raw);
    const BlockStates states = block_line_states(lines, known);
    AliasTable aliases;
    bool named = false;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const std::string_view line = lines[j];
      const std::uint8_t state = j < states.entry.size() ? states.entry[j] : 0;
      if (auto x = external_transfer(line, known, state, aliases)) {
        const MiInstr* writer = nullptr;
        for (std::size_t w = b; w-- > 0;) {
          if (is_writer(list[w], r) || (r == 6 && is_block(list[w]) && block_names_a6(list[w]))) {
            writer = &list[w];
            break;
          }
        }
        const bool from_copy =
            writer && is_move(*writer) && writer->src &&
            std::find(copies.begin(), copies.end(), *writer->src) != copies.end();
        if (writer && !from_copy) return true;
        if (named || (r == 6 && line_mentions_a6(x->statement, aliases))) return true;
        named = false;
      } else if (r == 6 && !trimmed(line).empty() && !is_comment_line(line) &&
                 line_mentions_a6(line, aliases)) {
        named = true;
      }
      if (auto a = parse_equr_alias(line)) aliases.push_back(*a);
    }
  }
  return false;
}

}  // namespace cc_core::sda_globals
