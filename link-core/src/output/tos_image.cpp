// The GEMDOS program format. The loader relocates by adding the text's load
// address to each longword the fixup stream names: a first offset, then one
// byte per step (1 meaning "advance 254 and keep going"), then 0. Offsets
// count from the text start, so they must be even and strictly ascending.
#include "output/tos_image.hpp"

#include <fmt/format.h>

#include "bytes.hpp"

namespace link_core {

// Builds and reads back the program image. write_tos_image has encode_fixups turn the offsets into
// the byte stream, which first runs validate_fixups and yields nothing if they break its rules, so
// a bad list stops the image before any byte is written. A caller that wants the reason runs
// validate_fixups itself and passes the result to describe. parse_tos_header goes the other way
// and recovers the sizes from a finished image.
std::string describe(const std::optional<FixupError>& e) {
  if (!e) return "None";
  if (e->kind == FixupError::Kind::OddOffset) return fmt::format("Some(OddOffset({}))", e->offset);
  return fmt::format("Some(NotStrictlyAscending {{ prev: {}, next: {} }})", e->prev, e->next);
}

// Parity is checked over the whole list before order, so 8, 8, 3 reports the odd 3 and not the
// repeated 8. Equal neighbours count as out of order.
std::optional<FixupError> validate_fixups(const std::vector<std::uint32_t>& offsets) {
  for (std::uint32_t o : offsets)
    if (o & 1) return FixupError{FixupError::Kind::OddOffset, o, 0, 0};
  for (std::size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] <= offsets[i - 1])
      return FixupError{FixupError::Kind::NotStrictlyAscending, 0, offsets[i - 1], offsets[i]};
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> encode_fixups(const std::vector<std::uint32_t>& offsets) {
  if (validate_fixups(offsets)) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(offsets.size() + 8);
  // An empty list is four zero bytes with no terminator after them.
  if (offsets.empty()) {
    put32(out, 0);
    return out;
  }
  put32(out, offsets[0]);
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    std::uint32_t d = offsets[i] - offsets[i - 1];
    // Even offsets make every distance even, so the remainder falls between 2 and 254 and cannot
    // be mistaken for the step byte 1 or the end byte 0. A distance of 510 gives k = 2 and the
    // bytes 1, 1, 2.
    if (d >= 255) {
      const std::uint32_t k = (d - 255) / 254 + 1;
      out.insert(out.end(), k, 1);
      d -= 254 * k;
    }
    out.push_back(static_cast<std::uint8_t>(d));
  }
  out.push_back(0);
  return out;
}

std::optional<std::vector<std::uint8_t>> write_tos_image(ByteView text, ByteView data, std::uint32_t bss,
                                                         ByteView symbols, const std::vector<std::uint32_t>& fixups,
                                                         std::uint32_t program_flags, bool absflag_without_fixups) {
  std::vector<std::uint8_t> area;
  std::uint16_t absflag = 0;
  // With the flag word set there is nothing to relocate, and a single zero byte stands where the
  // four-byte empty stream would be.
  if (absflag_without_fixups && fixups.empty()) {
    area.push_back(0);
    absflag = 0xFFFF;
  } else {
    auto stream = encode_fixups(fixups);
    if (!stream) return std::nullopt;
    area = std::move(*stream);
  }
  std::vector<std::uint8_t> out;
  out.reserve(28 + text.size() + data.size() + symbols.size() + area.size());
  put16(out, 0x601A);
  put32(out, static_cast<std::uint32_t>(text.size()));
  put32(out, static_cast<std::uint32_t>(data.size()));
  put32(out, bss);
  put32(out, static_cast<std::uint32_t>(symbols.size()));
  put32(out, 0);
  put32(out, program_flags);
  put16(out, absflag);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), symbols.begin(), symbols.end());
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

std::optional<TosImageInfo> parse_tos_header(ByteView b) {
  if (b.size() < 28 || b[0] != 0x60 || b[1] != 0x1A) return std::nullopt;
  TosImageInfo i;
  i.text_size = rd32(b, 2);
  i.data_size = rd32(b, 6);
  i.bss_size = rd32(b, 10);
  i.symbol_size = rd32(b, 14);
  // The sum is 64 bits wide so that large header sizes cannot wrap and pass the length test. BSS
  // is left out because it takes no space in the file.
  const std::uint64_t used = 28 + std::uint64_t{i.text_size} + i.data_size + i.symbol_size;
  if (b.size() < used) return std::nullopt;
  // Whatever follows the symbols counts as fixups, terminator included; the stream itself is not
  // decoded.
  i.fixup_bytes = static_cast<std::uint32_t>(b.size() - used);
  i.file_length = static_cast<std::uint32_t>(b.size());
  return i;
}

}  // namespace link_core
