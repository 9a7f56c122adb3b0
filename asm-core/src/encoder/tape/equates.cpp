// Layout-dependent definitions on the tape: a name, one or two terms (a
// position on the tape or another symbol's name), multipliers and an
// addend, ordered by where in the source they were made. A definition
// that merely renames an earlier plain alias of a position is folded into
// that position, so chains of aliases bind without being followed.
#include <algorithm>

#include "asm-core/tape.hpp"

namespace asm_core::tape {
namespace {

// Source order is the pair compared left to right: (5, 9) comes before (6, 0), and order2 matters
// only when order1 ties.
bool order_less(const TapeEquate& a, const TapeEquate& b) {
  return a.order1 != b.order1 ? a.order1 < b.order1 : a.order2 < b.order2;
}

// The term refers to its name by pool offset and length, so the offset must be read before the
// append: with 40 bytes in the pool, "abc" gives 40 and 3.
EquateTerm name_term(LayoutTape& tape, std::string_view name) {
  EquateTerm t;
  t.kind = SectionKey::kNameTerm;
  t.run_or_name = static_cast<std::uint32_t>(tape.pool.size());
  t.value_or_len = static_cast<std::uint32_t>(name.size());
  tape.pool.append(name);
  return t;
}

EquateTerm position_term(LayoutTape& tape, const EquateTermInput& in) {
  EquateTerm t;
  t.kind = in.key.kind;
  t.extra = in.key.payload;
  t.value_or_len = in.value;
  t.item_index = in.item_index;
  const std::uint8_t k = dest_key(in.key);
  std::ptrdiff_t run = -1;
  // Searching from the back binds the position to the latest run with the same key byte.
  for (std::size_t i = tape.runs.size(); i-- > 0;)
    if (dest_key(tape.runs[i].key) == k) {
      run = static_cast<std::ptrdiff_t>(i);
      break;
    }
  // A position whose section has no run yet gets one starting at its own value, so the term holds
  // a valid run index in either case.
  if (run < 0) {
    push_run(tape, in.key, in.value, true);
    run = static_cast<std::ptrdiff_t>(tape.runs.size() - 1);
  }
  t.run_or_name = static_cast<std::uint32_t>(run);
  return t;
}

EquateTerm make_term(LayoutTape& tape, const EquateTermInput& in) {
  switch (in.tag) {
    case EquateTermInput::Name:
      return name_term(tape, in.name);
    case EquateTermInput::Position:
      return position_term(tape, in);
    default:
      return EquateTerm{};
  }
}

}  // namespace

void record_equate(LayoutTape& tape, std::string_view name, std::uint32_t item_index,
                   const EquateTermInput& a, std::int32_t mul_a, const EquateTermInput& b,
                   std::int32_t addend, std::uint32_t order1, std::uint32_t order2) {
  std::optional<EquateTerm> folded;
  // A definition in terms of its own name is not folded; its term stays a name.
  if (a.tag == EquateTermInput::Name && a.name != name) {
    // The list is ordered, so the first match from the back is the latest definition at or before
    // this one. With the name defined at 10 and 30, a definition made at 20 skips the one at 30
    // and looks at 10.
    for (std::size_t i = tape.equates.size(); i-- > 0;) {
      const TapeEquate& d = tape.equates[i];
      const bool at_or_below = d.order1 < order1 || (d.order1 == order1 && d.order2 <= order2);
      if (!at_or_below || equate_name(tape, d) != a.name) continue;
      bool shadowed = false;
      // A label of that name recorded strictly between the two definitions means the name no
      // longer stands for the earlier one.
      for (const TapeLabel& l : labels_this_pass(tape))
        if (l.name_pos > d.order1 && l.name_pos < order1 && label_name(tape, l) == a.name) {
          shadowed = true;
          break;
        }
      // Only the term is replaced; the new definition keeps its own multiplier and addend, so
      // twice the alias plus 4 becomes twice the position plus 4.
      if (!shadowed && d.mul_a == 1 && d.b.kind == SectionKey::kNoTerm && d.addend == 0 &&
          d.a.is_position())
        folded = d.a;
      // The search ends here even without a fold: falling back to an older definition would bind a
      // value already replaced.
      break;
    }
  }
  TapeEquate e;
  e.name_pos = static_cast<std::uint32_t>(tape.pool.size());
  e.name_len = static_cast<std::uint32_t>(name.size());
  tape.pool.append(name);
  e.a = folded ? *folded : make_term(tape, a);
  e.b = make_term(tape, b);
  e.mul_b = b.multiplier;
  e.order1 = order1;
  e.order2 = order2;
  e.item_index = item_index;
  e.mul_a = mul_a;
  e.addend = addend;
  tape.equates.push_back(e);
  // Keep the list ordered; equal keys stay in recording order.
  auto it = tape.equates.end() - 1;
  // Everything before the new entry is already in order, so one walk back places it: 7 after 5 and
  // 9 swaps once. The backward search above relies on this order.
  while (it != tape.equates.begin() && order_less(*it, *(it - 1))) {
    std::iter_swap(it, it - 1);
    --it;
  }
}

// The pool size before the name is appended serves as order1, which puts the definition on the
// same scale as the labels' name_pos.
void record_equate_now(LayoutTape& tape, std::string_view name, std::uint32_t item_index,
                       const EquateTermInput& a, std::int32_t mul_a, const EquateTermInput& b,
                       std::int32_t addend) {
  record_equate(tape, name, item_index, a, mul_a, b, addend,
                static_cast<std::uint32_t>(tape.pool.size()), 0);
}

void forget_equates(std::vector<TapeEquate>& equates, std::string_view pool, std::string_view name) {
  auto named = [&](const TapeEquate& e) {
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap round and pass
    // the check.
    if (std::uint64_t{e.name_pos} + e.name_len > pool.size())
      internal_failure("layout tape: definition name outside the pool");
    return pool_text(pool, e.name_pos, e.name_len) == name;
  };
  auto first = std::find_if(equates.begin(), equates.end(), named);
  if (first == equates.end()) return;
  equates.erase(std::remove_if(first, equates.end(), named), equates.end());
}

void forget_equates_of(LayoutTape& tape, const NameSet& names) {
  if (names.empty()) return;
  std::erase_if(tape.equates,
                [&](const TapeEquate& e) { return names.contains(equate_name(tape, e)); });
}

std::vector<EquateView> equate_views(const LayoutTape& tape) {
  std::vector<EquateView> out;
  out.reserve(tape.equates.size());
  for (const TapeEquate& e : tape.equates) {
    EquateView v;
    v.name = equate_name(tape, e);
    // Only a name term holds a pool offset and length in these fields; in a position term they are
    // a run index and a value.
    if (e.a.is_name()) v.a_name = pool_text(tape.pool, e.a.run_or_name, e.a.value_or_len);
    if (e.b.is_name()) v.b_name = pool_text(tape.pool, e.b.run_or_name, e.b.value_or_len);
    v.a = e.a;
    v.b = e.b;
    v.mul_b = e.mul_b;
    v.mul_a = e.mul_a;
    v.addend = e.addend;
    v.order1 = e.order1;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace asm_core::tape
