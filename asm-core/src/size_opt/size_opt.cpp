// The size-optimising pre-pass and the optimisation words.
//
// Two rewrites run before the first round, on the statements themselves,
// so every pass and every round sees the shorter instruction: a compare
// or logical operation of #0 with a data register becomes TST, and a MOVE
// of #0 to an address register becomes SUBA.L An,An. Both need a literal
// 0: an equate of 0 may still change, and OPSYN (checked by the caller)
// may give the mnemonics another meaning.
#include "asm-core/size_opt.hpp"

#include <charconv>
#include <string>

#include "asm-core/ast.hpp"

namespace asm_core::size_opt {
namespace {

// Changes ASCII a to z alone and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool devpac_family(Dialect d) {
  return d == Dialect::Devpac1 || d == Dialect::Devpac2 || d == Dialect::Devpac3 ||
         d == Dialect::Brainstorm;
}

// The O+ words give Madmac and Rmac this fixed mask, wider than the one dialect_all_mask returns
// for them.
std::uint32_t all_words_mask(Dialect d) {
  if (d == Dialect::Madmac || d == Dialect::Rmac) return 0x61FFF;
  return dialect_all_mask(d);
}

// Takes digits alone: an empty string, a sign or a space gives nullopt.
std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once v is above 32 bits it stops growing, so a long digit string cannot wrap round to a
    // small number, yet its remaining characters are still checked.
    v = v > 0xFFFFFFFFull ? v : v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// An entry with bits of 0 is a word that is accepted but leaves the mask alone.
struct OptionBits {
  std::string_view name;
  std::uint32_t bits;
};
constexpr OptionBits kOptions[] = {
    {"st", 0xC00},   {"size", 0x21}, {"jbra", 0x4},    {"allbra", 0x4}, {"brajmp", 0x2000},
    {"nmoveq", 0x2}, {"clr", 0x80},  {"pea", 0x10000}, {"div", 0},      {"mul", 0},
    {"lsl", 0},      {"movem", 0},   {"speed", 0},     {"fconst", 0},   {"generic", 0},
};

// (fused base, size code) of mnemonics like CMPB.
std::pair<std::string, std::uint8_t> split_fused(const std::string& m) {
  static constexpr std::string_view kBases[] = {"OR",  "ORI",  "EOR",  "EORI",
                                                "CMP", "CMPI", "MOVE", "MOVEA"};
  for (std::string_view b : kBases)
    if (m == b) return {m, 255};
  if (m.size() > 2) {
    const char last = m.back();
    // Size codes are 0 for B, 1 for W and 2 for L; 255 means no size. CMPB gives {CMP, 0} and
    // MOVEAL gives {MOVEA, 2}, while SUBL comes back whole with 255 because SUB is not among the
    // bases.
    const std::uint8_t size = last == 'B' ? 0 : last == 'W' ? 1 : last == 'L' ? 2 : 255;
    if (size != 255) {
      const std::string base = m.substr(0, m.size() - 1);
      for (std::string_view b : kBases)
        if (base == b) return {base, size};
    }
  }
  return {m, 255};
}

void rewrite(AsmStatement& s, std::uint32_t mask) {
  // Both rewrites need a literal #0 first: that test is cheap, the
  // mnemonic's spelling is looked at only then.
  if (!may_rewrite(s)) return;
  const auto [base, fused] = split_fused(upper(s.mnemonic));
  const AsmOperand& dst = s.operands[1];
  // With #0 these operations leave the data register unchanged and set N and Z from it, as TST
  // does. AND is not in the list, since with #0 it would clear the register.
  const bool logic = base == "OR" || base == "ORI" || base == "EOR" || base == "EORI" ||
                     base == "CMP" || base == "CMPI";
  // A size must be written, either as a suffix or fused to the mnemonic; without one the statement
  // stays as it is.
  if ((mask & kTstRule) && logic && dst.kind == operand_kind::kDataReg &&
      (s.size != 255 || fused != 255)) {
    // Dropping the immediate leaves the register as the single operand. The erase moves the
    // elements dst refers to, so dst must not be read after it.
    s.operands.erase(s.operands.begin());
    s.mnemonic = "TST";
    if (s.size == 255) s.size = fused;
    return;
  }
  if ((mask & kSubaRule) && (base == "MOVE" || base == "MOVEA") &&
      dst.kind == operand_kind::kAddrReg) {
    // dst refers into s.operands, so both new operands must be filled in before the clear() below.
    AsmOperand a;
    a.kind = operand_kind::kAddrReg;
    a.reg = dst.reg;
    a.start = dst.start;
    a.end = dst.end;
    AsmOperand b;
    b.kind = operand_kind::kAddrReg;
    b.reg = dst.reg;
    b.start = dst.start;
    b.end = dst.end;
    s.operands.clear();
    s.operands.push_back(std::move(a));
    s.operands.push_back(std::move(b));
    s.mnemonic = "SUBA";
    // Long is right whatever size the MOVE had: a word written to an address register is
    // sign-extended to 32 bits, so #0 clears the whole register either way.
    s.size = 2;
  }
}

}  // namespace

// A quick test of whether apply_size_optimizations could have work. A followed OPT counts even
// with the rewrite bits off, as it may turn them on for later statements; true does not promise
// that a rewrite happens.
bool may_change(const std::vector<AsmStatement>& statements, const ListFacts* facts,
                std::uint32_t mask, int follow_opt) {
  // Only the rewrite bits are read, and only OPT statements change them.
  const bool rules = (mask & kRewriteRules) != 0;
  return ast::any_acted_on(statements, facts, [&](const AsmStatement& s) {
    return (follow_opt && s.kind == stmt_kind::kOpt) || (rules && may_rewrite(s));
  });
}

std::uint32_t dialect_all_mask(Dialect d) {
  switch (d) {
    case Dialect::Gas:
      return 0x2100A;
    case Dialect::Madmac:
      return 0x20006;
    case Dialect::Rmac:
    case Dialect::Genpc:
      return 0x20000;
    default:
      return 0x73FEF;
  }
}

// Case is ignored, '_' counts as '-', a leading '~' negates and an "opt-" prefix is optional.
// "~OPT_SIZE" becomes a negated "size" and clears 0x21. An unknown word returns false with the
// mask unchanged.
bool apply_option_name(std::uint32_t& mask, std::string_view word) {
  std::string w = lower(word);
  for (char& c : w)
    if (c == '_') c = '-';
  bool negate = false;
  if (!w.empty() && w.front() == '~') {
    negate = true;
    w.erase(0, 1);
    if (w.empty()) return false;
  }
  // Not symmetric: the plain word replaces the whole mask, the negated one clears two bits and
  // keeps the others.
  if (w == "phxass") {
    if (negate)
      mask &= ~0x12000u;
    else
      mask = 0x73FEF;
    return true;
  }
  std::string_view name = w;
  if (name.substr(0, 4) == "opt-") name.remove_prefix(4);
  for (const OptionBits& o : kOptions) {
    if (o.name != name) continue;
    if (negate)
      mask &= ~o.bits;
    else
      mask |= o.bits;
    return true;
  }
  return false;
}

// Returns whether the word was understood, which is not the same as whether the mask changed.
// Option names are tried first, but in native mode just for Vasm.
bool apply_opt_word(std::uint32_t& mask, std::string_view word, Dialect dialect, bool native) {
  if ((!native || dialect == Dialect::Vasm) && apply_option_name(mask, word)) return true;
  const std::string w = upper(word);
  if (w == "O+" || w == "+O" || w == "OALL" || w == "+OALL") {
    mask = all_words_mask(dialect);
    return true;
  }
  if (w == "O-" || w == "~O" || w == "~OALL") {
    mask = 0;
    return true;
  }
  if (w.size() > 2 && (w.substr(0, 2) == "+O" || w.substr(0, 2) == "~O")) {
    std::string_view rest = std::string_view(w).substr(2);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (auto n = decimal(rest)) {
      // The number is the bit position, so "+O3" sets 0x8 and "~O3" clears it. Numbers above 9 are
      // accepted without effect.
      if (*n <= 9) {
        if (w[0] == '+')
          mask |= 1u << *n;
        else
          mask &= ~(1u << *n);
      }
      return true;
    }
    return false;
  }
  if (devpac_family(dialect)) {
    // Must come before the numbered form, where the W would fail as a number.
    if (w == "OW+" || w == "OW-") return true;
    if (w.size() >= 3 && w[0] == 'O' && (w.back() == '+' || w.back() == '-')) {
      std::string_view num = std::string_view(w).substr(1, w.size() - 2);
      if (!num.empty() && num.front() == '+') num.remove_prefix(1);
      const auto n = decimal(num);
      if (!n) return false;
      if (dialect == Dialect::Devpac2 && *n >= 8 && *n <= 12) return false;
      // Stays 0 for numbers with no matching bit, so such a word is accepted and changes nothing.
      // "O4+" sets 0x2, "O4-" clears it.
      std::uint32_t bit = 0;
      switch (*n) {
        case 2:
          bit = 0x8;
          break;
        case 4:
          bit = 0x2;
          break;
        case 11:
          bit = 0x8000;
          break;
        case 12:
          bit = 0x4000;
          break;
        default:
          break;
      }
      if (w.back() == '+')
        mask |= bit;
      else
        mask &= ~bit;
      return true;
    }
  }
  return false;
}

// The mask is a by-value copy, so an OPT word acts from its place in the list onwards and the
// caller's mask is untouched.
void apply_size_optimizations(std::vector<AsmStatement>& statements, std::uint32_t mask,
                              Dialect dialect, int follow_opt) {
  for (AsmStatement& s : statements) {
    if (s.kind == stmt_kind::kOpt) {
      if (follow_opt)
        for (const std::string& word : s.extra().texts) apply_opt_word(mask, word, dialect, true);
      continue;
    }
    // Skips just this statement: a later OPT may still set bits.
    if (mask == 0) continue;
    rewrite(s, mask);
  }
}

}  // namespace asm_core::size_opt
