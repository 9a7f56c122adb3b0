// Symbol resolution: entering objects' symbols with the rules for weak,
// common and duplicate definitions, the undefined set that drives archive
// search, script symbols and the undefined-symbol check.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "ar-core/archive.hpp"
#include "link-core/link_model.hpp"

namespace link_core::symbols {

void define_object_symbols(SymbolTable& table, const LinkObject& object, std::uint32_t index,
                           Diagnostics& diags);
// Drops the names a definition satisfies. Before the archives have been
// searched a local fallback does not count: a member that defines the name
// comes first.
void prune_undefined(SymbolTable& table, bool fallback_satisfies = true);

// One archive member, ready to read.
struct MemberView {
  std::string_view name;
  ByteView data;
  std::uint64_t header_offset = 0;
};

std::optional<MemberView> archive_lookup(const ar_core::archive::Archive& archive, std::string_view name);

// Reads a member into an object (appending errors when it cannot); false
// when the member gives no object.
using ReadMember = std::function<bool(const MemberView&, LinkObject&)>;

// Searches each archive in turn until it yields nothing more; loaded
// members join `objects` in archive order.
// Members take the archive's promise about relocated PC-relative references.
void search_archives(SymbolTable& table, const std::vector<ar_core::archive::Archive>& archives,
                     const std::vector<bool>& pcrel_relocated, std::deque<LinkObject>& objects,
                     const ReadMember& read, Diagnostics& diags);

// "undefined symbol" for each referenced name nothing defines, in byte order.
void check_undefined_symbols(const SymbolTable& table, const std::deque<LinkObject>& objects,
                             const std::vector<std::string>& forced, Diagnostics& diags);

// Every Section definition of (object, section) at or above `offset` moves
// up by two bytes.
void shift_section_symbols(SymbolTable& table, std::uint32_t object, std::uint16_t section,
                           std::uint32_t offset);

// The sections nothing reaches from the entry (and, with constructors,
// from the __INIT_ and __EXIT_ functions): with `empty_only`, only those
// of them that are empty.
boost::unordered_flat_set<std::pair<std::uint32_t, std::uint32_t>> find_discarded_sections(
    const std::deque<LinkObject>& objects, const SymbolTable& table, const std::optional<std::string>& entry,
    bool constructors, bool empty_only);

}  // namespace link_core::symbols
