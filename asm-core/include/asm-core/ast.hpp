// Read-only walks over a parsed statement list that run before the passes
// (OPSYN search, macro names, absolute targets that a label follows), the
// facts of a list the parser records for them, and two operand-list
// operations of the size optimiser.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "asm-core/statement.hpp"

namespace asm_core::ast {

using NameSet = boost::unordered_flat_set<std::string>;

// Adds the statement the parser has just placed at `index` of the top
// level of its list to the list's facts. Every statement must be added,
// in order: facts that missed one describe no list.
void note_statement(ListFacts& facts, const AsmStatement& s, std::size_t index);
// The labels a statement carries.
inline std::size_t label_count(const AsmStatement& s) {
  return (s.label.present() ? 1 : 0) + s.extra().extra_labels.size();
}

// Calls `f` on the top-level statements of `list` a walk before the passes
// can act on (but for the targets of the label search), in order, until it
// returns true: the ones `facts` name when they describe the list (null:
// none do), else every one. True when `f` stopped the walk.
template <class List, class F>
bool any_acted_on(List& list, const ListFacts* facts, F&& f) {
  if (facts && facts->describes(list)) {
    for (const std::uint32_t i : facts->visits)
      if (f(list[i])) return true;
    return false;
  }
  for (auto& s : list)
    if (f(s)) return true;
  return false;
}

bool contains_opsyn(const AsmStatement& s);
bool list_contains_opsyn(const std::vector<AsmStatement>& list, const ListFacts* facts = nullptr);
bool contains_definitions_or_pc_symbol(const AsmStatement& s);
bool list_contains_definitions_or_pc_symbol(const std::vector<AsmStatement>& list);
void scan_names(std::vector<AsmStatement>& list, const ListFacts* facts = nullptr);
// Statement storage kept by the calling thread between runs: an empty list
// with room for at least `count` statements, in the storage handed back
// last when that is large enough; and the hand-back of a finished list
// (its statements are destroyed, its storage kept).
std::vector<AsmStatement> take_statement_buffer(std::size_t count);
void recycle_statements(std::vector<AsmStatement> list);
// The hand-back of the process's last list: it is kept whole until the
// process ends, which gives its storage back at once. A list kept before
// is recycled.
void keep_statements_to_exit(std::vector<AsmStatement> list);
// An empty operand list, in the storage of one that a recycled statement
// held when there is one.
StatementOperands take_operand_buffer();
void collect_macro_names(const std::vector<AsmStatement>& list, NameSet& set,
                         const ListFacts* facts = nullptr);
void mark_following_label_targets(std::vector<AsmStatement>& list, const NameSet& set,
                                  const ListFacts* facts = nullptr);
AsmOperand remove_operand(std::vector<AsmOperand>& operands, std::size_t index);
std::vector<AsmOperand> operands_into_vec(std::vector<AsmOperand> operands);
// Adds a register or register-list operand to a MOVEM mask (bit n Dn,
// bit 8+n An, SP as A7); false for any other operand.
bool add_to_register_mask(std::uint16_t& mask, const AsmOperand& o);

}  // namespace asm_core::ast
