// Queries and edits over IR records.
//
// The operand order and definition order fixed here are what every other
// traversal in the middle end relies on; the line list of a block is edited
// in lock step with its instruction list in every routine below.
#include <algorithm>

#include "cc-core/ir/compact.hpp"
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core {

// A set `all` flag makes every name match, whatever the two sets hold.
bool NameSetPair::contains(std::string_view name) const {
  if (all) return true;
  std::string n(name);
  return first.contains(n) || second.contains(n);
}

// Returns true if either set gained a name or `all` was newly raised, so a caller can repeat
// merges until nothing changes. The names are still copied when `all` is already set, so true does
// not have to mean that contains now answers differently.
bool NameSetPair::merge(const NameSetPair& other) {
  bool changed = false;
  for (const auto& n : other.first) changed |= first.insert(n).second;
  for (const auto& n : other.second) changed |= second.insert(n).second;
  if (other.all && !all) {
    all = true;
    changed = true;
  }
  return changed;
}

namespace ir {

// Lists one entry per edge, so repeated targets stay: a branch with both sides at block 5 gives
// {5, 5}. A switch puts its default first and then its arms in stored order. Terminators other
// than these three give an empty list.
std::vector<BlockId> successors(const IrTerminator& t) {
  std::vector<BlockId> out;
  if (auto* br = std::get_if<term::Br>(&t)) {
    out = {br->then_bb, br->else_bb};
  } else if (auto* j = std::get_if<term::Jmp>(&t)) {
    out = {j->target};
  } else if (auto* s = std::get_if<term::Switch>(&t)) {
    out.reserve(s->arms.size() + 1);
    out.push_back(s->default_bb);
    for (const auto& a : s->arms) out.push_back(a.target);
  }
  return out;
}

// For use when the two operands of a comparison trade places. An operator that is not a comparison
// comes back unchanged, so the result alone does not tell whether swapping was valid.
IrBinOp mirrored_compare(IrBinOp op) {
  return is_comparison(op) ? binop_facts(op).mirrored : op;
}

std::vector<BlockId> unique_successors(const IrTerminator& t) {
  std::vector<BlockId> out;
  if (auto* br = std::get_if<term::Br>(&t)) {
    out = {br->then_bb, br->else_bb};
  } else if (auto* j = std::get_if<term::Jmp>(&t)) {
    out = {j->target};
  } else if (auto* s = std::get_if<term::Switch>(&t)) {
    out.push_back(s->default_bb);
    // Up to 16 arms, a linear search of the short output list avoids building a hash set. Default
    // 3 with arms 5, 3, 5, 7 gives {3, 5, 7} on either path.
    if (s->arms.size() <= 16) {
      for (const auto& a : s->arms) {
        if (std::find(out.begin(), out.end(), a.target) == out.end()) out.push_back(a.target);
      }
    } else {
      // A wide switch: the same first-occurrence order through a set.
      HashSet<BlockId> seen{s->default_bb};
      for (const auto& a : s->arms)
        if (seen.insert(a.target).second) out.push_back(a.target);
    }
  }
  return out;
}

std::optional<ValId> inst_dst(const IrInst& i) {
  return std::visit(
      [&](const auto& x) -> std::optional<ValId> {
        using T = std::decay_t<decltype(x)>;
        // A call keeps its destination in its boxed data, so it needs its own case ahead of the
        // generic test for a `dst` member. A call without a result yields nullopt here too.
        if constexpr (std::is_same_v<T, inst::Call>) {
          return x.data->dst;
        } else if constexpr (requires { x.dst; }) {
          return x.dst;
        } else {
          return std::nullopt;
        }
      },
      i);
}

std::vector<ValId> inst_used_values(const IrInst& i) {
  std::vector<ValId> out;
  for_each_used_value(i, [&](ValId v) { out.push_back(v); });
  return out;
}

std::vector<ValId> terminator_used_values(const IrTerminator& t) {
  std::vector<ValId> out;
  // The walker wants a mutable terminator. The callback only reads operands, which keeps the const
  // promise of the signature despite the cast.
  for_each_terminator_operand(const_cast<IrTerminator&>(t), [&](IrOperand& op) {
    if (op.is_value()) out.push_back(op.id());
  });
  return out;
}

// A phi reads its arguments on the incoming edges rather than inside its own block, so it reports
// no uses here.
std::vector<ValId> non_phi_used_values(const IrInst& i) {
  if (inst_as<inst::Phi>(i)) return {};
  return inst_used_values(i);
}

// The argument list is copied; changing the returned pair does not alter the phi.
std::optional<std::pair<ValId, std::vector<PhiIncoming>>> phi_parts(const IrInst& i) {
  if (const auto* p = inst_as<inst::Phi>(i)) return std::make_pair(p->dst, p->args);
  return std::nullopt;
}

bool operands_contain(const std::vector<IrOperand>& ops, const IrOperand& op) {
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

bool inst_uses_value(const IrInst& i, ValId v) {
  bool found = false;
  for_each_operand(i, [&](const IrOperand& op) { found |= op.is_value_of(v); });
  return found;
}

void collect_inst_uses(const IrInst& i, std::vector<ValId>& out) {
  for_each_operand(i, [&](const IrOperand& op) {
    if (op.is_value()) out.push_back(op.id());
  });
}

// Adds to whatever the map already holds, so one map can gather counts over many instructions.
// Counting is per operand: an instruction naming a value twice raises its count by two.
void count_inst_uses(const IrInst& i, HashMap<ValId, std::uint32_t>& counts) {
  for_each_operand(i, [&](const IrOperand& op) {
    if (op.is_value()) ++counts[op.id()];
  });
}

bool inst_uses_any_of(const IrInst& i, const HashSet<ValId>& set) {
  bool found = false;
  for_each_operand(i,
                   [&](const IrOperand& op) { found |= op.is_value() && set.contains(op.id()); });
  return found;
}

void insert_inst_defs(const IrInst& i, HashSet<ValId>& out) {
  for_each_def(i, [&](ValId d) { out.insert(d); });
}

void push_inst_defs(const IrInst& i, std::vector<ValId>& out) {
  for_each_def(i, [&](ValId d) { out.push_back(d); });
}

bool inst_defines_value(const IrInst& i, ValId v) {
  bool found = false;
  for_each_def(i, [&](ValId d) { found |= d == v; });
  return found;
}

// A later call for the same value overwrites its position. The phi table is written only when the
// instruction is a phi, with a copy of its arguments and the id of its block.
void record_definition_and_phi(HashMap<ValId, std::size_t>& defs, PhiEntriesMap& phis,
                               std::size_t position, BlockId id, const IrInst& i, ValId v) {
  defs[v] = position;
  if (const auto* p = inst_as<inst::Phi>(i)) phis[v] = {id, p->args};
}

void push_inst_defs_except(const IrInst& i, ValId except, std::vector<ValId>& out) {
  for_each_def(i, [&](ValId d) {
    if (d != except) out.push_back(d);
  });
}

// Gives a width for tables indexed by value id, capped so that a small function with very high ids
// does not get a huge table. With 2 parameters and 3 blocks of 10 instructions, size is 2 + 33 =
// 35 and the cap is 4 * 35 + 64 = 204. A next_value of 150 then gives 150, but 10000 gives 204, so
// ids at or beyond the width can exist and users need a path for them.
std::size_t dense_value_width(const IrFunction& f) {
  std::size_t size = f.params.size();
  for (const auto& b : f.blocks) size += b.insts.size() + 1;
  return std::min<std::size_t>(f.next_value, 4 * size + 64);
}

bool uses_stdarg_base(const IrFunction& f) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (inst_as<inst::StdArgBase>(i)) return true;
  return false;
}

// Phi arguments are not filtered out here, unlike in non_phi_used_values, and the terminator is
// checked as well.
bool block_uses_value(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (inst_uses_value(i, v)) return true;
  auto t = terminator_used_values(b.term);
  return std::find(t.begin(), t.end(), v) != t.end();
}

// Reads the bytes as consecutive big-endian elements and tells whether at least one equals the
// value after extension by type. Bytes FF FE with width 2 form 0xFFFE, which is -2 as I16 and
// 65534 as U16. A trailing partial element is ignored, and width 0 is refused because the loop
// would never advance.
bool be_elements_match(const std::vector<std::uint8_t>& bytes, unsigned width, IrType ty,
                       std::int64_t value) {
  if (width == 0) return false;
  for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
    std::uint64_t raw = 0;
    for (unsigned k = 0; k < width; ++k) raw = (raw << 8) | bytes[at + k];
    std::int64_t x;
    unsigned bits = width * 8;
    switch (ty) {
      case IrType::I8:
      case IrType::I16:
      case IrType::I32: {
        unsigned w = int_width(ty);
        std::uint64_t m = (w == 64) ? ~0ull : ((1ull << w) - 1);
        std::uint64_t v = raw & m;
        // With the sign bit set, filling all bits above the type's width makes the 64-bit result
        // negative.
        if (v & (1ull << (w - 1))) v |= ~m;
        x = static_cast<std::int64_t>(v);
        break;
      }
      case IrType::U8:
      case IrType::U16:
      case IrType::U32: {
        unsigned w = int_width(ty);
        x = static_cast<std::int64_t>(raw & ((1ull << w) - 1));
        break;
      }
      default:
        x = static_cast<std::int64_t>(raw);
        break;
    }
    (void)bits;
    if (x == value) return true;
  }
  return false;
}

// Follows replacements from value to value until it meets a constant or a value with no further
// mapping. A known constant wins over a replacement for the same id. With consts {7: 42} and repl
// {3: %5, 5: %7}, operand %3 goes to %5, then %7, then 42.
IrOperand resolve_replaced_operand(const IrOperand& op, const HashMap<ValId, std::int64_t>& consts,
                                   const HashMap<ValId, IrOperand>& repl) {
  // Without replacements there is no chain to follow, so one constant lookup is enough.
  if (repl.empty()) {
    if (op.is_value()) {
      auto it = consts.find(op.id());
      if (it != consts.end()) return IrOperand::c(it->second);
    }
    return op;
  }
  IrOperand cur = op;
  const std::size_t last = repl.size();
  for (std::size_t step = 0; step <= last; ++step) {
    if (cur.is_const()) return cur;
    if (auto it = consts.find(cur.id()); it != consts.end()) return IrOperand::c(it->second);
    auto r = repl.find(cur.id());
    if (r == repl.end()) return cur;
    cur = r->second;
    // A chain without a cycle makes at most repl.size() hops, so reaching this point means the map
    // loops. Stopping here guarantees termination and returns some value from the cycle.
    if (step == last) return cur;
  }
  return cur;
}

// Wraps a constant to the width and signedness of the type, then widens it back to 64 bits: 200
// becomes -56 as I8, and -1 becomes 4294967295 as U32. Types not listed, 64-bit integers among
// them, keep the value unchanged.
std::int64_t normalize_to_type(std::int64_t c, IrType ty) {
  switch (ty) {
    case IrType::I8:
      return static_cast<std::int8_t>(c);
    case IrType::I16:
      return static_cast<std::int16_t>(c);
    case IrType::I32:
      return static_cast<std::int32_t>(c);
    case IrType::U8:
      return static_cast<std::uint8_t>(c);
    case IrType::U16:
      return static_cast<std::uint16_t>(c);
    case IrType::U32:
      return static_cast<std::uint32_t>(c);
    default:
      return c;
  }
}

// An empty result means the cast is not folded here and has to stay in the code. This covers every
// cast that converts to, from or between floating-point types.
std::optional<std::int64_t> fold_int_cast_const(IrCastKind kind, IrType from, IrType to,
                                                std::int64_t c) {
  auto small = [](IrType t) { return is_integer_type(t) && int_width(t) <= 32; };
  switch (kind) {
    case IrCastKind::FloatExt:
    case IrCastKind::FloatTrunc:
    case IrCastKind::FloatToInt:
    case IrCastKind::IntToFloat:
      return std::nullopt;
    case IrCastKind::Sext:
    case IrCastKind::Zext: {
      // Extensions to a 64-bit type are left unfolded.
      if (to == IrType::I64 || to == IrType::U64) return std::nullopt;
      std::int64_t v = c;
      // Bits above the source width are dropped before extending, so stray high bits in the
      // constant cannot leak into the result. For I8 to I32 with c = -1, the masked value is 255;
      // Zext returns 255, while Sext sees bit 7 set and restores -1. Wider sources skip this step,
      // since shifting by 64 would be undefined.
      if (small(from)) {
        unsigned w = int_width(from);
        std::uint64_t m = (1ull << w) - 1;
        std::uint64_t u = static_cast<std::uint64_t>(c) & m;
        if (kind == IrCastKind::Sext && (u & (1ull << (w - 1)))) u |= ~m;
        v = static_cast<std::int64_t>(u);
      }
      return normalize_to_type(v, to);
    }
    case IrCastKind::Trunc:
    case IrCastKind::IntToPtr:
    case IrCastKind::PtrToInt:
      return normalize_to_type(c, to);
    case IrCastKind::Bitcast:
      // A bitcast between the integer and floating-point classes reinterprets the bits, which
      // plain normalization cannot express.
      if (is_float_type(from) != is_float_type(to)) return std::nullopt;
      return normalize_to_type(c, to);
  }
  return std::nullopt;
}

namespace {
void check_index(bool ok) {
  if (!ok) internal_error("block edit: instruction index out of range");
}
}  // namespace

void block_push_inst(IrBlock& b, IrInst i) {
  block_push_inst_at_line(b, std::move(i), 0);
}

// Both lists grow by one, so they must have equal length on entry for the line to share the
// instruction's index.
void block_push_inst_at_line(IrBlock& b, IrInst i, std::uint32_t line) {
  b.insts.push_back(std::move(i));
  b.lines.push_back(line);
}

// An index equal to the current size is allowed and appends.
void block_insert_inst(IrBlock& b, std::size_t index, IrInst i) {
  check_index(index <= b.insts.size());
  b.insts.insert(b.insts.begin() + static_cast<std::ptrdiff_t>(index), std::move(i));
  // The instruction list has already grown, hence the - 1. Padding a short line list first keeps
  // the insert position below in range: with 5 instructions and 2 lines, inserting at 4 pads to 5
  // lines and then adds the sixth.
  if (b.lines.size() < b.insts.size() - 1) b.lines.resize(b.insts.size() - 1, 0);
  b.lines.insert(b.lines.begin() + static_cast<std::ptrdiff_t>(index), 0);
}

// Hands the removed instruction to the caller. Later instructions move down by one, so a forward
// loop must not advance its index after a removal.
IrInst block_remove_inst(IrBlock& b, std::size_t index) {
  check_index(index < b.insts.size());
  IrInst out = std::move(b.insts[index]);
  b.insts.erase(b.insts.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < b.lines.size()) b.lines.erase(b.lines.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

void block_swap_insts(IrBlock& b, std::size_t a, std::size_t c) {
  check_index(a < b.insts.size() && c < b.insts.size());
  std::swap(b.insts[a], b.insts[c]);
  if (a < b.lines.size() && c < b.lines.size()) std::swap(b.lines[a], b.lines[c]);
}

void block_clear_insts(IrBlock& b) {
  b.insts.clear();
  b.lines.clear();
}

void block_truncate_insts(IrBlock& b, std::size_t n) {
  // The Nop is only the fill value that resize takes; the guard restricts this to shrinking, so
  // none is ever added.
  if (n < b.insts.size()) b.insts.resize(n, inst::Nop{});
  if (n < b.lines.size()) b.lines.resize(n);
}

void block_extend_insts(IrBlock& b, std::vector<IrInst> insts) {
  for (auto& i : insts) block_push_inst(b, std::move(i));
}

void block_append_body(IrBlock& b, BlockBody body) {
  block_extend_insts(b, std::move(body.insts));
}

BlockBody insts_with_zero_lines(std::vector<IrInst> insts) {
  BlockBody body;
  // The size has to be read before the move on the next line empties the source vector.
  body.lines.assign(insts.size(), 0);
  body.insts = std::move(insts);
  return body;
}

std::vector<IrInst> body_into_insts(BlockBody body) {
  // A member of a parameter is not moved implicitly on return, so without std::move the whole
  // vector would be copied.
  return std::move(body.insts);
}

void splice_insts(IrBlock& b, std::size_t a, std::size_t c, std::vector<IrInst> insts) {
  check_index(a <= c && c <= b.insts.size());
  // Equal lengths are needed first, because the same range is erased from both lists.
  b.lines.resize(b.insts.size(), 0);
  b.insts.erase(b.insts.begin() + static_cast<std::ptrdiff_t>(a),
                b.insts.begin() + static_cast<std::ptrdiff_t>(c));
  b.lines.erase(b.lines.begin() + static_cast<std::ptrdiff_t>(a),
                b.lines.begin() + static_cast<std::ptrdiff_t>(c));
  std::size_t n = insts.size();
  b.insts.insert(b.insts.begin() + static_cast<std::ptrdiff_t>(a),
                 std::make_move_iterator(insts.begin()), std::make_move_iterator(insts.end()));
  b.lines.insert(b.lines.begin() + static_cast<std::ptrdiff_t>(a), n, 0);
}

// The predicate sees only the instruction, not its position. The line list is brought to the
// instruction count before compaction.
void retain_insts_where(IrBlock& b, const std::function<bool(const IrInst&)>& keep) {
  b.lines.resize(b.insts.size(), 0);
  compact_insts(b, [&](std::size_t, const IrInst& i) { return keep(i); });
}

void retain_phis_and_nops(IrBlock& b) {
  retain_insts_where(
      b, [](const IrInst& i) { return inst_as<inst::Phi>(i) || inst_as<inst::Nop>(i); });
}

void remove_phis_in_set(IrBlock& b, const HashSet<ValId>& set) {
  retain_insts_where(b, [&](const IrInst& i) {
    const auto* p = inst_as<inst::Phi>(i);
    return !(p && set.contains(p->dst));
  });
}

// Picks an id above both the counter and the highest id that has a recorded type, so a lagging
// counter cannot cause reuse of a typed id. With next_value 10 and a highest typed id of 14, the
// result is 15 and next_value becomes 16.
ValId fresh_value(IrFunction& f, IrType ty) {
  const ValId c = f.value_types.max_key(0);
  ValId id = c < f.next_value ? f.next_value : c + 1;
  f.next_value = id + 1;
  f.value_types[id] = ty;
  return id;
}

// Allocates in the destination function but takes the type from the source table, falling back to
// I32 when the value has none there. The type is copied before fresh_value inserts into a type
// table. A second call for the same value allocates again and replaces the earlier mapping.
ValId fresh_value_like(FreshValueContext& ctx, ValId v) {
  IrType ty = IrType::I32;
  if (auto it = ctx.source_types->find(v); it != ctx.source_types->end()) ty = it->second;
  ValId n = fresh_value(*ctx.dest, ty);
  (*ctx.replacements)[v] = IrOperand::v(n);
  return n;
}

// Only the mapping is recorded; the instruction itself keeps its old ids until the caller rewrites
// it.
void renumber_inst_defs(FreshValueContext& ctx, const IrInst& i) {
  for_each_def(i, [&](ValId d) { fresh_value_like(ctx, d); });
}

bool terminator_eq(const IrTerminator& a, const IrTerminator& b) {
  return a == b;
}
bool operands_eq(const std::vector<IrOperand>& a, const std::vector<IrOperand>& b) {
  return a == b;
}
bool blocks_eq(const IrBlock& a, const IrBlock& b) {
  return a == b;
}

IrInst make_call_inst(std::optional<ValId> dst, IrType ret_ty, IrCallConv conv, IrOperand func,
                      std::optional<std::string> fn_name, std::vector<IrOperand> args,
                      std::vector<IrType> param_tys) {
  CallData cd;
  cd.dst = dst;
  cd.ret_ty = ret_ty;
  cd.conv = conv;
  cd.func = func;
  cd.fn_name = std::move(fn_name);
  cd.args = std::move(args);
  cd.param_tys = std::move(param_tys);
  return inst::Call{Box<CallData>(std::move(cd))};
}

IrInst make_asm_inst(std::string templ, std::vector<AsmOutput> outputs,
                     std::vector<AsmInput> inputs, std::vector<std::string> clobbers,
                     bool is_volatile) {
  AsmData a;
  a.templ = std::move(templ);
  a.outputs = std::move(outputs);
  a.inputs = std::move(inputs);
  a.clobbers = std::move(clobbers);
  a.is_volatile = is_volatile;
  return inst::Asm{Box<AsmData>(std::move(a))};
}

// Inserted text is not scanned again, so a replacement may contain the character it replaces. An
// empty replacement deletes the character.
std::string replace_char(std::string_view text, char ch, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ch)
      out += replacement;
    else
      out += c;
  }
  return out;
}

// Values get a percent sign and constants do not: value 7 prints as %7 and constant 7 as 7.
std::vector<std::string> operand_texts(const std::vector<IrOperand>& ops) {
  std::vector<std::string> out;
  out.reserve(ops.size());
  for (const auto& op : ops)
    out.push_back(op.is_value() ? "%" + std::to_string(op.id()) : std::to_string(op.constant()));
  return out;
}

// emplace keeps the existing entry, so if two blocks share an id the first position wins.
HashMap<BlockId, std::size_t> block_index_map(const IrFunction& f) {
  HashMap<BlockId, std::size_t> m;
  m.reserve(f.blocks.size());
  for (std::size_t i = 0; i < f.blocks.size(); ++i) m.emplace(f.blocks[i].id, i);
  return m;
}

// Maps block ids to positions through a flat table when ids are compact and a hash map otherwise.
// With 10 blocks the limit is 104: a highest id of 103 uses a table of 104 slots, while 104
// switches to the map. The `repeated` argument decides whether the first or last block with a
// shared id is kept.
BlockPositions::BlockPositions(const IrFunction& f, RepeatedId repeated) {
  const std::size_t n = f.blocks.size();
  BlockId top = 0;
  for (const IrBlock& b : f.blocks) top = std::max(top, b.id);
  dense_ = static_cast<std::size_t>(top) < 4 * n + 64;
  if (dense_) table_.assign(static_cast<std::size_t>(top) + 1, kAbsent);
  else map_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BlockId id = f.blocks[i].id;
    if (dense_) {
      // A slot still holding kAbsent has not been claimed, which is how the first occurrence is
      // recognized.
      if (repeated == RepeatedId::Last || table_[id] == kAbsent) table_[id] = i;
    } else if (repeated == RepeatedId::Last) {
      map_.insert_or_assign(id, i);
    } else {
      map_.try_emplace(id, i);
    }
  }
}

}  // namespace ir

namespace dce {
// The delegated constructor gets its width from the function; afterwards the keys of both maps go
// through note, but not the values they map to.
Replacements::Replacements(const IrFunction& f, const HashMap<ValId, std::int64_t>& consts,
                           const HashMap<ValId, IrOperand>& values)
    : Replacements(consts, values, ir::dense_value_width(f)) {
  for (const auto& [v, c] : consts) note(v);
  for (const auto& [v, r] : values) note(v);
}

void rewrite_operands(IrInst& i, const Replacements& r) {
  ir::for_each_operand(i, [&](IrOperand& op) { op = r.resolve(op); });
}

void rewrite_operands(IrTerminator& t, const Replacements& r) {
  ir::for_each_terminator_operand(t, [&](IrOperand& op) { op = r.resolve(op); });
}
}  // namespace dce

namespace cfg_edit {

// Redirects every slot that names the old block, so parallel edges all move together. Phis in the
// affected blocks are not touched; the caller has to update them, as split_edge does.
void retarget_terminator(IrTerminator& t, BlockId old_id, BlockId new_id) {
  auto fix = [&](BlockId& b) {
    if (b == old_id) b = new_id;
  };
  if (auto* br = std::get_if<term::Br>(&t)) {
    fix(br->then_bb);
    fix(br->else_bb);
  } else if (auto* j = std::get_if<term::Jmp>(&t)) {
    fix(j->target);
  } else if (auto* s = std::get_if<term::Switch>(&t)) {
    fix(s->default_bb);
    for (auto& a : s->arms) fix(a.target);
  }
}

// Takes positions in f.blocks, not block ids. The edge must exist, and each phi in the target must
// have exactly one entry for the source block.
bool can_split_edge(const IrFunction& f, std::size_t from, std::size_t to) {
  if (from >= f.blocks.size() || to >= f.blocks.size()) return false;
  const BlockId from_id = f.blocks[from].id;
  const BlockId to_id = f.blocks[to].id;
  auto succ = ir::successors(f.blocks[from].term);
  if (std::find(succ.begin(), succ.end(), to_id) == succ.end()) return false;
  for (const auto& i : f.blocks[to].insts) {
    const auto* p = inst_as<inst::Phi>(i);
    if (!p) continue;
    int n = 0;
    for (const auto& a : p->args) n += a.block == from_id;
    // Splitting sends all parallel edges through one new block, so two phi entries for the same
    // source would end up naming the same predecessor. Zero entries would leave nothing to
    // redirect.
    if (n != 1) return false;
  }
  BlockId max_id = 0;
  for (const auto& b : f.blocks) max_id = std::max(max_id, b.id);
  // The new block takes the highest id plus one, which would wrap to 0 from this maximum.
  return max_id != 0xFFFFFFFFu;
}

// On refusal the function is left unchanged, and the bool must be checked because 0 can also be a
// real block id. With ids 0, 1 and 4, splitting 0 to 4 creates block 5: block 0 now targets 5, and
// block 5 jumps to 4.
std::pair<bool, BlockId> split_edge(IrFunction& f, std::size_t from, std::size_t to) {
  if (!can_split_edge(f, from, to)) return {false, 0};
  BlockId max_id = 0;
  for (const auto& b : f.blocks) max_id = std::max(max_id, b.id);
  const BlockId nid = max_id + 1;
  const BlockId from_id = f.blocks[from].id;
  const BlockId to_id = f.blocks[to].id;
  retarget_terminator(f.blocks[from].term, to_id, nid);
  for (auto& i : f.blocks[to].insts) {
    // The target is now entered from the new block, so its phis must name that block as the
    // predecessor instead of the old source.
    if (auto* p = inst_as<inst::Phi>(i)) {
      for (auto& a : p->args)
        if (a.block == from_id) a.block = nid;
    }
  }
  IrBlock nb;
  nb.id = nid;
  nb.term = term::Jmp{to_id};
  // Appending keeps existing block positions valid, but the vector may reallocate, so references
  // to blocks held across this call can dangle.
  f.blocks.push_back(std::move(nb));
  return {true, nid};
}

}  // namespace cfg_edit
}  // namespace cc_core
