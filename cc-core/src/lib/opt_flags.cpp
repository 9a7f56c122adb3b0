// Overrides of the optimisation flags: "pass=on|off,..." from --flags or
// KZ_CC_OPT_FLAGS.
//
// Overrides are kept by pass name in the known-pass order and applied to the
// flag block by name, never by position: three flags sit in a different
// order in the block (peephole, unroll, unroll_icache) than in the list.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

#include "cc-core/options.hpp"
#include "cc-core/text.hpp"

namespace cc_core::opt_flags {

// Turns a comma list such as "dce=off,licm=on" into one byte per pass, and copies the bytes that
// are set into a flag block. A byte is 0 for off, 1 for on and 2 for no override. index_of ties
// the parts together: the index it finds in this list also selects the slot in OptFlagOverrides
// and the member pointer in kFields, so both arrays must keep the same order. Parsing fills the
// overrides first, and apply_opt_flags writes them to the block as a separate step.
const std::array<std::string_view, kOptFlagCount> kKnownPasses = {
    "const_fold",
    "dce",
    "sccp",
    "gvn",
    "gvn_load",
    "licm",
    "inlining",
    "cost_inlining",
    "strength_reduce",
    "switch_affine",
    "unroll",
    "unroll_icache",
    "peephole",
    "bool_select_fold",
    "ptr_loop_dbra",
    "pcrel_globals",
    "schedule",
    "mulsi3_inline",
    "frame_omit_m0",
    "scc_prezero",
    "multiuse_global_fold",
    "small_data",
};

namespace {

// The block's field of each known pass, in known-pass order.
constexpr std::array<std::uint8_t OptFlags::*, kOptFlagCount> kFields = {
    &OptFlags::const_fold,
    &OptFlags::dce,
    &OptFlags::sccp,
    &OptFlags::gvn,
    &OptFlags::gvn_load,
    &OptFlags::licm,
    &OptFlags::inlining,
    &OptFlags::cost_inlining,
    &OptFlags::strength_reduce,
    &OptFlags::switch_affine,
    &OptFlags::unroll,
    &OptFlags::unroll_icache,
    &OptFlags::peephole,
    &OptFlags::bool_select_fold,
    &OptFlags::ptr_loop_dbra,
    &OptFlags::pcrel_globals,
    &OptFlags::schedule,
    &OptFlags::mulsi3_inline,
    &OptFlags::frame_omit_m0,
    &OptFlags::scc_prezero,
    &OptFlags::multiuse_global_fold,
    &OptFlags::small_data,
};

// The match is exact, so "DCE" is not found. Callers must test for -1 before they use the result
// as an index.
int index_of(std::string_view name) {
  for (int i = 0; i < kOptFlagCount; ++i) {
    if (kKnownPasses[i] == name) return i;
  }
  return -1;
}

using text::lower_ascii;
using text::trim_ascii;

}  // namespace

base::Result<void, std::string> set_opt_flag_by_name(OptFlagOverrides& o, std::string_view name,
                                                     std::uint8_t value) {
  // An unknown name returns before the write, so the overrides stay as they were. The value itself
  // is stored unchecked; parse_opt_flags passes 0 or 1.
  const int i = index_of(name);
  if (i < 0) {
    return base::err(
        fmt::format("unknown pass `{}` (known: {})", name, fmt::join(kKnownPasses, ", ")));
  }
  o.values[i] = value;
  return base::ok;
}

base::Result<OptFlagOverrides, std::string> parse_opt_flags(std::string_view text) {
  OptFlagOverrides o;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing comma ends normally: "dce=off," has size 8,
  // the second round starts at 8, finds an empty piece and moves start to 9.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = trim_ascii(text.substr(start, comma - start));
    // This must come before the empty-piece test, or the continue would look at the same piece
    // again without end.
    start = comma + 1;
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      return base::err(fmt::format("bad flag `{}` (want `pass=on|off`)", piece));
    }
    const std::string_view before = piece.substr(0, eq);
    // The value may have spaces and any ASCII case, so "dce = ON" is accepted. The name is trimmed
    // but not lowercased. Only the first "=" splits, so "dce=x=on" fails with the value "x=on".
    const std::string value = lower_ascii(trim_ascii(piece.substr(eq + 1)));
    std::uint8_t v;
    if (value == "1" || value == "on" || value == "yes" || value == "true") {
      v = 1;
    } else if (value == "0" || value == "off" || value == "no" || value == "false") {
      v = 0;
    } else {
      return base::err(fmt::format("bad value `{}` for `{}` (want on|off)", value, before));
    }
    // A later entry replaces an earlier one: "dce=on,dce=off" leaves 0. The first error ends the
    // parse and no partial overrides are returned.
    auto r = set_opt_flag_by_name(o, trim_ascii(before), v);
    if (!r) return base::err(std::move(r).error());
  }
  return o;
}

std::uint8_t get_opt_flag_by_name(const OptFlagOverrides& o, std::string_view name) {
  const int i = index_of(name);
  // An unknown name also gives 2, so the result cannot tell it from a known pass without an
  // override.
  return i < 0 ? 2 : o.values[i];
}

void apply_opt_flags(const OptFlagOverrides& o, OptFlags& flags) {
  for (int i = 0; i < kOptFlagCount; ++i) {
    if (o.values[i] != 2) flags.*kFields[i] = o.values[i];
  }
}

bool overrides_empty(const OptFlagOverrides& o) {
  for (std::uint8_t v : o.values) {
    if (v != 2) return false;
  }
  return true;
}

std::uint8_t* flag_field(OptFlags& flags, std::string_view name) {
  const int i = index_of(name);
  // The pointer leads into the caller's block and is good only while that block lives.
  return i < 0 ? nullptr : &(flags.*kFields[i]);
}

const std::uint8_t* flag_field(const OptFlags& flags, std::string_view name) {
  const int i = index_of(name);
  return i < 0 ? nullptr : &(flags.*kFields[i]);
}

}  // namespace cc_core::opt_flags
