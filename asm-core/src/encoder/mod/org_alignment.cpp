// The prologue every statement runs before its label: word alignment of
// instructions and of sized data in the dialects that align them, and the
// whole of ORG.
//
// ORG means four things: a position in a raw flat image (re-basing or a
// gap fill), gas's .org relative to the section start, alcyon's ORG, and
// an origin recorded for a GST object. Anywhere else it is dropped with a
// diagnostic rather than silently misplacing the code that follows.
#include <span>

#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

// Largest gap a raw ORG may fill, 64 MiB. A gap of exactly this size still passes, because the
// test in org_raw is a strict greater-than.
constexpr std::uint64_t kGapLimit = 0x4000000;

bool upper_is(std::string_view word, std::string_view upper) {
  return lib::to_upper_ascii(word) == upper;
}

// Dialects in which align_and_origin also puts sized data and the TXTLONG family on an even
// offset, whatever auto_even says.
bool aligns_data(Dialect d) {
  return d == Dialect::Madmac || d == Dialect::Rmac || d == Dialect::Alcyon ||
         d == Dialect::Sozobon || d == Dialect::Josy || d == Dialect::Brainstorm;
}

bool is_long_word_directive(std::string_view m) {
  return upper_is(m, "TXTLONG") || upper_is(m, "DATLONG") || upper_is(m, "BSSLONG");
}

bool is_instruction(const AsmStatement& s) {
  return kind_of(s) == StatementKind::Instruction || kind_of(s) == StatementKind::MarkedInstruction;
}

// Inside an OFFSET block nothing is padded, so template offsets stay as written. Callers that go
// straight to align_checked have to test offset_block themselves.
void align_word(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  (void)layout;
  if (state.sections.offset_block) return;
  align_checked(state, 2, s, sink);
}

// An ORG without an operand counts as address 0. The result is a signed 64-bit value, so a caller
// can still see a negative or oversized address before narrowing it.
std::int64_t org_address(PassState& state, const AsmStatement& s, bool layout,
                         AsmDiagnosticSink& sink) {
  if (!s.value()) return 0;
  return eval_fill_value(state, directive_context(state, layout), *s.value(), 0, "ORG address",
                         layout, sink, s.span_start, s.span_end);
}

void org_raw(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  SectionSet& set = state.sections;
  if (set.offset_block) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                    "ORG is not allowed inside an OFFSET block (offset templates emit no code)");
    return;
  }
  const std::int64_t raw = org_address(state, s, layout, sink);
  // The range test has to come before the narrowing cast: 0x100001000 would otherwise turn
  // silently into 0x1000.
  if (raw < 0 || raw > 0xFFFFFFFFll) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                    "ORG address out of range (a 68000 address is 32-bit)");
    return;
  }
  const auto address = static_cast<std::uint32_t>(raw);
  AsmSection& cur = section::current(set);
  const std::uint32_t offset = cur.size();
  const bool begun = set.touched;
  // An extra section is re-based even when it already holds bytes, so the next byte lands on the
  // address: ORG $1000 at offset 0x20 gives base 0xFE0. No gap is filled and moving backward is
  // accepted.
  if (set.current_is_extra) {
    cur.base = address - offset;
  } else if (!begun || (s.label.present() && set.origin_offset && !set.emitted_since_origin &&
                        cur.size() == 0)) {
    cur.base = address;
  } else {
    // Past the first ORG, the distance is filled instead. With base 0x1000 and 0x20 bytes present
    // the location is 0x1020, so ORG $1100 reserves 0xE0 bytes.
    const std::uint32_t location = cur.base + offset;
    if (address < location) {
      statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                      "ORG moves backward: multiple absolute regions are unsupported (the flat "
                      "image is one contiguous buffer)");
    } else if (address - location > kGapLimit) {
      statement_error(state, sink, DiagnosticCategory::LayoutError, s, "ORG gap fill too large");
    } else {
      reserve_checked(state, address - location, s, sink);
    }
  }
  set.origin_since_select = true;
  set.emitted_since_origin = false;
  // The size is read again here because the gap fill may have grown the section since offset was
  // taken.
  set.origin_offset = section::current(set).size();
  set.origin = std::make_pair(address, section::current(set).size());
  set.touched = true;
}

void org_relative(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink,
                  bool gas) {
  const auto address = static_cast<std::uint32_t>(org_address(state, s, layout, sink));
  const std::uint32_t offset = section::current_offset(state.sections);
  if (address < offset) {
    statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                    gas ? "attempt to move .org backwards" : "attempt to move ORG backward");
    return;
  }
  // For gas, a move to the current offset ends here, before the fill operand is evaluated.
  if (gas && address == offset) return;
  const std::uint32_t gap = address - offset;
  std::int64_t fill = 0;
  if (gas && s.extra().value2) {
    fill = eval_fill_value(state, directive_context(state, layout), *s.extra().value2, 0,
                           "ORG fill", layout, sink, s.span_start, s.span_end);
  }
  // Only the low byte of the fill decides: 0x100 counts as zero and takes the reserve path, while
  // 0x1FF is emitted as a repeated byte.
  if ((fill & 0xFF) != 0) {
    section::emit_repeated_byte(state.sections, static_cast<std::uint32_t>(fill), gap);
  } else {
    reserve_checked(state, gap, s, sink);
  }
}

}  // namespace

bool is_directive_like_mnemonic(std::string_view name) {
  // By length, so that an instruction is mostly settled by its first letter
  // against a handful of words.
  static constexpr std::string_view kLength3[] = {"RUN"};
  static constexpr std::string_view kLength4[] = {"FAIL", "WEAK", "XREF", "XDEF"};
  static constexpr std::string_view kLength5[] = {"GLOBL", "ERROR", "ENTRY", "EXTRN", "ALIGN"};
  static constexpr std::string_view kLength6[] = {"EXTERN", "EXPORT", "IMPORT", "GLOBAL"};
  static constexpr std::string_view kLength7[] = {"TXTLONG", "DATLONG", "BSSLONG"};
  static constexpr std::span<const std::string_view> kWords[] = {kLength3, kLength4, kLength5,
                                                                 kLength6, kLength7};
  // The first letters of the words: A B D E F G I R T W X.
  constexpr std::uint32_t kFirstLetters = 0xCA017B;
  // This bound also protects the table lookup below, where length 3 maps to index 0 and length 7
  // to index 4. A word of a new length needs its own row and a wider bound here.
  if (name.size() < 3 || name.size() > 7) return false;
  // Clearing bit 0x20 folds lower case to upper; whatever is not a letter then fails the range
  // test. MOVE stops at the mask because bit 12, for M, is clear, whereas ALIGN passes on bit 0
  // and goes on to the five-letter row. A word with a new initial must set its bit in the mask
  // too.
  const char first = static_cast<char>(name[0] & ~0x20);
  if (first < 'A' || first > 'Z' || ((kFirstLetters >> (first - 'A')) & 1) == 0) return false;
  for (std::string_view w : kWords[name.size() - 3]) {
    if (w[0] == first && lib::iequals(name, w)) return true;
  }
  return false;
}

void align_and_origin(PassState& state, const AsmStatement& s, bool layout,
                      AsmDiagnosticSink& sink) {
  const PassSettings& st = state.settings;
  // Directive words and macro calls can arrive as instruction statements, so both are excluded
  // here. TXTLONG and its siblings are among those words and get their alignment only from the
  // dialect test below.
  if (is_instruction(s) && st.auto_even != 0 && !is_directive_like_mnemonic(s.mnemonic) &&
      !state.macros.is_macro_name(s.mnemonic)) {
    align_word(state, s, layout, sink);
  }
  if (aligns_data(st.dialect) && !state.sections.offset_block) {
    const auto k = kind_of(s);
    const bool sized_data =
        (k == StatementKind::DataConstants || k == StatementKind::Init ||
         k == StatementKind::DefineStorage || k == StatementKind::DefineConstantBlock) &&
        s.size != 0;
    if (sized_data || (is_instruction(s) && is_long_word_directive(s.mnemonic))) {
      align_checked(state, 2, s, sink);
    }
  }
  if (kind_of(s) != StatementKind::Org) return;
  // The raw image setting is tested before the dialect, so gas and Alcyon sources also get
  // absolute addresses there instead of section-relative ones.
  if (st.raw_image) {
    org_raw(state, s, layout, sink);
  } else if (st.dialect == Dialect::Gas) {
    org_relative(state, s, layout, sink, true);
  } else if (st.dialect == Dialect::Alcyon) {
    org_relative(state, s, layout, sink, false);
  } else if (st.gst_historical) {
    // Only the number is kept: no section is moved or padded, and a later ORG replaces an earlier
    // one.
    state.unit_origin = static_cast<std::uint32_t>(org_address(state, s, layout, sink));
  } else {
    statement_by_policy(state, sink, DiagnosticCategory::DirectiveDropped, s,
                        "ORG ignored (an origin is only honored for a raw flat image — see "
                        "`--raw`)");
  }
}

}  // namespace asm_core::encoder
