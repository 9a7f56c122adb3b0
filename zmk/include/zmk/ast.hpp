// The syntax tree of a build file: statements, expressions, list items and
// `when` conditions, each with the position of its first token, and their
// one-line debug rendering. The rendering is an identity: the names of
// parameterised dependency variants are made from it, so its text must not
// change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zmk/build_error.hpp"
#include "zmk/records.hpp"

namespace zmk {

// A copyable owning pointer: copies copy the pointee.
template <class T>
class Box {
 public:
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

struct BuildExpr;
struct BuildStmt;
struct ListItem;

using NamedExpr = std::pair<std::string, BuildExpr>;

struct ExprString {
  std::string text;
  Span span;
};
struct ExprInt {
  std::int64_t value = 0;
  Span span;
};
struct ExprBool {
  bool value = false;
  Span span;
};
struct ExprIdent {
  std::string name;
  Span span;
};
struct ExprList {
  std::vector<ListItem> items;
  Span span;
};
struct ExprMap {
  std::vector<NamedExpr> entries;
  Span span;
};
struct ExprCall {
  std::string name;
  std::vector<BuildExpr> pos_args;
  std::vector<NamedExpr> named_args;
  Span span;
};

struct BuildExpr {
  std::variant<ExprString, ExprInt, ExprBool, ExprIdent, ExprList, ExprMap, ExprCall> v;
  Span span() const;
};

struct ListItem {
  BuildExpr expr;
  std::optional<std::vector<BuildStmt>> overrides;
  Span span;
};

struct BuildCondition;
struct CondEq {
  std::string name;
  std::string value;
};
struct CondNe {
  std::string name;
  std::string value;
};
struct CondIn {
  std::string name;
  std::vector<std::string> values;
};
struct CondNot {
  Box<BuildCondition> cond;
};
struct CondAnd {
  Box<BuildCondition> left;
  Box<BuildCondition> right;
};
struct CondOr {
  Box<BuildCondition> left;
  Box<BuildCondition> right;
};
struct CondVar {
  std::string name;
};
struct BuildCondition {
  std::variant<CondEq, CondNe, CondIn, CondNot, CondAnd, CondOr, CondVar> v;
};

using StmtList = std::vector<BuildStmt>;

struct StmtProject {
  std::string name;
  StmtList body;
  Span span;
};
struct StmtVar {
  std::string name;
  BuildExpr value;
  Span span;
};
struct StmtImport {
  std::string path;
  Span span;
};
struct StmtConfig {
  std::string name;
  StmtList body;
  Span span;
};
struct StmtPlatform {
  std::string name;
  StmtList body;
  Span span;
};
struct StmtWhen {
  BuildCondition cond;
  StmtList body;
  Span span;
};
struct StmtTarget {
  TargetKind kind = TargetKind::Executable;
  std::string id;
  StmtList body;
  Span span;
};
struct StmtConfigureFile {
  std::vector<NamedExpr> args;
  Span span;
};
struct StmtCopyFiles {
  std::vector<NamedExpr> args;
  Span span;
};
struct StmtWriteFile {
  std::vector<NamedExpr> args;
  Span span;
};
struct StmtAssign {
  std::string key;
  AssignOp op = AssignOp::Set;
  BuildExpr value;
  Span span;
};

struct BuildStmt {
  std::variant<StmtProject, StmtVar, StmtImport, StmtConfig, StmtPlatform, StmtWhen, StmtTarget,
               StmtConfigureFile, StmtCopyFiles, StmtWriteFile, StmtAssign>
      v;
  Span span() const;
};

// The one-line debug rendering: `Assign { key: "opt", op: Set, value:
// Int(2, Span { line: 3, col: 11 }), span: Span { line: 3, col: 5 } }`.
std::string debug(const Span& s);
std::string debug(AssignOp op);
std::string debug(TargetKind kind);
std::string debug(const BuildExpr& e);
std::string debug(const ListItem& item);
std::string debug(const BuildCondition& c);
std::string debug(const BuildStmt& s);
std::string debug(const StmtList& list);

}  // namespace zmk
