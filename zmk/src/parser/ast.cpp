/*
 * Turns syntax-tree values into text. BuildError::display gives the one-line message for a user,
 * while the debug overloads give a nested dump of spans, expressions, conditions and statements.
 * Variant nodes go through std::visit to a visitor struct local to the overload, and the visitors
 * call debug again on their children, so the recursion follows the shape of the tree. Sequences
 * are bracketed and joined by one shared helper. No state is kept and the tree is not changed.
 */
#include "zmk/ast.hpp"

#include <fmt/format.h>

#include "fs/file_system.hpp"

namespace zmk {

std::string BuildError::display() const {
  if (file && pos) return fmt::format("{}:{}:{}: error: {}", *file, pos->line, pos->col, message);
  if (file) return fmt::format("{}: error: {}", *file, message);
  if (pos) return fmt::format("<zmk>:{}:{}: error: {}", pos->line, pos->col, message);
  return fmt::format("zmk error: {}", message);
}

// The generic lambda is compiled for each alternative of the variant, so a new expression type
// must have a span member or this stops compiling. The same holds for statements below.
Span BuildExpr::span() const {
  return std::visit([](const auto& e) { return e.span; }, v);
}

Span BuildStmt::span() const {
  return std::visit([](const auto& s) { return s.span; }, v);
}

namespace {

// Names and texts taken from the tree pass through here, so quoting in the dumps is decided in one
// place.
std::string q(const std::string& s) {
  return fs::debug_str(s);
}

// f turns one item into text. Items keep their order: none gives "[]", two give "[a, b]".
template <class T, class F>
std::string list_of(const std::vector<T>& items, F&& f) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += f(items[i]);
  }
  out += "]";
  return out;
}

// Pairs print as "(name, value)" in stored order, and a repeated name is printed again.
std::string named_list(const std::vector<NamedExpr>& items) {
  return list_of(items, [](const NamedExpr& n) { return "(" + q(n.first) + ", " + debug(n.second) + ")"; });
}

std::string stmt_list(const StmtList& body) {
  return list_of(body, [](const BuildStmt& s) { return debug(s); });
}

}  // namespace

std::string debug(const Span& s) {
  return fmt::format("Span {{ line: {}, col: {} }}", s.line, s.col);
}

std::string debug(AssignOp op) {
  switch (op) {
    case AssignOp::Set: return "Set";
    case AssignOp::Append: return "Append";
    case AssignOp::Remove: return "Remove";
  }
  // Reached just for a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new enumerator is left out.
  return "Set";
}

std::string debug(TargetKind kind) {
  switch (kind) {
    case TargetKind::Executable: return "Executable";
    case TargetKind::Library: return "Library";
    case TargetKind::Object: return "Object";
    case TargetKind::Group: return "Group";
  }
  return "Executable";
}

std::string debug(const BuildExpr& e) {
  // One overload per alternative: a variant type without a matching call operator is a compile
  // error at std::visit.
  struct V {
    std::string operator()(const ExprString& x) const { return "String(" + q(x.text) + ", " + debug(x.span) + ")"; }
    std::string operator()(const ExprInt& x) const { return fmt::format("Int({}, {})", x.value, debug(x.span)); }
    std::string operator()(const ExprBool& x) const {
      return fmt::format("Bool({}, {})", x.value ? "true" : "false", debug(x.span));
    }
    std::string operator()(const ExprIdent& x) const { return "Ident(" + q(x.name) + ", " + debug(x.span) + ")"; }
    std::string operator()(const ExprList& x) const {
      return "List(" + list_of(x.items, [](const ListItem& i) { return debug(i); }) + ", " + debug(x.span) + ")";
    }
    std::string operator()(const ExprMap& x) const { return "Map(" + named_list(x.entries) + ", " + debug(x.span) + ")"; }
    std::string operator()(const ExprCall& x) const {
      return "Call(" + q(x.name) + ", " + list_of(x.pos_args, [](const BuildExpr& a) { return debug(a); }) + ", " +
             named_list(x.named_args) + ", " + debug(x.span) + ")";
    }
  };
  return std::visit(V{}, e.v);
}

std::string debug(const ListItem& item) {
  // An absent override block and an empty one stay distinct: the first prints None, the second
  // Some([]).
  std::string ov = item.overrides ? "Some(" + stmt_list(*item.overrides) + ")" : "None";
  return "ListItem { expr: " + debug(item.expr) + ", overrides: " + ov + ", span: " + debug(item.span) + " }";
}

std::string debug(const BuildCondition& c) {
  struct V {
    std::string operator()(const CondEq& x) const { return "Eq(" + q(x.name) + ", " + q(x.value) + ")"; }
    std::string operator()(const CondNe& x) const { return "Ne(" + q(x.name) + ", " + q(x.value) + ")"; }
    std::string operator()(const CondIn& x) const {
      return "In(" + q(x.name) + ", " + list_of(x.values, [](const std::string& s) { return q(s); }) + ")";
    }
    // Operands are dereferenced without a null test, here and in And and Or, so a condition must
    // have its operands set before it is dumped.
    std::string operator()(const CondNot& x) const { return "Not(" + debug(*x.cond) + ")"; }
    std::string operator()(const CondAnd& x) const { return "And(" + debug(*x.left) + ", " + debug(*x.right) + ")"; }
    std::string operator()(const CondOr& x) const { return "Or(" + debug(*x.left) + ", " + debug(*x.right) + ")"; }
    std::string operator()(const CondVar& x) const { return "Var(" + q(x.name) + ")"; }
  };
  return std::visit(V{}, c.v);
}

std::string debug(const BuildStmt& s) {
  struct V {
    // Shared by the statements made of a name and a body. Doubled braces in the format string
    // print as single ones, giving "Project { name: ..., body: [], span: ... }" for an empty body.
    std::string block(const char* variant, const std::string& name, const StmtList& body, Span span) const {
      return fmt::format("{} {{ name: {}, body: {}, span: {} }}", variant, q(name), stmt_list(body), debug(span));
    }
    std::string operator()(const StmtProject& x) const { return block("Project", x.name, x.body, x.span); }
    std::string operator()(const StmtConfig& x) const { return block("Config", x.name, x.body, x.span); }
    std::string operator()(const StmtPlatform& x) const { return block("Platform", x.name, x.body, x.span); }
    std::string operator()(const StmtVar& x) const {
      return fmt::format("Var {{ name: {}, value: {}, span: {} }}", q(x.name), debug(x.value), debug(x.span));
    }
    std::string operator()(const StmtImport& x) const {
      return fmt::format("Import {{ path: {}, span: {} }}", q(x.path), debug(x.span));
    }
    std::string operator()(const StmtWhen& x) const {
      return fmt::format("When {{ cond: {}, body: {}, span: {} }}", debug(x.cond), stmt_list(x.body), debug(x.span));
    }
    std::string operator()(const StmtTarget& x) const {
      return fmt::format("Target {{ kind: {}, id: {}, body: {}, span: {} }}", debug(x.kind), q(x.id),
                         stmt_list(x.body), debug(x.span));
    }
    // Shared by the three file actions, whose fields are the same; the variant name alone tells
    // them apart in the dump.
    std::string action(const char* variant, const std::vector<NamedExpr>& args, Span span) const {
      return fmt::format("{} {{ args: {}, span: {} }}", variant, named_list(args), debug(span));
    }
    std::string operator()(const StmtConfigureFile& x) const { return action("ConfigureFile", x.args, x.span); }
    std::string operator()(const StmtCopyFiles& x) const { return action("CopyFiles", x.args, x.span); }
    std::string operator()(const StmtWriteFile& x) const { return action("WriteFile", x.args, x.span); }
    std::string operator()(const StmtAssign& x) const {
      return fmt::format("Assign {{ key: {}, op: {}, value: {}, span: {} }}", q(x.key), debug(x.op), debug(x.value),
                         debug(x.span));
    }
  };
  return std::visit(V{}, s.v);
}

std::string debug(const StmtList& list) {
  return stmt_list(list);
}

}  // namespace zmk
