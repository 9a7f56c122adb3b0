// The one failure type of the toolchain.
//
// Every fallible operation returns a Result: either its value or an error
// value. Nothing unwinds across a component; callers test the result and
// pass the error on or report it. The shape follows std::expected so the
// code reads familiar, and a Result whose value and error types are the same
// (a text result with a text error, say) still works, because the two sides
// are told apart by position, not by type.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The error side of a Result, as returned from a function: `return err(e);`.
template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, T> &&
                                 !std::is_same_v<std::decay_t<U>, Result>,
                             int> = 0>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  bool has_value() const { return ok(); }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  // Applies f to the value, keeping the error as it is.
  template <class F>
  auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>, E> {
    if (ok()) return f(value());
    return err(error());
  }

  // Applies f to the error, keeping the value as it is.
  template <class F>
  auto map_error(F&& f) const& -> Result<T, std::invoke_result_t<F, const E&>> {
    if (ok()) return value();
    return err(f(error()));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Err<G> e) : e_(std::move(e.error)) {}

  bool ok() const { return !e_.has_value(); }
  bool has_value() const { return ok(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }

  E& error() & {
    assert(!ok());
    return *e_;
  }
  const E& error() const& {
    assert(!ok());
    return *e_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*e_);
  }

  template <class F>
  auto map_error(F&& f) const& -> Result<void, std::invoke_result_t<F, const E&>> {
    if (ok()) return {};
    return err(f(error()));
  }

 private:
  std::optional<E> e_;
};

// The success value of a Result<void, E>.
inline constexpr struct Ok {
  template <class E>
  operator Result<void, E>() const {
    return {};
  }
} ok;

}  // namespace base
