// Linear search loops over a constant table of records: a loop that walks
// the records until one's pointer field is null, tests each and calls the
// function of the one that matches is unrolled into a chain of tests, one
// per record, whose calls are direct. Also the constant tables themselves:
// initialised globals of addresses that no code writes and no other unit
// can replace.
#include "cc-core/ir/query.hpp"
#include "opt/dce/dce.hpp"
#include "opt/devirt/devirt.hpp"
#include "opt/module_scan/module_scan.hpp"

namespace cc_core::devirt {
namespace {

// The symbols some store writes through, following addresses through
// pointer additions, casts and geps.
HashSet<std::string> written_globals(const IrModule& m) {
  HashSet<std::string> out;
  for (const auto& f : m.functions) {
    // Value ids are looked up within one function, so the map from address to symbol starts afresh
    // for each.
    HashMap<ValId, std::string> sym;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) sym.insert_or_assign(g->dst, g->name);
    if (sym.empty()) continue;
    // Sweeps repeat because a derived address can come before its base in block order. Each sweep
    // that continues has added at least one entry and entries are not replaced, so the walk ends.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& b : f.blocks)
        for (const auto& i : b.insts) {
          std::optional<std::pair<ValId, IrOperand>> step;
          if (const auto* x = inst_as<inst::BinOp>(i); x && x->op == IrBinOp::Add && x->ty == IrType::Ptr)
            step.emplace(x->dst, x->lhs);
          else if (const auto* c = inst_as<inst::Cast>(i)) step.emplace(c->dst, c->src);
          else if (const auto* g = inst_as<inst::Gep>(i)) step.emplace(g->dst, g->base);
          if (!step || !step->second.is_value() || sym.contains(step->first)) continue;
          auto it = sym.find(step->second.id());
          if (it == sym.end()) continue;
          // The name is copied out first because the insertion changes the map that `it` points
          // into.
          const std::string name = it->second;
          sym.emplace(step->first, name);
          grew = true;
        }
    }
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* s = inst_as<inst::Store>(i); s && s->ptr.is_value())
          if (auto it = sym.find(s->ptr.id()); it != sym.end()) out.insert(it->second);
  }
  return out;
}

std::optional<ValId> result_of(const IrInst& i) {
  if (const auto* a = inst_as<inst::Asm>(i))
    return a->data->outputs.empty() ? std::nullopt : std::optional<ValId>(a->data->outputs[0].value);
  return ir::inst_dst(i);
}

// Positions in `f.blocks`, not block ids: h is the loop header, t the block that tests a record, c
// the block that calls, l the latch that steps the counter, x the exit and z the block that enters
// the loop with counter 0. `skips` holds the empty blocks between t and l, and `records` counts
// the records before the null one.
struct Match {
  std::size_t h = 0, t = 0, c = 0, l = 0, x = 0, z = 0;
  std::vector<std::size_t> skips;
  ValId counter = 0;
  std::string table;
  std::int64_t records = 0;
};

// Checks the loop's shape from the header outwards and gives up at the first mismatch. It changes
// nothing in the function, and `unroll` relies on what is proved here without checking again.
std::optional<Match> match_loop(const IrFunction& f, std::size_t hp,
                                const HashMap<BlockId, std::size_t>& pos,
                                const HashMap<std::string, ConstTable>& tables,
                                const HashSet<std::string>& fn_names) {
  const IrBlock& h = f.blocks[hp];
  auto at = [&](BlockId id) -> std::optional<std::size_t> {
    auto it = pos.find(id);
    if (it == pos.end()) return std::nullopt;
    return it->second;
  };
  // Blocks that hold a phi are refused as exit, test or call block, because `unroll` gives them or
  // their copies new predecessors and does not adjust phi arguments.
  auto has_phi = [](const IrBlock& b) {
    return std::any_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; });
  };
  const inst::Phi* phi = nullptr;
  for (const auto& i : h.insts)
    if (const auto* p = inst_as<inst::Phi>(i)) {
      if (phi) return std::nullopt;
      phi = p;
    }
  if (!phi || (phi->ty != IrType::I32 && phi->ty != IrType::U32) || phi->args.size() != 2) return std::nullopt;
  Match m;
  m.h = hp;
  m.counter = phi->dst;
  std::optional<IrOperand> next;
  BlockId zb = 0, lb = 0;
  // The two phi arguments may come in either order. The one that is constant 0 names the entering
  // block, and the other must be a value, the stepped counter from the latch.
  for (int k = 0; k < 2; ++k) {
    const auto& a = phi->args[k];
    const auto& o = phi->args[1 - k];
    if (a.value == IrOperand::c(0) && o.value.is_value()) {
      zb = a.block;
      lb = o.block;
      next = o.value;
    }
  }
  if (!next) return std::nullopt;
  auto zp = at(zb), lp = at(lb);
  if (!zp || !lp || *zp == hp) return std::nullopt;
  // The entering block must end in a plain jump to the header, since `unroll` redirects exactly
  // that jump to the first copied test.
  const auto* zj = std::get_if<term::Jmp>(&f.blocks[*zp].term);
  if (!zj || zj->target != h.id) return std::nullopt;
  m.z = *zp;
  m.l = *lp;
  {
    // The latch may do nothing but add 1 to the counter and jump back. The counter therefore
    // equals the record's index on each round, and dropping the latch loses no other work.
    const IrBlock& l = f.blocks[m.l];
    std::size_t k = 0;
    while (k < l.insts.size() && inst_as<inst::Nop>(l.insts[k])) ++k;
    if (k == l.insts.size()) return std::nullopt;
    const auto* add = inst_as<inst::BinOp>(l.insts[k]);
    if (!add || add->op != IrBinOp::Add || add->ty != phi->ty || !add->lhs.is_value_of(phi->dst) ||
        !(add->rhs == IrOperand::c(1)) || add->dst != next->id())
      return std::nullopt;
    for (++k; k < l.insts.size(); ++k)
      if (!inst_as<inst::Nop>(l.insts[k])) return std::nullopt;
    if (!ir::terminator_eq(l.term, term::Jmp{h.id})) return std::nullopt;
  }
  const auto* br = std::get_if<term::Br>(&h.term);
  if (!br || !br->cond.is_value()) return std::nullopt;
  auto tp = at(br->then_bb), xp = at(br->else_bb);
  if (!tp || !xp || *tp == *xp || has_phi(f.blocks[*xp])) return std::nullopt;
  m.t = *tp;
  m.x = *xp;
  std::optional<ValId> fptr, c1, c2;
  std::optional<IrOperand> addr;
  // The header may hold only address computations, non-volatile pointer loads, the null test and
  // its repeat on the integer result. Anything else, a store or call for example, stops the match,
  // because `unroll` copies just the loads and address computations from here.
  for (const auto& i : h.insts) {
    if (inst_as<inst::Gep>(i) || inst_as<inst::GlobalAddr>(i) || inst_as<inst::Phi>(i) || inst_as<inst::Nop>(i))
      continue;
    if (const auto* l = inst_as<inst::Load>(i); l && l->ty == IrType::Ptr && l->ptr.is_value() && !l->is_volatile) {
      fptr = l->dst;
      addr = l->ptr;
      continue;
    }
    const auto* b = inst_as<inst::BinOp>(i);
    if (b && b->op == IrBinOp::CmpNe && b->ty == IrType::Ptr && fptr && b->lhs.is_value_of(*fptr) &&
        b->rhs == IrOperand::c(0) && !c1) {
      c1 = b->dst;
      continue;
    }
    if (b && b->op == IrBinOp::CmpNe && b->ty == IrType::I32 && c1 && b->lhs.is_value_of(*c1) &&
        b->rhs == IrOperand::c(0) && !c2) {
      c2 = b->dst;
      continue;
    }
    return std::nullopt;
  }
  if (!c1 || !(br->cond.is_value_of(*c1) || (c2 && br->cond.is_value_of(*c2)))) return std::nullopt;
  auto where = resolve_table_address(f.blocks, addr->id(), phi->dst);
  if (!where) return std::nullopt;
  const auto& [name, stride, offset] = *where;
  auto table = tables.find(name);
  if (table == tables.end()) return std::nullopt;
  const ConstTable& ct = table->second;
  // Counts the records by stepping through the relocations of the tested field. With offset 8,
  // stride 16 and relocations at 8, 24 and 40, k ends at 3 and `end` at 56. Bytes 56 to 59 must
  // then lie inside the table and be zero, which is the null pointer that ends the search. A ninth
  // relocated record makes the match fail.
  std::int64_t k = 0;
  while (ct.relocs.contains(offset + k * static_cast<std::int64_t>(stride))) {
    if (++k > 8) return std::nullopt;
  }
  const std::int64_t end = offset + k * static_cast<std::int64_t>(stride);
  if (k < 1 || end < 0 || end + 4 > static_cast<std::int64_t>(ct.bytes->size())) return std::nullopt;
  for (int b = 0; b < 4; ++b)
    if ((*ct.bytes)[end + b] != 0) return std::nullopt;
  m.table = name;
  m.records = k;
  // The test block: its true edge the call block, its false edge the
  // latch through at most five empty jumps.
  const IrBlock& t = f.blocks[m.t];
  const auto* tb = std::get_if<term::Br>(&t.term);
  if (has_phi(t) || !tb) return std::nullopt;
  auto cp = at(tb->then_bb);
  if (!cp) return std::nullopt;
  m.c = *cp;
  BlockId step = tb->else_bb;
  // Reaching the latch is tested before the limit, so five empty blocks still pass. The limit also
  // ends the walk if empty jumps form a cycle.
  for (int skips = 0;; ++skips) {
    if (step == f.blocks[m.l].id) break;
    if (skips == 5) return std::nullopt;
    auto sp = at(step);
    if (!sp) return std::nullopt;
    const IrBlock& s = f.blocks[*sp];
    const auto* j = std::get_if<term::Jmp>(&s.term);
    if (!j || !std::all_of(s.insts.begin(), s.insts.end(), [](const IrInst& i) { return inst_as<inst::Nop>(i) != nullptr; }))
      return std::nullopt;
    m.skips.push_back(*sp);
    step = j->target;
  }
  const IrBlock& c = f.blocks[m.c];
  if (has_phi(c) || c.insts.empty()) return std::nullopt;
  // The call block must leave the loop, by returning or by jumping to the exit, so that at most
  // one record's calls run per search.
  if (const auto* j = std::get_if<term::Jmp>(&c.term); !(std::holds_alternative<term::Ret>(c.term) || (j && j->target == f.blocks[m.x].id)))
    return std::nullopt;
  bool called = false;
  for (const auto& i : c.insts) {
    const auto* call = inst_as<inst::Call>(i);
    // Only calls through a value are of interest; one that already has a function name is direct.
    if (!call || call->data->fn_name || !call->data->func.is_value()) continue;
    const ValId w = call->data->func.id();
    // The function pointer is loaded in the call block, or already in the
    // header when the tested field is the called one.
    std::vector<const IrInst*> loads;
    for (const auto& li : c.insts) loads.push_back(&li);
    for (const auto& li : h.insts) loads.push_back(&li);
    for (const IrInst* lp : loads) {
      const auto* l = inst_as<inst::Load>(*lp);
      if (!l || l->dst != w || l->ty != IrType::Ptr || l->is_volatile || !l->ptr.is_value()) continue;
      auto w2 = resolve_table_address(f.blocks, l->ptr.id(), phi->dst);
      if (!w2 || std::get<0>(*w2) != name || std::get<1>(*w2) != stride) continue;
      bool all = true;
      // Every record must supply a known function at the called field, or the call does not count.
      // For field offset 4, stride 16 and three records, the relocations at 4, 20 and 36 are
      // looked up.
      for (std::int64_t r = 0; r < k && all; ++r) {
        auto it = ct.relocs.find(std::get<2>(*w2) + r * static_cast<std::int64_t>(stride));
        all = it != ct.relocs.end() && fn_names.contains(it->second);
      }
      if (all) called = true;
    }
    if (called) break;
  }
  if (!called) return std::nullopt;
  // Nothing outside the loop reads what the loop defines.
  HashSet<std::size_t> loop{m.h, m.t, m.c, m.l};
  for (std::size_t s : m.skips) loop.insert(s);
  HashSet<ValId> defined;
  for (std::size_t b : loop)
    for (const auto& i : f.blocks[b].insts)
      if (auto r = result_of(i)) defined.insert(*r);
  // Outside readers would be left without a definition, since `unroll` empties the loop's blocks.
  // The entering block and the exit are checked here as well.
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    if (loop.contains(b)) continue;
    for (const auto& i : f.blocks[b].insts)
      if (ir::inst_uses_any_of(i, defined)) return std::nullopt;
    for (ValId v : ir::terminator_used_values(f.blocks[b].term))
      if (defined.contains(v)) return std::nullopt;
  }
  return m;
}

// Builds two blocks per record, a test and a call, then links them into a chain that replaces the
// loop. It expects a `Match` made for this function in its present state, because the match holds
// block positions.
void unroll(IrFunction& f, const Match& m, const ConstTable& table, const HashSet<std::string>& fn_names) {
  std::vector<IrInst> head, test, call;
  // The null tests are left out because each copied record is known to have a non-null field, and
  // the phi is left out because the counter becomes a constant.
  for (const auto& i : f.blocks[m.h].insts)
    if (inst_as<inst::Load>(i) || inst_as<inst::Gep>(i) || inst_as<inst::GlobalAddr>(i)) head.push_back(i);
  test = f.blocks[m.t].insts;
  call = f.blocks[m.c].insts;
  HashSet<std::size_t> loop{m.h, m.t, m.c, m.l};
  for (std::size_t s : m.skips) loop.insert(s);
  // Global addresses made outside the loop are not copied with it, so their names are handed to
  // each record's context at the start.
  HashMap<ValId, std::string> base;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    if (!loop.contains(b))
      for (const auto& i : f.blocks[b].insts)
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) base.insert_or_assign(g->dst, g->name);
  // The counter starts above both the largest typed value and `next_value`. It is shared by the
  // copies of all records, so numbering carries on from one to the next, and is stored back at the
  // end.
  ValId counter = std::max<ValId>(f.value_types.max_key(0), f.next_value) + 1;
  // New blocks above every id in use (ids are dense where the pipeline
  // runs this, but need not be).
  BlockId n = 0;
  for (const auto& b : f.blocks) n = std::max<BlockId>(n, b.id + 1);
  const BlockId exit = f.blocks[m.x].id;
  const term::Br tbr = std::get<term::Br>(f.blocks[m.t].term);
  const IrTerminator cterm = f.blocks[m.c].term;
  std::get<term::Jmp>(f.blocks[m.z].term).target = n;
  std::vector<IrBlock> added;
  for (std::int64_t r = 0; r < m.records; ++r) {
    // With the counter mapped to r, an address scaled by it has a known offset in the table. The
    // same map serves header, test and call in that order, as the later parts read values defined
    // by the earlier ones.
    HashMap<ValId, IrOperand> map{{m.counter, IrOperand::c(r)}};
    ResolveContext ctx{&counter, &f.value_types, base, {}, m.table, &table, &fn_names};
    BlockBody tb, cb;
    clone_resolved_insts(tb, ctx, head, map);
    BlockBody more;
    clone_resolved_insts(more, ctx, test, map);
    IrBlock tblk, cblk;
    tblk.id = n + 2 * static_cast<BlockId>(r);
    cblk.id = tblk.id + 1;
    ir::block_append_body(tblk, std::move(tb));
    ir::block_append_body(tblk, std::move(more));
    clone_resolved_insts(cb, ctx, call, map);
    ir::block_append_body(cblk, std::move(cb));
    // A condition defined outside the loop has no entry in the map and is used as it stands.
    IrOperand cond = tbr.cond;
    if (cond.is_value())
      if (auto it = map.find(cond.id()); it != map.end()) cond = it->second;
    // A failed test goes on to the next record, and the last one to the exit. With n = 10 and
    // three records, the tests are blocks 10, 12 and 14 and the calls 11, 13 and 15; the false
    // edges run 10 to 12, 12 to 14 and 14 to the exit.
    tblk.term = term::Br{cond, cblk.id, r + 1 < m.records ? tblk.id + 2 : exit};
    if (const auto* ret = std::get_if<term::Ret>(&cterm)) {
      term::Ret out = *ret;
      if (out.value && out.value->is_value())
        if (auto it = map.find(out.value->id()); it != map.end()) out.value = it->second;
      cblk.term = out;
    } else {
      cblk.term = term::Jmp{exit};
    }
    added.push_back(std::move(tblk));
    added.push_back(std::move(cblk));
  }
  f.next_value = counter;
  // The old blocks are emptied but kept, so block positions do not shift. Their new jumps to the
  // exit need no phi arguments there, as the exit was required to have no phi.
  for (std::size_t b : loop) {
    ir::block_clear_insts(f.blocks[b]);
    f.blocks[b].term = term::Jmp{exit};
  }
  for (auto& b : added) f.blocks.push_back(std::move(b));
  dce::run_dce(f);
}

}  // namespace

std::optional<std::tuple<std::string, std::uint32_t, std::int64_t>> resolve_table_address(
    const std::vector<IrBlock>& blocks, ValId a, ValId p) {
  // `names` holds values that are the start of a global, and `fields` those that point into record
  // p of one. The single walk follows block order, so an address listed before its base stays
  // unresolved and the answer is empty.
  HashMap<ValId, std::string> names;
  HashMap<ValId, std::tuple<std::string, std::uint32_t, std::int64_t>> fields;
  for (const auto& b : blocks)
    for (const auto& i : b.insts) {
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        names.insert_or_assign(g->dst, g->name);
        continue;
      }
      const auto* g = inst_as<inst::Gep>(i);
      if (!g || !g->base.is_value()) continue;
      if (auto n = names.find(g->base.id()); n != names.end()) {
        // The first step from the table must be scaled by p itself, and its stride becomes the
        // record size.
        if (g->offset.is_value_of(p) && g->stride >= 4) fields.insert_or_assign(g->dst, std::make_tuple(n->second, g->stride, 0));
      } else if (auto e = fields.find(g->base.id()); e != fields.end() && g->offset.is_const() &&
                                                     g->offset.constant() >= 0) {
        // Further constant steps add to the byte offset: after a step of p with stride 16, a gep
        // with offset 2 and stride 4 gives (table, 16, 8). If the arithmetic overflows, no entry
        // is recorded.
        std::int64_t prod = 0, sum = 0;
        const auto [name, s, t] = e->second;
        if (!__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &prod) &&
            !__builtin_add_overflow(t, prod, &sum))
          fields.insert_or_assign(g->dst, std::make_tuple(name, s, sum));
      }
    }
  auto it = fields.find(a);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

HashMap<std::string, ConstTable> constant_tables(const IrModule& m) {
  HashMap<std::string, ConstTable> out;
  const HashSet<std::string> written = written_globals(m);
  // Collected at most once, and only when a writable file-local table comes up, since read-only
  // tables do not need it.
  std::optional<HashSet<std::string>> escaping;
  for (const auto& g : m.globals) {
    // A weak or placed table may be another unit's at the link.
    if (g.is_volatile || g.relocs.empty() || written.contains(g.name) || !g.init || g.weak || g.section)
      continue;
    if (!g.read_only) {
      if (g.external) continue;
      if (!escaping) escaping = module_scan::collect_module_references(m);
      if (escaping->contains(g.name)) continue;
    }
    ConstTable t;
    // The table borrows the initialiser's bytes from the module, so the result must not outlive
    // `m` or a change to its globals.
    t.bytes = &*g.init;
    for (const auto& r : g.relocs) t.relocs.insert_or_assign(r.offset, r.symbol);
    out.insert_or_assign(g.name, std::move(t));
  }
  return out;
}

bool unroll_table_search(IrFunction& f, const HashMap<std::string, ConstTable>& tables,
                         const HashSet<std::string>& fn_names) {
  if (tables.empty()) return false;
  HashMap<BlockId, std::size_t> pos;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) pos.emplace(f.blocks[b].id, b);
  for (std::size_t h = 0; h < f.blocks.size(); ++h) {
    auto m = match_loop(f, h, pos, tables, fn_names);
    if (!m) continue;
    // The name comes from a lookup in this same map, so `at` finds it. The search stops after one
    // loop because `unroll` appends blocks that `pos` does not know; a caller that wants further
    // loops unrolled calls again.
    unroll(f, *m, tables.at(m->table), fn_names);
    return true;
  }
  return false;
}

}  // namespace cc_core::devirt
