// The maps and lists of a measurement record, layered so that a record made
// from another one shares that one's entries and holds only what it
// changes: a map is the shared map below with entries put over it and keys
// taken out of it; a list is the shared list below with positions replaced
// or taken out and entries added after it. Both read as the whole map or
// list would (in key order, in list order).
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cc_core::inline_cost {

template <class V>
class LayeredMap {
 public:
  using Map = std::map<std::string, V, std::less<>>;
  using value_type = typename Map::value_type;
  using key_type = std::string;
  using mapped_type = V;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Map::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return on_top() ? *top_ : *below_; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (on_top()) {
        if (below_ != owner_->below_->end() && below_->first == top_->first) ++below_;
        ++top_;
      } else {
        ++below_;
      }
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return below_ == o.below_ && top_ == o.top_; }

   private:
    friend class LayeredMap;
    using It = typename Map::const_iterator;
    const_iterator(const LayeredMap* owner, It below, It top) : owner_(owner), below_(below), top_(top) {
      settle();
    }
    // The entry put over the map below stands for its key there too.
    bool on_top() const {
      return top_ != owner_->top_.end() && (below_ == owner_->below_->end() || !(below_->first < top_->first));
    }
    void settle() {
      if (owner_->gone_.empty()) return;
      while (below_ != owner_->below_->end() && owner_->gone_.contains(below_->first)) ++below_;
    }
    const LayeredMap* owner_ = nullptr;
    It below_{};
    It top_{};
  };
  using iterator = const_iterator;

  LayeredMap() : below_(nothing()) {}

  const_iterator begin() const { return {this, below_->begin(), top_.begin()}; }
  const_iterator end() const { return {this, below_->end(), top_.end()}; }
  const_iterator find(std::string_view key) const {
    if (gone_.contains(key)) return end();
    if (auto t = top_.find(key); t != top_.end()) return {this, below_->lower_bound(key), t};
    auto b = below_->find(key);
    if (b == below_->end()) return end();
    return {this, b, top_.lower_bound(key)};
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  const V& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("LayeredMap::at");
    return it->second;
  }
  std::size_t size() const {
    std::size_t n = below_->size() - gone_.size();
    for (const auto& [k, v] : top_)
      if (!below_->contains(k)) ++n;
    return n;
  }
  bool empty() const { return begin() == end(); }

  V& operator[](const std::string& key) {
    if (auto t = top_.find(key); t != top_.end()) return t->second;
    auto b = below_->find(key);
    const bool present = b != below_->end() && !gone_.contains(key);
    gone_.erase(key);
    return top_.emplace(key, present ? b->second : V{}).first->second;
  }
  void insert_or_assign(const std::string& key, V v) {
    gone_.erase(key);
    top_.insert_or_assign(key, std::move(v));
  }
  bool emplace(const std::string& key, V v) {
    if (contains(key)) return false;
    insert_or_assign(key, std::move(v));
    return true;
  }
  void erase(const std::string& key) {
    top_.erase(key);
    if (below_->contains(key)) gone_.insert(key);
  }

  // The map as `all` reads, shared by the maps made on it.
  void assign(Map all) {
    below_ = std::make_shared<const Map>(std::move(all));
    top_.clear();
    gone_.clear();
  }
  // Everything into the shared map below, so that maps made on this one
  // share it.
  void freeze() {
    if (top_.empty() && gone_.empty()) return;
    if (below_->empty()) {
      below_ = std::make_shared<const Map>(std::move(top_));
    } else {
      below_ = std::make_shared<const Map>(begin(), end());
    }
    top_.clear();
    gone_.clear();
  }
  bool frozen() const { return top_.empty() && gone_.empty(); }
  // This map as `from` reads, sharing `from`'s frozen entries.
  void layer_on(const LayeredMap& from) {
    top_.clear();
    gone_.clear();
    if (from.frozen()) {
      below_ = from.below_;
    } else {
      below_ = std::make_shared<const Map>(from.begin(), from.end());
    }
  }

 private:
  static const std::shared_ptr<const Map>& nothing() {
    static const std::shared_ptr<const Map> none = std::make_shared<const Map>();
    return none;
  }
  std::shared_ptr<const Map> below_;
  Map top_;
  std::set<std::string, std::less<>> gone_;  // keys of `below_` taken out (never in `top_`)
};

template <class T>
class LayeredList {
 public:
  using value_type = T;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const {
      const auto& below = *owner_->below_;
      if (at_ >= below.size()) return owner_->added_[at_ - below.size()];
      if (replaced_ < owner_->replaced_.size() && owner_->replaced_[replaced_].first == at_)
        return owner_->replaced_[replaced_].second;
      return below[at_];
    }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    friend class LayeredList;
    const_iterator(const LayeredList* owner, std::size_t at) : owner_(owner), at_(at) { settle(); }
    void settle() {
      if (owner_->removed_.empty() && owner_->replaced_.empty()) return;
      const std::size_t n = owner_->below_->size();
      while (true) {
        while (replaced_ < owner_->replaced_.size() && owner_->replaced_[replaced_].first < at_) ++replaced_;
        while (removed_ < owner_->removed_.size() && owner_->removed_[removed_] < at_) ++removed_;
        if (at_ < n && removed_ < owner_->removed_.size() && owner_->removed_[removed_] == at_) {
          ++at_;
          continue;
        }
        return;
      }
    }
    const LayeredList* owner_ = nullptr;
    std::size_t at_ = 0;
    std::size_t replaced_ = 0;
    std::size_t removed_ = 0;
  };
  using iterator = const_iterator;

  LayeredList() : below_(nothing()) {}

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, below_->size() + added_.size()}; }
  std::size_t size() const { return below_->size() - removed_.size() + added_.size(); }
  bool empty() const { return size() == 0; }
  void push_back(T v) { added_.push_back(std::move(v)); }

  // The entries of the list below, which positions name.
  const std::vector<T>& below() const { return *below_; }
  // Position `at` of the list below read as `v`, or taken out; positions
  // in ascending order, each once.
  void replace(std::size_t at, T v) { replaced_.emplace_back(at, std::move(v)); }
  void remove(std::size_t at) { removed_.push_back(at); }

  void assign(std::vector<T> all) {
    below_ = std::make_shared<const std::vector<T>>(std::move(all));
    added_.clear();
    replaced_.clear();
    removed_.clear();
  }
  void freeze() {
    if (frozen()) return;
    if (below_->empty() && replaced_.empty() && removed_.empty()) {
      below_ = std::make_shared<const std::vector<T>>(std::move(added_));
    } else {
      below_ = std::make_shared<const std::vector<T>>(begin(), end());
    }
    added_.clear();
    replaced_.clear();
    removed_.clear();
  }
  bool frozen() const { return added_.empty() && replaced_.empty() && removed_.empty(); }
  void layer_on(const LayeredList& from) {
    added_.clear();
    replaced_.clear();
    removed_.clear();
    if (from.frozen()) {
      below_ = from.below_;
    } else {
      below_ = std::make_shared<const std::vector<T>>(from.begin(), from.end());
    }
  }

 private:
  static const std::shared_ptr<const std::vector<T>>& nothing() {
    static const std::shared_ptr<const std::vector<T>> none = std::make_shared<const std::vector<T>>();
    return none;
  }
  std::shared_ptr<const std::vector<T>> below_;
  std::vector<std::pair<std::size_t, T>> replaced_;
  std::vector<std::size_t> removed_;
  std::vector<T> added_;
};

}  // namespace cc_core::inline_cost
