// Block-scope declarations: static locals and the binding of local names.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "cc-core/ir/strings.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/lower/static_data.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/sema.hpp"

namespace cc_core::lower {

using namespace types;

std::string static_local_symbol(const std::string& function,
                                const std::vector<std::uint32_t>& scope_path, std::uint32_t line,
                                const std::string& name) {
  // Written into a buffer of room enough (on the stack when it fits) and
  // taken at its length: one is made for every static local of a unit, and
  // the IR keeps it.
  const std::size_t room = 48 + function.size() + name.size() + 11 * scope_path.size();
  char on_stack[256];
  std::string on_heap;
  if (room > sizeof on_stack) on_heap.resize(room);
  char* const start = room > sizeof on_stack ? on_heap.data() : on_stack;
  char* p = start;
  auto text = [&](std::string_view t) {
    std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  auto number = [&](std::uint64_t v) { p = std::to_chars(p, start + room, v).ptr; };
  text("__tu_s");
  number(function.size());
  *p++ = '_';
  text(function);
  *p++ = '_';
  if (scope_path.empty()) *p++ = '0';
  for (std::size_t i = 0; i < scope_path.size(); ++i) {
    if (i) *p++ = '_';
    number(scope_path[i]);
  }
  *p++ = '_';
  number(line);
  *p++ = '_';
  text(name);
  return std::string(start, p);
}

bool in_body_block(const LowerState& st) {
  return st.vla_scopes.size() == 1 && st.def &&
         st.scope_owners.front() == std::get_if<ast::BlockStmt>(&st.def->body.kind);
}

void bind_local(LowerState& st, Name name, ValId v) {
  // The handle answers its number without comparing spellings.
  const NameId id = st.locals.recall(name);
  if (!st.vla_scopes.empty() && !in_body_block(st)) {
    const ValId* old = st.locals.get(id);
    st.vla_scopes.back().locals_undo.emplace_back(
        id, old ? std::optional<ValId>(*old) : std::nullopt);
  }
  st.locals.insert_or_assign_id(id, v);
}

void lower_static_local(LowerState& st, const ast::LocalDecl& d) {
  const auto* v = std::get_if<ast::VarDecl>(&d.kind);
  if (!v || v->name.empty() || v->storage != StorageClass::Static) return;
  sema::TypeContext& ctx = st.fctx->types;
  sema::register_type_tags(ctx, v->type);
  const bool is_const = sema::lvalue_const(ctx, v->type, v->is_const);
  const bool is_volatile = v->is_volatile || sema::is_volatile_qualified(ctx, v->type);
  CType expanded = sema::declare_object_expanded(ctx, v->ref(), v->type);
  CType rt = sema::resolve_type(ctx, v->type);
  const ast::Expr* init = d.init ? &*d.init : v->init ? &*v->init : nullptr;

  const std::string local = v->name.str();
  // The symbol is made of the function, the scope path, the line and the
  // name alone: a declaration lowered again is given the same one. The
  // unit's record of the names made keeps the symbol itself (nothing else
  // enters that record while this declaration is lowered).
  const auto [made, first] = st.seen->names.insert(
      static_local_symbol(st.fn_name, st.scope_path, d.line, local));
  const std::string& symbol = *made;
  sema::declare_static_local_expanded(ctx, v->ref(), symbol, expanded);
  if (is_const && init) {
    std::optional<sema::NamedConstant> value;
    if (!is_volatile) value = named_constant_value(v->type, *init, ctx);
    sema::record_named_constant(ctx, local, value);
  }

  std::optional<std::uint32_t> encoded_size;
  // A check keeps no globals: the first lowering of the declaration still
  // reports what its size and initializer give, and makes its literals.
  const bool keep_global = !st.b.checking;
  if (first) {
    std::uint32_t align = std::max(sema::type_align(ctx, rt), v->attrs().aligned.value_or(1));
    IrGlobal g;
    if (keep_global) g.name = symbol;
    g.align = std::max<std::uint32_t>(align, 1);
    g.line = d.line;
    g.external = false;
    g.is_volatile = is_volatile;
    g.read_only = is_const;
    const bool refused = refused_array_size(rt, ctx);
    if (refused) {
      HashSet<std::string> visited;
      check_array_sizes(rt, ctx, decl_file(d, st.file), d.line, local, *st.sink, visited);
    }
    if (init && !refused) {
      std::uint32_t counter = compound_literals_so_far(*st.seen, *st.globals);
      StaticSink sink{st.strings, st.globals, st.unit_tag, &counter};
      // A check needs only the length of the bytes (and the literals they
      // make); the bytes themselves go with the global it does not keep.
      if (!keep_global) {
        encoded_size = static_data_size(*init, rt, ctx, sink);
      } else if (auto sd = build_static_data(*init, rt, ctx, sink)) {
        encoded_size = static_cast<std::uint32_t>(sd->bytes.size());
        g.init = std::move(sd->bytes);
        g.relocs = std::move(sd->relocs);
      }
      if (!encoded_size) {
        // An initializer the encoder cannot write is refused, never left
        // as zero bytes.
        diag::push_error(*st.sink, decl_file(d, st.file), SourceLocation{d.line, 1, 0},
                         "initializer element is not constant (C99 §6.6p6)");
      }
    }
    // The elements of a flexible array member lie past the type's size.
    std::uint32_t size = refused ? 1 : sema::type_size(ctx, rt);
    if (!refused && encoded_size) size = std::max(size, *encoded_size);
    if (size == 0 && !encoded_size) size = 1;
    g.size = size;
    if (keep_global) {
      st.globals->push_back(std::move(g));
      // Its name is in the record already: the next body need not add it.
      if (st.seen->named + 1 == st.globals->size()) st.seen->named = st.globals->size();
    }
  } else if (init && !refused_array_size(rt, ctx)) {
    if (auto b = encode_static_init(*init, rt, ctx))
      encoded_size = static_cast<std::uint32_t>(b->size());
  }

  // An array the initializer gave its length is declared again with it;
  // any other type stands as declared above.
  std::optional<CType> recorded;
  if (auto* a = rt.get_if<ArrayType>(); a && !a->length && encoded_size) {
    std::uint32_t es = sema::type_size(ctx, *a->element);
    if (es != 0) {
      recorded = array_of(*a->element, *encoded_size / es);
      sema::declare_object(ctx, v->ref(), *recorded);
      sema::record_static_local(ctx, local, symbol, *recorded);
    }
  }
  // After a jump the current block takes no code, yet the name may be used
  // past a later label: the address is then taken in the entry block (by
  // a builder that keeps instructions).
  const ValId addr = ir::new_value(st.b, IrType::Ptr);
  if (!st.b.checking) {
    inst::GlobalAddr global_addr{addr, symbol};
    if (std::holds_alternative<term::Unreachable>(st.b.blocks[st.b.current].term))
      ir::emit_inst(st.b, std::move(global_addr));
    else
      ir::emit_entry_inst(st.b, std::move(global_addr));
  }
  bind_local(st, v->name, addr);

  // The type as declared was expanded when it was first declared.
  scope::ScopeEntry e{v->attrs().aligned,
                      recorded ? sema::expand_type(ctx, *recorded) : std::move(expanded), false,
                      is_volatile, is_const, StorageClass::Static};
  scope::insert(st.fctx->names, v->ref(), std::move(e));
}

}  // namespace cc_core::lower
