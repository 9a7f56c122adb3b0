// Debug information of one module as 680x0 assembler text: a DWARF 4
// compile unit with the C base types, one subprogram per emitted function
// (parameters and locals), the module's globals and tagged types, the
// abbreviation table and the address ranges, all written as dc.b/dc.w/dc.l
// and .asciz lines that the assembler turns into ELF sections.
#pragma once

#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cc_core::dwarf {

struct DebugFunction {
  std::string symbol;     // the label of the function's first instruction
  const IrFunction* function = nullptr;
  std::string end_label;  // the label after its last instruction
  // Whether the emitted code keeps A5 as its frame pointer to the end. A
  // function without one gets no frame-relative locations.
  bool a5_frame = true;
};

struct DebugLine {
  std::string label;
  std::uint32_t file = 1;
  std::uint32_t line = 1;
};

// The module's debug text (begins with a line feed). Cannot fail.
std::string emit_dwarf(const IrModule& m, std::string_view source_path, const std::vector<DebugFunction>& functions,
                       const std::vector<DebugLine>& lines, std::uint8_t fpu, const CcAmbient& ambient);

void write_uleb128(std::uint64_t value, std::vector<std::uint8_t>& out);
void write_sleb128(std::int64_t value, std::vector<std::uint8_t>& out);
// Blanks, '*' and '-' become '_'.
std::string sanitize_label_text(std::string_view text);
// "    dc.b $02,$91,$08\n"; nothing for an empty list.
std::string format_byte_list(const std::vector<std::uint8_t>& bytes);

// The twelve base-type labels and the module tag.
struct BaseLabels {
  std::string tag;
  std::string int_, uint, char_, uchar, short_, ushort, long_, void_, float_, double_, long_double, ptr;
  explicit BaseLabels(std::string module_tag);
};
// The label of a C type's entry; `tagged` says which tag names have one
// (a tag without an entry falls back to int).
std::string ctype_debug_label(const BaseLabels& labels, const types::CType& t,
                              const HashSet<std::string>* tagged = nullptr);
std::string ir_type_debug_label(const BaseLabels& labels, IrType t);

}  // namespace cc_core::dwarf
