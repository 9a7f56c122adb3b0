// Variable-length arrays and the stack scopes around them: the stack
// pointer each block saves before its first VLA, and its restoration on
// every way out of the block (falling off its end, break, continue, goto,
// return).
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "lower/body.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

namespace {

// The statements (blocks and for statements) that enclose each label of the
// body whose outermost scope is `root`, outermost first; the first label of
// a name counts, as for the label's block.
HashMap<std::string, std::vector<const void*>> label_owner_paths(const ast::BlockStmt& root) {
  struct Node {
    const void* owner;
    std::size_t parent;  // index into nodes, or npos
  };
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<Node> nodes{{&root, npos}};
  HashMap<std::string, std::vector<const void*>> out;
  std::vector<std::pair<const ast::Stmt*, std::size_t>> work;
  for (std::size_t i = root.items.size(); i-- > 0;)
    if (const auto* x = std::get_if<ast::Stmt>(&root.items[i])) work.emplace_back(x, 0);
  while (!work.empty()) {
    auto [s, at] = work.back();
    work.pop_back();
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::BlockStmt>) {
            nodes.push_back({&k, at});
            const std::size_t me = nodes.size() - 1;
            for (std::size_t i = k.items.size(); i-- > 0;)
              if (const auto* x = std::get_if<ast::Stmt>(&k.items[i])) work.emplace_back(x, me);
          } else if constexpr (std::is_same_v<K, ast::ForStmt>) {
            nodes.push_back({&k, at});
            work.emplace_back(&*k.body, nodes.size() - 1);
          } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
            if (k.otherwise) work.emplace_back(&**k.otherwise, at);
            work.emplace_back(&*k.then, at);
          } else if constexpr (std::is_same_v<K, ast::WhileStmt> ||
                               std::is_same_v<K, ast::DoWhileStmt> ||
                               std::is_same_v<K, ast::SwitchStmt>) {
            work.emplace_back(&*k.body, at);
          } else if constexpr (std::is_same_v<K, ast::CaseStmt> ||
                               std::is_same_v<K, ast::DefaultStmt>) {
            work.emplace_back(&*k.stmt, at);
          } else if constexpr (std::is_same_v<K, ast::LabelStmt>) {
            if (!out.contains(k.name.str())) {
              std::vector<const void*> path;
              for (std::size_t i = at; i != npos; i = nodes[i].parent)
                path.push_back(nodes[i].owner);
              std::reverse(path.begin(), path.end());
              out.emplace(k.name, std::move(path));
            }
            work.emplace_back(&*k.stmt, at);
          }
        },
        s->kind);
  }
  return out;
}

// How many of the open scopes, counted from the outermost, also enclose a
// label that has not been lowered yet.
std::size_t label_shared_scopes(Body& B, const std::string& label) {
  LowerState& st = B.st;
  if (st.scope_owners.empty() || !st.scope_owners[0]) return st.scope_owners.size();
  if (!st.label_owner_paths)
    st.label_owner_paths =
        label_owner_paths(*static_cast<const ast::BlockStmt*>(st.scope_owners[0]));
  auto it = st.label_owner_paths->find(label);
  // A label the walk does not see (inside a statement expression) gets
  // nothing given back.
  if (it == st.label_owner_paths->end()) return st.scope_owners.size();
  std::size_t n = 0;
  while (n < it->second.size() && n < st.scope_owners.size() && it->second[n] == st.scope_owners[n])
    ++n;
  return n;
}

void ensure_sp_saved(Body& B) {
  VlaScope& sc = B.st.vla_scopes.back();
  if (!sc.saved_sp) sc.saved_sp = ir::emit_save_sp(B.st.b);
}

using VlaUndo = std::vector<std::pair<NameId, std::optional<VlaInfo>>>;

// Sets or removes the entry of a name, logging the previous one in the
// innermost scope's list (dropped when no scope is open).
void rebind(Body& B, NameMap<VlaInfo>& map, VlaUndo VlaScope::*undo, Name name,
            std::optional<VlaInfo> info) {
  const NameId id = map.recall(name.ref());
  std::optional<VlaInfo> old;
  if (const VlaInfo* was = map.get(id)) old = *was;
  if (info)
    map.insert_or_assign_id(id, std::move(*info));
  else
    map.erase_id(id);
  if (!B.st.vla_scopes.empty()) (B.st.vla_scopes.back().*undo).emplace_back(id, std::move(old));
}

// Puts back what a closing scope's bindings displaced, latest first.
void replay(NameMap<VlaInfo>& map, const VlaUndo& undo) {
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    if (it->second)
      map.insert_or_assign_id(it->first, *it->second);
    else
      map.erase_id(it->first);
  }
}

void set_vla_info(Body& B, Name name, std::optional<VlaInfo> info) {
  rebind(B, B.st.vla_info, &VlaScope::vla_undo, name, std::move(info));
}

void bind_vla_typedef(Body& B, Name name, std::optional<VlaInfo> info) {
  rebind(B, B.st.vla_typedefs, &VlaScope::typedef_undo, name, std::move(info));
}

// Whether the type reaches, through arrays and pointers, a typedef whose
// dimensions were captured.
bool names_vla_typedef(Body& B, const types::CType& type) {
  // A body that captured no typedef's dimensions has none to reach.
  if (B.st.vla_typedefs.empty()) return false;
  return reaches_typedef(ctx(B), type, [&](const std::string& n) -> std::optional<bool> {
    if (B.st.vla_typedefs.contains(n)) return true;
    return std::nullopt;
  });
}

constexpr std::uint32_t kPointerSize = 4;

bool is_pointer_level(const VlaInfo& info, std::size_t level) {
  return std::find(info.pointer_levels.begin(), info.pointer_levels.end(), level) !=
         info.pointer_levels.end();
}

// The byte size of what the levels of `dims` from `from` on describe: the
// counts of the array levels down to the first pointer level (whose size is
// that of a pointer) or down to the element, multiplied at run time.
IrOperand levels_size(Body& B, const VlaInfo& info, std::size_t from) {
  std::size_t end = info.dims.size();
  std::uint32_t unit = info.element_size;
  for (std::uint32_t p : info.pointer_levels)
    if (p >= from) {
      end = p;
      unit = kPointerSize;
      break;
    }
  IrOperand total = IrOperand::c(unit);
  for (std::size_t i = from; i < end; ++i)
    total = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Mul, IrType::I32, total, info.dims[i]));
  return total;
}

// The run-time description of a variably modified type, outermost level
// first: each variable level takes the next bound expression, evaluated
// now as an int; a typedef that captured its dimensions gives them without
// evaluating anything. A pointer at the top (or, for a parameter, the
// adjusted outermost array level) makes the description that of the array
// pointed to; a pointer further down is a level of its own, below which
// the description goes on, so that `int (**pp)[n]` and `int (*a[3])[n]`
// keep the bound of what their pointers reach. Bound expressions left over
// are evaluated for their side effects. In code no jump reaches nothing is
// evaluated and every variable level counts 0. None when the type is not
// variably modified, or a variable level has no bound expression.
std::optional<VlaInfo> describe_vm_type(Body& B, const types::CType& type,
                                        const std::vector<ast::Expr>& bounds, bool parameter) {
  using namespace types;
  const bool reached = block_open(B);
  std::size_t next = 0;
  auto take = [&]() -> std::optional<IrOperand> {
    if (next >= bounds.size()) return std::nullopt;
    const ast::Expr& e = bounds[next++];
    if (!reached) return IrOperand::c(0);
    return lower_expr_to(B, e, IrType::I32);
  };
  VlaInfo info;
  bool variable = false;
  bool ok = true;
  // Whether a variable level stands above every pointer level: objects of
  // the type then have a run-time size.
  bool sized_at_run_time = false;
  auto add_pointer = [&]() {
    if (info.dims.empty() && !info.is_pointer) {
      info.is_pointer = true;
    } else {
      info.pointer_levels.push_back(static_cast<std::uint32_t>(info.dims.size()));
      info.dims.push_back(IrOperand::c(0));
    }
  };
  auto add_variable = [&]() {
    variable = true;
    if (!info.is_pointer && info.pointer_levels.empty()) sized_at_run_time = true;
  };
  CType cur = type;
  if (parameter) {
    // The outermost array level of a parameter is adjusted to a pointer;
    // its bound is still evaluated on entry.
    CType r = sema::resolve_type(ctx(B), cur);
    if (auto* a = r.get_if<ArrayType>()) {
      CType e = *a->element;
      cur = std::move(e);
      info.is_pointer = true;
    } else if (auto* v = r.get_if<VlaType>()) {
      take();
      CType e = *v->element;
      cur = std::move(e);
      info.is_pointer = true;
    }
  }
  for (;;) {
    if (auto* n = cur.get_if<TypedefNameType>()) {
      if (auto it = B.st.vla_typedefs.find(n->name); it != B.st.vla_typedefs.end()) {
        const VlaInfo& t = it->second;
        if (t.runtime_size) add_variable();
        variable = true;
        if (t.is_pointer) add_pointer();
        for (std::size_t i = 0; i < t.dims.size(); ++i) {
          if (is_pointer_level(t, i))
            add_pointer();
          else
            info.dims.push_back(t.dims[i]);
        }
        info.element_size = t.element_size;
        break;
      }
      auto def = ctx(B).typedefs.find(n->name);
      if (def == ctx(B).typedefs.end()) {
        info.element_size = 1;
        break;
      }
      CType next_type = def->second.type;
      cur = std::move(next_type);
    } else if (auto* a = cur.get_if<ArrayType>()) {
      info.dims.push_back(IrOperand::c(static_cast<std::int64_t>(a->length.value_or(0))));
      CType e = *a->element;
      cur = std::move(e);
    } else if (auto* v = cur.get_if<VlaType>()) {
      auto d = take();
      if (!d) {
        ok = false;
        break;
      }
      info.dims.push_back(*d);
      add_variable();
      CType e = *v->element;
      cur = std::move(e);
    } else if (auto* p = cur.get_if<PointerType>()) {
      add_pointer();
      CType e = *p->pointee;
      cur = std::move(e);
    } else {
      info.element_size = std::max<std::uint32_t>(sema::type_size(ctx(B), cur), 1);
      break;
    }
  }
  if (reached)
    while (next < bounds.size()) lower_expr_to(B, bounds[next++], IrType::I32);
  if (!ok || !variable || info.dims.empty()) return std::nullopt;
  // Pointer levels below the last variable level describe nothing more.
  while (!info.pointer_levels.empty() && info.pointer_levels.back() + 1 == info.dims.size()) {
    info.pointer_levels.pop_back();
    info.dims.pop_back();
    info.element_size = kPointerSize;
  }
  if (info.dims.empty()) return std::nullopt;
  info.runtime_size = sized_at_run_time;
  if (!sized_at_run_time) {
    info.total = IrOperand::c(0);
    return info;
  }
  // The object's size: its array levels down to the first pointer level.
  std::size_t end = info.pointer_levels.empty() ? info.dims.size() : info.pointer_levels[0];
  const std::uint32_t unit = info.pointer_levels.empty() ? info.element_size : kPointerSize;
  IrOperand total = IrOperand::c(unit);
  if (reached) {
    std::size_t first = 0;
    if (unit == 1) {
      total = info.dims[0];
      first = 1;
    }
    for (std::size_t i = first; i < end; ++i)
      total = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Mul, IrType::I32, total, info.dims[i]));
  } else {
    total = IrOperand::c(0);
  }
  info.total = total;
  return info;
}

// A VLA object: its storage (a DynAlloca of its run-time size; nothing in
// code no jump reaches, where the name still denotes an empty array for
// the code after a later label), its name and its description.
void bind_vla_object(Body& B, const ast::VarDecl& v, VlaInfo info) {
  LowerState& st = B.st;
  ValId mem;
  if (block_open(B)) {
    mem = ir::emit_dynalloca(st.b, info.total);
  } else {
    mem = ir::new_value(st.b, IrType::Ptr);
    ir::emit_entry_inst(
        st.b, inst::Cast{mem, IrCastKind::IntToPtr, IrType::I32, IrType::Ptr, IrOperand::c(0)});
  }
  bind_local(st, v.name, mem);
  set_vla_info(B, v.name, std::move(info));
  sema::TypeContext& c = ctx(B);
  sema::declare_object(c, v.ref(), sema::expand_type(c, v.type));
  scope::ScopeEntry e;
  e.type = sema::expand_type(c, v.type);
  e.is_volatile = v.is_volatile || sema::is_volatile_qualified(c, v.type);
  e.is_const = sema::lvalue_const(c, v.type, v.is_const);
  e.storage = v.storage;
  scope::insert(st.fctx->names, v.ref(), std::move(e));
}

// Fills the size of each variable level from the constant bounds.
void fix_constant_vla_dims(types::CType& t, const std::vector<std::int64_t>& values) {
  using namespace types;
  CType* cur = &t;
  std::size_t next = 0;
  while (next < values.size()) {
    if (auto* a = cur->get_if<ArrayType>()) {
      cur = &*a->element;
    } else if (auto* v = cur->get_if<VlaType>()) {
      CType e = *v->element;
      *cur = ArrayType{std::move(e), static_cast<std::uint64_t>(values[next++])};
      cur = &*cur->get_if<ArrayType>()->element;
    } else {
      break;
    }
  }
}

}  // namespace

bool is_vla_declaration(Body& B, const ast::LocalDecl& d) {
  const auto* v = std::get_if<ast::VarDecl>(&d.kind);
  if (!v || v->name.empty() || d.array_bounds.empty()) return false;
  if (v->storage == types::StorageClass::Typedef) return false;
  types::CType rt = sema::resolve_type(ctx(B), v->type);
  return rt.is(types::TypeTag::Vla) || rt.is(types::TypeTag::Array);
}

void lower_vla_decl(Body& B, const ast::LocalDecl& d, bool reached) {
  LowerState& st = B.st;
  const auto& v = std::get<ast::VarDecl>(d.kind);
  std::vector<std::int64_t> values;
  bool negative = false;
  for (const ast::Expr& e : d.array_bounds) {
    auto k = eval_constant(e, ctx(B));
    if (!k) continue;
    values.push_back(*k);
    if (*k < 0) {
      negative = true;
      diag::push_error(*st.sink, decl_file(d, st.file), SourceLocation{0, 0, 0},
                       fmt::format("'{}': array size is {}, which is negative (C99 §6.7.5.2p1 "
                                   "requires a size greater than zero)",
                                   v.name, *k));
    }
  }
  if (negative) return;
  if (values.size() == d.array_bounds.size()) {
    // Every bound is a constant: an ordinary array.
    ast::LocalDecl fixed = d;
    auto& fv = std::get<ast::VarDecl>(fixed.kind);
    CType fixed_type = fv.type;
    fix_constant_vla_dims(fixed_type, values);
    fv.type = types::TypeRef(ctx(B).table(), std::move(fixed_type));
    fixed.array_bounds.clear();
    fixed.vla_bounds.clear();
    lower_local_decl(B, fixed);
    return;
  }
  if (!has_runtime_size(B, v.type)) {
    // An array of fixed size whose bounds belong to what its elements
    // point to.
    ast::LocalDecl moved = d;
    moved.vla_bounds = std::move(moved.array_bounds);
    moved.array_bounds.clear();
    lower_local_decl(B, moved);
    return;
  }
  st.vla_sp_marks.resize(st.live_vla_count++);
  st.vla_sp_marks.emplace_back();
  if (d.init || v.init)
    diag::push_error(*st.sink, st.file, SourceLocation{d.line, 1, 0},
                     fmt::format("'{}': a variable-length array may not be initialized "
                                 "(C99 §6.7.8p3)",
                                 v.name));
  if (v.storage == types::StorageClass::Static || v.storage == types::StorageClass::Extern) {
    diag::push_error(*st.sink, decl_file(d, st.file), SourceLocation{0, 0, 0},
                     fmt::format("'{}': variable-length array may not have static or extern "
                                 "storage duration (C99 §6.7.1p5)",
                                 v.name));
    return;
  }
  if (reached) {
    const bool first = !st.vla_scopes.back().saved_sp;
    ensure_sp_saved(B);
    // A function without labels has no goto that could need the mark.
    if (first)
      st.vla_sp_marks.back() = st.vla_scopes.back().saved_sp;
    else if (!st.label_blocks.empty())
      st.vla_sp_marks.back() = ir::emit_save_sp(st.b);
  }
  std::optional<VlaInfo> info = describe_vm_type(B, v.type, d.array_bounds, false);
  if (!info || !info->runtime_size) return;
  bind_vla_object(B, v, std::move(*info));
}

bool lower_vm_object(Body& B, const ast::LocalDecl& d, const ast::VarDecl& v) {
  LowerState& st = B.st;
  using types::StorageClass;
  if (v.storage == StorageClass::Extern || v.storage == StorageClass::Typedef) return false;
  const bool captured = names_vla_typedef(B, v.type);
  if (!captured && d.vla_bounds.empty()) return false;
  bool constant = true;
  for (const ast::Expr& e : d.vla_bounds) constant = constant && eval_constant(e, ctx(B));
  if (captured || !constant) {
    st.vla_sp_marks.resize(st.live_vla_count++);
    st.vla_sp_marks.emplace_back();
  }
  const bool array = has_runtime_size(B, v.type);
  if (v.storage == StorageClass::Static) {
    if (!array || !captured) return false;
    diag::push_error(*st.sink, st.file, SourceLocation{0, 0, 0},
                     fmt::format("'{}': variable-length array may not have static or extern "
                                 "storage duration (C99 §6.7.1p5)",
                                 v.name));
    return true;
  }
  if (array) {
    // An array whose size a typedef captured.
    if (d.init || v.init)
      diag::push_error(*st.sink, st.file, SourceLocation{d.line, 1, 0},
                       fmt::format("'{}' (captured typedef): a variable-length array may not be "
                                   "initialized (C99 §6.7.8p3)",
                                   v.name));
    if (block_open(B)) ensure_sp_saved(B);
    std::optional<VlaInfo> info = describe_vm_type(B, v.type, d.vla_bounds, false);
    if (!info || !info->runtime_size) return false;
    bind_vla_object(B, v, std::move(*info));
    return true;
  }
  // A pointer to a variably modified type (or an array of such pointers):
  // its bounds are evaluated here, before the initializer, and describe
  // what it points to.
  std::optional<VlaInfo> info = describe_vm_type(B, v.type, d.vla_bounds, false);
  if (info && !info->runtime_size) set_vla_info(B, v.name, std::move(info));
  return false;
}

void lower_local_typedef(Body& B, const ast::LocalDecl& d, const ast::TypedefDecl& t) {
  LowerState& st = B.st;
  sema::TypeContext& c = ctx(B);
  // An array typedef's bounds, or those of a pointer typedef's pointee.
  const std::vector<ast::Expr>& bounds = d.array_bounds.empty() ? d.vla_bounds : d.array_bounds;
  std::vector<std::int64_t> values;
  for (const ast::Expr& e : bounds)
    if (auto k = eval_constant(e, c)) values.push_back(*k);
  types::CType type = t.type;
  const bool constant = values.size() == bounds.size();
  if (constant) fix_constant_vla_dims(type, values);
  std::optional<VlaInfo> info;
  if (!constant || names_vla_typedef(B, type)) {
    st.vla_sp_marks.resize(st.live_vla_count++);
    st.vla_sp_marks.emplace_back();
    // The bounds are evaluated once, here; every later use of the name
    // takes the sizes captured now.
    static const std::vector<ast::Expr> kNone;
    info = describe_vm_type(B, type, constant ? kNone : bounds, false);
  }
  sema::declare_typedef(c, t.ref(), type, t.is_const, t.is_volatile);
  scope::ScopeEntry e;
  e.type = type;
  e.storage = types::StorageClass::Typedef;
  scope::insert(st.fctx->names, t.ref(), std::move(e));
  if (info || st.vla_typedefs.contains(t.name)) bind_vla_typedef(B, t.name, std::move(info));
}

void lower_vm_parameter(Body& B, Name name, const types::CType& type,
                        const std::vector<ast::Expr>& bounds) {
  std::optional<VlaInfo> info = describe_vm_type(B, type, bounds, true);
  if (info && !info->runtime_size && !name.empty()) set_vla_info(B, name, std::move(info));
}

void forget_vla_name(Body& B, Name name) {
  if (!B.st.vla_info.empty() && B.st.vla_info.contains(name)) set_vla_info(B, name, std::nullopt);
}

void close_vla_scope(Body& B, VlaScope& sc) {
  LowerState& st = B.st;
  if (sc.saved_sp && block_open(B)) ir::emit_restore_sp(st.b, IrOperand::v(*sc.saved_sp));
  replay(st.vla_info, sc.vla_undo);
  replay(st.vla_typedefs, sc.typedef_undo);
}

namespace {

// The VLA object or pointer to a variably modified type that an lvalue of
// subscripts and dereferences on a name reaches, with their number (one
// less for each `&`); pointer arithmetic, an assignment and the right
// operand of a comma keep what their pointer operand reaches, a _Generic
// selection what its chosen arm does, and a conditional what the first of
// its arms that reaches one does. With
// `casts`, a cast to a variably modified type that has been lowered is a
// start too, with the description its type name gave, and so is a compound
// literal; not inside an arm of a conditional, whose values need not reach
// past it.
// The expression whose value a statement expression yields, when the
// statement expression declares nothing: its names then mean outside what
// they meant inside, and the descriptions found for them hold.
const ast::Expr* stmt_expr_value(const ast::Expr& e) {
  const auto* s = std::get_if<ast::StmtExprExpr>(&e.kind);
  if (!s) return nullptr;
  const auto* block = std::get_if<ast::BlockStmt>(&s->body->kind);
  if (!block || block->items.empty()) return nullptr;
  for (const ast::BlockItem& item : block->items)
    if (std::holds_alternative<std::vector<ast::LocalDecl>>(item)) return nullptr;
  const auto* last = std::get_if<ast::Stmt>(&block->items.back());
  const auto* es = last ? ast::labelled_expr_stmt(*last) : nullptr;
  return es ? &*es->expr : nullptr;
}

const VlaInfo* vla_under(Body& B, const ast::Expr& e, std::ptrdiff_t& levels, bool casts) {
  struct Item {
    const ast::Expr* e;
    std::ptrdiff_t levels;
    bool casts;
  };
  std::vector<Item> work{{&e, 0, casts}};
  while (!work.empty()) {
    auto [cur, depth, with_casts] = work.back();
    work.pop_back();
    for (;;) {
      if (const auto* x = std::get_if<ast::IndexExpr>(&cur->kind)) {
        ++depth;
        cur = pointer_like(type_of(B, *x->base)) ? &*x->base : &*x->index;
      } else if (const auto* u = std::get_if<ast::UnOpExpr>(&cur->kind);
                 u && (u->op == ast::UnaryOp::Deref || u->op == ast::UnaryOp::AddrOf)) {
        depth += u->op == ast::UnaryOp::Deref ? 1 : -1;
        cur = &*u->operand;
      } else if (const auto* b = std::get_if<ast::BinOpExpr>(&cur->kind);
                 b && (b->op == ast::CBinaryOp::Add || b->op == ast::CBinaryOp::Sub) &&
                 pointer_like(type_of(B, *cur))) {
        cur = pointer_like(type_of(B, *b->lhs)) ? &*b->lhs : &*b->rhs;
      } else if (const auto* a = std::get_if<ast::AssignExpr>(&cur->kind)) {
        cur = &*a->target;
      } else if (const auto* c = std::get_if<ast::CommaExpr>(&cur->kind)) {
        cur = &*c->rhs;
      } else if (const auto* g = std::get_if<ast::GenericExpr>(&cur->kind)) {
        const ast::GenericArm* arm = generic_choice(B, *g);
        if (!arm) break;
        cur = &*arm->expr;
      } else if (const ast::Expr* last = stmt_expr_value(*cur)) {
        cur = last;
      } else if (const auto* t = std::get_if<ast::TernaryExpr>(&cur->kind)) {
        work.push_back({&*t->otherwise, depth, false});
        cur = t->then ? &*t->then : &*t->cond;
        with_casts = false;
      } else {
        break;
      }
    }
    const VlaInfo* found = nullptr;
    const void* node = nullptr;
    if (const auto* c = std::get_if<ast::CastExpr>(&cur->kind)) node = c;
    if (const auto* c = std::get_if<ast::CompoundLitExpr>(&cur->kind)) node = c;
    if (const auto* c = std::get_if<ast::VaArgExpr>(&cur->kind)) node = c;
    if (const auto* c = std::get_if<ast::StmtExprExpr>(&cur->kind)) node = c;
    if (node) {
      if (!with_casts) continue;
      auto it = B.type_name_vla_info.find(node);
      if (it != B.type_name_vla_info.end()) found = &it->second;
    } else if (const auto* var = std::get_if<ast::VarRef>(&cur->kind);
               var && B.st.locals.contains(var->name)) {
      auto it = B.st.vla_info.find(var->name);
      if (it != B.st.vla_info.end()) found = &it->second;
    }
    if (found) {
      levels = depth;
      return found;
    }
  }
  levels = 0;
  return nullptr;
}

// The byte size of what `levels` subscripts leave of a VLA object, or of
// a pointer to one, whose first subscript selects one of the arrays it
// points to. None where the size is not a run-time one (the pointer
// itself) or the subscripts go outside the described levels.
std::optional<IrOperand> size_below(Body& B, const VlaInfo& info, std::ptrdiff_t levels) {
  if (levels < 0) return std::nullopt;
  if (info.is_pointer) {
    if (levels == 0) return std::nullopt;
    --levels;
  } else if (levels == 0) {
    if (!info.runtime_size) return std::nullopt;
    return info.total;
  }
  if (static_cast<std::size_t>(levels) > info.dims.size()) return std::nullopt;
  return levels_size(B, info, static_cast<std::size_t>(levels));
}

}  // namespace

std::optional<IrOperand> vla_object_size(Body& B, const ast::Expr& e, bool casts) {
  std::ptrdiff_t levels = 0;
  const VlaInfo* info = vla_under(B, e, levels, casts);
  if (!info) return std::nullopt;
  return size_below(B, *info, levels);
}

std::optional<IrOperand> vla_element_stride(Body& B, const ast::Expr& base, bool casts) {
  std::ptrdiff_t levels = 0;
  const VlaInfo* info = vla_under(B, base, levels, casts);
  if (!info) return std::nullopt;
  return size_below(B, *info, levels + 1);
}

void note_vm_value(Body& B, const void* node, const ast::Expr& value) {
  std::ptrdiff_t levels = 0;
  const VlaInfo* info = vla_under(B, value, levels, true);
  // Only a pointer: an array's value has decayed, and its own size is gone.
  if (info && levels == 0 && info->is_pointer) {
    VlaInfo kept = *info;
    B.type_name_vla_info.insert_or_assign(node, std::move(kept));
  }
}

void note_vm_type_name(Body& B, const void* node, const types::CType& type,
                       const std::vector<ast::Expr>& bounds) {
  auto& known = B.type_name_vla_info;
  if (bounds.empty() && (B.st.vla_typedefs.empty() || !names_vla_typedef(B, type))) {
    if (!known.empty()) known.erase(node);
    return;
  }
  // The type name's bounds are evaluated with its expression, once.
  std::optional<VlaInfo> info = describe_vm_type(B, type, bounds, false);
  if (info && !info->runtime_size)
    known.insert_or_assign(node, std::move(*info));
  else
    known.erase(node);
}

bool has_runtime_size(Body& B, const types::CType& type) {
  using namespace types;
  const CType* cur = &type;
  for (;;) {
    if (auto* n = cur->get_if<TypedefNameType>()) {
      if (auto it = B.st.vla_typedefs.find(n->name); it != B.st.vla_typedefs.end())
        return it->second.runtime_size;
      auto def = ctx(B).typedefs.find(n->name);
      if (def == ctx(B).typedefs.end()) return false;
      cur = &def->second.type;
    } else if (auto* a = cur->get_if<ArrayType>()) {
      cur = &*a->element;
    } else {
      return cur->is(TypeTag::Vla);
    }
  }
}

std::optional<IrOperand> vla_type_size(Body& B, const types::CType& type) {
  if (!block_open(B)) return IrOperand::c(0);
  std::optional<VlaInfo> info = describe_vm_type(B, type, {}, false);
  if (!info || !info->runtime_size) return std::nullopt;
  return info->total;
}

bool evaluation_has_effects(const ast::Expr& e) {
  std::vector<const ast::Expr*> work{&e};
  while (!work.empty()) {
    const ast::Expr* cur = work.back();
    work.pop_back();
    bool effects = std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::VarRef> || std::is_same_v<K, ast::IntLit> ||
                        std::is_same_v<K, ast::CharLit> || std::is_same_v<K, ast::FloatLit> ||
                        std::is_same_v<K, ast::StrLit> || std::is_same_v<K, ast::SizeofExpr> ||
                        std::is_same_v<K, ast::AlignofExpr>) {
            return false;
          } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
            work.push_back(&*k.base);
            work.push_back(&*k.index);
            return false;
          } else if constexpr (std::is_same_v<K, ast::BinOpExpr>) {
            work.push_back(&*k.lhs);
            work.push_back(&*k.rhs);
            return false;
          } else if constexpr (std::is_same_v<K, ast::MemberExpr> ||
                               std::is_same_v<K, ast::CastExpr>) {
            if constexpr (std::is_same_v<K, ast::MemberExpr>)
              work.push_back(&*k.base);
            else
              work.push_back(&*k.operand);
            return false;
          } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
            using Op = ast::UnaryOp;
            if (k.op == Op::PreInc || k.op == Op::PreDec || k.op == Op::PostInc ||
                k.op == Op::PostDec)
              return true;
            work.push_back(&*k.operand);
            return false;
          } else {
            return true;
          }
        },
        cur->kind);
    if (effects) return true;
  }
  return false;
}

namespace {

// The walk that finds gotos jumping into the scope of a VLA: the path at a
// point is one entry (scope, ordinal) per VLA declaration in scope there;
// a goto is bad when its label's path has an entry the goto's lacks.
struct GotoScan {
  PrescanState ps;
  std::uint32_t next_scope = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> path;
  HashMap<std::string, std::pair<std::size_t, std::vector<std::pair<std::uint32_t, std::size_t>>>>
      labels;
  struct Goto {
    std::string label;
    std::vector<std::pair<std::uint32_t, std::size_t>> path;
    SourceSpan pos;
  };
  std::vector<Goto> gotos;

  void declare(const std::vector<ast::LocalDecl>& decls, std::uint32_t scope, std::size_t& count) {
    std::size_t n = prescan_block_declarations(ps, decls);
    for (std::size_t i = 0; i < n; ++i) path.emplace_back(scope, count++);
  }

  // Recursion follows statement nesting, which the parser bounds; label
  // and case chains are followed in a loop.
  void walk(const ast::Stmt& s) {
    const ast::Stmt* cur = &s;
    for (;;) {
      if (const auto* c = std::get_if<ast::CaseStmt>(&cur->kind)) {
        cur = &*c->stmt;
      } else if (const auto* d = std::get_if<ast::DefaultStmt>(&cur->kind)) {
        cur = &*d->stmt;
      } else if (const auto* l = std::get_if<ast::LabelStmt>(&cur->kind)) {
        labels.insert_or_assign(l->name.str(), std::make_pair(path.size(), path));
        cur = &*l->stmt;
      } else {
        break;
      }
    }
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::BlockStmt>) {
            const std::size_t depth = path.size();
            const std::uint32_t scope = next_scope++;
            std::size_t count = 0;
            push_prescan_scope(ps);
            for (const auto& item : k.items) {
              if (const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item))
                declare(*decls, scope, count);
              else
                walk(std::get<ast::Stmt>(item));
            }
            pop_prescan_scope(ps);
            path.resize(depth);
          } else if constexpr (std::is_same_v<K, ast::ForStmt>) {
            const std::size_t depth = path.size();
            const std::uint32_t scope = next_scope++;
            std::size_t count = 0;
            push_prescan_scope(ps);
            if (k.init)
              if (const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&*k.init))
                declare(*decls, scope, count);
            walk(*k.body);
            pop_prescan_scope(ps);
            path.resize(depth);
          } else if constexpr (std::is_same_v<K, ast::IfStmt>) {
            walk(*k.then);
            if (k.otherwise) walk(**k.otherwise);
          } else if constexpr (std::is_same_v<K, ast::WhileStmt> ||
                               std::is_same_v<K, ast::DoWhileStmt> ||
                               std::is_same_v<K, ast::SwitchStmt>) {
            walk(*k.body);
          } else if constexpr (std::is_same_v<K, ast::GotoStmt>) {
            gotos.push_back(Goto{k.label.str(), path,
                                 SourceSpan{cur->loc.line, cur->loc.column, cur->loc.end_column}});
          }
        },
        cur->kind);
  }
};

}  // namespace

void scan_goto_scopes(LowerState& st, const ast::Stmt& body) {
  if (st.label_blocks.empty()) return;  // no goto can reach anything
  // The scan declares the body's names in the function's own context, in
  // a scope it leaves again, so the context is lent rather than copied.
  GotoScan g;
  sema::TypeContext& types = st.fctx->types;
  const std::size_t depth = types.scopes.size();
  g.ps.types = std::move(types);
  sema::push_type_scope(g.ps.types);
  g.walk(body);
  while (g.ps.types.scopes.size() > depth) sema::pop_type_scope(g.ps.types);
  types = std::move(g.ps.types);
  for (const auto& [name, rec] : g.labels) st.label_vla_counts.insert_or_assign(name, rec.first);
  for (const GotoScan::Goto& go : g.gotos) {
    auto it = g.labels.find(go.label);
    if (it == g.labels.end()) continue;
    for (const auto& entry : it->second.second)
      if (std::find(go.path.begin(), go.path.end(), entry) == go.path.end()) {
        st.vla_jump_gotos.push_back(go.pos);
        break;
      }
  }
}

std::optional<ValId> restore_vla_scopes_above(Body& B, std::size_t depth) {
  LowerState& st = B.st;
  std::optional<ValId> last;
  for (std::size_t i = st.vla_scopes.size(); i-- > depth;)
    if (st.vla_scopes[i].saved_sp) {
      ir::emit_restore_sp(st.b, IrOperand::v(*st.vla_scopes[i].saved_sp));
      last = st.vla_scopes[i].saved_sp;
    }
  return last;
}

void lower_goto(Body& B, const ast::GotoStmt& g, const ast::Stmt& s, BlockId target) {
  LowerState& st = B.st;
  const SourceSpan pos{s.loc.line, s.loc.column, s.loc.end_column};
  auto count = st.label_vla_counts.find(g.label.str());
  const bool into_vla = std::find(st.vla_jump_gotos.begin(), st.vla_jump_gotos.end(), pos) !=
                            st.vla_jump_gotos.end() ||
                        (count != st.label_vla_counts.end() && count->second > st.live_vla_count);
  if (into_vla) {
    diag::push_error(*st.sink, st.file, SourceLocation{s.loc.line, s.loc.column, 0},
                     fmt::format("goto '{}' jumps into the scope of a variable-length array "
                                 "(C99 §6.8.6.1)",
                                 g.label));
    ir::set_ret(st.b, std::nullopt);
    return;
  }
  // The scopes the goto shares with its label keep their stack space, up
  // to the declarations the label stands before.
  const std::optional<ValId> restored =
      restore_vla_scopes_above(B, scopes_shared_with_label(B, g.label.str()));
  if (count != st.label_vla_counts.end())
    for (std::size_t i = count->second; i < st.live_vla_count && i < st.vla_sp_marks.size(); ++i)
      if (st.vla_sp_marks[i]) {
        if (st.vla_sp_marks[i] != restored)
          ir::emit_restore_sp(st.b, IrOperand::v(*st.vla_sp_marks[i]));
        break;
      }
  ir::set_jmp(st.b, target);
}

std::size_t scopes_shared_with_label(Body& B, const std::string& label) {
  LowerState& st = B.st;
  auto it = st.label_scope_paths.find(label);
  if (it == st.label_scope_paths.end()) return label_shared_scopes(B, label);
  const auto& path = it->second;
  std::size_t shared = 0;
  while (shared < path.size() && shared < st.scope_path.size() &&
         path[shared] == st.scope_path[shared])
    ++shared;
  return shared;
}

bool saves_stack_above(Body& B, std::size_t depth) {
  for (std::size_t i = depth; i < B.st.vla_scopes.size(); ++i)
    if (B.st.vla_scopes[i].saved_sp) return true;
  return false;
}

}  // namespace cc_core::lower::body
