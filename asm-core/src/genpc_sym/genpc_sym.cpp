// Symbol-file import: LS/LST files and their SY2 companions.
//
// Both forms are a bare run of records (a name, a 0 byte, a little-endian
// 32-bit value) ended by an empty name or the end of the file. Damage ends
// the list where it starts: the records before it still count, so a
// truncated file loses only its tail.
#include "asm-core/genpc_sym.hpp"

#include <fmt/format.h>

#include <boost/unordered/unordered_flat_set.hpp>

#include "fs/file_system.hpp"

namespace asm_core::genpc_sym {
namespace {

// Decodes each sequence fully, since the range checks need the code point and not just the byte
// pattern. C3 A9 has one continuation byte: 3 from the lead, then (3 << 6) | 0x29 gives 0xE9,
// which is within range for two bytes. An empty string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte. Checking it here keeps the loop below from
    // reading past a sequence cut off by the end of the name.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// The records of one file; `form` names the file kind in messages.
std::vector<SymbolRecord> parse_records(const fs::Bytes& bytes, std::string_view form,
                                        std::string_view source_file, std::uint32_t start,
                                        std::uint32_t end, AsmDiagnosticSink& sink) {
  std::vector<SymbolRecord> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t zero = pos;
    while (zero < bytes.size() && bytes[zero] != 0) ++zero;
    if (zero == pos) break;  // an empty name ends the list
    std::string name(reinterpret_cast<const char*>(bytes.data()) + pos, zero - pos);
    if (!valid_utf8(name)) {
      error::emit(sink,
                  error::make_error_owned(DiagnosticCategory::SyntaxError, source_file, start, end,
                                          fmt::format("invalid symbol name in {} file", form)));
      break;
    }
    const std::size_t value_at = zero + 1;
    // The first test must come first: with no 0 byte found, value_at is one past the size and the
    // subtraction would wrap to a huge number. A file that ends right after the name's 0 byte
    // leaves 0 bytes and is caught by the second test.
    if (zero >= bytes.size() || bytes.size() - value_at < 4) {
      error::emit(sink, error::make_error_owned(
                            DiagnosticCategory::SyntaxError, source_file, start, end,
                            fmt::format("truncated value for symbol '{}' in {} file", name, form)));
      break;
    }
    // The bytes 78 56 34 12 give 0x12345678. Each is widened to 32 bits unsigned before its shift,
    // so a high top byte can't overflow a signed int.
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[value_at]) |
                                static_cast<std::uint32_t>(bytes[value_at + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[value_at + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[value_at + 3]) << 24;
    out.emplace_back(std::move(name), value);
    pos = value_at + 4;
  }
  return out;
}

}  // namespace

// Replaces the extension of the file name, or adds one if it has none. "dir.v1/game.ls" and
// "dir.v1/game" both become "dir.v1/game.SY2": in the second the last dot lies before the name, so
// it isn't taken for an extension.
std::string sy2_path_for(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  std::string out(path);
  if (dot != std::string_view::npos && dot >= name_at) {
    out.resize(dot + 1);
  } else {
    out += '.';
  }
  out += "SY2";
  return out;
}

// If the main file can't be read, nothing is defined and the companion isn't tried. If only the
// companion fails, that is reported and the main symbols are still defined. Reports point at the
// span def_start to def_end in the source, not into the imported file.
void import_symbol_file(fs::FileSystem& fs, const std::string& path, bool want_sy2,
                        bool sy2_enabled, SymbolTable& table, std::string_view source_file,
                        std::uint32_t def_start, std::uint32_t def_end, AsmDiagnosticSink& sink) {
  auto bytes = fs.read(path);
  if (!bytes.ok()) {
    error::emit(sink, error::make_error_owned(
                          DiagnosticCategory::FileIo, source_file, def_start, def_end,
                          fmt::format("can't open file <{}>: {}", path, bytes.error().text())));
    return;
  }
  const std::vector<SymbolRecord> records =
      parse_records(bytes.value(), "LS/LST", source_file, def_start, def_end, sink);

  if (want_sy2 && sy2_enabled) {
    const std::string sy2 = sy2_path_for(path);
    auto sy2_bytes = fs.read(sy2);
    if (!sy2_bytes.ok()) {
      error::emit(sink, error::make_error_owned(DiagnosticCategory::FileIo, source_file, def_start,
                                                def_end, fmt::format("can't open file <{}>", sy2)));
    } else {
      // The set holds views into the strings of records, so records must stay alive and unchanged
      // while it is used.
      boost::unordered_flat_set<std::string_view> names;
      for (const auto& r : records) names.insert(r.first);
      for (auto& [name, value] :
           parse_records(sy2_bytes.value(), "SY2", source_file, def_start, def_end, sink)) {
        if (names.contains(name)) {
          // SY2 values are kept in a map of their own, apart from the symbol's main value. If a
          // name occurs twice in the companion, the later value stays.
          table.sy2_values[name] = value;
        } else {
          error::emit(sink,
                      error::make_warning_owned(
                          DiagnosticCategory::FileIo, source_file, def_start, def_end,
                          fmt::format("SY2 symbol '{}' not present in sym file — ignored", name)));
        }
      }
    }
  }

  // Runs after the companion is handled, whatever its outcome. The 32 bits are taken as signed, so
  // 0xFFFFFFFF is defined as -1.
  for (const auto& [name, value] : records) {
    symbol::define_symbol(table, name, static_cast<std::int32_t>(value), SymbolSection::absolute(),
                          def_start, def_end);
  }
}

}  // namespace asm_core::genpc_sym
