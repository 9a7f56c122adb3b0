// --emit-signatures: for each input, the functions its optimised module
// defines, one tab-separated line each: name, return type and the
// parameter types joined by ",", in IR type names.
#include <fmt/format.h>

#include "cc-core/front_end.hpp"
#include "cc-core/ir/types.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "lib/display.hpp"
#include "lib/dumps.hpp"
#include "lib/modes.hpp"

namespace cc::lib {

std::string format_signature_lines(const std::vector<cc_core::IrFunction>& functions) {
  std::string out;
  for (const cc_core::IrFunction& f : functions) {
    // A function without blocks is only declared.
    if (f.blocks.empty()) continue;
    out += f.name;
    out += '\t';
    out += cc_core::ir::type_name(f.ret_ty);
    out += '\t';
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (i != 0) out += ',';
      out += cc_core::ir::type_name(f.params[i].ty);
    }
    out += '\n';
  }
  return out;
}

int emit_signatures(const std::vector<std::string>& inputs, const cc_core::CompileOptions& options,
                    DriverContext& ctx) {
  bool failed = false;
  for (const std::string& input : inputs) {
    const std::string display = relative_display_path(input, ctx);
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      main::print_stderr(
          fmt::format("da-zo: cannot read {}: {}\n", display, source.error().text()));
      failed = true;
      continue;
    }
    const auto cc_ctx = context::ambient_from_env(ctx);
    auto r = cc_core::lib::compile_unit_for_signatures(source.value(), display, options, cc_ctx);
    if (!r.ok()) {
      print_diagnostics(r.error(), source.value(), display, true, ctx);
      failed = true;
      continue;
    }
    if (auto w = write_stdout_text(format_signature_lines(r.value().module.functions)); !w.ok()) {
      main::print_stderr(fmt::format("da-zo: cannot write stdout: {}\n", w.error().text()));
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace cc::lib
