// The 24 source dialects, their syntax switches and tokenizer options, and
// the profile that carries both to the tokenizer and the statement parser.
//
// Every per-dialect value is one row of a table: a dialect is a row, never a
// branch in code.
#pragma once

#include <array>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {

enum class Dialect : std::uint8_t {
  Vasm = 0,
  Devpac1 = 1,
  Devpac2 = 2,
  Devpac3 = 3,
  Lattice = 4,
  Purec = 5,
  Turboasm = 6,
  Gas = 7,
  Madmac = 8,
  Rmac = 9,
  Alcyon = 10,
  Sozobon = 11,
  Josy = 12,
  Mwc = 13,
  Assempro = 14,
  Gfaasm = 15,
  Brainstorm = 16,
  Metacomco = 17,
  Gstasm = 18,
  Seka = 19,
  Aztec = 20,
  Mri = 21,
  Genpc = 22,
  Easyrider = 23,
};

inline constexpr std::size_t kDialectCount = 24;

// 28 switch bytes; the statement parser may also read them by index.
struct SyntaxFlags {
  std::uint8_t alcyon = 0;
  std::uint8_t column1_labels = 0;
  std::uint8_t turbo = 0;
  std::uint8_t gas = 0;
  std::uint8_t gas_tokens = 0;
  std::uint8_t suffix_sizes = 0;
  std::uint8_t label_heuristics = 1;
  std::uint8_t lattice = 0;
  std::uint8_t madmac_family = 0;
  std::uint8_t rmac = 0;
  std::uint8_t no_macros = 0;
  std::uint8_t aztec = 0;
  std::uint8_t mri = 0;
  std::uint8_t metacomco = 0;
  std::uint8_t gst = 0;
  std::uint8_t seka = 0;
  std::uint8_t sozobon_family = 0;
  std::uint8_t josy = 0;
  std::uint8_t brainstorm = 0;
  std::uint8_t mwc = 0;
  std::uint8_t assempro = 0;
  std::uint8_t gfaasm = 0;
  std::uint8_t easyrider = 0;
  std::uint8_t strict = 0;
  std::uint8_t genpc = 0;
  std::uint8_t numeric_locals = 2;  // 0 off, 1 on, 2 the dialect decides
  std::uint8_t genst_level = 0xFF;  // 0..2 Devpac version 1..3, 0xFF not Devpac
  std::uint8_t precedence = 0;      // operator-precedence scheme 0..4

  std::array<std::uint8_t, 28> bytes() const {
    std::array<std::uint8_t, 28> b{};
    std::memcpy(b.data(), this, 28);
    return b;
  }
  std::uint8_t byte(std::size_t index) const { return bytes().at(index); }
  friend bool operator==(const SyntaxFlags&, const SyntaxFlags&) = default;
};
static_assert(sizeof(SyntaxFlags) == 28);

// 18 option bytes of the tokenizer, in this order.
struct TokenizerOptions {
  std::uint8_t star_comments = 0;
  std::uint8_t bar_comments = 0;
  std::uint8_t hash_lines = 0;
  std::uint8_t slash_comments = 0;
  std::uint8_t mwc_tokens = 0;
  std::uint8_t percent_binary = 0;
  std::uint8_t numeric_locals = 0;
  std::uint8_t percent_registers = 0;
  std::uint8_t string_escapes = 0;
  std::uint8_t bang_operator = 0;
  std::uint8_t question_token = 0;
  std::uint8_t backslash_names = 0;
  std::uint8_t strict = 0;
  std::uint8_t braces_are_tokens = 0;
  std::uint8_t hex_0x = 0;
  std::uint8_t binary_0b = 0;
  std::uint8_t unused = 0;  // carried, read by nothing
  std::uint8_t octal_syntax = 0;
  friend bool operator==(const TokenizerOptions&, const TokenizerOptions&) = default;
};
static_assert(sizeof(TokenizerOptions) == 18);

// State shared between the statement parser and the passes of one run (the
// parser's lock-protected name table); its contents are the parser's.
struct SharedState;
using SharedStateHandle = std::shared_ptr<SharedState>;
using KnownNames = boost::unordered_flat_set<std::string>;

struct DialectProfile {
  std::optional<KnownNames> known_names;
  SharedStateHandle shared_state;
  SyntaxFlags syntax;
  TokenizerOptions options;
};

namespace dialect {

std::string_view name(Dialect d);
std::optional<Dialect> from_name(std::string_view name);
SyntaxFlags syntax_flags_for(Dialect d);
TokenizerOptions tokenizer_options_for(Dialect d);
DialectProfile profile_for(Dialect d);
DialectProfile profile_with_syntax(Dialect d, const SyntaxFlags& flags);
std::vector<std::string> canonical_arguments(Dialect d);

}  // namespace dialect
}  // namespace asm_core
