#include "zmk/paths.hpp"

#include <algorithm>

#include "fs/file_system.hpp"
#include "fs/path.hpp"

namespace zmk::graph {

namespace {

bool is_sep(const fs::Flavor& f, char c) {
  return c == '/' || (f.kind == fs::Flavor::Kind::Windows && c == '\\');
}

char sep_of(const fs::Flavor& f) {
  return f.kind == fs::Flavor::Kind::Windows ? '\\' : '/';
}

enum class PrefixKind { None, Drive, Share, Verbatim };

// A path split into its parts.
struct Parsed {
  std::string prefix;  // as written
  PrefixKind prefix_kind = PrefixKind::None;
  bool root = false;
  std::vector<std::string_view> pieces;  // "." already dropped, ".." kept
};

Parsed parse(const fs::Flavor& f, std::string_view t) {
  Parsed p;
  std::size_t i = 0;
  if (f.kind == fs::Flavor::Kind::Windows) {
    std::size_t n = fs::path_prefix_length(t);
    if (n > 0) {
      p.prefix = std::string(t.substr(0, n));
      if (fs::path_starts_with_drive(t)) {
        p.prefix_kind = PrefixKind::Drive;
      } else {
        p.prefix_kind = (t[2] == '?' || t[2] == '.') ? PrefixKind::Verbatim : PrefixKind::Share;
        p.root = true;  // a share or device prefix always counts as rooted
      }
      i = n;
    }
  }
  if (i < t.size() && is_sep(f, t[i])) p.root = true;
  while (i < t.size()) {
    while (i < t.size() && is_sep(f, t[i])) ++i;
    std::size_t s = i;
    while (i < t.size() && !is_sep(f, t[i])) ++i;
    if (i > s) {
      std::string_view piece = t.substr(s, i - s);
      if (piece != ".") p.pieces.push_back(piece);
    }
  }
  return p;
}

bool parsed_absolute(const fs::Flavor& f, const Parsed& p) {
  if (f.kind == fs::Flavor::Kind::Windows) return p.prefix_kind != PrefixKind::None && p.root;
  return p.root;
}

}  // namespace

fs::Flavor host_flavor() {
#ifdef _WIN32
  return fs::Flavor::windows();
#else
  return fs::Flavor::posix();
#endif
}

bool is_absolute_path(const fs::Flavor& f, std::string_view path) {
  return parsed_absolute(f, parse(f, path));
}

std::string join_path(const fs::Flavor& f, std::string_view a, std::string_view b) {
  Parsed pb = parse(f, b);
  if (pb.prefix_kind != PrefixKind::None) return std::string(b);
  if (!b.empty() && is_sep(f, b[0])) {
    Parsed pa = parse(f, a);
    return pa.prefix + std::string(b);
  }
  std::string out(a);
  bool bare_drive = f.kind == fs::Flavor::Kind::Windows && a.size() == 2 && fs::path_starts_with_drive(a);
  if (!out.empty() && !is_sep(f, out.back()) && !bare_drive) out += sep_of(f);
  out += b;
  return out;
}

std::string join_path(std::string_view a, std::string_view b) {
  return join_path(host_flavor(), a, b);
}

std::string normalize_path(const fs::Flavor& f, std::string_view path) {
  Parsed p = parse(f, path);
  bool absolute = parsed_absolute(f, p);
  std::vector<std::string_view> names;
  for (std::string_view piece : p.pieces) {
    if (piece == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (!absolute) {
        names.push_back(piece);
      }
    } else {
      names.push_back(piece);
    }
  }
  char sep = sep_of(f);
  std::string out = p.prefix;
  if (p.root) out += sep;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += sep;
    out += names[i];
  }
  if (out.empty()) return ".";
  return out;
}

namespace {

// Whether normalize_path would give a POSIX path back as it is: no empty,
// "." or trailing component, and ".." only leading a relative path. Most
// paths a build handles were normalised before, so this saves their parse.
bool normal_posix_path(std::string_view p) {
  if (p.empty()) return false;
  if (p == "/") return true;
  const bool absolute = p[0] == '/';
  std::size_t i = absolute ? 1 : 0;
  bool names_seen = false;
  while (i <= p.size()) {
    const std::size_t end = std::min(p.find('/', i), p.size());
    const std::string_view c = p.substr(i, end - i);
    if (c.empty() || c == ".") return false;
    if (c == "..") {
      if (absolute || names_seen) return false;
    } else {
      names_seen = true;
    }
    i = end + 1;
  }
  return true;
}

}  // namespace

bool is_normal_path(std::string_view path) {
  return host_flavor().kind != fs::Flavor::Kind::Windows && normal_posix_path(path);
}

std::string normalize_path(std::string_view path) {
  const fs::Flavor f = host_flavor();
  if (f.kind != fs::Flavor::Kind::Windows && normal_posix_path(path)) return std::string(path);
  return normalize_path(f, path);
}

std::string resolve_path(const fs::Flavor& f, std::string_view base, std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (is_absolute_path(f, t)) return normalize_path(f, t);
  return normalize_path(f, join_path(f, base, t));
}

std::string resolve_path(std::string_view base, std::string_view text) {
  return resolve_path(host_flavor(), base, text);
}

std::string to_slash_path(std::string_view path) {
  std::string out = fs::path_as_text(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

namespace {

// The components of a POSIX path one by one, as path_components gives them,
// without building the list: comparisons of many paths (sorted sets, the
// duplicate test of long source lists) allocate nothing.
class PosixComponents {
 public:
  explicit PosixComponents(std::string_view t) : t_(t), root_(!t.empty() && t[0] == '/') {}

  bool next(std::string_view& out) {
    if (root_) {
      root_ = false;
      out = "/";
      return true;
    }
    while (i_ < t_.size()) {
      while (i_ < t_.size() && t_[i_] == '/') ++i_;
      const std::size_t s = i_;
      while (i_ < t_.size() && t_[i_] != '/') ++i_;
      if (i_ > s && t_.substr(s, i_ - s) != ".") {
        out = t_.substr(s, i_ - s);
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  bool root_;
};

// Compares two paths component by component: below, equal or above zero.
int compare_posix_paths(std::string_view a, std::string_view b) {
  PosixComponents ca(a), cb(b);
  for (;;) {
    std::string_view x, y;
    const bool more_a = ca.next(x), more_b = cb.next(y);
    if (!more_a || !more_b) return int(more_a) - int(more_b);
    if (const int c = x.compare(y); c != 0) return c;
  }
}

}  // namespace

std::vector<std::string> path_components(const fs::Flavor& f, std::string_view path) {
  Parsed p = parse(f, path);
  std::vector<std::string> out;
  if (p.prefix_kind != PrefixKind::None) {
    std::string pre = p.prefix;
    std::replace(pre.begin(), pre.end(), '\\', '/');
    if (p.prefix_kind == PrefixKind::Drive && pre[0] >= 'a' && pre[0] <= 'z') pre[0] = char(pre[0] - 32);
    out.push_back(std::move(pre));
  }
  if (p.root) out.emplace_back("/");
  for (std::string_view piece : p.pieces) out.emplace_back(piece);
  return out;
}

std::vector<std::string> path_components(std::string_view path) {
  return path_components(host_flavor(), path);
}

std::string path_key(std::string_view path) {
  std::string key;
  if (host_flavor().kind != fs::Flavor::Kind::Windows) {
    PosixComponents components(path);
    for (std::string_view c; components.next(c);) {
      key += c;
      key += '\0';
    }
    return key;
  }
  for (const std::string& c : path_components(path)) {
    key += c;
    key += '\0';
  }
  return key;
}

bool paths_equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (host_flavor().kind != fs::Flavor::Kind::Windows) return compare_posix_paths(a, b) == 0;
  return path_components(a) == path_components(b);
}

bool path_less(std::string_view a, std::string_view b) {
  if (host_flavor().kind != fs::Flavor::Kind::Windows) return compare_posix_paths(a, b) < 0;
  return path_components(a) < path_components(b);
}

std::string parent_path(std::string_view path) {
  fs::Flavor f = host_flavor();
  std::size_t end = path.size();
  while (end > 0 && is_sep(f, path[end - 1])) --end;
  std::size_t s = end;
  while (s > 0 && !is_sep(f, path[s - 1])) --s;
  if (s == 0) return "";
  std::size_t d = s;
  while (d > 1 && is_sep(f, path[d - 1]) && is_sep(f, path[d - 2])) --d;
  if (d == 1) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, d - 1));
}

std::string file_name(std::string_view path) {
  fs::Flavor f = host_flavor();
  std::size_t end = path.size();
  while (end > 0 && is_sep(f, path[end - 1])) --end;
  std::size_t s = end;
  while (s > 0 && !is_sep(f, path[s - 1])) --s;
  std::string_view name = path.substr(s, end - s);
  if (name == "." || name == "..") return "";
  return std::string(name);
}

}  // namespace zmk::graph
