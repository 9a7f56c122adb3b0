// The shared string-variable state: its lock with the poisoned mark, the
// key rules, the lookups and the parse-time declarations.
#include <cctype>

#include "asm-core/setstr_state.hpp"

namespace asm_core {
namespace parser {
namespace {

void upper_into(std::string& out, std::string_view text) {
  // The cast matters: std::toupper is undefined for a negative char, which bytes above 127 can be.
  for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Scope "main" and name "buf" give "MAIN .BUF". The blank keeps this apart from the plain key of a
// name written main.buf, which is "MAIN.BUF".
std::string local_key(std::string_view scope, std::string_view rest) {
  std::string k;
  k.reserve(scope.size() + rest.size() + 2);
  upper_into(k, scope);
  k += " .";
  upper_into(k, rest);
  return k;
}

}  // namespace

// The lock is taken before the poisoned mark is read, and the count of exceptions in flight is
// kept for the destructor to compare with.
SetstrGuard::SetstrGuard(SharedState& state)
    : state_(state), lock_(state.mutex), exceptions_(std::uncaught_exceptions()) {
  if (state_.poisoned.load(std::memory_order_relaxed)) state_.poisoned_seen.store(true);
}

SetstrGuard::~SetstrGuard() {
  // A higher count than at construction means the guard is being unwound by a new exception, so
  // the state may be half changed. The mark is set while the mutex is still held, since lock_ is
  // destroyed after this body.
  if (std::uncaught_exceptions() > exceptions_) state_.poisoned.store(true);
}

SetstrGuard lock_setstr_state(SharedState& state) {
  return SetstrGuard(state);
}

SharedStateHandle new_setstr_cell() {
  return std::make_shared<SharedState>();
}

// Copies both maps under the lock into a cell with its own mutex and marks. Null stands for
// "nothing declared" as well as for a null cell, so callers must accept it.
SharedStateHandle snapshot_string_vars(const SharedStateHandle& cell) {
  if (!cell) return nullptr;
  SetstrGuard g(*cell);
  if (cell->string_vars.empty() && cell->name_values.empty()) return nullptr;
  auto copy = std::make_shared<SharedState>();
  copy->string_vars = cell->string_vars;
  copy->name_values = cell->name_values;
  return copy;
}

// No lock is needed here, as no other thread can know the new cell yet.
SharedStateHandle box_string_vars(StringVarMap string_vars, NameValueMap name_values) {
  auto cell = std::make_shared<SharedState>();
  cell->string_vars = std::move(string_vars);
  cell->name_values = std::move(name_values);
  return cell;
}

// Takes no lock itself; the caller holds the guard when the state is shared.
void clear_string_vars(SharedState& state) {
  state.string_vars.clear();
  state.name_values.clear();
}

std::string string_var_key(std::string_view name, std::string_view scope) {
  if (name.empty()) return {};
  // A leading dot makes the name local to the scope: ".x" under "main" becomes "MAIN .X". Without
  // the dot the scope plays no part.
  if (name[0] == '.') return local_key(scope, name.substr(1));
  std::string k;
  upper_into(k, name);
  return k;
}

// Either the flag or a leading dot makes the key local, so "x" with is_local set and ".x" without
// it share one key.
std::string declaration_key(std::string_view name, bool is_local, std::string_view scope) {
  if (!is_local && (name.empty() || name[0] != '.')) {
    std::string k;
    upper_into(k, name);
    return k;
  }
  while (!name.empty() && name[0] == '.') name.remove_prefix(1);
  return local_key(scope, name);
}

// The pointer refers into the map, so it holds until that entry is erased or the map is cleared;
// with shared state, keep the guard while using it.
const StringValue* lookup_string_var(const StringVarMap& vars, std::string_view name,
                                     std::string_view scope) {
  if (vars.empty()) return nullptr;
  auto it = vars.find(string_var_key(name, scope));
  return it == vars.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> lookup_name_value(const NameValueMap& values, std::string_view name,
                                              std::string_view scope) {
  if (values.empty()) return std::nullopt;
  auto it = values.find(string_var_key(name, scope));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// Looks in the local scope whether or not the name is written with its dot, so a global of the
// same name is not found.
const StringValue* lookup_local_string_var(const StringVarMap& vars, std::string_view name,
                                           std::string_view scope) {
  if (vars.empty()) return nullptr;
  while (!name.empty() && name[0] == '.') name.remove_prefix(1);
  auto it = vars.find(local_key(scope, name));
  return it == vars.end() ? nullptr : &it->second;
}

void set_string_var(SharedState& t, std::string_view name, bool is_local, std::string_view scope,
                    StringValue value) {
  // A repeated declaration replaces the earlier value.
  t.string_vars.insert_or_assign(declaration_key(name, is_local, scope), std::move(value));
}

void forget_string_var(SharedState& t, std::string_view name, bool is_local,
                       std::string_view scope) {
  // Erasing a key that is absent does nothing, so callers need not check first.
  t.string_vars.erase(declaration_key(name, is_local, scope));
}

void declare_name(SharedState& t, std::string_view name, bool is_local, std::string_view scope,
                  std::int64_t value) {
  t.name_values.insert_or_assign(declaration_key(name, is_local, scope), value);
}

void forget_name_value(SharedState& t, std::string_view name, bool is_local,
                       std::string_view scope) {
  t.name_values.erase(declaration_key(name, is_local, scope));
}

}  // namespace parser

std::optional<StringValue> SharedState::find(std::string_view name, std::string_view scope,
                                             bool local) const {
  const StringValue* v = local ? parser::lookup_local_string_var(string_vars, name, scope)
                               : parser::lookup_string_var(string_vars, name, scope);
  if (!v) return std::nullopt;
  // The value is copied out, so the result outlives the caller's guard. No lock is taken in here.
  return *v;
}

}  // namespace asm_core
