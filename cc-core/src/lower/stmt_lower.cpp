// Statements of function bodies and their automatic declarations.
//
// Statement nesting recurses here; the parser limits it to 448 levels.
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;

void stmt_error(Body& B, const ast::Stmt& s, std::string msg) {
  diag::push_error(*B.st.sink, B.st.file, SourceLocation{s.loc.line, s.loc.column, 0},
                   std::move(msg));
}

namespace {

void open_scope(Body& B, bool type_scope, const void* owner = nullptr) {
  LowerState& st = B.st;
  st.scope_owners.push_back(owner);
  st.saved_live_vla_counts.push_back(st.live_vla_count);
  scope::push(st.fctx->names);
  if (type_scope) sema::push_type_scope(ctx(B));
  st.scope_path.push_back(st.next_scope_id++);
  st.vla_scopes.emplace_back();
  st.outer_alloca_scopes.push_back(st.stmt_expr_depth == 0 ? ir::open_alloca_scope(st.b) : st.b.alloca_scope);
}

void close_scope(Body& B, bool type_scope) {
  LowerState& st = B.st;
  // Undone in place: nothing below reads the scope stack.
  VlaScope& sc = st.vla_scopes.back();
  st.scope_owners.pop_back();
  // Most scopes declare nothing variably modified.
  if (sc.saved_sp || !sc.vla_undo.empty() || !sc.typedef_undo.empty()) close_vla_scope(B, sc);
  for (auto it = sc.locals_undo.rbegin(); it != sc.locals_undo.rend(); ++it) {
    if (it->second)
      st.locals.insert_or_assign_id(it->first, *it->second);
    else
      st.locals.erase_id(it->first);
  }
  st.vla_scopes.pop_back();
  st.scope_path.pop_back();
  ir::close_alloca_scope(st.b, st.outer_alloca_scopes.back());
  st.outer_alloca_scopes.pop_back();
  if (type_scope) sema::pop_type_scope(ctx(B));
  scope::pop(st.fctx->names);
  st.live_vla_count = 0;
  if (!st.saved_live_vla_counts.empty()) {
    st.live_vla_count = st.saved_live_vla_counts.back();
    st.saved_live_vla_counts.pop_back();
  }
}

// The size checks of file-scope arrays, for a block-scope object: true when
// the size was refused (and reported).
bool refuse_array_size(Body& B, const ast::LocalDecl& d, Name name, const CType& rt) {
  if (!refused_array_size(rt, ctx(B))) return false;
  HashSet<std::string> visited;
  check_array_sizes(rt, ctx(B), decl_file(d, B.st.file), d.line, name.str(), *B.st.sink, visited);
  return true;
}

// An automatic object: a stack slot of its type, bound to the name, with a
// scalar initializer stored into it. `rt` is the declared type resolved.
void lower_auto_var(Body& B, const ast::LocalDecl& d, const ast::VarDecl& v, CType& rt,
                    bool with_init) {
  LowerState& st = B.st;
  sema::TypeContext& c = ctx(B);
  const ast::Expr* init = d.init ? &*d.init : v.init ? &*v.init : nullptr;
  if (has_runtime_size(B, v.type)) {
    lower_vla_decl(B, d, with_init);
    return;
  }
  const bool is_const = sema::lvalue_const(c, v.type, v.is_const);
  const bool is_volatile = v.is_volatile || sema::is_volatile_qualified(c, v.type);
  // An array without a bound takes its size from the initializer; any
  // other type stands as written.
  CType sized;
  const CType* declared = &v.type.get();
  if (auto* a = rt.get_if<ArrayType>(); a && !a->length && init) {
    std::uint32_t es = sema::type_size(c, *a->element);
    if (auto size = automatic_array_size(*init, rt, c); size && es != 0) {
      sized = array_of(*a->element, *size / es);
      declared = &sized;
      rt = sema::resolve_type(c, sized);
    }
  }
  const bool refused = refuse_array_size(B, d, v.name, rt);
  std::uint32_t align =
      std::max<std::uint32_t>(std::max(sema::type_align(c, rt), v.attrs().aligned.value_or(1)), 1);
  ValId slot;
  // What the slot holds, for the debugger: objects held by address as Ptr.
  IrType content = IrType::Ptr;
  if (held_by_address(rt)) {
    const std::uint32_t size = refused ? 4 : sema::type_size(c, rt);
    slot = ir::emit_alloca(st.b, std::max<std::uint32_t>(size, 1), align);
    st.known_even.insert(slot);
  } else {
    content = value_ir_type(B, rt);
    if (content == IrType::Void) return;
    slot = ir::emit_scalar_slot(st.b, content, align);
  }
  bind_local(st, v.name, slot);
  // A checking builder keeps no locals: the spelling is not copied for it.
  if (!st.b.checking) ir::add_local_var(st.b, LocalVar{v.name.str(), slot, d.line, content});
  // Declaring the object changes no typedef or tag: the expansion it is
  // declared with holds for the scope entry too.
  CType expanded = sema::declare_object_expanded(c, v.ref(), *declared);
  scope::insert(st.fctx->names, v.ref(),
                scope::ScopeEntry{v.attrs().aligned, std::move(expanded), false, is_volatile,
                                  is_const, v.storage});
  if (init && with_init && !refused)
    lower_local_initializer(B, IrOperand::v(slot), rt, *init, is_volatile);
}

void decl_error(Body& B, const ast::LocalDecl& d, std::string msg) {
  diag::push_error(*B.st.sink, decl_file(d, B.st.file), SourceLocation{d.line, 1, 0},
                   std::move(msg));
}

// The declaration's type defines a structure or union with a member of
// run-time size: an error at the declaration, naming the member.
void refuse_run_time_sized_members(Body& B, const ast::LocalDecl& d, const CType& t) {
  if (const Member* m = first_run_time_sized_member(ctx(B), t))
    decl_error(B, d, run_time_sized_member_error(*m));
}

// The errors of an object declaration that only the block's scope shows:
// a second declaration of the name in the same block, an initialized
// block-scope extern, an object of incomplete type. The declaration is
// still lowered.
void check_redeclaration(Body& B, const ast::LocalDecl& d, const ast::VarDecl& v, const CType& rt) {
  if (rt.is(TypeTag::Function)) return;
  const bool is_extern = v.storage == StorageClass::Extern;
  const auto& scopes = B.st.fctx->names.scopes;
  if (scopes.size() > 1) {
    const auto& inner = scopes.back();
    if (auto it = inner.find(v.name); it != inner.end() && !it->second.is_function &&
                                      it->second.storage != StorageClass::Typedef) {
      const bool was_extern = it->second.storage == StorageClass::Extern;
      if (is_extern != was_extern)
        decl_error(
            B, d,
            fmt::format("'{}' is declared with {} linkage after a declaration of the same "
                        "name with {} linkage in this scope (C99 §6.2.2p7)",
                        v.name, is_extern ? "external" : "no", was_extern ? "external" : "no"));
      else if (!is_extern)
        decl_error(B, d, fmt::format("redefinition of '{}' (C99 §6.7p3)", v.name));
    }
  }
  if (is_extern && (d.init || v.init))
    decl_error(B, d,
               fmt::format("block-scope 'extern' declaration of '{}' may not have an initializer "
                           "(C99 §6.7.8p5)",
                           v.name));
  if (!is_extern && d.array_bounds.empty()) {
    const ast::Expr* init = d.init ? &*d.init : v.init ? &*v.init : nullptr;
    const auto* a = rt.get_if<ArrayType>();
    const bool sized_by_init = a && !a->length && init;
    // Only an aggregate, or an array of them, can lack its members; a
    // scalar type resolved is complete.
    const bool scalar = rt.is(TypeTag::Bool) || rt.is(TypeTag::Int) || rt.is(TypeTag::Float) ||
                        rt.is(TypeTag::Pointer);
    if (!sized_by_init && !scalar)
      if (auto txt = incomplete_type_name(rt, ctx(B))) {
        if (a)
          decl_error(B, d,
                     fmt::format("array '{}' has an incomplete element type '{}' (C99 §6.7.5.2p1)",
                                 v.name, *txt));
        else
          decl_error(B, d,
                     fmt::format("object '{}' has incomplete type '{}'; its storage size is not "
                                 "known (C99 §6.7.2.1p2)",
                                 v.name, *txt));
      }
  }
}

void lower_decl(Body& B, const ast::LocalDecl& d) {
  LowerState& st = B.st;
  sema::TypeContext& c = ctx(B);
  if (d.line != 0) ir::set_line(st.b, d.line);
  if (auto* v = std::get_if<ast::VarDecl>(&d.kind)) {
    sema::register_type_tags(c, v->type);
    refuse_run_time_sized_members(B, d, v->type);
    if (v->name.empty()) return;
    CType rt = sema::resolve_type(c, v->type);
    if (v->storage != StorageClass::Typedef) check_redeclaration(B, d, *v, rt);
    forget_vla_name(B, v->name);
    if (is_vla_declaration(B, d)) {
      lower_vla_decl(B, d, block_open(B));
      return;
    }
    // Only a declaration with bounds of its own or a body that captured a
    // typedef's dimensions can declare a variably modified object.
    if ((!d.vla_bounds.empty() || !st.vla_typedefs.empty()) && lower_vm_object(B, d, *v)) return;
    if (v->storage == StorageClass::Static) {
      lower_static_local(st, d);
      return;
    }
    if (v->storage == StorageClass::Typedef) {
      sema::declare_typedef(c, v->ref(), v->type, v->is_const, v->is_volatile);
      return;
    }
    if (rt.is(TypeTag::Function) || v->storage == StorageClass::Extern) {
      CType expanded = sema::declare_object_expanded(c, v->ref(), v->type);
      scope::ScopeEntry e;
      e.type = std::move(expanded);
      e.is_function = rt.is(TypeTag::Function);
      e.storage = v->storage;
      e.is_const = !e.is_function && sema::lvalue_const(c, v->type, v->is_const);
      e.is_volatile = !e.is_function && sema::is_volatile_qualified(c, v->type);
      scope::insert(st.fctx->names, v->ref(), std::move(e));
      // The name now means the outer object, not a local of an outer block.
      const NameId id = st.locals.id_of_ref(v->name.ref());
      if (const ValId* old = st.locals.get(id)) {
        st.vla_scopes.back().locals_undo.emplace_back(id, *old);
        st.locals.erase_id(id);
      }
      return;
    }
    lower_auto_var(B, d, *v, rt, block_open(B));
    return;
  }
  if (auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
    sema::register_type_tags(c, t->type);
    refuse_run_time_sized_members(B, d, t->type);
    lower_local_typedef(B, d, *t);
    return;
  }
  if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) {
    sema::register_type_tags(c, g->type);
    refuse_run_time_sized_members(B, d, g->type);
    return;
  }
  if (auto* sa = std::get_if<ast::StaticAssertDecl>(&d.kind)) {
    auto v = eval_constant(*sa->condition, c);
    if (!v)
      diag::push_error(*st.sink, st.file, SourceLocation{d.line, 1, 0},
                       fmt::format("'_Static_assert' condition is not an integer constant "
                                   "expression (C11 §6.7.10p2): {}",
                                   sa->message));
    else if (*v == 0)
      diag::push_error(*st.sink, st.file, SourceLocation{d.line, 1, 0},
                       fmt::format("static assertion failed: {}", sa->message));
    return;
  }
}

void lower_decl_in_block(Body& B, const ast::LocalDecl& d) {
  lower_decl(B, d);
  if (d.init) declare_tags_in_expr(*d.init, ctx(B));
  if (auto* v = std::get_if<ast::VarDecl>(&d.kind); v && v->init)
    declare_tags_in_expr(*v->init, ctx(B));
}

// The expression of a block's statement whose tags the rest of the block
// knows: an expression statement's or a return's, behind any labels.
const ast::Expr* block_level_expr(const ast::Stmt& s) {
  const ast::Stmt* cur = &s;
  for (;;) {
    if (const auto* l = std::get_if<ast::LabelStmt>(&cur->kind))
      cur = &*l->stmt;
    else if (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind))
      cur = &*c->stmt;
    else if (const auto* d = std::get_if<ast::DefaultStmt>(&cur->kind))
      cur = &*d->stmt;
    else
      break;
  }
  if (const auto* es = std::get_if<ast::ExprStmt>(&cur->kind); es && es->expr) return &*es->expr;
  if (const auto* r = std::get_if<ast::ReturnStmt>(&cur->kind); r && r->value) return &*r->value;
  return nullptr;
}

// Code after return, break, continue or goto is reached only through a
// label inside it: a statement without one produces no code, one with a
// label (a goto target, or a case or default of the enclosing switch, as in
// Duff's device) is lowered. Blocks and labels find their own way in; any
// other statement starts in a fresh block without predecessors, so that
// the values it computes before the label are all defined.
void lower_block(Body& B, const ast::BlockStmt& blk, bool open_type_scope) {
  open_scope(B, open_type_scope, &blk);
  // Room for the block's names at once: a table grown by rehashing holds
  // its old and new rooms together, which in a block of many thousands of
  // declarations is the largest thing alive.
  std::size_t names = 0;
  for (const ast::BlockItem& item : blk.items)
    if (auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item)) names += decls->size();
  if (names > 0) {
    B.st.fctx->names.scopes.back().reserve(names);
    // The type context's tables and the scope's undo lists too: a list
    // grown by doubling holds up to twice its entries.
    sema::reserve_declarations(ctx(B), names);
    B.st.locals.reserve(B.st.locals.size() + names);
    if (!in_body_block(B.st)) B.st.vla_scopes.back().locals_undo.reserve(names);
  }
  for (const ast::BlockItem& item : blk.items) {
    if (auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item)) {
      for (const ast::LocalDecl& d : *decls) lower_decl_in_block(B, d);
      continue;
    }
    const ast::Stmt& s = std::get<ast::Stmt>(item);
    lower_unreached_statement(B, s);
    if (const ast::Expr* e = block_level_expr(s)) declare_tags_in_expr(*e, ctx(B));
  }
  close_scope(B, open_type_scope);
}

void push_loop(Body& B, BlockId brk, std::optional<BlockId> cont) {
  LowerState& st = B.st;
  st.break_targets.push_back(brk);
  st.break_vla_depths.push_back(st.vla_scopes.size());
  if (cont) {
    st.continue_targets.push_back(*cont);
    st.continue_vla_depths.push_back(st.vla_scopes.size());
  }
}

void pop_loop(Body& B, bool cont) {
  LowerState& st = B.st;
  if (!st.break_targets.empty()) st.break_targets.pop_back();
  if (!st.break_vla_depths.empty()) st.break_vla_depths.pop_back();
  if (cont) {
    if (!st.continue_targets.empty()) st.continue_targets.pop_back();
    if (!st.continue_vla_depths.empty()) st.continue_vla_depths.pop_back();
  }
}

void lower_return(Body& B, const ast::ReturnStmt& r) {
  LowerState& st = B.st;
  if (st.sret || st.small_aggregate_return) {
    if (r.value && !check_assignable(B, B.ret_type, type_of(B, *r.value), *r.value)) {
      lower_expr(B, *r.value);
      ir::set_ret(st.b, std::nullopt);
      return;
    }
    ir::set_ret(st.b, r.value ? aggregate_return_value(B, *r.value) : std::nullopt);
    return;
  }
  if (r.value && st.b.ret_ty != IrType::Void) {
    IrOperand v = convert_for_ir(B, *r.value, B.ret_type);
    restore_vla_scopes_above(B, 0);
    ir::set_ret(st.b, v);
    return;
  }
  // A value in a void function is still evaluated: `return g();` calls g.
  if (r.value) lower_discarded(B, *r.value);
  restore_vla_scopes_above(B, 0);
  ir::set_ret(st.b, std::nullopt);
}

}  // namespace

void place_label(Body& B, const std::string& name) {
  LowerState& st = B.st;
  st.label_scope_paths.insert_or_assign(name, st.scope_path);
  if (auto it = st.label_blocks.find(name); it != st.label_blocks.end()) {
    // Gotos and label addresses name the first placement; a later one is
    // a copy of the same code in a block of its own.
    const BlockId at = st.placed_labels.insert(name).second ? it->second : ir::new_block(st.b);
    jump_if_open(B, at);
    ir::switch_to_block(st.b, at);
  }
}

void lower_statement(Body& B, const ast::Stmt& s, bool open_type_scope) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  if (s.loc.line != 0) {
    ir::set_line(b, s.loc.line);
    ir::note_block_line(b, s.loc.line);
  }
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::BlockStmt>) {
          lower_block(B, k, open_type_scope);
        } else if constexpr (std::is_same_v<K, ast::ExprStmt>) {
          if (k.expr) lower_discarded(B, *k.expr);
        } else if constexpr (std::is_same_v<K, ast::ReturnStmt>) {
          lower_return(B, k);
        } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
          // The statement is a block of its own: a tag its condition
          // declares is known in both branches and gone after them.
          sema::push_type_scope(ctx(B));
          BlockId then_bb = ir::new_block(b);
          BlockId else_bb = ir::new_block(b);
          branch_on_condition(B, *k.cond, then_bb, else_bb);
          declare_tags_in_expr(*k.cond, ctx(B));
          BlockId merge = ir::new_block(b);
          ir::switch_to_block(b, then_bb);
          lower_statement(B, *k.then, true);
          jump_if_open(B, merge);
          ir::switch_to_block(b, else_bb);
          if (k.otherwise) lower_statement(B, **k.otherwise, true);
          jump_if_open(B, merge);
          ir::switch_to_block(b, merge);
          sema::pop_type_scope(ctx(B));
        } else if constexpr (std::is_same_v<K, ast::WhileStmt>) {
          sema::push_type_scope(ctx(B));
          BlockId header = ir::new_block(b);
          BlockId body_bb = ir::new_block(b);
          BlockId exit = ir::new_block(b);
          jump_if_open(B, header);
          ir::switch_to_block(b, header);
          branch_on_condition(B, *k.cond, body_bb, exit);
          declare_tags_in_expr(*k.cond, ctx(B));
          ir::switch_to_block(b, body_bb);
          push_loop(B, exit, header);
          lower_statement(B, *k.body, true);
          pop_loop(B, true);
          jump_if_open(B, header);
          ir::switch_to_block(b, exit);
          sema::pop_type_scope(ctx(B));
        } else if constexpr (std::is_same_v<K, ast::DoWhileStmt>) {
          BlockId body_bb = ir::new_block(b);
          BlockId cond_bb = ir::new_block(b);
          BlockId exit = ir::new_block(b);
          jump_if_open(B, body_bb);
          ir::switch_to_block(b, body_bb);
          push_loop(B, exit, cond_bb);
          lower_statement(B, *k.body, true);
          pop_loop(B, true);
          jump_if_open(B, cond_bb);
          ir::switch_to_block(b, cond_bb);
          branch_on_condition(B, *k.cond, body_bb, exit);
          ir::switch_to_block(b, exit);
        } else if constexpr (std::is_same_v<K, ast::ForStmt>) {
          open_scope(B, true, &k);
          if (k.init) {
            if (auto* e = std::get_if<ast::Expr>(&*k.init)) {
              lower_discarded(B, *e);
              declare_tags_in_expr(*e, ctx(B));
            } else {
              for (const ast::LocalDecl& d : std::get<std::vector<ast::LocalDecl>>(*k.init))
                lower_decl_in_block(B, d);
            }
          }
          BlockId cond_bb = ir::new_block(b);
          BlockId body_bb = ir::new_block(b);
          BlockId step_bb = ir::new_block(b);
          BlockId exit = ir::new_block(b);
          jump_if_open(B, cond_bb);
          ir::switch_to_block(b, cond_bb);
          if (k.cond) {
            branch_on_condition(B, *k.cond, body_bb, exit);
            declare_tags_in_expr(*k.cond, ctx(B));
          } else {
            jump_if_open(B, body_bb);
          }
          // The step is written before the body: its tags are known there.
          if (k.step) declare_tags_in_expr(*k.step, ctx(B));
          ir::switch_to_block(b, body_bb);
          push_loop(B, exit, step_bb);
          lower_statement(B, *k.body, true);
          pop_loop(B, true);
          jump_if_open(B, step_bb);
          ir::switch_to_block(b, step_bb);
          if (k.step) lower_discarded(B, *k.step);
          jump_if_open(B, cond_bb);
          ir::switch_to_block(b, exit);
          close_scope(B, true);
        } else if constexpr (std::is_same_v<K, ast::BreakStmt>) {
          if (st.break_targets.empty()) {
            stmt_error(B, s, "break statement not within a loop or switch (C99 §6.8.6.3p1)");
            return;
          }
          restore_vla_scopes_above(B, st.break_vla_depths.empty() ? 0 : st.break_vla_depths.back());
          ir::set_jmp(b, st.break_targets.back());
        } else if constexpr (std::is_same_v<K, ast::ContinueStmt>) {
          if (st.continue_targets.empty()) {
            stmt_error(B, s, "continue statement not within a loop (C99 §6.8.6.2p1)");
            return;
          }
          restore_vla_scopes_above(
              B, st.continue_vla_depths.empty() ? 0 : st.continue_vla_depths.back());
          ir::set_jmp(b, st.continue_targets.back());
        } else if constexpr (std::is_same_v<K, ast::LabelStmt>) {
          place_label(B, k.name.str());
          lower_statement(B, *k.stmt, true);
        } else if constexpr (std::is_same_v<K, ast::GotoStmt>) {
          auto it = st.label_blocks.find(k.label.str());
          if (it == st.label_blocks.end()) {
            stmt_error(B, s, fmt::format("use of undeclared label '{}'", k.label));
            ir::set_ret(b, std::nullopt);
            return;
          }
          lower_goto(B, k, s, it->second);
        } else if constexpr (std::is_same_v<K, ast::SwitchStmt>) {
          lower_switch(B, k);
        } else if constexpr (std::is_same_v<K, ast::CaseStmt> ||
                             std::is_same_v<K, ast::DefaultStmt>) {
          lower_case_label(B, s);
        } else if constexpr (std::is_same_v<K, ast::GotoIndirectStmt>) {
          lower_goto_indirect(B, k);
        } else if constexpr (std::is_same_v<K, ast::AsmStmt>) {
          lower_asm(B, k, s);
        }
      },
      s.kind);
}

void lower_unreached_statement(Body& B, const ast::Stmt& s) {
  if (!block_open(B)) {
    const bool finds_own_way = std::holds_alternative<ast::BlockStmt>(s.kind) ||
                               std::holds_alternative<ast::LabelStmt>(s.kind) ||
                               std::holds_alternative<ast::CaseStmt>(s.kind) ||
                               std::holds_alternative<ast::DefaultStmt>(s.kind);
    if (!finds_own_way) {
      if (!contains_label(s)) return;
      ir::switch_to_block(B.st.b, ir::new_block(B.st.b));
    }
  }
  lower_statement(B, s, true);
}

void open_block_scope(Body& B) {
  open_scope(B, true);
}
void close_block_scope(Body& B) {
  close_scope(B, true);
}
void lower_local_decl(Body& B, const ast::LocalDecl& d) {
  lower_decl(B, d);
}

}  // namespace cc_core::lower::body
