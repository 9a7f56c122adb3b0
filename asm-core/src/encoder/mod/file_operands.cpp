// File-size operands: the names a statement hands to the file-size
// operator are looked up along the include search before the statement
// runs, so that the evaluation, which never touches files, reads the sizes
// from the pass state's cache.
//
// The cache is shared with the definition sites captured earlier; it is
// copied before a refresh whenever anything else holds it, so a site keeps
// the answers it saw where it stood.
#include "asm-core/file_operands.hpp"

#include <algorithm>
#include <boost/container/small_vector.hpp>

#include "asm-core/directives.hpp"
#include "asm-core/source.hpp"
#include "fs/file_system.hpp"

namespace asm_core::encoder {
namespace {

void collect_expr(const AsmExpr* root, std::vector<std::string>& names) {
  if (!root) return;
  // A few levels stay on the stack; most trees are a leaf or two.
  boost::container::small_vector<const AsmExpr*, 16> stack{root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    if (e->kind == ExprKind::BuiltinName && e->func == BuiltinFunc::Filesize) {
      names.emplace_back(e->name);
      continue;
    }
    if (e->right) stack.push_back(e->right.get());
    if (e->left) stack.push_back(e->left.get());
  }
}

bool is_expression_condition(const Condition& c) {
  return c.tag >= cond_tag::kZero && c.tag <= cond_tag::kNonPositive;
}

// Whether a statement of this kind has operands that may name a file.
bool may_name_files(std::uint8_t kind) {
  switch (kind) {
    case stmt_kind::kDataConstants:
    case stmt_kind::kAssert:
    case stmt_kind::kInit:
    case stmt_kind::kDefineStorage:
    case stmt_kind::kEquate:
    case stmt_kind::kSet:
    case stmt_kind::kDefineConstantBlock:
    case stmt_kind::kAlign:
    case stmt_kind::kRept:
    case stmt_kind::kRepeatUntil:
    case stmt_kind::kWhile:
    case stmt_kind::kConditional:
      return true;
    default:
      return false;
  }
}

}  // namespace

void collect_file_names(const AsmStatement& statement, std::vector<std::string>& names) {
  if (!may_name_files(statement.kind)) return;  // no walk
  // A data line holds no body, and most hold no expression.
  if (statement.kind == stmt_kind::kDataConstants) {
    for (const DataList::Kept& k : statement.data().kept()) collect_expr(&k.expr, names);
    return;
  }
  // Statements in source order; bodies are entered after their heads.
  boost::container::small_vector<const AsmStatement*, 8> stack{&statement};
  auto push_list = [&](const std::vector<AsmStatement>& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
  };
  while (!stack.empty()) {
    const AsmStatement& s = *stack.back();
    stack.pop_back();
    switch (s.kind) {
      case stmt_kind::kDataConstants:
        for (const DataList::Kept& k : s.data().kept()) collect_expr(&k.expr, names);
        break;
      case stmt_kind::kAssert:
        for (const AsmExpr& e : s.extra().items) collect_expr(&e, names);
        break;
      case stmt_kind::kInit:
        for (const InitItem& i : s.extra().init_items) collect_expr(&i.value, names);
        break;
      case stmt_kind::kDefineStorage:
      case stmt_kind::kEquate:
      case stmt_kind::kSet:
        collect_expr(s.value().get(), names);
        break;
      case stmt_kind::kDefineConstantBlock:
      case stmt_kind::kAlign:
        collect_expr(s.value().get(), names);
        collect_expr(s.extra().value2.get(), names);
        break;
      case stmt_kind::kRept:
      case stmt_kind::kRepeatUntil:
      case stmt_kind::kWhile:
        collect_expr(s.value().get(), names);
        push_list(s.extra().body);
        break;
      case stmt_kind::kConditional:
        if (is_expression_condition(s.extra().condition))
          collect_expr(s.extra().condition.expr.get(), names);
        push_list(s.extra().else_body);
        push_list(s.extra().body);
        break;
      default:
        break;
    }
  }
}

void refresh_file_sizes(fs::FileSystem& fs, std::string_view current_file,
                        const std::vector<std::pair<std::string, std::uint8_t>>& base_dirs,
                        const std::vector<std::pair<std::string, std::uint8_t>>& dirs,
                        const std::vector<std::string>& names,
                        std::shared_ptr<FileSizeCache>& cache) {
  auto parent = lib::directory_of(current_file);
  const std::string base = parent && !parent->empty() ? *parent : std::string(".");
  if (!cache) {
    cache = std::make_shared<FileSizeCache>();
  } else if (cache.use_count() > 1) {
    cache = std::make_shared<FileSizeCache>(*cache);
  }
  std::vector<std::string> search;
  search.reserve(base_dirs.size() + dirs.size());
  for (const auto& [d, flag] : base_dirs) search.push_back(d);
  for (const auto& [d, flag] : dirs) {
    if (std::find(search.begin(), search.end(), d) == search.end()) search.push_back(d);
  }
  for (const std::string& name : names) {
    std::optional<std::uint64_t> size;
    if (auto path = lib::find_include_file(fs, base, search, {}, lib::normalize_separators(name))) {
      if (auto meta = fs.metadata(*path); meta.ok()) size = meta.value().len;
    }
    if (size) {
      (*cache)[name] = *size;
    } else {
      cache->erase(name);
    }
  }
}

namespace {

// The statements from the first that may name a file on; kept apart so
// that the common case, no such statement, stays a short loop.
[[gnu::noinline]] void resolve_from(PassState& state, const AsmStatement* statements,
                                    std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) collect_file_names(statements[i], names);
  if (names.empty()) return;
  refresh_file_sizes(*state.inputs.fs, state.inputs.current_file_name, state.base_include_dirs,
                     state.include_dirs, names, state.file_sizes);
}

}  // namespace

void resolve_file_operands(PassState& state, const AsmStatement* statements, std::size_t count) {
  if (!state.inputs.fs) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (may_name_files(statements[i].kind)) {
      resolve_from(state, statements + i, count - i);
      return;
    }
  }
}

}  // namespace asm_core::encoder
