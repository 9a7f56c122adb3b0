// Character classes and trimming shared by the inline-assembly text scans.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cc_core::sda_globals::chars {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Letters, digits, '$', '.', '@' and '_': the characters of a word.
inline bool is_ident(char c) { return is_letter(c) || is_digit(c) || c == '$' || c == '.' || c == '@' || c == '_'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string_view ltrim(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  return t;
}
inline std::string_view rtrim(std::string_view t) {
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}
inline std::string_view trim(std::string_view t) { return ltrim(rtrim(t)); }

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Whether the (upper-cased) word is one of a fixed list.
inline bool one_of(std::string_view u, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), u) != words.end();
}

inline std::string upper(std::string_view w) {
  std::string u(w);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// The text up to the first blank or tab, and the rest after the blanks.
inline std::pair<std::string_view, std::string_view> split_first_field(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && !is_blank(t[i])) ++i;
  std::size_t j = i;
  while (j < t.size() && is_blank(t[j])) ++j;
  return {t.substr(0, i), t.substr(j)};
}

}  // namespace cc_core::sda_globals::chars
