// Known widths over parsed lists: each case is a list of lines and the state
// of D0-D7 it expects after (or, marked, before) chosen entries. A state is
// one letter per register: U nothing known, w zero-extended word, b
// zero-extended byte, W sign-extended word, B sign-extended byte, i byte
// sign-extended in the low word, z low word zero.
#include "backend/mi_knownwidth/mi_knownwidth.hpp"

#include "backend/machine/mi_parse.hpp"

#include <gtest/gtest.h>

namespace cc_core {
namespace {

using machine::MiInstr;
using machine::MiSize;
using mi_knownwidth::Width;
using m680x0::InstrKind;
namespace ea = m680x0::ea;

// The table is indexed by the enumerator's numeric value, so its letters must stay in the order
// Width declares. The two sign-extended widths are answered by the switch, since their table slots
// hold the lower-case letters of the zero-extended ones and would read as those.
char letter(Width w) {
  static constexpr char kLetters[] = "Uwbwbiz";
  switch (w) {
    case Width::SextWord: return 'W';
    case Width::SextByte: return 'B';
    default: return kLetters[static_cast<int>(w)];
  }
}

// Letters follow the vector's order, so position n of the text is Dn: "bwUUUUUU" means D0 holds a
// zero-extended byte, D1 a zero-extended word and the rest is unknown.
std::string text_of(const mi_knownwidth::WidthVector& v) {
  std::string s;
  for (Width w : v) s += letter(w);
  return s;
}

// "name:" is a label line, "raw <text>" a line kept as text; anything else
// goes through the instruction parser.
MiInstr line(const std::string& t) {
  // The prefix is tested before the colon, so a raw line whose text ends in ":" still stays raw
  // text instead of becoming a label.
  if (t.starts_with("raw ")) return machine::mi_raw(t.substr(4));
  if (t.ends_with(":")) return machine::mi_label(machine::parse_block_label(t.substr(0, t.size() - 1)));
  if (t == "rts") return machine::mi_op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt);
  auto mi = machine::parse_instruction(t);
  // A line that does not parse fails the test but still yields an entry. The list keeps its
  // length, so the indices in the case's checks go on naming the lines they were written for.
  EXPECT_TRUE(mi.has_value()) << t;
  return mi ? *mi : machine::mi_raw(t);
}

// The index counts from zero over the lines of the case, labels included. The state must spell out
// eight letters because it is compared as a whole string.
struct Check {
  std::size_t at;
  bool before;  // the state on entry instead of on leaving
  std::string state;
};

struct Case {
  std::string name;
  std::vector<MiInstr> list;
  std::vector<Check> checks;
};

std::vector<MiInstr> lines(std::initializer_list<const char*> ts) {
  std::vector<MiInstr> out;
  for (const char* t : ts) out.push_back(line(t));
  return out;
}

// Each list is analysed once and its checks read that one result. The size assertions come before
// the lookups; when one fails it leaves this function, so the cases after it in the same call are
// not run.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto kw = mi_knownwidth::run(c.list);
    ASSERT_EQ(kw.before.size(), c.list.size()) << c.name;
    ASSERT_EQ(kw.after.size(), c.list.size()) << c.name;
    for (const Check& k : c.checks) {
      const auto& v = k.before ? kw.before.at(k.at) : kw.after.at(k.at);
      EXPECT_EQ(text_of(v), k.state) << c.name << " at " << k.at << (k.before ? " (before)" : "");
    }
  }
}

// The entry is taken by value, so the caller's own instruction keeps its record and only the
// returned copy carries the clobbers.
MiInstr with_clobbers(MiInstr mi, m680x0::RegSet clobbers) {
  mi.call_clobbers = clobbers;
  return mi;
}

TEST(KnownWidths, TableRows) {
  // Masks: 255 leaves one byte (b), 65535 one word (w), but 65536 has bit 16 set, so nothing is
  // known after it. Immediates take the narrowest form: 200 is b, 300 is w, -5 is B, -200 is W,
  // while 74565 and -40000 fit no word form. A word move into a register known as b gives w,
  // because the upper half stays zero; into an unknown register it tells nothing. clr.w gives z,
  // and swap turns that into w.
  run_cases({
      {"moveq and an and mask",
       lines({"moveq #5,d0", "and.l #255,d0", "moveq #-1,d1", "andi.l #65535,d1", "and.l #65536,d1"}),
       {{0, false, "bUUUUUUU"}, {1, false, "bUUUUUUU"}, {2, false, "bBUUUUUU"}, {3, false, "bwUUUUUU"},
        {4, false, "bUUUUUUU"}}},
      {"long immediates",
       lines({"move.l #74565,d0", "move.l #-200,d1", "move.l #-40000,d2", "move.l #300,d3", "move.l #-5,d4",
              "move.l #200,d5"}),
       {{5, false, "UWUwBbUU"}}},
      {"copies and narrower moves",
       lines({"moveq #7,d0", "move.l d0,d1", "move.w (a0),d1", "move.b (a0),d0", "move.w (a0),d2",
              "move.l (a0),d0"}),
       {{1, false, "bbUUUUUU"}, {2, false, "bwUUUUUU"}, {3, false, "bwUUUUUU"}, {4, false, "bwUUUUUU"},
        {5, false, "UwUUUUUU"}}},
      {"clear and swap", lines({"clr.w d2", "swap d2", "clr.b d3", "clr.l d4", "swap d4"}),
       {{0, false, "UUzUUUUU"}, {1, false, "UUwUUUUU"}, {2, false, "UUwUUUUU"}, {3, false, "UUwUbUUU"},
        {4, false, "UUwUUUUU"}}},
      {"extensions", lines({"ext.w d3", "ext.l d3", "ext.l d4"}),
       {{0, false, "UUUiUUUU"}, {1, false, "UUUBUUUU"}, {2, false, "UUUBWUUU"}}},
      {"right shifts and sets", lines({"moveq #9,d0", "lsr.l #1,d0", "lsr.b #1,d0", "moveq #0,d1", "seq d1",
                                       "sne d0"}),
       {{1, false, "bUUUUUUU"}, {2, false, "UUUUUUUU"}, {4, false, "UbUUUUUU"}, {5, false, "UbUUUUUU"}}},
      {"stores change no data register", lines({"moveq #3,d0", "move.l d0,(a0)+", "tst.l d0", "cmp.l d0,d1"}),
       {{3, false, "bUUUUUUU"}}},
      {"other writers forget", lines({"moveq #3,d0", "moveq #3,d1", "add.l d1,d0", "neg.l d1"}),
       {{2, false, "UbUUUUUU"}, {3, false, "UUUUUUUU"}}},
  });
}

// Only a call that carries a clobber set lets registers survive: D2 keeps its b past the first
// call, while the second, without a set, clears the whole state. The movem case loses D0 although
// the register list names only D2 and A2.
TEST(KnownWidths, CallsAndOpaqueLines) {
  MiInstr call_d0_d1 = with_clobbers(line("jsr _f"), m680x0::reg_d(0) | m680x0::reg_d(1));
  run_cases({
      {"a call with clobbers keeps the other registers",
       {line("moveq #1,d0"), line("moveq #1,d1"), line("moveq #1,d2"), call_d0_d1, line("jsr _g")},
       {{3, false, "UUbUUUUU"}, {4, false, "UUUUUUUU"}}},
      {"movem and raw lines forget everything",
       lines({"moveq #1,d0", "movem.l (sp)+,d2/a2", "moveq #1,d1", "raw move.l d1,d1"}),
       {{1, false, "UUUUUUUU"}, {2, false, "UbUUUUUU"}, {3, false, "UUUUUUUU"}}},
  });
}

TEST(KnownWidths, ControlFlow) {
  // At a label the states of the paths that reach it are joined. b from moveq #1 and B from moveq
  // #-1 share no form and give U, while b and w give w. In the first loop D0 enters as b, but
  // add.l sends U round the back edge, so the head must be U. A jump that cannot be tied to a
  // label in the list might land on any of them, so labels lose what was known before.
  run_cases({
      {"a loop whose body widens keeps its head unknown",
       lines({"moveq #0,d0", ".bb1:", "add.l d1,d0", "bne .bb1", "rts"}),
       {{1, true, "UUUUUUUU"}, {4, true, "UUUUUUUU"}}},
      {"known on entry and at the back edge",
       lines({"moveq #0,d0", ".bb1:", "moveq #1,d0", "dbra d1,.bb1", "rts"}),
       {{1, true, "bUUUUUUU"}, {4, true, "bUUUUUUU"}}},
      {"a branch target joins both paths",
       lines({"moveq #1,d0", "beq .bb2", "moveq #-1,d0", ".bb2:", "rts"}),
       {{3, true, "UUUUUUUU"}}},
      {"zero-extensions join to the wider one",
       lines({"moveq #1,d0", "beq .bb2", "move.l #300,d0", ".bb2:", "rts"}),
       {{3, true, "wUUUUUUU"}}},
      {"an entry nothing reaches starts unknown", lines({"moveq #1,d0", "rts", "moveq #1,d1", "rts"}),
       {{2, true, "UUUUUUUU"}, {2, false, "UbUUUUUU"}}},
      {"a jump without a label makes labels start unknown",
       lines({"moveq #1,d0", ".bb1:", "moveq #1,d1", "jmp (a0)"}),
       {{1, true, "UUUUUUUU"}, {2, true, "UUUUUUUU"}}},
      {"a raw branch in capitals with a size is opaque",
       lines({"moveq #1,d0", ".bb1:", "raw BNE.S elsewhere"}), {{1, true, "UUUUUUUU"}}},
      {"a raw bit test falls through",
       lines({"raw btst #1,d3", "moveq #1,d0", ".bb1:", "rts"}), {{2, true, "bUUUUUUU"}}},
      {"of two equal labels the first is the target",
       lines({"moveq #1,d0", "bra .bb5", ".bb5:", "rts", ".bb5:", "rts"}),
       {{2, true, "bUUUUUUU"}, {4, true, "UUUUUUUU"}}},
      {"a branch to a missing label is opaque", lines({"moveq #1,d0", "beq .bb9", ".bb1:", "rts"}),
       {{2, true, "UUUUUUUU"}}},
  });
  // An empty list must be accepted and give an empty result, without any entry state being made
  // up.
  EXPECT_TRUE(mi_knownwidth::run({}).before.empty());
}

// These entries are built by hand to place operands in chosen slots: a register pair, an exchange
// that writes both its operands, and one-operand instructions whose register sits in the source
// slot. A rule that looked only at the destination would leave a stale width behind.
TEST(KnownWidths, RegistersWrittenBesideTheDestinationForgetTheirState) {
  using K = InstrKind;
  // The operands are in source, destination order. Passing nullopt for the second gives the
  // one-operand form with its register in the source slot.
  auto op = [](K k, std::optional<MiSize> s, std::optional<m680x0::Operand> a,
               std::optional<m680x0::Operand> b) { return machine::mi_op(k, s, std::move(a), std::move(b)); };
  // The cases set D0 and D1 to b first and expect both as U afterwards, so forgetting only one
  // half of the pair shows up. In the divide case D3 keeps its b, which shows that nothing outside
  // the pair is dropped.
  const ea::RegPair d1_d0{1, 0};
  run_cases({
      {"exg with an address register", {line("moveq #5,d0"), op(K::Exg, std::nullopt, ea::DataReg{0}, ea::AddrReg{6})},
       {{1, false, "UUUUUUUU"}}},
      {"exg of two data registers swaps them",
       {line("moveq #5,d0"), line("moveq #-1,d1"), op(K::Exg, std::nullopt, ea::DataReg{0}, ea::DataReg{1})},
       {{2, false, "BbUUUUUU"}}},
      {"a long divide writes both registers of its pair",
       {line("moveq #5,d1"), line("moveq #5,d0"), line("moveq #7,d3"),
        op(K::Divu, MiSize::Long, ea::DataReg{2}, d1_d0)},
       {{3, false, "UUUbUUUU"}}},
      {"a long multiply writes both registers of its pair",
       {line("moveq #5,d1"), line("moveq #5,d0"), op(K::Mulu, MiSize::Long, ea::DataReg{2}, d1_d0)},
       {{2, false, "UUUUUUUU"}}},
      {"a long divide in its own kind", {line("moveq #5,d1"), op(K::MulDivL, MiSize::Long, ea::DataReg{2}, d1_d0)},
       {{1, false, "UUUUUUUU"}}},
      {"a negation with its register in the source slot",
       {line("moveq #5,d0"), op(K::Neg, MiSize::Long, ea::DataReg{0}, std::nullopt)}, {{1, false, "UUUUUUUU"}}},
      {"a swap with its register in the source slot",
       {line("clr.w d2"), op(K::Swap, std::nullopt, ea::DataReg{2}, std::nullopt)}, {{1, false, "UUwUUUUU"}}},
      {"a clear with its register in the source slot",
       {line("moveq #-3,d4"), op(K::Clr, MiSize::Long, ea::DataReg{4}, std::nullopt)}, {{1, false, "UUUUbUUU"}}},
  });
}

TEST(KnownWidths, RawTransferWords) {
  struct W {
    const char* text;
    bool transfer;
  };
  // The word is matched whatever its case, leading blanks or size suffix, as "  RTE" and "BRA.W x"
  // show. A leading b is not enough: btst, bset, bfextu, bkpt and Bchg go on to the next line.
  // Empty text, blanks and a bare suffix must give false.
  const W words[] = {{"rts", true},         {"  RTE", true},      {"rtd #4", true},  {"jmp (a0)", true},
                     {"JSR _f", true},      {"dbra d0,x", true},  {"bne.s x", true}, {"BRA.W x", true},
                     {"btst #1,d0", false}, {"bset #1,d0", false}, {"bfextu d0{1:2},d1", false},
                     {"bkpt #1", false},    {"move.l d0,d1", false}, {"", false},   {"   ", false},
                     {".b", false},         {"Bchg d0,d1", false}};
  for (const W& w : words) EXPECT_EQ(mi_knownwidth::raw_text_is_transfer(w.text), w.transfer) << w.text;
}

}  // namespace
}  // namespace cc_core
