// What the whole-program steps share: the set of symbols whose address is
// taken, and direct-call counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::lto::support {

// The symbols whose address is used other than by a direct call: targets of
// global relocations, symbols of global_addr instructions, both names of
// every alias declaration, and the functions that an inline-assembly text
// (of an instruction or at the top level) names.
HashSet<std::string> address_taken_set(const IrModule& m);

// The number of direct calls of each name.
HashMap<std::string, std::size_t> direct_call_counts(const IrModule& m);

// Visits every call instruction of the module, in module order.
template <class M, class Fn>
void for_each_call(M& m, Fn&& fn) {
  for (auto& f : m.functions)
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* c = inst_as<inst::Call>(i)) fn(f, *c->data);
}

// The position of each function by name (the first of a repeated name).
HashMap<std::string, std::size_t> function_positions(const IrModule& m);

// Whether f may have its interface or parameter facts changed: private,
// defined, called directly and its address never taken.
bool private_and_direct(const IrFunction& f, const HashSet<std::string>& taken,
                        const HashMap<std::string, std::size_t>& calls);

}  // namespace cc_core::lto::support
