// Cli folded into DriverOptions: the same fields moved over, --direct-elf
// folded into text_asm, the start-up-only fields dropped.
#include "cc/driver_options.hpp"

#include "cc/cli.hpp"

namespace cc {

// Turns a parsed Cli into the options the driver runs on. The Cli comes by value, so run_entry can
// move its own in, and strings and lists are then moved rather than copied. Except for text_asm
// and display, each field is carried over unchanged under the same name, with no checks between
// options. The list is written by hand: an option added to both structs but not here compiles, yet
// keeps its default in DriverOptions.
DriverOptions DriverOptions::from_cli(Cli c) {
  DriverOptions o;
  o.inputs = std::move(c.inputs);
  o.compile_only = c.compile_only;
  o.emit_asm = c.emit_asm;
  o.syntax_only = c.syntax_only;
  o.output = std::move(c.output);
  o.include_paths = std::move(c.include_paths);
  o.defines = std::move(c.defines);
  o.undefines = std::move(c.undefines);
  o.iquote = std::move(c.iquote);
  o.isystem = std::move(c.isystem);
  o.idirafter = std::move(c.idirafter);
  o.force_includes = std::move(c.force_includes);
  // quiet also shapes the display settings through terminal_decisions, but it travels separately
  // as well, so code holding just the options can still test it.
  o.quiet = c.quiet;
  o.ir = c.ir;
  o.dump_pp = c.dump_pp;
  o.preprocess_only = c.preprocess_only;
  o.lang = std::move(c.lang);
  o.dump_defines = c.dump_defines;
  o.emit_depfile = c.emit_depfile;
  o.dep_no_system = c.dep_no_system;
  o.dep_only = c.dep_only;
  o.depfile = std::move(c.depfile);
  o.dep_target = std::move(c.dep_target);
  o.dep_phony = c.dep_phony;
  o.dump_tokens = c.dump_tokens;
  o.verbose = c.verbose;
  o.cpu = std::move(c.cpu);
  o.hard_float = c.hard_float;
  o.soft_float = c.soft_float;
  o.stack_size = c.stack_size;
  o.vbcc_fastcall_alias = c.vbcc_fastcall_alias;
  o.debug = c.debug;
  o.hosted = c.hosted;
  o.opt_level = c.opt_level;
  o.opt_size = c.opt_size;
  o.opt_size_list = std::move(c.opt_size_list);
  o.dump_dir = std::move(c.dump_dir);
  o.emit_signatures = c.emit_signatures;
  o.abi = std::move(c.abi);
  o.flags = std::move(c.flags);
  o.lto = c.lto;
  o.fcommon = c.fcommon;
  o.std = std::move(c.std);
  o.dialect = std::move(c.dialect);
  o.werror = c.werror;
  o.wall = c.wall;
  o.wextra = c.wextra;
  o.pedantic = c.pedantic;
  o.werror_categories = std::move(c.werror_categories);
  o.wno_categories = std::move(c.wno_categories);
  o.w_categories = std::move(c.w_categories);
  // direct_elf wins when both are set: text_asm=true with direct_elf=true gives false. Without
  // direct_elf the flag passes as given, and direct_elf alone changes nothing.
  o.text_asm = c.text_asm && !c.direct_elf;
  o.lib_paths = std::move(c.lib_paths);
  o.libs = std::move(c.libs);
  o.entry = std::move(c.entry);
  o.strip_all = c.strip_all;
  o.strip_debug = c.strip_debug;
  o.emit_map = c.emit_map;
  o.sym_format = std::move(c.sym_format);
  o.tos_flags = c.tos_flags;
  o.linker_script = std::move(c.linker_script);
  o.relax_pcrel = c.relax_pcrel;
  o.small_data = c.small_data;
  o.nostdlib = c.nostdlib;
  o.nostartfiles = c.nostartfiles;
  o.nodefaultlibs = c.nodefaultlibs;
  o.nostdinc = c.nostdinc;
  o.static_mode = c.static_mode;
  o.no_kzcc_tag = c.no_kzcc_tag;
  o.wl_args = std::move(c.wl_args);
  o.platform = std::move(c.platform);
  o.config = std::move(c.config);
  // Any of clean, clean_cache, list_targets, compdb or dump_defines may arrive with inputs empty,
  // because run_entry lets those requests through without input files.
  o.clean = c.clean;
  o.clean_cache = c.clean_cache;
  o.list_targets = c.list_targets;
  o.compdb = std::move(c.compdb);
  o.cc_override = std::move(c.cc_override);
  o.ar_override = std::move(c.ar_override);
  o.ld_override = std::move(c.ld_override);
  // A neutral value: display depends on the terminal as well as the command line, so run_entry
  // overwrites it straight after this call.
  o.display = DisplaySettings{};
  o.unsigned_char = c.unsigned_char;
  o.short_enums = c.short_enums;
  o.pack_struct = c.pack_struct;
  o.short_int = c.short_int;
  return o;
}

}  // namespace cc
