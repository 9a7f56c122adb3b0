// Recording the layout tape in the probe pass.
//
// A statement is measured by two cursor snapshots, one per section pair of
// (offset, address): what changed between them is what the statement
// emitted, one item per section that grew. The prologue (automatic word
// alignment, ORG) is measured separately so that a label, which stands
// after the prologue, is recorded between the prologue's item and the
// statement's own.
#include <fmt/format.h>

#include <stdexcept>

#include "asm-core/tape.hpp"

namespace asm_core::tape {
namespace {

const AsmSection& section_at(const SectionSet& set, std::size_t k) {
  switch (k) {
    case 0:
      return set.text;
    case 1:
      return set.data;
    case 2:
      return set.bss;
    default:
      return set.extras[k - 3].section;
  }
}

SectionKey key_at(std::size_t k) {
  if (k < 3) return SectionKey{static_cast<std::int16_t>(k), 0};
  return SectionKey::extra(static_cast<std::uint16_t>(k - 3));
}

void fill_snapshot(const SectionSet& set, CursorSnapshot& out) {
  const std::size_t n = 3 + set.extras.size();
  if (out.size() != 2 * n) out.resize(2 * n);
  std::uint32_t* o = out.data();
  const auto put = [&o](const AsmSection& s) {
    o[0] = s.size();
    o[1] = s.size() + s.base;
    o += 2;
  };
  put(set.text);
  put(set.data);
  put(set.bss);
  for (const NamedSection& e : set.extras) put(e.section);
}

std::uint32_t at(const CursorSnapshot& s, std::size_t i) {
  return i < s.size() ? s[i] : 0;
}

struct Delta {
  SectionKey key;
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
};

// The deltas of the statement being closed. Closing never nests, so one
// list per thread serves every statement without allocating.
std::vector<Delta>& delta_scratch() {
  thread_local std::vector<Delta> deltas;
  return deltas;
}

void section_deltas(const CursorSnapshot& b, const CursorSnapshot& c, std::vector<Delta>& out) {
  out.clear();
  const std::size_t n = std::max(b.size(), c.size()) / 2;
  const std::size_t both = std::min(b.size(), c.size()) / 2;
  for (std::size_t k = 0; k < both; ++k) {
    if (b[2 * k] != c[2 * k]) out.push_back({key_at(k), b[2 * k + 1], c[2 * k] - b[2 * k]});
  }
  for (std::size_t k = both; k < n; ++k) {
    const std::uint32_t bo = at(b, 2 * k), co = at(c, 2 * k);
    if (bo != co) out.push_back({key_at(k), at(b, 2 * k + 1), co - bo});
  }
}

// The deltas of the sections as they are now against snapshot `b`,
// without taking a second snapshot. With `refresh`, `b` is brought up to
// the sections' cursors on the way (the prologue's snapshot becomes the
// statement's).
void live_deltas(CursorSnapshot& b, const SectionSet& set, std::vector<Delta>& out, bool refresh) {
  const std::size_t n = 3 + set.extras.size();
  if (b.size() != 2 * n) {
    // A section was opened since the snapshot: the general comparison.
    CursorSnapshot c;
    fill_snapshot(set, c);
    section_deltas(b, c, out);
    if (refresh) b = std::move(c);
    return;
  }
  out.clear();
  std::uint32_t* o = b.data();
  const auto compare = [&](const AsmSection& s, std::size_t k) {
    const std::uint32_t offset = s.size();
    if (o[0] != offset) out.push_back({key_at(k), o[1], offset - o[0]});
    if (refresh) {
      o[0] = offset;
      o[1] = offset + s.base;
    }
    o += 2;
  };
  compare(set.text, 0);
  compare(set.data, 1);
  compare(set.bss, 2);
  for (std::size_t k = 3; k < n; ++k) compare(set.extras[k - 3].section, k);
}

std::size_t slot_index(const LayoutTape& tape) {
  if (tape.depth == 0) internal_failure("layout tape: statement closed at depth 0");
  return static_cast<std::size_t>(tape.depth - 1);
}

std::ptrdiff_t find_run(const LayoutTape& tape, SectionKey key) {
  const std::uint8_t k = dest_key(key);
  for (std::size_t i = tape.runs.size(); i-- > 0;)
    if (dest_key(tape.runs[i].key) == k) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

[[gnu::noinline]] std::uint32_t find_or_open_other_run(LayoutTape& tape, SectionKey key,
                                                       std::uint32_t start) {
  const std::ptrdiff_t r = find_run(tape, key);
  if (r >= 0) return static_cast<std::uint32_t>(r);
  push_run(tape, key, start, true);
  return static_cast<std::uint32_t>(tape.runs.size() - 1);
}

std::uint32_t find_or_open_run(LayoutTape& tape, SectionKey key, std::uint32_t start) {
  // Mostly the item continues the last run.
  if (!tape.runs.empty() && tape.runs.back().key == key && (!key.is_extra() || key.payload < 252))
    return static_cast<std::uint32_t>(tape.runs.size() - 1);
  return find_or_open_other_run(tape, key, start);
}

const StagedFragment kNoCandidate{};

SectionKey fragment_key(const StagedFragment& f) {
  return SectionKey{static_cast<std::int16_t>(f.key_kind), f.key_index};
}

std::uint32_t current_address_of(const SectionSet& set) {
  const AsmSection& s = section::current(const_cast<SectionSet&>(set));
  return s.size() + s.base;
}

// One item per delta, the staged fragment on the item of its section; an
// alignment request that the statement's own output did not carry into
// the current section gets an empty item there.
void record_deltas(LayoutTape& tape, const std::vector<Delta>& deltas, std::uint8_t item_kind,
                   std::uint32_t source_start, std::uint32_t source_end,
                   const StagedFragment& fragment, std::uint32_t org_target,
                   std::uint32_t alignment, std::uint32_t alignment_offset,
                   const SectionSet& sections) {
  if (deltas.empty() && alignment == 0) return;
  const bool candidate = fragment.candidate_kind != -1;
  const std::uint8_t fk = candidate ? dest_key(fragment_key(fragment)) : 0;
  const SectionKey current = current_key(sections);
  const std::uint8_t ck = dest_key(current);
  bool in_current = false;
  for (const Delta& d : deltas) {
    const std::uint8_t dk = dest_key(d.key);
    const StagedFragment& f = candidate && dk == fk ? fragment : kNoCandidate;
    push_item(tape, item_kind, d.key, d.begin, d.size, source_start, source_end, f, org_target,
              alignment, alignment_offset);
    if (dk == ck) in_current = true;
  }
  if (alignment != 0 && !in_current) {
    push_item(tape, item_kind, current, current_address_of(sections), 0, source_start, source_end,
              kNoCandidate, 0, alignment, alignment_offset);
  }
}

// The summed size of the first `count` sections but the one of index
// `skip`.
std::uint64_t sizes_besides(const SectionSet& set, std::size_t count, std::size_t skip) {
  const std::size_t n = std::min(count, 3 + set.extras.size());
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (k != skip) sum += section_at(set, k).size();
  return sum;
}

std::uint64_t total_size(const SectionSet& set) {
  std::uint64_t sum = std::uint64_t{set.text.size()} + set.data.size() + set.bss.size();
  for (const NamedSection& e : set.extras) sum += e.section.size();
  return sum;
}

// The dense index of the section emissions go to, or npos when the
// selection is one the accessors resolve to another section.
std::size_t current_index(const SectionSet& set) {
  if (set.current_is_extra)
    return set.current_extra < set.extras.size() ? 3 + static_cast<std::size_t>(set.current_extra)
                                                 : std::string::npos;
  return set.current_standard < 3 ? set.current_standard : std::string::npos;
}

}  // namespace

namespace {

// Above this a tape's storage is given back to the allocator, not kept.
constexpr std::size_t kKeptTapeBytes = std::size_t{256} << 20;

std::size_t storage_bytes(const LayoutTape& t) {
  return t.items.capacity() * sizeof(TapeItem) + t.fragments.capacity() * sizeof(StagedFragment) +
         t.runs.capacity() * sizeof(SectionRun) + t.labels.capacity() * sizeof(TapeLabel) +
         t.pool.capacity() + t.equates.capacity() * sizeof(TapeEquate);
}

// Set once the thread's spare is destroyed: a tape let go after that is
// freed. Trivially destructible, so it stays readable until the thread ends.
thread_local bool spare_gone = false;

struct SpareTape {
  std::unique_ptr<LayoutTape> tape;
  ~SpareTape() { spare_gone = true; }
};

SpareTape& spare_tape() {
  thread_local SpareTape spare;
  return spare;
}

void give_back(LayoutTape* t) {
  std::unique_ptr<LayoutTape> owned(t);
  if (spare_gone) return;
  const std::size_t bytes = storage_bytes(*t);
  SpareTape& spare = spare_tape();
  if (bytes > kKeptTapeBytes || (spare.tape && storage_bytes(*spare.tape) >= bytes)) return;
  reset(*t);
  spare.tape = std::move(owned);
}

}  // namespace

std::shared_ptr<LayoutTape> make_tape() {
  std::unique_ptr<LayoutTape> t;
  if (!spare_gone) t = std::move(spare_tape().tape);
  if (!t) t = std::make_unique<LayoutTape>();
  return std::shared_ptr<LayoutTape>(t.release(), give_back);
}

void internal_failure(const std::string& what) {
  throw std::logic_error("internal assembler failure: " + what);
}

void reset(LayoutTape& tape) {
  tape.items.clear();
  tape.fragments.clear();
  tape.fits.clear();
  tape.runs.clear();
  tape.labels.clear();
  tape.label_cursor = 0;
  tape.pool.clear();
  tape.equates.clear();
  tape.depth = 0;
  tape.pending_org.reset();
  tape.pending_align.reset();
}

CursorSnapshot cursor_snapshot(const SectionSet& sections) {
  CursorSnapshot s;
  fill_snapshot(sections, s);
  return s;
}

void begin_statement(LayoutTape& tape, const SectionSet& sections) {
  const std::size_t d = slot_index(tape);
  if (d > tape.snapshots.size()) internal_failure("layout tape: statement depth skipped a slot");
  if (d == tape.snapshots.size()) tape.snapshots.emplace_back();
  fill_snapshot(sections, tape.snapshots[d]);
}

void record_prologue(LayoutTape& tape, const SectionSet& sections, std::uint32_t source_start,
                     std::uint32_t source_end) {
  const std::size_t d = slot_index(tape);
  if (d >= tape.snapshots.size()) internal_failure("layout tape: prologue outside any statement");
  std::vector<Delta>& deltas = delta_scratch();
  live_deltas(tape.snapshots[d], sections, deltas, true);
  const std::uint32_t org = tape.pending_org.value_or(0);
  tape.pending_org.reset();
  // Most statements have no prologue output: nothing to record.
  if (deltas.empty()) return;
  record_deltas(tape, deltas, tape_item_kind::kPrologue, source_start, source_end, kNoCandidate,
                org, 0, 0, sections);
}

void end_statement(LayoutTape& tape, SectionSet& sections, std::uint8_t item_kind,
                   std::uint32_t source_start, std::uint32_t source_end, bool must_mark) {
  const std::size_t d = slot_index(tape);
  if (d >= tape.snapshots.size()) internal_failure("layout tape: statement closed without a slot");
  CursorSnapshot& b = tape.snapshots[d];

  const std::uint32_t state = sections.stage_state;
  sections.stage_state = 0;
  const std::uint32_t org = tape.pending_org.value_or(0);
  tape.pending_org.reset();
  const auto [align, align_offset] = tape.pending_align.value_or(std::pair{0u, 0u});
  tape.pending_align.reset();

  if (state != 2) {
    const StagedFragment& fragment = state == 1 ? sections.staged : kNoCandidate;
    std::vector<Delta>& deltas = delta_scratch();
    live_deltas(b, sections, deltas, false);
    const std::size_t before = tape.items.size();
    // Pushing items touches only the tape, so the staged record can be
    // read in place.
    record_deltas(tape, deltas, item_kind, source_start, source_end, fragment, org, align,
                  align_offset, sections);
    if (must_mark && tape.items.size() == before) {
      push_item(tape, item_kind, current_key(sections), current_address_of(sections), 0,
                source_start, source_end, kNoCandidate, 0, 0, 0);
    }
    return;
  }

  // Bound: the instruction's output splits at the binding offset.
  fill_snapshot(sections, tape.scratch);
  const CursorSnapshot& c = tape.scratch;
  const StagedFragment& first = sections.staged;
  const StagedFragment& second = sections.bound;
  const std::uint32_t bind = sections.bound_offset;
  const std::uint8_t fk = dest_key(fragment_key(first));
  const std::size_t n = std::max(b.size(), c.size()) / 2;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t bo = at(b, 2 * k), co = at(c, 2 * k);
    if (bo == co) continue;
    const std::uint32_t p = at(b, 2 * k + 1);
    const SectionKey key = key_at(k);
    if (dest_key(key) == fk) {
      push_item(tape, item_kind, key, p, bind - bo, source_start, source_end, first, org, align,
                align_offset);
      push_item(tape, item_kind, key, p + (bind - bo), co - bind, source_start, source_end, second,
                0, 0, 0);
    } else {
      push_item(tape, item_kind, key, p, co - bo, source_start, source_end, kNoCandidate, 0, 0, 0);
    }
  }
}

namespace {

// push_item, kept inline where a plain statement closes.
[[gnu::always_inline]] inline void put_item(LayoutTape& tape, std::uint8_t item_kind,
                                            SectionKey key, std::uint32_t start, std::uint32_t size,
                                            std::uint32_t source_start, std::uint32_t source_end,
                                            const StagedFragment& fragment,
                                            std::uint32_t org_target, std::uint32_t alignment,
                                            std::uint32_t alignment_offset) {
  const std::uint32_t run = find_or_open_run(tape, key, start);
  const auto index = static_cast<std::uint32_t>(tape.items.size());
  TapeItem& item = tape.items.emplace_back();
  item.source_start = source_start;
  item.source_end = source_end;
  if (alignment != 0 || org_target != 0) {
    item.fitted = true;
    tape.fits.push_back({index, alignment, alignment_offset, org_target});
  }
  if (fragment.candidate_kind != -1) {
    item.fragment = static_cast<std::uint32_t>(tape.fragments.size());
    tape.fragments.push_back(fragment);
    tape.fragments.back().pool_mark = static_cast<std::uint32_t>(tape.pool.size());
  }
  item.run = run;
  item.start = start;
  item.recorded_size = size;
  item.layout_size = size;
  item.key = key;
  item.item_kind = item_kind;
}

}  // namespace

bool plain_start(const SectionSet& sections, PlainStart& out) {
  const std::size_t k = current_index(sections);
  if (k == std::string::npos) return false;
  const AsmSection& s = section_at(sections, k);
  out.current = &s;
  out.section = k;
  out.count = 3 + sections.extras.size();
  out.offset = s.size();
  out.address = s.size() + s.base;
  out.others = total_size(sections) - out.offset;
  return true;
}

void record_plain_prologue(LayoutTape& tape, PlainStart& start, std::uint32_t source_start,
                           std::uint32_t source_end) {
  const AsmSection& s = *start.current;
  const std::uint32_t offset = s.size();
  if (offset != start.offset) {
    push_item(tape, tape_item_kind::kPrologue, key_at(start.section), start.address,
              offset - start.offset, source_start, source_end, kNoCandidate, 0, 0, 0);
  }
  start.offset = offset;
  start.address = offset + s.base;
}

void end_plain_statement(LayoutTape& tape, SectionSet& sections, const PlainStart& start,
                         std::uint8_t item_kind, std::uint32_t source_start,
                         std::uint32_t source_end, bool must_mark) {
  // Sections only grow, so equal sums mean the other sections are as
  // they were.
  // With as many sections as at the start, none was added, so the
  // current section is where it was.
  const std::size_t n = 3 + sections.extras.size();
  const bool same_count = n == start.count;
  const std::uint32_t offset =
      same_count ? start.current->size() : section_at(sections, start.section).size();
  const std::uint64_t others = same_count ? total_size(sections) - offset
                                          : sizes_besides(sections, start.count, start.section);
  if (n < start.count || offset < start.offset || others != start.others)
    internal_failure("layout tape: a plain statement wrote outside its section");

  const std::uint32_t state = sections.stage_state;
  if (state == 2 || tape.pending_org || tape.pending_align || !same_count ||
      current_index(sections) != start.section) [[unlikely]] {
    // The snapshot begin_statement would have taken: the sections as they
    // are, the current one as it was.
    ++tape.depth;
    const std::size_t d = slot_index(tape);
    if (d >= tape.snapshots.size()) tape.snapshots.resize(d + 1);
    CursorSnapshot& b = tape.snapshots[d];
    // Sections are only ever added after the others.
    fill_snapshot(sections, b);
    b.resize(2 * start.count);
    b[2 * start.section] = start.offset;
    b[2 * start.section + 1] = start.address;
    end_statement(tape, sections, item_kind, source_start, source_end, must_mark);
    --tape.depth;
    return;
  }

  sections.stage_state = 0;
  const SectionKey key = key_at(start.section);
  if (offset != start.offset) {
    const StagedFragment& staged = sections.staged;
    const bool candidate = state == 1 && staged.candidate_kind != -1 &&
                           dest_key(fragment_key(staged)) == dest_key(key);
    put_item(tape, item_kind, key, start.address, offset - start.offset, source_start, source_end,
             candidate ? staged : kNoCandidate, 0, 0, 0);
  } else if (must_mark) {
    push_item(tape, item_kind, current_key(sections), current_address_of(sections), 0, source_start,
              source_end, kNoCandidate, 0, 0, 0);
  }
}

void push_item(LayoutTape& tape, std::uint8_t item_kind, SectionKey key, std::uint32_t start,
               std::uint32_t size, std::uint32_t source_start, std::uint32_t source_end,
               const StagedFragment& fragment, std::uint32_t org_target, std::uint32_t alignment,
               std::uint32_t alignment_offset) {
  put_item(tape, item_kind, key, start, size, source_start, source_end, fragment, org_target,
           alignment, alignment_offset);
}

void push_run(LayoutTape& tape, SectionKey key, std::uint32_t start, bool fixed_origin) {
  tape.runs.push_back(
      SectionRun{key, start, static_cast<std::uint32_t>(tape.items.size()), fixed_origin});
}

void record_label(LayoutTape& tape, std::string_view name, SectionKey key, std::uint32_t value) {
  const std::uint32_t run = find_or_open_run(tape, key, value);
  TapeLabel label;
  label.key = key;
  label.name_pos = static_cast<std::uint32_t>(tape.pool.size());
  label.name_len = static_cast<std::uint32_t>(name.size());
  tape.pool.append(name);
  label.run = run;
  label.item_index = static_cast<std::uint32_t>(tape.items.size());
  label.value = value;
  if (tape.label_cursor < tape.labels.size()) {
    tape.labels[tape.label_cursor] = label;
  } else {
    tape.labels.push_back(label);
  }
  ++tape.label_cursor;
}

std::span<const TapeLabel> labels_this_pass(const LayoutTape& tape) {
  if (tape.label_cursor > tape.labels.size())
    internal_failure("layout tape: label cursor past list");
  return std::span<const TapeLabel>(tape.labels.data(), tape.label_cursor);
}

std::uint32_t pool_mark(LayoutTape& tape) {
  const auto mark = static_cast<std::uint32_t>(tape.pool.size());
  tape.pool.push_back('\0');
  return mark;
}

std::string pool_text(std::string_view pool, std::uint32_t pos, std::uint32_t len) {
  if (std::uint64_t{pos} + len > pool.size()) return "?";
  const std::string_view s = pool.substr(pos, len);
  // Validate UTF-8.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return "?";
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return "?";
    i += n;
  }
  return std::string(s);
}

std::string label_name(const LayoutTape& tape, const TapeLabel& label) {
  return pool_text(tape.pool, label.name_pos, label.name_len);
}

std::string equate_name(const LayoutTape& tape, const TapeEquate& e) {
  return pool_text(tape.pool, e.name_pos, e.name_len);
}

std::optional<std::string> equate_alias_name(const LayoutTape& tape, const TapeEquate& e) {
  if (!e.a.is_name()) return std::nullopt;
  return pool_text(tape.pool, e.a.run_or_name, e.a.value_or_len);
}

std::optional<std::string> check_after_pass1(const LayoutTape& tape, const SectionSet& sections) {
  // One walk over the items sums the sections and follows the runs for
  // the labels. A section that does not add up is reported before any
  // label, and a broken run index only once the sections add up: the
  // walk notes the first label fault or broken index and goes on summing.
  const std::size_t n = 3 + sections.extras.size();
  std::vector<std::uint32_t> sums(n, 0);
  const bool cursor_whole = tape.label_cursor <= tape.labels.size();
  const auto labels = cursor_whole ? labels_this_pass(tape) : std::span<const TapeLabel>{};
  std::vector<std::uint32_t> running(tape.runs.size(), 0);
  std::optional<std::string> label_fault;
  std::optional<std::string> broken_run;
  bool following = cursor_whole;  // no fault yet: the runs are still followed
  std::size_t next = 0;
  const auto check_label = [&](const TapeLabel& l) {
    if (l.run >= tape.runs.size()) {
      broken_run = "layout tape: label run outside the run list";
      following = false;
      return;
    }
    const std::uint32_t pos = tape.runs[l.run].start + running[l.run];
    if (pos != l.value) {
      label_fault =
          fmt::format("label '{}' resolves to {:#x} on the tape but the symbol table holds {:#x}",
                      label_name(tape, l), pos, l.value);
      following = false;
    }
  };
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    if (!(item.key.is_extra() && item.key.payload >= sections.extras.size()))
      sums[dense_index(item.key)] += item.recorded_size;
    if (!following) continue;
    while (following && next < labels.size() && labels[next].item_index <= i)
      check_label(labels[next++]);
    if (!following) continue;
    if (item.run >= running.size()) {
      broken_run = "layout tape: item run outside the run list";
      following = false;
      continue;
    }
    running[item.run] += item.recorded_size;
  }
  while (following && next < labels.size()) check_label(labels[next++]);

  static constexpr std::string_view kNames[] = {"text", "data", "bss"};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint32_t off = section_at(sections, k).size();
    if (off != sums[k])
      return fmt::format("{} section holds {} bytes but its items sum to {}", kNames[k], off,
                         sums[k]);
  }
  for (std::size_t k = 3; k < n; ++k) {
    const std::uint32_t off = section_at(sections, k).size();
    if (off != sums[k])
      return fmt::format("extra section '{}' holds {} bytes but its items sum to {}",
                         sections.extras[k - 3].name, off, sums[k]);
  }
  if (!cursor_whole) labels_this_pass(tape);  // fails on the cursor
  if (broken_run) internal_failure(*broken_run);
  return label_fault;
}

}  // namespace asm_core::tape
