// Section buffers of one pass: the standard text, data and bss sections and
// up to 252 named ones, big-endian emission with a pending zero fill,
// alignment, relocations, the 256 MiB limit, the one-slot staging area for
// the layout tape, and the registry that decides whether the content can
// form one flat image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asm-core/symbol.hpp"

namespace asm_core {

enum class RelocKind : std::uint8_t {
  Abs32 = 0,
  Abs16 = 1,
  Abs8 = 2,
  Pc32 = 3,
  Pc16 = 4,
  Pc8 = 5,
  GstLink = 6,
  Sub16 = 7,
};

std::string_view reloc_kind_name(RelocKind k);

struct AsmReloc {
  std::variant<std::string, SymbolSection> target;  // a symbol name or a section location
  std::uint32_t span_start = 0, span_end = 0;
  std::uint32_t offset = 0;
  std::int32_t addend = 0;
  RelocKind kind = RelocKind::Abs32;

  bool targets_symbol() const { return target.index() == 0; }
};

inline constexpr std::uint32_t kSectionLimit = 0x10000000;  // 256 MiB
inline constexpr std::size_t kMaxExtraSections = 252;

struct AsmSection {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reservations;
  std::vector<AsmReloc> relocs;
  std::vector<std::uint32_t> word_sites;
  std::vector<std::uint32_t> abs32_sites;
  std::uint32_t pending_fill = 0;
  std::uint32_t base = 0;
  std::uint32_t alignment = 0;
  bool overflowed = false;

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()) + pending_fill; }
};

struct NamedSection {
  std::string name;
  AsmSection section;
  std::uint32_t flags = 0;
  std::uint32_t entsize = 0;
  std::uint8_t marker = 0;
  std::uint8_t nobits = 0;
  std::uint8_t klass = 0;  // standard section it behaves like: 0 text, 1 data, 2 bss
};

struct NameSpan {
  std::uint32_t present = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  friend bool operator==(const NameSpan&, const NameSpan&) = default;
};

namespace relax {
struct RelaxFamily;
}

// The relaxation descriptor an encoder stages for the instruction it just
// encoded; the layout tape copies it onto the item of that stretch. A
// default record is no candidate (candidate_kind -1).
struct StagedFragment {
  std::uint16_t key_kind = 0;              // 0 text, 1 data, 2 bss, 3 extra section
  std::uint16_t key_index = 0;
  // Target symbol, subtracted symbol (A - B), added symbol (A + C), each
  // a span of the fragment pool.
  NameSpan name_a, name_b, name_c;
  std::array<std::uint8_t, 24> tail{};  // unused by the layout code

  // Source span of the instruction or operand; locates messages.
  std::uint32_t span_start = 0, span_end = 0;
  const relax::RelaxFamily* family = nullptr;
  std::uint32_t numeric_label = 0;  // the n of 1f / 1b operands
  std::uint8_t operand_tag = 0;     // 1 forward numeric label, 2 plain number, else backward
  // Form indices into the family: set by target resolution, encoded in
  // pass 1, the range the candidate may take, and the encoder's fallback.
  std::uint32_t derived_form = 0, recorded_form = 0, lowest_form = 0, highest_form = 0,
                encoder_form = 0;
  std::uint32_t fixed_target = 0;  // kind 0: the value; kind 1: its pass-1 value
  std::int32_t addend = 0;
  // Operands of the form (value * multiplier + second_addend) / divisor.
  std::int32_t multiplier = 1, second_addend = 0, divisor = 1;
  // -1 no candidate, 0 the value is a fixed number, 1 a position on the
  // tape. Encoders stage 0; target resolution binds candidates to 1.
  std::int32_t candidate_kind = -1;
  std::uint32_t target_run = 0;
  std::uint32_t target_item = 0;  // all ones: the end of the target run
  // The tape's name-pool length when the candidate's item was recorded:
  // orders its target name among the labels and definitions.
  std::uint32_t pool_mark = 0;
  // From the item's start to where the displacement counts: the first
  // extension word of the instruction.
  std::uint8_t pc_bias = 2;
  bool is_expression = false;   // the form may be derived again from the operand's value
  bool take_last_form = false;  // a known value selects the family's last form
  bool zero_displacement_ok = false;
  bool absolute_selects_form = false;
  bool restricted = false;
  bool plain_number = false;  // a literal number: no name span, operand tag 2
  bool scaled = false;        // the multiplier applies (two symbols: their product)
  bool keep = false;          // an absolute target keeps the encoder's form
  // A GNU-style J-form: a target the linker places (undefined, external,
  // weak or in another section) takes the family's last form.
  bool far_when_placed = false;
  // An absolute operand where no PC-relative form is allowed (a destination,
  // an operand of tst or clr): only a small absolute value makes it short;
  // a label, a relocatable address, keeps the long form.
  bool absolute_only = false;
  // An explicit short size: a branch the linker resolves stays short.
  bool short_written = false;
};

struct SectionSet {
  bool current_is_extra = false;
  std::uint64_t current_extra = 0;
  std::array<std::optional<std::uint64_t>, 3> standard_alias{};
  std::array<std::optional<std::uint64_t>, 3> first_alias{};
  AsmSection text, data, bss;
  std::vector<NamedSection> extras;
  std::vector<std::string> standard_names;
  std::vector<std::uint8_t> standard_name_classes;
  std::vector<std::uint32_t> extra_fixups;
  // Staging of the instruction being encoded.
  std::vector<std::uint8_t> fragment_pool;
  std::string name_scratch;
  std::uint32_t stage_state = 0;  // 0 empty, 1 staged, 2 bound
  std::uint32_t bound_offset = 0;
  StagedFragment staged, bound;
  std::optional<std::uint32_t> offset_block;
  std::optional<std::uint32_t> origin_offset;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> origin;  // (address, section offset)
  std::uint32_t offset_mirror = 0;
  std::uint32_t bss_nonzero_bytes = 0;
  bool origin_since_select = false;
  bool layout_not_flat = false;
  bool selected_by_name = false;
  bool touched = false;
  bool address_wrapped = false;
  bool emitted_since_origin = false;
  std::uint8_t current_standard = 0;
  std::uint8_t named_standard_mask = 0;
};

namespace section {

// The section emissions go to: the selected extra section, else the
// selected standard one.
inline AsmSection& current(SectionSet& set) {
  if (set.current_is_extra && set.current_extra < set.extras.size()) [[unlikely]] {
    return set.extras[set.current_extra].section;
  }
  switch (set.current_standard) {
    case 1:
      return set.data;
    case 2:
      return set.bss;
    default:
      return set.text;
  }
}
void emit_byte(SectionSet& set, std::uint32_t value);
void emit_word(SectionSet& set, std::uint32_t value);
void emit_long(SectionSet& set, std::uint32_t value);
// The words high byte first, as that many emit_word calls would leave the
// set.
void emit_words(SectionSet& set, const std::uint16_t* words, std::size_t count);
// `count` items of `width` (1, 2 or 4) bytes each, high byte first, as
// that many emissions of that width would leave the set.
void emit_items(SectionSet& set, const std::uint8_t* bytes, std::size_t count, unsigned width);
// The byte `count` times, as that many emit_byte calls would leave the set.
void emit_repeated_byte(SectionSet& set, std::uint32_t value, std::uint32_t count);
bool reserve_bytes(SectionSet& set, std::uint32_t count);
bool align_to(SectionSet& set, std::uint32_t alignment);
bool align_with_fill(SectionSet& set, std::uint32_t alignment, std::uint16_t pattern);
// GNU's fill patterns: the low `width` (1, 2 or 4) bytes of the pattern.
bool align_with_pattern(SectionSet& set, std::uint32_t alignment, std::uint32_t pattern,
                        std::uint32_t width);
inline std::uint32_t current_offset(SectionSet& set) {
  return current(set).size();
}
inline std::uint32_t current_address(SectionSet& set) {
  if (set.offset_block) return *set.offset_block;
  const AsmSection& s = current(set);
  return s.base + s.size();
}
void note_abs32_site(SectionSet& set);
void push_reloc(SectionSet& set, AsmReloc reloc);
void push_fixup(SectionSet& set, std::uint32_t image_offset);
void set_origin(SectionSet& set, std::uint32_t address);
std::vector<std::uint8_t> finished_bytes(const AsmSection& s);
// Appends the section's finished bytes to `out`: what was written, then the
// fill still pending at the end as zeros.
void append_finished_bytes(std::vector<std::uint8_t>& out, const AsmSection& s);
// The finished bytes [offset, offset + count), which must lie within
// s.size(). Read in place when written; a window reaching into the pending
// fill is copied into `scratch` with zeros and read from there.
std::span<const std::uint8_t> finished_window(const AsmSection& s, std::uint32_t offset,
                                              std::uint32_t count,
                                              std::vector<std::uint8_t>& scratch);
void reset_for_next_pass(SectionSet& set);

// Direct operations on one section (no set bookkeeping).
void section_emit_byte(AsmSection& s, std::uint32_t value);
void section_emit_word(AsmSection& s, std::uint32_t value);
void section_emit_long(AsmSection& s, std::uint32_t value);
bool section_reserve(AsmSection& s, std::uint32_t count);
void section_push_reloc(AsmSection& s, AsmReloc reloc);
void flush_fill(AsmSection& s);
void replace_bytes(AsmSection& s, std::vector<std::uint8_t> bytes);
void patch_word(AsmSection& s, std::uint32_t offset, std::uint16_t value);
void patch_long(AsmSection& s, std::uint32_t offset, std::uint32_t value);
void push_word_site(AsmSection& s, std::uint32_t offset);

// Staging.
void stage_fragment_symbol(SectionSet& set, StagedFragment& f,
                           std::optional<std::string_view> name);
void stage_fragment_symbol_pair(SectionSet& set, StagedFragment& f,
                                std::optional<std::string_view> first, std::string_view second);
void stage_fragment_symbol_pair_alt(SectionSet& set, StagedFragment& f,
                                    std::optional<std::string_view> first, std::string_view second);
void stage_fragment_local_symbol(SectionSet& set, StagedFragment& f, std::string_view label,
                                 std::string_view scope, bool l_prefix);
void stage_fragment(SectionSet& set, StagedFragment& f, std::optional<std::string_view> name);
std::pair<std::uint32_t, std::uint32_t> intern_local_name(SectionSet& set, std::string_view label,
                                                          std::string_view scope, bool l_prefix);

// Selection and end-of-run checks.
struct ExtraResult {
  bool opened = false;
  std::uint64_t index = 0;
};
ExtraResult get_or_create_extra(SectionSet& set, std::string_view name, std::uint8_t klass,
                                std::uint8_t marker, std::uint8_t nobits, std::uint32_t flags,
                                std::uint32_t entsize);
void select_standard_section(SectionSet& set, std::uint8_t klass, std::string_view name);
std::vector<std::string_view> sections_with_content(const SectionSet& set);
std::optional<std::string_view> overflowed_section_name(const SectionSet& set);
bool has_bss_relocation(const SectionSet& set);
bool is_flat_layout(const SectionSet& set);
std::vector<std::uint32_t> fixup_offsets(const SectionSet& set);
void write_fixup_table(const SectionSet& set, std::vector<std::uint8_t>& out);
bool has_include_line(std::string_view text, bool star);

}  // namespace section
}  // namespace asm_core
