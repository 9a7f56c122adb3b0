// The string variables (SETSTR) and the names whose value is known while
// parsing, shared between the statement parser, the sub-parsers of the
// passes and the pass driver. One record behind one lock, reached through a
// reference-counted handle (SharedStateHandle). Keys are normalised names:
// upper-cased, and a local name (leading ".") is keyed by the upper-cased
// scope, one blank, a dot and the upper-cased rest.
#pragma once

#include <atomic>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/dialect.hpp"
#include "asm-core/strlit.hpp"

namespace asm_core {

using StringVarMap = boost::unordered_flat_map<std::string, StringValue>;
using NameValueMap = boost::unordered_flat_map<std::string, std::int64_t>;

struct SharedState final : SetstrState {
  StringVarMap string_vars;
  NameValueMap name_values;
  // Set when a holder of the lock failed while holding it; the reporters
  // take it with an exchange.
  std::atomic<bool> poisoned_seen{false};
  std::atomic<bool> poisoned{false};

  // Reader of the front end's evaluator: the caller holds `mutex`.
  std::optional<StringValue> find(std::string_view name, std::string_view scope,
                                  bool local) const override;
};

using SetstrCell = SharedStateHandle;

namespace parser {

// The lock of a cell. Taking a lock that a failing holder left poisoned
// sets poisoned_seen and goes on; a guard released while an exception
// unwinds marks the lock poisoned.
class SetstrGuard {
 public:
  explicit SetstrGuard(SharedState& state);
  ~SetstrGuard();
  SetstrGuard(const SetstrGuard&) = delete;
  SetstrGuard& operator=(const SetstrGuard&) = delete;
  SharedState& operator*() const { return state_; }
  SharedState* operator->() const { return &state_; }

 private:
  SharedState& state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

SetstrGuard lock_setstr_state(SharedState& state);
SharedStateHandle new_setstr_cell();
// A new cell holding deep copies when the cell holds anything, else none.
SharedStateHandle snapshot_string_vars(const SharedStateHandle& cell);
SharedStateHandle box_string_vars(StringVarMap string_vars, NameValueMap name_values);
void clear_string_vars(SharedState& state);

// Keys and lookups; the caller holds the lock.
std::string string_var_key(std::string_view name, std::string_view scope);
std::string declaration_key(std::string_view name, bool is_local, std::string_view scope);
const StringValue* lookup_string_var(const StringVarMap& vars, std::string_view name,
                                     std::string_view scope);
std::optional<std::int64_t> lookup_name_value(const NameValueMap& values, std::string_view name,
                                              std::string_view scope);
const StringValue* lookup_local_string_var(const StringVarMap& vars, std::string_view name,
                                           std::string_view scope);

// Parse-time declarations; the caller holds the lock.
void set_string_var(SharedState& t, std::string_view name, bool is_local, std::string_view scope,
                    StringValue value);
void forget_string_var(SharedState& t, std::string_view name, bool is_local,
                       std::string_view scope);
void declare_name(SharedState& t, std::string_view name, bool is_local, std::string_view scope,
                  std::int64_t value);
void forget_name_value(SharedState& t, std::string_view name, bool is_local,
                       std::string_view scope);

}  // namespace parser
}  // namespace asm_core
