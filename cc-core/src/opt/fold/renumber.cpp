// Block renumbering: block ids become positions.
#include "cc-core/fold.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace cc_core::fold {
namespace {

using SideTable = decltype(IrFunction{}.block_lines);

void drop_keys_from(SideTable& t, std::size_t n) {
  std::vector<std::size_t> stale;
  for (const auto& [k, v] : t)
    if (k >= n) stale.push_back(k);
  for (std::size_t k : stale) t.erase(k);
}

constexpr BlockId kNoBlock = std::numeric_limits<BlockId>::max();

// The new position of every old id: a table indexed by id while the ids
// stay within a small multiple of the block count (as they do after
// blocks were removed or appended), a map otherwise.
class Positions {
 public:
  explicit Positions(const IrFunction& f) {
    const std::size_t n = f.blocks.size();
    BlockId top = 0;
    for (const auto& b : f.blocks) top = std::max(top, b.id);
    if (top < kNoBlock && top / 4 <= n) {
      table_.assign(static_cast<std::size_t>(top) + 1, kNoBlock);
      for (std::size_t p = 0; p < n; ++p)
        if (table_[f.blocks[p].id] == kNoBlock) table_[f.blocks[p].id] = static_cast<BlockId>(p);
    } else {
      map_.reserve(n);
      for (std::size_t p = 0; p < n; ++p) map_.try_emplace(f.blocks[p].id, static_cast<BlockId>(p));
    }
  }
  std::optional<BlockId> find(BlockId b) const {
    if (!table_.empty()) {
      if (b < table_.size() && table_[b] != kNoBlock) return table_[b];
      return std::nullopt;
    }
    if (auto it = map_.find(b); it != map_.end()) return it->second;
    return std::nullopt;
  }

 private:
  std::vector<BlockId> table_;
  HashMap<BlockId, BlockId> map_;
};

void rekey(SideTable& t, const Positions& pos) {
  SideTable out;
  for (const auto& [k, v] : t) {
    if (k > std::numeric_limits<BlockId>::max()) continue;
    if (auto p = pos.find(static_cast<BlockId>(k))) out.insert_or_assign(*p, v);
  }
  t = std::move(out);
}

}  // namespace

void renumber_blocks(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  bool dense = true;
  for (std::size_t p = 0; p < n && dense; ++p) dense = f.blocks[p].id == p;
  if (dense) {
    drop_keys_from(f.block_lines, n);
    drop_keys_from(f.term_lines, n);
    return;
  }
  const Positions pos(f);
  auto fix = [&](BlockId& b) {
    if (auto p = pos.find(b)) b = *p;
  };
  for (std::size_t p = 0; p < n; ++p) {
    IrBlock& b = f.blocks[p];
    b.id = static_cast<BlockId>(p);
    if (auto* br = std::get_if<term::Br>(&b.term)) {
      fix(br->then_bb);
      fix(br->else_bb);
    } else if (auto* j = std::get_if<term::Jmp>(&b.term)) {
      fix(j->target);
    } else if (auto* s = std::get_if<term::Switch>(&b.term)) {
      fix(s->default_bb);
      for (auto& a : s->arms) fix(a.target);
    }
    for (auto& i : b.insts)
      if (auto* phi = inst_as<inst::Phi>(i))
        for (auto& a : phi->args) fix(a.block);
  }
  rekey(f.block_lines, pos);
  rekey(f.term_lines, pos);
}

}  // namespace cc_core::fold
