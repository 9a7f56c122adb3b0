// The layout tape: what the probe pass of a round put into which section,
// as sizes, addresses and relaxation descriptors (never bytes). One item
// per stretch of output of one statement in one section, grouped into
// section runs, with the labels and the layout-dependent definitions made
// on the way. After the probe pass the tape is checked, its relaxation
// candidates are bound to positions on it, relaxation picks their forms,
// and the queries here compute the relaxed layout that pass 2 must
// reproduce.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/section.hpp"
#include "asm-core/section_key.hpp"
#include "asm-core/symbol.hpp"

namespace asm_core {

// A contiguous stretch of one section on the tape.
struct SectionRun {
  SectionKey key;
  std::uint32_t start = 0;       // address of the run's first byte in the probe pass
  std::uint32_t first_item = 0;  // items on the tape when the run was opened
  // Set: the run stays at its recorded address (ORG, or first content of a
  // section). Clear: it follows the growth of earlier runs of its section.
  bool fixed_origin = false;
};

namespace tape_item_kind {
inline constexpr std::uint8_t kInstruction = 0;
inline constexpr std::uint8_t kData = 1;
inline constexpr std::uint8_t kOther = 2;
inline constexpr std::uint8_t kPrologue = 3;
}  // namespace tape_item_kind

inline constexpr std::uint32_t kRunEnd = 0xFFFFFFFFu;      // target item: the end of the run
inline constexpr std::uint32_t kNoFragment = 0xFFFFFFFFu;  // an item that is no candidate

struct TapeItem {
  std::uint32_t source_start = 0, source_end = 0;
  // A relaxation candidate's descriptor: its index in the tape's fragments.
  // Most items are none, so the descriptors are kept beside the items.
  std::uint32_t fragment = kNoFragment;
  std::uint32_t run = 0;
  std::uint32_t start = 0;          // address of the first byte in the probe pass
  std::uint32_t recorded_size = 0;  // may be replaced by a re-derived reservation
  std::uint32_t layout_size = 0;    // what the recorded addresses reflect
  SectionKey key;
  std::uint8_t item_kind = tape_item_kind::kOther;
  // Set: an alignment or ORG item, its fit in the tape's `fits`.
  bool fitted = false;

  bool is_candidate() const { return fragment != kNoFragment; }
};

// How an alignment or ORG item is sized. Few items are either, so the fits
// are kept beside the items, in item order.
struct TapeFit {
  std::uint32_t item = 0;
  std::uint32_t alignment = 0;  // nonzero: the size is padding to this alignment
  std::uint32_t alignment_offset = 0;
  std::uint32_t org_target = 0;  // nonzero: an ORG item, sized up to that address
};

// The probe pass records an item for nearly every statement, and the tape
// lives through pass 2: the record stays at 36 bytes.
static_assert(sizeof(TapeItem) <= 36, "a tape item is kept at 36 bytes");

struct TapeLabel {
  SectionKey key;
  std::uint32_t name_pos = 0, name_len = 0;
  std::uint32_t run = 0;
  std::uint32_t item_index = 0;  // items recorded before the label
  std::uint32_t value = 0;
};

// One term of a layout-dependent definition: a position in a section
// (kind 0..3), a symbol name (kind -1) or nothing (kind -2).
struct EquateTerm {
  std::int16_t kind = SectionKey::kNoTerm;
  std::uint16_t extra = 0;
  std::uint32_t run_or_name = 0;   // run of a position, pool position of a name
  std::uint32_t value_or_len = 0;  // probe-pass address, or name length
  std::uint32_t item_index = 0;    // items on the tape when the position was taken

  bool is_name() const { return kind == SectionKey::kNameTerm; }
  bool is_position() const { return kind >= 0; }
  SectionKey key() const { return SectionKey{kind, extra}; }
};

struct TapeEquate {
  EquateTerm a, b;
  std::int32_t mul_b = 0;
  std::uint32_t name_pos = 0, name_len = 0;
  std::uint32_t order1 = 0, order2 = 0;  // the list is sorted by these
  std::uint32_t item_index = 0;
  std::int32_t mul_a = 1;
  std::int32_t addend = 0;
};

// A term as the definition machinery describes it.
struct EquateTermInput {
  enum Tag : std::int8_t { None = -1, Position = 0, Name = 1 };
  Tag tag = None;
  std::uint32_t value = 0;
  std::uint32_t item_index = 0;
  SectionKey key;
  std::string_view name;
  std::int32_t multiplier = 1;  // term B only
};

// A numeric local label defined in a pass. `fifth` marks a label whose
// section is the fifth kind of section word, carrying `fifth_value`.
struct NumericLabelRecord {
  SectionKey key;
  bool fifth = false;
  std::uint32_t fifth_value = 0;
  std::uint32_t number = 0;
  std::uint32_t address = 0;
  std::uint32_t item_index = 0;
};

using CursorSnapshot = std::vector<std::uint32_t>;  // (offset, address) per section

// The settings an instruction's encoding may read, as one comparable
// record: the switches, the target, the dialect and the output flags.
struct EncodingKey {
  std::uint32_t switch_mask = 0;
  std::array<std::uint8_t, 6> coldfire_core{};
  bool pic_mode = false, hard_float = false, elf_output = false, elf_symbols = false;
  bool raw_image = false, dri_output = false, devpac_compat = false, classic_dialect = false;
  bool gnu_tokens = false, gst_historical = false;
  std::uint8_t encoder_switch = 0;
  std::uint8_t auto_even = 0;
  std::uint8_t fpu = 0;
  std::uint8_t cpu = 0;
  std::uint8_t dialect = 0;
};

// What the probe pass left of one top-level statement: where its items
// begin on the tape, the encoding settings in force when it started (an
// index into the tape's keys) and whether it ran without any report.
struct StatementNote {
  std::uint32_t first_item = 0;
  // Eight bytes a statement: the flag shares the key's word.
  std::uint32_t key : 31 = 0;
  std::uint32_t quiet : 1 = 0;
};

struct LayoutTape {
  std::vector<TapeItem> items;
  std::vector<StagedFragment> fragments;  // of the candidate items, in tape order
  std::vector<TapeFit> fits;              // of the fitted items, in tape order
  std::vector<SectionRun> runs;
  std::vector<TapeLabel> labels;
  std::uint64_t label_cursor = 0;
  std::string pool;
  std::vector<TapeEquate> equates;
  std::vector<CursorSnapshot> snapshots;
  CursorSnapshot scratch;
  std::uint64_t depth = 0;
  // Pending markers that the next recorded statement consumes.
  std::optional<std::uint32_t> pending_org;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_align;  // (alignment, offset)
  // One note per top-level statement of the probe pass, and the distinct
  // encoding settings they name, in the order they came into force.
  std::vector<StatementNote> notes;
  std::vector<EncodingKey> keys;
  // How many of those statements are instructions, the only ones whose
  // bytes pass 2 may take from the probe pass.
  std::size_t instruction_notes = 0;
};

struct WordBranchSite {
  std::uint64_t section = 0;  // dense index
  std::uint32_t offset = 0;
  std::uint32_t span_start = 0, span_end = 0;
  friend bool operator==(const WordBranchSite&, const WordBranchSite&) = default;
};

struct EquateView {
  std::string name;
  std::optional<std::string> a_name, b_name;
  EquateTerm a, b;
  std::int32_t mul_b = 0;
  std::int32_t mul_a = 1;
  std::int32_t addend = 0;
  std::uint32_t order1 = 0;
};

struct SizingViolation {
  std::string message;
  std::uint32_t span_start = 0, span_end = 0;
};

namespace tape {

// A broken invariant of the tape: ends the assembly.
[[noreturn]] void internal_failure(const std::string& what);

// The fit of item i; all zero for an item that is neither alignment nor ORG.
inline TapeFit fit_of(const LayoutTape& tape, std::size_t i) {
  if (!tape.items[i].fitted) return {};
  const auto at = std::lower_bound(
      tape.fits.begin(), tape.fits.end(), i,
      [](const TapeFit& f, std::size_t item) { return f.item < item; });
  return *at;
}

// The descriptor of a candidate item.

inline const StagedFragment& fragment_of(const LayoutTape& tape, const TapeItem& item) {
  return tape.fragments[item.fragment];
}
inline StagedFragment& fragment_of(LayoutTape& tape, const TapeItem& item) {
  return tape.fragments[item.fragment];
}

// Round lifecycle: empties everything but the snapshot slots.
void reset(LayoutTape& tape);
// An empty tape. Its storage is the one the thread's last tape left, so a
// run after the first touches no fresh memory; the storage goes back when
// the last owner lets the tape go.
std::shared_ptr<LayoutTape> make_tape();

// Recording in the probe pass.
void begin_statement(LayoutTape& tape, const SectionSet& sections);
void record_prologue(LayoutTape& tape, const SectionSet& sections, std::uint32_t source_start,
                     std::uint32_t source_end);
void end_statement(LayoutTape& tape, SectionSet& sections, std::uint8_t item_kind,
                   std::uint32_t source_start, std::uint32_t source_end, bool must_mark);
// A statement that writes to the current section only (a plain
// instruction or label line) is measured without snapshots: its start is
// where the current section stood, with the summed size of the others,
// and its close records one item for what it appended. A close that finds
// a bound pair or a pending ORG or alignment marker measures as
// end_statement does.
struct PlainStart {
  const AsmSection* current = nullptr;
  std::size_t section = 0;  // dense index of the current section
  std::size_t count = 0;    // sections when the statement began
  std::uint32_t offset = 0, address = 0;
  std::uint64_t others = 0;
};
// False when the current section has no dense index (a selection the
// section accessors resolve otherwise): such a statement takes the
// general road.
bool plain_start(const SectionSet& sections, PlainStart& out);
// The prologue of such a statement: what it wrote since `start` becomes a
// prologue item, and `start` moves past it.
void record_plain_prologue(LayoutTape& tape, PlainStart& start, std::uint32_t source_start,
                           std::uint32_t source_end);
void end_plain_statement(LayoutTape& tape, SectionSet& sections, const PlainStart& start,
                         std::uint8_t item_kind, std::uint32_t source_start,
                         std::uint32_t source_end, bool must_mark);
void push_item(LayoutTape& tape, std::uint8_t item_kind, SectionKey key, std::uint32_t start,
               std::uint32_t size, std::uint32_t source_start, std::uint32_t source_end,
               const StagedFragment& fragment, std::uint32_t org_target, std::uint32_t alignment,
               std::uint32_t alignment_offset);
void record_label(LayoutTape& tape, std::string_view name, SectionKey key, std::uint32_t value);
void push_run(LayoutTape& tape, SectionKey key, std::uint32_t start, bool fixed_origin);
inline void push_anchored_run(LayoutTape& tape, SectionKey key, std::uint32_t start) {
  push_run(tape, key, start, true);
}
std::span<const TapeLabel> labels_this_pass(const LayoutTape& tape);
std::uint32_t pool_mark(LayoutTape& tape);
CursorSnapshot cursor_snapshot(const SectionSet& sections);

// Pool texts; invalid UTF-8 reads "?".
std::string pool_text(std::string_view pool, std::uint32_t pos, std::uint32_t len);
std::string label_name(const LayoutTape& tape, const TapeLabel& label);
std::string equate_name(const LayoutTape& tape, const TapeEquate& equate);
std::optional<std::string> equate_alias_name(const LayoutTape& tape, const TapeEquate& equate);

// The consistency of the probe-pass tape with the sections and labels:
// nothing, or the first inconsistency.
std::optional<std::string> check_after_pass1(const LayoutTape& tape, const SectionSet& sections);

// Layout queries under chosen forms.
std::uint32_t item_size_at_form(const LayoutTape& tape, const TapeItem& item, std::uint32_t form);
std::vector<std::uint32_t> item_sizes(const LayoutTape& tape, std::span<const std::uint32_t> forms);
std::vector<std::uint32_t> run_bases(const LayoutTape& tape, std::span<const std::uint32_t> sizes);
std::vector<WordBranchSite> word_branch_sites(const LayoutTape& tape,
                                              std::span<const std::uint32_t> forms);
// The same with the item sizes of those forms already at hand.
std::vector<WordBranchSite> word_branch_sites(const LayoutTape& tape,
                                              std::span<const std::uint32_t> forms,
                                              std::span<const std::uint32_t> sizes);

// The first ORG item whose target lies below where the items before it
// end once the forms have grown (its size would be negative).
std::optional<std::size_t> first_org_below_code(const LayoutTape& tape,
                                                std::span<const std::uint32_t> forms);
// The same from the item sizes of those forms.
std::optional<std::size_t> first_org_below_code_at(const LayoutTape& tape,
                                                   std::span<const std::uint32_t> sizes);

// Target resolution.
void resolve_targets(LayoutTape& tape, std::string_view fragment_pool, const SymbolTable& symbols,
                     std::span<const NumericLabelRecord> numeric_labels, bool gas,
                     bool raw_flat_image);
void derive_constant_form(StagedFragment& fragment, std::string_view name,
                          std::string_view fragment_pool, const SymbolTable& symbols);
bool rederive_constant_forms(LayoutTape& tape, std::string_view fragment_pool,
                             const SymbolTable& symbols);

// The relaxed layout must be one relaxation may produce.
std::optional<SizingViolation> check_sizing_law(const LayoutTape& tape,
                                                std::span<const std::uint32_t> forms,
                                                std::span<const std::uint32_t> sizes);
// The layout of a set of item sizes: each item's offset in its run, each
// run's size and its start (run_bases).
struct RunLayout {
  std::span<const std::uint32_t> offsets, totals, bases;
};
// The same with the layout of those sizes at hand.
std::optional<SizingViolation> check_sizing_law(const LayoutTape& tape,
                                                std::span<const std::uint32_t> forms,
                                                std::span<const std::uint32_t> sizes,
                                                const RunLayout& at);

// Definition records.
void record_equate(LayoutTape& tape, std::string_view name, std::uint32_t item_index,
                   const EquateTermInput& a, std::int32_t mul_a, const EquateTermInput& b,
                   std::int32_t addend, std::uint32_t order1, std::uint32_t order2);
void record_equate_now(LayoutTape& tape, std::string_view name, std::uint32_t item_index,
                       const EquateTermInput& a, std::int32_t mul_a, const EquateTermInput& b,
                       std::int32_t addend);
void forget_equates(std::vector<TapeEquate>& equates, std::string_view pool, std::string_view name);
// The same for every name of a set, in one walk over the definitions.
void forget_equates_of(LayoutTape& tape, const NameSet& names);
std::vector<EquateView> equate_views(const LayoutTape& tape);

}  // namespace tape
}  // namespace asm_core
