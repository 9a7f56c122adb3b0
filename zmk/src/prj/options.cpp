/*
 * Turns the option text of a project section into EffectiveSettings. The section's tool chooses
 * one of three word parsers. Each splits the text at white space and works through the words from
 * left to right, so a later word can override an earlier one, and a word that no branch knows is
 * skipped without an error. Results are added to the settings passed in, which are not cleared
 * first, so several sections can build up one set. Include folders go through a path lookup that
 * matches the spelling found on disk.
 */
#include <algorithm>
#include <charconv>

#include "fs/path.hpp"
#include "zmk/paths.hpp"
#include "zmk/prj.hpp"
#include "zmk/text.hpp"

namespace zmk::prj {

namespace {

// The words are views into text, so they must not outlive it. There is no quoting: a path with a
// space in it becomes two words. trim_start and leading_space_length have to agree on what a space
// is, since a space left by the trim would give an empty word and the loop would not advance.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    text = trim_start(text);
    if (text.empty()) return out;
    std::size_t i = 0;
    while (i < text.size() && leading_space_length(text.substr(i)) == 0) ++i;
    out.push_back(text.substr(0, i));
    text.remove_prefix(i);
  }
}

// Without a '=' find gives npos and substr keeps the whole text, so "A" and "A=1" both give "A".
std::string_view define_name(std::string_view d) {
  return d.substr(0, d.find('='));
}

// Compares the whole text, not the name: a second "A=1" is dropped, but "A=1" and "A=2" both stay,
// in the order given.
void add_define(EffectiveSettings& s, std::string_view d) {
  if (std::find(s.defines.begin(), s.defines.end(), d) == s.defines.end()) s.defines.emplace_back(d);
}

// Matches by name alone, so removing "A" takes out "A", "A=1" and "A=2" together.
void remove_define(EffectiveSettings& s, std::string_view name) {
  auto& d = s.defines;
  d.erase(std::remove_if(d.begin(), d.end(), [&](const std::string& e) { return define_name(e) == name; }), d.end());
}

// The first spelling of a folder keeps its place in the list; a later equal path is dropped, so
// the search order does not change.
void add_include(EffectiveSettings& s, std::string path) {
  bool present = std::any_of(s.includes.begin(), s.includes.end(),
                             [&](const std::string& e) { return graph::paths_equal(e, path); });
  if (!present) s.includes.push_back(std::move(path));
}

void add_flag(EffectiveSettings& s, const char* flag) {
  if (std::find(s.prg_flags.begin(), s.prg_flags.end(), flag) == s.prg_flags.end()) s.prg_flags.emplace_back(flag);
}

// Returns true when the word is used up, so that callers go on to the next one. Matching is exact:
// "-2-" falls through, and only the compiler parser handles it.
bool cpu_word(std::string_view w, EffectiveSettings& s) {
  static const std::pair<std::string_view, const char*> kCpus[] = {
      {"-2", "68020"}, {"-2+", "68020"}, {"-3", "68030"}, {"-3+", "68030"},
      {"-4", "68040"}, {"-4+", "68040"}, {"-6", "68060"}, {"-6+", "68060"}};
  for (const auto& [word, cpu] : kCpus) {
    if (w == word) {
      s.cpu = cpu;
      return true;
    }
  }
  return false;
}

// Takes only the joined forms: in "-I dir" the bare "-I" is too short and "dir" then matches
// nothing.
void assembler_words(fs::FileSystem& fs, std::string_view base, std::string_view text, EffectiveSettings& s) {
  for (std::string_view w : words_of(text)) {
    if (cpu_word(w, s)) continue;
    if (w == "-Y" || w == "-Y+") {
      s.debug = true;
    } else if (w.size() >= 3 && w.starts_with("-D")) {
      add_define(s, w.substr(2));
    } else if (w.size() >= 3 && (w.starts_with("-I") || w.starts_with("-i"))) {
      add_include(s, normalize_prj_path(fs, base, w.substr(2)));
    }
  }
}

void linker_words(std::string_view text, EffectiveSettings& s) {
  for (std::string_view word : words_of(text)) {
    // Upper case makes linker words match in either case; the copy must live as long as n below,
    // which points into it.
    std::string w = ascii_upper(word);
    if (w.starts_with("-S=")) {
      std::string_view n = std::string_view(w).substr(3);
      // from_chars accepts no leading plus, so "-S=+8192" has it removed and gives 8192.
      if (n.starts_with('+')) n.remove_prefix(1);
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v, 10);
      // The whole number must be read and fit 32 bits: "8K" stops at the K, and 0 and 4294967296
      // are out of range. In each case the earlier stack size stays.
      if (!n.empty() && ec == std::errc() && p == n.data() + n.size() && v >= 1 && v <= 4294967295ull)
        s.stack_size = static_cast<std::uint32_t>(v);
    } else if (w == "-G" || w == "-L" || w == "-Y") {
      // The same letters differ by tool: "-G" turns on debug here but sets opt to "2" among the
      // compiler options.
      s.debug = true;
    } else if (w == "-F" || w == "FASTLOAD") {
      add_flag(s, "fastload");
    } else if (w == "-R" || w == "TTLOAD" || w == "FASTRAM") {
      add_flag(s, "fastram");
    } else if (w == "-M" || w == "TTMALLOC" || w == "FASTRAMMALLOC") {
      add_flag(s, "fastram_alloc");
    }
  }
}

}  // namespace

// Case matters here, unlike in the linker words. Order does too: "-DA -UA" ends without A, "-UA
// -DA" with it.
void parse_prj_compiler_options(fs::FileSystem& fs, std::string_view base, std::string_view text,
                                EffectiveSettings& s) {
  std::vector<std::string_view> ws = words_of(text);
  for (std::size_t i = 0; i < ws.size(); ++i) {
    std::string_view w = ws[i];
    bool has_next = i + 1 < ws.size();
    if (cpu_word(w, s)) continue;
    if (w == "-2-") {
      s.cpu = "68000";
    } else if (w == "-8" || w == "-8+") {
      s.fpu = "68881";
    } else if (w == "-8-") {
      s.fpu.reset();
    } else if (w == "-Y" || w == "-Y+") {
      s.debug = true;
    } else if (w == "-Y-") {
      s.debug = false;
    } else if (w == "-K" || w == "-K+") {
      s.unsigned_char = true;
    } else if (w == "-K-") {
      s.unsigned_char = false;
    } else if (w == "-Z" || w == "-O-") {
      s.opt = "0";
    } else if (w == "-G" || w == "-J") {
      s.opt = "2";
    } else if (w == "-D") {
      // The next word is consumed whatever it looks like, so "-D -Y" defines "-Y" and leaves debug
      // alone. A "-D" at the end does nothing.
      if (has_next) add_define(s, ws[++i]);
    } else if (w.starts_with("-D") && w.size() >= 3) {
      add_define(s, w.substr(2));
    } else if (w == "-U") {
      if (has_next) {
        remove_define(s, ws[++i]);
      } else {
        remove_define(s, "");
      }
    } else if (w.starts_with("-U")) {
      remove_define(s, w.substr(2));
    } else if (w == "-I" || w == "-i") {
      if (has_next) add_include(s, normalize_prj_path(fs, base, ws[++i]));
    } else if (w.starts_with("-I") || w.starts_with("-i")) {
      add_include(s, normalize_prj_path(fs, base, w.substr(2)));
    }
  }
}

void parse_prj_program_flags(fs::FileSystem& fs, std::string_view base, const PrjSection& section,
                             EffectiveSettings& s) {
  switch (section.tool) {
    case PrjTool::Compiler: parse_prj_compiler_options(fs, base, section.text, s); break;
    case PrjTool::Assembler: assembler_words(fs, base, section.text, s); break;
    case PrjTool::Linker: linker_words(section.text, s); break;
  }
}

// Tries the path as written first, then rebuilds it piece by piece with the names on disk. With
// base /p and a file /p/Include/game.h, "INCLUDE\GAME.H" gives /p/Include/game.h where the direct
// lookup fails. A path that does not exist is still returned, never reported as an error.
std::string normalize_prj_path(fs::FileSystem& fs, std::string_view base, std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), '\\', '/');
  std::string r = graph::resolve_path(base, t);
  if (fs.exists(r)) return r;
  bool absolute = graph::is_absolute_path(graph::host_flavor(), t);
  std::string c = absolute ? "/" : graph::normalize_path(base);
  for (const std::string& piece : fs::path_pieces(t)) {
    if (piece == "..") {
      c = graph::normalize_path(graph::join_path(c, ".."));
      continue;
    }
    // A drive of an absolute text is not carried into the rebuilt path.
    if (absolute && fs::path_starts_with_drive(piece) && piece.size() == 2) continue;
    // The exact name is tried before the folder is listed, so it wins over a neighbour that
    // differs only in case.
    std::string j = graph::join_path(c, piece);
    if (fs.exists(j)) {
      c = std::move(j);
      continue;
    }
    auto listing = fs.read_dir(c);
    std::string found;
    if (listing) {
      // The first match in name order, so that a folder holding both
      // Main.c and MAIN.C resolves alike on every host.
      std::sort(listing->begin(), listing->end(),
                [](const fs::DirEntry& a, const fs::DirEntry& b) { return a.name < b.name; });
      std::string want = ascii_lower(piece);
      for (const fs::DirEntry& e : *listing) {
        std::string name = fs::path_as_text(e.name);
        if (name.size() == piece.size() && ascii_lower(name) == want) {
          found = graph::normalize_path(e.path);
          break;
        }
      }
    }
    // An unmatched piece stays as written. Below a missing folder the listing fails too, so the
    // remaining pieces are simply joined on.
    c = found.empty() ? std::move(j) : std::move(found);
  }
  return graph::normalize_path(c);
}

}  // namespace zmk::prj
