// The lowering state's construction and the pre-scans over a body.
#include <fmt/format.h>

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <functional>
#include <iterator>
#include <utility>

#include "cc-core/ir/strings.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/lower/static_data.hpp"
#include "lower/body.hpp"

namespace cc_core::lower {

using namespace types;

namespace {

// A container emptied, with its room.
template <class C>
C emptied(C& c) {
  // The returned container takes over the storage by move, so the caller's spare is left without
  // that room until keep_entry_room fills it again.
  c.clear();
  return std::move(c);
}

// A hash container emptied, with its room. Clearing one visits all its
// room even when it holds nothing, as most bodies leave it.
template <class C>
void empty_if_used(C& c) {
  if (!c.empty()) c.clear();
}

// The builder new_function_builder makes, in place: every field starts as
// in a new builder, only the room of the containers is kept.
void restart_builder(LowerState& st, std::string_view name, IrType ret_ty, bool keep) {
  // Must run before take_in_unit: this resets `checking` to false and sets the flag about the
  // value types' room, and take_in_unit then sets the one from the function context and reads the
  // other. A field added to the builder needs its reset here, or a body would start with the last
  // one's value.
  FunctionBuilder& b = st.b;
  // Only the finished function reads the name: a checking builder has none.
  if (keep)
    b.name.assign(name);
  else
    b.name.clear();
  b.params.clear();
  // The builder's blocks went with the last function (and its containers
  // with them) unless it only checked that body. The entry block keeps the
  // room of the last entry block's lists, those the builder still holds or
  // those kept back when it handed them out.
  if (b.blocks.empty()) {
    IrBlock& entry = b.blocks.emplace_back();
    entry.insts = emptied(st.spare_insts);
    entry.lines = emptied(st.spare_lines);
    b.value_types = std::move(st.spare_value_types);
  } else {
    // The builder only checked its last body and still holds the blocks. The entry block stays in
    // place, so its lists keep their room, and the others are dropped; its terminator and number
    // must then be put back by hand.
    b.blocks.resize(1);
    IrBlock& entry = b.blocks.front();
    entry.insts.clear();
    entry.lines.clear();
    entry.term = term::Unreachable{};
    entry.id = 0;
  }
  // Either way the value types keep the room the last body gave them.
  st.value_types_have_room = true;
  b.value_types.clear();
  b.param_names.clear();
  b.param_lines.clear();
  b.local_vars.clear();
  b.entry_sp.reset();
  b.entry_run.clear();
  b.entry_run_at = 0;
  empty_if_used(b.param_regs);
  empty_if_used(b.param_pointee_align);
  empty_if_used(b.noalias_params);
  b.param_slots.clear();
  b.block_lines.clear();
  b.term_lines.clear();
  b.current = 0;
  b.frame_size = 0;
  b.line = 1;
  b.next_value = 1;
  // The entry block already has number 0, so the next block made is 1.
  b.next_block = 1;
  b.cur_line = 0;
  b.external = true;
  b.saveds = false;
  b.checking = false;
  b.conv = IrCallConv::Fastcall;
  b.ret_ty = ret_ty;
}

// What new_lower_state does past making the builder and the empty state.
void take_in_unit(LowerState& st, std::string_view name, sema::FunctionContext& fctx,
                  DiagnosticSink& sink, std::string_view file, std::vector<StringLiteral>& strings,
                  std::vector<IrGlobal>& globals,
                  const HashMap<std::string, std::uint32_t>& init_sizes, GlobalsSeen* seen) {
  // Binds the state to the function's context, the unit's tables and its file. Both the new and
  // the restarted state end here, so what must hold for either belongs here rather than in one of
  // the two callers.
  st.fn_name.assign(name);
  st.b.checking = !fctx.keep_ir;
  // The value types' table grows its dense part to each new number; the
  // first numbers of a body, which most bodies stay within, are made room
  // for at once, unless the table kept the room of the last body (then it
  // grows only as far as the body numbers, and is handed out at that
  // length).
  constexpr ValId kFirstValues = 16;
  if (!st.value_types_have_room) st.b.value_types.reserve_keys(kFirstValues);
  st.fctx = &fctx;
  if (st.locals.table() != fctx.names.names) {
    // Swapped in, not assigned: assignment would keep the old unit's table
    // and every look-up by this unit's numbers would go by spelling.
    NameMap<ValId> fresh(fctx.names.names);
    st.locals.swap(fresh);
  } else
    empty_if_used(st.locals);
  st.sink = &sink;
  // The tag depends on the path alone, so it is made again only when the path changes; the bodies
  // of one file share it.
  if (st.file != file) {
    st.file.assign(file);
    st.unit_tag = ir::file_tag_from_path(file);
  }
  st.strings = &strings;
  st.globals = &globals;
  // A caller that passes no record gets one owned by the state. It is made once and kept over
  // restarts, so the names in it are not gathered anew for each body.
  if (seen == nullptr) {
    if (!st.own_seen) st.own_seen = std::make_unique<GlobalsSeen>();
    seen = st.own_seen.get();
  }
  st.seen = seen;
  // `named` counts the globals whose names are already in the record, so only those added since
  // are inserted: with 3 named out of 5, the globals at 3 and 4. It is an index into `globals`, so
  // a record must stay with the vector it was filled from.
  for (; seen->named < globals.size(); ++seen->named) seen->names.insert(globals[seen->named].name);
  st.init_sizes = &init_sizes;
}

}  // namespace

LowerState new_lower_state(std::string name, IrType ret_ty, sema::FunctionContext& fctx,
                           DiagnosticSink& sink, std::string_view file,
                           std::vector<StringLiteral>& strings, std::vector<IrGlobal>& globals,
                           const HashMap<std::string, std::uint32_t>& init_sizes,
                           GlobalsSeen* seen) {
  LowerState st(ir::new_function_builder(name, ret_ty));
  take_in_unit(st, name, fctx, sink, file, strings, globals, init_sizes, seen);
  return st;
}

// Gives back the state held in `room`, made on the first call and reset in place on later ones.
// The reference is to that one state: a further call with the same room wipes what an earlier
// caller still reads through it.
LowerState& restart_lower_state(BodyRoom& room, std::string_view name, IrType ret_ty,
                                sema::FunctionContext& fctx, DiagnosticSink& sink,
                                std::string_view file, std::vector<StringLiteral>& strings,
                                std::vector<IrGlobal>& globals,
                                const HashMap<std::string, std::uint32_t>& init_sizes,
                                GlobalsSeen* seen) {
  if (!room.state) {
    room.state.emplace(
        new_lower_state(std::string(name), ret_ty, fctx, sink, file, strings, globals, init_sizes,
                        seen));
    return *room.state;
  }
  LowerState& st = *room.state;
  // From here each field a body may have written is put back by hand. A field added to LowerState
  // needs a line here unless it is meant to outlive the body, as the spare lists, the file with
  // its tag and the state's own record of globals do; otherwise one function's value reaches the
  // next.
  restart_builder(st, name, ret_ty, fctx.keep_ir);
  st.named_arg_bytes = 0;
  st.sret.reset();
  st.small_aggregate_return = false;
  st.small_aggregate_size = 0;
  empty_if_used(st.vla_info);
  empty_if_used(st.vla_typedefs);
  st.vla_scopes.clear();
  st.scope_owners.clear();
  st.label_owner_paths.reset();
  st.scope_path.clear();
  st.outer_alloca_scopes.clear();
  st.next_scope_id = 0;
  st.live_vla_count = 0;
  st.vla_sp_marks.clear();
  st.saved_live_vla_counts.clear();
  st.def = nullptr;
  st.prescan_use_counts.reset();
  st.break_targets.clear();
  st.break_vla_depths.clear();
  st.continue_targets.clear();
  st.continue_vla_depths.clear();
  st.case_maps.clear();
  st.switch_defaults.clear();
  st.switch_stmt_expr_depths.clear();
  st.stmt_expr_depth = 0;
  empty_if_used(st.label_blocks);
  empty_if_used(st.placed_labels);
  st.label_addresses.clear();
  empty_if_used(st.label_vla_counts);
  st.vla_jump_gotos.clear();
  empty_if_used(st.label_scope_paths);
  st.indirect_goto_slot.reset();
  st.indirect_goto_block.reset();
  // The parity marks are kept by value number, and numbering starts again at 1 for each body.
  // Marks left over would speak of unrelated values.
  st.possibly_odd.clear();
  st.known_even.clear();
  st.deref_member_address = false;
  take_in_unit(st, name, fctx, sink, file, strings, globals, init_sizes, seen);
  return st;
}

// Splits contents from room before the finished function takes the builder's containers: the
// builder gets fresh containers with the same contents, and the state keeps the old ones with
// their larger storage for restart_builder to reuse. It has to run while the builder still holds
// its blocks.
void keep_entry_room(LowerState& st) {
  FunctionBuilder& b = st.b;
  st.spare_value_types = std::exchange(b.value_types, IndexMap<ValId, IrType>(b.value_types));
  // The value types are already exchanged at this point; this return leaves out only the entry
  // block's lists, which stay as they are while `entry_run` holds something or `entry_sp` is set.
  if (b.blocks.empty() || !b.entry_run.empty() || b.entry_sp) return;
  IrBlock& e = b.blocks.front();
  std::vector<IrInst> insts(std::make_move_iterator(e.insts.begin()),
                            std::make_move_iterator(e.insts.end()));
  std::vector<std::uint32_t> lines(e.lines.begin(), e.lines.end());
  // What is kept back still holds moved-from instructions, and the old lines too. restart_builder
  // clears both before it uses them again.
  st.spare_insts = std::exchange(e.insts, std::move(insts));
  st.spare_lines = std::exchange(e.lines, std::move(lines));
}

// Counts the globals whose name starts with the compound literal prefix, looking at each global
// once. `counted` is a cursor of its own, apart from `named`, so the two records may stand at
// different places. The result holds as long as globals are appended and neither removed nor
// renamed behind the cursor.
std::uint32_t compound_literals_so_far(GlobalsSeen& seen, const std::vector<IrGlobal>& globals) {
  for (; seen.counted < globals.size(); ++seen.counted)
    if (globals[seen.counted].name.rfind(kCompoundLiteralPrefix, 0) == 0) ++seen.compound_literals;
  return seen.compound_literals;
}

namespace {

// Statements and expressions both nest as deep as the input: one explicit
// stack holds either.
using ScanItem = std::variant<const ast::Stmt*, const ast::Expr*>;

// Room for the items of a small body without touching the heap.
using ScanStack = boost::container::small_vector<ScanItem, 32>;

// Makes a block for each label before the body is lowered, so a goto can name a label that stands
// further on. The labels are numbered in the order they are met, which the reversed pushing below
// keeps to source order.
void scan(LowerState& st, ScanItem first) {
  using namespace ast;
  ScanStack stack{first};
  // One item's children in source order, pushed in reverse so that they
  // are met in that order.
  ScanStack kids;
  while (!stack.empty()) {
    // The item is copied out before it is popped: the pushes at the end of the round may overwrite
    // its place or move the whole stack.
    ScanItem item = stack.back();
    stack.pop_back();
    kids.clear();
    // The bounds and initializers of a declaration's declarators
    // (`vla_bounds` copies `side_bounds`: its labels are met once).
    auto decls = [&](const std::vector<LocalDecl>& ds) {
      for (const LocalDecl& d : ds) {
        for (const Expr& b : d.side_bounds) kids.push_back(&b);
        for (const Expr& b : d.array_bounds) kids.push_back(&b);
        if (d.init) kids.push_back(&*d.init);
        if (const auto* v = std::get_if<VarDecl>(&d.kind); v && v->init) kids.push_back(&*v->init);
      }
    };
    if (auto* sp = std::get_if<const Stmt*>(&item)) {
      const Stmt& s = **sp;
      std::visit(
          [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BlockStmt>) {
              for (const auto& bi : k.items) {
                if (auto* x = std::get_if<Stmt>(&bi)) kids.push_back(x);
                if (auto* d = std::get_if<std::vector<LocalDecl>>(&bi)) decls(*d);
              }
            } else if constexpr (std::is_same_v<K, ExprStmt>) {
              if (k.expr) kids.push_back(&*k.expr);
            } else if constexpr (std::is_same_v<K, ReturnStmt>) {
              if (k.value) kids.push_back(&*k.value);
            } else if constexpr (std::is_same_v<K, IfStmt>) {
              // Conditions and steps are entered too: a statement expression
              // there may hold labels (a second placement of one gets a
              // block of its own when the label is lowered).
              kids.push_back(&*k.cond);
              kids.push_back(&*k.then);
              if (k.otherwise) kids.push_back(&**k.otherwise);
            } else if constexpr (std::is_same_v<K, WhileStmt>) {
              kids.push_back(&*k.cond);
              kids.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, DoWhileStmt>) {
              kids.push_back(&*k.body);
              kids.push_back(&*k.cond);
            } else if constexpr (std::is_same_v<K, SwitchStmt>) {
              kids.push_back(&*k.value);
              kids.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, ForStmt>) {
              if (k.init) {
                if (const auto* e = std::get_if<Expr>(&*k.init)) kids.push_back(e);
                if (const auto* d = std::get_if<std::vector<LocalDecl>>(&*k.init)) decls(*d);
              }
              if (k.cond) kids.push_back(&*k.cond);
              if (k.step) kids.push_back(&*k.step);
              kids.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, CaseStmt> || std::is_same_v<K, DefaultStmt>) {
              kids.push_back(&*k.stmt);
            } else if constexpr (std::is_same_v<K, GotoIndirectStmt>) {
              kids.push_back(&*k.target);
            } else if constexpr (std::is_same_v<K, AsmStmt>) {
              for (const AsmOperand& o : k->outputs) kids.push_back(&o.expr);
              for (const AsmOperand& o : k->inputs) kids.push_back(&o.expr);
            } else if constexpr (std::is_same_v<K, LabelStmt>) {
              // A repeated label is reported and keeps the block and number of its first
              // placement. The walk still enters its statement, so labels further inside are
              // found.
              if (st.label_blocks.contains(k.name.str())) {
                diag::push_error(*st.sink, st.file,
                                 SourceLocation{s.loc.line, s.loc.column, s.loc.end_column},
                                 fmt::format("duplicate label '{}' in function", k.name));
              } else {
                st.label_blocks.insert_or_assign(k.name.str(), ir::new_block(st.b));
                // Label addresses (&&name) are these numbers, from 1 up.
                st.fctx->types.label_values.insert_or_assign(k.name, st.label_blocks.size());
              }
              kids.push_back(&*k.stmt);
            }
          },
          s.kind);
    } else {
      const Expr& e = *std::get<const Expr*>(item);
      std::visit(
          [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BinOpExpr> || std::is_same_v<K, CommaExpr>) {
              kids = {&*k.lhs, &*k.rhs};
            } else if constexpr (std::is_same_v<K, AssignExpr>) {
              kids = {&*k.target, &*k.value};
            } else if constexpr (std::is_same_v<K, IndexExpr>) {
              kids = {&*k.base, &*k.index};
            } else if constexpr (std::is_same_v<K, UnOpExpr>) {
              kids = {&*k.operand};
            } else if constexpr (std::is_same_v<K, CastExpr>) {
              kids = {&*k.operand};
              for (const auto& b : k.vla_bounds) kids.push_back(&b);
            } else if constexpr (std::is_same_v<K, MemberExpr>) {
              kids = {&*k.base};
            } else if constexpr (std::is_same_v<K, VaArgExpr>) {
              kids = {&*k.ap};
              for (const auto& b : k.vla_bounds) kids.push_back(&b);
            } else if constexpr (std::is_same_v<K, CallExpr>) {
              kids.push_back(&*k.callee);
              for (const auto& a : k.args) kids.push_back(&a);
            } else if constexpr (std::is_same_v<K, TernaryExpr>) {
              kids.push_back(&*k.cond);
              if (k.then) kids.push_back(&*k.then);
              kids.push_back(&*k.otherwise);
            } else if constexpr (std::is_same_v<K, StmtExprExpr>) {
              kids.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
              for (const InitItem& i : k.items) {
                for (const Designator& d : i.designators) {
                  if (const auto* x = std::get_if<IndexDesignator>(&d)) kids.push_back(&*x->index);
                  if (const auto* r = std::get_if<RangeDesignator>(&d)) {
                    kids.push_back(&*r->low);
                    kids.push_back(&*r->high);
                  }
                }
                kids.push_back(&*i.value);
              }
            } else if constexpr (std::is_same_v<K, SizeofExpr> || std::is_same_v<K, AlignofExpr>) {
              // The operand is either a type or an expression; a type holds nothing to walk here.
              if (const auto* x = std::get_if<Box<Expr>>(&k.operand)) kids.push_back(&**x);
            } else if constexpr (std::is_same_v<K, GenericExpr>) {
              for (const GenericArm& a : k.arms) kids.push_back(&*a.expr);
            }
          },
          e.kind);
    }
    // The stack gives back the last item pushed. For a block of A then B, B is pushed first and A
    // is popped first, and all that A holds is met before B.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

namespace {

// Every expression a statement, a declaration or an expression holds, in
// one explicit stack: both nest as deep as the input.
void count_uses(NameMap<std::uint64_t>& counts, ScanItem first,
                std::vector<std::string>* label_addresses = nullptr, bool count = true) {
  using namespace ast;
  // Unlike scan, this pushes children straight on the stack in source order, so they are met last
  // first: in `a + b`, `b` comes before `a`. The counts do not depend on that, but the order of
  // the label addresses does.
  ScanStack stack{first};
  auto decls = [&](const std::vector<LocalDecl>& ds) {
    for (const LocalDecl& d : ds) {
      // Both `vla_bounds` and `side_bounds` are walked, so a name in a bound that both lists hold
      // is counted in each. A count is therefore no exact number of the places where a name is
      // written.
      for (const Expr& b : d.vla_bounds) stack.push_back(&b);
      for (const Expr& b : d.side_bounds) stack.push_back(&b);
      for (const Expr& b : d.array_bounds) stack.push_back(&b);
      if (d.init) stack.push_back(&*d.init);
      if (const auto* v = std::get_if<VarDecl>(&d.kind); v && v->init) stack.push_back(&*v->init);
    }
  };
  auto type_or_expr = [&](const TypeOrExpr& t) {
    if (const auto* x = std::get_if<Box<Expr>>(&t)) stack.push_back(&**x);
  };
  while (!stack.empty()) {
    ScanItem item = stack.back();
    stack.pop_back();
    if (auto* sp = std::get_if<const Stmt*>(&item)) {
      std::visit(
          [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BlockStmt>) {
              for (const auto& bi : k.items) {
                if (auto* x = std::get_if<Stmt>(&bi)) stack.push_back(x);
                if (auto* d = std::get_if<std::vector<LocalDecl>>(&bi)) decls(*d);
              }
            } else if constexpr (std::is_same_v<K, ExprStmt>) {
              if (k.expr) stack.push_back(&*k.expr);
            } else if constexpr (std::is_same_v<K, ReturnStmt>) {
              if (k.value) stack.push_back(&*k.value);
            } else if constexpr (std::is_same_v<K, IfStmt>) {
              stack.push_back(&*k.cond);
              stack.push_back(&*k.then);
              if (k.otherwise) stack.push_back(&**k.otherwise);
            } else if constexpr (std::is_same_v<K, WhileStmt> || std::is_same_v<K, DoWhileStmt>) {
              stack.push_back(&*k.cond);
              stack.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, ForStmt>) {
              if (k.init) {
                if (const auto* e = std::get_if<Expr>(&*k.init)) stack.push_back(e);
                if (const auto* d = std::get_if<std::vector<LocalDecl>>(&*k.init)) decls(*d);
              }
              if (k.cond) stack.push_back(&*k.cond);
              if (k.step) stack.push_back(&*k.step);
              stack.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, SwitchStmt>) {
              stack.push_back(&*k.value);
              stack.push_back(&*k.body);
            } else if constexpr (std::is_same_v<K, CaseStmt>) {
              if (k.value) stack.push_back(&*k.value);
              stack.push_back(&*k.stmt);
            } else if constexpr (std::is_same_v<K, DefaultStmt> || std::is_same_v<K, LabelStmt>) {
              stack.push_back(&*k.stmt);
            } else if constexpr (std::is_same_v<K, GotoIndirectStmt>) {
              stack.push_back(&*k.target);
            } else if constexpr (std::is_same_v<K, AsmStmt>) {
              for (const AsmOperand& o : k->outputs) stack.push_back(&o.expr);
              for (const AsmOperand& o : k->inputs) stack.push_back(&o.expr);
            }
          },
          (*sp)->kind);
      continue;
    }
    const Expr& e = *std::get<const Expr*>(item);
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, VarRef>) {
            // Without `count` the name is only recalled through the table and no use is added,
            // which is what collect_label_addresses asks for.
            if (count)
              ++counts.entry(k.ref());
            else
              counts.recall(k.ref());
          } else if constexpr (std::is_same_v<K, LabelAddrExpr>) {
            // A label whose address is taken several times is listed once, at the place where the
            // walk first meets it. The search is linear over the labels listed so far.
            if (label_addresses && std::find(label_addresses->begin(), label_addresses->end(),
                                             k.label) == label_addresses->end())
              label_addresses->push_back(k.label.str());
          } else if constexpr (std::is_same_v<K, BinOpExpr> || std::is_same_v<K, CommaExpr>) {
            stack.push_back(&*k.lhs);
            stack.push_back(&*k.rhs);
          } else if constexpr (std::is_same_v<K, AssignExpr>) {
            stack.push_back(&*k.target);
            stack.push_back(&*k.value);
          } else if constexpr (std::is_same_v<K, IndexExpr>) {
            stack.push_back(&*k.base);
            stack.push_back(&*k.index);
          } else if constexpr (std::is_same_v<K, UnOpExpr>) {
            stack.push_back(&*k.operand);
          } else if constexpr (std::is_same_v<K, CastExpr>) {
            stack.push_back(&*k.operand);
            for (const auto& b : k.vla_bounds) stack.push_back(&b);
          } else if constexpr (std::is_same_v<K, MemberExpr>) {
            stack.push_back(&*k.base);
          } else if constexpr (std::is_same_v<K, VaArgExpr>) {
            stack.push_back(&*k.ap);
            for (const auto& b : k.vla_bounds) stack.push_back(&b);
          } else if constexpr (std::is_same_v<K, CallExpr>) {
            stack.push_back(&*k.callee);
            for (const auto& a : k.args) stack.push_back(&a);
          } else if constexpr (std::is_same_v<K, TernaryExpr>) {
            stack.push_back(&*k.cond);
            if (k.then) stack.push_back(&*k.then);
            stack.push_back(&*k.otherwise);
          } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
            for (const InitItem& i : k.items) {
              for (const Designator& d : i.designators) {
                if (const auto* x = std::get_if<IndexDesignator>(&d)) stack.push_back(&*x->index);
                if (const auto* r = std::get_if<RangeDesignator>(&d)) {
                  stack.push_back(&*r->low);
                  stack.push_back(&*r->high);
                }
              }
              stack.push_back(&*i.value);
            }
            for (const auto& b : k.vla_bounds) stack.push_back(&b);
          } else if constexpr (std::is_same_v<K, SizeofExpr> || std::is_same_v<K, AlignofExpr>) {
            type_or_expr(k.operand);
          } else if constexpr (std::is_same_v<K, GenericExpr>) {
            stack.push_back(&*k.control);
            for (const GenericArm& a : k.arms) stack.push_back(&*a.expr);
          } else if constexpr (std::is_same_v<K, StmtExprExpr>) {
            stack.push_back(&*k.body);
          }
        },
        e.kind);
  }
}

}  // namespace

// Adds to the counts already in the table and does not clear it, so several statements can be
// summed into one table by calling this for each.
void count_uses_in_stmt(NameMap<std::uint64_t>& counts, const ast::Stmt& s,
                        std::vector<std::string>* label_addresses) {
  count_uses(counts, &s, label_addresses);
}
void count_uses_in_expr(NameMap<std::uint64_t>& counts, const ast::Expr& e) {
  count_uses(counts, &e);
}

// Lists the labels whose address the body takes, in `st.label_addresses`. The table of counts is
// local and dropped at the end. The bounds of the parameters are walked first, with no list given,
// so label addresses are gathered from the body alone.
void collect_label_addresses(LowerState& st, const ast::FunctionDef& def) {
  NameMap<std::uint64_t> numbering(st.fctx->names.names);
  for (const auto& p : def.params)
    for (const ast::Expr& e : p.vla_bounds) count_uses(numbering, &e, nullptr, false);
  count_uses(numbering, &def.body, &st.label_addresses, false);
}

// The counts are made at the first request and kept until restart_lower_state resets them.
// `st.def` has to be set before that request: with a null definition an empty table is made, and
// later calls return that same table.
const NameMap<std::uint64_t>& use_counts(LowerState& st) {
  if (!st.prescan_use_counts) {
    st.prescan_use_counts.emplace(st.fctx->names.names);
    if (st.def) {
      for (const auto& p : st.def->params)
        for (const ast::Expr& e : p.vla_bounds) count_uses(*st.prescan_use_counts, &e);
      count_uses(*st.prescan_use_counts, &st.def->body);
    }
  }
  return *st.prescan_use_counts;
}

void collect_labels(LowerState& st, const ast::FunctionDef& def) {
  // The label numbers live in the type context, which is not part of the state restart_lower_state
  // resets, so those of the last function are dropped here, also for a body without labels.
  st.fctx->types.label_values.clear();
  // The scan finds nothing in a body the parser saw no label in.
  if (def.holds.labels) scan(st, &def.body);
}
// Clears nothing: the labels of the expression join those already collected, and their numbers go
// on from there. A label already known is reported as a duplicate.
void collect_labels_in_expr(LowerState& st, const ast::Expr& e) {
  scan(st, &e);
}

namespace {

// The bytes a string literal gives an array of unknown size whose elements
// are characters (the terminator included), or nothing when the elements
// are of another kind (`char *a[] = {"abc"}` holds one pointer).
std::optional<std::uint32_t> string_array_size(const ast::StrLit& s, const ArrayType& a,
                                               const sema::TypeContext& ctx) {
  const std::uint32_t unit =
      s.encoding() == ast::StrEncoding::U16                                             ? 2
      : (s.encoding() == ast::StrEncoding::Wide || s.encoding() == ast::StrEncoding::U32) ? 4
                                                                                      : 1;
  CType el = sema::resolve_type(ctx, *a.element);
  if (!el.is(TypeTag::Int)) return std::nullopt;
  // The terminator takes one unit of the literal's encoding: `char a[] = "abc"` has 3 bytes and 1
  // more, which makes 4.
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(s.bytes().size()) + unit, 1);
}

}  // namespace

// Answers in bytes, not in elements; the caller divides by the element size. No answer is given
// when the type is not an array or the initializer is neither a string literal nor a braced list.
std::optional<std::uint32_t> automatic_array_size(const ast::Expr& init, const CType& array,
                                                  const sema::TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, array);
  const auto* a = r.get_if<ArrayType>();
  if (!a) return std::nullopt;
  if (auto* s = std::get_if<ast::StrLit>(&init.kind)) return string_array_size(*s, *a, ctx);
  const auto* list = std::get_if<ast::CompoundLitExpr>(&init.kind);
  if (!list) return std::nullopt;
  return brace_array_size(list->items, array, ctx);
}

std::optional<std::uint32_t> brace_array_size(std::span<const ast::InitItem> items,
                                              const CType& array, const sema::TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, array);
  const auto* a = r.get_if<ArrayType>();
  if (!a) return std::nullopt;
  const std::uint32_t es = sema::type_size(ctx, *a->element);
  // A string alone in braces, `char a[] = {"abc"}`, fills the array just as the bare string does.
  // When the elements are not integers string_array_size gives nothing, and the list is counted as
  // any other: one pointer for `char *a[] = {"abc"}`.
  if (items.size() == 1 && items[0].designators.empty())
    if (const auto* s = std::get_if<ast::StrLit>(&items[0].value->kind))
      if (auto n = string_array_size(*s, *a, ctx)) return n;
  if (items.empty()) return 1;
  const std::uint64_t count =
      ast::brace_list_length(items, [&](const ast::Expr& x) { return eval_constant(x, ctx); });
  // Three initializers for elements of 4 bytes give 12. The product is taken in 64 bits so that a
  // size past 32 bits is seen and refused instead of being cut down to a small one.
  std::uint64_t bytes = std::max<std::uint64_t>(count, 1) * es;
  if (bytes >= (std::uint64_t(1) << 32)) return std::nullopt;
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(bytes), 1);
}

// Follows arrays and pointers inwards and asks `known` at each typedef name on the way. An answer
// ends the walk; no answer sends it on into the typedef's own type. For an array of pointers to T
// it passes the array and the pointer and then asks about T. Any other type, a struct or a
// function among them, ends the walk with false.
bool reaches_typedef(const sema::TypeContext& ctx, const CType& type,
                     const std::function<std::optional<bool>(const std::string&)>& known) {
  const CType* cur = &type;
  for (;;) {
    if (auto* n = cur->get_if<TypedefNameType>()) {
      if (auto answer = known(n->name)) return *answer;
      auto def = ctx.typedefs.find(n->name);
      if (def == ctx.typedefs.end()) return false;
      cur = &def->second.type;
    } else if (auto* a = cur->get_if<ArrayType>()) {
      cur = &*a->element;
    } else if (auto* v = cur->get_if<VlaType>()) {
      cur = &*v->element;
    } else if (auto* p = cur->get_if<PointerType>()) {
      cur = &*p->pointee;
    } else {
      return false;
    }
  }
}

namespace {

// An empty list counts as constant, so a declaration without bounds is not taken for a variable
// one.
bool bounds_constant(const std::vector<ast::Expr>& bounds, const sema::TypeContext& ctx) {
  for (const auto& b : bounds)
    if (!eval_constant(b, ctx)) return false;
  return true;
}

// Pairs the bounds with the array levels from the outside in: bounds 3 and 4 on two levels without
// lengths give [3][4]. A level that has its length keeps it but still uses up its bound. A bound
// that is not constant or is negative leaves its level open, and the walk stops at the first type
// that is not an array.
CType fix_dims(const CType& t, const std::vector<ast::Expr>& bounds, const sema::TypeContext& ctx) {
  CType out = t;
  CType* cur = &out;
  for (const ast::Expr& b : bounds) {
    auto* a = cur->get_if<ArrayType>();
    if (!a) break;
    if (!a->length)
      if (auto v = eval_constant(b, ctx); v && *v >= 0) a->length = static_cast<std::uint64_t>(*v);
    cur = &*a->element;
  }
  return out;
}

// Whether the type reaches, through arrays and pointers, a typedef of the
// body that is variably modified (name kind 3).
bool names_vla_typedef(const PrescanState& st, const CType& type) {
  return reaches_typedef(st.types, type, [&](const std::string& n) -> std::optional<bool> {
    auto it = st.names.find(n);
    // Kind 4 is a typedef that is not variably modified, and a name without an entry is not of
    // this body: for both the walk goes on into the typedef's type. Kinds 0 and 1 are variables;
    // such a name hides a typedef of the same spelling, so the answer there is no.
    if (it == st.names.end() || it->second == 4) return std::nullopt;
    return it->second == 3;
  });
}

// Records what the name meant before, for pop_prescan_scope to put back; 2 stands for no earlier
// meaning and is found only in the undo list. Outside any scope nothing is recorded, and the
// binding stays.
void bind_name(PrescanState& st, const std::string& name, std::uint8_t kind) {
  if (!st.scopes.empty()) {
    auto it = st.names.find(name);
    st.scopes.back().undo.emplace_back(name, it == st.names.end() ? 2 : it->second);
  }
  st.names.insert_or_assign(name, kind);
}

}  // namespace

// Declares a block's names one after another, so a bound or an initializer can use the
// declarations before it, and returns how many are variably modified, typedefs included. Each of
// those adds its scope depth and the number before it in that scope to `vla_list`: at depth 1,
// `int a[n]; int k; int b[m];` adds (1, 0) and (1, 1) and returns 2.
std::size_t prescan_block_declarations(PrescanState& st, const std::vector<ast::LocalDecl>& decls) {
  std::size_t count = 0;
  for (const ast::LocalDecl& d : decls) {
    // The bounds are evaluated before the declaration's own name is bound, so they see the
    // meanings that held before it.
    bool is_vla = !bounds_constant(d.vla_bounds, st.types) ||
                  !bounds_constant(d.side_bounds, st.types) ||
                  !bounds_constant(d.array_bounds, st.types);
    if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) {
      sema::resolve_tag(st.types, g->type);
      continue;
    }
    if (auto* v = std::get_if<ast::VarDecl>(&d.kind); v && !v->name.empty()) {
      if (v->storage == StorageClass::Extern) continue;
      // A variable without bounds of its own is still variably modified when its type reaches such
      // a typedef, as `T x;` does after `typedef int T[n];`.
      is_vla = is_vla || names_vla_typedef(st, v->type);
      sema::register_type_tags(st.types, v->type);
      if (is_vla) {
        // The size is not known before the body runs, so the name is declared without its type.
        sema::declare_name(st.types, v->ref(), false, 0, false, 0);
        bind_name(st, v->name.str(), 1);
      } else {
        // The constant bounds are filled in first; only an array that is still without a length
        // after that takes one from its initializer.
        CType t =
            fix_dims(v->type, d.array_bounds.empty() ? d.vla_bounds : d.array_bounds, st.types);
        CType r = sema::resolve_type(st.types, t);
        const ast::Expr* init = d.init ? &*d.init : v->init ? &*v->init : nullptr;
        if (auto* a = r.get_if<ArrayType>(); a && !a->length && init) {
          std::optional<std::uint32_t> size;
          // A static array is measured by encoding its initializer as data, an automatic one by
          // automatic_array_size. Both give bytes: `short s[] = {1, 2, 3}` gives 6, and 6 / 2
          // makes 3 elements. An empty list gives 1 byte, which for 2-byte elements makes a length
          // of 0.
          if (v->storage == StorageClass::Static) {
            if (auto bytes = encode_static_init(*init, t, st.types))
              size = static_cast<std::uint32_t>(bytes->size());
          } else {
            size = automatic_array_size(*init, t, st.types);
          }
          std::uint32_t es = sema::type_size(st.types, *a->element);
          if (size && es != 0) t = array_of(*a->element, *size / es);
        }
        sema::declare_object(st.types, v->ref(), t);
        bind_name(st, v->name.str(), 0);
      }
    } else if (auto* td = std::get_if<ast::TypedefDecl>(&d.kind)) {
      sema::register_type_tags(st.types, td->type);
      is_vla = is_vla || names_vla_typedef(st, td->type);
      // A variably modified typedef is not declared in the type context. Its entry of kind 3 is
      // what names_vla_typedef finds, and that answer comes before any look-up of an outer typedef
      // of the same name.
      if (!is_vla)
        sema::declare_typedef(
            st.types, td->name,
            fix_dims(td->type, d.array_bounds.empty() ? d.vla_bounds : d.array_bounds, st.types),
            td->is_const, td->is_volatile);
      bind_name(st, td->name.str(), is_vla ? 3 : 4);
    } else {
      continue;
    }
    if (is_vla) {
      std::uint32_t scope_no = static_cast<std::uint32_t>(st.scopes.size());
      // The number is taken before the count goes up, so the first such declaration of a scope
      // gets 0. The count belongs to the scope and runs on over several calls made in it.
      std::size_t before = st.scopes.empty() ? 0 : st.scopes.back().count;
      if (!st.scopes.empty()) ++st.scopes.back().count;
      st.vla_list.emplace_back(scope_no, before);
      ++count;
    }
  }
  return count;
}

// Each call needs its pop_prescan_scope: the type context's scope is opened together with this
// one. The length of `vla_list` is noted so that the pop can cut off what the scope added.
void push_prescan_scope(PrescanState& st) {
  sema::push_type_scope(st.types);
  PrescanState::Scope s;
  s.vla_list_len = st.vla_list.size();
  st.scopes.push_back(std::move(s));
}

void pop_prescan_scope(PrescanState& st) {
  sema::pop_type_scope(st.types);
  if (st.scopes.empty()) return;
  PrescanState::Scope s = std::move(st.scopes.back());
  st.scopes.pop_back();
  // The smaller length is taken so that this can shorten the list but not lengthen it.
  st.vla_list.resize(std::min(st.vla_list.size(), s.vla_list_len));
  // Undone from the last binding to the first: a name bound twice in the scope has two entries,
  // and the older one, which holds the meaning from outside, must be written last.
  for (auto it = s.undo.rbegin(); it != s.undo.rend(); ++it) {
    if (it->second == 2)
      st.names.erase(it->first);
    else
      st.names.insert_or_assign(it->first, it->second);
  }
}

}  // namespace cc_core::lower
