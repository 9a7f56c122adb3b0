// Entry roles, labels, successors, register and flag effects, and the list
// edits every peephole rule shares.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

bool block_local(const MachineSymbol& s) {
  return s.kind == MachineSymbol::Kind::Local || s.kind == MachineSymbol::Kind::LocalRaw;
}

int access_bytes(const MiInstr& mi) {
  if (!mi.size) return 4;
  switch (*mi.size) {
    case MiSize::Byte: return 1;
    case MiSize::Word: return 2;
    case MiSize::Long: return 4;
  }
  return 4;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

bool is_space_only(const std::optional<std::string>& text) {
  if (!text) return true;
  return std::all_of(text->begin(), text->end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}


// The label a bare or raw line defines by its text ("name:"), or nothing.
std::optional<std::string_view> text_label(const MiInstr& mi) {
  if (mi.label || mi.data || !mi.raw) return std::nullopt;
  if (mi.kind != K::Nop && mi.kind != K::Illegal) return std::nullopt;
  std::string_view t = trimmed(*mi.raw);
  if (t.size() < 2 || t.back() != ':') return std::nullopt;
  if (t.size() >= 3 && (t.starts_with("dc.") || t.starts_with("ds."))) return std::nullopt;
  t.remove_suffix(1);
  return t;
}

}  // namespace

bool is_blank_entry(const MiInstr& mi) { return is_deleted_entry(mi) && is_space_only(mi.raw); }

std::optional<BranchTarget> branch_target(const MiInstr& mi) {
  if (!mi.target) return std::nullopt;
  std::uint8_t cls = 0;
  switch (mi.kind) {
    case K::Bra: cls = kClassBra; break;
    case K::Jmp: cls = kClassJmp; break;
    case K::Dbcc: cls = kClassDbcc; break;
    case K::Bcc:
      if (!mi.cond) return std::nullopt;
      cls = static_cast<std::uint8_t>(*mi.cond);
      break;
    default: return std::nullopt;
  }
  return BranchTarget{cls, machine::fmt_symbol(*mi.target)};
}

// The records ListAnalyses::Tables holds have the linkage of the class
// that holds them, so they stand outside the unnamed namespace.

// What decides whether and how an entry defines a label: its label, or for
// an entry without one, its kind, whether it holds data items, and its raw
// text. Entries with neither a label nor raw text define none.
struct LabelSource {
  std::size_t pos = 0;
  InstrKind kind = K::Nop;
  bool data = false;
  std::optional<MachineSymbol> label;
  std::string raw;
  std::string text;  // the key it gave the table, or empty
};

// The table last made for a run's list and what it was made from: most
// families leave the labels where they were, and the next one asking gets
// the same table instead of a new one.
struct LabelTableCache {
  bool valid = false;
  std::vector<LabelSource> sources;
  std::shared_ptr<const LabelMap> map;
  mi_liveness::EditMark mark;
  // Room for the sources' new positions, the positions the edits touched
  // and the records read, reused from one question to the next.
  std::vector<std::size_t> at, touched;
  std::vector<mi_liveness::EditRecord> records;
};

// The kind set last made for a run's list.
struct KindSetCache {
  bool valid = false;
  KindSet kinds;
  mi_liveness::EditMark mark;
};

namespace {

bool defines_label_maybe(const MiInstr& mi) { return mi.label || mi.raw; }

bool same_source(const LabelSource& s, std::size_t pos, const MiInstr& mi) {
  if (s.pos != pos || s.label.has_value() != static_cast<bool>(mi.label)) return false;
  if (mi.label) return *s.label == *mi.label;
  return s.kind == mi.kind && s.data == static_cast<bool>(mi.data) && s.raw == *mi.raw;
}

// Whether the sources still stand as kept: every label-defining entry of the
// list is the kept source at its position, and no other.
bool same_sources(const std::vector<LabelSource>& sources, std::span<const MiInstr> list) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!defines_label_maybe(list[i])) continue;
    if (k >= sources.size() || !same_source(sources[k], i, list[i])) return false;
    ++k;
  }
  return k == sources.size();
}

// Moves the kept sources to their new positions `at` (one a source, in
// order) and makes the table again from their keys.
void place_sources(LabelTableCache& cache, std::span<const std::size_t> at) {
  std::vector<LabelSource>& sources = cache.sources;
  LabelMap map;
  map.reserve(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) {
    sources[k].pos = at[k];
    if (!sources[k].text.empty()) map.try_emplace(sources[k].text, at[k]);
  }
  cache.map = std::make_shared<const LabelMap>(std::move(map));
}

// The kept sources carried through the reported edits: none removed, and
// at each position rewritten or inserted a label-defining entry only where
// a kept source now stands, the same source. The moved sources take their
// new positions and the table is made again from the kept keys.
bool follow_reported_edits(LabelTableCache& cache, std::span<const MiInstr> list,
                           const std::vector<mi_liveness::EditRecord>& records) {
  std::vector<std::size_t>& at = cache.at;
  std::vector<std::size_t>& touched = cache.touched;
  at.clear();
  std::vector<LabelSource>& sources = cache.sources;
  bool moved = false;
  for (const LabelSource& source : sources) at.push_back(source.pos);
  for (const mi_liveness::EditRecord& r : records) {
    if (!r.removed && !r.inserted) continue;
    moved = true;
    for (std::size_t& p : at) {
      const auto q = mi_liveness::position_after(r, p);
      if (!q) return false;
      p = *q;
    }
  }
  mi_liveness::touched_positions(records, touched);
  for (const std::size_t i : touched) {
    if (i >= list.size()) return false;
    const auto it = std::lower_bound(at.begin(), at.end(), i);
    const bool kept = it != at.end() && *it == i;
    if (kept != defines_label_maybe(list[i])) return false;
    if (kept) {
      const LabelSource& source = sources[static_cast<std::size_t>(it - at.begin())];
      if (!same_source(source, source.pos, list[i])) return false;
    }
  }
  if (!moved) return true;
  place_sources(cache, at);
  return true;
}

// The kept sources found in the same order, at their positions or at
// others, as when entries before or between them went: where one moved, the
// table is made again from the kept keys at the new positions.
bool follow_moved_sources(LabelTableCache& cache, std::span<const MiInstr> list) {
  std::vector<std::size_t>& at = cache.at;
  at.clear();
  std::vector<LabelSource>& sources = cache.sources;
  bool moved = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!defines_label_maybe(list[i])) continue;
    const std::size_t k = at.size();
    if (k >= sources.size() || !same_source(sources[k], sources[k].pos, list[i])) return false;
    moved = moved || sources[k].pos != i;
    at.push_back(i);
  }
  if (at.size() != sources.size()) return false;
  if (moved) place_sources(cache, at);
  return true;
}

}  // namespace

namespace {

KindSet kinds_of(std::span<const MiInstr> list) {
  KindSet kinds;
  for (const MiInstr& mi : list) kinds.add(mi.kind);
  return kinds;
}

}  // namespace

struct ListAnalyses::Tables {
  LabelTableCache labels;
  KindSetCache kinds;
};

ListAnalyses::ListAnalyses() : tables_(std::make_unique<Tables>()) {}
ListAnalyses::~ListAnalyses() = default;

KindSet kinds_present(const RuleList& list) {
  ListAnalyses* kept = list.kept();
  if (!kept) return kinds_of(list);
  KindSetCache& cache = kept->tables().kinds;
  mi_liveness::EditJournal& journal = kept->journal;
  if (const auto* touched = cache.valid ? journal.touched_since(cache.mark, list) : nullptr) {
    for (const std::size_t i : *touched) cache.kinds.add(list[i].kind);
    if (mi_liveness::edit_checks() && !cache.kinds.covers(kinds_of(list))) {
      mi_liveness::count_edit_check_failure();
      cache.kinds = kinds_of(list);
    }
    cache.mark = journal.mark(list);
    return cache.kinds;
  }
  cache.kinds = kinds_of(list);
  cache.valid = true;
  cache.mark = journal.mark(list);
  return cache.kinds;
}

bool may_start(const RuleList& list, const StartKinds& starts, StartGates gates) {
  if (gates == StartGates::Off) return true;
  const KindSet kinds = kinds_present(list);
  return kinds.covers(starts.all) && (starts.any.empty() || kinds.meets(starts.any));
}

LabelTable::LabelTable() {
  static const std::shared_ptr<const LabelMap> empty = std::make_shared<const LabelMap>();
  map_ = empty;
}

namespace {

// The table of `list` in `cache`, followed from the one kept there or made
// afresh; `journal` holds the list's reported edits, if any.
LabelTable label_positions_in(LabelTableCache& cache, std::span<const MiInstr> list,
                              const mi_liveness::EditJournal* journal) {
  const auto mark = [&] { return journal ? journal->mark(list) : mi_liveness::EditMark{}; };
  if (cache.valid) {
    std::vector<mi_liveness::EditRecord>& records = cache.records;
    if (journal && journal->edits_since(cache.mark, list, records) && follow_reported_edits(cache, list, records)) {
      if (!mi_liveness::edit_checks() || same_sources(cache.sources, list)) {
        cache.mark = mark();
        return LabelTable(cache.map);
      }
      mi_liveness::count_edit_check_failure();
    }
    if (follow_moved_sources(cache, list)) {
      cache.mark = mark();
      return LabelTable(cache.map);
    }
  }
  cache.valid = false;
  cache.sources.clear();
  LabelMap map;
  std::size_t labels = 0;
  for (const MiInstr& mi : list) labels += defines_label_maybe(mi) ? 1 : 0;
  map.reserve(labels);
  cache.sources.reserve(labels);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Only a label or a raw line defines a label.
    if (!defines_label_maybe(list[i])) continue;
    const MiInstr& mi = list[i];
    LabelSource source{i, mi.kind, static_cast<bool>(mi.data), std::nullopt, {}, {}};
    if (mi.label) source.label = *mi.label;
    else source.raw = *mi.raw;
    if (mi.label) source.text = machine::fmt_symbol(*mi.label);
    else if (auto t = text_label(mi)) source.text = std::string(*t);
    if (!source.text.empty()) map.try_emplace(source.text, i);
    cache.sources.push_back(std::move(source));
  }
  cache.map = std::make_shared<const LabelMap>(std::move(map));
  cache.valid = true;
  cache.mark = mark();
  return LabelTable(cache.map);
}

}  // namespace

LabelTable label_positions(const RuleList& list) {
  ListAnalyses* kept = list.kept();
  if (!kept) return label_positions(static_cast<const std::vector<MiInstr>&>(list));
  return label_positions_in(kept->tables().labels, list, &kept->journal);
}

LabelTable label_positions(const std::vector<MiInstr>& list) {
  LabelTableCache fresh;
  return label_positions_in(fresh, list, nullptr);
}

const std::vector<RegSet>& LiveOnDemand::get() const {
  if (!live_)
    live_ = exact_calls_ ? mi_liveness::liveness_exact_calls(list_, exit_live_, list_.liveness())
                         : mi_liveness::liveness_at_exit(list_, exit_live_, list_.liveness());
  return *live_;
}

const LabelMap& LabelsOnDemand::get() const {
  if (!labels_) labels_ = label_positions(list_);
  return labels_->map();
}

bool successors_of(std::span<const MiInstr> list, const LabelMap& labels, std::size_t b,
                   std::array<std::size_t, 2>& out, std::size_t& count) {
  const MiInstr& mi = list[b];
  count = 0;
  if (mi.kind == K::Jmp && !mi.target) return false;
  if (mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd) return true;
  // Most entries branch nowhere: no target text to make.
  const auto bt = mi.target ? branch_target(mi) : std::nullopt;
  if (!bt) {
    // A raw line may jump anywhere: its successors are unknown.
    if (is_raw_line(mi) && mi_liveness::raw_branch_kind(*mi.raw, nullptr) != mi_liveness::RawBranch::None)
      return false;
    if (b + 1 < list.size()) out[count++] = b + 1;
    return true;
  }
  const auto at = labels.find(bt->text);
  if (at == labels.end()) return false;
  out[count++] = at->second;
  if (bt->cls != kClassBra && bt->cls != kClassJmp && b + 1 < list.size()) out[count++] = b + 1;
  return true;
}

std::optional<std::vector<std::size_t>> successors(std::span<const MiInstr> list, const LabelMap& labels,
                                                   std::size_t b) {
  std::array<std::size_t, 2> next{};
  std::size_t count = 0;
  if (!successors_of(list, labels, b, next, count)) return std::nullopt;
  return std::vector<std::size_t>(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count));
}

std::optional<Predecessors> predecessor_lists(std::span<const MiInstr> list, const LabelMap& labels) {
  const std::size_t n = list.size();
  // The successors of every position, then a count per target, then the
  // positions in ascending order within each target.
  std::vector<std::array<std::size_t, 2>> next(n);
  std::vector<std::uint8_t> counts(n, 0);
  Predecessors preds;
  preds.start_.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t count = 0;
    if (!successors_of(list, labels, i, next[i], count)) return std::nullopt;
    counts[i] = static_cast<std::uint8_t>(count);
    for (std::size_t k = 0; k < count; ++k)
      if (next[i][k] < n) ++preds.start_[next[i][k] + 1];
  }
  for (std::size_t p = 0; p < n; ++p) preds.start_[p + 1] += preds.start_[p];
  preds.flat_.resize(preds.start_[n]);
  std::vector<std::size_t> fill(preds.start_.begin(), preds.start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < counts[i]; ++k)
      if (next[i][k] < n) preds.flat_[fill[next[i][k]]++] = i;
  return preds;
}

std::optional<std::size_t> label_index(std::span<const MiInstr> list, std::string_view name) {
  // One buffer for every label compared: no text made per entry.
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].label) continue;
    text.clear();
    machine::append_symbol(text, *list[i].label);
    if (text == name) return i;
  }
  return std::nullopt;
}

Effects register_effects(const MiInstr& mi, const mi_liveness::KindEffects& kind) {
  if (is_label_only(mi)) return {};
  if (mi.kind == K::Illegal) {
    // Inline assembly that names its registers touches only those.
    if (mi.declared) return {mi.declared->writes, mi.declared->reads};
    return {mi_liveness::kOpaqueLive, mi_liveness::kOpaqueLive};
  }
  Effects e{kind.written, kind.read};
  // Arithmetic into an address register (adda, suba and their quick forms)
  // leaves the condition codes alone; only a compare sets them.
  if (mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst) && mi.kind != K::Cmp && mi.kind != K::Cmpa &&
      !mi.call_clobbers)
    e.written &= ~m680x0::kRegCcr;
  return e;
}

Effects register_effects(const MiInstr& mi) {
  if (is_label_only(mi) || mi.kind == K::Illegal) return register_effects(mi, mi_liveness::KindEffects{});
  return register_effects(mi, mi_liveness::kind_effects(mi));
}

bool touches_data_register(const MiInstr& mi, std::uint8_t n) {
  const Effects e = register_effects(mi);
  return ((e.written | e.read) >> n) & 1;
}

CcrEffects ccr_effects(InstrKind kind, const std::optional<Operand>& dst) {
  if (kind > K::Bfffo) return {4, 4, 4, 4, 4};
  if (dst && std::holds_alternative<ea::AddrReg>(*dst) && kind != K::Cmp && kind != K::Cmpa) return {0, 0, 0, 0, 0};
  switch (kind) {
    case K::Move: case K::Moveq: case K::Swap: case K::Ext: case K::And: case K::Andi: case K::Or: case K::Ori:
    case K::Eor: case K::Eori: case K::Not: case K::Mulu: case K::Muls: case K::Tst: case K::Tas: case K::Bfextu:
    case K::Bfexts: case K::Bfchg: case K::Bfclr: case K::Bfins: case K::Bfset: case K::Bftst: case K::Bfffo:
      return {0, 1, 1, 2, 2};
    case K::Add: case K::Addi: case K::Addq: case K::Addx: case K::Sub: case K::Subi: case K::Subq: case K::Subx:
    case K::Neg: case K::Negx: case K::Asl: case K::Rtr: case K::Rte:
      return {1, 1, 1, 1, 1};
    case K::Clr: return {0, 2, 3, 2, 2};
    case K::Divu: case K::Divs: return {0, 1, 1, 1, 2};
    case K::Cmp: case K::Cmpa: case K::Cmpi: case K::Cmpm: return {0, 1, 1, 1, 1};
    case K::Lsl: case K::Lsr: case K::Asr: case K::Roxl: case K::Roxr: return {1, 1, 1, 2, 1};
    case K::Rol: case K::Ror: return {0, 1, 1, 2, 1};
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg: return {0, 0, 1, 0, 0};
    case K::Abcd: case K::Sbcd: case K::Nbcd: return {1, 4, 1, 4, 1};
    case K::Chk: return {0, 1, 4, 4, 4};
    case K::Trapv: case K::Trap: case K::Stop: case K::Reset: case K::Illegal: case K::MoveSrFrom:
    case K::MoveCcrFrom: case K::MoveCcr: case K::MoveSr: case K::Moves: case K::Bkpt: case K::Movec:
      return {4, 4, 4, 4, 4};
    default: return {0, 0, 0, 0, 0};
  }
}

bool defines_nzvc(const MiInstr& mi) {
  const CcrEffects f = ccr_effects(mi.kind, mi.dst);
  const auto defined = [](std::uint8_t c) { return c >= 1 && c <= 3; };
  return defined(f.n) && defined(f.z) && defined(f.v) && defined(f.c);
}

void delete_instruction(RuleList& list, DeletedMap& deleted, std::size_t pos) {
  delete_instruction(static_cast<std::vector<MiInstr>&>(list), deleted, pos);
  if (auto* journal = list.journal()) journal->note_rewritten(pos);
}

MiInstr& rewrite_entry(RuleList& list, std::size_t pos) {
  if (auto* journal = list.journal()) journal->note_rewritten(pos);
  return list.at(pos);
}

void delete_instruction(std::vector<MiInstr>& list, DeletedMap& deleted, std::size_t pos) {
  list.at(pos) = MiInstr{};
  deleted.at(pos) = 1;
}

MiInstr& rewrite_entry(std::vector<MiInstr>& list, std::size_t pos) { return list.at(pos); }

void queue_insertion(PendingList& pending, std::size_t pos, MiInstr mi) { pending.emplace_back(pos, std::move(mi)); }

namespace {

// The compaction, its edits reported to `journal` when there is one.
void compact_entries(std::vector<MiInstr>& list, const DeletedMap& deleted, PendingList pending,
                     mi_liveness::EditJournal* journal) {
  if (deleted.size() != list.size()) throw std::logic_error("insert_pending: deleted map does not match the list");
  // Without insertions the kept entries close up in place: most families
  // queue nothing, and a fresh list of a whole function each time costs
  // more than the rules.
  if (pending.empty()) {
    // Most leave the list whole: the entries before the first deletion stay
    // where they are.
    const auto first = std::find_if(deleted.begin(), deleted.end(), [](std::uint8_t d) { return d != 0; });
    if (first == deleted.end()) return;
    std::vector<std::size_t> removed;
    std::size_t kept = static_cast<std::size_t>(first - deleted.begin());
    for (std::size_t i = kept; i < list.size(); ++i) {
      if (deleted[i]) {
        removed.push_back(i);
        continue;
      }
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    if (journal) journal->note_removed(std::move(removed));
    return;
  }
  // Stable: instructions queued at one position keep their queue order.
  std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MiInstr> out;
  out.reserve(list.size() + pending.size());
  // Reported as the deletions closing up, then the insertions into the
  // shorter list.
  std::vector<std::size_t> removed, inserted;
  std::size_t next = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!deleted[i]) out.push_back(std::move(list[i]));
    else removed.push_back(i);
    for (; next < pending.size() && pending[next].first == i; ++next) {
      inserted.push_back(out.size());
      out.push_back(std::move(pending[next].second));
    }
  }
  // A position past the end is an internal fault of the rule that queued it.
  if (next != pending.size()) throw std::logic_error("insert_pending: insertion outside the list");
  list = std::move(out);
  if (!journal) return;
  if (!removed.empty()) journal->note_removed(std::move(removed));
  journal->note_inserted(std::move(inserted));
}

}  // namespace

void insert_pending(RuleList& list, const DeletedMap& deleted, PendingList pending) {
  compact_entries(list, deleted, std::move(pending), list.journal());
}

void insert_pending(std::vector<MiInstr>& list, const DeletedMap& deleted, PendingList pending) {
  compact_entries(list, deleted, std::move(pending), nullptr);
}

}  // namespace cc_core::mi_peephole
