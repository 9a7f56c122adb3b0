/*
 * Expands file patterns against a file system and matches paths against them. A pattern first has
 * its braces expanded into plain patterns; each of these is resolved to a full path, split at
 * slashes and matched segment by segment, with "**" standing for any number of segments. The
 * expansion walks from the longest leading part without wildcards, drops excluded files, and
 * returns the matches sorted and without duplicates. The directories it visits are added to the
 * caller's list.
 */
#include "zmk/glob.hpp"

#include <algorithm>
#include <set>

#include "zmk/paths.hpp"
#include "zmk/records.hpp"

namespace zmk::graph {

namespace {

// Empty segments are kept, so "/a/b" gives "", "a" and "b", and an empty text gives one empty
// segment. The pieces are views into the argument, which must stay alive and unchanged.
std::vector<std::string_view> split_slash(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t s = 0;
  for (;;) {
    std::size_t e = t.find('/', s);
    if (e == std::string_view::npos) {
      out.push_back(t.substr(s));
      return out;
    }
    out.push_back(t.substr(s, e - s));
    s = e + 1;
  }
}

// Braces are not looked for, since expand_glob has expanded them before it asks.
bool has_special(std::string_view seg) {
  return seg.find_first_of("*?[") != std::string_view::npos;
}

// Reads the set starting at P[p] == '['. Returns whether it is closed, and
// in `end` the position after its ']' and in `hit` whether c is accepted.
bool read_set(std::string_view P, std::size_t p, unsigned char c, std::size_t& end, bool& hit) {
  std::size_t i = p + 1;
  bool negated = false;
  if (i < P.size() && (P[i] == '!' || P[i] == '^')) {
    negated = true;
    ++i;
  }
  // A ']' directly after the opening (or after the negation) is an ordinary member, so "[]a]"
  // accepts ']' and 'a'.
  bool in = false;
  bool first = true;
  while (i < P.size()) {
    unsigned char a = static_cast<unsigned char>(P[i]);
    if (a == ']' && !first) {
      end = i + 1;
      hit = in != negated;
      return true;
    }
    first = false;
    // A '-' just before the closing bracket is no range: "[a-]" accepts 'a' and '-'. In "[a-c]"
    // the three characters are taken at once and the next one read is the ']'.
    if (i + 2 < P.size() && P[i + 1] == '-' && P[i + 2] != ']') {
      unsigned char b = static_cast<unsigned char>(P[i + 2]);
      if (c >= a && c <= b) in = true;
      i += 3;
    } else {
      if (c == a) in = true;
      ++i;
    }
  }
  return false;
}

}  // namespace

namespace {

// The expansion, bounded: every group expanded (nested or in sequence) is
// one level, and every pattern of the result uses up one unit of `budget`.
// Returns false when either runs out.
bool expand_braces(std::string_view pattern, std::size_t depth, std::size_t& budget,
                   std::vector<std::string>& out) {
  // Takes the first closed group, expands its alternatives and runs again on each whole text so
  // made, until no group is left. "a{b,c}d" becomes "abd" and "acd", each of which then ends as
  // one finished pattern.
  if (depth > kMaxBraceDepth) return false;
  int level = 0;
  // Start of the outermost group. If it is not closed, the scan runs off the end and the text is
  // kept as written; a '}' with nothing open is likewise plain text.
  std::size_t open = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '{') {
      if (level == 0) open = i;
      ++level;
    } else if (c == '}' && level > 0) {
      if (level >= 2) {
        --level;
        continue;
      }
      level = 0;
      if (i == open + 1) continue;  // "{}" stays as written
      std::string_view before = pattern.substr(0, open);
      std::string_view body = pattern.substr(open + 1, i - open - 1);
      std::string_view after = pattern.substr(i + 1);
      std::vector<std::string_view> alts;
      // Counts inner braces so that commas inside them do not split: "{a,{b,c}}" has the
      // alternatives "a" and "{b,c}", and the second is expanded by the recursion. Empty
      // alternatives count, so "x{,y}" gives "x" and "xy".
      int d = 0;
      std::size_t s = 0;
      for (std::size_t j = 0; j < body.size(); ++j) {
        if (body[j] == '{') {
          ++d;
        } else if (body[j] == '}') {
          if (d > 0) --d;
        } else if (body[j] == ',' && d == 0) {
          alts.push_back(body.substr(s, j - s));
          s = j + 1;
        }
      }
      alts.push_back(body.substr(s));
      for (std::string_view alt : alts) {
        // Each expansion of an alternative ends in at least one pattern of
        // the result, so the rest of the budget bounds them too.
        std::vector<std::string> inner;
        // A copy, because these are intermediate texts; the real budget is charged once a whole
        // pattern is finished.
        std::size_t inner_budget = budget;
        if (!expand_braces(alt, depth + 1, inner_budget, inner)) return false;
        for (const std::string& e : inner) {
          std::string whole = std::string(before) + e + std::string(after);
          if (!expand_braces(whole, depth + 1, budget, out)) return false;
        }
      }
      return true;
    }
  }
  // With a budget of 2, "{a,b,c}" yields "a" and "b" and then fails. The caller has to discard
  // what `out` holds by then.
  if (budget == 0) return false;
  --budget;
  out.emplace_back(pattern);
  return true;
}

}  // namespace

// No limit on the number of patterns, but the depth limit still holds; when it is passed, the
// partial result is dropped and the pattern itself is returned as the single entry.
std::vector<std::string> expand_glob_braces(std::string_view pattern) {
  std::size_t budget = SIZE_MAX;
  std::vector<std::string> out;
  if (!expand_braces(pattern, 0, budget, out)) return {std::string(pattern)};
  return out;
}

// Too many patterns or too deep a nesting gives nothing at all, so the caller can tell it from a
// pattern without braces.
std::optional<std::vector<std::string>> expand_glob_braces_bounded(std::string_view pattern) {
  std::size_t budget = kMaxBraceExpansions;
  std::vector<std::string> out;
  if (!expand_braces(pattern, 0, budget, out)) return std::nullopt;
  return out;
}

// Matches one path segment without recursion, remembering just the last '*'. For "a*bc" and "abbc"
// the star first takes nothing, "bc" fails on the second 'b', the star then takes one character
// and the rest matches.
bool match_glob_segment(std::string_view P, std::string_view N) {
  std::size_t p = 0, n = 0;
  bool star = false;
  std::size_t star_p = 0, star_n = 0;
  while (n < N.size()) {
    if (p < P.size() && (P[p] == '?' || P[p] == N[n])) {
      ++p;
      ++n;
      continue;
    }
    if (p < P.size() && P[p] == '[') {
      // The set must be closed and accept the character; otherwise control falls to the retry
      // below, as for any other mismatch.
      std::size_t end = 0;
      bool hit = false;
      if (read_set(P, p, static_cast<unsigned char>(N[n]), end, hit) && hit) {
        p = end;
        ++n;
        continue;
      }
    } else if (p < P.size() && P[p] == '*') {
      star = true;
      star_p = p;
      star_n = n;
      ++p;
      continue;
    }
    if (!star) return false;
    // The star takes one more character and matching resumes just after it. Going back to an
    // earlier star is not needed, since the last one can take up whatever that would have shifted.
    star_n += 1;
    n = star_n;
    p = star_p + 1;
  }
  while (p < P.size() && P[p] == '*') ++p;
  return p == P.size();
}

bool match_glob_segments(const std::vector<std::string_view>& pattern,
                         const std::vector<std::string_view>& path) {
  // Each "**" is tried at every split point; the pattern's own segments
  // bound the work, and the depth of the loop below is the count of "**".
  struct Frame {
    std::size_t pi, ni;
  };
  std::vector<Frame> stack{{0, 0}};
  while (!stack.empty()) {
    Frame fr = stack.back();
    stack.pop_back();
    std::size_t pi = fr.pi, ni = fr.ni;
    bool failed = false;
    while (pi < pattern.size()) {
      if (pattern[pi] == "**") {
        // Try taking no segment first, then one more each time.
        for (std::size_t k = path.size(); k > ni; --k) stack.push_back({pi + 1, k});
        ++pi;
        continue;
      }
      // The bound is checked first, as the path may be used up while the pattern still has
      // segments.
      if (ni >= path.size() || !match_glob_segment(pattern[pi], path[ni])) {
        failed = true;
        break;
      }
      ++pi;
      ++ni;
    }
    // Running out of pattern is not enough: "a" must not match "a/b", so the path has to be used
    // up as well.
    if (!failed && ni == path.size()) return true;
  }
  return false;
}

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_glob_segments(split_slash(pattern), split_slash(path));
}

std::vector<std::string> expand_glob(fs::FileSystem& fs, std::string_view base_dir,
                                     const std::vector<std::string>& includes,
                                     const std::vector<std::string>& excludes,
                                     std::vector<std::string>& glob_dirs) {
  // Excludes are resolved against the same base directory as the includes, since they are matched
  // against the full path of a file.
  std::vector<std::string> ex;
  for (const std::string& x : excludes)
    for (const std::string& e : expand_glob_braces(x))
      ex.push_back(to_slash_path(resolve_path(base_dir, e)));

  // Split in a second loop because the segments are views into the strings of `ex`; a later
  // push_back could move those strings and leave the views dangling.
  std::vector<std::vector<std::string_view>> ex_segs;
  for (const std::string& x : ex) ex_segs.push_back(split_slash(x));

  // The list belongs to the caller and may already hold directories from earlier patterns, so
  // duplicates are looked for in all of it.
  auto record_dir = [&](const std::string& d) {
    for (const std::string& g : glob_dirs)
      if (paths_equal(g, d)) return;
    glob_dirs.push_back(d);
  };

  // Matches in path-component order, one copy of each: sorting their
  // component keys gives that order without comparing paths piecewise.
  std::vector<std::pair<std::string, std::string>> result;
  for (const std::string& inc : includes) {
    for (const std::string& e : expand_glob_braces(inc)) {
      std::string T = to_slash_path(resolve_path(base_dir, e));
      bool deep = T.find("**") != std::string::npos;
      std::vector<std::string_view> segs = split_slash(T);
      std::size_t fixed = 0;
      while (fixed < segs.size() && !has_special(segs[fixed])) ++fixed;
      std::string base;
      if (fixed == 0) {
        base = ".";
      } else if (fixed == 1 && segs[0].empty()) {
        // The one fixed segment is the empty text before the leading slash; joining it would give
        // an empty path.
        base = "/";
      } else {
        for (std::size_t i = 0; i < fixed; ++i) {
          if (i > 0) base += '/';
          base += segs[i];
        }
      }
      if (!fs.exists(base)) continue;

      std::set<std::string> entered;  // canonical paths, for the "**" walk
      std::vector<std::string> stack{base};
      while (!stack.empty()) {
        std::string D = normalize_path(stack.back());
        stack.pop_back();
        if (deep) {
          auto canon = fs.canonicalize(D);
          std::string key = canon ? *canon : D;
          // A linked directory can lead back to one of its parents. Keying on the canonical path
          // enters each such directory once, which keeps the "**" walk finite; without "**" the
          // length of the pattern limits the descent.
          if (!entered.insert(key).second) continue;
        }
        // Recorded before listing, so a directory that cannot be read is still in the list
        // although it adds no matches.
        record_dir(D);
        auto listing = fs.read_dir(D);
        if (!listing) continue;
        // Hosts list directories in their own order; the walk (and so the
        // order of the recorded directories) must not depend on it.
        std::sort(listing->begin(), listing->end(),
                  [](const fs::DirEntry& a, const fs::DirEntry& b) { return a.name < b.name; });
        for (const fs::DirEntry& entry : *listing) {
          std::string Q = normalize_path(entry.path);
          std::string S = to_slash_path(Q);
          bool is_dir = entry.metadata.is_dir();
          // The entry describes the link itself, so its target is asked for; a link to a directory
          // is walked like one, and a link without a reachable target is treated as a file.
          if (entry.metadata.is_symlink()) {
            auto target = fs.metadata(entry.path);
            is_dir = target && target->is_dir();
          }
          if (is_dir) {
            // With "**" any depth may match, so the walk enters every directory and leaves the
            // decision to the match of the files.
            if (deep) {
              stack.push_back(Q);
              continue;
            }
            if (T.size() > S.size() && T.starts_with(S) && T[S.size()] == '/') {
              stack.push_back(Q);
              continue;
            }
            // A directory that a wildcard segment of the pattern matches.
            std::vector<std::string_view> ss = split_slash(S);
            if (ss.size() < segs.size()) {
              bool all = true;
              for (std::size_t i = 0; i < ss.size() && all; ++i) all = match_glob_segment(segs[i], ss[i]);
              if (all) stack.push_back(Q);
            }
            continue;
          }
          const std::vector<std::string_view> ss = split_slash(S);
          if (!match_glob_segments(segs, ss)) continue;
          bool excluded = std::any_of(ex_segs.begin(), ex_segs.end(),
                                      [&](const std::vector<std::string_view>& x) { return match_glob_segments(x, ss); });
          if (!excluded) {
            // The key is made before the path is moved into the result.
            std::string key = path_key(Q);
            result.emplace_back(std::move(key), std::move(Q));
          }
        }
      }
    }
  }
  // Two patterns can find the same file. Sorting puts equal keys side by side, which std::unique
  // needs, and being stable it keeps the copy found first.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  result.erase(std::unique(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               result.end());
  std::vector<std::string> out;
  out.reserve(result.size());
  for (auto& [key, path] : result) out.push_back(std::move(path));
  return out;
}

}  // namespace zmk::graph
