/*
 * Turns resolved settings into compiler option lists and a program flag word.
 * render_settings_options and render_compdb_arguments cover much the same settings but differ in
 * spelling, order and filtering, so a new setting usually has to be considered in both. The
 * helpers above them render the optimisation level, on/off switches and warnings for both. Order
 * within a list matters, because search directories are tried in turn and later options can
 * override earlier ones.
 */
#include <fmt/format.h>

#include "zmk/graph.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace zmk::graph {

namespace {

using Args = std::vector<std::string>;

bool is_size_value(std::string_view v) {
  return v == "size" || v == "s" || v == "-Os";
}

// Strips spaces only, not tabs, and returns a view into the caller's string, which must stay alive
// while the view is used.
std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// The optimisation level and the size switch. A size value asks for -Os
// whether or not opt_size says so: gcc takes no "-Osize", and the build
// compiles such a level for size.
void optimisation(const EffectiveSettings& s, Args& out, bool empty_gives_bare_o) {
  // Keeps "-Os" from being emitted twice when opt is already a size value. For example, "2" gives
  // "-O2", "s" with opt_size gives a single "-Os", and "2" with opt_size gives "-O2" and then
  // "-Os", where the last one counts.
  bool sized = false;
  if (s.opt) {
    std::string_view v = trim_blanks(*s.opt);
    // An empty level becomes a bare "-O" for one caller and nothing for the other, which is what
    // the parameter selects.
    if (s.opt->empty() && !empty_gives_bare_o) {
      // nothing
    } else if (is_size_value(v)) {
      out.emplace_back("-Os");
      sized = true;
    } else if (v.starts_with("-O")) {
      out.emplace_back(v);
    } else {
      out.push_back(fmt::format("-O{}", v));
    }
  }
  if (s.opt_size == true && !sized) out.emplace_back("-Os");
}

// An unset flag renders neither form, so the compiler's own default applies; true and false are
// both stated explicitly.
void tri(const OptFlag& f, const char* on, const char* off, Args& out) {
  if (f) out.emplace_back(*f ? on : off);
}

// Entries may be names or complete options: "all" becomes "-Wall", "no-unused" becomes
// "-Wno-unused", and "-Wextra" and "-w" pass unchanged.
void warnings(const EffectiveSettings& s, Args& out) {
  for (const std::string& w : s.warnings) {
    if ((w.size() >= 2 && w.starts_with("-W")) || w == "-w") {
      out.push_back(w);
    } else {
      out.push_back("-W" + w);
    }
  }
}

}  // namespace

std::vector<std::string> render_settings_options(const EffectiveSettings& s) {
  Args out;
  for (const std::string& p : s.includes) out.push_back("-I" + to_slash_path(p));
  // These options take their path as a separate argument, so each path adds two elements that must
  // stay next to each other.
  auto pairs = [&](const char* flag, const std::vector<std::string>& l) {
    for (const std::string& p : l) {
      out.emplace_back(flag);
      out.push_back(to_slash_path(p));
    }
  };
  pairs("-isystem", s.sys_includes);
  pairs("-iquote", s.quote_includes);
  pairs("-idirafter", s.idirafter_includes);
  pairs("-include", s.force_includes);
  if (s.nostdinc) out.emplace_back("-nostdinc");
  // A define may be stored with or without "-D"; the test avoids a doubled prefix.
  for (const std::string& d : s.defines) out.push_back(d.size() >= 2 && d.starts_with("-D") ? d : "-D" + d);
  if (s.std_mode) out.push_back("-std=" + *s.std_mode);
  optimisation(s, out, true);
  tri(s.common, "-fcommon", "-fno-common", out);
  tri(s.lto, "-flto", "-fno-lto", out);
  tri(s.hosted, "-fhosted", "-ffreestanding", out);
  tri(s.frame_pointer, "-fno-omit-frame-pointer", "-fomit-frame-pointer", out);
  tri(s.strict_aliasing, "-fstrict-aliasing", "-fno-strict-aliasing", out);
  if (s.unsigned_char) out.emplace_back("-funsigned-char");
  if (s.debug) out.emplace_back("-g");
  warnings(s, out);
  for (const std::string& f : s.ppflags) out.push_back(f);
  // Options that steer what the build itself decides are left out.
  for (std::size_t i = 0; i < s.cflags.size(); ++i) {
    std::string_view f = s.cflags[i];
    // This spelling has its value in the next element, so both are skipped; otherwise the value
    // would be left behind as a stray argument. If it is the last element, the extra increment
    // merely ends the loop.
    if (f == "-flags" || f == "--flags") {
      ++i;
      continue;
    }
    if (f == "-flags=" || f.starts_with("--flags=") || f.starts_with("-flags=")) continue;
    if (f == "-dialect=" || f.starts_with("--dialect=") || f.starts_with("-dialect=") || f.starts_with("-fdialect="))
      continue;
    if (f.starts_with("--opt-size-list=") || f.starts_with("-fopt-size-list=")) continue;
    out.emplace_back(f);
  }
  return out;
}

// Renders the settings with machine, dialect and ABI options included. Paths go in without the
// slash conversion, and ppflags and cflags are added last and unfiltered, so a flag given by hand
// comes after the options derived from settings.
std::vector<std::string> render_compdb_arguments(const EffectiveSettings& s) {
  Args out;
  std::string c = ascii_lower(trim(s.cpu));
  // A single character goes to -mcpu=, as in "-mcpu=0". "68020" becomes "-m68020", text already
  // starting with "-m" is kept, and other names such as "cpu32" become "-mcpu=cpu32". Empty text
  // adds no option.
  if (c.size() == 1) {
    out.push_back("-mcpu=" + c);
  } else if (!c.empty()) {
    if (c.starts_with("-m")) {
      out.push_back(c);
    } else if (c.starts_with("68")) {
      out.push_back("-m" + c);
    } else {
      out.push_back("-mcpu=" + c);
    }
  }
  if (s.fpu) {
    std::string f = ascii_lower(trim(*s.fpu));
    if (f == "soft" || f == "soft-float") {
      out.emplace_back("-msoft-float");
    } else if (f == "68881" || f == "68882" || f == "68040" || f == "68060") {
      out.push_back("-m" + f);
    } else if (!f.empty()) {
      out.push_back("-mfpu=" + f);
    }
  }
  if (s.std_mode && !s.std_mode->empty()) out.push_back("-std=" + *s.std_mode);
  if (s.dialect && !s.dialect->empty()) out.push_back("--dialect=" + *s.dialect);
  optimisation(s, out, false);
  if (s.opt_size_list) out.push_back("--opt-size-list=" + *s.opt_size_list);
  tri(s.lto, "-flto", "-fno-lto", out);
  tri(s.common, "-fcommon", "-fno-common", out);
  tri(s.hosted, "--hosted", "-ffreestanding", out);
  if (s.debug) out.emplace_back("-g");
  if (s.vice_labels) out.emplace_back("-gvice-labels");
  if (s.small_data) out.emplace_back("-msmall-data");
  if (s.short_int) out.emplace_back("-mshort");
  if (s.unsigned_char) out.emplace_back("-funsigned-char");
  // One of the two is always written, so the calling convention never depends on a default.
  out.emplace_back(s.fastcall ? "-mfastcall" : "--abi=cdecl");
  tri(s.frame_pointer, "-fno-omit-frame-pointer", "-fomit-frame-pointer", out);
  tri(s.strict_aliasing, "-fstrict-aliasing", "-fno-strict-aliasing", out);
  if (s.soft_float && ascii_iequals(*s.soft_float, "fast")) out.emplace_back("-mfast-soft-float");
  if (s.nostdinc) out.emplace_back("-nostdinc");
  auto pairs = [&](const char* flag, const std::vector<std::string>& l) {
    for (const std::string& p : l) {
      out.emplace_back(flag);
      out.push_back(p);
    }
  };
  pairs("-iquote", s.quote_includes);
  for (const std::string& p : s.includes) out.push_back("-I" + p);
  pairs("-isystem", s.sys_includes);
  pairs("-idirafter", s.idirafter_includes);
  pairs("-include", s.force_includes);
  // Unlike in render_settings_options, an entry starting with "-U" is passed through as well, and
  // not turned into a define.
  for (const std::string& d : s.defines)
    out.push_back(d.size() >= 2 && (d.starts_with("-D") || d.starts_with("-U")) ? d : "-D" + d);
  warnings(s, out);
  for (const std::string& f : s.ppflags) out.push_back(f);
  for (const std::string& f : s.cflags) out.push_back(f);
  return out;
}

// With no items the result is the default 7. As soon as the list has an item, counting starts at
// 0, so the default bits are not kept unless they are named.
std::uint32_t program_flags(const EffectiveSettings& s, const ProgramFlagParser& parse_item) {
  if (s.prg_flags.empty()) return 7;
  std::uint32_t flags = 0;
  for (const std::string& item : s.prg_flags) {
    // The parser works on a copy, so an item it rejects cannot leave a half-changed value; that
    // item is skipped and the others still count.
    std::uint32_t next = flags;
    if (parse_item(next, item)) flags = next;
  }
  return flags;
}

}  // namespace zmk::graph
