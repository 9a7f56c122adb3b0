// The straight road of the pass driver: a unit made only of labels, plain
// instructions and branches to its own labels, all in the text section,
// assembled in one walk instead of the rounds of probe pass and layout.
#pragma once

#include <cstdint>

#include "asm-core/diagnostic.hpp"

namespace asm_core {

namespace encoder {
struct PassState;
}

namespace straight {

// Assembles the unit of a fresh pass state the straight way: true when it
// did, with the state as the rounds would have left it; false when the
// unit is not one the road knows for certain, with the state and the sink
// as they were.
bool assemble(encoder::PassState& state, AsmDiagnosticSink& sink);

// Tests that compare the roads switch it off; the assembler never does.
void set_enabled(bool on);
bool enabled();
// Units the road has assembled since the process started.
std::uint64_t units_taken();

}  // namespace straight
}  // namespace asm_core
