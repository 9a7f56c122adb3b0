// A unit's tag map (struct, union and enum tag names to their types) in the
// compact byte encoding that the build cache keeps on its "TAGS" lines.
//
// All numbers are little-endian; strings and lists carry 32-bit lengths and
// counts; there is no magic number and no version inside the encoding. The
// writer emits the entries in key order, so equal maps encode to equal
// bytes. The reader takes any byte as input: a truncated or malformed
// encoding yields no map, never a failure of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/types.hpp"

namespace cc_core::ast {

using TagMap = HashMap<std::string, types::CType>;

// Types nested deeper than this are refused by the reader.
inline constexpr unsigned kMaxTagTypeDepth = 512;

std::vector<std::uint8_t> encode_cache_metadata(const TagMap& map);
std::optional<TagMap> decode_cache_metadata(std::span<const std::uint8_t> bytes);

// One type alone, as it appears inside a map entry.
void encode_ctype(const types::CType& t, std::vector<std::uint8_t>& out);
std::optional<types::CType> decode_ctype_bytes(std::span<const std::uint8_t> bytes);

// Turns every reference by identity inside a decoded type into a reference
// by name (a struct or union of that tag without members, the kind taken
// from `kinds`, struct when the tag is not there): the identities belong to
// the front end's context of the unit that wrote the type, so types read
// back from two units compare equal only so.
void refer_to_tags_by_name(types::CType& root, const HashMap<std::string, types::TypeTag>& kinds);

}  // namespace cc_core::ast
