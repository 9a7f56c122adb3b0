// Timing knobs: the switch rule, number parsing, labels, the address
// classifiers, effective-address costing by fields and the flag update.
#include "680x0/knobs.hpp"

#include <gtest/gtest.h>

namespace m680x0::knobs {
namespace {

// Pins the timing-knob functions to fixed inputs and expected results, with no emulated program
// running. Tests that need knobs fill the string map of a local TimingKnobs and pass the object to
// the switch, label or loading functions, so no test depends on another. The remaining tests call
// number, list, address, cost and flag functions directly with literals. Expected labels are
// compared as whole strings, so renaming or reordering a term fails here.
constexpr const char* kDefaultLabel =
    "extword-drain+tas-prime-after-store+hostport-wr-seq+jmp-ext-encoding+"
    "jmp-always-taken-flush+trap-head-internal+trap-refill-internal+read-win-seed-rca";

TEST(Knobs, SwitchRule) {
  TimingKnobs k;
  // Only empty, "0" and "false" turn a switch off, after trimming and ignoring case; words such as
  // "no" and "off" still turn it on.
  k.map = {{"A", "  FALSE "}, {"B", "no"}, {"C", ""}, {"D", "0"}, {"E", "off"}, {"F", " 1"}};
  EXPECT_FALSE(knob_switch(k, "A"));
  EXPECT_TRUE(knob_switch(k, "B"));
  EXPECT_FALSE(knob_switch(k, "C"));
  EXPECT_FALSE(knob_switch(k, "D"));
  EXPECT_TRUE(knob_switch(k, "E"));
  EXPECT_TRUE(knob_switch(k, "F"));
  EXPECT_FALSE(knob_switch(k, "missing"));
}

TEST(Knobs, Labels) {
  EXPECT_EQ(default_knob_label(), kDefaultLabel);
  TimingKnobs k;
  // Each key removes one of the eight terms in kDefaultLabel, so a new default term needs its own
  // key here before "baseline" can be reached.
  for (const char* off :
       {"QW_NO_WIDE_BRANCH_RESOLVE", "QW_NO_TAS_PRIME_AFTER_STORE", "QW_NO_HOSTPORT_WR_SEQ",
        "QW_JMP_EXT_PIPE_OFF", "QW_JMP_FLUSHED_OV_OFF", "QW_NO_TRAP_HEAD_INTERNAL",
        "QW_NO_TRAP_REFILL_INTERNAL", "QW_NO_READ_WIN_SEED"}) {
    k.map[off] = "1";
  }
  EXPECT_EQ(knob_label(k), "baseline");
  // Opt-in terms replace "baseline" rather than being appended to it.
  k.map["QW_FILL_OV_ONCE"] = "yes";
  k.map["QW_MFP_POS_REF_CONST_OFF"] = "on";
  EXPECT_EQ(knob_label(k), "fill-ov-once+mfp-pos-ref-const-off");
}

TEST(Knobs, Numbers) {
  // Digits are hexadecimal even without a prefix, so "10" gives 16.
  EXPECT_EQ(parse_knob_number("10"), 16u);
  EXPECT_EQ(parse_knob_number("0x10"), 16u);
  EXPECT_EQ(parse_knob_number("+ff"), 255u);
  EXPECT_EQ(parse_knob_number(" FFFFFFFF "), 0xFFFFFFFFu);
  EXPECT_EQ(parse_knob_number("-1"), std::nullopt);
  EXPECT_EQ(parse_knob_number("+"), std::nullopt);
  // Nine hexadecimal digits give 0x123456789, which exceeds 32 bits and is rejected rather than
  // truncated.
  EXPECT_EQ(parse_knob_number("123456789"), std::nullopt);
  EXPECT_EQ(parse_knob_number(""), std::nullopt);
  EXPECT_EQ(parse_knob_range("3-7"), (Range{3, 7}));
  EXPECT_EQ(parse_knob_range(" 3 - +7 "), (Range{3, 7}));
  EXPECT_EQ(parse_knob_range("3"), std::nullopt);
  // Range ends are decimal, unlike single numbers: "a" is refused here although it is a valid
  // hexadecimal digit.
  EXPECT_EQ(parse_knob_range("a-7"), std::nullopt);
  EXPECT_EQ(parse_knob_range("+-7"), std::nullopt);
  // The upper end is 2^64, one more than a 64-bit value can hold.
  EXPECT_EQ(parse_knob_range("0-18446744073709551616"), std::nullopt);
}

TEST(Knobs, Lists) {
  EXPECT_TRUE(knob_list_contains("1,2,x,4", 1));
  EXPECT_TRUE(knob_list_contains("1,2,x,4", 2));
  // Parsing stops at the first bad item, so 4 after "x" is lost while 1 and 2 still count.
  EXPECT_FALSE(knob_list_contains("1,2,x,4", 4));
  EXPECT_TRUE(knob_list_contains("a, 0x1b", 0x1B));
}

TEST(Knobs, Loading) {
  TimingKnobs k;
  EXPECT_EQ(k.settings.extra_cap, 400u);
  EXPECT_EQ(k.settings.carry_clk, (Range{0, ~std::uint64_t{0}}));
  k.map = {{"QWWIN_CAP", "0"},    {"QWEXTRA_CAP", "x"}, {"QWEXTRA_MAX", "12"}, {"QWCARRY", " all"},
           {"QWLINE_CLK", "1-2"}, {"QWFILL_PC", ""},    {"QWEXTRA", "1,2,q"},  {"QWPIPE020", "1"}};
  auto s = load_timing_knobs(k);
  // A cap of "0" does not give a zero cap; the loaded value is 24.
  EXPECT_EQ(s.win_cap, 24u);
  EXPECT_EQ(s.extra_cap, 400u);
  // This setting reads "12" as decimal, while QWCARRY below reads "1f" as hexadecimal.
  EXPECT_EQ(s.extra_max, 12u);
  EXPECT_FALSE(s.carry.has_value());  // " all" is neither the all setting nor a number
  EXPECT_EQ(s.line_clk, (Range{1, 2}));
  EXPECT_FALSE(s.win_clk.has_value());
  // An empty value is enough to set this flag, whereas the switch rule treats empty as off.
  EXPECT_TRUE(s.fill_pc);
  EXPECT_FALSE(s.cost_pc);
  EXPECT_EQ(s.extra, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(s.switches.at("QWPIPE020"));
  // QWCACHE is not in the map, yet at() must find it: the loader also records switches that are
  // off.
  EXPECT_FALSE(s.switches.at("QWCACHE"));
  k.map["QWCARRY"] = "ALL";
  EXPECT_FALSE(load_timing_knobs(k).carry.has_value());
  k.map["QWCARRY"] = "all";
  EXPECT_TRUE(std::holds_alternative<QwCarryAll>(*load_timing_knobs(k).carry));
  k.map["QWCARRY"] = "1f";
  EXPECT_EQ(std::get<std::uint32_t>(*load_timing_knobs(k).carry), 0x1Fu);
}

TEST(Knobs, AddressClassifiers) {
  EXPECT_EQ(io_slow_access(0xFFFA10), (std::pair<bool, std::uint32_t>{true, 4}));
  EXPECT_EQ(io_slow_access(0xFFA207), (std::pair<bool, std::uint32_t>{true, 4}));
  // One byte past 0xFFA207 the access is no longer slow, which fixes the upper edge of that
  // window.
  EXPECT_EQ(io_slow_access(0xFFA208), (std::pair<bool, std::uint32_t>{false, 4}));
  EXPECT_EQ(io_wait_class(0xFF8801), (std::pair<bool, std::uint32_t>{true, 0xFF8801}));
  EXPECT_EQ(io_wait_class(0xFFFC05), (std::pair<bool, std::uint32_t>{true, 0xFFFC00}));
  // An address without a wait still gets a class, rounded down to 16 bytes: 0x001234 becomes
  // 0x001230.
  EXPECT_EQ(io_wait_class(0x001234), (std::pair<bool, std::uint32_t>{false, 0x001230}));
  // The second argument, 9, comes back only in this case; the other cases return a value derived
  // from the address.
  EXPECT_EQ(io_access_kind(0xFFFA01, 9), (std::pair<std::uint32_t, std::uint32_t>{0, 9}));
  EXPECT_EQ(io_access_kind(0xFF860F, 9), (std::pair<std::uint32_t, std::uint32_t>{0, 0xFF860F}));
  EXPECT_EQ(io_access_kind(0xFF8845, 9),
            (std::pair<std::uint32_t, std::uint32_t>{0xFF8802, 0xFF8845}));
  EXPECT_EQ(io_access_kind(0xFFFC03, 9), (std::pair<std::uint32_t, std::uint32_t>{2, 0xFFFC00}));
  EXPECT_EQ(io_access_kind(0xFFA204, 9), (std::pair<std::uint32_t, std::uint32_t>{1, 0xFFA200}));
  EXPECT_EQ(io_access_kind(0x000017, 9), (std::pair<std::uint32_t, std::uint32_t>{3, 0x000010}));
}

TEST(Knobs, CostTermsAndAvailability) {
  EXPECT_EQ(cost_term_text(3), "3=PHASED-cost(godbox)");
  EXPECT_EQ(cost_term_text(40), "40=encoding");
  EXPECT_EQ(cost_term_text(8), "8=UNNAMED");
  EXPECT_EQ(cost_term_text(41), "41=UNNAMED");
  Cpu cf = Cpu::ColdFire;
  EXPECT_TRUE(mnemonic_available_ref(InstrKind::Tas, cf));
  Cpu m60 = Cpu::M68060;
  EXPECT_FALSE(mnemonic_available_ref(InstrKind::Movep, m60));
}

TEST(Knobs, EffectiveAddressByFields) {
  EXPECT_EQ(ea_field_cost(5, 0, 0), 8u);
  EXPECT_EQ(ea_field_cost(7, 4, 1), 8u);
  EXPECT_EQ(ea_field_cost(7, 6, 0), 8u);  // registers 5-7 price as abs.W
  // A mode outside 0-7 does not fail: it costs 0 as a source but 4 as a destination below.
  EXPECT_EQ(ea_field_cost(9, 0, 0), 0u);
  EXPECT_EQ(ea_field_dest_cost(1, 0, 0), 0u);
  EXPECT_EQ(ea_field_dest_cost(2, 0, 0), 8u);
  EXPECT_EQ(ea_field_dest_cost(9, 0, 0), 4u);
  EXPECT_EQ(ea_field_dest_cost_long(4, 0, 1), 16u);
  EXPECT_EQ(ea_field_dest_cost_long(4, 0, 0), 10u);
  EXPECT_EQ(ea_field_move_dest_cost(4, 0, 0), 4u);
  EXPECT_EQ(ea_field_move_dest_cost(6, 0, 1), 16u);
  EXPECT_EQ(ea_field_move_dest_cost(7, 1, 0), 12u);
  // With all other entries zero, the two results show which cells are used: mode 4 takes its 1
  // from row 2, and mode 6 adds 2 to the 5 in its own row.
  EaCostTable table{};
  table[2][0] = 1;
  table[6][1] = 5;
  EXPECT_EQ(ea_field_move_dest_cost_in(4, 0, 0, table), 1u);
  EXPECT_EQ(ea_field_move_dest_cost_in(6, 0, 1, table), 7u);
}

TEST(Knobs, ResultFlags) {
  struct Case {
    std::uint16_t status;
    unsigned mode, reg;
    std::uint8_t cls, sw;
    std::uint32_t result;
    std::uint8_t flags;
    std::uint16_t expect;
  };
  // The low status bits are X 0x10, N 8, Z 4, V 2 and C 1, and the high byte 0x27 survives in
  // every row. In the third row the old low byte 0x1F does not survive: 0x27E3 holds just the
  // flags byte. Word against long matters for 0x10000, whose low word is zero: the last two rows
  // give Z for memory and no Z for a register.
  const Case cases[] = {
      {0x2700, 2, 0, 0, 0, 0, 0x10, 0x2714},           // long flags: X kept, Z set
      {0x2700, 2, 0, 1, 0, 0x80000000, 0x00, 0x2708},  // long flags: N from bit 31
      {0x271F, 0, 0, 2, 0, 0, 0xE3, 0x27E3},           // register: flags byte ORed in
      {0x2700, 2, 0, 3, 0, 0x18000, 0x10, 0x2718},     // memory: word flags, N from bit 15
      {0x2710, 0, 0, 5, 0, 0x10000, 0x07, 0x2713},     // large result: Z clear, V and C kept
      {0x2710, 1, 0, 6, 0, 0x20, 0x07, 0x2717},        // small result: Z, V, C from flags
      {0x2700, 7, 4, 5, 0, 0x80000000, 0x04, 0x2708},  // immediate, bit 31: N set
      {0x2700, 7, 4, 5, 0, 0x10000, 0x04, 0x2700},     // immediate, above 0xFFFF
      {0x2700, 7, 4, 6, 0, 0x10, 0x05, 0x2705},        // immediate, small: Z from flags
      {0x2700, 3, 0, 5, 0, 0, 0x00, 0x2704},           // memory: long flags
      {0x2700, 2, 0, 7, 1, 0x10000, 0x00, 0x2704},     // switch on, memory: word flags
      {0x2700, 0, 0, 7, 1, 0x10000, 0x00, 0x2700},     // register: long flags
  };
  for (const auto& c : cases) {
    std::uint16_t s = c.status;
    // The cast to int makes the class print as a number, since a std::uint8_t would be streamed as
    // a character.
    EXPECT_EQ(update_result_flags(s, c.mode, c.reg, c.cls, c.sw, c.result, c.flags), c.expect)
        << "class " << int(c.cls) << " mode " << c.mode;
    // The status word is also updated in place, so the copy must match the returned value.
    EXPECT_EQ(s, c.expect);
  }
}

}  // namespace
}  // namespace m680x0::knobs
