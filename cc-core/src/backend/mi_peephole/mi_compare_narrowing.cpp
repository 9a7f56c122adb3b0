// Long compares that a word or byte compare answers the same: a register
// whose upper bits the known-width analysis shows zero or a sign copy, and
// the counter of a loop that starts at a small constant and counts up by a
// few to a bound below the word range.
#include "backend/mi_knownwidth/mi_knownwidth.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;
using mi_knownwidth::Width;

namespace {

struct Compare {
  std::uint8_t dn;
  std::uint32_t k;
  bool is_test;
};

std::optional<Compare> long_compare(const MiInstr& mi) {
  if (mi.size != MiSize::Long) return std::nullopt;
  if (mi.kind == K::Tst) {
    const auto n = mi.dst ? (mi.src ? std::nullopt : data_register_of(mi.dst)) : data_register_of(mi.src);
    if (!n) return std::nullopt;
    return Compare{*n, 0, true};
  }
  if (mi.kind != K::Cmpi || !mi.src) return std::nullopt;
  const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
  const auto n = data_register_of(mi.dst);
  if (!imm || !n) return std::nullopt;
  return Compare{*n, imm->value, false};
}

std::optional<MiSize> narrowed_size(Width w, const Compare& c) {
  const std::uint32_t k = c.k;
  const auto s = static_cast<std::int32_t>(k);
  const bool sext_word = s == static_cast<std::int16_t>(k & 0xffff);
  const bool sext_byte = s == static_cast<std::int8_t>(k & 0xff);
  switch (w) {
    case Width::ZextWord:
      if (c.is_test || k < 65536) return MiSize::Word;
      return std::nullopt;
    case Width::SextWord:
      if (c.is_test || sext_word) return MiSize::Word;
      return std::nullopt;
    case Width::ZextByte:
      if (c.is_test || k < 256) return MiSize::Byte;
      if (k < 65536) return MiSize::Word;
      return std::nullopt;
    case Width::SextByte:
      if (c.is_test || sext_byte) return MiSize::Byte;
      if (sext_word) return MiSize::Word;
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool is_raw_or_call(const MiInstr& mi) {
  return mi.raw || mi.data || mi.kind == K::Bsr || mi.kind == K::Jsr || mi.kind == K::Illegal;
}

bool writes_data_register(const MiInstr& mi, std::uint8_t n) {
  return (register_effects(mi).written & m680x0::reg_d(n)) != 0;
}

}  // namespace

void narrow_known_width_compares(RuleList& list) {
  // Found on the list as it stands, then applied: a narrowed compare is no
  // different writer of the flags for the consumers of another. The widths
  // and labels are taken at the first long compare.
  std::optional<mi_knownwidth::KnownWidths> widths;
  std::optional<LabelTable> labels;
  std::vector<std::pair<std::size_t, MiSize>> found;
  for (std::size_t p = 0; p < list.size() && (!widths || p < widths->before.size()); ++p) {
    const auto c = long_compare(list[p]);
    if (!c) continue;
    if (!widths) {
      widths = mi_knownwidth::run(list);
      labels = label_positions(list);
      if (p >= widths->before.size()) break;
    }
    const Width w = widths->before[p][c->dn];
    const auto size = narrowed_size(w, *c);
    if (!size) continue;
    if (!flags_dead_on_all_paths(list, *labels, p, static_cast<int>(w))) continue;
    found.emplace_back(p, *size);
  }
  for (const auto& [p, size] : found) {
    MiInstr& mi = list[p];
    note_rewritten(list, p);
    mi.size = size;
    if (mi.kind == K::Cmpi) {
      const std::uint32_t k = std::get<ea::Immediate>(*mi.src).value;
      mi.src = ea::Immediate{size == MiSize::Byte ? (k & 0xffu) : (k & 0xffffu)};
    }
  }
}

// Every narrowing is of a cmpi.
constexpr StartKinds kCounterCompareStarts{{K::Cmpi}, {}};

void narrow_loop_counter_compares(RuleList& list) {
  // Taken at the first compare closing a loop, before any is narrowed.
  std::optional<LabelTable> label_map;
  std::optional<LabelUses> label_uses;
  constexpr KindSet kStarts{K::Cmpi};
  for (std::size_t c = next_of_kind(list, 0, kStarts); c < list.size(); c = next_of_kind(list, c + 1, kStarts)) {
    MiInstr& cmp = list[c];
    if (cmp.kind != K::Cmpi || cmp.size != MiSize::Long || !cmp.src) continue;
    const auto* imm = std::get_if<ea::Immediate>(&*cmp.src);
    const auto dn = data_register_of(cmp.dst);
    if (!imm || !dn || imm->value > 32759) continue;
    const std::uint32_t bound = imm->value;
    // The back branch, on an unsigned or signed "below or at".
    std::size_t b = c + 1;
    while (b < list.size() && is_blank_entry(list[b])) ++b;
    if (b >= list.size() || list[b].label) continue;
    const auto bt = branch_target(list[b]);
    if (!bt || (bt->cls != 3 && bt->cls != 5 && bt->cls != 13 && bt->cls != 15)) continue;
    if (!label_map) {
      label_map = label_positions(list);
      label_uses.emplace(list);
    }
    const LabelMap& labels = *label_map;
    const LabelUses& uses = *label_uses;
    const auto at = labels.find(bt->text);
    if (at == labels.end() || at->second >= c) continue;
    const std::size_t l = at->second;
    if (!list[l].label || machine::fmt_symbol(*list[l].label) != bt->text) continue;
    if (uses.referenced_beyond(bt->text, 1)) continue;
    // One step of the counter by 1 to 8 in the body, on a straight line.
    std::optional<std::size_t> step;
    bool ok = true;
    for (std::size_t i = l + 1; i < c && ok; ++i) {
      const MiInstr& mi = list[i];
      if (is_blank_entry(mi)) continue;
      if (mi.label && uses.referenced(*mi.label)) ok = false;
      else if (mi.target || is_raw_or_call(mi)) ok = false;
      else if (!is_label_only(mi) && writes_data_register(mi, *dn)) {
        if (step) {
          ok = false;
        } else {
          const auto* k = mi.src ? std::get_if<ea::Immediate>(&*mi.src) : nullptr;
          ok = (mi.kind == K::Addq || mi.kind == K::Add) && mi.size == MiSize::Long && k && k->value >= 1 &&
               k->value <= 8 && data_register_of(mi.dst) == dn;
          step = i;
        }
      }
    }
    if (!ok || !step) continue;
    // The value on entry: a small constant loaded before the loop, with only
    // labels that nothing enters through between it and the loop.
    std::optional<std::uint32_t> start;
    for (std::size_t i = l; i-- > 0;) {
      const MiInstr& mi = list[i];
      if (is_blank_entry(mi)) continue;
      if (mi.label && uses.referenced(*mi.label)) break;
      if (is_label_only(mi)) continue;
      if (mi.raw || mi.data || mi.kind == K::Illegal) break;
      if (!writes_data_register(mi, *dn)) continue;
      if (data_register_of(mi.dst) == dn && mi.src) {
        if (const auto* v = std::get_if<ea::Immediate>(&*mi.src);
            v && (mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long)) && v->value < 32768)
          start = v->value;
      } else if (mi.kind == K::Clr && data_register_of(mi.dst) == dn && (!mi.size || mi.size == MiSize::Long)) {
        start = 0;
      }
      break;
    }
    if (!start || *start > bound) continue;
    if (!flags_dead_on_all_paths(list, labels, c, 1)) continue;
    note_rewritten(list, c);
    cmp.size = MiSize::Word;
  }
}

}  // namespace cc_core::mi_peephole
