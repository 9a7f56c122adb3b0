// Target resolution: binding each relaxation candidate to the position on
// the tape that its operand names, in source order.
//
// A name means what it meant where the instruction stands: the last label
// or definition of that name recorded before the instruction (pool marks
// order them), not only the final symbol-table value, so SET symbols that
// are redefined around a branch bind correctly. A candidate bound to a
// position follows the layout as forms grow; one whose value turns out to
// be a constant gets its form derived from that value instead.
//
// A weak symbol may be replaced at link time, so a reference to one is
// never bound locally: it is treated like an external reference.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <boost/unordered/unordered_flat_map.hpp>

#include "asm-core/relax.hpp"
#include "asm-core/tape.hpp"

namespace asm_core::tape {
namespace {

constexpr std::int64_t kNone = -1;

std::string fragment_name(std::string_view pool, const NameSpan& span) {
  if (span.present != 1) return {};
  if (std::uint64_t{span.start} + span.length > pool.size()) return {};
  return pool_text(pool, span.start, span.length);
}

bool is_external(const SymbolTable& t, std::string_view name, const SymbolEntry& e) {
  return e.section.kind == SymbolSection::External || e.weak || symbol::is_extern(t, name);
}

bool is_plain_absolute(const SymbolTable& t, std::string_view name, const SymbolEntry& e) {
  return e.section.is_absolute() && !is_external(t, name, e);
}

bool same_section(const SymbolSection& a, const SymbolSection& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == SymbolSection::Extra) return a.index == b.index;
  if (a.kind == SymbolSection::External) return a.aux == b.aux;
  return true;
}

std::optional<SectionKey> key_of_section(const SymbolSection& s) {
  if (s.kind <= SymbolSection::Extra) return SectionKey{static_cast<std::int16_t>(s.kind), s.index};
  return std::nullopt;
}

std::uint32_t last_form(const relax::RelaxFamily& f) {
  return f.forms.empty() ? 0 : static_cast<std::uint32_t>(f.forms.size() - 1);
}

std::uint32_t fitting_or_last(const relax::RelaxFamily& f, std::int64_t v) {
  const auto [found, form] = relax::first_fitting_form(f, v);
  return found ? form : static_cast<std::uint32_t>(f.forms.size()) - (f.forms.empty() ? 0 : 1);
}

std::int64_t sval(const SymbolEntry& e) {
  return e.value;
}

using AddressMap = boost::unordered_flat_map<std::uint64_t, std::pair<std::uint32_t, std::int64_t>>;

struct Interval {
  std::uint32_t start, size, run, index;
};

struct KeptTables {
  AddressMap address_map;
  std::vector<std::vector<Interval>> intervals;
};

// Above this the interval lists' storage is not kept for the next tape.
constexpr std::size_t kKeptIntervalBytes = std::size_t{64} << 10;

KeptTables& kept_tables() {
  thread_local KeptTables tables;
  return tables;
}

struct Resolver {
  LayoutTape& tape;
  std::string_view fpool;
  const SymbolTable& symbols;
  std::span<const NumericLabelRecord> numeric;
  bool gas;
  bool raw;

  std::vector<std::uint32_t> run_totals;
  // The tables are the thread's, kept from one resolution to the next
  // (emptied first): the run ends by address, the items by start.
  AddressMap& address_map;
  std::vector<std::vector<Interval>>& intervals;  // per byte key
  std::span<const TapeLabel> labels;
  std::vector<std::string> label_names;
  std::vector<std::string> equate_names;
  // Per name, its labels (and definitions) as a chain from the last
  // recorded to the first: `prev` links each entry to the one before it
  // of the same name.
  struct Chain {
    std::uint32_t last = 0, first = 0;
  };
  boost::unordered_flat_map<std::string_view, Chain> label_chain, equate_chain;
  std::vector<std::int64_t> label_prev, equate_prev;
  // Per label number and byte key, the numeric labels (none of the fifth
  // kind) in definition order, and whether their addresses never fall
  // along it: then the first above an address and the last at or below it
  // are found by bisection.
  struct NumericList {
    std::vector<std::uint32_t> records;
    bool ascending = true;
  };
  boost::unordered_flat_map<std::uint64_t, NumericList> numeric_lists;

  static std::uint64_t numeric_key(std::uint32_t number, std::uint8_t k) {
    return (std::uint64_t{number} << 8) | k;
  }

  void build_numeric_lists() {
    for (std::uint32_t i = 0; i < numeric.size(); ++i) {
      const NumericLabelRecord& n = numeric[i];
      if (n.fifth) continue;
      NumericList& list = numeric_lists[numeric_key(n.number, dest_key(n.key))];
      if (!list.records.empty() && numeric[list.records.back()].address > n.address)
        list.ascending = false;
      list.records.push_back(i);
    }
  }

  // The first label of the list above `address` (forward), or the last at
  // or below it (backward), in definition order.
  const NumericLabelRecord* find_numeric(std::uint32_t number, std::uint8_t k,
                                         std::uint32_t address, bool forward) const {
    const auto it = numeric_lists.find(numeric_key(number, k));
    if (it == numeric_lists.end()) return nullptr;
    const std::vector<std::uint32_t>& list = it->second.records;
    if (it->second.ascending) {
      const auto above = std::upper_bound(
          list.begin(), list.end(), address,
          [&](std::uint32_t a, std::uint32_t r) { return a < numeric[r].address; });
      if (forward) return above == list.end() ? nullptr : &numeric[*above];
      return above == list.begin() ? nullptr : &numeric[*(above - 1)];
    }
    if (forward) {
      for (const std::uint32_t r : list)
        if (numeric[r].address > address) return &numeric[r];
    } else {
      for (std::size_t j = list.size(); j-- > 0;)
        if (numeric[list[j]].address <= address) return &numeric[list[j]];
    }
    return nullptr;
  }

  static void link(const std::vector<std::string>& names,
                   boost::unordered_flat_map<std::string_view, Chain>& chain,
                   std::vector<std::int64_t>& prev) {
    prev.assign(names.size(), kNone);
    chain.reserve(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      auto [it, fresh] = chain.try_emplace(names[i], Chain{i, i});
      if (!fresh) {
        prev[i] = it->second.last;
        it->second.last = i;
      }
    }
  }

  static std::uint64_t map_key(std::uint8_t k, std::uint32_t address) {
    return (std::uint64_t{k} << 32) | address;
  }

  // The run ends and the interval lists are made when first needed: most
  // candidates bind through their label's own item.
  bool have_run_ends = false, have_intervals = false;

  // Per byte key and address, the last run ending there.
  void build_run_ends() {
    have_run_ends = true;
    run_totals.assign(tape.runs.size(), 0);
    for (const TapeItem& it : tape.items) {
      if (it.run >= run_totals.size()) internal_failure("target resolution: item run outside");
      run_totals[it.run] += it.recorded_size;
    }
    address_map.clear();
    address_map.reserve(tape.runs.size());
    for (std::uint32_t r = 0; r < tape.runs.size(); ++r) {
      const SectionRun& run = tape.runs[r];
      address_map[map_key(dest_key(run.key), run.start + run_totals[r])] = {r, kNone};
    }
  }

  // Per byte key, the items ordered by start and then by tape order. The
  // probe pass mostly records them in that order already.
  void build_intervals() {
    have_intervals = true;
    intervals.resize(256);
    std::array<std::uint32_t, 256> count{};
    for (const TapeItem& it : tape.items) ++count[dest_key(it.key)];
    for (std::size_t k = 0; k < 256; ++k) {
      intervals[k].clear();
      intervals[k].reserve(count[k]);
    }
    for (std::size_t i = 0; i < tape.items.size(); ++i) {
      const TapeItem& it = tape.items[i];
      intervals[dest_key(it.key)].push_back(
          {it.start, it.recorded_size, it.run, static_cast<std::uint32_t>(i)});
    }
    const auto before = [](const Interval& a, const Interval& b) {
      return a.start != b.start ? a.start < b.start : a.index < b.index;
    };
    for (auto& list : intervals)
      if (!std::is_sorted(list.begin(), list.end(), before))
        std::stable_sort(list.begin(), list.end(), before);
  }

  // What an address of a byte key names: the last run ending there, else
  // the last item starting there, as (run, item or kNone).
  std::optional<std::pair<std::uint32_t, std::int64_t>> find_address(std::uint8_t k,
                                                                     std::uint32_t address) {
    if (!have_run_ends) build_run_ends();
    if (auto it = address_map.find(map_key(k, address)); it != address_map.end()) return it->second;
    if (!have_intervals) build_intervals();
    const auto& list = intervals[k];
    const auto above =
        std::upper_bound(list.begin(), list.end(), address,
                         [](std::uint32_t v, const Interval& iv) { return v < iv.start; });
    if (above == list.begin() || (above - 1)->start != address) return std::nullopt;
    return std::pair{(above - 1)->run, static_cast<std::int64_t>((above - 1)->index)};
  }

  void build() {
    for (const TapeItem& it : tape.items)
      if (it.run >= tape.runs.size()) internal_failure("target resolution: item run outside");
    labels = labels_this_pass(tape);
    for (const TapeLabel& l : labels) label_names.push_back(label_name(tape, l));
    for (const TapeEquate& e : tape.equates) equate_names.push_back(equate_name(tape, e));
    link(label_names, label_chain, label_prev);
    link(equate_names, equate_chain, equate_prev);
    build_numeric_lists();
  }

  void bind(StagedFragment& f, std::uint32_t run, std::uint32_t item) {
    f.candidate_kind = 1;
    f.target_run = run;
    f.target_item = item;
  }

  // Binding through a recorded position.
  void bind_position(StagedFragment& f, std::uint32_t run, std::uint32_t k, std::uint32_t v,
                     SectionKey key) {
    if (run >= tape.runs.size()) internal_failure("target resolution: run outside the run list");
    if (k < tape.items.size()) {
      const TapeItem& it = tape.items[k];
      if (dest_key(it.key) == dest_key(key) && it.start == v && it.run == run) {
        bind(f, run, k);
        return;
      }
    }
    bind(f, run, kRunEnd);
  }

  bool bind_address(StagedFragment& f, SectionKey key, std::uint32_t address) {
    const auto found = find_address(dest_key(key), address);
    if (!found) return false;
    bind(f, found->first,
         found->second == kNone ? kRunEnd : static_cast<std::uint32_t>(found->second));
    return true;
  }

  std::int64_t last_equate_before(std::string_view name, std::uint32_t mark) const {
    auto c = equate_chain.find(name);
    if (c == equate_chain.end()) return kNone;
    for (std::int64_t i = c->second.last; i != kNone; i = equate_prev[i])
      if (tape.equates[i].order1 < mark) return i;
    return kNone;
  }
  std::int64_t last_label_before(std::string_view name, std::uint32_t mark) const {
    auto c = label_chain.find(name);
    if (c == label_chain.end()) return kNone;
    for (std::int64_t i = c->second.last; i != kNone; i = label_prev[i])
      if (labels[i].name_pos < mark) return i;
    return kNone;
  }
  std::int64_t first_label(std::string_view name) const {
    auto c = label_chain.find(name);
    return c == label_chain.end() ? kNone : static_cast<std::int64_t>(c->second.first);
  }

  // What a name means before a mark: a label (>= 0 in .label), a
  // definition, or neither.
  struct Meaning {
    std::int64_t label = kNone, equate = kNone;
  };
  Meaning meaning(std::string_view name, std::uint32_t mark) const {
    Meaning m;
    const std::int64_t d = last_equate_before(name, mark);
    const std::int64_t l = last_label_before(name, mark);
    if (d != kNone && l != kNone) {
      if (tape.equates[d].order1 < labels[l].name_pos)
        m.label = l;
      else
        m.equate = d;
    } else {
      m.label = l;
      m.equate = d;
    }
    return m;
  }

  std::optional<SectionKey> symbol_key(std::string_view name) const {
    return entry_key(name, symbol::lookup(symbols, name));
  }
  std::optional<SectionKey> entry_key(std::string_view name, const SymbolEntry* e) const {
    if (!e || is_external(symbols, name, *e)) return std::nullopt;
    return key_of_section(e->section);
  }

  std::string term_name(const EquateTerm& t) const {
    return pool_text(tape.pool, t.run_or_name, t.value_or_len);
  }

  // The section a name stands in where it is used; none when unresolved
  // or absolute.
  std::optional<SectionKey> key_of_name(std::string_view name, const Meaning& m) const {
    if (m.label != kNone) return labels[m.label].key;
    if (m.equate == kNone) return symbol_key(name);
    std::vector<char> seen(tape.equates.size(), 0);
    std::int64_t d = m.equate;
    for (;;) {
      if (seen[d]) return std::nullopt;
      seen[d] = 1;
      const TapeEquate& e = tape.equates[d];
      if (e.a.is_position()) return e.a.key();
      if (!e.a.is_name()) return std::nullopt;
      const std::string next = term_name(e.a);
      const Meaning n = meaning(next, e.order1);
      if (n.label != kNone) return labels[n.label].key;
      if (n.equate == kNone) return symbol_key(next);
      d = n.equate;
    }
  }

  bool bind_first_label_at(StagedFragment& f, std::string_view name, std::uint32_t value) {
    const std::int64_t l = first_label(name);
    if (l == kNone) return false;
    const TapeLabel& lab = labels[l];
    if (lab.item_index >= tape.items.size()) return false;
    const TapeItem& it = tape.items[lab.item_index];
    if (it.run != lab.run || it.start != value) return false;
    bind(f, lab.run, lab.item_index);
    return true;
  }

  // Follows a definition chain of plain aliases (multiplier 1, one term)
  // to a position or a symbol and binds there.
  bool bind_through_equate(StagedFragment& f, std::int64_t d, SectionKey fkey) {
    std::vector<char> seen(tape.equates.size(), 0);
    std::int32_t chain = 0;
    for (;;) {
      if (seen[d]) return false;
      seen[d] = 1;
      const TapeEquate& e = tape.equates[d];
      if (e.mul_a != 1 || e.b.kind != SectionKey::kNoTerm) return false;
      chain += e.addend;
      if (e.a.is_position()) {
        if (!(e.a.key() == fkey)) return false;
        const std::uint32_t k = e.a.item_index;
        const bool item_start =
            k < tape.items.size() && dest_key(tape.items[k].key) == dest_key(e.a.key()) &&
            tape.items[k].start == e.a.value_or_len && tape.items[k].run == e.a.run_or_name;
        if (item_start) {
          bind(f, e.a.run_or_name, k);
        } else if (!bind_address(f, e.a.key(), e.a.value_or_len)) {
          return false;
        }
        f.addend += chain;
        return true;
      }
      if (!e.a.is_name()) return false;
      const std::string next = term_name(e.a);
      const Meaning n = meaning(next, e.order1);
      if (n.equate != kNone) {
        d = n.equate;
        continue;
      }
      const SymbolEntry* s = symbol::lookup(symbols, next);
      if (!s || is_external(symbols, next, *s)) return false;
      const auto sk = key_of_section(s->section);
      if (!sk || !(*sk == fkey)) return false;
      const auto value = static_cast<std::uint32_t>(s->value);
      if (!bind_first_label_at(f, next, value) && !bind_address(f, fkey, value)) return false;
      f.addend += chain;
      return true;
    }
  }

  void resolve_constant_other(StagedFragment& f, std::string_view name) {
    const relax::RelaxFamily& fam = *f.family;
    const SymbolEntry* e = symbol::lookup(symbols, name);
    if (f.far_when_placed && (!e || !e->has_value || !is_plain_absolute(symbols, name, *e))) {
      // A J-form to a name the linker places (undefined, only declared,
      // external, weak or in another section) takes its far form, whatever
      // pass 1 wrote before it knew.
      f.derived_form = f.highest_form = last_form(fam);
      return;
    }
    if (!e || !is_plain_absolute(symbols, name, *e)) {
      if (fam.name == "BRANCH_68000") {
        // A branch to a name the linker places is written with a
        // relocation: short when written short, else the word form. A
        // name never declared is taken as an external the same way.
        f.derived_form = f.lowest_form = f.highest_form = f.short_written ? 0 : 1;
        return;
      }
      f.derived_form = f.encoder_form;
      return;
    }
    const std::int64_t v = sval(*e) + f.addend;
    if (fam.name == "ABS_TO_PCREL") {
      // A defined number that fits a word is written short, as pass 2
      // writes it, unless written long (or, where a PC-relative form is
      // allowed, kept as the encoder wrote it); a name declared but defined
      // nowhere is the linker's, and long.
      const bool number = e->has_value && f.absolute_selects_form && (f.absolute_only || !f.keep);
      f.derived_form = number ? fitting_or_last(fam, v) : f.encoder_form;
    } else if (fam.name == "BRANCH_68000" || fam.name == "JMP_TO_BRANCH" || fam.name == "JSR_TO_BSR") {
      std::uint32_t form =
          (f.absolute_selects_form && v >= -32768 && v <= 32767) ? 1 : f.encoder_form;
      if (f.lowest_form > f.highest_form)
        internal_failure("target resolution: lowest form above highest");
      f.derived_form = std::clamp(form, f.lowest_form, f.highest_form);
    } else if (fam.name == "PCIDX_BRIEF_LONG" || fam.name == "PCIDX_BRIEF_WORD_LONG") {
      // A number on the PC is the displacement itself: its form follows it.
      f.derived_form = fitting_or_last(fam, v);
    } else {
      f.derived_form = f.encoder_form;
    }
  }

  void resolve_name(TapeItem& item, std::string_view name) {
    StagedFragment& f = fragment_of(tape, item);
    const SectionKey fkey{static_cast<std::int16_t>(f.key_kind), f.key_index};
    const Meaning m = meaning(name, f.pool_mark);
    const SymbolEntry* entry = symbol::lookup(symbols, name);
    const bool weak = entry && entry->weak;
    // A name without a label or definition before it stands where its
    // symbol does, which the entry at hand tells.
    const bool plain = m.label == kNone && m.equate == kNone;
    const auto key = weak ? std::nullopt : plain ? entry_key(name, entry) : key_of_name(name, m);
    if (!key || dest_key(*key) != dest_key(fkey)) {
      resolve_constant_other(f, name);
      return;
    }
    f.fixed_target = m.label != kNone ? labels[m.label].value
                                      : (entry ? static_cast<std::uint32_t>(entry->value) : 0);
    const std::string_view fam = f.family->name;
    if (fam == "ABS_TO_PCREL" && gas && entry && entry->global) {
      // GNU syntax keeps a reference to a global name absolute, also when
      // the name was declared global after the reference.
      f.derived_form = f.lowest_form = f.highest_form;
      return;
    }
    if (fam == "JSR_TO_BSR" || fam == "BRANCH_68000" || fam == "JMP_TO_BRANCH" ||
        fam == "JCC_TO_JUMP" || (fam == "BRANCH_68020" && f.far_when_placed)) {
      const bool global_gas = gas && entry && entry->global;
      const bool declared = symbol::is_extern(symbols, name);
      if (f.lowest_form < f.highest_form && f.encoder_form != 0 && !f.restricted &&
          (global_gas || declared))
        f.lowest_form = std::max<std::uint32_t>(f.lowest_form, 1);
      if (f.lowest_form < f.highest_form && !raw && f.restricted && (global_gas || declared)) {
        f.derived_form = f.lowest_form = f.highest_form = f.encoder_form = 0;
        return;
      }
    }
    if (fam == "ABS_TO_PCREL" && f.absolute_only &&
        (m.label != kNone || (plain && entry && entry->has_value && !is_plain_absolute(symbols, name, *entry)))) {
      // A label of this section is an address the linker places: where no
      // PC-relative form is allowed its absolute form is the long one, with
      // a relocation, whatever the distance.
      f.derived_form = f.lowest_form = f.highest_form;
      return;
    }
    if (m.label != kNone) {
      const TapeLabel& l = labels[m.label];
      bind_position(f, l.run, l.item_index, l.value, l.key);
      return;
    }
    if (m.equate != kNone && bind_through_equate(f, m.equate, fkey)) return;
    if (bind_first_label_at(f, name, f.fixed_target)) return;
    bind_address(f, fkey, f.fixed_target);
  }

  void resolve_numeric(TapeItem& item) {
    StagedFragment& f = fragment_of(tape, item);
    const SectionKey fkey{static_cast<std::int16_t>(f.key_kind), f.key_index};
    if (f.operand_tag == 2) {
      if (f.plain_number) return;
      if (bind_address(f, fkey, f.fixed_target)) return;
      if (!have_intervals) build_intervals();
      const auto& list = intervals[dest_key(fkey)];
      auto it = std::upper_bound(list.begin(), list.end(), f.fixed_target,
                                 [](std::uint32_t v, const Interval& iv) { return v < iv.start; });
      while (it != list.begin()) {
        --it;
        if (it->size == 0) continue;
        if (f.fixed_target < it->start + it->size) {
          f.addend += static_cast<std::int32_t>(f.fixed_target - it->start);
          bind(f, it->run, it->index);
        }
        return;
      }
      return;
    }
    const std::uint8_t fk = dest_key(fkey);
    const NumericLabelRecord* found =
        find_numeric(f.numeric_label, fk, item.start, f.operand_tag == 1);
    if (!found) return;
    f.fixed_target = found->address;
    const std::uint32_t k = found->item_index;
    if (k < tape.items.size() && dest_key(tape.items[k].key) == fk &&
        tape.items[k].start == found->address) {
      bind(f, tape.items[k].run, k);
      return;
    }
    bind_address(f, fkey, found->address);
  }

  void resolve_item(TapeItem& item) {
    StagedFragment& f = fragment_of(tape, item);
    if (f.family == nullptr) return;
    // Nothing is bound before resolution: a candidate's value starts as
    // the number it carries.
    f.candidate_kind = 0;
    if (f.name_a.present != 1) {
      resolve_numeric(item);
      return;
    }
    const std::string a = fragment_name(fpool, f.name_a);
    if (f.is_expression || f.family->name == "MOVEM_POSTINC_SPLIT") {
      derive_constant_form(f, a, fpool, symbols);
      return;
    }
    if (f.name_b.present == 1) {
      const std::string b = fragment_name(fpool, f.name_b);
      const SymbolEntry* ea = symbol::lookup(symbols, a);
      const SymbolEntry* eb = symbol::lookup(symbols, b);
      if (ea && eb && same_section(ea->section, eb->section) && !is_external(symbols, a, *ea) &&
          !is_external(symbols, b, *eb)) {
        f.fixed_target = static_cast<std::uint32_t>(ea->value) +
                         static_cast<std::uint32_t>(f.addend) -
                         static_cast<std::uint32_t>(eb->value);
        f.addend = 0;
        f.name_a.present = 0;
        f.name_b.present = 0;
      } else {
        f.derived_form = f.encoder_form;
      }
      return;
    }
    std::string target = a;
    if (f.name_c.present == 1) {
      const std::string c = fragment_name(fpool, f.name_c);
      const SymbolEntry* ea = symbol::lookup(symbols, a);
      const SymbolEntry* ec = symbol::lookup(symbols, c);
      if (!ea || !ec) {
        f.derived_form = f.encoder_form;
        return;
      }
      const bool a_abs = is_plain_absolute(symbols, a, *ea);
      const bool c_abs = is_plain_absolute(symbols, c, *ec);
      const bool a_sec = !ea->section.is_absolute() && !is_external(symbols, a, *ea);
      const bool c_sec = !ec->section.is_absolute() && !is_external(symbols, c, *ec);
      if (a_abs && c_abs && !f.keep && f.absolute_selects_form) {
        f.derived_form = fitting_or_last(*f.family, sval(*ea) + f.addend + sval(*ec));
        return;
      }
      if (a_abs && c_sec) {
        f.addend += ea->value;
        f.name_a = f.name_c;
        f.name_c.present = 0;
        target = c;
      } else if (a_sec && c_abs) {
        f.addend += ec->value;
        f.name_c.present = 0;
      } else {
        f.derived_form = f.encoder_form;
        return;
      }
    }
    resolve_name(item, target);
  }
};

}  // namespace

void resolve_targets(LayoutTape& tape, std::string_view fragment_pool, const SymbolTable& symbols,
                     std::span<const NumericLabelRecord> numeric_labels, bool gas,
                     bool raw_flat_image) {
  KeptTables& kept = kept_tables();
  Resolver r{.tape = tape,
             .fpool = fragment_pool,
             .symbols = symbols,
             .numeric = numeric_labels,
             .gas = gas,
             .raw = raw_flat_image,
             .run_totals = {},
             .address_map = kept.address_map,
             .intervals = kept.intervals,
             .labels = {},
             .label_names = {},
             .equate_names = {},
             .label_chain = {},
             .equate_chain = {},
             .label_prev = {},
             .equate_prev = {},
             .numeric_lists = {}};
  r.build();
  for (TapeItem& item : tape.items)
    if (item.is_candidate()) r.resolve_item(item);
  // The interval lists of a large tape go back to the allocator: kept,
  // they would stay beside the sections through the rest of the round.
  std::size_t kept_bytes = 0;
  for (const std::vector<Interval>& list : kept.intervals)
    kept_bytes += list.capacity() * sizeof(Interval);
  if (kept_bytes > kKeptIntervalBytes) kept.intervals = {};
}

void derive_constant_form(StagedFragment& f, std::string_view name, std::string_view fragment_pool,
                          const SymbolTable& symbols) {
  if (f.family == nullptr) return;
  const relax::RelaxFamily& fam = *f.family;
  if (fam.name == "MOVEM_POSTINC_SPLIT") {
    const SymbolEntry* e = symbol::lookup(symbols, name);
    if (e && is_plain_absolute(symbols, name, *e)) {
      const std::uint32_t j =
          static_cast<std::uint32_t>(e->value) + static_cast<std::uint32_t>(f.addend);
      const std::uint32_t low = j & 0xFFFF;
      const int bits = std::popcount(low);
      if (low != 0 && bits <= 2 && (j & 0xFF) == 0) {
        f.derived_form = bits == 1 ? 0 : 1;
        return;
      }
    }
    f.derived_form = f.recorded_form;
    return;
  }
  std::optional<std::int64_t> g;
  const SymbolEntry* ea = symbol::lookup(symbols, name);
  if (f.name_b.present == 1) {
    const std::string b = fragment_name(fragment_pool, f.name_b);
    const SymbolEntry* eb = symbol::lookup(symbols, b);
    if (ea && f.name_c.present != 1 && eb && same_section(ea->section, eb->section) &&
        !is_external(symbols, name, *ea) && !is_external(symbols, b, *eb)) {
      if (f.scaled) {
        if (ea->section.is_absolute() && eb->section.is_absolute())
          g = std::int64_t{f.multiplier} * sval(*ea) * sval(*eb);
      } else {
        g = sval(*ea) - sval(*eb);
      }
    }
  } else if (f.name_c.present == 1) {
    const std::string c = fragment_name(fragment_pool, f.name_c);
    const SymbolEntry* ec = symbol::lookup(symbols, c);
    if (ea && is_plain_absolute(symbols, name, *ea) && ec && is_plain_absolute(symbols, c, *ec))
      g = sval(*ea) + sval(*ec);
  } else if (ea && is_plain_absolute(symbols, name, *ea)) {
    std::int64_t v = (f.scaled ? std::int64_t{f.multiplier} : 1) * sval(*ea) + f.second_addend;
    if (f.divisor != 1) {
      if (f.divisor == 0) internal_failure("constant form: divisor 0");
      v /= f.divisor;
    }
    g = v;
  }
  if (!g) {
    f.derived_form = f.recorded_form;
    return;
  }
  if (f.take_last_form) {
    f.derived_form = last_form(fam);
    return;
  }
  const auto [found, form] = relax::first_fitting_form(fam, *g + f.addend);
  f.derived_form = found ? form : f.recorded_form;
}

bool rederive_constant_forms(LayoutTape& tape, std::string_view fragment_pool,
                             const SymbolTable& symbols) {
  bool changed = false;
  for (StagedFragment& f : tape.fragments) {
    if (!f.is_expression || f.name_a.present != 1) continue;
    const std::uint32_t before = f.derived_form;
    derive_constant_form(f, fragment_name(fragment_pool, f.name_a), fragment_pool, symbols);
    if (f.derived_form != before) changed = true;
  }
  return changed;
}

}  // namespace asm_core::tape
