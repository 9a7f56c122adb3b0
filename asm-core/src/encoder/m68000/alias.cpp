// Size-carrying mnemonic spellings of GNU-style sources: the base mnemonic
// followed by a size letter (movel, addqw), the MOVEQ spellings, and the
// branch spellings with a size or a J/JB prefix (bras, beql, jra, jbsr).
// A branch written with L stands for the word form: the long branch is
// only reached through an explicit .l suffix.
#include "encoder/m68000/alias.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <string>

namespace asm_core::m68000 {
namespace {

// An alias spelling is three to six bytes: keyed by its packed bytes, with
// its length beside the entry.
struct Entry {
  Alias alias;
  std::uint8_t length = 0;
};
using Table = boost::unordered_flat_map<std::uint64_t, Entry>;

Table build() {
  Table t;
  auto put = [&](const std::string& name, std::string_view base, std::uint8_t size,
                 bool relaxing = false) {
    t.emplace(packed_spelling(name),
              Entry{Alias{base, size, relaxing}, static_cast<std::uint8_t>(name.size())});
  };
  static constexpr std::string_view bwl[] = {
      "ADD",  "AND",  "ASL",  "ASR",  "CLR", "CMP",  "EOR",  "LSL",  "LSR", "MOVE",
      "NEG",  "NEGX", "NOT",  "OR",   "ROL", "ROR",  "ROXL", "ROXR", "SUB", "TST",
      "ADDI", "ANDI", "CMPI", "EORI", "ORI", "SUBI", "ADDQ", "SUBQ"};
  static constexpr std::string_view wl[] = {"ADDA", "CMPA", "MOVEA", "MOVEM", "SUBA", "EXT"};
  static constexpr std::string_view bl[] = {"BCHG", "BCLR", "BSET", "BTST"};
  auto letters = [&](std::string_view base, std::string_view ls) {
    for (char c : ls) put(std::string(base) + c, base, c == 'B' ? 0 : c == 'W' ? 1 : 2);
  };
  for (auto b : bwl) letters(b, "BWL");
  for (auto b : wl) letters(b, "WL");
  for (auto b : bl) letters(b, "BL");
  letters("LEA", "L");
  letters("PEA", "L");
  for (std::string_view s : {"MOVEQL", "MOVQ", "MOVQL", "MOVE.Q"}) put(std::string(s), "MOVEQ", 2);
  static constexpr std::pair<std::string_view, std::string_view> parts[] = {
      {"RA", "BRA"}, {"HI", "BHI"}, {"LS", "BLS"}, {"CC", "BCC"}, {"CS", "BCS"}, {"NE", "BNE"},
      {"EQ", "BEQ"}, {"VC", "BVC"}, {"VS", "BVS"}, {"PL", "BPL"}, {"MI", "BMI"}, {"GE", "BGE"},
      {"LT", "BLT"}, {"GT", "BGT"}, {"LE", "BLE"}, {"HS", "BCC"}, {"LO", "BCS"}};
  for (const auto& [part, base] : parts) {
    const std::string p(part);
    put("B" + p + "S", base, 3);
    put("B" + p + "L", base, 1);
    put("JB" + p, base, 3, true);
    put("J" + p, base, 3, true);
  }
  put("BSRS", "BSR", 3);
  put("BSRL", "BSR", 1);
  put("JBSR", "BSR", 3, true);
  return t;
}

}  // namespace

std::optional<Alias> normalize_alias(std::string_view upper) {
  if (upper.size() < 3 || upper.size() > 6) return std::nullopt;
  static const Table table = build();
  const auto it = table.find(packed_spelling(upper));
  if (it == table.end() || it->second.length != upper.size()) return std::nullopt;
  return it->second.alias;
}

}  // namespace asm_core::m68000
