// Pure C objects: the writer, the reader and the conversion to ELF32.
//
// The image holds the text and data bytes with every relocated field
// already carrying its addend; a stream of 4-byte records sorted by image
// position names the segments, the symbols and the fixups (each record's
// position is a step from the one before, long steps split over a prefix
// record); a table of length-prefixed names ends the file. The bss
// segment has no bytes: its size follows from the positions of its start
// and of the end record.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "asm-core/elf.hpp"
#include "asm-core/foreign_objects.hpp"
#include "asm-core/purec.hpp"

namespace asm_core {
namespace purec {
namespace {

// Turns assembled sections and symbols into a Pure C object, reads such an object back and passes
// what was read on to the ELF32 writer. The writer settles the name table first, since records
// hold indexes into it, then collects the records, sorts them by image position and emits the
// steps between them. The reader walks the records once to learn where segments and symbols lie.
// Only afterwards does it turn fixups into relocations, because a fixup may name a symbol recorded
// later. Errors in either direction come back as a PureCError, which describe_error puts into
// words.
constexpr std::uint16_t kNoName = 0xFFFF;

// The types the writer emits. The reader's switch works on plain numbers and also takes 6 as a
// text start, 7 as a global symbol, 16 and 17 as Pc16 and 18 as Pc8.
enum Type : std::uint8_t {
  kEnd = 0x01,
  kLongStep = 0x02,
  kTextStart = 0x03,
  kDataStart = 0x04,
  kBssStart = 0x05,
  kSegmentName = 0x09,
  kGlobal = 0x08,
  kLocal = 0x0A,
  kAbs32 = 0x0B,
  kAbs16 = 0x0C,
  kPc32 = 0x0D,
  kPc16 = 0x0E,
};

struct Record {
  std::uint32_t position = 0;
  std::uint16_t name = kNoName;
  // Breaks ties at one position: 0 segment start, 1 segment name, 2 symbol, 3 fixup, 4 end. The
  // reader gives a symbol the segment in force when it meets the record, so at the first data
  // position the segment start has to come before the symbols there.
  std::uint8_t klass = 0;
  std::uint8_t type = 0;
};

PureCError error_of(PureCError::Kind kind) {
  PureCError e;
  e.kind = kind;
  return e;
}

// ASCII only and independent of the locale: _x1 passes, while an empty name, 1x and .L3 do not.
// The writer makes no symbol record for a name that fails.
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(s.front())) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: at + 3 must lie inside the buffer. The reader calls it at 4, 8 and 12
// after making sure of 16 bytes.
std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

}  // namespace

std::string describe_error(const PureCError& e) {
  switch (e.kind) {
    case PureCError::Kind::BadMagic:
      return "not a Pure C object (bad magic)";
    case PureCError::Kind::Truncated:
      return "truncated Pure C object";
    case PureCError::Kind::BadNameIndex:
      return fmt::format("Pure C fixup references bad name index {}", e.name_index);
    case PureCError::Kind::RelocOffsetOutOfRange:
      return fmt::format("Pure C relocation offset {} out of range", e.position);
    case PureCError::Kind::UnencodableReloc:
      return fmt::format("relocation {} has no Pure C object encoding", reloc_kind_name(e.reloc));
  }
  return "Pure C object error";
}

base::Result<std::vector<std::uint8_t>, PureCError> write_purec_object(const SectionSet& set,
                                                                       const SymbolTable& symbols) {
  std::vector<std::uint8_t> text = section::finished_bytes(set.text);
  std::vector<std::uint8_t> data = section::finished_bytes(set.data);
  const auto t = static_cast<std::uint32_t>(text.size());
  const auto d = static_cast<std::uint32_t>(data.size());
  const std::uint32_t b = set.bss.size();

  // Names: every symbol written and every relocation target, sorted.
  struct SymbolAt {
    std::string_view name;
    std::uint32_t address;
    bool global;
  };
  std::vector<SymbolAt> defined;
  std::vector<std::string_view> names;
  for (const auto& [name, e] : symbols.entries) {
    if (e.tentative || !is_identifier(name)) continue;
    names.push_back(name);
    if (e.section.is_absolute()) continue;
    auto address = static_cast<std::uint32_t>(e.value);
    // Positions run on through text, data and bss. With 100 text bytes and 20 data bytes, a data
    // symbol of value 8 lands at 108 and a bss symbol of value 4 at 124.
    if (e.section.kind == SymbolSection::Data) address += t;
    if (e.section.kind == SymbolSection::Bss) address += t + d;
    defined.push_back(SymbolAt{name, address, e.global});
  }
  for (const AsmSection* s : {&set.text, &set.data}) {
    for (const AsmReloc& r : s->relocs) {
      if (r.targets_symbol()) names.push_back(std::get<std::string>(r.target));
    }
  }
  // The names must be sorted and free of duplicates, since index_of finds them by binary search
  // and the place found here is the index stored in the file.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto index_of = [&](std::string_view n) -> std::uint16_t {
    auto it = std::lower_bound(names.begin(), names.end(), n);
    return it != names.end() && *it == n ? static_cast<std::uint16_t>(it - names.begin()) : kNoName;
  };
  // Symbol records in a fixed order, whatever order the table keeps them in.
  std::sort(defined.begin(), defined.end(),
            [](const SymbolAt& x, const SymbolAt& y) { return x.name < y.name; });

  // Segment names take the indexes after the sorted names, and an empty data or bss segment takes
  // none. The table written below has to append exactly as many entries, or these indexes would
  // point past its end.
  std::uint16_t next = static_cast<std::uint16_t>(names.size());
  const std::uint16_t text_name = next++;
  const std::uint16_t data_name = d != 0 ? next++ : kNoName;
  const std::uint16_t bss_name = b != 0 ? next++ : kNoName;

  std::vector<Record> records;
  records.push_back({0, kNoName, 0, kTextStart});
  records.push_back({0, text_name, 1, kSegmentName});
  for (bool global : {true, false}) {
    for (const SymbolAt& s : defined) {
      if (s.global == global)
        records.push_back({s.address, index_of(s.name), 2, global ? kGlobal : kLocal});
    }
  }
  for (std::uint8_t key = 0; key < 2; ++key) {
    const AsmSection& sec = key == 0 ? set.text : set.data;
    std::vector<std::uint8_t>& image = key == 0 ? text : data;
    for (const AsmReloc& r : sec.relocs) {
      std::uint8_t type = 0;
      switch (r.kind) {
        case RelocKind::Abs32:
          type = kAbs32;
          break;
        case RelocKind::Abs16:
          type = kAbs16;
          break;
        case RelocKind::Pc32:
          type = kPc32;
          break;
        case RelocKind::Pc16:
          type = kPc16;
          break;
        default: {
          PureCError e = error_of(PureCError::Kind::UnencodableReloc);
          e.reloc = r.kind;
          return base::err(e);
        }
      }
      std::uint16_t name = text_name;
      if (r.targets_symbol()) {
        name = index_of(std::get<std::string>(r.target));
      } else if (std::get<SymbolSection>(r.target).kind == SymbolSection::Data) {
        name = data_name;
      }
      records.push_back({key == 0 ? r.offset : t + r.offset, name, 3, type});
      const std::uint32_t width = type == kAbs32 || type == kPc32 ? 4 : 2;
      // Stores the addend high byte first, cut to the width of the field: -2 in a 16-bit field
      // becomes FF FE. Bytes that would lie past the image are dropped, and the reader takes such
      // bytes as zero.
      for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint64_t at = std::uint64_t{r.offset} + i;
        if (at >= image.size()) break;
        image[at] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(r.addend) >>
                                              (8 * (width - 1 - i)));
      }
    }
  }
  if (d != 0) {
    records.push_back({t, kNoName, 0, kDataStart});
    records.push_back({t, data_name, 1, kSegmentName});
  }
  if (b != 0) {
    records.push_back({t + d, kNoName, 0, kBssStart});
    records.push_back({t + d, bss_name, 1, kSegmentName});
  }
  // With 100 text, 20 data and 8 bss bytes, the bss starts at 120 and this record stands at 128,
  // from which the reader gets the 8 back.
  records.push_back({t + d + b, kNoName, 4, kEnd});
  // Comparing names as signed numbers puts kNoName, which is then -1, before index 0. The stable
  // sort keeps the text start first when the text is empty and the data start shares position 0.
  std::stable_sort(records.begin(), records.end(), [](const Record& x, const Record& y) {
    if (x.position != y.position) return x.position < y.position;
    if (x.klass != y.klass) return x.klass < y.klass;
    return static_cast<std::int16_t>(x.name) < static_cast<std::int16_t>(y.name);
  });

  std::vector<std::uint8_t> stream;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Positions never fall after the sort, so the unsigned difference cannot wrap. The first
    // record is the text start at position 0 and needs no step.
    const std::uint32_t step = i == 0 ? 0 : records[i].position - at;
    at = records[i].position;
    // The prefix takes the upper three bytes of the step and the record itself the lowest: 300, or
    // 0x12C, gives a prefix holding 00 00 01 and a record with step byte 2C.
    if (step > 255) {
      stream.insert(stream.end(),
                    {kLongStep, static_cast<std::uint8_t>(step >> 24),
                     static_cast<std::uint8_t>(step >> 16), static_cast<std::uint8_t>(step >> 8)});
    }
    stream.insert(stream.end(), {records[i].type, static_cast<std::uint8_t>(step),
                                 static_cast<std::uint8_t>(records[i].name >> 8),
                                 static_cast<std::uint8_t>(records[i].name)});
  }

  // Names longer than a length byte can say are cut to 255 bytes.
  std::vector<std::uint8_t> table;
  auto put_name = [&](std::string_view n) {
    const std::size_t len = std::min<std::size_t>(n.size(), 255);
    table.push_back(static_cast<std::uint8_t>(len));
    table.insert(table.end(), n.begin(), n.begin() + static_cast<std::ptrdiff_t>(len));
  };
  for (std::string_view n : names) put_name(n);
  for (std::uint16_t segment : {text_name, data_name, bss_name}) {
    if (segment != kNoName) put_name("");
  }
  // The padding byte reads back as one more empty name behind the last index in use, so it shifts
  // no other name.
  if (table.size() % 2 != 0) table.push_back(0);

  std::vector<std::uint8_t> out = {0x4E, 0xFA, 0x00, 0x1C};
  put_be32(out, t + d);
  put_be32(out, static_cast<std::uint32_t>(stream.size()));
  put_be32(out, static_cast<std::uint32_t>(table.size()));
  // Fills the header up to 32 bytes, the offset at which the reader expects the image.
  out.insert(out.end(), 16, 0);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), stream.begin(), stream.end());
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

base::Result<PureCObject, PureCError> read_purec_object(const std::vector<std::uint8_t>& in) {
  if (in.size() < 2 || in[0] != 0x4E || in[1] != 0xFA)
    return base::err(error_of(PureCError::Kind::BadMagic));
  if (in.size() < 16) return base::err(error_of(PureCError::Kind::Truncated));
  const std::uint64_t image = be32_at(in, 4);
  // The first test keeps 32 + image below 2^32, and both tests work in 64 bits, so a huge length
  // cannot wrap into a small one.
  if (image >= 0xFFFFFFE0u || 32 + image > in.size())
    return base::err(error_of(PureCError::Kind::Truncated));
  // Read as signed, so a length with its top bit set turns negative and is rejected as truncated.
  const auto stream_length = static_cast<std::int32_t>(be32_at(in, 8));
  const std::int64_t stream_end = 32 + static_cast<std::int64_t>(image) + stream_length;
  if (stream_length < 0 || stream_end > static_cast<std::int64_t>(in.size()))
    return base::err(error_of(PureCError::Kind::Truncated));
  const std::uint64_t table_length = be32_at(in, 12);
  const auto stream_start = static_cast<std::size_t>(32 + image);

  // The name table; one that does not fit the input leaves no names.
  std::vector<std::string> names;
  const auto table_start = static_cast<std::uint64_t>(stream_end);
  if (table_length != 0 && table_start + table_length <= in.size()) {
    const std::uint64_t table_end = table_start + table_length;
    std::uint64_t p = table_start;
    while (p < table_end) {
      const std::uint64_t n = in[p++];
      const std::uint64_t stop = std::min(p + n, table_end);
      names.push_back(objconv::valid_utf8(std::string_view(
          reinterpret_cast<const char*>(in.data()) + p, static_cast<std::size_t>(stop - p))));
      p = stop;
    }
  }

  struct Remembered {
    std::uint32_t position;
    std::uint8_t segment;  // 0 text, 1 data, 2 bss
    bool global;
  };
  struct Fixup {
    std::uint32_t position;
    RelocKind kind;
    std::uint16_t name;
  };
  std::map<std::uint16_t, Remembered> symbols;
  std::map<std::uint16_t, std::uint8_t> segment_names;
  std::vector<Fixup> fixups;
  std::optional<std::uint32_t> data_start, bss_start, end_position;
  std::uint32_t position = 0;
  std::uint8_t segment = 0;
  const std::size_t entries = static_cast<std::size_t>(stream_length) / 4;
  auto entry = [&](std::size_t i) { return &in[stream_start + 4 * i]; };
  auto bad_index = [&](std::uint16_t index) {
    PureCError e = error_of(PureCError::Kind::BadNameIndex);
    e.name_index = index;
    return e;
  };
  // Handles record i at the current position, then adds the step held by the record after it. The
  // first record's own step byte is never read, which agrees with the 0 the writer puts there.
  for (std::size_t i = 0; i < entries;) {
    const std::uint8_t* e = entry(i);
    const std::uint8_t type = e[0];
    const auto name = static_cast<std::uint16_t>(e[2] << 8 | e[3]);
    if (type == kEnd) {
      end_position = position;
      break;
    }
    switch (type) {
      case 3:
      case 6:
        segment = 0;
        break;
      case 4:
        segment = 1;
        if (!data_start) data_start = position;
        break;
      case 5:
        segment = 2;
        if (!bss_start) bss_start = position;
        break;
      case 7:
      case 8:
      case 9:
      case 10:
        // Leaves the switch, not the loop: a record without a name is passed over, but the step to
        // the next one still counts.
        if (name >= 0x8000) break;
        if (name >= names.size()) return base::err(bad_index(name));
        // Type 9 with an empty name stands for the segment itself, which is why the writer gives
        // segments empty names. With a real name it is kept as a symbol that is not global. Empty
        // names under the other types are ignored.
        if (type == 9 && names[name].empty()) {
          segment_names[name] = segment;
        } else if (!names[name].empty()) {
          symbols[name] = Remembered{position, segment, type == 7 || type == 8};
        }
        break;
      case 11:
        fixups.push_back({position, RelocKind::Abs32, name});
        break;
      case 12:
        fixups.push_back({position, RelocKind::Abs16, name});
        break;
      case 13:
        fixups.push_back({position, RelocKind::Pc32, name});
        break;
      case 14:
      case 16:
      case 17:
        fixups.push_back({position, RelocKind::Pc16, name});
        break;
      case 18:
        fixups.push_back({position, RelocKind::Pc8, name});
        break;
      default:
        break;
    }
    if (i + 1 >= entries) {
      ++i;
      break;
    }
    const std::uint8_t* n = entry(i + 1);
    if (n[0] == kLongStep && i + 2 < entries) {
      position +=
          (std::uint32_t{n[1]} << 24 | std::uint32_t{n[2]} << 16 | std::uint32_t{n[3]} << 8) |
          entry(i + 2)[1];
      i += 2;
    } else {
      position += n[1];
      i += 1;
    }
  }
  // Without an end record, the last position reached serves as the end, and the bss is sized from
  // that.
  if (!end_position) end_position = position;

  PureCObject obj;
  // Without a data start the whole image counts as text and the data comes out empty.
  const auto text_size = static_cast<std::uint32_t>(data_start ? *data_start : image);
  if (bss_start && *end_position > *bss_start) obj.bss_size = *end_position - *bss_start;
  // The data start comes from the file and may lie behind the image, which would make the copy
  // ranges below invalid.
  if (text_size > image) return base::err(error_of(PureCError::Kind::Truncated));
  obj.text.assign(in.begin() + 32, in.begin() + 32 + text_size);
  obj.data.assign(in.begin() + 32 + text_size,
                  in.begin() + static_cast<std::ptrdiff_t>(stream_start));

  // A symbol's value counts from the start of its own segment.
  auto value_in_segment = [&](const Remembered& r) -> std::uint32_t {
    if (r.segment == 1) return r.position - text_size;
    if (r.segment == 2) return r.position - (bss_start ? *bss_start : 0);
    return r.position;
  };
  auto section_of = [](std::uint8_t seg) {
    return seg == 1   ? SymbolSection::data()
           : seg == 2 ? SymbolSection::bss()
                      : SymbolSection::text();
  };
  for (const Fixup& f : fixups) {
    if (f.position > image) {
      PureCError e = error_of(PureCError::Kind::RelocOffsetOutOfRange);
      e.position = f.position;
      return base::err(e);
    }
    const std::uint32_t width = f.kind == RelocKind::Abs32 || f.kind == RelocKind::Pc32 ? 4
                                : f.kind == RelocKind::Pc8                              ? 1
                                                                                        : 2;
    std::uint32_t stored = 0;
    for (std::uint32_t k = 0; k < width; ++k) {
      const std::uint64_t at = std::uint64_t{f.position} + k;
      stored = stored << 8 | (at < image ? in[32 + at] : 0u);
    }
    // The cast to the field's own width extends the sign: FF FE in a 16-bit field gives -2, not
    // 65534.
    std::int32_t addend = width == 4   ? static_cast<std::int32_t>(stored)
                          : width == 2 ? static_cast<std::int16_t>(stored)
                                       : static_cast<std::int8_t>(stored);
    AsmReloc r;
    r.kind = f.kind;
    // A symbol recorded in this object, global or not, is replaced by its section plus its value.
    // With 100 text bytes, a data symbol at position 108 and a stored addend of 4 give data plus
    // 12. The sum is done unsigned so that an overflow wraps instead of being undefined.
    if (auto s = symbols.find(f.name); s != symbols.end()) {
      r.target = section_of(s->second.segment);
      addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend) +
                                         value_in_segment(s->second));
    } else if (auto g = segment_names.find(f.name); g != segment_names.end()) {
      r.target = section_of(g->second);
    } else if (f.name >= 0x8000) {
      r.target = std::string();
    } else if (f.name >= names.size()) {
      return base::err(bad_index(f.name));
    } else {
      r.target = names[f.name];
    }
    r.addend = addend;
    if (f.position < text_size) {
      r.offset = f.position;
      obj.text_relocs.push_back(std::move(r));
    } else {
      r.offset = f.position - text_size;
      obj.data_relocs.push_back(std::move(r));
    }
  }
  for (const auto& [index, r] : symbols) {
    // Local symbols can be left out because the fixups that named them already refer to their
    // sections.
    if (!r.global) continue;
    obj.symbols.push_back(PureCSymbol{names[index], r.segment, value_in_segment(r)});
  }
  std::stable_sort(obj.symbols.begin(), obj.symbols.end(),
                   [](const PureCSymbol& a, const PureCSymbol& b) { return a.name < b.name; });
  return obj;
}

}  // namespace purec

namespace objconv {

// Copies well-formed sequences and puts U+FFFD in place of a byte that does not start one, then
// tries again at the next byte. C0 80 thus yields two replacements: C0 80 decodes to 0, below the
// two-byte minimum, and 80 alone cannot start a sequence.
std::string valid_utf8(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n != 0 && i + n <= in.size();
    for (std::size_t k = 1; ok && k < n; ++k)
      ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && n > 1) {
      // The mask leaves the payload bits of the lead byte: 1F for two bytes, 0F for three and 07
      // for four.
      std::uint32_t cp = c & (0x7F >> n);
      for (std::size_t k = 1; k < n; ++k)
        cp = cp << 6 | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      // Indexed by sequence length: the lowest code point that needs that many bytes. Anything
      // below it is an overlong form and fails, as do surrogates and values above 10FFFF.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

base::Result<std::vector<std::uint8_t>, purec::PureCError> purec_to_elf(
    const std::vector<std::uint8_t>& bytes) {
  auto read = purec::read_purec_object(bytes);
  if (!read.ok()) return base::err(std::move(read).error());
  // Refers into read, which has to stay alive until the symbols are copied over. The byte and
  // relocation vectors are moved out and must not be used through obj afterwards.
  purec::PureCObject& obj = read.value();
  SectionSet set;
  set.text.bytes = std::move(obj.text);
  set.text.relocs = std::move(obj.text_relocs);
  set.data.bytes = std::move(obj.data);
  set.data.relocs = std::move(obj.data_relocs);
  set.bss.pending_fill = obj.bss_size;
  SymbolTable symbols;
  for (const auto& s : obj.symbols) {
    const SymbolSection section = s.section == 1   ? SymbolSection::data()
                                  : s.section == 2 ? SymbolSection::bss()
                                                   : SymbolSection::text();
    symbol::define_owned(symbols, s.name, static_cast<std::int32_t>(s.value), section, true);
  }
  return elf::write_elf_object(set, symbols, false, false);
}

}  // namespace objconv
}  // namespace asm_core
