// What the LTO pipeline's per-function runs know of the merged program's
// globals: the literal texts, the initial bytes and relocations of the
// globals no code writes, the volatile ones, and the globals no call can
// change or that only main names, all from the global access analysis of
// the whole program.
#include "cc-core/lib/pipeline.hpp"
#include "lto/lto.hpp"
#include "opt/module_scan/module_scan.hpp"

namespace cc_core::lto {
namespace {

// A global whose accesses the merged module alone decides: not volatile
// (each access is observable), not weak (a strong definition elsewhere may
// replace it), in no section of its own, and either constant or private
// (outside code may write an exported one).
bool decided_here(const IrGlobal& g) {
  return !g.is_volatile && !g.weak && !g.section && (g.read_only || !g.external);
}

}  // namespace

ModuleFacts lto_module_facts(const IrModule& m, const CompileOptions& options, const CcAmbient& ambient) {
  ModuleFacts facts;
  facts.options = &options;
  facts.ambient = ambient;
  facts.file_name = m.name;
  pipeline::collect_flagged_names(m.strings, facts.literal_texts);
  // An exported global is in the facts only when constant, whose bytes no
  // code outside may change: what the module's code exposes decides.
  const ExposedSymbols exposed = code_exposed_symbols(m);
  pipeline::collect_global_relocations(m.globals, facts.global_relocations);
  const HashSet<std::string> refs = module_scan::collect_module_references(m);
  const HashSet<std::string> outside_main = module_scan::names_referenced_outside_main(m);
  for (const IrGlobal& g : m.globals) {
    if (g.is_volatile) facts.extern_globals.insert(g.name);
    if (!decided_here(g)) continue;
    if (!exposed.contains(g.name)) {
      facts.private_initialisers[g.name] = g.init;
      if (g.read_only || !refs.contains(g.name)) facts.unexposed_globals.insert(g.name);
    }
    if (!g.external && !refs.contains(g.name) && !outside_main.contains(g.name))
      facts.isolated_statics.insert(g.name);
  }
  return facts;
}

}  // namespace cc_core::lto
