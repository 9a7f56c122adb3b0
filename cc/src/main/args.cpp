// GCC-style arguments rewritten into the program's own long options.
//
// One left-to-right pass over the expanded list; each argument is tried
// against the rule groups in a fixed order (compat, personality forms,
// refused forms, fixed replacements, forms that take the next argument, our
// own options written without "=", prefix rules) and the first group that
// matches decides. An argument nothing matches passes unchanged, so the
// parser reports what it does not know. The pass never fails on an unknown
// argument; it fails only for a bad response file, a bad --compat value or
// a refused form (-shared, -r).
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "cc/args.hpp"

namespace cc::main {

namespace {

// Turns a GCC-style command line into the program's own options in stages. translate_gcc_args
// expands response files, scans the whole list for the compat mode, then hands each argument and
// its successor to a Translator, whose step appends to out.args and says how many arguments it
// used. Two passes then work on the finished list: one keeps the last -D or -U of each macro, the
// other supplies a level for a size option given alone. Index 0 holds the program name throughout,
// so the scans start at 1.
enum class CompatMode { None, Vbcc, Purec, Ahcc, Lattice };

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Runs over the whole list before any translation, so a mode given last also governs the arguments
// ahead of it. The last value wins, yet each one is checked, so a bad value fails even when a good
// one follows.
base::Result<CompatMode, std::string> choose_compat(const std::vector<std::string>& args) {
  CompatMode mode = CompatMode::None;
  auto apply = [&](std::string_view value) -> base::Result<void, std::string> {
    const std::string v = ascii_lower(value);
    if (v == "vbcc") {
      mode = CompatMode::Vbcc;
    } else if (v == "purec" || v == "pure-c") {
      mode = CompatMode::Purec;
    } else if (v == "ahcc") {
      mode = CompatMode::Ahcc;
    } else if (v == "lattice") {
      mode = CompatMode::Lattice;
    } else {
      return base::err(fmt::format(
          "unknown --compat mode '{}' (expected vbcc, purec, ahcc, or lattice)", v));
    }
    return base::ok;
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (starts(a, "--compat=")) {
      if (auto r = apply(std::string_view(a).substr(9)); !r.ok()) return base::err(r.error());
    } else if (a == "--compat" && i + 1 < args.size()) {
      if (auto r = apply(args[++i]); !r.ok()) return base::err(r.error());
    }
  }
  return mode;
}

using Replacement = std::vector<std::string_view>;

// Arguments replaced as a whole ("-w" is handled with the compat forms).
const std::unordered_map<std::string_view, Replacement>& fixed_table() {
  // Built once, on the first call. Keys and replacements are views of string literals, which live
  // as long as the program.
  static const std::unordered_map<std::string_view, Replacement> table = [] {
    std::unordered_map<std::string_view, Replacement> t;
    auto put = [&](std::initializer_list<std::string_view> from, Replacement to) {
      // emplace keeps the first entry for a spelling, so adding the same spelling again in a later
      // row would have no effect.
      for (auto f : from) t.emplace(f, to);
    };
    put({"-g1", "-g2", "-g3", "-ggdb"}, {"-g"});
    put({"-O0", "-Og"}, {"--opt=0"});
    put({"-O", "-O1"}, {"--opt=1"});
    put({"-O2"}, {"--opt=2"});
    put({"-O3", "-Ofast"}, {"--opt=3"});
    put({"-Os", "-Oz", "-Osize", "-O2-size", "-size"}, {"--opt-size"});
    put({"-m68000", "-m68010", "-m0"}, {"--mcpu=68000"});
    put({"-m68020", "-m2"}, {"--mcpu=68020"});
    put({"-m68030", "-m3"}, {"--mcpu=68030"});
    put({"-m68040", "-m4"}, {"--mcpu=68040"});
    put({"-m68060", "-m6"}, {"--mcpu=68060"});
    put({"-m68881", "-m68882", "-mfpu", "-mhard-float", "-f8", "-ff"}, {"--hard-float"});
    put({"-msoft-float", "-mno-fpu", "-f0"}, {"--soft-float"});
    put({"-mstdargs", "--default-stdargs", "-mcdecl"}, {"--abi=cdecl"});
    put({"-mfastcall", "-mregargs"}, {"--abi=fastcall"});
    put({"-msmall-data", "-sd", "-b1"}, {"--small-data"});
    put({"-b0"}, {"--no-small-data"});
    put({"-sc", "-r1"}, {"--relax-pcrel"});
    put({"-r0"}, {"--no-relax-pcrel"});
    put({"-mhosted", "-fhosted"}, {"--hosted"});
    put({"-mshort"}, {"--mshort"});
    put({"-fshort-enums"}, {"--fshort-enums"});
    put({"-funsigned-char", "-cu"}, {"--funsigned-char"});
    put({"-fpack-struct"}, {"--fpack-struct=1"});
    put({"-flto", "-fwhole-program"}, {"--lto"});
    put({"-ansi", "-c89"}, {"--std=c89"});
    put({"-c99"}, {"--std=c99"});
    put({"-fsyntax-only", "--syntax-only"}, {"--syntax-only"});
    put({"-S"}, {"--emit-asm"});
    put({"-dM"}, {"--dump-defines"});
    put({"-dumpversion"}, {"--dumpversion"});
    put({"-dumpmachine"}, {"--dumpmachine"});
    // "-w" gets this meaning only outside Lattice mode, where step takes it before looking here.
    put({"-q", "-w"}, {"--quiet"});
    put({"-Wall"}, {"--wall"});
    put({"-Wextra"}, {"--wextra"});
    put({"-Werror"}, {"--werror"});
    put({"-Wpedantic", "-pedantic"}, {"--pedantic"});
    put({"-MD"}, {"--emit-depfile"});
    put({"-MMD"}, {"--emit-depfile", "--dep-no-system"});
    put({"-MM"}, {"--dep-only", "--dep-no-system"});
    put({"-MP"}, {"--dep-phony"});
    put({"-nostdlib"}, {"--nostdlib"});
    put({"-nostartfiles"}, {"--nostartfiles"});
    put({"-nodefaultlibs"}, {"--nodefaultlibs"});
    put({"-nostdinc", "--no-builtin-headers"}, {"--nostdinc"});
    put({"-Bstatic", "-static"}, {"--Bstatic"});
    // Dropped without a warning.
    put({"-g0", "-ffreestanding", "-fno-hosted", "-bataritos", "-belf32m68k", "-fPIC", "-fpic",
         "-pipe", "--pipe", "-cc", "-cs", "-use-framepointer", "-no-trigraphs",
         "-fleading-underscore", "-fno-leading-underscore", "-fstrict-aliasing",
         "-fno-strict-aliasing", "-fcaller-saves", "-ffunction-sections", "-fdata-sections",
         "-fsigned-char", "-fno-builtin", "-fno-exceptions", "-fno-rtti"},
        {});
    return t;
  }();
  return table;
}

// Forms whose value is always the next argument: argument, joined prefix,
// form used when there is no next argument.
struct NextForm {
  std::string_view arg;
  // The value is glued straight on, so the text carries its own "=" where one is needed: "-MF"
  // "a.d" gives "--depfile=a.d", while "-L" "lib" gives "-Llib".
  std::string_view with_next;
  // Pushed without a value, which leaves it to the option parser to deal with the missing one.
  std::string_view bare;
};
constexpr NextForm kNextForms[] = {
    {"-isystem", "--isystem=", "--isystem"},
    {"-iquote", "--iquote=", "--iquote"},
    {"-idirafter", "--idirafter=", "--idirafter"},
    {"-include", "--include=", "--include"},
    {"-MF", "--depfile=", "--depfile"},
    {"-MT", "--dep-target=", "--dep-target"},
    {"-MQ", "--dep-target=", "--dep-target"},
    {"-e", "--entry=", "--entry"},
    {"-tos-flags", "--tos-flags=", "--tos-flags"},
    {"-U", "-U", "-U"},
    {"-L", "-L", "-L"},
    {"-l", "-l", "-l"},
};

// Plain prefix rules: the argument's prefix becomes another (R kept).
struct PrefixForm {
  std::string_view prefix;
  std::string_view to;
  // Set where the bare prefix must not match: "-W" alone skips its rule and passes on unchanged.
  bool needs_rest;
};

// Removes a single "=", so a value that itself starts with one survives: "==x" gives "=x".
std::string_view strip_one_eq(std::string_view s) {
  if (!s.empty() && s[0] == '=') s.remove_prefix(1);
  return s;
}

// "-O=" values: an optional "+", one or more digits, at most 255.
std::optional<unsigned> small_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so v is at most 255 before the next step and 2559 after it and
    // cannot overflow, however many digits follow.
    if (v > 255) return std::nullopt;
  }
  return v;
}

// Cuts at commas and drops empty pieces, so "a,,b" gives a and b. The pieces are views into r,
// whose text must outlive them.
std::vector<std::string_view> split_pieces(std::string_view r) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The "<=" admits the start just past a trailing comma; that round finds an empty piece, adds
  // nothing and ends the loop.
  while (start <= r.size()) {
    const auto comma = r.find(',', start);
    const auto end = comma == std::string_view::npos ? r.size() : comma;
    if (end > start) pieces.push_back(r.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// Holds the result while it grows. The caller pushes the program name first, then calls step along
// the list, and reads out and size_spelling when done. Rules that change earlier output, such as
// the one for common symbols, work on out.args directly.
class Translator {
 public:
  explicit Translator(CompatMode mode) : mode_(mode) {}

  TranslatedArgs out;
  // A GCC spelling of -Os was seen: with no level of its own it means -O2.
  bool size_spelling = false;

  void push(std::string s) { out.args.push_back(std::move(s)); }

  // One argument with possibly its next one; returns how many it consumed.
  base::Result<std::size_t, std::string> step(const std::string& a, const std::string* next) {
    // Rule group 1: compat selections are done.
    if (starts(a, "--compat=")) return std::size_t{1};
    // choose_compat has read the value already; it is skipped along with the option so that
    // neither reaches the output.
    if (a == "--compat") return std::size_t{next ? 2u : 1u};

    // Rule group 2: personality forms.
    if (mode_ == CompatMode::Purec || mode_ == CompatMode::Ahcc) {
      // Personality forms come before the general rules so that a mode's own meaning wins. These
      // two are dropped.
      if (a == "-C" || a == "-P") return std::size_t{1};
      static const std::unordered_map<std::string_view, std::string_view> forms = {
          {"-K", "--funsigned-char"}, {"-2", "--mcpu=68020"}, {"-8", "--hard-float"},
          {"-Y", "-g"},               {"-G", "--opt-size"},   {"-Z", "--abi=fastcall"},
      };
      if (auto it = forms.find(a); it != forms.end()) {
        push(std::string(it->second));
        return std::size_t{1};
      }
    }
    // Must precede the fixed table, which would turn "-w" into "--quiet".
    if (mode_ == CompatMode::Lattice && a == "-w") {
      push("--mshort");
      return std::size_t{1};
    }

    // Rule group 3: refused forms.
    if (a == "-shared")
      return base::err(std::string("da-zo: error: -shared is not supported for m68k-atari-tos targets"));
    if (a == "-r") return base::err(std::string("da-zo: error: -r (relocatable link) is not supported"));

    // Rule group 4: fixed replacements, common symbols.
    if (a == "-fcommon" || a == "--fcommon" || a == "-fno-common") {
      // Removing what was pushed before makes the last spelling win and leaves one option at most:
      // "-fcommon -fno-common" ends with none.
      std::erase(out.args, std::string("--fcommon"));
      if (a != "-fno-common") push("--fcommon");
      return std::size_t{1};
    }
    // An entry with an empty replacement list pushes nothing, so the argument is used up and
    // disappears.
    if (auto it = fixed_table().find(a); it != fixed_table().end()) {
      for (auto r : it->second) push(std::string(r));
      // Only spellings from the table set this. A literal "--opt-size", or "-G" in Purec or Ahcc
      // mode, does not by itself bring in a level.
      if (it->second.size() == 1 && it->second.front() == "--opt-size") size_spelling = true;
      return std::size_t{1};
    }

    // Rule group 5: the value is the next argument.
    for (const auto& f : kNextForms) {
      // The comparison is for the whole argument; joined forms such as "-MFa.d" go on to the
      // prefix rules.
      if (a != f.arg) continue;
      if (next) {
        push(std::string(f.with_next) + *next);
        return std::size_t{2};
      }
      push(std::string(f.bare));
      return std::size_t{1};
    }
    if (a == "-emit-headers" || a == "-emit-runtime") {
      // One more dash makes the long option: "-emit-headers" becomes "--emit-headers".
      const std::string opt = "-" + a;
      // The value is optional here, so a following argument that starts with "-" is left for the
      // next step.
      if (next && !starts(*next, "-")) {
        push(opt + "=" + *next);
        return std::size_t{2};
      }
      push(opt);
      return std::size_t{1};
    }

    // Rule group 6: our own options written without a value.
    if (a == "--color" || a == "--progress") {
      // Only these words count as the value. With "--color main.c" the option becomes
      // "--color=always" and main.c is handled by the next step.
      if (next && (*next == "always" || *next == "never" || *next == "auto")) {
        push(a + "=" + *next);
        return std::size_t{2};
      }
      push(a + "=always");
      return std::size_t{1};
    }
    if (a == "--banner") {
      // As with "--color", an unknown word is left alone, but here the option then passes on
      // without a value.
      if (next && (*next == "none" || *next == "line" || *next == "logo")) {
        push(a + "=" + *next);
        return std::size_t{2};
      }
      push(a);
      return std::size_t{1};
    }

    // Rule group 7: prefix rules, in order.
    prefix_rules(a);
    return std::size_t{1};
  }

 private:
  void prefix_rules(const std::string& a) {
    const std::string_view s = a;
    for (auto p : {"-fomit-frame-pointer", "-fno-omit-frame-pointer", "-march=", "-mtune=",
                   "-dontwarn=", "-warn="}) {
      // Matched arguments are dropped without a warning.
      if (starts(s, p)) return;
    }
    if (starts(s, "-gdwarf")) return push("-g");
    if (starts(s, "-Wl,")) return wl_pieces(s.substr(4));
    if (starts(s, "-Wp,")) return wp_pieces(s.substr(4));
    if (starts(s, "-Wa,")) return wa_pieces(s.substr(4));
    // The first match wins, so longer prefixes stand ahead of the shorter ones they begin with.
    // "-Wno-error=x" gives "--wno-cat=x"; with "-Wno-" placed first it would give
    // "--wno-cat=error=x", and "-W" placed first would take them all.
    static constexpr PrefixForm forms[] = {
        {"-Werror=", "--werror-cat=", false}, {"-Wno-error=", "--wno-cat=", false},
        {"-Wno-", "--wno-cat=", false},       {"-W", "--w-cat=", true},
        {"-std=", "--std=", false},           {"-dialect=", "--dialect=", false},
        {"-cpu=", "--mcpu=", false},          {"-fpack-struct=", "--fpack-struct=", false},
        {"-include=", "--include=", false},   {"-tos-flags=", "--tos-flags=", false},
        {"-emit-headers=", "--emit-headers=", false},
        {"-emit-runtime=", "--emit-runtime=", false},
        {"-isystem", "--isystem=", true},     {"-iquote", "--iquote=", true},
        {"-idirafter", "--idirafter=", true},
    };
    for (const auto& f : forms) {
      if (!starts(s, f.prefix)) continue;
      const std::string_view rest = s.substr(f.prefix.size());
      // Moves on to the other rules instead of ending the search, so a bare prefix can still reach
      // the final push.
      if (f.needs_rest && rest.empty()) continue;
      return push(std::string(f.to) + std::string(rest));
    }
    // "-MFa.d" and "-MF=a.d" both give "--depfile=a.d". The bare "-MF" never gets here, as the
    // next-argument forms take it.
    if (starts(s, "-MF") && s.size() > 3) return push("--depfile=" + std::string(strip_one_eq(s.substr(3))));
    if ((starts(s, "-MT") || starts(s, "-MQ")) && s.size() > 3)
      return push("--dep-target=" + std::string(strip_one_eq(s.substr(3))));
    if (starts(s, "-O=")) {
      // Levels above 3 are capped, so "-O=7" gives "--opt=3". A value small_number refuses, such
      // as "x" or "256", drops the argument.
      if (auto n = small_number(s.substr(3))) push(fmt::format("--opt={}", std::min(*n, 3u)));
      return;
    }
    if (starts(s, "-fpu=")) {
      const auto r = s.substr(5);
      // Only "none" and "soft" select software floating point; whatever else is written after the
      // "=" selects hardware.
      return push(r == "none" || r == "soft" ? "--soft-float" : "--hard-float");
    }
    // A job count such as "-j8" is dropped, while "-j" alone or "-jx" passes on unchanged.
    if (starts(s, "-j") && s.size() > 2 &&
        std::all_of(s.begin() + 2, s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;
    // Has to follow the table above: "-emit-headers=x" also starts with "-e" and would otherwise
    // become an entry named "mit-headers=x".
    if (starts(s, "-e") && s.size() > 2) return push("--entry=" + std::string(s.substr(2)));
    push(a);
  }

  // Translates the comma-separated linker options one by one. A piece that is not known is pushed
  // without its "-Wl," prefix, so the option parser judges it like an argument given directly.
  void wl_pieces(std::string_view r) {
    const auto pieces = split_pieces(r);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::string_view p = pieces[k];
      if (p == "-s" || p == "-M") {
        push(std::string(p));
      } else if (p == "-S") {
        push("--strip-debug");
      } else if (p == "-static" || p == "-Bstatic") {
        push("--Bstatic");
      } else if (p == "-nostdlib") {
        push("--nostdlib");
      } else if (p == "-e" || p == "-tos-flags") {
        // The value is the next piece, as on the command line itself.
        const std::string opt = p == "-e" ? "--entry" : "--tos-flags";
        if (k + 1 < pieces.size()) {
          // Advancing k uses up the value, so it is not read as an option in the next round:
          // "-Wl,-e,start" gives "--entry=start".
          push(opt + "=" + std::string(pieces[++k]));
        } else {
          push(opt);
        }
      } else if (starts(p, "-e")) {
        // Reached only when something follows "-e" in the same piece, since the bare form was
        // taken above: "-estart" and "-e=start" give the same result.
        push("--entry=" + std::string(strip_one_eq(p.substr(2))));
      } else if (starts(p, "-tos-flags")) {
        push("--tos-flags=" + std::string(strip_one_eq(p.substr(10))));
      } else if (starts(p, "-T")) {
        push("-T" + std::string(strip_one_eq(p.substr(2))));
      } else {
        push(std::string(p));
      }
    }
  }

  // Only the CPU choice carries over from assembler options; each other piece adds a warning and
  // the translation goes on.
  void wa_pieces(std::string_view r) {
    for (auto p : split_pieces(r)) {
      if (p == "-m68000" || p == "-m68010") {
        push("--mcpu=68000");
      } else if (p == "-m68020" || p == "-m68030" || p == "-m68040" || p == "-m68060") {
        // Dropping the two characters "-m" leaves the CPU number: "-m68030" gives "--mcpu=68030".
        push("--mcpu=" + std::string(p.substr(2)));
      } else {
        out.warnings.push_back(fmt::format("ignoring unsupported assembler option '-Wa,{}'", p));
      }
    }
  }

  // Like wl_pieces, but a piece it does not know becomes a warning and is not passed on.
  void wp_pieces(std::string_view r) {
    const auto pieces = split_pieces(r);
    auto incomplete = [&](std::string_view p) {
      out.warnings.push_back(fmt::format("ignoring incomplete preprocessor option '-Wp,{}'", p));
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::string_view p = pieces[k];
      const bool has_next = k + 1 < pieces.size();
      if (p == "-MD") {
        push("--emit-depfile");
      } else if (p == "-MMD") {
        push("--emit-depfile");
        push("--dep-no-system");
      } else if (p == "-MM") {
        push("--dep-only");
        push("--dep-no-system");
      } else if (p == "-MP") {
        push("--dep-phony");
      } else if (p == "-dM") {
        push("--dump-defines");
      } else if (starts(p, "-MF") || starts(p, "-MT") || starts(p, "-MQ")) {
        const std::string opt = starts(p, "-MF") ? "--depfile=" : "--dep-target=";
        // The prefix match guarantees three characters, so substr(3) is in range; for a bare "-MF"
        // it is empty and the next piece is used instead.
        const std::string_view rest = strip_one_eq(p.substr(3));
        if (p.size() > 3) {
          push(opt + std::string(rest));
        } else if (has_next) {
          push(opt + std::string(pieces[++k]));
        }
      } else if (p == "-D" || p == "-U" || p == "-I") {
        if (has_next) {
          // Glued into one argument, "-Wp,-D,X=1" becomes "-DX=1", a form last_definition_wins
          // recognises.
          push(std::string(p) + std::string(pieces[++k]));
        } else {
          incomplete(p);
        }
      } else if ((starts(p, "-D") || starts(p, "-U") || starts(p, "-I")) && p.size() > 2) {
        push(std::string(p));
      } else if (p == "-isystem" || p == "-iquote" || p == "-idirafter" || p == "-include") {
        if (has_next) {
          // The extra dash and the "=" build the long form: "-isystem" and "inc" give
          // "--isystem=inc".
          push("-" + std::string(p) + "=" + std::string(pieces[++k]));
        } else {
          incomplete(p);
        }
      } else if (starts(p, "-isystem=") || starts(p, "-iquote=") || starts(p, "-idirafter=") ||
                 starts(p, "-include=")) {
        push("-" + std::string(p));
      } else {
        out.warnings.push_back(
            fmt::format("ignoring unsupported preprocessor option '-Wp,{}'", p));
      }
    }
  }

  CompatMode mode_;
};

// Keeps, for each macro name, only its last -D/-U occurrence.
void last_definition_wins(std::vector<std::string>& args) {
  // The arguments one definition occupies, from first up to but not including end: two for "-D X",
  // one for "-DX".
  struct DefineSpan {
    std::size_t first;
    std::size_t end;
    std::string name;
  };
  // The name ends at the first "=", so "X=1" and a plain "X" count as the same macro.
  auto name_of = [](std::string_view s) { return std::string(s.substr(0, s.find('='))); };
  std::vector<DefineSpan> spans;
  std::unordered_map<std::string, std::size_t> live;  // name -> index in spans
  std::vector<bool> removed(args.size(), false);
  std::size_t j = 1;
  while (j < args.size()) {
    const std::string& a = args[j];
    std::optional<DefineSpan> span;
    if ((a == "-D" || a == "-U" || a == "--undefine") && j + 1 < args.size()) {
      span = DefineSpan{j, j + 2, name_of(args[j + 1])};
    } else if (a.size() > 2 && (starts(a, "-D") || starts(a, "-U"))) {
      span = DefineSpan{j, j + 1, name_of(std::string_view(a).substr(2))};
    } else if (a.size() > 11 && starts(a, "--undefine=")) {
      span = DefineSpan{j, j + 1, name_of(std::string_view(a).substr(11))};
    }
    if (!span) {
      ++j;
      continue;
    }
    if (auto it = live.find(span->name); it != live.end()) {
      const auto& old = spans[it->second];
      // Marks the older occurrence, both arguments if it had two. With "-DX=1 -UX -DX=2" only
      // "-DX=2" is left, at its own place in the list.
      for (std::size_t k = old.first; k < old.end; ++k) removed[k] = true;
    }
    // Jumps past the value of a two-argument form, so a value that looks like "-DY" is not taken
    // for a definition.
    j = span->end;
    // Runs before the push, when the size is the index the new span will get, and before the move,
    // which may empty the name.
    live[span->name] = spans.size();
    spans.push_back(std::move(*span));
  }
  std::vector<std::string> kept;
  kept.reserve(args.size());
  // Removal waits until the scan is over, because the spans hold indexes into the unshortened
  // list.
  for (std::size_t k = 0; k < args.size(); ++k)
    if (!removed[k]) kept.push_back(std::move(args[k]));
  args = std::move(kept);
}

// "-Os" alone optimises for size at level 2, as GCC's does; a level given
// anywhere on the command line stays as given ("-O1 -Os" is level 1).
void size_without_level_is_level_two(std::vector<std::string>& args) {
  // Starting at begin() + 1 needs at least the program name in the list, which translate_gcc_args
  // pushes first. Translated levels count too: "-O0" is "--opt=0" by now, so "-O0 -Os" stays at
  // level 0.
  const bool has_level = std::any_of(args.begin() + 1, args.end(), [](const std::string& a) {
    return a == "--opt" || starts(a, "--opt=");
  });
  if (has_level) return;
  const auto size = std::find(args.begin() + 1, args.end(), std::string("--opt-size"));
  // The level goes in right after the first size option, and nothing happens when there is none.
  if (size != args.end()) args.insert(size + 1, "--opt=2");
}

}  // namespace

base::Result<TranslatedArgs, std::string> translate_gcc_args(const std::vector<std::string>& raw,
                                                             const ResponseReader& read) {
  auto expanded = expand_response_files(raw, 0, read);
  // No arguments come back on an error, so warnings gathered up to that point are lost with them.
  if (!expanded.ok()) return base::err(std::move(expanded).error());
  const auto& list = *expanded;
  auto mode = choose_compat(list);
  if (!mode.ok()) return base::err(mode.error());

  Translator t(*mode);
  // An empty list still gets a name at index 0, which the two passes at the end rely on.
  t.push(list.empty() ? std::string("da-zo") : list[0]);
  for (std::size_t i = 1; i < list.size();) {
    // Points into the expanded list, which stays unchanged during the loop; null tells step that
    // this is the last argument.
    const std::string* next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    auto used = t.step(list[i], next);
    if (!used.ok()) return base::err(std::move(used).error());
    // step returns 1 or 2, and 2 only when next was given, so i always advances and never passes
    // the end of the list.
    i += *used;
  }
  // Works on the translated list, so macros unpacked from "-Wp," pieces compete with those given
  // directly.
  last_definition_wins(t.out.args);
  if (t.size_spelling) size_without_level_is_level_two(t.out.args);
  return std::move(t.out);
}

// Does the same work with response files read through the reader that context_reader makes from
// ctx.
base::Result<TranslatedArgs, std::string> translate_gcc_args(const std::vector<std::string>& raw,
                                                             const DriverContext& ctx) {
  return translate_gcc_args(raw, context_reader(ctx));
}

}  // namespace cc::main
