// OptionalBox: an optional value held behind a pointer.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

namespace cc_core {

// An optional part of a node kept behind a pointer, for large parts that
// would otherwise widen every node of the variant they sit in. Reads like
// std::optional: a truth test, `*` and `->`; copies are deep.
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  OptionalBox(std::nullopt_t) {}
  OptionalBox(const T& v) : p_(std::make_unique<T>(v)) {}
  OptionalBox(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  OptionalBox(const std::optional<T>& v) {
    if (v) p_ = std::make_unique<T>(*v);
  }
  OptionalBox(std::optional<T>&& v) {
    if (v) p_ = std::make_unique<T>(std::move(*v));
  }
  OptionalBox(const OptionalBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  OptionalBox& operator=(T v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  ~OptionalBox() = default;

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& value() { return *p_; }
  const T& value() const { return *p_; }
  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  void reset() { p_.reset(); }
  template <class U>
  T value_or(U&& fallback) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
  }
  // A copy as a plain optional, for code that keeps one.
  operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }
  friend bool operator==(const OptionalBox& x, const OptionalBox& y)
    requires std::equality_comparable<T>
  {
    if (!x.p_ || !y.p_) return !x.p_ && !y.p_;
    return *x.p_ == *y.p_;
  }
  friend bool operator==(const OptionalBox& x, const T& y)
    requires std::equality_comparable<T>
  {
    return x.p_ && *x.p_ == y;
  }
  friend bool operator==(const OptionalBox& x, std::nullopt_t) { return !x.p_; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace cc_core
