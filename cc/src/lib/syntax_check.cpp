// -fsyntax-only: every input through the whole front end (preprocessing,
// parsing and lowering with all their checks), printing only diagnostics.
// The inputs share one header cache, as the units of a compile-only run do.
#include <fmt/format.h>

#include <memory>

#include "cc-core/front_end.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "lib/display.hpp"
#include "lib/modes.hpp"

namespace cc::lib {

int check_syntax(const std::vector<std::string>& inputs, const cc_core::CompileOptions& options,
                 bool verbose, DriverContext& ctx) {
  cc_core::CompileOptions unit_options = options;
  unit_options.header_cache = std::make_shared<cc_core::HeaderCache>();
  bool failed = false;
  for (const std::string& input : inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      main::print_stderr(fmt::format("da-zo: cannot read {}: {}\n", input, source.error().text()));
      failed = true;
      continue;
    }
    const std::string display = relative_display_path(input, ctx);
    const auto cc_ctx = context::ambient_from_env(ctx);
    auto r = cc_core::lib::check_unit_syntax(source.value(), display, unit_options, cc_ctx);
    if (!r.ok()) {
      print_diagnostics(r.error(), source.value(), display, verbose, ctx);
      failed = true;
      continue;
    }
    print_diagnostics(r.value(), source.value(), display, verbose, ctx);
  }
  return failed ? 1 : 0;
}

}  // namespace cc::lib
