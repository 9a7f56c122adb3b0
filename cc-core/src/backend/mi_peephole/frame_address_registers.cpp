// An address register that only names a frame slot: lea d(a5),An and then
// (An) or e(An). The uses address the slot relative to A5 and the lea goes.
// All candidates are staged on one copy of the list, written back once.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `word` in `text` with no letter or digit on either side.
bool contains_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool left = at == 0 || !is_alnum(text[at - 1]);
    const std::size_t end = at + word.size();
    if (left && (end >= text.size() || !is_alnum(text[end]))) return true;
  }
  return false;
}

enum class Outcome : std::uint8_t { Unchanged, Rewritten, Impossible };

struct Rebased {
  Outcome outcome = Outcome::Unchanged;
  MiInstr instr;
  int cost = 0;  // extension words the rewrite adds
};

bool fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

// One operand on An rebased on A5: (An) and d(An) only.
Outcome rebase_operand(std::optional<Operand>& o, std::uint8_t an, std::int16_t offset, int& cost) {
  if (!o || !operand_uses_address_register(*o, an)) return Outcome::Unchanged;
  if (*o == Operand(ea::AddrInd{an})) {
    o = ea::AddrDisp{5, offset};
    ++cost;
    return Outcome::Rewritten;
  }
  if (const auto* d = std::get_if<ea::AddrDisp>(&*o); d && d->an == an) {
    const std::int64_t sum = std::int64_t{d->disp} + offset;
    if (!fits16(sum)) return Outcome::Impossible;
    o = ea::AddrDisp{5, static_cast<std::int16_t>(sum)};
    return Outcome::Rewritten;
  }
  return Outcome::Impossible;
}

// The text form: every "(aN)" not part of -(aN) or (aN)+ with its
// displacement becomes the sum followed by "(a5)".
Rebased rebase_raw(const MiInstr& mi, std::uint8_t an, std::int16_t offset, bool pea) {
  Rebased r;
  const std::string_view t = mi.raw ? trimmed(*mi.raw) : std::string_view{};
  const std::string reg = fmt::format("a{}", an);
  if (!contains_word(t, reg)) return r;
  r.outcome = Outcome::Impossible;
  if (t == fmt::format("move.l {},-(sp)", reg) || t == fmt::format("move.l {},-(a7)", reg)) {
    if (!pea || an < 2) return r;
    r.instr = mi;
    r.instr.raw = fmt::format("pea {}(a5)", offset);
    r.outcome = Outcome::Rewritten;
    return r;
  }
  const std::string needle = "(" + reg + ")";
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = t.find(needle); at != std::string_view::npos; at = t.find(needle, at + 1)) {
    const std::size_t close = at + needle.size();
    if ((close < t.size() && t[close] == '+') || (at > 0 && t[at - 1] == '-')) continue;
    std::size_t start = at;
    while (start > copied && is_digit(t[start - 1])) --start;
    const bool digits = start < at;
    std::int64_t disp = 0;
    if (digits) {
      if (at - start > 10) return r;
      for (std::size_t k = start; k < at; ++k) disp = disp * 10 + (t[k] - '0');
      if (start > copied && t[start - 1] == '-') {
        --start;
        disp = -disp;
      }
      if (disp < INT32_MIN || disp > INT32_MAX) return r;
    } else {
      ++r.cost;
    }
    const std::int64_t sum = disp + offset;
    if (!fits16(sum)) return r;
    out.append(t.substr(copied, start - copied));
    out += fmt::format("{}(a5)", sum);
    copied = close;
  }
  out.append(t.substr(copied));
  if (contains_word(out, reg)) return r;
  r.instr = mi;
  r.instr.raw = std::move(out);
  r.outcome = Outcome::Rewritten;
  return r;
}

// The uses of An in one line re-expressed relative to A5, when An holds
// A5 plus `offset`; a push of An may become a pea when `pea` allows it.
Rebased rebase_address_register_uses(const MiInstr& mi, std::uint8_t an, std::int16_t offset, bool pea) {
  if (mi.kind == K::Illegal || is_deleted_entry(mi)) return rebase_raw(mi, an, offset, pea);
  Rebased r;
  const bool uses = (mi.src && operand_uses_address_register(*mi.src, an)) ||
                    (mi.dst && operand_uses_address_register(*mi.dst, an));
  if (!uses) return r;
  r.outcome = Outcome::Impossible;
  if (mi.kind == K::Move && mi.size == MiSize::Long && mi.src == Operand(ea::AddrReg{an}) &&
      mi.dst == Operand(ea::AddrPreDec{7})) {
    if (!pea || an < 2 || mi.label) return r;
    r.instr = machine::mi_op(K::Pea, std::nullopt, ea::AddrDisp{5, offset}, std::nullopt);
    r.instr.volatile_access = mi.volatile_access;
    r.outcome = Outcome::Rewritten;
    return r;
  }
  MiInstr copy = mi;
  int cost = 0;
  if (rebase_operand(copy.src, an, offset, cost) == Outcome::Impossible) return r;
  if (rebase_operand(copy.dst, an, offset, cost) == Outcome::Impossible) return r;
  if ((copy.src && operand_uses_address_register(*copy.src, an)) ||
      (copy.dst && operand_uses_address_register(*copy.dst, an)))
    return r;
  r.instr = std::move(copy);
  r.cost = cost;
  r.outcome = Outcome::Rewritten;
  return r;
}

std::optional<std::int16_t> frame_lea(const MiInstr& mi, std::uint8_t an) {
  // A lea computes a long address whether or not its line names the size.
  if (mi.kind != K::Lea || mi.raw || (mi.size && *mi.size != MiSize::Long) || mi.dst != Operand(ea::AddrReg{an}) || !mi.src) return std::nullopt;
  if (*mi.src == Operand(ea::AddrInd{5})) return 0;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an == 5) return d->disp;
  return std::nullopt;
}

bool other_definition(const MiInstr& mi, std::uint8_t an) {
  if (mi.raw || (mi.kind != K::Move && mi.kind != K::Movea && mi.kind != K::Lea)) return false;
  return mi.dst == Operand(ea::AddrReg{an}) && mi.src && !operand_uses_address_register(*mi.src, an);
}

bool stack_movem(const MiInstr& mi) {
  return mi.kind == K::Movem &&
         (mi.src == Operand(ea::AddrPostInc{7}) || mi.dst == Operand(ea::AddrPreDec{7}));
}

bool is_raw_text_label(const MiInstr& mi) {
  if (mi.label || !mi.raw || (mi.kind != K::Nop && mi.kind != K::Illegal)) return false;
  const std::string_view t = trimmed(*mi.raw);
  return t.ends_with(':') && !t.starts_with("dc.") && !t.starts_with("ds.");
}

bool raw_starts(const MiInstr& mi, std::string_view word) {
  return mi.raw && trimmed(*mi.raw).starts_with(word);
}

bool is_return_line(const MiInstr& mi) {
  if (mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte) return true;
  if (!is_raw_line(mi)) return false;
  const std::string_view t = trimmed(*mi.raw);
  return t == "rts" || t == "rte" || t == "rtr";
}

bool is_call_line(const MiInstr& mi) {
  return mi.kind == K::Bsr || mi.kind == K::Jsr || (is_raw_line(mi) && (raw_starts(mi, "jsr") || raw_starts(mi, "bsr")));
}

// The line passes control elsewhere: jumps, returns, branches and calls.
bool ends_straight_code(const MiInstr& mi) {
  if (mi.kind == K::Jmp || mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || mi.target ||
      mi.kind == K::Bsr || mi.kind == K::Jsr || mi.kind == K::Bra || mi.kind == K::Bcc || mi.kind == K::Dbcc ||
      mi.kind == K::Rtd)
    return true;
  if (!is_raw_line(mi)) return false;
  const std::string_view t = trimmed(*mi.raw);
  return t == "rts" || t == "rte" || t == "rtr" || t.starts_with("jmp") || t.starts_with("jsr") ||
         t.starts_with("bsr") || (t.size() >= 2 && t.front() == 'b' && t.find(' ') != std::string_view::npos &&
                                  t.find(' ') <= 4) ||
         t.starts_with("db");
}

constexpr std::string_view kAddressRegisterNames[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};

// Any mention of An, raw text included.
bool mentions(const MiInstr& mi, std::uint8_t an) {
  if (mi.raw) return contains_word(trimmed(*mi.raw), kAddressRegisterNames[an & 7]);
  return (mi.src && operand_uses_address_register(*mi.src, an)) ||
         (mi.dst && operand_uses_address_register(*mi.dst, an));
}

constexpr std::uint8_t kCandidates[] = {0, 1, 2, 3, 4, 6};

// What the candidate loops ask of one line, bit n for An: a frame lea into
// it, another definition of it, a mention of it.
struct LineMasks {
  std::uint8_t frame_lea = 0, other_definition = 0, mentions = 0;
};

LineMasks line_masks(const MiInstr& mi) {
  LineMasks m;
  for (const std::uint8_t an : kCandidates) {
    const auto bit = static_cast<std::uint8_t>(1u << an);
    if (frame_lea(mi, an)) m.frame_lea |= bit;
    else if (other_definition(mi, an)) m.other_definition |= bit;
    if (mentions(mi, an)) m.mentions |= bit;
  }
  return m;
}

}  // namespace

void fold_frame_address_registers(RuleList& list, DeletedMap& deleted, const LiveOnDemand* live) {
  const std::size_t n = list.size();
  if (n == 0) return;
  // Without a frame lea nothing below applies: looked for first, as most
  // functions have none.
  const auto has_frame_lea = [&](std::size_t i) {
    if (list[i].kind != K::Lea || is_blank_entry(list[i]) || deleted[i]) return false;
    return std::any_of(std::begin(kCandidates), std::end(kCandidates),
                       [&](std::uint8_t an) { return frame_lea(list[i], an).has_value(); });
  };
  bool any = false;
  for (std::size_t i = 0; i < n && !any; ++i) any = has_frame_lea(i);
  if (!any) return;
  // The lines as the candidates so far rewrote them: the list itself where
  // no rewrite was staged, else the staged copy. The masks follow the lines.
  constexpr std::uint32_t kOriginal = UINT32_MAX;
  std::vector<std::uint32_t> rewritten(n, kOriginal);
  std::vector<MiInstr> rewrites;
  std::vector<LineMasks> masks(n);
  std::vector<std::uint8_t> removed(n, 0);
  std::uint8_t any_frame_lea = 0;
  for (std::size_t i = 0; i < n; ++i) {
    removed[i] = is_blank_entry(list[i]) || deleted[i] ? 1 : 0;
    if (removed[i]) continue;
    masks[i] = line_masks(list[i]);
    any_frame_lea |= masks[i].frame_lea;
  }
  // Without a frame lea nothing below applies.
  if (any_frame_lea == 0) return;
  const std::vector<std::uint8_t> blank_or_deleted = removed;
  const auto work = [&](std::size_t i) -> const MiInstr& {
    return rewritten[i] == kOriginal ? list[i] : rewrites[rewritten[i]];
  };
  const auto stage = [&](std::size_t i, MiInstr mi) {
    masks[i] = line_masks(mi);
    if (rewritten[i] == kOriginal) {
      rewritten[i] = static_cast<std::uint32_t>(rewrites.size());
      rewrites.push_back(std::move(mi));
    } else {
      rewrites[rewritten[i]] = std::move(mi);
    }
  };
  const LabelTable labels = label_positions(list);
  bool straight = true, calls = false;
  for (std::size_t i = 0; i < n && straight; ++i) {
    const MiInstr& mi = list[i];
    if (mi.kind == K::Jmp || raw_starts(mi, "jmp")) straight = false;
    if (const auto bt = branch_target(mi)) {
      const auto at = labels.find(bt->text);
      if (at != labels.end() && at->second <= i) straight = false;
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!removed[i] && is_call_line(list[i])) calls = true;
  // A single definition speaks for every use only when no path from the
  // entry reads An before reaching it (an argument or a caller's value).
  const auto read_before_definition = [&](std::uint8_t an) {
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::size_t> todo{0};
    while (!todo.empty()) {
      const std::size_t p = todo.back();
      todo.pop_back();
      if (p >= n || seen[p]) continue;
      seen[p] = 1;
      const MiInstr& mi = list[p];
      if (!is_deleted_entry(mi) && !is_label_only(mi)) {
        if (frame_lea(mi, an)) continue;
        if (!stack_movem(mi) && mentions(mi, an)) return true;
        if (is_return_line(mi)) continue;
        // Raw text that may jump is not followed.
        if (is_raw_line(mi) && !trimmed(*mi.raw).empty() &&
            (trimmed(*mi.raw).front() == 'b' || trimmed(*mi.raw).front() == 'j' || trimmed(*mi.raw).front() == 'd'))
          return true;
      }
      const auto next = successors(list, labels, p);
      if (!next) return true;
      todo.insert(todo.end(), next->begin(), next->end());
    }
    return false;
  };

  for (const std::uint8_t an : kCandidates) {
    const RegSet bit = m680x0::reg_a(an);
    const auto mask_bit = static_cast<std::uint8_t>(1u << an);
    std::vector<std::size_t> defs;
    bool other = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (removed[i]) continue;
      if (masks[i].frame_lea & mask_bit) defs.push_back(i);
      else if (masks[i].other_definition & mask_bit) other = true;
    }
    if (defs.empty()) continue;
    if (defs.size() == 1 && !other && !(an <= 1 && calls)) {
      const std::size_t p = defs.front();
      const std::int16_t f = *frame_lea(work(p), an);
      std::vector<std::pair<std::size_t, MiInstr>> staged;
      bool ok = !read_before_definition(an);
      int cost = 0;
      for (std::size_t j = 0; j < n && ok; ++j) {
        if (j == p || removed[j] || !(masks[j].mentions & mask_bit) || stack_movem(work(j))) continue;
        // A line laid out before the lea runs after it only through a
        // branch; it is rebased all the same, since nothing else sets An.
        Rebased r = rebase_address_register_uses(work(j), an, f, straight);
        if (r.outcome == Outcome::Impossible) ok = false;
        else if (r.outcome == Outcome::Rewritten) {
          cost += r.cost;
          staged.emplace_back(j, std::move(r.instr));
        }
      }
      if (ok && an <= 1 && cost > 2) ok = false;
      if (ok) {
        for (auto& [at, mi] : staged) stage(at, std::move(mi));
        removed[p] = 1;
      }
      continue;
    }
    for (const std::size_t p : defs) {
      if (removed[p]) continue;
      const std::int16_t f = *frame_lea(work(p), an);
      std::vector<std::pair<std::size_t, MiInstr>> staged;
      bool ok = false;
      int cost = 0;
      for (std::size_t j = p + 1; j < n; ++j) {
        if (removed[j]) continue;
        const MiInstr& mi = work(j);
        if (is_return_line(mi)) {
          ok = true;
          break;
        }
        const bool mentioned = (masks[j].mentions & mask_bit) != 0;
        if (mi.label || is_raw_text_label(mi) || ends_straight_code(mi)) {
          ok = live && j < live->get().size() && !is_call_line(mi) && !mentioned && !((*live)[j] & bit);
          break;
        }
        if ((masks[j].frame_lea | masks[j].other_definition) & mask_bit) {
          ok = true;
          break;
        }
        if (!mentioned || stack_movem(mi)) continue;
        Rebased r = rebase_address_register_uses(mi, an, f, straight);
        if (r.outcome == Outcome::Impossible) break;
        if (r.outcome == Outcome::Rewritten) {
          cost += r.cost;
          staged.emplace_back(j, std::move(r.instr));
        }
      }
      if (!ok || cost > 2) continue;
      for (auto& [at, mi] : staged) stage(at, std::move(mi));
      removed[p] = 1;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (blank_or_deleted[i]) continue;
    if (removed[i]) delete_instruction(list, deleted, i);
    else if (rewritten[i] != kOriginal && !(rewrites[rewritten[i]] == list[i]))
      rewrite_entry(list, i) = std::move(rewrites[rewritten[i]]);
  }
}

}  // namespace cc_core::mi_peephole
