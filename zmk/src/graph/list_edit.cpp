#include "zmk/list_edit.hpp"

#include <algorithm>
#include <array>

#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace zmk::graph {

namespace {

// Whether the value asks for a removal, and the text to remove or add.
std::pair<bool, std::string_view> removal(AssignOp op, std::string_view v) {
  bool bang = !v.empty() && v[0] == '!';
  if (op == AssignOp::Remove) return {true, bang ? v.substr(1) : v};
  if (bang) return {true, v.substr(1)};
  return {false, v};
}

template <class Fn>
void erase_if(Texts& list, Fn&& fn) {
  list.erase(std::remove_if(list.begin(), list.end(), fn), list.end());
}

std::string_view define_name(std::string_view t) {
  return t.substr(0, t.find('='));
}

}  // namespace

void edit_flag_list(Texts& list, AssignOp op, const Texts& values) {
  if (op == AssignOp::Set) list.clear();
  for (const std::string& v : values) {
    auto [remove, text] = removal(op, v);
    if (!remove) {
      list.push_back(std::string(text));
      continue;
    }
    std::string_view t = trim(text);
    if (auto inc = parse_include_option(t)) {
      const auto& [flag, dir] = *inc;
      std::string joined = flag + dir;
      std::string with_eq = flag + "=" + dir;
      erase_if(list, [&](const std::string& e) { return e == joined || e == with_eq; });
      for (std::size_t i = 0; i + 1 < list.size();) {
        if (list[i] == flag && list[i + 1] == dir) {
          list.erase(list.begin() + i, list.begin() + i + 2);
        } else {
          ++i;
        }
      }
    } else {
      erase_if(list, [&](const std::string& e) { return e == t; });
    }
  }
}

void edit_path_list(const fs::Flavor& f, Texts& list, AssignOp op, const Texts& values,
                    std::string_view base_dir) {
  if (op == AssignOp::Set) list.clear();
  for (const std::string& v : values) {
    auto [remove, text] = removal(op, v);
    if (remove) {
      auto comps = path_components(f, resolve_path(f, base_dir, trim(text)));
      erase_if(list, [&](const std::string& e) { return path_components(f, e) == comps; });
      continue;
    }
    std::string p = resolve_path(f, base_dir, text);
    auto comps = path_components(f, p);
    bool present = std::any_of(list.begin(), list.end(),
                               [&](const std::string& e) { return path_components(f, e) == comps; });
    if (!present) list.push_back(std::move(p));
  }
}

void edit_path_list(Texts& list, AssignOp op, const Texts& values, std::string_view base_dir) {
  edit_path_list(host_flavor(), list, op, values, base_dir);
}

void edit_define_list(Texts& list, AssignOp op, const Texts& values) {
  if (op == AssignOp::Set) list.clear();
  for (const std::string& v : values) {
    std::string_view d = v;
    if (d.starts_with("-D")) d.remove_prefix(2);
    auto [remove, text] = removal(op, d);
    std::string_view name = define_name(text);
    if (remove) {
      erase_if(list, [&](const std::string& e) { return define_name(e) == name; });
      continue;
    }
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const std::string& e) { return define_name(e) == name; });
    if (it != list.end()) {
      *it = std::string(text);
    } else {
      list.push_back(std::string(text));
    }
  }
}

void edit_name_list(Texts& list, AssignOp op, const Texts& values) {
  if (op == AssignOp::Set) list.clear();
  for (const std::string& v : values) {
    auto [remove, text] = removal(op, v);
    if (remove) {
      std::string_view t = trim(text);
      erase_if(list, [&](const std::string& e) { return e == t; });
    } else if (std::find(list.begin(), list.end(), text) == list.end()) {
      list.push_back(std::string(text));
    }
  }
}

std::optional<std::pair<std::string, std::string>> parse_include_option(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kForms = {
      "-iquote=", "-iquote", "-isystem=", "-isystem", "-idirafter=", "-idirafter", "-I=", "-I"};
  for (std::string_view form : kForms) {
    if (!text.starts_with(form)) continue;
    std::string_view rest = trim_start(text.substr(form.size()));
    if (rest.empty() || rest[0] == '-') continue;
    std::string_view flag = form.ends_with('=') ? form.substr(0, form.size() - 1) : form;
    return std::make_pair(std::string(flag), std::string(rest));
  }
  return std::nullopt;
}

Texts resolve_flag_include_dirs(const fs::Flavor& f, const Texts& values, std::string_view base_dir) {
  Texts out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    bool negated = !v.empty() && v[0] == '!';
    std::string_view t = negated ? trim(std::string_view(v).substr(1)) : std::string_view(v);
    bool bare = t == "-I" || t == "-iquote" || t == "-isystem" || t == "-idirafter";
    if (bare && i + 1 < values.size()) {
      std::string d = to_slash_path(resolve_path(f, base_dir, values[i + 1]));
      ++i;
      if (negated) {
        out.push_back("!" + std::string(t) + " " + d);
      } else {
        out.emplace_back(t);
        out.push_back(std::move(d));
      }
      continue;
    }
    if (auto inc = parse_include_option(t)) {
      std::string d = to_slash_path(resolve_path(f, base_dir, inc->second));
      if (negated) {
        out.push_back("!" + inc->first + " " + d);
      } else if (inc->first == "-I") {
        out.push_back(inc->first + d);
      } else {
        out.push_back(inc->first);
        out.push_back(std::move(d));
      }
      continue;
    }
    out.push_back(v);
  }
  return out;
}

Texts resolve_flag_include_dirs(const Texts& values, std::string_view base_dir) {
  return resolve_flag_include_dirs(host_flavor(), values, base_dir);
}

}  // namespace zmk::graph
