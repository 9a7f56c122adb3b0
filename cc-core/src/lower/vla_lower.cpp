// Variable-length arrays and the stack scopes around them: the stack
// pointer each block saves before its first VLA, and its restoration on
// every way out of the block (falling off its end, break, continue, goto,
// return).
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "lower/body.hpp"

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
            if (!out.contains(k.name)) {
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

void set_vla_info(Body& B, const std::string& name, std::optional<VlaInfo> info) {
  LowerState& st = B.st;
  std::optional<VlaInfo> old;
  if (auto it = st.vla_info.find(name); it != st.vla_info.end()) old = it->second;
  if (info)
    st.vla_info.insert_or_assign(name, std::move(*info));
  else
    st.vla_info.erase(name);
  if (!st.vla_scopes.empty()) st.vla_scopes.back().vla_undo.emplace_back(name, std::move(old));
}

// The run-time dimensions of a variably modified array type (outermost
// first) with its innermost element size and byte size: each variable
// level takes the next bound expression, evaluated now as an int.
std::optional<VlaInfo> vla_size(Body& B, const types::CType& type,
                                const std::vector<ast::Expr>& bounds) {
  using namespace types;
  VlaInfo info;
  std::size_t next = 0;
  CType cur = sema::resolve_type(ctx(B), type);
  for (;;) {
    if (auto* a = cur.get_if<ArrayType>()) {
      info.dims.push_back(IrOperand::c(static_cast<std::int64_t>(a->length.value_or(0))));
      CType e = *a->element;
      cur = std::move(e);
    } else if (auto* v = cur.get_if<VlaType>()) {
      if (next >= bounds.size()) return std::nullopt;
      info.dims.push_back(lower_expr_to(B, bounds[next++], IrType::I32));
      CType e = *v->element;
      cur = std::move(e);
    } else {
      info.element_size = std::max<std::uint32_t>(sema::type_size(ctx(B), cur), 1);
      break;
    }
  }
  IrOperand total = IrOperand::c(info.element_size);
  std::size_t first = 0;
  if (info.element_size == 1 && !info.dims.empty()) {
    total = info.dims[0];
    first = 1;
  }
  for (std::size_t i = first; i < info.dims.size(); ++i)
    total = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Mul, IrType::I32, total, info.dims[i]));
  info.total = total;
  return info;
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
      diag::push_error(*st.sink, d.file.empty() ? st.file : d.file, SourceLocation{0, 0, 0},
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
    fix_constant_vla_dims(fv.type, values);
    fixed.array_bounds.clear();
    fixed.vla_bounds.clear();
    lower_local_decl(B, fixed);
    return;
  }
  ++st.live_vla_count;
  if (d.init || v.init)
    diag::push_error(*st.sink, st.file, SourceLocation{d.line, 1, 0},
                     fmt::format("'{}': a variable-length array may not be initialized "
                                 "(C99 §6.7.8p3)",
                                 v.name));
  if (v.storage == types::StorageClass::Static || v.storage == types::StorageClass::Extern) {
    diag::push_error(*st.sink, d.file.empty() ? st.file : d.file, SourceLocation{0, 0, 0},
                     fmt::format("'{}': variable-length array may not have static or extern "
                                 "storage duration (C99 §6.7.1p5)",
                                 v.name));
    return;
  }
  ValId mem;
  std::optional<VlaInfo> info;
  if (reached) {
    ensure_sp_saved(B);
    info = vla_size(B, v.type, d.array_bounds);
    if (!info) return;
    mem = ir::emit_dynalloca(st.b, info->total);
  } else {
    // Code after a jump allocates nothing and evaluates no bound; the name
    // still denotes an (empty) array for the code after a later label.
    info.emplace();
    types::CType cur = sema::resolve_type(ctx(B), v.type);
    while (cur.is(types::TypeTag::Array) || cur.is(types::TypeTag::Vla)) {
      info->dims.push_back(IrOperand::c(0));
      types::CType e = cur.is(types::TypeTag::Array) ? *cur.as<types::ArrayType>().element
                                                     : *cur.as<types::VlaType>().element;
      cur = std::move(e);
    }
    info->element_size = std::max<std::uint32_t>(sema::type_size(ctx(B), cur), 1);
    mem = ir::new_value(st.b, IrType::Ptr);
    st.b.blocks[0].insts.push_back(
        inst::Cast{mem, IrCastKind::IntToPtr, IrType::I32, IrType::Ptr, IrOperand::c(0)});
    st.b.blocks[0].lines.push_back(0);
  }
  bind_local(st, v.name, mem);
  set_vla_info(B, v.name, std::move(info));
  sema::TypeContext& c = ctx(B);
  sema::declare_object(c, v.name, sema::expand_type(c, v.type));
  scope::ScopeEntry e;
  e.type = sema::expand_type(c, v.type);
  e.is_volatile = v.is_volatile || sema::is_volatile_qualified(c, v.type);
  e.is_const = v.is_const || sema::is_const_qualified(c, v.type);
  e.storage = v.storage;
  scope::insert(st.fctx->names, v.name, std::move(e));
}

void close_vla_scope(Body& B, VlaScope& sc) {
  LowerState& st = B.st;
  if (sc.saved_sp && block_open(B)) ir::emit_restore_sp(st.b, IrOperand::v(*sc.saved_sp));
  for (auto it = sc.vla_undo.rbegin(); it != sc.vla_undo.rend(); ++it) {
    if (it->second)
      st.vla_info.insert_or_assign(it->first, *it->second);
    else
      st.vla_info.erase(it->first);
  }
}

namespace {

// The VLA object an lvalue of subscripts on a name reaches, with the
// number of subscripts.
const VlaInfo* vla_under(Body& B, const ast::Expr& e, std::size_t& levels) {
  levels = 0;
  const ast::Expr* cur = &e;
  while (const auto* x = std::get_if<ast::IndexExpr>(&cur->kind)) {
    ++levels;
    cur = &*x->base;
  }
  const auto* var = std::get_if<ast::VarRef>(&cur->kind);
  if (!var || !B.st.locals.contains(var->name)) return nullptr;
  auto it = B.st.vla_info.find(var->name);
  if (it == B.st.vla_info.end() || levels > it->second.dims.size()) return nullptr;
  return &it->second;
}

// The byte size of what `levels` subscripts leave of a VLA object.
IrOperand size_below(Body& B, const VlaInfo& info, std::size_t levels) {
  if (levels == 0) return info.total;
  IrOperand total = IrOperand::c(info.element_size);
  for (std::size_t i = levels; i < info.dims.size(); ++i)
    total = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Mul, IrType::I32, total, info.dims[i]));
  return total;
}

}  // namespace

std::optional<IrOperand> vla_object_size(Body& B, const ast::Expr& e) {
  std::size_t levels = 0;
  const VlaInfo* info = vla_under(B, e, levels);
  if (!info) return std::nullopt;
  return size_below(B, *info, levels);
}

std::optional<IrOperand> vla_element_stride(Body& B, const ast::Expr& base) {
  std::size_t levels = 0;
  const VlaInfo* info = vla_under(B, base, levels);
  if (!info || levels + 1 > info->dims.size()) return std::nullopt;
  return size_below(B, *info, levels + 1);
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
        labels.insert_or_assign(l->name, std::make_pair(path.size(), path));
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
            gotos.push_back(Goto{k.label, path,
                                 SourceSpan{cur->loc.line, cur->loc.column, cur->loc.end_column}});
          }
        },
        cur->kind);
  }
};

}  // namespace

void scan_goto_scopes(LowerState& st, const ast::Stmt& body) {
  if (st.label_blocks.empty()) return;  // no goto can reach anything
  GotoScan g;
  g.ps.types = st.fctx->types;
  g.walk(body);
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

void restore_vla_scopes_above(Body& B, std::size_t depth) {
  LowerState& st = B.st;
  for (std::size_t i = st.vla_scopes.size(); i-- > depth;)
    if (st.vla_scopes[i].saved_sp)
      ir::emit_restore_sp(st.b, IrOperand::v(*st.vla_scopes[i].saved_sp));
}

void lower_goto(Body& B, const ast::GotoStmt& g, const ast::Stmt& s, BlockId target) {
  LowerState& st = B.st;
  const SourceSpan pos{s.loc.line, s.loc.column, s.loc.end_column};
  auto count = st.label_vla_counts.find(g.label);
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
  // The scopes the goto shares with its label keep their stack space.
  std::size_t shared = 0;
  if (auto it = st.label_scope_paths.find(g.label); it != st.label_scope_paths.end()) {
    const auto& path = it->second;
    while (shared < path.size() && shared < st.scope_path.size() &&
           path[shared] == st.scope_path[shared])
      ++shared;
  } else {
    shared = label_shared_scopes(B, g.label);
  }
  restore_vla_scopes_above(B, shared);
  ir::set_jmp(st.b, target);
}

}  // namespace cc_core::lower::body
