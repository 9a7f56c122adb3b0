// The l.out writer: a 48-byte header of little-endian words, then the text
// and data images. Sizes are 16-bit; symbols, relocations and bss are not
// written.
#include "asm-core/foreign_objects.hpp"

namespace asm_core::lout {
namespace {

void put_le16(ObjectBytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

base::Result<ObjectBytes, std::string> write_lout_object(const SectionSet& sections,
                                                         std::uint8_t segment_flag) {
  const std::vector<std::uint8_t> text = section::finished_bytes(sections.text);
  const std::vector<std::uint8_t> data = section::finished_bytes(sections.data);
  if (text.size() >= 0x10000) return base::err(std::string("l.out text section too large"));
  if (data.size() >= 0x10000) return base::err(std::string("l.out data section too large"));
  ObjectBytes out(48, 0);
  put_le16(out, 0, 0x0107);
  put_le16(out, 2, 0x0010);
  put_le16(out, 4, 0x000A);
  put_le16(out, 6, 0x0030);
  put_le16(out, segment_flag ? 14 : 10, static_cast<std::uint32_t>(text.size()));
  put_le16(out, 18, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace asm_core::lout
