// The target's predefined macros: hosted or not, the signedness of char, the
// width of int under -mshort, the CPU, the FPU and the optimisation state.
// The preprocessor defines them after its own set, so they win.
#include <algorithm>

#include "cc-core/front_end.hpp"

namespace cc_core::lib {

namespace {

bool named(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Puts the model number into four spellings: "68020" gives __mc68020__, __mc68020, __m68020__ and
// __M68020__. Each pattern must contain %s, since the result of find goes to replace unchecked.
void cpu_macros(pp::Definitions& out, std::string_view model) {
  const std::string m(model);
  for (const char* f : {"__mc%s__", "__mc%s", "__m%s__", "__M%s__"}) {
    std::string name = f;
    name.replace(name.find("%s"), 2, m);
    out.emplace_back(name, "1");
  }
}

}  // namespace

pp::Definitions target_predefines(const CompileOptions& o) {
  pp::Definitions out;
  const auto& undef = o.undefines;
  // These go in first, so the __STDC_HOSTED__ test below can see a definition among them.
  for (const auto& d : o.defines)
    if (!named(undef, d.first)) out.push_back(d);
  if (!named(undef, "__STDC_HOSTED__")) {
    if (o.hosted) {
      out.emplace_back("__STDC_HOSTED__", "1");
    } else {
      // In a freestanding build a definition from the options keeps its own value; 0 is added only
      // when there is none.
      bool given = std::any_of(out.begin(), out.end(),
                               [](const auto& d) { return d.first == "__STDC_HOSTED__"; });
      if (!given) out.emplace_back("__STDC_HOSTED__", "0");
    }
  }
  if (o.unsigned_char && !named(undef, "__CHAR_UNSIGNED__"))
    out.emplace_back("__CHAR_UNSIGNED__", "1");
  // A 16-bit int has 2 bytes and a maximum of 2^15 - 1 = 32767.
  if (o.short_int) {
    if (!named(undef, "__INT_MAX__")) out.emplace_back("__INT_MAX__", "32767");
    if (!named(undef, "__SIZEOF_INT__")) out.emplace_back("__SIZEOF_INT__", "2");
    if (!named(undef, "__MSHORT__")) out.emplace_back("__MSHORT__", "1");
  }
  // Models 2 to 4 also get the 68020 names, so code testing for a 68020 accepts them. A number
  // outside 0 to 4 adds no CPU macro.
  switch (o.cpu) {
    case 0: cpu_macros(out, "68000"); break;
    case 1: cpu_macros(out, "68020"); break;
    case 2: cpu_macros(out, "68030"); cpu_macros(out, "68020"); break;
    case 3: cpu_macros(out, "68040"); cpu_macros(out, "68020"); break;
    case 4: cpu_macros(out, "68060"); cpu_macros(out, "68020"); break;
    default: break;
  }
  auto fpu881 = [&] {
    for (const char* n : {"__HAVE_68881__", "__mc68881__", "__mc68881", "__m68881__", "__M68881__"})
      out.emplace_back(n, "1");
  };
  switch (o.fpu) {
    case FpuKind::None: break;
    case FpuKind::Soft:
      out.emplace_back("__SOFTFP__", "1");
      out.emplace_back("__m68k_soft_float__", "1");
      break;
    case FpuKind::M68881: fpu881(); break;
    case FpuKind::M68040: fpu881(); out.emplace_back("__mc68040_fpu__", "1"); break;
    case FpuKind::M68060: fpu881(); out.emplace_back("__mc68060_fpu__", "1"); break;
  }
  if (o.dialect == Personality::Gcc) {
    // Optimising for size counts even at level 0, and then both macros are defined.
    if (o.opt_flags.level != 0 || o.opt_flags.opt_size) out.emplace_back("__OPTIMIZE__", "1");
    if (o.opt_flags.opt_size) out.emplace_back("__OPTIMIZE_SIZE__", "1");
  }
  // The CPU, FPU and optimisation macros were added without looking at the undefines; this pass
  // removes the undefined ones.
  std::erase_if(out, [&](const auto& d) { return named(undef, d.first); });
  return out;
}

std::vector<std::string> undefine_list(const CompileOptions& o) {
  std::vector<std::string> out = o.undefines;
  // __ILP32__ promises a 32-bit int, which does not hold with a short int. The test avoids a
  // second entry.
  if (o.short_int && !named(out, "__ILP32__")) out.emplace_back("__ILP32__");
  return out;
}

// Hands the directory lists over as given, with no checking, reordering or removal of duplicates.
pp::SearchPaths include_search_paths(const CompileOptions& o) {
  pp::SearchPaths p;
  p.quote_dirs = o.iquote;
  p.include_dirs = o.include_paths;
  p.system_dirs = o.isystem;
  p.after_dirs = o.idirafter;
  p.nostdinc = o.nostdinc;
  return p;
}

}  // namespace cc_core::lib
