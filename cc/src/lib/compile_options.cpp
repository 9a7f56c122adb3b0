// CompileOptions from the folded command line.
//
// The record is made once per run after lib::run has validated every value
// it parses, so nothing here fails: a value that does not parse falls back
// to its default. Warning categories are inserted in a fixed order
// (-Werror=, then -Wno-, then -W), so for one category -W beats -Wno- beats
// -Werror= whatever the order on the command line.
#include <fmt/format.h>

#include "cc-core/text.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "lib/driver.hpp"

namespace cc::lib {
namespace {

using cc_core::text::trim_ascii;

// Function names of an opt-size list: one per line, "#" starts a comment.
void read_opt_size_names(const std::string& path, DriverContext& ctx,
                         boost::unordered_flat_set<std::string>& names) {
  auto text = ctx.fs->read_to_string(path);
  if (!text) {
    main::print_stderr(
        fmt::format("da-zo: warning: --opt-size-list {}: {} (ignoring; no per-function size)\n",
                    path, text.error().text()));
    return;
  }
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    line = trim_ascii(line);
    if (!line.empty()) names.emplace(line);
  }
}

}  // namespace

cc_core::CompileOptions compile_options_from_driver(const DriverOptions& opts, DriverContext& ctx) {
  using namespace cc_core;
  CompileOptions o;
  o.include_paths = opts.include_paths;
  o.iquote = opts.iquote;
  o.isystem = opts.isystem;
  o.idirafter = opts.idirafter;
  o.force_includes = opts.force_includes;
  for (const std::string& d : opts.defines) {
    const std::size_t eq = d.find('=');
    if (eq == std::string::npos) {
      o.defines.emplace_back(d, std::nullopt);
    } else {
      o.defines.emplace_back(d.substr(0, eq), d.substr(eq + 1));
    }
  }
  o.undefines = opts.undefines;
  o.dump_dir = opts.dump_dir;
  o.stack_size = opts.stack_size;
  o.pack_struct = opts.pack_struct;
  for (const std::string& c : opts.werror_categories) {
    o.category_levels.insert_or_assign(c, CategoryLevel::Error);
  }
  for (const std::string& c : opts.wno_categories) {
    o.category_levels.insert_or_assign(c, CategoryLevel::Off);
  }
  for (const std::string& c : opts.w_categories) {
    o.category_levels.insert_or_assign(c, CategoryLevel::Warning);
  }
  o.wall = opts.wall;
  o.wextra = opts.wextra;
  o.pedantic = opts.pedantic;
  o.werror = opts.werror;
  if (opts.opt_size_list) read_opt_size_names(*opts.opt_size_list, ctx, o.opt_size_names);

  o.opt_flags.opt_size = opts.opt_size ? 1 : 0;
  o.opt_flags.far_branches = 0;
  o.opt_flags.debug = opts.debug ? 1 : 0;
  o.opt_flags.level = opts.opt_level;
  // The one small-data switch reaches the code generator as well as the
  // start-up object and the linker; a flag block may still override it.
  if (opts.small_data) o.opt_flags.small_data = 1;
  const std::optional<std::string> env_flags = ctx.env->var_opt("KZ_CC_OPT_FLAGS");
  if (auto overrides = opt_flag_overrides(opts, env_flags)) {
    opt_flags::apply_opt_flags(*overrides, o.opt_flags);
  }

  o.verbose = opts.verbose;
  o.vbcc_fastcall_alias = opts.vbcc_fastcall_alias;
  o.debug = opts.debug;
  o.hosted = opts.hosted;
  o.nostdinc = opts.nostdinc;
  o.fcommon = opts.fcommon;
  o.unsigned_char = opts.unsigned_char;
  o.short_enums = opts.short_enums;
  o.short_int = opts.short_int;

  o.cpu = parse_cpu_name(opts.cpu).value_or(0);
  if (opts.hard_float) {
    o.fpu = o.cpu == 4 ? FpuKind::M68060 : o.cpu == 3 ? FpuKind::M68040 : FpuKind::M68881;
  } else {
    o.fpu = opts.soft_float ? FpuKind::Soft : FpuKind::None;
  }
  if (opts.abi == "stdargs" || opts.abi == "cdecl") {
    o.abi = AbiKind::Cdecl;
  } else if (opts.abi == "purec") {
    o.abi = AbiKind::PureC;
  } else {
    o.abi = AbiKind::Fastcall;
  }
  o.dialect = dialect_from_options(opts).value_or(Personality::Gcc);
  auto std_value = c_standard_from_options(opts);
  o.std = (opts.std && std_value) ? *std_value : default_standard(o.dialect);
  return o;
}

}  // namespace cc::lib
