// Sinking: computations move towards the blocks that read them, so that
// paths which never need a value do not compute it and values are not kept
// alive across long stretches of code.
#pragma once

#include <cstddef>
#include <optional>

#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/pipeline.hpp"

namespace cc_core::sink {

// The value an instruction defines (an asm statement: its first output).
std::optional<ValId> inst_result_value(const IrInst& i);
// Every value operand of `i` that reads `from` reads `to` afterwards.
void replace_operand_value(IrInst& i, ValId from, ValId to);

enum class SinkMode { Loads, Addresses };

// Moves a definition whose only reader is one entry of one phi onto that
// entry's edge, splitting the edge when the incoming block branches. In
// loads mode the candidates are non-volatile loads that the memory check
// lets move; in addresses mode geps and global addresses that leave a
// loop. The work is bounded by min(limit, 4096) steps; running out leaves
// the function as it was. True when the function changed.
bool sink_into_uses(IrFunction& f, std::size_t limit, const GlobalNameSets& names, SinkMode mode);
bool sink_phi_addresses(IrFunction& f, std::size_t limit);

// Moves the computation a conditional branch tests down next to it.
bool sink_branch_value(IrFunction& f);

// Cross-block sinking, branch values, phi-edge loads and global addresses
// past floating-point work. True when any of them changed something.
bool sink_instructions(IrFunction& f, const GlobalNameSets& names);
// The same without anything known about the module's globals.
bool run_sink_fresh(IrFunction& f);

// Gives every other reading block its own copy of a constant-offset gep
// that its own block reads only as a memory address.
bool sink_cold_geps(IrFunction& f);

}  // namespace cc_core::sink
