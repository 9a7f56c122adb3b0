// Queries and edits over IR records shared by every step: successors,
// values read and defined, operand rewriting, cast folding, block-body
// editing with the parallel line list, fresh values, copies and equality.
//
// Orders are part of the contract: operand traversals go lhs before rhs,
// val before ptr, func before args, and so on; definitions go in the
// instruction's field order.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

// A body: an instruction list with its parallel line list.
struct BlockBody {
  std::vector<IrInst> insts;
  std::vector<std::uint32_t> lines;
};

// Two name sets and an all-names flag.
struct NameSetPair {
  HashSet<std::string> first;
  HashSet<std::string> second;
  bool all = false;
  bool contains(std::string_view name) const;
  // Unites both sets and the flag; true when anything grew or changed.
  bool merge(const NameSetPair& other);
};

namespace ir {

// Successors with duplicates kept (Br then/else, Switch default then arms).
std::vector<BlockId> successors(const IrTerminator& t);
// Br keeps both targets even when equal; Switch lists each arm target once.
std::vector<BlockId> unique_successors(const IrTerminator& t);

// The comparison that gives the same answer with its operands swapped
// (CmpLt for CmpGt, CmpLe for CmpGe, and back); any other operator as it is.
IrBinOp mirrored_compare(IrBinOp op);

// Every value operand in operand order; a direct call's func is skipped.
std::vector<ValId> inst_used_values(const IrInst& i);
std::vector<ValId> terminator_used_values(const IrTerminator& t);
std::vector<ValId> non_phi_used_values(const IrInst& i);
std::optional<std::pair<ValId, std::vector<PhiIncoming>>> phi_parts(const IrInst& i);
bool operands_contain(const std::vector<IrOperand>& ops, const IrOperand& op);

// Visits every operand of an instruction in operand order (a call's func
// always), mutable or not. The walks are templates: they run once or more
// for every instruction of every pass, too often to call through a
// std::function.
template <class Fn>
void for_each_operand(IrInst& i, Fn&& fn) {
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          fn(x.lhs);
          fn(x.rhs);
        } else if constexpr (std::is_same_v<T, inst::Cast> || std::is_same_v<T, inst::Neg> ||
                             std::is_same_v<T, inst::Not>) {
          fn(x.src);
        } else if constexpr (std::is_same_v<T, inst::DynAlloca>) {
          fn(x.size);
        } else if constexpr (std::is_same_v<T, inst::RestoreSP>) {
          fn(x.sp);
        } else if constexpr (std::is_same_v<T, inst::Load>) {
          fn(x.ptr);
        } else if constexpr (std::is_same_v<T, inst::Store>) {
          fn(x.val);
          fn(x.ptr);
        } else if constexpr (std::is_same_v<T, inst::Gep>) {
          fn(x.base);
          fn(x.offset);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          fn(x.data->func);
          for (auto& a : x.data->args) fn(a);
        } else if constexpr (std::is_same_v<T, inst::Phi>) {
          for (auto& a : x.args) fn(a.value);
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (auto& in : x.data->inputs) fn(in.operand);
        }
      },
      i);
}
template <class Fn>
void for_each_operand(const IrInst& i, Fn&& fn) {
  for_each_operand(const_cast<IrInst&>(i), [&](const IrOperand& op) { fn(op); });
}
template <class Fn>
void for_each_terminator_operand(IrTerminator& t, Fn&& fn) {
  if (auto* r = std::get_if<term::Ret>(&t)) {
    if (r->value) fn(*r->value);
  } else if (auto* br = std::get_if<term::Br>(&t)) {
    fn(br->cond);
  } else if (auto* s = std::get_if<term::Switch>(&t)) {
    fn(s->val);
  }
}
template <class Fn>
void for_each_terminator_operand(const IrTerminator& t, Fn&& fn) {
  for_each_terminator_operand(const_cast<IrTerminator&>(t), [&](const IrOperand& op) { fn(op); });
}
// Visits the values an instruction defines, in definition order.
template <class Fn>
void for_each_def(const IrInst& i, Fn&& fn) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::Call>) {
          if (x.data->dst) fn(*x.data->dst);
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (const auto& o : x.data->outputs) fn(o.value);
        } else if constexpr (requires { x.dst; }) {
          fn(x.dst);
        }
      },
      i);
}
// The values of inst_used_values, visited without building the list.
template <class Fn>
void for_each_used_value(const IrInst& i, Fn&& fn) {
  if (const auto* call = inst_as<inst::Call>(i)) {
    if (!call->data->fn_name && call->data->func.is_value()) fn(call->data->func.id());
    for (const auto& a : call->data->args)
      if (a.is_value()) fn(a.id());
    return;
  }
  for_each_operand(i, [&](const IrOperand& op) {
    if (op.is_value()) fn(op.id());
  });
}
// The one value of an instruction with a single `dst` (Asm: none here).
std::optional<ValId> inst_dst(const IrInst& i);

bool inst_uses_value(const IrInst& i, ValId v);
void collect_inst_uses(const IrInst& i, std::vector<ValId>& out);
void count_inst_uses(const IrInst& i, HashMap<ValId, std::uint32_t>& counts);
bool inst_uses_any_of(const IrInst& i, const HashSet<ValId>& set);
void insert_inst_defs(const IrInst& i, HashSet<ValId>& out);
void push_inst_defs(const IrInst& i, std::vector<ValId>& out);
template <class V>
void record_inst_defs(const IrInst& i, HashMap<ValId, V>& out, const V& value) {
  for_each_def(i, [&](ValId d) { out[d] = value; });
}
bool inst_defines_value(const IrInst& i, ValId v);
// Where each value is defined (block position) and, for phis, the phi's
// block id with a copy of its entries: one defined value `v` of `i`.
using PhiEntriesMap = HashMap<ValId, std::pair<BlockId, std::vector<PhiIncoming>>>;
void record_definition_and_phi(HashMap<ValId, std::size_t>& defs, PhiEntriesMap& phis,
                               std::size_t position, BlockId id, const IrInst& i, ValId v);
void push_inst_defs_except(const IrInst& i, ValId except, std::vector<ValId>& out);

bool uses_stdarg_base(const IrFunction& f);
// How many of the lowest value numbers a table indexed by value number
// should hold: all below the function's next one, unless those run far past
// the values the function can hold (a function read with sparse numbers);
// a value past the width is looked up some other way.
std::size_t dense_value_width(const IrFunction& f);
bool block_uses_value(const IrBlock& b, ValId v);
bool be_elements_match(const std::vector<std::uint8_t>& bytes, unsigned width, IrType ty,
                       std::int64_t value);

// Resolves an operand through constants and a replacement map, the chain
// bounded by the map's size.
IrOperand resolve_replaced_operand(const IrOperand& op, const HashMap<ValId, std::int64_t>& consts,
                                   const HashMap<ValId, IrOperand>& repl);

std::optional<std::int64_t> fold_int_cast_const(IrCastKind kind, IrType from, IrType to,
                                                std::int64_t c);
// Normalises a number to a type's width (sign- or zero-extended).
std::int64_t normalize_to_type(std::int64_t c, IrType ty);

// Block bodies; every edit keeps `lines` parallel.
void block_push_inst(IrBlock& b, IrInst i);
void block_push_inst_at_line(IrBlock& b, IrInst i, std::uint32_t line);
void block_insert_inst(IrBlock& b, std::size_t index, IrInst i);
IrInst block_remove_inst(IrBlock& b, std::size_t index);
void block_swap_insts(IrBlock& b, std::size_t a, std::size_t c);
void block_clear_insts(IrBlock& b);
void block_truncate_insts(IrBlock& b, std::size_t n);
void block_extend_insts(IrBlock& b, std::vector<IrInst> insts);
void block_append_body(IrBlock& b, BlockBody body);
BlockBody insts_with_zero_lines(std::vector<IrInst> insts);
std::vector<IrInst> body_into_insts(BlockBody body);
void splice_insts(IrBlock& b, std::size_t a, std::size_t c, std::vector<IrInst> insts);
void retain_phis_and_nops(IrBlock& b);
void retain_insts_where(IrBlock& b, const std::function<bool(const IrInst&)>& keep);
void remove_phis_in_set(IrBlock& b, const HashSet<ValId>& set);

// A new value above both the counter and every typed id.
ValId fresh_value(IrFunction& f, IrType ty);

// Renumbering context for code copied into another function.
struct FreshValueContext {
  const HashMap<ValId, IrType>* source_types;
  IrFunction* dest;
  HashMap<ValId, IrOperand>* replacements;
};
ValId fresh_value_like(FreshValueContext& ctx, ValId v);
void renumber_inst_defs(FreshValueContext& ctx, const IrInst& i);

bool terminator_eq(const IrTerminator& a, const IrTerminator& b);
bool operands_eq(const std::vector<IrOperand>& a, const std::vector<IrOperand>& b);
bool blocks_eq(const IrBlock& a, const IrBlock& b);

IrInst make_call_inst(std::optional<ValId> dst, IrType ret_ty, IrCallConv conv, IrOperand func,
                      std::optional<std::string> fn_name, std::vector<IrOperand> args,
                      std::vector<IrType> param_tys);
IrInst make_asm_inst(std::string templ, std::vector<AsmOutput> outputs,
                     std::vector<AsmInput> inputs, std::vector<std::string> clobbers,
                     bool is_volatile);

std::string replace_char(std::string_view text, char ch, std::string_view replacement);

// The text of each operand ("%7" or the decimal constant).
std::vector<std::string> operand_texts(const std::vector<IrOperand>& ops);

// Position of each block id (the first position when ids repeat).
HashMap<BlockId, std::size_t> block_index_map(const IrFunction& f);

// The position of each block id, from a table indexed by id while the ids
// stay within a small multiple of the block count (as they do when blocks
// are numbered in order, or after some were removed or appended), else from
// a map. A repeated id answers its first block, or its last with
// `RepeatedId::Last`.
enum class RepeatedId : std::uint8_t { First, Last };
class BlockPositions {
 public:
  explicit BlockPositions(const IrFunction& f, RepeatedId repeated = RepeatedId::First);
  std::optional<std::size_t> operator()(BlockId id) const {
    if (dense_) {
      if (id < table_.size() && table_[id] != kAbsent) return table_[id];
      return std::nullopt;
    }
    if (auto it = map_.find(id); it != map_.end()) return it->second;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  std::vector<std::size_t> table_;
  HashMap<BlockId, std::size_t> map_;
  bool dense_ = true;
};

}  // namespace ir

namespace dce {
// The replacement maps of a rewrite with a mark for every value either map
// names, so that an operand of any other value is passed over without a
// look-up. Marks are by id up to the ids either map holds, below the width
// the marks were made for; a value past it is kept in a set. The maps may
// take new keys after the marks are made as long as each is noted.
class Replacements {
 public:
  // No value marked yet; `width` bounds the ids marked by number.
  Replacements(const HashMap<ValId, std::int64_t>& consts, const HashMap<ValId, IrOperand>& values,
               std::size_t width = 0)
      : consts_(consts), values_(values), width_(width) {}
  // Every key of the maps marked, ids by number below f's value width.
  Replacements(const IrFunction& f, const HashMap<ValId, std::int64_t>& consts,
               const HashMap<ValId, IrOperand>& values);
  // Nothing marked; `width` as at construction.
  void reset(std::size_t width) {
    width_ = width;
    dense_.clear();
    far_.clear();
  }
  // v is a key of one of the maps.
  void note(ValId v) {
    if (v < width_) {
      if (v >= dense_.size())
        dense_.resize(std::min(width_, std::max<std::size_t>(std::size_t{v} + 1, 2 * dense_.size())), 0);
      dense_[v] = 1;
    } else {
      far_.insert(v);
    }
  }
  // Ids below the width are marked by number, the others in the set: the
  // number list never reaches past the width, so no id is looked for in
  // the list when it was marked in the set.
  bool names(ValId v) const {
    if (v < width_) return v < dense_.size() && dense_[v] != 0;
    return !far_.empty() && far_.contains(v);
  }
  // op through the maps (see ir::resolve_replaced_operand); op itself when
  // neither names it.
  IrOperand resolve(const IrOperand& op) const {
    return op.is_value() && names(op.id()) ? ir::resolve_replaced_operand(op, consts_, values_) : op;
  }

 private:
  const HashMap<ValId, std::int64_t>& consts_;
  const HashMap<ValId, IrOperand>& values_;
  std::size_t width_;
  std::vector<char> dense_;
  HashSet<ValId> far_;
};
void rewrite_operands(IrInst& i, const Replacements& r);
void rewrite_operands(IrTerminator& t, const Replacements& r);
}

namespace cfg_edit {
void retarget_terminator(IrTerminator& t, BlockId old_id, BlockId new_id);
bool can_split_edge(const IrFunction& f, std::size_t from, std::size_t to);
std::pair<bool, BlockId> split_edge(IrFunction& f, std::size_t from, std::size_t to);
}  // namespace cfg_edit

}  // namespace cc_core
