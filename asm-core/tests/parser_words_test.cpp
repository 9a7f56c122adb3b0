// The word tables' lookups with words packed a machine word at a time
// against a byte at a time: every spelling of the known words, in every
// case, at every length the packing has a branch for, and next to the
// bytes that border the letters, must find the same entry both ways. Each
// word lies in a buffer of its exact size, so that a load past its end is
// caught under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/parser.hpp"
#include "parser/words.hpp"
#include "support/road_switch.hpp"

namespace asm_core {
namespace {

// A word in a heap block of exactly its size.
class ExactWord {
 public:
  explicit ExactWord(std::string_view w)
      : size_(w.size()), bytes_(new char[w.size() + (w.empty() ? 1 : 0)]) {
    for (std::size_t i = 0; i < w.size(); ++i) bytes_[i] = w[i];
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

struct Lookup {
  std::uint16_t bits = 0, folded_bits = 0;
  std::uint8_t gate = 0, folded_gate = 0;
  bool defining = false;
  std::uint16_t table_index = 0, folded_table_index = 0;
  bool operator==(const Lookup&) const = default;
};

Lookup look_up(std::string_view w) {
  const ExactWord exact(w);
  const parser::WordInfo as_given = parser::word_info(exact.view());
  const parser::WordInfo folded = parser::word_info_folded(exact.view());
  return {as_given.bits,        folded.bits,        as_given.gate, folded.gate,
          parser::is_defining_word(exact.view()), as_given.table_index, folded.table_index};
}

// Words of every length from 2 to 16 that the tables hold, and words
// that are near them.
constexpr std::string_view kKnownWords[] = {"OR",
                                            "ST",
                                            "ADD",
                                            "NOP",
                                            "RTS",
                                            "MOVE",
                                            "LEA",
                                            "MOVEQ",
                                            "MOVEM",
                                            "MOVEA",
                                            "ADDI",
                                            "CMPI",
                                            "SUBQ",
                                            "BNE",
                                            "BEQ",
                                            "DBRA",
                                            "TRAPCC",
                                            "FMOVECR",
                                            "FMOVEM",
                                            "FTRAPOGT",
                                            "EQU",
                                            "SET",
                                            "EQUR",
                                            "MACRO",
                                            "OPSYN",
                                            "SETSTR",
                                            "ELSE",
                                            "ENDC",
                                            "ENDIF",
                                            "ELSEIF",
                                            "SECTION",
                                            "INCLUDE",
                                            "INCBIN",
                                            "DC",
                                            "DS",
                                            "DCB",
                                            "EVEN",
                                            "CNOP",
                                            "REPT",
                                            "ENDR",
                                            "IFNE",
                                            "IFEQ",
                                            "MC68000",
                                            "MC68851",
                                            "RELOCATION",
                                            "MAC_BUFFL",
                                            "ER68_ASS",
                                            "PUSHALL",
                                            "CSECT",
                                            "HIDDEN",
                                            "ILLEGAL",
                                            "BKPT",
                                            "CALLM",
                                            "CAS2",
                                            "CHK2",
                                            "PFLUSHA",
                                            "PMOVEFD",
                                            "FSINCOS",
                                            "FDBNGLE",
                                            "FSGLDIV",
                                            "PTESTR",
                                            "MOVE16",
                                            "TAS",
                                            "X",
                                            "",
                                            "MOVEQUICKLY",
                                            "ABCDEFGHIJKLMNOP",
                                            "ABCDEFGHIJKLMNOPQ"};

// Bytes beside the letters in the code table, as they are and with the
// high bit set, and letters with the high bit set.
constexpr char kBorderBytes[] = {'@',    '[',    '`',    '{',    'A',    'Z',    'a',
                                 'z',    '_',    '.',    '0',    '9',    '\x80', '\xC1',
                                 '\xDA', '\xE1', '\xFA', '\xE0', '\xFB', '\xFF'};

std::vector<std::string> spellings() {
  std::vector<std::string> out;
  for (std::string_view w : kKnownWords) out.emplace_back(w);
  for (std::string_view w : parser::directive_table_words()) out.emplace_back(w);
  std::mt19937 rng(1217);
  const std::size_t known = out.size();
  for (std::size_t i = 0; i < known; ++i) {
    const std::string w = out[i];
    std::string lower = w;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out.push_back(lower);
    for (int n = 0; n < 4; ++n) {
      std::string mixed = w;
      for (char& c : mixed)
        if (c >= 'A' && c <= 'Z' && rng() % 2) c = static_cast<char>(c + 32);
      out.push_back(mixed);
    }
    // One byte changed, or added at either end, from the border bytes.
    for (int n = 0; n < 3; ++n) {
      const char b = kBorderBytes[rng() % std::size(kBorderBytes)];
      std::string changed = w;
      if (!changed.empty()) changed[rng() % changed.size()] = b;
      out.push_back(changed);
      out.push_back(w + b);
      out.push_back(b + w);
    }
  }
  // Every length to past the packing's limit, of border bytes alone.
  for (std::size_t n = 0; n <= 18; ++n) {
    std::string w;
    for (std::size_t i = 0; i < n; ++i) w += kBorderBytes[rng() % std::size(kBorderBytes)];
    out.push_back(w);
  }
  return out;
}

TEST(ParserWords, MachineWordPackingFindsWhatBytewisePackingFinds) {
  const std::vector<std::string> words = spellings();
  std::vector<Lookup> wide;
  wide.reserve(words.size());
  for (const std::string& w : words) wide.push_back(look_up(w));
  std::vector<Lookup> bytewise;
  {
    const testing::RoadOff bytewise_packing(&parser::set_wide_word_packing);
    for (const std::string& w : words) bytewise.push_back(look_up(w));
  }
  std::size_t found = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_TRUE(wide[i] == bytewise[i])
        << "word '" << words[i] << "' (" << words[i].size() << " bytes): bits " << wide[i].bits
        << "/" << bytewise[i].bits << ", folded bits " << wide[i].folded_bits << "/"
        << bytewise[i].folded_bits;
    found += wide[i].folded_bits != 0;
  }
  // The comparison means something only if the case variants were found:
  // six of the fifteen spellings of each known word.
  EXPECT_GT(found, words.size() / 3);
}

TEST(ParserWords, FoldedLookupIsTheLookupOfTheUpperCaseWord) {
  // And a defining word is one of the table's, whatever its first letter.
  for (const std::string& w : spellings()) {
    const parser::WordInfo folded = parser::word_info_folded(ExactWord(w).view());
    const parser::WordInfo upper = parser::word_info(parser::upper_ascii(w));
    EXPECT_EQ(folded.bits, upper.bits) << "word '" << w << "'";
    EXPECT_EQ(folded.gate, upper.gate) << "word '" << w << "'";
    const bool defining =
        w.size() >= 3 && w.size() <= 6 && (upper.bits & parser::word_bit::kDefining);
    EXPECT_EQ(parser::is_defining_word(ExactWord(w).view()), defining) << "word '" << w << "'";
  }
}

// The directive table compares a word by its place in the table's word
// list: every listed word is found at its own place, in either case, and
// no other word has one.
TEST(ParserWords, EachDirectiveTableWordIsFoundAtItsPlace) {
  const auto words = parser::directive_table_words();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const parser::WordInfo info = parser::word_info(words[i]);
    EXPECT_TRUE(info.bits & parser::word_bit::kTableWord) << words[i];
    EXPECT_EQ(info.table_index, i) << words[i];
    std::string lower(words[i]);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    EXPECT_EQ(parser::word_info_folded(lower).table_index, i) << lower;
  }
  for (std::string_view w : kKnownWords) {
    if (std::find(words.begin(), words.end(), w) != words.end()) continue;
    EXPECT_EQ(parser::word_info(w).table_index, 0xFFFF) << w;
  }
}

}  // namespace
}  // namespace asm_core
