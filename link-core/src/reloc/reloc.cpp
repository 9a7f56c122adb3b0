// Relocation. Every value is computed from the formats' own letters: S the
// symbol's address, A the addend, P the image address of the field. A
// 32-bit absolute field against a relocatable symbol becomes a fixup site;
// the GEMDOS loader adds the load address to it, which is why P counts from
// the image start. Each refused relocation is reported and the next one
// tried, so one link shows every problem.
#include "reloc/reloc.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bytes.hpp"

namespace link_core::reloc {

using layout::SectionClass;

// Walks the relocations object by object, in input order, and patches each field in place in the
// text or data buffer. A relocation first needs a placed section, a usable symbol and an image
// address that fits 32 bits; then the case for its kind checks bounds and range and writes the
// value. The prev_ variables carry one relocation's value to the next, because a 16-bit symbol
// difference arrives as two relocations on one field. Both buffers must already have their final
// size, since nothing here grows them. Errors go to diags, and the returned list holds the image
// offsets the loader has to fix up.
std::vector<std::uint32_t> apply_relocations(const std::deque<LinkObject>& objects, const layout::ImageLayout& l,
                                             const layout::PlacementIndex& index, const SymbolTable& table,
                                             std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& data,
                                             Diagnostics& diags) {
  std::vector<std::uint32_t> sites;
  for (std::uint32_t oi = 0; oi < objects.size(); ++oi) {
    const LinkObject& o = objects[oi];
    // Declared inside the object loop, so the two halves of a symbol difference have to come from
    // the same object.
    RelocKind prev_kind = RelocKind::None;
    std::uint32_t prev_offset = 0;
    std::int64_t prev_value = 0;
    bool have_prev = false;
    for (std::size_t ri = 0; ri < o.relocs.size(); ++ri) {
      const LinkReloc& r = o.relocs[ri];
      if (r.kind == RelocKind::None) continue;
      // A section without a placement has no bytes in the image, so its relocations are passed
      // over silently, before their symbol index is even looked at.
      const auto* p = layout::find_placement(index, oi, r.section);
      if (!p) continue;
      if (r.symbol >= o.symbols.size()) {
        diags.error(o.name, fmt::format("relocation at offset {:#x} names symbol index {}, which is past the end of "
                                        "the symbol table; the object is malformed",
                                        r.offset, r.symbol));
        continue;
      }
      const LinkSymbol& sym = o.symbols[r.symbol];
      if (sym.def == SymbolDef::Undefined && sym.name.empty()) {
        diags.error(o.name, fmt::format("relocation at offset {:#x} is against the null symbol, which names nothing "
                                        "and cannot be resolved; the object is malformed",
                                        r.offset));
        continue;
      }
      const auto [S, absolute] = layout::symbol_address(sym, table, l, index, oi);
      // The sum is kept in 64 bits so that a large address plus an addend does not wrap before the
      // range checks see it.
      const std::int64_t V = std::int64_t{S} + r.addend;
      // Also runs when the relocation was refused or not written, because the second half of a
      // pair needs the computed value and not the bytes. If an R68k16 is out of bounds, the
      // R68kSub16 after it then reports its own bounds error instead of a missing partner.
      auto finish = [&] {
        prev_kind = r.kind;
        prev_offset = r.offset;
        prev_value = V;
        have_prev = true;
      };
      // Added in 64 bits: in 32 bits a huge offset in a malformed object would wrap round to a
      // small, plausible address.
      const std::uint64_t P64 = std::uint64_t{l.absolute(*p)} + r.offset;
      if (P64 > 0xFFFFFFFFu) {
        diags.error(o.name, fmt::format("relocation offset {:#x} overflows the image address space; the object is "
                                        "malformed",
                                        r.offset));
        finish();
        continue;
      }
      const auto P = static_cast<std::uint32_t>(P64);
      // BSS has no bytes in the file, so there is nothing to patch.
      if (p->cls == SectionClass::Bss) {
        finish();
        continue;
      }
      std::vector<std::uint8_t>& buf = p->cls == SectionClass::Text ? text : data;
      // F indexes the buffer of one section class and starts from the placement's own address,
      // while P starts from l.absolute(*p) and counts through the whole image. Writes use F;
      // displacements and fixup sites use P.
      const std::uint64_t F = std::uint64_t{p->address} + r.offset;
      // The field must end inside its own section and inside the buffer. With a section of 6 bytes
      // and a width of 4, offset 2 passes (2 + 4 = 6) and offset 3 is refused. The section test
      // keeps a bad offset from patching the neighbouring section, which the buffer test alone
      // would allow.
      auto in_bounds = [&](std::uint32_t width, const char* name) {
        if (std::uint64_t{r.offset} + width <= p->size && F + width <= buf.size()) return true;
        diags.error(o.name, fmt::format("{} offset {} out of section bounds", name, r.offset));
        return false;
      };
      auto field = [&] { return buf.data() + F; };
      // The value is cut to 32 bits and read as signed, so that a field may be meant as signed or
      // unsigned. For 16 bits, 0xFFFF8000 reads as -32768 and passes, 0xFFFF is 65535 and passes,
      // and 0x10000 is 65536 and is refused.
      auto absolute_range = [&](int bits) {
        const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(V));
        const std::int32_t lo = bits == 16 ? -32768 : -128, hi = bits == 16 ? 65535 : 255;
        if (low >= lo && low <= hi) return true;
        diags.error(o.name, fmt::format("absolute reference to '{}' resolves to {:#x}, which does not fit the {}-bit "
                                        "field (it is neither zero- nor sign-extendable to 32 bits)",
                                        sym.name, static_cast<std::uint32_t>(V), bits));
        return false;
      };
      // Displacements are signed, so the upper limit is excluded: 8 bits take -128 to 127, and 128
      // is refused.
      auto pc_range = [&](std::int64_t D, int bits) {
        const std::int64_t lim = bits == 16 ? 32768 : 128;
        if (D >= -lim && D < lim) return true;
        diags.error(o.name, fmt::format("PC-relative displacement to '{}' is {} bytes, which does not fit in the "
                                        "{}-bit field the instruction reserved for it",
                                        sym.name, D, bits));
        return false;
      };
      switch (r.kind) {
        case RelocKind::R68k32:
          if (!in_bounds(4, "R_68K_32")) break;
          wr32(field(), static_cast<std::uint32_t>(V));
          // The field now holds an offset from the image start, so its place is listed for the
          // loader. An absolute symbol's value is already final and would be spoiled by adding the
          // load address, so it gets no site.
          if (!absolute) {
            if (P == 0) {
              // A first offset of 0 reads as the empty stream.
              diags.error(o.name, fmt::format("cannot relocate {} at image offset 0x0: the GEMDOS fixup stream cannot "
                                              "name the first longword of the text",
                                              sym.name.empty() ? std::string("a pointer") : fmt::format("`{}`", sym.name)));
            } else if (P % 2 == 0) {
              sites.push_back(P);
            } else {
              diags.error(o.name,
                          fmt::format("cannot relocate {} at image offset {:#x}: a 32-bit relocation must land on an "
                                      "even address, and this one is odd. GEMDOS applies each fixup as a longword "
                                      "read-modify-write, which is an Address Error on 68000 at an odd address — the "
                                      "program would fault inside the loader, before its first instruction. A "
                                      "`__attribute__((packed))` struct holding a pointer is the usual cause; give the "
                                      "pointer member an even offset, or drop `packed` from that struct.",
                                      sym.name.empty() ? std::string("a pointer") : fmt::format("`{}`", sym.name), P));
            }
          }
          break;
        case RelocKind::R68k16: {
          if (!in_bounds(2, "R_68K_16")) break;
          // The first half of a difference is neither checked nor written here. Its address alone
          // may exceed 16 bits although the difference fits: 0x12000 minus 0x11F00 is 0x100. The
          // value reaches the second half through prev_value.
          if (ri + 1 < o.relocs.size() && o.relocs[ri + 1].kind == RelocKind::R68kSub16 &&
              o.relocs[ri + 1].offset == r.offset)
            break;
          if (!absolute_range(16)) break;
          wr16(field(), static_cast<std::uint16_t>(V));
          break;
        }
        case RelocKind::R68k8:
          if (!in_bounds(1, "R_68K_8")) break;
          if (!absolute_range(8)) break;
          *field() = static_cast<std::uint8_t>(V);
          break;
        // No range check is needed, since 32-bit address arithmetic wraps. No site is listed
        // either: the load address moves the field and a target in the image alike and cancels
        // out.
        case RelocKind::R68kPc32:
          if (!in_bounds(4, "R_68K_PC32")) break;
          wr32(field(), static_cast<std::uint32_t>(V - P));
          break;
        case RelocKind::R68kPc16:
          if (!in_bounds(2, "R_68K_PC16")) break;
          if (!pc_range(V - P, 16)) break;
          wr16(field(), static_cast<std::uint16_t>(V - P));
          break;
        case RelocKind::R68kPc8:
          if (!in_bounds(1, "R_68K_PC8")) break;
          if (!pc_range(V - P, 8)) break;
          *field() = static_cast<std::uint8_t>(V - P);
          break;
        case RelocKind::R68kSub16: {
          // The same offset is required as well as the kind, otherwise a value computed for
          // another field would be subtracted from.
          if (!have_prev || prev_kind != RelocKind::R68k16 || prev_offset != r.offset) {
            diags.error(o.name, fmt::format("R_68K_SUB16 at offset {:#x} against '{}' is not immediately preceded by "
                                            "an R_68K_16 at the same offset. The pair encodes one symbol difference "
                                            "and is meaningless apart; the object is malformed or its relocations "
                                            "were reordered.",
                                            r.offset, sym.name));
            break;
          }
          if (!in_bounds(2, "R_68K_SUB16")) break;
          // First half minus second half, so the order of the two relocations decides the sign of
          // the result.
          const std::int64_t D = prev_value - V;
          if (D < -32768 || D > 32767) {
            diags.error(o.name, fmt::format("the displacement is {} bytes, which a 16-bit field cannot hold "
                                            "(-32768..=32767). '{}' and the symbol it is measured from ended up too "
                                            "far apart; move them into the same region or use absolute addressing.",
                                            D, sym.name));
            break;
          }
          wr16(field(), static_cast<std::uint16_t>(D));
          break;
        }
        default:
          diags.error(o.name, fmt::format("relocation type {} against '{}' is not supported by this linker; the field "
                                          "would be left at its placeholder value",
                                          r.raw_type, sym.name));
          break;
      }
      finish();
    }
  }
  // Sites were gathered in object and relocation order, with text and data mixed. The GEMDOS fixup
  // stream stores forward distances from one site to the next, so the list has to ascend.
  std::sort(sites.begin(), sites.end());
  return sites;
}

}  // namespace link_core::reloc
