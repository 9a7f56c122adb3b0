// Reading GST objects back: the record stream into sections (with their
// relocated fields as zero bytes and the relocations beside them) and the
// exported symbols, and the conversion of such an object into an ELF32
// object for tools that only read ELF.
//
// Sections are told apart by the names their DEFINE records give the
// section ids, so that objects whose flavour numbers sections in another
// order (data first, or an OFFSET section ahead of text) convert to the
// right ELF sections; ids without such a name keep the customary meaning
// (-1 text, -2 data, -3 bss).
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/elf.hpp"
#include "asm-core/gst.hpp"

namespace asm_core {
namespace gst_reader {
namespace {

// Introduces each record. Other bytes in the stream are section data and stand for themselves; a
// data byte of this value is written twice.
constexpr std::uint8_t kEscape = 0xFB;
constexpr std::uint32_t kSectionLimit = 0x10000000;

// Reads big-endian values from a buffer it only refers to. The read methods check nothing, so
// has() must be called with the full length before them; that also keeps at from passing the end.
struct Cursor {
  const std::vector<std::uint8_t>& in;
  std::size_t at = 0;

  // Subtracts instead of adding n to at, so a large n can't overflow; this relies on at never
  // exceeding the size.
  bool has(std::size_t n) const { return in.size() - at >= n; }
  std::uint8_t byte() { return in[at++]; }
  std::uint16_t word() {
    const auto v = static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
    at += 2;
    return v;
  }
  std::uint32_t longword() {
    // The high word is read in a statement of its own, because the order of two word() calls
    // within one expression would not be fixed.
    const std::uint32_t v = std::uint32_t{word()} << 16;
    return v | word();
  }
};

// Maps a rule byte to 1 to 3 for absolute and 4 to 6 for PC-relative fields, each going from 32 to
// 8 bits. gst_to_elf indexes its table of kinds by this number, so the two orders must agree. 0
// means not supported.
std::uint8_t rule_code(std::uint8_t rule) {
  switch (rule) {
    case 0x54:
      return 1;
    case 0x52:
      return 2;
    case 0x51:
      return 3;
    case 0x2C:
      return 4;
    case 0x2A:
      return 5;
    case 0x29:
      return 6;
    default:
      return 0;
  }
}

GstError error_at(GstError::Kind kind, std::size_t at, std::uint8_t byte = 0) {
  GstError e;
  e.kind = kind;
  e.position = static_cast<std::uint32_t>(at);
  e.rule = byte;
  return e;
}

}  // namespace

std::string GstError::text() const {
  switch (kind) {
    case Kind::Truncated:
      return fmt::format("truncated GST object at byte {}", position);
    case Kind::BadRecord:
      return fmt::format("unknown GST record {:#04x} at byte {}", unsigned{rule}, position);
    case Kind::SectionId:
      return fmt::format("GST section id {:#06x} is not supported", id);
    case Kind::UnsupportedRule:
      return fmt::format("GST relocation rule {:#04x} is not supported", unsigned{rule});
    case Kind::TooLarge:
      return "GST section exceeds the maximum section size of 256 MiB";
  }
  return "GST object error";
}

// Walks the stream once, adding data to the current section until an END record. Running out of
// bytes before END is an error, even between two records.
base::Result<GstObject, GstError> read_gst_object(const std::vector<std::uint8_t>& bytes) {
  GstObject obj;
  Cursor c{bytes};
  std::vector<std::pair<std::uint16_t, std::string>> names;  // DEFINE records
  GstSection* current = nullptr;
  // Finds a section by id or creates it. Adding one can move the vector's elements and leave older
  // pointers dangling, so each result is stored straight into current.
  auto section_for = [&](std::uint16_t id) -> GstSection* {
    for (auto& s : obj.sections) {
      if (s.id == id) return &s;
    }
    obj.sections.push_back(GstSection{id, {}, {}, {}});
    return &obj.sections.back();
  };
  // Appends n zero bytes to the current section, opening section 0xFFFF (-1) if no SECTION record
  // came first. The sum is made in 64 bits and checked before the insert, so an OFFSET record with
  // a huge count fails without allocating.
  auto grow = [&](std::uint64_t n) -> bool {
    if (!current) current = section_for(0xFFFF);
    if (current->bytes.size() + n > kSectionLimit) return false;
    current->bytes.insert(current->bytes.end(), static_cast<std::size_t>(n), 0);
    return true;
  };
  auto truncated = [&] { return base::err(error_at(GstError::Kind::Truncated, c.at)); };
  auto too_large = [&] { return base::err(error_at(GstError::Kind::TooLarge, c.at)); };

  for (;;) {
    if (!c.has(1)) return truncated();
    const std::uint8_t b = c.byte();
    if (b != kEscape) {
      if (!grow(1)) return too_large();
      current->bytes.back() = b;
      continue;
    }
    if (!c.has(1)) return truncated();
    // The escape byte has been read but the code hasn't, so this is the position of the escape,
    // where the record starts.
    const std::size_t record_at = c.at - 1;
    const std::uint8_t code = c.byte();
    switch (code) {
      case kEscape:
        if (!grow(1)) return too_large();
        current->bytes.back() = kEscape;
        break;
      case 0x01:    // SOURCE
      case 0x02: {  // COMMENT
        if (!c.has(1)) return truncated();
        const std::uint8_t n = c.byte();
        if (!c.has(n)) return truncated();
        c.at += n;
        break;
      }
      case 0x03:  // ORG
        if (!c.has(4)) return truncated();
        // The ORG address is stepped over and not kept.
        c.at += 4;
        break;
      case 0x04:  // SECTION
        if (!c.has(2)) return truncated();
        current = section_for(c.word());
        break;
      case 0x05: {  // OFFSET
        if (!c.has(4)) return truncated();
        if (!grow(c.longword())) return too_large();
        break;
      }
      case 0x06: {  // XDEF
        if (!c.has(1)) return truncated();
        const std::uint8_t n = c.byte();
        // Covers the name, the 4-byte value and the 2-byte section id in one check, so the reads
        // below need none.
        if (!c.has(std::size_t{n} + 6)) return truncated();
        GstSymbol sym;
        sym.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(c.at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(c.at + n));
        c.at += n;
        sym.value = c.longword();
        sym.section = c.word();
        obj.symbols.push_back(std::move(sym));
        break;
      }
      case 0x07: {  // XREF
        if (!c.has(5)) return truncated();
        GstReloc r;
        r.addend = static_cast<std::int32_t>(c.longword());
        const std::uint8_t rule = c.byte();
        std::vector<std::pair<std::uint8_t, std::uint16_t>> terms;
        for (;;) {
          if (!c.has(1)) return truncated();
          const std::uint8_t op = c.byte();
          // The terms have no count: the list runs until an escape byte, which is consumed here as
          // its end mark and doesn't start a new record.
          if (op == kEscape) break;
          if ((op != '+' && op != '-') || !c.has(2)) {
            return base::err(error_at(GstError::Kind::BadRecord, c.at - 1, op));
          }
          terms.emplace_back(op, c.word());
        }
        if (!current) current = section_for(0xFFFF);
        r.rule = rule_code(rule);
        std::optional<std::uint16_t> plus;
        bool link_form = rule == 0x0A;
        std::size_t plus_count = 0;
        for (const auto& [op, id] : terms) {
          if (op == '+') {
            plus = id;
            ++plus_count;
          } else if (id != current->id) {
            link_form = false;
          }
        }
        // Rule 0x0A is accepted in one shape only: one added id and one subtracted id that is the
        // current section. That is a distance from this section, so it becomes code 5, the 16-bit
        // PC-relative form. In other shapes the code stays 0 and is refused below.
        if (rule == 0x0A && link_form && plus_count == 1 && terms.size() == 2) r.rule = 5;
        if (r.rule == 0 || !plus || plus_count != 1) {
          GstError e = error_at(GstError::Kind::UnsupportedRule, record_at, rule);
          return base::err(e);
        }
        // Ids from 0x8000 up, and 0, are kept as section ids. The rest are external symbols and
        // need their name from a DEFINE record that came earlier in the stream.
        if (*plus >= 0x8000 || *plus == 0) {
          r.target = *plus;
        } else {
          auto it = std::find_if(names.begin(), names.end(),
                                 [&](const auto& n) { return n.first == *plus; });
          if (it == names.end()) {
            GstError e = error_at(GstError::Kind::BadRecord, record_at, 0x07);
            return base::err(e);
          }
          r.target = it->second;
        }
        // The offset is taken before the field is added, so it points at the field's first byte.
        // The low three bits of the rule give its size: 0x54 & 7 is 4, 0x2A & 7 is 2, 0x29 & 7 is
        // 1. The bytes stay zero and the addend is held in the relocation.
        r.offset = static_cast<std::uint32_t>(current->bytes.size());
        if (!grow(rule & 7)) return too_large();
        current->relocs.push_back(std::move(r));
        break;
      }
      case 0x10: {  // DEFINE
        if (!c.has(3)) return truncated();
        const std::uint16_t id = c.word();
        const std::uint8_t n = c.byte();
        if (!c.has(n)) return truncated();
        std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(c.at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(c.at + n));
        c.at += n;
        names.emplace_back(id, std::move(name));
        break;
      }
      case 0x13:  // END
        // Names are given out only now because a DEFINE may come before or after the section it
        // names. With several for one id, the last one stays.
        for (auto& s : obj.sections) {
          for (const auto& [id, name] : names) {
            if (id == s.id) s.name = name;
          }
        }
        return obj;
      default:
        return base::err(error_at(GstError::Kind::BadRecord, record_at, code));
    }
  }
}

}  // namespace gst_reader

namespace objconv {
namespace {

using gst_reader::GstError;

GstError section_id_error(std::uint16_t id) {
  GstError e;
  e.kind = GstError::Kind::SectionId;
  e.id = id;
  return e;
}

// Changes ASCII letters only and doesn't depend on the locale, so "TEXT" and "Text" both match in
// section_key.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The standard section a GST section id stands for (0 text, 1 data,
// 2 bss), 3 for the OFFSET section, none for any other id.
std::optional<std::uint8_t> section_key(const gst_reader::GstObject& obj, std::uint16_t id) {
  // A recognised name wins over the number, so a section with id 0xFFFF named "data" is key 1. An
  // empty or unknown name falls through to the customary ids below.
  for (const auto& s : obj.sections) {
    if (s.id != id || s.name.empty()) continue;
    const std::string n = lower_ascii(s.name);
    if (n == "text") return 0;
    if (n == "data") return 1;
    if (n == "bss") return 2;
    if (n == "offset") return 3;
  }
  if (id == 0xFFFF) return 0;
  if (id == 0xFFFE) return 1;
  if (id == 0xFFFD) return 2;
  return std::nullopt;
}

// Any key other than 0 and 1 gives bss, so callers must turn away key 3 first, as both do.
SymbolSection section_word(std::uint8_t key) {
  return key == 0 ? SymbolSection::text() : key == 1 ? SymbolSection::data() : SymbolSection::bss();
}

}  // namespace

base::Result<std::vector<std::uint8_t>, GstError> gst_to_elf(
    const std::vector<std::uint8_t>& bytes) {
  auto read = gst_reader::read_gst_object(bytes);
  if (!read.ok()) return base::err(std::move(read).error());
  const gst_reader::GstObject& obj = read.value();
  SectionSet set;
  SymbolTable symbols;
  for (const auto& s : obj.sections) {
    const auto key = section_key(obj, s.id);
    if (!key) return base::err(section_id_error(s.id));
    if (*key == 3) continue;  // reserved OFFSET space holds nothing
    if (*key == 2) {
      set.bss = AsmSection{};
      // Bss has no contents in the result, so only the length of the bytes read is carried over,
      // as a fill count.
      set.bss.pending_fill = static_cast<std::uint32_t>(s.bytes.size());
      continue;
    }
    AsmSection& out = *key == 0 ? set.text : set.data;
    out = AsmSection{};
    out.bytes = s.bytes;
    // Ordered to match rule_code: code 1 is entry 0 (Abs32) and code 5 is entry 4 (Pc16).
    static constexpr RelocKind kKinds[] = {RelocKind::Abs32, RelocKind::Abs16, RelocKind::Abs8,
                                           RelocKind::Pc32,  RelocKind::Pc16,  RelocKind::Pc8};
    for (const auto& r : s.relocs) {
      AsmReloc a;
      if (const auto* name = std::get_if<std::string>(&r.target)) {
        a.target = *name;
      } else {
        const std::uint16_t id = std::get<std::uint16_t>(r.target);
        const auto target = section_key(obj, id);
        // A relocation against the OFFSET section is refused, since that section is skipped above
        // and has no counterpart in the output.
        if (!target || *target == 3) return base::err(section_id_error(id));
        a.target = section_word(*target);
      }
      a.offset = r.offset;
      a.addend = r.addend;
      // Guards the table index below: a code of 0 would otherwise wrap or go below the first
      // entry.
      if (r.rule < 1 || r.rule > 6) {
        GstError e;
        e.kind = GstError::Kind::UnsupportedRule;
        e.rule = r.rule;
        return base::err(e);
      }
      a.kind = kKinds[r.rule - 1];
      out.relocs.push_back(std::move(a));
    }
  }
  // Symbols go through the same key mapping as sections, so both land in the same place even when
  // the object numbers its sections unusually. An exported symbol in the OFFSET section or under
  // an unknown id fails the whole conversion.
  for (const auto& sym : obj.symbols) {
    const auto key = section_key(obj, sym.section);
    if (!key || *key == 3) return base::err(section_id_error(sym.section));
    symbol::define_owned(symbols, sym.name, static_cast<std::int32_t>(sym.value),
                         section_word(*key), true);
  }
  return elf::write_elf_object(set, symbols, false, false);
}

}  // namespace objconv
}  // namespace asm_core
