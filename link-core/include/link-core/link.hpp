// The linker's one entry: objects and archives in, a TOS program or a
// relocatable ELF32 file out, with the symbol texts and map asked for.
#pragma once

#include <span>
#include <vector>

#include "base/result.hpp"
#include "link-core/link_model.hpp"
#include "link-core/link_options.hpp"

namespace link_core {

// On success the output with the link's warnings; on failure every
// diagnostic of the link, errors and warnings, in the order produced.
base::Result<LinkOutput, std::vector<LinkDiagnostic>> link_entry(std::span<const LinkInput> inputs,
                                                                 const LinkOptions& options);

}  // namespace link_core
