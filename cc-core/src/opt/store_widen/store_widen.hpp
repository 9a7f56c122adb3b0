// Store widening: runs of adjacent 8- and 16-bit stores of one block become
// 16- and 32-bit big-endian stores at addresses proven even.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"

namespace cc_core::store_widen {

// The symbols whose address is even: the module's functions, its defined
// globals of alignment 2 or more, and those of 2 bytes or more it does not
// export. String literals and names the module does not define may lie
// at any address.
HashSet<std::string> even_symbols(const IrModule& m);

// A defining instruction (calls and inline assembly as a nop: nothing is
// read from them) and its block's position.
using Definitions = HashMap<ValId, std::pair<IrInst, std::size_t>>;

// The base value and byte offset of an address, through constant geps and
// pointer adds of a constant.
std::pair<ValId, std::int64_t> split_address(ValId ptr, const Definitions& defs);

// Widens the stores of every block of `f` under the flags' gates; `even`
// names the symbols whose address is even. True when a block changed.
bool widen_stores(IrFunction& f, const OptFlags& flags, const HashSet<std::string>& even);

}  // namespace cc_core::store_widen
