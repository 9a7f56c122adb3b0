// Functions whose body is assembly (VBCC's `= "..."` and Pure C's opcode
// words) become ordinary always-inlined static functions whose body is one
// volatile GNU asm statement binding each parameter to its register: data
// values in D0-D2, pointers in A0-A1, the result in D0, A0 or FP0. Nothing
// is passed on the stack, so what does not fit is reported.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "cc-core/reg_name.hpp"
#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::AsmOperand;
using ast::Expr;
using ast::SourceLoc;
using ast::Stmt;
using cc_core::Box;
using types::TypeTag;

namespace {

std::string lower_ascii(std::string_view t) {
  std::string r(t);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool data_class(const CType& t) {
  if (t.is(TypeTag::Bool) || t.is(TypeTag::Enum)) return true;
  const auto* i = t.get_if<types::IntType>();
  return i && i->rank <= types::kRankLong;
}

}  // namespace

ast::Expr clone_expr(const ast::Expr& expr) {
  return expr;
}
ast::Stmt clone_stmt(const ast::Stmt& stmt) {
  return stmt;
}

void build_register_asm_function(ParserState& s, std::string name, CType type, std::uint8_t conv,
                                 std::string text, std::string_view kind, RegAsmAttrs attrs,
                                 SourceLoc pos, std::uint32_t line) {
  const auto* fn = type.get_if<types::FunctionType>();
  if (!fn) return;
  SourceLocation at{line, 1, 0};
  auto report = [&](std::string msg) { diag::push_error(s.diags, s.file, at, std::move(msg)); };

  ast::FunctionDef def;
  def.name = s.name_of(name);
  std::vector<std::vector<Expr>> bounds = std::move(s.param_vla_bounds);
  s.param_vla_bounds.clear();
  bounds.resize(fn->params.size());
  for (std::size_t i = 0; i < fn->params.size(); ++i) {
    const types::Param& p = fn->params[i];
    ast::ParamDecl d;
    d.name = s.name_of(p.name && !p.name->empty() ? *p.name : fmt::format("__arg{}", i));
    d.vla_bounds = std::move(bounds[i]);
    d.reg = p.reg;
    d.type = s.type_ref(p.type);
    d.is_const = p.is_const;
    d.is_volatile = p.is_volatile;
    d.is_restrict = p.is_restrict;
    d.array_const = p.array_const;
    d.array_volatile = p.array_volatile;
    d.array_restrict = p.array_restrict;
    def.params.push_back(std::move(d));
  }
  if (conv == kConvStdargs || fn->variadic)
    report(
        fmt::format("{} '{}' cannot use stack parameter passing (cdecl/stdargs or variadic '...')",
                    kind, name));

  bool d_used[3] = {false, false, false};
  bool a_used[2] = {false, false};
  for (const auto& p : def.params) {
    if (!p.reg) continue;
    codegen::RegName r = codegen::parse_reg_name(*p.reg);
    if (r.bank == codegen::RegBank::Data && r.number < 3) d_used[r.number] = true;
    if (r.bank == codegen::RegBank::Address && r.number < 2) a_used[r.number] = true;
  }

  std::vector<AsmOperand> inputs;
  for (const auto& p : def.params) {
    std::string constraint;
    if (p.reg) {
      constraint = "{" + lower_ascii(*p.reg) + "}";
    } else {
      CType t = resolve_typedef_type(s, p.type);
      if (t.is(TypeTag::Pointer) || t.is(TypeTag::Array) || t.is(TypeTag::Vla) ||
          t.is(TypeTag::Function)) {
        constraint = "a";
        for (int k = 0; k < 2; ++k)
          if (!a_used[k]) {
            a_used[k] = true;
            constraint = fmt::format("{{a{}}}", k);
            break;
          }
        if (constraint == "a")
          report(
              fmt::format("{} '{}' parameter '{}' overflows the A0-A1 pointer register set; "
                          "stack-passed arguments are not supported without an explicit "
                          "__reg(...) hint",
                          kind, name, p.name));
      } else if (data_class(t)) {
        constraint = "d";
        for (int k = 0; k < 3; ++k)
          if (!d_used[k]) {
            d_used[k] = true;
            constraint = fmt::format("{{d{}}}", k);
            break;
          }
        if (constraint == "d")
          report(
              fmt::format("{} '{}' parameter '{}' overflows the D0-D2 data register set; "
                          "stack-passed arguments are not supported without an explicit "
                          "__reg(...) hint",
                          kind, name, p.name));
      } else {
        constraint = "d";
        report(fmt::format("{} '{}' parameter '{}' of type '{}' cannot be passed in D0-D2 or A0-A1",
                           kind, name, p.name, types::format_type(t)));
      }
    }
    inputs.push_back(
        AsmOperand{std::move(constraint), Expr(p.type, ast::VarRef{p.name}, pos), std::nullopt});
  }

  std::vector<std::string> clobbers = {"d0", "d1", "d2", "a0", "a1", "a2", "cc"};
  for (const auto& p : def.params) {
    if (!p.reg) continue;
    std::string r = lower_ascii(*p.reg);
    if (std::find(clobbers.begin(), clobbers.end(), r) == clobbers.end())
      clobbers.push_back(std::move(r));
  }

  ast::AsmStmt asm_stmt;
  asm_stmt->template_text = std::move(text);
  asm_stmt->inputs = std::move(inputs);
  asm_stmt->clobbers = std::move(clobbers);
  asm_stmt->is_volatile = true;

  const CType& ret = *fn->ret;
  CType rt = resolve_typedef_type(s, ret);
  std::vector<ast::BlockItem> items;
  if (rt.is(TypeTag::Void)) {
    items.emplace_back(ast::make_stmt(std::move(asm_stmt), pos));
  } else {
    std::string out;
    if (data_class(rt))
      out = "=d{d0}";
    else if (rt.is(TypeTag::Float))
      out = "=f{fp0}";
    else if (rt.is(TypeTag::Pointer) || rt.is(TypeTag::Array) || rt.is(TypeTag::Function))
      out = "=a{a0}";
    else {
      out = "=d{d0}";
      report(fmt::format("{} '{}' return type '{}' is not returned in D0 or A0", kind, name,
                         types::format_type(rt)));
    }
    ast::LocalDecl ret_decl;
    ret_decl.file = s.file;
    ret_decl.line = pos.line;
    const Name v_name = s.name_of("__ret");
    ast::VarDecl v;
    v.name = v_name;
    v.type = s.type_ref(ret);
    v.storage = types::StorageClass::Auto;
    ret_decl.kind = std::move(v);
    std::vector<ast::LocalDecl> group;
    group.push_back(std::move(ret_decl));
    items.emplace_back(std::move(group));
    asm_stmt->outputs.push_back(
        AsmOperand{out, Expr(ret, ast::VarRef{v_name}, pos), std::nullopt});
    items.emplace_back(ast::make_stmt(std::move(asm_stmt), pos));
    items.emplace_back(
        ast::make_stmt(ast::ReturnStmt{ast::make_expr(ast::VarRef{v_name}, pos)}, pos));
  }

  def.file = s.file;
  def.return_type = s.type_ref(ret);
  def.body = ast::make_stmt(ast::BlockStmt{std::move(items)}, pos);
  def.line = line;
  def.variadic = fn->variadic;
  def.saveds = false;
  def.internal = true;
  def.inline_definition = true;
  def.gnu_inline = true;
  def.attr_box.set(ast::DeclAttrs{std::move(attrs.section), std::move(attrs.visibility),
                                  std::nullopt, attrs.noreturn, attrs.returns_twice, attrs.weak,
                                  true, attrs.noinline, attrs.flatten});
  def.conv = conv;
  s.functions.push_back(std::move(def));
}

}  // namespace cc_core::parse
