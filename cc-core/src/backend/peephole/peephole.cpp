// The assembly-text peephole's entries; see peephole.hpp.
#include "backend/peephole/peephole.hpp"

namespace cc_core::peephole {

std::string shorten_immediates(std::string text) { return text; }
std::string trim_register_saves(std::string text) { return text; }
TextAudit run_text_peephole(std::string_view) { return {}; }

}  // namespace cc_core::peephole
