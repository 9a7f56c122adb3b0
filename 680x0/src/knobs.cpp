// The timing knobs and their helper routines. Knobs are text values looked up
// by exact name; a switch is on unless absent, blank, "0" or "false" in any
// case. Numbers in knob values are hexadecimal unless a knob says decimal.
#include "680x0/knobs.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace m680x0::knobs {

namespace {

// The result is a view into the caller's text, so it lives no longer than that text. Text made
// only of blanks comes back empty, which the callers treat as no value.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Blanks are not skipped here, so " 1F" fails; parse_knob_number trims first. The prefix must be a
// lower-case "0x", and a plus sign may follow it but not precede it: "0x+1F" gives 31, while
// "+0x1F" stops at the x and fails.
std::optional<std::uint32_t> parse_hex_untrimmed(std::string_view s) {
  if (s.substr(0, 2) == "0x") s.remove_prefix(2);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // A bare "0x" or "+" has no digits left and counts as a failure, not as zero.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Testing after each digit keeps v below 2^36 before the next test, so the 64-bit sum cannot
    // wrap however long the text is. Leading zeros do no harm.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  s = trim(s);
  // from_chars does not accept a leading plus sign, so it is removed first. A minus sign is left
  // in place and makes the unsigned parse fail.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // The end pointer must reach the end of the text, otherwise "12x" would pass as 12. Values
  // beyond 64 bits are reported through ec and fail as well.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at commas and reads each item as a trimmed hexadecimal number: "10, 1F" gives 16 and 31.
std::vector<std::uint32_t> parse_list(std::string_view text) {
  std::vector<std::uint32_t> out;
  while (true) {
    auto comma = text.find(',');
    auto item = parse_knob_number(text.substr(0, comma));
    // The first unreadable item ends the list, but the items before it are kept: "10,zz,20" gives
    // just 16. Empty text and a trailing comma end here too, without adding an entry.
    if (!item) break;
    out.push_back(*item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Null means the knob is absent, which callers can tell apart from a knob with empty text. The
// pointer leads into the map, so it must not outlive that entry.
const std::string* find(const TimingKnobs& k, std::string_view name) {
  auto it = k.map.find(std::string(name));
  return it == k.map.end() ? nullptr : &it->second;
}

// The switches that load_timing_knobs evaluates into KnobSettings. Being listed here does not put
// a switch in the label: QWCACHE, for one, has no entry in kLabels. knob_label reads the knob text
// itself, so a new switch that should show there needs an entry in both tables.
constexpr const char* kSwitches[] = {
    "QW_NO_TRAP_HEAD_INTERNAL",
    "QW_NO_TRAP_REFILL_INTERNAL",
    "QW_NO_HOSTPORT_WR_SEQ",
    "QW_HOSTPORT_LONG_SPAN_ON",
    "QW_MFP_POS_NO_PRE_EXT",
    "QW_MFP_POS_REF_CONST_OFF",
    "QW_STORE_PRIME_CLASS",
    "QW_FILL_WORDS_PRIME",
    "QW_FILL_WORDS_ALIGNED",
    "QW_FILL_PHASE_MCLK",
    "QW_FILL_PHASE_ENTRY",
    "QW_FILL_OV_WORD",
    "QW_FILL_OV_ONCE",
    "QW_NO_WIDE_BRANCH_RESOLVE",
    "QW_NO_TAS_PRIME_AFTER_STORE",
    "QW_NO_READ_WIN_SEED",
    "QW_READ_WIN_SEED_RCB",
    "QW_FLUSHOV_ALL_TAKEN",
    "QW_FLUSHOV_CENSUS",
    "QW_JMP_FLUSHED_OV_OFF",
    "QW_JMP_EXT_PIPE_OFF",
    "QW_CHIP16_ODD_PHASE",
    "QW_CACR_CLEAR_ENTRY",
    "QW_CHIP16_LONG_WAIT",
    "QWC16SPLICE",
    "QWPIPE020",
    "QWPIPE020_COST",
    "QWCACHE",
    "QWWIN",
    "QW_INS_ALLOC_ALWAYS",
    "QW_WIN_OV_ONCE",
    "QW_INS_ALLOC_ALLOWLIST",
    "QW_CACR_FREEZE_GATE",
    "QW_READ_POS_MCLK",
    "QW_SEED_ALL_INTERNALS",
    "QW_WARM_MISS_SEED_ZERO",
    "QW_STORE_CLK_WARM_MISS_SEED_ZERO",
    "QW_IRQ_DELIVERY_KEEP_WINDOW",
    "QW_EXC_WIN_NO_BLANKET_FILL",
    "QW_WARM_HIT_PREFETCH_2X",
    "QW_WARM_HIT_PRIME_UNCHARGED",
    "QW_RETURN_TARGET_REFILL",
    "QW_READ_WIN_PER_ACCESS",
    "QW_STORE_SEED_READ_EXIT",
    "QW_RMW_ALL_PRE_DELIVERY",
    "QW_EXC_WIN_AUTOVECTOR_ONLY",
    "QW_EXC_WIN_LAST_PUSH",
    "QW_EXC_WIN_PUSH_WALK",
    "QW_EXC_WIN_PUSH_SEQUENCE",
    "QW_EXC_WIN_PUSH_CHARGE",
    "QW_EXC_WIN_PUSH_CARRY0",
    "QW_IRQ_VECTOR_READ_COST",
    "QW_IRQ_VECTOR_READ_INTERNAL",
    "QW_IRQ_ENTRY_REFILL",
    "QW_IRQ_ENTRY_VECTOR_ADVANCE",
    "QW_PRE_READ_INTERNAL_NEEDS_FETCH",
    "QW_WARM_HEAD_CARRY0_ABSORBS",
    "QW_PRE_READ_WALK_SEES_CLEARED_WIN",
    "QW_EXC_WIN_FETCH_OUTCOME",
};

// The label is shown when the switch state equals when_on. Entries with false belong to switches
// that turn something off, so their label appears when the knob is absent.
struct LabelEntry {
  const char* knob;
  const char* label;
  bool when_on;
};

// The order of the entries is the order of the parts in the finished label, so moving one changes
// the text produced for the same knobs.
constexpr LabelEntry kLabels[] = {
    {"QW_NO_WIDE_BRANCH_RESOLVE", "extword-drain", false},
    {"QW_NO_TAS_PRIME_AFTER_STORE", "tas-prime-after-store", false},
    {"QW_NO_HOSTPORT_WR_SEQ", "hostport-wr-seq", false},
    {"QW_JMP_EXT_PIPE_OFF", "jmp-ext-encoding", false},
    {"QW_JMP_FLUSHED_OV_OFF", "jmp-always-taken-flush", false},
    {"QW_INS_ALLOC_ALWAYS", "ins-alloc-always", true},
    {"QW_STORE_PRIME_CLASS", "store-prime-class", true},
    {"QW_NO_TRAP_HEAD_INTERNAL", "trap-head-internal", false},
    {"QW_NO_TRAP_REFILL_INTERNAL", "trap-refill-internal", false},
    {"QW_FLUSHOV_ALL_TAKEN", "flushov-all-taken", true},
    {"QW_HOSTPORT_LONG_SPAN_ON", "hostport-long-span", true},
    {"QW_FILL_OV_ONCE", "fill-ov-once", true},
    {"QW_WIN_OV_ONCE", "win-ov-once", true},
    {"QW_FILL_OV_WORD", "fill-ov-word", true},
    {"QW_CHIP16_ODD_PHASE", "chip16-odd-phase", true},
    {"QW_CHIP16_LONG_WAIT", "chip16-long-wait", true},
    {"QW_CACR_CLEAR_ENTRY", "cacr-clear-entry", true},
    {"QW_INS_ALLOC_ALLOWLIST", "ins-alloc-allowlist", true},
    {"QW_FILL_WORDS_ALIGNED", "fill-words-aligned", true},
    {"QW_FILL_WORDS_PRIME", "fill-words-prime", true},
    {"QW_FILL_PHASE_MCLK", "fill-phase-mclk", true},
    {"QW_FILL_PHASE_ENTRY", "fill-phase-entry", true},
    {"QW_NO_READ_WIN_SEED", "read-win-seed-rca", false},
    {"QW_READ_WIN_SEED_RCB", "read-win-seed-rcb", true},
    {"QW_CACR_FREEZE_GATE", "cacr-freeze-gate", true},
    {"QW_READ_POS_MCLK", "read-pos-mclk", true},
    {"QW_SEED_ALL_INTERNALS", "seed-all-internals", true},
    {"QW_WARM_MISS_SEED_ZERO", "warm-miss-seed-zero", true},
    {"QW_STORE_CLK_WARM_MISS_SEED_ZERO", "store-clk-warm-miss-seed-zero", true},
    {"QW_IRQ_DELIVERY_KEEP_WINDOW", "irq-delivery-keep-window", true},
    {"QW_EXC_WIN_NO_BLANKET_FILL", "exc-win-no-blanket-fill", true},
    {"QW_WARM_HIT_PREFETCH_2X", "warm-hit-prefetch-2x", true},
    {"QW_WARM_HIT_PRIME_UNCHARGED", "warm-hit-prime-uncharged", true},
    {"QW_RETURN_TARGET_REFILL", "return-target-refill", true},
    {"QW_READ_WIN_PER_ACCESS", "read-win-per-access", true},
    {"QW_STORE_SEED_READ_EXIT", "store-seed-read-exit", true},
    {"QW_RMW_ALL_PRE_DELIVERY", "rmw-all-pre-delivery", true},
    {"QW_EXC_WIN_AUTOVECTOR_ONLY", "exc-win-autovector-only", true},
    {"QW_EXC_WIN_LAST_PUSH", "exc-win-last-push", true},
    {"QW_EXC_WIN_PUSH_WALK", "exc-win-push-walk", true},
    {"QW_EXC_WIN_PUSH_SEQUENCE", "exc-win-push-sequence", true},
    {"QW_EXC_WIN_PUSH_CHARGE", "exc-win-push-charge", true},
    {"QW_EXC_WIN_PUSH_CARRY0", "exc-win-push-carry0", true},
    {"QW_IRQ_VECTOR_READ_COST", "irq-vector-read-cost", true},
    {"QW_IRQ_VECTOR_READ_INTERNAL", "irq-vec-read-internal", true},
    {"QW_IRQ_ENTRY_REFILL", "irq-entry-refill", true},
    {"QW_IRQ_ENTRY_VECTOR_ADVANCE", "irq-entry-vector-advance", true},
    {"QW_PRE_READ_INTERNAL_NEEDS_FETCH", "pre-read-internal-needs-fetch", true},
    {"QW_WARM_HEAD_CARRY0_ABSORBS", "warm-head-carry0-absorbs", true},
    {"QW_PRE_READ_WALK_SEES_CLEARED_WIN", "pre-read-walk-sees-cleared-win", true},
    {"QW_EXC_WIN_FETCH_OUTCOME", "exc-win-fetch-outcome", true},
    {"QW_MFP_POS_NO_PRE_EXT", "mfp-pos-no-pre-ext", true},
    {"QW_MFP_POS_REF_CONST_OFF", "mfp-pos-ref-const-off", true},
};

// Both ends are included.
bool in_range(std::uint32_t a, std::uint32_t lo, std::uint32_t hi) {
  return a >= lo && a <= hi;
}
// Expects an address already cut to 24 bits. With the top byte still set, as in 0xFFFFFA00, none
// of the ranges would match, which is why callers mask first.
bool slow_io(std::uint32_t a) {
  return in_range(a, 0xFFFA00, 0xFFFA3F) || in_range(a, 0xFF8604, 0xFF8607) ||
         in_range(a, 0xFF860E, 0xFF860F);
}

// The 68000 effective-address costs: byte and word, then long.
// clang-format off
constexpr std::uint32_t kEa68000[12][2] = {{0, 0},  {0, 0},   {4, 8},   {4, 8},
                                           {6, 10}, {8, 12},  {10, 14}, {8, 12},
                                           {12, 16}, {8, 12}, {10, 14}, {4, 8}};
// clang-format on

unsigned ea_field_row(unsigned mode, unsigned reg) {
  // Modes 0 to 6 use the row of the same number, and mode 7 is spread over rows 7 to 11 by its
  // register field. The result stays within 0 to 11, so it can index the twelve rows without a
  // further check.
  if (mode <= 6) return mode;
  // Modes beyond the three-bit field fall to row 0, which costs nothing in kEa68000.
  if (mode > 7) return 0;
  switch (reg) {
    case 0:
      return 7;
    case 1:
      return 8;
    case 2:
      return 9;
    case 3:
      return 10;
    case 4:
      return 11;
    default:
      // Register values above 4 share row 7 with register 0.
      return 7;
  }
}

}  // namespace

// Works on the trimmed text, so " FALSE " is off. The comparison is with text and not with a
// numeric value: "00", "no" and "off" all count as on.
bool knob_switch(const TimingKnobs& knobs, std::string_view name) {
  const std::string* v = find(knobs, name);
  if (!v) return false;
  std::string_view t = trim(*v);
  if (t.empty() || t == "0") return false;
  std::string lower(t);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower != "false";
}

// Turns the text knobs into typed settings. A numeric or range value that cannot be read is
// treated like an absent one: it gets the default if there is one, otherwise the optional stays
// empty. No error is reported.
KnobSettings load_timing_knobs(const TimingKnobs& knobs) {
  KnobSettings s;
  auto dec32 = [&](const char* name) -> std::optional<std::uint32_t> {
    const std::string* v = find(knobs, name);
    if (!v) return std::nullopt;
    auto n = parse_decimal(*v);
    // A number that fits 64 bits but not 32 is dropped instead of truncated, so 4294967296 gives
    // the default and not 0.
    if (!n || *n > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  };
  auto range = [&](const char* name) -> std::optional<Range> {
    const std::string* v = find(knobs, name);
    return v ? parse_knob_range(*v) : std::nullopt;
  };
  // The same text reads differently here than through dec32: "10" is 16 here and 10 there.
  auto hex = [&](const char* name) -> std::optional<std::uint32_t> {
    const std::string* v = find(knobs, name);
    return v ? parse_knob_number(*v) : std::nullopt;
  };
  auto list = [&](const char* name) {
    const std::string* v = find(knobs, name);
    return v ? parse_list(*v) : std::vector<std::uint32_t>{};
  };
  s.extra_cap = dec32("QWEXTRA_CAP").value_or(400);
  s.extra_max = dec32("QWEXTRA_MAX").value_or(200000);
  s.win_cap = dec32("QWWIN_CAP").value_or(24);
  // An explicit zero is replaced by the default too, so win_cap is nonzero from here on.
  if (s.win_cap == 0) s.win_cap = 24;
  s.fillhm = dec32("QWFILLHM");
  // Without a readable range the whole 64-bit span is used, so carry_clk has a value in each case,
  // while the ranges below may stay empty.
  s.carry_clk = range("QWCARRY_CLK").value_or(Range{0, ~std::uint64_t{0}});
  s.arm_clk = range("QWARM_CLK");
  s.carry_win = range("QWCARRY_WIN");
  s.extra_clk = range("QWEXTRA_CLK");
  s.fillhm_clk = range("QWFILLHM_CLK");
  s.line_clk = range("QWLINE_CLK");
  s.win_clk = range("QWWIN_CLK");
  if (const std::string* v = find(knobs, "QWCARRY")) {
    // Both forms are matched without trimming: "all" must be exact, and a number with blanks
    // around it is not accepted. Text that fits neither leaves carry as KnobSettings initialised
    // it.
    if (*v == "all") {
      s.carry = QwCarryAll{};
    } else if (auto n = parse_hex_untrimmed(*v)) {
      s.carry = *n;
    }
  }
  s.write = hex("QWWRITE");
  s.reg = hex("QWREG");
  s.extra = list("QWEXTRA");
  s.arm = list("QWARM");
  // These five flags test only that the knob is present. Unlike a switch, "0" or empty text turns
  // them on.
  s.cache_addr = find(knobs, "QWCACHE_ADDR") != nullptr;
  s.fill_pc = find(knobs, "QWFILL_PC") != nullptr;
  s.cost_pc = find(knobs, "QWCOST_PC") != nullptr;
  s.pipe_all = find(knobs, "QWPIPE_ALL") != nullptr;
  s.memwin_pc = find(knobs, "QWMEMWIN_PC") != nullptr;
  // Each listed switch gets an entry, including those that are off.
  for (const char* name : kSwitches) s.switches[name] = knob_switch(knobs, name);
  return s;
}

// Joins the labels of the entries whose state matches, with a plus sign between them. "baseline"
// therefore does not stand for an empty knob set: it needs the when_on=false switches to be on and
// the others off.
std::string knob_label(const TimingKnobs& knobs) {
  std::string out;
  for (const auto& e : kLabels) {
    if (knob_switch(knobs, e.knob) != e.when_on) continue;
    if (!out.empty()) out += '+';
    out += e.label;
  }
  return out.empty() ? "baseline" : out;
}

// With no knobs set, exactly the entries with when_on=false match, so the text starts with
// "extword-drain+tas-prime-after-store".
std::string default_knob_label() {
  return knob_label(TimingKnobs{});
}

std::optional<std::uint32_t> parse_knob_number(std::string_view text) {
  return parse_hex_untrimmed(trim(text));
}

// Splits at the first dash and needs a decimal number on both sides: "100-200" gives 100 and 200.
// "5-" and "-5" fail on the empty side, and "1-2-3" fails because "2-3" is not a number.
std::optional<Range> parse_knob_range(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto lo = parse_decimal(text.substr(0, dash));
  auto hi = parse_decimal(text.substr(dash + 1));
  if (!lo || !hi) return std::nullopt;
  return Range{*lo, *hi};
}

bool knob_list_contains(std::string_view list, std::uint32_t value) {
  // Parsed lists are kept for the whole process; every query takes the lock.
  static std::mutex lock;
  // The key is the list text itself, so two spellings of the same numbers take two entries. The
  // transparent comparison lets find take the view without building a string; only a miss copies
  // the text.
  static std::map<std::string, std::vector<std::uint32_t>, std::less<>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(list);
  if (it == cache.end()) it = cache.emplace(std::string(list), parse_list(list)).first;
  return std::find(it->second.begin(), it->second.end(), value) != it->second.end();
}

// Only the low 24 bits decide, so 0xFFFFFA00 and 0xFFFA00 behave alike. The second value is 4 even
// when the first is false, so callers must test the first.
std::pair<bool, std::uint32_t> io_slow_access(std::uint32_t address) {
  std::uint32_t a = address & 0xFFFFFF;
  return {slow_io(a) || in_range(a, 0xFFA200, 0xFFA207), 4};
}

std::pair<bool, std::uint32_t> io_wait_class(std::uint32_t address) {
  std::uint32_t a = address & 0xFFFFFF;
  // These addresses are returned whole, including the top byte, so each stays distinct. The other
  // results are masked and rounded down to a block of eight bytes: 0xFFFC02 gives true with
  // 0xFFFC00.
  if (slow_io(a) || (a >> 8) == 0xFF88) return {true, address};
  std::uint32_t cleared = a & ~7u;
  return {cleared == 0xFFFC00 || cleared == 0xFFA200, cleared};
}

std::pair<std::uint32_t, std::uint32_t> io_access_kind(std::uint32_t address,
                                                       std::uint32_t fallback) {
  std::uint32_t a = address & 0xFFFFFF;
  if (in_range(a, 0xFFFA00, 0xFFFA3F)) return {0, fallback};
  if (in_range(a, 0xFF8604, 0xFF8607) || in_range(a, 0xFF860E, 0xFF860F)) return {0, address};
  // Here the first value is built from the address and is not a small code: 0xFF8801 gives
  // 0xFF8802 paired with 0xFF8801.
  if ((a >> 8) == 0xFF88) return {(address & ~0xFFu) | 2, address};
  std::uint32_t cleared = a & ~7u;
  if (cleared == 0xFFFC00) return {2, cleared};
  if (cleared == 0xFFA200) return {1, cleared};
  // Whatever matched nothing above gets 3 and its eight-byte block, so 0x1234 gives 3 with 0x1230.
  return {3, cleared};
}

std::string cost_term_text(std::uint32_t term) {
  static const std::map<std::uint32_t, const char*> kNames = {
      {0, "plain-read"},
      {1, "dcache-fill-read"},
      {2, "flat-cost(pre-swap)"},
      {3, "PHASED-cost(godbox)"},
      {4, "seed-terms"},
      {5, "window-clear"},
      {6, "window-clear-predicate"},
      {7, "pipe-sites"},
      {10, "elapsed-hidden-summand"},
      {11, "elapsed-terms"},
      {13, "guard-inputs-at-walk"},
      {14, "warm-entry-state"},
      {15, "walk-counts"},
      {16, "guard-fire-site"},
      {17, "guard-terms"},
      {18, "occurrence-discriminator"},
      {19, "first-read-cost-at-cost-block"},
      {20, "pipe-word-spans"},
      {40, "encoding"},
  };
  auto it = kNames.find(term);
  // The number is printed in either case, so a term without a name can still be identified: 7
  // gives "7=pipe-sites" and 8 gives "8=UNNAMED".
  return std::to_string(term) + "=" + (it == kNames.end() ? "UNNAMED" : it->second);
}

bool mnemonic_available_ref(InstrKind kind, const Cpu& cpu) {
  return isa::mnemonic_available(kind, cpu);
}

// Column 0 is byte and word; other values select the long costs. Mode 5 with column 1 gives 12.
std::uint32_t ea_field_cost(unsigned mode, unsigned reg, unsigned column) {
  return kEa68000[ea_field_row(mode, reg)][column ? 1 : 0];
}

std::uint32_t ea_field_dest_cost(unsigned mode, unsigned reg, unsigned column) {
  if (mode <= 1) return 0;
  // Adds 4 to the operand cost for modes 2 and up: mode 2 in column 0 gives 4 + 4 = 8.
  return ea_field_cost(mode, reg, column) + 4;
}

std::uint32_t ea_field_dest_cost_long(unsigned mode, unsigned reg, unsigned column) {
  std::uint32_t c = ea_field_dest_cost(mode, reg, column);
  // Only column 1 and modes 4 to 6 get the extra 2, so mode 5 costs 12 + 4 + 2 = 18.
  if (column == 1 && mode >= 4 && mode <= 6) c += 2;
  return c;
}

std::uint32_t ea_field_move_dest_cost_in(unsigned mode, unsigned reg, unsigned column,
                                         const EaCostTable& table) {
  // Mode 4 is charged from the row of mode 2, while mode 6 keeps its own row and gains 2 below.
  // With the 68000 table, column 0 gives 4 for mode 4 and 10 + 2 = 12 for mode 6.
  unsigned m = mode == 4 ? 2 : mode;
  std::uint32_t c = table[ea_field_row(m, reg)][column ? 1 : 0];
  return mode == 6 ? c + 2 : c;
}

std::uint32_t ea_field_move_dest_cost(unsigned mode, unsigned reg, unsigned column) {
  return ea_field_move_dest_cost_in(mode, reg, column, kEa68000);
}

// Rewrites the low condition bits of status in place and also returns the new value; the upper
// bits are kept. Depending on cls and the operand mode, the bits come from result, from the
// supplied flags or from both.
std::uint16_t update_result_flags(std::uint16_t& status, unsigned mode, unsigned reg,
                                  std::uint8_t cls, std::uint8_t sw, std::uint32_t result,
                                  std::uint8_t flags) {
  const bool reg_or_imm = mode <= 1 || (mode == 7 && reg == 4);
  const std::uint16_t x = flags & 0x10;
  auto set_low5 = [&status](std::uint16_t cc) {
    status = static_cast<std::uint16_t>((status & ~0x1Fu) | (cc & 0x1F));
  };
  // Leaves bit 4 of status as it was, whereas set_low5 replaces it with the bit 4 passed in.
  auto set_low4 = [&status](std::uint16_t cc) {
    status = static_cast<std::uint16_t>((status & ~0x0Fu) | (cc & 0x0F));
  };
  // Sets 0x08 from bit 31 and 0x04 for a zero result, takes 0x10 from flags and clears the two
  // lowest bits.
  auto long_flags = [&] {
    set_low5(
        static_cast<std::uint16_t>(x | ((result >> 31) ? 0x08 : 0) | (result == 0 ? 0x04 : 0)));
  };
  // Judges only the low 16 bits: 0x18000 sets 0x08, and 0x10000 counts as zero.
  auto word_flags = [&] {
    set_low5(static_cast<std::uint16_t>(x | ((result & 0x8000) ? 0x08 : 0) |
                                        ((result & 0xFFFF) == 0 ? 0x04 : 0)));
  };
  const std::uint16_t vc = flags & 0x03;
  switch (cls) {
    case 2:
    case 3:
      // Register and immediate operands take the supplied flags; other modes derive them from the
      // low word of result.
      if (reg_or_imm) {
        status = static_cast<std::uint16_t>((status & ~0x1Fu) | flags);
      } else {
        word_flags();
      }
      break;
    case 5:
    case 6:
      if (mode <= 1) {
        // From 0x10000 up, bit 31 decides 0x08 and 0x04 is cleared. Below that, 0x04 comes from
        // flags and 0x08 is cleared. The two lowest bits come from flags in both cases.
        if (result >= 0x10000)
          set_low4(static_cast<std::uint16_t>(((result >> 31) ? 0x08 : 0) | vc));
        else
          set_low4(static_cast<std::uint16_t>((flags & 0x04) | vc));
      } else if (mode == 7 && reg == 4) {
        // The three cases in order: 0x80000000 gives 0x08, 0x20000 gives 0, and 0x1234 takes 0x04
        // from flags.
        std::uint16_t nz = (result >> 31) ? 0x08 : result > 0xFFFF ? 0 : (flags & 0x04);
        set_low4(static_cast<std::uint16_t>(nz | vc));
      } else {
        long_flags();
      }
      break;
    case 7:
      if (sw && !reg_or_imm)
        word_flags();
      else
        long_flags();
      break;
    default:
      long_flags();
      break;
  }
  return status;
}

}  // namespace m680x0::knobs
