// Small builders of syntax trees and declarations for the lowering tests,
// standing in for parsed input, and the road from a data case's C text to a
// verified module.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/front_end.hpp"
#include "fs/mem_fs.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"
#include "cc-core/type_table.hpp"
#include "cc-core/types.hpp"

namespace lower_test {

using namespace cc_core;
using namespace cc_core::types;
using ast::Expr;

// The diagnostics as the data cases' expected files hold them, one
// "line:column: severity: text" line each.
inline std::string diagnostic_lines(const DiagnosticSink& sink) {
  std::string out;
  for (const auto& d : sink.records)
    out += fmt::format("{}:{}: {}: {}\n", d.line, d.column, name(d.severity), d.message);
  return out;
}

// A data case's C text lexed and parsed as "t.c" and, when the front end
// reported no error, lowered under `o`; every function must verify.
inline std::optional<IrModule> lower_case_text(const std::string& text,
                                               const lower::LowerOptions& o, DiagnosticSink& sink) {
  auto tokens = lex::lex_text(text, "t.c", sink);
  ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  if (sink.error_count != 0) return std::nullopt;
  IrModule m = lower::lower_translation_unit("t.c", tu.items, tu.functions, o, sink);
  for (const auto& f : m.functions)
    for (const auto& msg : ir_verify::verify_ir(f)) ADD_FAILURE() << f.name << ": " << msg;
  return m;
}

// A data case's C text through the whole front end that -fsyntax-only and
// --ir run, preprocessor included, as "t.c": the diagnostics, and the
// module when there was no error. Every function must verify.
struct Outcome {
  std::vector<CcDiagnostic> records;
  std::optional<IrModule> module;
};

inline Outcome front_end_case(const std::string& text) {
  static const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  DiagnosticSink sink(o);
  Outcome out;
  out.module = lib::front_end_to_module(text, "t.c", o, sink, ctx);
  out.records = sink.records;
  if (out.module)
    for (const auto& f : out.module->functions)
      for (const auto& msg : ir_verify::verify_ir(f)) ADD_FAILURE() << f.name << ": " << msg;
  return out;
}

inline CType t_int() { return int_type(kRankInt, true); }
inline CType t_uint() { return int_type(kRankInt, false); }
inline CType t_long() { return int_type(kRankLong, true); }
inline CType t_short() { return int_type(kRankShort, true); }
inline CType t_char() { return int_type(kRankChar, true); }
inline CType t_uchar() { return int_type(kRankChar, false); }
inline CType t_llong() { return int_type(kRankLongLong, true); }
inline CType t_ullong() { return int_type(kRankLongLong, false); }
inline CType t_ptr(CType t) { return pointer_to(std::move(t)); }
inline CType t_arr(CType t, std::optional<std::uint64_t> n) { return array_of(std::move(t), n); }
inline CType t_const_ptr(CType t) {
  CType p = pointer_to(std::move(t));
  p.as<PointerType>().pointee_const = true;
  return p;
}

inline Member member(std::string name, CType t, std::optional<std::uint64_t> bits = std::nullopt) {
  Member m;
  m.name = std::move(name);
  m.type = std::move(t);
  m.bit_width = bits;
  return m;
}
inline CType t_struct(std::optional<std::string> tag, std::vector<Member> ms) {
  StructType s;
  s.tag = std::move(tag);
  s.members = std::move(ms);
  return CType(std::move(s));
}
inline CType t_union(std::optional<std::string> tag, std::vector<Member> ms) {
  UnionType s;
  s.tag = std::move(tag);
  s.members = std::move(ms);
  return CType(std::move(s));
}

inline Expr lit(std::int64_t v, CType t = t_int()) {
  return Expr(std::move(t), ast::IntLit{v}, {1, 1, 0});
}
inline Expr ch(std::int64_t v) { return Expr(t_int(), ast::CharLit{v}, {1, 1, 0}); }
inline Expr flt(double v, std::uint8_t kind = kDouble) {
  return Expr(float_type(kind), ast::FloatLit{static_cast<ast::FloatKind>(kind), v}, {1, 1, 0});
}
inline Expr str(const std::string& s) {
  ast::StrLit l(ast::StrEncoding::None, std::vector<std::uint8_t>(s.begin(), s.end()));
  return Expr(t_arr(t_char(), s.size() + 1), std::move(l), {1, 1, 0});
}
inline Expr var(std::string n) { return ast::make_expr(ast::VarRef{loose_name(n)}, {1, 1, 0}); }
inline Expr bin(ast::CBinaryOp op, Expr a, Expr b) {
  return ast::make_expr(ast::BinOpExpr{op, std::move(a), std::move(b)}, {1, 1, 0});
}
inline Expr un(ast::UnaryOp op, Expr a) {
  return ast::make_expr(ast::UnOpExpr{op, std::move(a)}, {1, 1, 0});
}
inline Expr addr(Expr a) { return un(ast::UnaryOp::AddrOf, std::move(a)); }
inline Expr neg(Expr a) { return un(ast::UnaryOp::Neg, std::move(a)); }
// The type operands of the trees built here are entries of one table a
// thread, which stands for the unit's and outlives every tree.
inline TypeTable& tree_types() {
  thread_local TypeTable table;
  return table;
}
inline TypeRef type_ref(const CType& t) { return TypeRef(tree_types(), t); }
inline Expr cast(CType t, Expr a) {
  return ast::make_expr(ast::CastExpr{std::move(a), type_ref(t)}, {1, 1, 0});
}
inline Expr index(Expr a, Expr i) {
  return ast::make_expr(ast::IndexExpr{std::move(a), std::move(i)}, {1, 1, 0});
}
inline Expr dot(Expr a, std::string m) {
  return ast::make_expr(ast::MemberExpr{false, std::move(a), loose_name(m)}, {1, 1, 0});
}
inline Expr sizeof_expr(Expr a) {
  return ast::make_expr(ast::SizeofExpr{Box<Expr>(std::move(a))}, {1, 1, 0});
}

struct Item {
  std::vector<ast::Designator> d;
  Expr v;
  Item(Expr e) : v(std::move(e)) {}  // NOLINT: items read like values
  Item(std::vector<ast::Designator> ds, Expr e) : d(std::move(ds)), v(std::move(e)) {}
};
inline ast::Designator at(std::int64_t k) { return ast::IndexDesignator{lit(k)}; }
inline ast::Designator range(std::int64_t lo, std::int64_t hi) {
  return ast::RangeDesignator{lit(lo), lit(hi)};
}
inline ast::Designator field(std::string n) { return ast::FieldDesignator{loose_name(n)}; }
inline Expr braces(std::vector<Item> items, CType t = void_type()) {
  ast::CompoundLitExpr c;
  c.type = type_ref(t);
  for (auto& i : items) c.items.push_back(ast::InitItem{std::move(i.d), std::move(i.v)});
  return ast::make_expr(std::move(c), {1, 1, 0});
}

inline ast::Decl var_decl(std::string name, CType t, std::optional<Expr> init = std::nullopt,
                          StorageClass sc = StorageClass::None, std::uint32_t line = 1) {
  ast::VarDecl v;
  v.name = loose_name(name);
  v.type = type_ref(t);
  v.init = std::move(init);
  v.storage = sc;
  ast::Decl d;
  d.file = "t.c";
  d.line = line;
  d.kind = std::move(v);
  return d;
}
inline ast::Decl const_decl(std::string name, CType t, Expr init, std::uint32_t line = 1) {
  ast::Decl d = var_decl(std::move(name), std::move(t), std::move(init), StorageClass::None, line);
  std::get<ast::VarDecl>(d.kind).is_const = true;
  return d;
}

}  // namespace lower_test
