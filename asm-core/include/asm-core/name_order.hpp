// Sorting records by name. Most names differ within their first eight
// bytes, so each name's first eight bytes are read once as one big-endian
// number and compared as that; only names that agree there are compared
// byte by byte. The order is the order of std::string_view's operator<.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace asm_core {

// The first eight bytes of a name as an unsigned big-endian number, short
// names padded with zero bytes: a < b on these keys implies a < b on the
// names, and names with different keys never compare equal.
inline std::uint64_t name_prefix_key(std::string_view s) {
  std::uint64_t k = 0;
  const std::size_t n = std::min<std::size_t>(s.size(), 8);
  for (std::size_t i = 0; i < n; ++i)
    k |= std::uint64_t{static_cast<unsigned char>(s[i])} << (56 - 8 * i);
  return k;
}

// Sorts `items` by the name `name_of` gives each; records of one name keep
// their order.
template <class T, class NameOf>
void sort_by_name(std::vector<T>& items, NameOf name_of) {
  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keyed[i] = {name_prefix_key(name_of(items[i])), static_cast<std::uint32_t>(i)};
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    const std::string_view x = name_of(items[a.index]), y = name_of(items[b.index]);
    if (x != y) return x < y;
    return a.index < b.index;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(items[k.index]));
  items = std::move(sorted);
}

}  // namespace asm_core
