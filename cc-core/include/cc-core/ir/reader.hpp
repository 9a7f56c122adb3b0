// A reader for the IR text form, for tests: IR files in, IR files out.
//
// It accepts exactly what the printer writes (a module header line is
// optional; other lines starting with ';' are comments; the module lines of
// module_text are read by parse_module) and rebuilds value
// types from the definitions, so print(parse(print(f))) == print(f). Facts
// the text does not show take their defaults: call parameter types are
// empty, inline-assembly outputs are i32, alignments below 2 read as 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::ir {

// The error text names the line ("line 7: ...").
base::Result<IrModule, std::string> parse_module(std::string_view text);
base::Result<IrFunction, std::string> parse_function(std::string_view text);
// The units of a units text (see units_text): each "unit NAME" line opens
// a module of that name.
base::Result<std::vector<IrModule>, std::string> parse_units(std::string_view text);

}  // namespace cc_core::ir
