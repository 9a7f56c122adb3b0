// Small containers for the per-function records of the IR.
//
// RunVector is a vector one pointer wide: its length and room sit in the
// heap block before the items, so a record that holds many small maps pays
// one word for each while it is empty and one word more than the items
// once filled.
//
// IndexMap maps a dense unsigned index (a value id, a block position) to a
// small value. Most keys of a function sit below the number of entries, so
// they live in a vector indexed by the key; a key far beyond that (hand-
// written IR may name %4000000000) goes to a sorted side vector instead of
// growing the vector to its size; that side vector is held out of line, as
// almost no map has one. Lookup, insertion and erasure are O(1) for the
// dense keys; iteration visits the keys in ascending order. The member
// names follow the hash maps the records used before, so callers read the
// same.
//
// OptionalString reads as a `std::optional<std::string>` and costs one
// pointer while it holds nothing, as a record's rare names (a section, a
// visibility) almost always do.
//
// LazyBox holds a hash container that most functions never fill: it costs
// one pointer until something is put into it, reads as an empty container
// before that, and forwards the container's own members.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cc_core {

namespace detail {

// The block every empty RunVector points at, so that reading its count,
// room and items needs no test for a missing block. Its count and room are
// 0 and are never written: whatever would change them first gives the
// vector a block of its own.
struct alignas(std::max_align_t) EmptyRun {
  std::uint32_t size = 0;
  std::uint32_t room = 0;
  unsigned char items[alignof(std::max_align_t)] = {};
};
inline constinit EmptyRun g_empty_run{};

}  // namespace detail

// The items are kept in one heap block headed by their count and room; the
// empty vector holds no block of its own. Growth doubles the room as
// std::vector's does, so a run of appends stays amortised O(1).
template <class T>
class RunVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  RunVector() = default;
  RunVector(const RunVector& o) {
    if (o.size() == 0) return;
    reserve_exact(o.size());
    std::uninitialized_copy(o.begin(), o.end(), data());
    head()->size = o.head()->size;
  }
  RunVector(RunVector&& o) noexcept : p_(std::exchange(o.p_, none())) {}
  RunVector& operator=(const RunVector& o) {
    if (this != &o) *this = RunVector(o);
    return *this;
  }
  RunVector& operator=(RunVector&& o) noexcept {
    if (this != &o) {
      release();
      p_ = std::exchange(o.p_, none());
    }
    return *this;
  }
  // The items of a vector, in a block of exactly their number.
  explicit RunVector(const std::vector<T>& v) {
    if (v.empty()) return;
    reserve_exact(v.size());
    std::uninitialized_copy(v.begin(), v.end(), data());
    head()->size = static_cast<std::uint32_t>(v.size());
  }
  explicit RunVector(std::vector<T>&& v) {
    if (v.empty()) return;
    reserve_exact(v.size());
    std::uninitialized_move(v.begin(), v.end(), data());
    head()->size = static_cast<std::uint32_t>(v.size());
    v.clear();
  }
  ~RunVector() { release(); }

  std::size_t size() const { return head()->size; }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return head()->room; }
  T* data() { return reinterpret_cast<T*>(p_ + items_at()); }
  const T* data() const { return reinterpret_cast<const T*>(p_ + items_at()); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

  template <class... A>
  T& emplace_back(A&&... a) {
    const std::size_t n = size();
    if (n == capacity()) {
      // Built before the move, as an argument may name an item.
      T made(std::forward<A>(a)...);
      reserve_exact(n + std::max<std::size_t>(n, 1));
      T* slot = ::new (static_cast<void*>(data() + n)) T(std::move(made));
      ++head()->size;
      return *slot;
    }
    T* slot = ::new (static_cast<void*>(data() + n)) T(std::forward<A>(a)...);
    ++head()->size;
    return *slot;
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }
  void resize(std::size_t n) { resize(n, T{}); }
  // Grows to n items, copies of `fill`; shrinking drops the last items.
  void resize(std::size_t n, const T& fill) {
    const std::size_t have = size();
    if (n <= have) {
      if (n == have) return;
      std::destroy(data() + n, data() + have);
      head()->size = static_cast<std::uint32_t>(n);
      return;
    }
    if (n > capacity()) {
      const T keep = fill;
      reserve_exact(have + std::max(have, n - have));
      std::uninitialized_fill(data() + have, data() + n, keep);
    } else {
      std::uninitialized_fill(data() + have, data() + n, fill);
    }
    head()->size = static_cast<std::uint32_t>(n);
  }
  friend bool operator==(const RunVector& a, const RunVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const RunVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  // Drops the items and keeps the room, as std::vector's clear does.
  void clear() {
    if (empty()) return;
    std::destroy(begin(), end());
    head()->size = 0;
  }

 private:
  struct Head {
    std::uint32_t size;
    std::uint32_t room;
  };
  // Where the items start in the block. A function, not a constant of the
  // class: the class is made before T may be complete (a map member of the
  // record that defines its value type), and only a use needs T's layout.
  static constexpr std::size_t items_at() {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);
  }

  Head* head() const { return reinterpret_cast<Head*>(p_); }
  static unsigned char* none() { return reinterpret_cast<unsigned char*>(&detail::g_empty_run); }

  // Moves the items into a block of exactly `room` items.
  void reserve_exact(std::size_t room) {
    if (room > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("RunVector");
    auto* fresh = static_cast<unsigned char*>(::operator new(items_at() + room * sizeof(T)));
    const std::size_t n = size();
    T* to = reinterpret_cast<T*>(fresh + items_at());
    if (p_ != none()) {
      std::uninitialized_move(begin(), end(), to);
      release();
    }
    p_ = fresh;
    head()->size = static_cast<std::uint32_t>(n);
    head()->room = static_cast<std::uint32_t>(room);
  }
  void release() {
    if (p_ == none()) return;
    std::destroy(begin(), end());
    ::operator delete(p_);
    p_ = none();
  }

  unsigned char* p_ = none();
};

template <class K, class V>
class IndexMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using size_type = std::size_t;

  template <bool Const>
  class Iter {
   public:
    using Owner = std::conditional_t<Const, const IndexMap, IndexMap>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<K, V>;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    Iter(Owner* m, std::size_t at) : m_(m), at_(at) { skip(); }
    operator Iter<true>() const { return Iter<true>(m_, at_); }
    reference operator*() const { return m_->slot(at_); }
    pointer operator->() const { return &m_->slot(at_); }
    Iter& operator++() {
      ++at_;
      skip();
      return *this;
    }
    Iter operator++(int) {
      Iter t = *this;
      ++*this;
      return t;
    }
    bool operator==(const Iter& o) const { return at_ == o.at_; }
    std::size_t position() const { return at_; }

   private:
    // Steps over the dense slots that hold no key.
    void skip() {
      if (m_ == nullptr) return;
      while (at_ < m_->dense_.size() && m_->dense_[at_].first != static_cast<K>(at_)) ++at_;
    }
    Owner* m_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, npos()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, npos()); }

  IndexMap() = default;
  IndexMap(const IndexMap& o)
      : dense_(o.dense_),
        far_(o.far_ && !o.far_->empty() ? std::make_unique<std::vector<value_type>>(*o.far_)
                                        : nullptr),
        count_(o.count_) {}
  IndexMap(IndexMap&&) noexcept = default;
  IndexMap& operator=(const IndexMap& o) {
    if (this != &o) *this = IndexMap(o);
    return *this;
  }
  IndexMap& operator=(IndexMap&&) noexcept = default;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // Holds the keys below n in the dense part from the start, for a map
  // whose keys come from a known range (the names of a unit) in no order.
  void reserve_keys(std::size_t n) {
    if (n > dense_.size()) grow(n);
  }
  void clear() {
    dense_.clear();
    far_.reset();
    count_ = 0;
  }

  iterator find(K k) { return iterator(this, locate(k)); }
  const_iterator find(K k) const { return const_iterator(this, locate(k)); }
  bool contains(K k) const { return locate(k) != npos(); }
  std::size_t count(K k) const { return contains(k) ? 1 : 0; }
  V& at(K k) {
    std::size_t p = locate(k);
    if (p == npos()) throw std::out_of_range("IndexMap::at");
    return slot(p).second;
  }
  const V& at(K k) const {
    std::size_t p = locate(k);
    if (p == npos()) throw std::out_of_range("IndexMap::at");
    return slot(p).second;
  }

  V& operator[](K k) { return try_emplace(k).first->second; }
  // The value is built by direct initialisation from the arguments, never by
  // a functional cast: `V(x)` with one argument is a C-style cast and would
  // take a pointer of another type or an integer for an enum without a word.
  template <class... A>
    requires std::is_constructible_v<V, A...>
  std::pair<iterator, bool> try_emplace(K k, A&&... a) {
    std::size_t p = locate(k);
    if (p != npos()) return {iterator(this, p), false};
    if constexpr (sizeof...(A) == 0) {
      p = place(k, V{});
    } else {
      V made(std::forward<A>(a)...);
      p = place(k, std::move(made));
    }
    return {iterator(this, p), true};
  }
  // Sets the value of k, put in first when absent. The next key in line
  // (ids handed out in order) takes the short road.
  V& assign(K k, V v) {
    if (k == dense_.size() && k != kAbsent && far().empty()) {
      ++count_;
      return dense_.emplace_back(k, std::move(v)).second;
    }
    return insert_or_assign(k, std::move(v)).first->second;
  }
  std::pair<iterator, bool> emplace(K k, V v) { return try_emplace(k, std::move(v)); }
  std::pair<iterator, bool> insert(const value_type& kv) { return try_emplace(kv.first, kv.second); }
  std::pair<iterator, bool> insert_or_assign(K k, V v) {
    auto r = try_emplace(k);
    r.first->second = std::move(v);
    return r;
  }
  std::size_t erase(K k) {
    std::size_t p = locate(k);
    if (p == npos()) return 0;
    if (p < dense_.size()) {
      dense_[p] = value_type{kAbsent, V{}};
    } else {
      far_->erase(far_->begin() + static_cast<std::ptrdiff_t>(p - dense_.size()));
    }
    --count_;
    return 1;
  }

  // The largest key present, or `none` when the map is empty. The dense part
  // grows to the largest key put in, so its last slots are normally taken and
  // this steps back over erased slots only.
  K max_key(K none = K{}) const {
    if (!far().empty()) return far_->back().first;
    for (std::size_t p = dense_.size(); p-- > 0;)
      if (dense_[p].first == static_cast<K>(p)) return dense_[p].first;
    return none;
  }

  bool operator==(const IndexMap& o) const {
    return count_ == o.count_ && std::equal(begin(), end(), o.begin(), o.end());
  }

 private:
  static constexpr K kAbsent = std::numeric_limits<K>::max();
  // One past the last position: the end of the far part.
  std::size_t npos() const { return dense_.size() + (far_ ? far_->size() : 0); }
  const std::vector<value_type>& far() const {
    static const std::vector<value_type> none;
    return far_ ? *far_ : none;
  }

  value_type& slot(std::size_t p) {
    return p < dense_.size() ? dense_[p] : (*far_)[p - dense_.size()];
  }
  const value_type& slot(std::size_t p) const {
    return p < dense_.size() ? dense_[p] : (*far_)[p - dense_.size()];
  }

  std::size_t locate(K k) const {
    if (k < dense_.size()) return dense_[k].first == k && k != kAbsent ? k : npos();
    if (!far_) return npos();
    auto it = std::lower_bound(far_->begin(), far_->end(), k,
                               [](const value_type& e, K key) { return e.first < key; });
    if (it == far_->end() || it->first != k) return npos();
    return dense_.size() + static_cast<std::size_t>(it - far_->begin());
  }

  // Puts an absent key in; returns its position.
  std::size_t place(K k, V v) {
    ++count_;
    // The next key in line, the usual case (ids are handed out in order):
    // the far keys all sit above it already.
    if (k == dense_.size() && k != kAbsent) {
      dense_.emplace_back(k, std::move(v));
      return k;
    }
    if (k != kAbsent && k < dense_.size() + 4 * count_ + 64) {
      if (k >= dense_.size()) grow(static_cast<std::size_t>(k) + 1);
      dense_[k] = value_type{k, std::move(v)};
      return k;
    }
    if (!far_) far_ = std::make_unique<std::vector<value_type>>();
    auto it = std::lower_bound(far_->begin(), far_->end(), k,
                               [](const value_type& e, K key) { return e.first < key; });
    it = far_->insert(it, value_type{k, std::move(v)});
    return dense_.size() + static_cast<std::size_t>(it - far_->begin());
  }

  // Extends the dense part to n slots (the vector's own growth keeps a run
  // of new keys amortised O(1) each, and a small map small) and moves the
  // far keys it now covers into it; the far keys stay above the dense part.
  void grow(std::size_t n) {
    dense_.resize(n, value_type{kAbsent, V{}});
    if (!far_) return;
    std::size_t moved = 0;
    while (moved < far_->size() && (*far_)[moved].first < n) {
      dense_[(*far_)[moved].first] = std::move((*far_)[moved]);
      ++moved;
    }
    far_->erase(far_->begin(), far_->begin() + static_cast<std::ptrdiff_t>(moved));
  }

  RunVector<value_type> dense_;
  std::unique_ptr<std::vector<value_type>> far_;
  std::size_t count_ = 0;
};

class OptionalString {
 public:
  OptionalString() = default;
  OptionalString(std::nullopt_t) {}
  OptionalString(std::string s) : p_(std::make_unique<std::string>(std::move(s))) {}
  OptionalString(const char* s) : OptionalString(std::string(s)) {}
  OptionalString(const std::optional<std::string>& o)
      : p_(o ? std::make_unique<std::string>(*o) : nullptr) {}
  OptionalString(const OptionalString& o)
      : p_(o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr) {}
  OptionalString(OptionalString&&) noexcept = default;
  OptionalString& operator=(const OptionalString& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr;
    return *this;
  }
  OptionalString& operator=(OptionalString&&) noexcept = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return *p_; }
  std::string& operator*() { return *p_; }
  const std::string* operator->() const { return p_.get(); }
  std::string* operator->() { return p_.get(); }
  const std::string& value() const {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  std::string value_or(std::string none) const { return p_ ? *p_ : std::move(none); }
  void reset() { p_.reset(); }
  template <class... A>
  std::string& emplace(A&&... a) {
    p_ = std::make_unique<std::string>(std::forward<A>(a)...);
    return *p_;
  }
  operator std::optional<std::string>() const {
    return p_ ? std::optional<std::string>(*p_) : std::nullopt;
  }

  bool operator==(const OptionalString& o) const {
    return p_ && o.p_ ? *p_ == *o.p_ : p_ == o.p_;
  }

 private:
  std::unique_ptr<std::string> p_;
};

template <class T>
class LazyBox {
 public:
  using iterator = typename T::iterator;
  using const_iterator = typename T::const_iterator;

  LazyBox() = default;
  LazyBox(const LazyBox& o) : p_(o.empty() ? nullptr : std::make_unique<T>(*o.p_)) {}
  LazyBox(LazyBox&&) noexcept = default;
  LazyBox& operator=(const LazyBox& o) {
    if (this != &o) p_ = o.empty() ? nullptr : std::make_unique<T>(*o.p_);
    return *this;
  }
  LazyBox& operator=(LazyBox&&) noexcept = default;
  LazyBox& operator=(T v) {
    p_ = v.empty() ? nullptr : std::make_unique<T>(std::move(v));
    return *this;
  }

  // The container as it stands (an empty one while nothing was put in).
  const T& view() const {
    static const T none;
    return p_ ? *p_ : none;
  }
  operator const T&() const { return view(); }
  // The container, created on first use.
  T& get() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

  bool empty() const { return !p_ || p_->empty(); }
  std::size_t size() const { return p_ ? p_->size() : 0; }
  void clear() { p_.reset(); }
  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  // Before the container exists these are the end iterator, which the hash
  // containers give as a value-initialised iterator.
  iterator begin() { return p_ ? p_->begin() : iterator{}; }
  iterator end() { return p_ ? p_->end() : iterator{}; }
  template <class K>
  const_iterator find(const K& k) const {
    return view().find(k);
  }
  template <class K>
  iterator find(const K& k) {
    return p_ ? p_->find(k) : iterator{};
  }
  template <class K>
  bool contains(const K& k) const {
    return p_ && p_->contains(k);
  }
  template <class K>
  std::size_t count(const K& k) const {
    return p_ ? p_->count(k) : 0;
  }
  template <class K>
  decltype(auto) at(const K& k) const {
    return view().at(k);
  }
  template <class K>
  decltype(auto) at(const K& k) {
    return get().at(k);
  }
  template <class K>
  decltype(auto) operator[](K&& k) {
    return get()[std::forward<K>(k)];
  }
  template <class... A>
  decltype(auto) insert(A&&... a) {
    return get().insert(std::forward<A>(a)...);
  }
  template <class... A>
  decltype(auto) insert_or_assign(A&&... a) {
    return get().insert_or_assign(std::forward<A>(a)...);
  }
  template <class... A>
  decltype(auto) emplace(A&&... a) {
    return get().emplace(std::forward<A>(a)...);
  }
  template <class... A>
  decltype(auto) try_emplace(A&&... a) {
    return get().try_emplace(std::forward<A>(a)...);
  }
  template <class K>
  std::size_t erase(const K& k) {
    return p_ ? p_->erase(k) : 0;
  }

  bool operator==(const LazyBox& o) const {
    if (empty() || o.empty()) return empty() && o.empty();
    return *p_ == *o.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// A container that every copy shares until one of them changes it: the
// module-wide tables each function carries (purity classes, call effects)
// cost one pointer per function, not one table. `get` gives the copy that
// may be changed, made private first when others share it; `share` installs
// one table for many holders.
template <class T>
class SharedBox {
 public:
  using const_iterator = typename T::const_iterator;

  SharedBox() = default;
  SharedBox& operator=(T v) {
    p_ = v.empty() ? nullptr : std::make_shared<T>(std::move(v));
    return *this;
  }
  void share(std::shared_ptr<T> p) { p_ = p && !p->empty() ? std::move(p) : nullptr; }

  const T& view() const {
    static const T none;
    return p_ ? *p_ : none;
  }
  operator const T&() const { return view(); }
  T& get() {
    if (!p_) p_ = std::make_shared<T>();
    else if (p_.use_count() > 1) p_ = std::make_shared<T>(*p_);
    return *p_;
  }

  bool empty() const { return !p_ || p_->empty(); }
  std::size_t size() const { return p_ ? p_->size() : 0; }
  void clear() { p_.reset(); }
  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  template <class K>
  const_iterator find(const K& k) const {
    return view().find(k);
  }
  template <class K>
  bool contains(const K& k) const {
    return p_ && p_->contains(k);
  }
  template <class K>
  std::size_t count(const K& k) const {
    return p_ ? p_->count(k) : 0;
  }
  template <class K>
  decltype(auto) at(const K& k) const {
    return view().at(k);
  }
  template <class... A>
  decltype(auto) insert(A&&... a) {
    return get().insert(std::forward<A>(a)...);
  }
  template <class K>
  std::size_t erase(const K& k) {
    return p_ ? get().erase(k) : 0;
  }

  bool operator==(const SharedBox& o) const {
    if (empty() || o.empty()) return empty() && o.empty();
    return p_ == o.p_ || *p_ == *o.p_;
  }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace cc_core
