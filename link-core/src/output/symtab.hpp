// The symbol outputs of a link: the DRI or GST table inside a TOS image, the
// extern symbol file, the VICE label file and the link map.
#pragma once

#include <optional>
#include <string>

#include "layout/layout.hpp"
#include "link-core/link_options.hpp"

namespace link_core::output::symtab {

// 0 text, 1 data, 2 BSS, 3 absolute, 4 absolute object.
std::pair<std::uint32_t, int> symbol_section_class(const SymbolEntry& e, const layout::ImageLayout& l,
                                                   const layout::PlacementIndex& index);

// A local label with its final address, numbered by the same classes as symbol_section_class. The
// name is borrowed, so its storage must outlive the label.
struct LocalLabel {
  std::string_view name;
  std::uint32_t address = 0;
  int cls = 0;
};
std::vector<LocalLabel> collect_local_labels(const SymbolTable& table, const layout::ImageLayout& l,
                                             const layout::PlacementIndex& index);

// Cuts the name at 8 bytes without notice, so long names that share their first 8 bytes look alike
// in the table.
void push_dri_symbol(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint32_t value);
// The limit counts name bytes and applies before the record form is chosen; without a value the
// name is written in full.
void push_gst_symbol(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint32_t value,
                     std::optional<std::size_t> limit);
std::string_view cut_static_suffix(std::string_view name);

// Returns bare records with no count or header, so the caller takes the table's size from the
// vector.
std::vector<std::uint8_t> write_symbol_table(const SymbolTable& table, const layout::ImageLayout& l,
                                             const layout::PlacementIndex& index, const LinkOptions& options);
// Like the TOS table, this obeys the strip, globals_only and keep_symbols options; the VICE labels
// and the map do not.
std::string write_extern_symbols(const SymbolTable& table, const layout::ImageLayout& l,
                                 const layout::PlacementIndex& index, const LinkOptions& options);
std::string write_vice_labels(const SymbolTable& table, const layout::ImageLayout& l,
                              const layout::PlacementIndex& index, const LinkOptions& options);
std::string write_link_map(const std::deque<LinkObject>& objects, const SymbolTable& table,
                           const layout::ImageLayout& l, const layout::PlacementIndex& index,
                           const LinkOptions& options);

}  // namespace link_core::output::symtab
