// The dialect profile under which the inline-assembly scans hand fragments
// to the assembler's parser: the default one, built once.
#pragma once

#include "asm-core/dialect.hpp"

namespace cc_core::sda_globals {

const asm_core::DialectProfile& fragment_profile();

}  // namespace cc_core::sda_globals
