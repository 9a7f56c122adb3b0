// The rule forms the encoders choose from when they stage a relaxation
// record, and the naming of a record's target.
#include "encoder/ea/stage.hpp"

#include <limits>

#include "encoder/ea/ea.hpp"

namespace asm_core::stage {
namespace {

struct Form {
  bool bounded;
  std::int64_t lo, hi;
  std::uint8_t size;
};

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::span<const Form> forms(Rule r) {
  static constexpr Form branch68000[] = {{true, -128, 127, 2}, {true, -32768, 32767, 4}};
  static constexpr Form branch68020[] = {
      {true, -128, 127, 2}, {true, -32768, 32767, 4}, {true, kI32Min, kI32Max, 6}};
  static constexpr Form fpu[] = {{true, -32768, 32767, 4}, {true, kI32Min, kI32Max, 6}};
  static constexpr Form jump[] = {{true, -128, 127, 2}, {true, -32768, 32767, 4}, {false, 0, 0, 6}};
  static constexpr Form jcc[] = {{true, -128, 127, 2}, {true, -32768, 32767, 4}, {false, 0, 0, 8}};
  static constexpr Form moveq[] = {{true, -128, 127, 2}, {false, 0, 0, 6}};
  static constexpr Form movem[] = {{true, 1, 1, 2}, {false, 0, 0, 4}};
  static constexpr Form quick_l[] = {{true, 1, 8, 2}, {false, 0, 0, 6}};
  static constexpr Form quick_w[] = {{true, 1, 8, 2}, {false, 0, 0, 4}};
  static constexpr Form lea[] = {{true, 1, 8, 2}, {true, -32768, 32767, 4}, {false, 0, 0, 6}};
  static constexpr Form d16[] = {{true, 0, 0, 2}, {false, 0, 0, 4}};
  static constexpr Form abs[] = {{true, -32768, 32767, 4}, {false, 0, 0, 6}};
  static constexpr Form pcidx_l[] = {{true, -128, 127, 2}, {true, kI32Min, kI32Max, 6}};
  static constexpr Form pcidx_wl[] = {
      {true, -128, 127, 2}, {true, -32768, 32767, 4}, {true, kI32Min, kI32Max, 6}};
  switch (r) {
    case Rule::Branch68000:
      return branch68000;
    case Rule::Branch68020:
      return branch68020;
    case Rule::FpuBranch:
      return fpu;
    case Rule::JmpToBranch:
    case Rule::JsrToBsr:
      return jump;
    case Rule::MovelImmToMoveq:
      return moveq;
    case Rule::MovemPostincSplit:
      return movem;
    case Rule::AddsubImmQuickL:
      return quick_l;
    case Rule::AddsubImmQuickW:
      return quick_w;
    case Rule::AddaImmLea:
      return lea;
    case Rule::D16AnToAn:
      return d16;
    case Rule::AbsToPcrel:
      return abs;
    case Rule::PcidxBriefLong:
      return pcidx_l;
    case Rule::PcidxBriefWordLong:
      return pcidx_wl;
    case Rule::JccToJump:
      return jcc;
  }
  return {};
}

}  // namespace

std::uint8_t first_form(Rule rule, std::int64_t v) {
  const auto f = forms(rule);
  for (std::size_t i = 0; i < f.size(); ++i)
    if (!f[i].bounded || (v >= f[i].lo && v <= f[i].hi)) return static_cast<std::uint8_t>(i);
  return last_form(rule);
}

std::uint8_t last_form(Rule rule) {
  return static_cast<std::uint8_t>(forms(rule).size() - 1);
}

std::uint8_t form_of_size(Rule rule, std::uint32_t bytes, bool& found) {
  const auto f = forms(rule);
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f[i].size == bytes) {
      found = true;
      return static_cast<std::uint8_t>(i);
    }
  found = false;
  return 0;
}

std::optional<std::pair<Names, std::int32_t>> names_of(EncodeEnv& env, const AsmExpr& e,
                                                       bool allow_difference, bool allow_sum) {
  if (auto so = expr::symbol_plus_offset(env.ctx, e)) {
    Names n;
    n.kind = so->is_local ? Names::Local : Names::Global;
    n.first = std::string(so->name);
    return std::pair{std::move(n), so->addend};
  }
  if (!allow_difference && !allow_sum) return std::nullopt;
  const auto terms = expr::relocatable_terms(env.ctx, e);
  if (!terms || !terms->second) return std::nullopt;
  const LinearTerm& a = terms->first;
  const LinearTerm& b = *terms->second;
  if (a.kind == 0 || b.kind == 0) return std::nullopt;
  const bool l_prefix =
      env.ctx.flag(encode_flag::kLocalLabels) || (env.ctx.flags & kFlagLPrefixLocals) != 0;
  auto name = [&](const LinearTerm& t) {
    return t.kind == 2 ? symbol::qualify_local(env.ctx.scope, t.name, l_prefix)
                       : std::string(t.name);
  };
  Names n;
  if (allow_difference && a.sign != b.sign) {
    const LinearTerm& plus = a.sign > 0 ? a : b;
    const LinearTerm& minus = a.sign > 0 ? b : a;
    n.kind = Names::Difference;
    n.first = name(plus);
    n.second = name(minus);
    return std::pair{std::move(n), terms->constant};
  }
  if (allow_sum && a.sign > 0 && b.sign > 0 && a.kind == 1 && b.kind == 1) {
    n.kind = Names::Sum;
    n.first = std::string(a.name);
    n.second = std::string(b.name);
    return std::pair{std::move(n), terms->constant};
  }
  return std::nullopt;
}

}  // namespace asm_core::stage
