// Cycle timing per CPU model: a table of base counts per model, a table of
// effective-address costs per model, and one rule per instruction kind that
// combines them. No caches, wait states or branch outcomes are modelled: a
// conditional branch has one count, taken or not.
#include "680x0/timing.hpp"

#include <bit>

namespace m680x0::timing {

namespace {

using K = InstrKind;

// Base counts, one row per use, one column per model 0-5 (ColdFire uses the
// 68000 column). Rows marked "not read" keep the table's numbering stable.
// clang-format off
constexpr std::uint16_t kRows[124][6] = {
    {  4,   4,   2,   2,   1,   1},  // 0 Move byte
    {  4,   4,   2,   2,   1,   1},  // 1 Move word
    {  4,   4,   2,   2,   1,   1},  // 2 Move long
    {  4,   4,   2,   2,   1,   1},  // 3 Moveq
    {  4,   4,   2,   2,   1,   1},  // 4 Movea word
    {  4,   4,   2,   2,   1,   1},  // 5 Movea long
    { 12,  12,   4,   4,   2,   1},  // 6 Movem word (load and plain forms)
    { 12,  12,   4,   4,   2,   1},  // 7 Movem long (load and plain forms)
    { 16,  16,  16,  16,   8,   4},  // 8 Movep word
    { 24,  24,  24,  24,  12,   6},  // 9 Movep long
    {  4,   4,   2,   2,   1,   1},  // 10 Add, Addi byte
    {  4,   4,   2,   2,   1,   1},  // 11 Add, Addi word
    {  6,   6,   2,   2,   1,   1},  // 12 Add, Addi long
    {  8,   8,   2,   2,   1,   1},  // 13 Adda word
    {  6,   6,   2,   2,   1,   1},  // 14 Adda long
    {  4,   4,   2,   2,   1,   1},  // 15 Addq byte
    {  4,   4,   2,   2,   1,   1},  // 16 Addq word
    {  8,   8,   2,   2,   1,   1},  // 17 Addq long
    {  4,   4,   2,   2,   1,   1},  // 18 Addx byte
    {  4,   4,   2,   2,   1,   1},  // 19 Addx word
    {  8,   8,   2,   2,   1,   1},  // 20 Addx long
    {  4,   4,   2,   2,   1,   1},  // 21 Sub, Subi byte
    {  4,   4,   2,   2,   1,   1},  // 22 Sub, Subi word
    {  6,   6,   2,   2,   1,   1},  // 23 Sub, Subi long
    {  8,   8,   2,   2,   1,   1},  // 24 Suba word
    {  6,   6,   2,   2,   1,   1},  // 25 Suba long
    {  4,   4,   2,   2,   1,   1},  // 26 Subq byte
    {  4,   4,   2,   2,   1,   1},  // 27 Subq word
    {  8,   8,   2,   2,   1,   1},  // 28 Subq long
    {  4,   4,   2,   2,   1,   1},  // 29 Subx byte
    {  4,   4,   2,   2,   1,   1},  // 30 Subx word
    {  8,   8,   2,   2,   1,   1},  // 31 Subx long
    {  4,   4,   2,   2,   1,   1},  // 32 And, Andi byte
    {  4,   4,   2,   2,   1,   1},  // 33 And, Andi word
    {  6,   6,   2,   2,   1,   1},  // 34 And, Andi long
    {  4,   4,   2,   2,   1,   1},  // 35 Or, Ori byte
    {  4,   4,   2,   2,   1,   1},  // 36 Or, Ori word
    {  6,   6,   2,   2,   1,   1},  // 37 Or, Ori long
    {  4,   4,   2,   2,   1,   1},  // 38 Eor, Eori byte
    {  4,   4,   2,   2,   1,   1},  // 39 Eor, Eori word
    {  8,   6,   2,   2,   1,   1},  // 40 Eor, Eori long
    {  4,   4,   2,   2,   1,   1},  // 41 Not byte
    {  4,   4,   2,   2,   1,   1},  // 42 Not word
    {  6,   6,   2,   2,   1,   1},  // 43 Not long
    {  4,   4,   2,   2,   1,   1},  // 44 Neg byte
    {  4,   4,   2,   2,   1,   1},  // 45 Neg word
    {  6,   6,   2,   2,   1,   1},  // 46 Neg long
    {  4,   4,   2,   2,   1,   1},  // 47 Negx byte
    {  4,   4,   2,   2,   1,   1},  // 48 Negx word
    {  6,   6,   2,   2,   1,   1},  // 49 Negx long
    {  4,   4,   2,   2,   1,   1},  // 50 Clr byte
    {  4,   4,   2,   2,   1,   1},  // 51 Clr word
    {  6,   6,   2,   2,   1,   1},  // 52 Clr long
    {  4,   4,   2,   2,   1,   1},  // 53 Cmp, Cmpi byte
    {  4,   4,   2,   2,   1,   1},  // 54 Cmp, Cmpi word
    {  6,   6,   2,   2,   1,   1},  // 55 Cmp, Cmpi long
    {  6,   6,   4,   4,   1,   1},  // 56 Cmpa word
    {  6,   6,   4,   4,   1,   1},  // 57 Cmpa long
    { 12,  12,   8,   8,   3,   2},  // 58 Cmpm byte
    { 12,  12,   8,   8,   3,   2},  // 59 Cmpm word
    { 20,  20,  12,  12,   3,   2},  // 60 Cmpm long
    {  4,   4,   2,   2,   1,   1},  // 61 Tst byte
    {  4,   4,   2,   2,   1,   1},  // 62 Tst word
    {  4,   4,   2,   2,   1,   1},  // 63 Tst long
    { 70,  40,  28,  28,  13,   2},  // 64 Mulu
    { 70,  42,  28,  28,  13,   2},  // 65 Muls
    {140, 108,  44,  44,  20,  22},  // 66 Divu
    {158, 122,  56,  56,  27,  22},  // 67 Divs
    {  0,   0,  44,  44,  20,   2},  // 68 MulDivL
    {  0,   0,  78,  78,  44,  38},  // 69 (not read)
    {  0,   0,  90,  90,  44,  38},  // 70 (not read)
    {  6,   6,   2,   2,   1,   1},  // 71 (not read)
    {  6,   6,   2,   2,   1,   1},  // 72 shifts and rotates, register, byte and word
    {  8,   8,   2,   2,   1,   1},  // 73 shifts and rotates, register, long
    {  4,   4,   6,   6,   2,   1},  // 74 shifts and rotates, other forms
    {  6,   6,   4,   4,   1,   1},  // 75 Btst to a data register
    {  4,   4,   4,   4,   2,   1},  // 76 Btst other forms
    {  8,   8,   6,   6,   2,   1},  // 77 Bset to a data register
    {  8,   8,   4,   4,   2,   1},  // 78 Bset other forms
    { 10,  10,   6,   6,   2,   1},  // 79 Bclr to a data register
    {  8,  10,   4,   4,   2,   1},  // 80 Bclr other forms
    {  8,   8,   6,   6,   2,   1},  // 81 Bchg to a data register
    {  8,   8,   4,   4,   2,   1},  // 82 Bchg other forms
    { 10,  10,   6,   4,   3,   1},  // 83 Bra, 2-byte instruction
    { 10,  10,   6,   4,   3,   1},  // 84 Bra, longer
    { 18,  18,  14,  12,   5,   2},  // 85 Bsr, 2-byte instruction
    { 18,  18,  14,  12,   5,   2},  // 86 Bsr, longer
    { 10,  10,   6,   4,   3,   1},  // 87 Bcc, 2-byte instruction
    {  8,   6,   4,   4,   1,   1},  // 88 (not read)
    { 10,  10,   6,   4,   3,   1},  // 89 Bcc, longer
    { 12,  10,   6,   4,   1,   1},  // 90 (not read)
    { 10,  10,   6,   4,   3,   1},  // 91 Dbcc
    { 14,  16,  10,   4,   4,   1},  // 92 (not read)
    { 12,  10,   6,   4,   3,   1},  // 93 (not read)
    {  8,   8,   6,   4,   3,   1},  // 94 (not read)
    { 16,  16,  14,  12,   5,   2},  // 95 (not read)
    { 16,  16,  10,   4,   5,   2},  // 96 Rts
    { 20,  20,  14,  14,   7,   4},  // 97 Rtr
    { 20,  20,  18,  14,  10,   6},  // 98 Rte
    {  0,   0,   0,   0,   0,   0},  // 99 Lea
    {  8,   8,   4,   4,   2,   1},  // 100 Pea
    {  4,   4,   4,   4,   1,   1},  // 101 Swap
    {  6,   6,   4,   4,   1,   1},  // 102 Exg
    {  4,   4,   4,   4,   1,   1},  // 103 Ext word
    {  4,   4,   4,   4,   1,   1},  // 104 Ext long
    { 16,  16,   8,   8,   3,   1},  // 105 Link
    { 12,  12,   6,   6,   2,   1},  // 106 Unlk
    {  4,   4,   2,   2,   2,   1},  // 107 Nop
    {  4,   4,   8,   2,   4,   2},  // 108 Stop
    {132, 132, 518, 518, 300, 200},  // 109 Reset
    { 34,  34,  20,  20,  12,   8},  // 110 Trap, ALine
    {  4,   4,   2,   2,   1,   1},  // 111 Trapv
    { 10,   8,   8,   8,   4,   3},  // 112 Chk
    { 12,  12,   6,   6,   4,   2},  // 113 Movec
    { 16,  16,  10,  10,   5,   2},  // 114 Rtd
    { 14,  14,  10,  10,   4,   2},  // 115 Moves
    { 18,  18,  14,  14,   6,   4},  // 116 Chk2Cmp2
    { 25,  25,  25,  24,  12,   8},  // 117 (not read)
    { 22,  22,  22,  24,  12,   8},  // 118 (not read)
    {  4,   4,   4,   4,   2,   1},  // 119 Trapcc
    { 12,  12,   8,   8,   3,   2},  // 120 bit-field kinds Bfextu … Bfffo
    { 44,  44,  30,  30,  16,  10},  // 121 (not read)
    { 56,  56,  42,  42,  20,  12},  // 122 (not read)
    { 50,  50,  32,  32,  18,  12},  // 123 (not read)
};
// clang-format on

// Effective-address rows.
enum EaRow : int {
  kDn,
  kAn,
  kInd,
  kPostInc,
  kPreDec,
  kDisp,
  kIdx,
  kAbsW,
  kAbsL,
  kPcDisp,
  kPcIdx,
  kImm,
  kAbsent,  // only the tables of the read-modify-write and jump kinds tell it apart
};

// EA costs per model table (68000/68010, 68020, 68030, 68040, 68060): byte
// and word, then long.
// clang-format off
constexpr std::uint8_t kEaCost[5][12][2] = {
    {{0, 0}, {0, 0}, {4, 8}, {4, 8}, {6, 10}, {8, 12}, {10, 14}, {8, 12}, {12, 16}, {8, 12},
     {10, 14}, {4, 8}},
    {{0, 0}, {0, 0}, {3, 3}, {3, 3}, {3, 3}, {5, 5}, {7, 7}, {5, 5}, {7, 7}, {5, 5}, {7, 7},
     {2, 4}},
    {{0, 0}, {0, 0}, {3, 3}, {3, 3}, {3, 3}, {5, 5}, {7, 7}, {5, 5}, {7, 7}, {5, 5}, {7, 7},
     {2, 4}},
    {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {3, 3}, {1, 1}, {1, 1}, {1, 1}, {3, 3},
     {0, 0}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 1},
     {0, 0}},
};
// clang-format on

// Totals by operand form (13 rows: the EA rows, then an absent operand), one
// column per model 0-5.
using FormTable = std::uint8_t[13][6];
// clang-format off
constexpr FormTable kScc = {{6, 4, 4, 4, 3, 1},     {8, 8, 6, 6, 3, 1},     {12, 10, 8, 8, 3, 1},
                            {12, 12, 8, 8, 3, 1},   {14, 12, 8, 8, 3, 1},   {16, 12, 8, 8, 3, 1},
                            {18, 14, 10, 10, 9, 2}, {16, 12, 8, 8, 3, 1},   {20, 16, 10, 10, 3, 1},
                            {16, 12, 8, 8, 3, 1},   {18, 14, 10, 10, 3, 2}, {12, 8, 6, 6, 3, 1},
                            {6, 4, 4, 4, 3, 1}};
// clang-format on
// clang-format off
constexpr FormTable kNbcd = {{6, 6, 6, 6, 6, 6},       {8, 8, 8, 8, 8, 8},
                             {12, 12, 11, 11, 9, 8},   {12, 12, 11, 11, 9, 8},
                             {14, 14, 11, 11, 9, 8},   {16, 16, 13, 13, 9, 8},
                             {18, 18, 15, 15, 11, 9},  {16, 16, 13, 13, 9, 8},
                             {20, 20, 15, 15, 9, 8},   {16, 16, 13, 13, 9, 8},
                             {18, 18, 15, 15, 11, 9},  {12, 12, 10, 10, 8, 8},
                             {8, 8, 8, 8, 8, 8}};
// clang-format on
// clang-format off
constexpr FormTable kTas = {{4, 4, 4, 4, 4, 4},         {12, 14, 12, 12, 12, 12},
                            {16, 16, 15, 15, 13, 12},   {16, 18, 15, 15, 13, 12},
                            {18, 18, 15, 15, 13, 12},   {20, 18, 17, 17, 13, 12},
                            {22, 20, 19, 19, 15, 13},   {20, 18, 17, 17, 13, 12},
                            {24, 22, 19, 19, 13, 12},   {20, 18, 17, 17, 13, 12},
                            {22, 20, 19, 19, 15, 13},   {16, 14, 14, 14, 12, 12},
                            {4, 4, 4, 4, 4, 4}};
// clang-format on
// clang-format off
constexpr FormTable kJmp = {{8, 8, 4, 6, 0, 0},      {8, 8, 4, 6, 0, 0},    {8, 8, 6, 6, 6, 5},
                            {8, 8, 4, 6, 6, 5},      {8, 8, 4, 6, 6, 5},    {10, 10, 8, 6, 8, 5},
                            {14, 14, 10, 6, 12, 6},  {10, 10, 6, 6, 6, 3},  {12, 12, 6, 6, 6, 3},
                            {10, 10, 6, 6, 12, 3},   {14, 14, 6, 6, 6, 3},  {8, 8, 6, 6, 6, 3},
                            {8, 8, 4, 6, 0, 0}};
// clang-format on
// clang-format off
constexpr FormTable kJsr = {{16, 16, 5, 14, 0, 0},   {16, 16, 5, 14, 0, 0},  {16, 16, 7, 14, 6, 5},
                            {16, 16, 5, 14, 6, 5},   {16, 16, 5, 14, 6, 5},  {18, 18, 9, 14, 8, 5},
                            {22, 22, 11, 14, 12, 6}, {18, 18, 7, 14, 6, 3},  {20, 20, 7, 14, 6, 3},
                            {18, 18, 7, 14, 12, 3},  {22, 22, 7, 14, 6, 3},  {16, 16, 7, 14, 6, 3},
                            {16, 16, 5, 14, 0, 0}};
// clang-format on
// clang-format off
constexpr FormTable kCmpiBw = {{8, 8, 6, 6, 5, 5},      {8, 8, 6, 6, 5, 5},
                               {12, 12, 9, 9, 6, 5},    {12, 12, 9, 9, 6, 5},
                               {14, 14, 9, 9, 6, 5},    {16, 16, 11, 11, 6, 5},
                               {18, 18, 13, 13, 8, 6},  {16, 16, 11, 11, 6, 5},
                               {20, 20, 13, 13, 6, 5},  {16, 16, 11, 11, 6, 5},
                               {18, 18, 13, 13, 8, 6},  {12, 12, 8, 8, 5, 5},
                               {8, 8, 6, 6, 5, 5}};
// clang-format on
// clang-format off
constexpr FormTable kCmpiL = {{14, 12, 10, 10, 9, 9},  {12, 12, 8, 8, 8, 8},
                              {20, 20, 11, 11, 9, 8},  {20, 20, 11, 11, 9, 8},
                              {22, 22, 11, 11, 9, 8},  {24, 24, 13, 13, 9, 8},
                              {26, 26, 15, 15, 11, 9}, {24, 24, 13, 13, 9, 8},
                              {28, 28, 15, 15, 9, 8},  {24, 24, 13, 13, 9, 8},
                              {26, 26, 15, 15, 11, 9}, {20, 20, 12, 12, 8, 8},
                              {12, 12, 8, 8, 8, 8}};
// clang-format on

// The EA row of an operand; register-like variants other than Dn and An
// count as Dn, an absent operand as kAbsent.
int ea_row(const std::optional<Operand>& o) {
  if (!o) return kAbsent;
  switch (operand_tag(*o)) {
    case OperandTag::AddrReg:
      return kAn;
    case OperandTag::AddrInd:
      return kInd;
    case OperandTag::AddrPostInc:
      return kPostInc;
    case OperandTag::AddrPreDec:
      return kPreDec;
    case OperandTag::AddrDisp:
    case OperandTag::SymBase:
      return kDisp;
    case OperandTag::AddrIdx:
      return kIdx;
    case OperandTag::AbsShort:
      return kAbsW;
    case OperandTag::AbsLong:
    case OperandTag::Sym:
      return kAbsL;
    case OperandTag::PcDisp:
    case OperandTag::SymPc:
      return kPcDisp;
    case OperandTag::PcIdx:
    case OperandTag::PcIdxEnc:
      return kPcIdx;
    case OperandTag::Immediate:
      return kImm;
    default:
      return kDn;
  }
}

bool is_mem_row(int row) {
  return row >= kInd && row <= kImm;
}
bool is_reg_like(int row) {
  return !is_mem_row(row);
}
bool is_indexed_row(int row) {
  return row == kIdx || row == kPcIdx;
}

struct Ctx {
  int col;     // column of the row table: 0-5
  int ea_tab;  // EA cost table: 0-4
  int model;   // 0-6
  int sz;      // 0 byte, 1 word, 2 long
  int frow, srow;
  std::uint32_t T(int r) const { return kRows[r][col]; }
  std::uint32_t ea(int row) const { return row >= kImm + 1 ? 0 : kEaCost[ea_tab][row][0]; }
  std::uint32_t eas(int row) const {
    return row >= kImm + 1 ? 0 : kEaCost[ea_tab][row][sz == 2 ? 1 : 0];
  }
  bool is_long() const { return sz == 2; }
  int three(int first_row) const { return first_row + sz; }
  int two(int word_row) const { return word_row + (is_long() ? 1 : 0); }
};

std::uint32_t form_total(const FormTable& t, int row, int col) {
  return t[row][col];
}

std::uint32_t movem_extra(int row) {
  switch (row) {
    case kDisp:
    case kAbsW:
    case kPcDisp:
      return 4;
    case kIdx:
    case kPcIdx:
      return 6;
    case kAbsL:
      return 8;
    default:
      return 0;
  }
}

int add_family_row(K k) {
  switch (k) {
    case K::Add:
    case K::Addi:
      return 10;
    case K::Sub:
    case K::Subi:
      return 21;
    case K::And:
    case K::Andi:
      return 32;
    case K::Or:
    case K::Ori:
      return 35;
    default:
      return 38;  // Eor, Eori
  }
}

}  // namespace

InstrTiming instruction_timing(const DecodedInstr& d, std::uint8_t model) {
  Ctx c;
  c.model = model > 6 ? 0 : model;
  c.col = c.model == 6 ? 0 : c.model;
  c.ea_tab = c.col <= 1 ? 0 : c.col - 1;
  c.sz = d.size ? static_cast<int>(*d.size) : 1;
  if (c.sz > 2) c.sz = 1;
  const auto& first = d.operands[0];
  const auto& second = d.operands[1];
  c.frow = ea_row(first);
  c.srow = ea_row(second);
  const int f = c.frow, s = c.srow;
  const bool s_dn = operand_tag(second) == OperandTag::DataReg;
  InstrTiming t;
  auto fixed = [&t](std::uint32_t v) { t.base = v; };

  switch (d.kind) {
    case K::Move:
      t.base = c.T(c.three(0));
      t.source_ea = c.eas(f);
      t.dest_ea = c.eas(s == kPreDec ? kInd : s);
      if (c.model == 1 && c.is_long() && s == kPreDec) t.base += 2;
      break;
    case K::Movea:
      t.base = c.T(c.two(4));
      t.source_ea = c.eas(f);
      break;
    case K::Moveq:
      fixed(c.T(3));
      break;
    case K::Movem: {
      auto list_count = [](const std::optional<Operand>& o) {
        return static_cast<std::uint32_t>(std::popcount(std::get<ea::RegList>(*o).mask));
      };
      if (operand_tag(first) == OperandTag::RegList) {
        std::uint32_t n = list_count(first);
        t.base = (c.is_long() ? 8 + 8 * n : 8 + 4 * n) + movem_extra(s);
      } else if (operand_tag(second) == OperandTag::RegList) {
        std::uint32_t n = list_count(second);
        t.base = (c.is_long() ? c.T(7) + 8 * n : c.T(6) + 4 * n) + movem_extra(f);
      } else {
        t.base = c.T(c.is_long() ? 7 : 6) + movem_extra(f);
      }
      break;
    }
    case K::Movep:
      fixed(c.T(c.is_long() ? 9 : 8));
      break;
    case K::Add:
    case K::Sub:
    case K::And:
    case K::Or:
      t.base = c.T(c.three(add_family_row(d.kind)));
      if (s_dn) {
        t.source_ea = c.eas(f);
        if (c.model == 0 && c.is_long() && is_reg_like(f)) t.base += 2;
      } else if (is_mem_row(s)) {
        t.dest_ea = c.eas(s) + 4;
      }
      break;
    case K::Addi:
    case K::Subi:
    case K::Andi:
    case K::Ori:
    case K::Eor:
    case K::Eori:
      t.base = c.T(c.three(add_family_row(d.kind)));
      t.source_ea = c.eas(f);
      if (is_mem_row(s)) t.dest_ea = c.eas(s) + 4;
      if (c.model == 0 && c.is_long() && s_dn && d.kind != K::Eor && d.kind != K::Eori) {
        t.base += 2;
      }
      break;
    case K::Adda:
    case K::Suba:
      t.base = c.T(c.two(d.kind == K::Adda ? 13 : 24));
      t.source_ea = c.eas(f);
      if (c.is_long() && is_reg_like(f)) t.base += 2;
      break;
    case K::Addq:
    case K::Subq:
      if (s == kAn) {
        t.base = (d.kind == K::Subq && c.model == 1 && !c.is_long()) ? c.T(27) : 8;
      } else {
        t.base = c.T(c.three(d.kind == K::Addq ? 15 : 26));
        if (is_mem_row(s)) t.dest_ea = c.eas(s) + 4;
      }
      break;
    case K::Addx:
    case K::Subx:
      t.base = c.T(c.three(d.kind == K::Addx ? 18 : 29));
      if (f == kPreDec) t.base += c.is_long() ? 22 : 14;
      break;
    case K::Not:
    case K::Neg:
    case K::Negx:
    case K::Clr: {
      int r = d.kind == K::Not ? 41 : d.kind == K::Neg ? 44 : d.kind == K::Negx ? 47 : 50;
      t.base = c.T(c.three(r));
      if (is_mem_row(f)) t.dest_ea = c.eas(f) + 4;
      break;
    }
    case K::Mulu:
    case K::Muls:
    case K::Divu:
    case K::Divs:
      t.base = c.T(64 + (kind_code(d.kind) - kind_code(K::Mulu)));
      t.source_ea = c.ea(f);
      break;
    case K::Cmp:
      t.base = c.T(c.three(53));
      t.source_ea = c.eas(f) + (is_indexed_row(f) ? 2 : 0);
      break;
    case K::Cmpa:
      t.base = c.T(c.two(56));
      t.source_ea = c.eas(f);
      break;
    case K::Cmpm:
      fixed(c.T(c.three(58)));
      break;
    case K::Tst:
      t.base = c.T(c.three(61));
      t.source_ea = c.eas(f);
      break;
    case K::Lsl:
    case K::Lsr:
    case K::Asl:
    case K::Asr:
    case K::Rol:
    case K::Ror:
    case K::Roxl:
    case K::Roxr: {
      bool by_imm = operand_tag(first) == OperandTag::Immediate;
      if (is_mem_row(s)) {
        t.base = c.T(74);
        t.dest_ea = c.ea(s) + 4;
      } else if (s_dn) {
        if (c.model <= 1 || c.model == 6) {
          t.base = c.T(c.is_long() ? 73 : 72);
          if (by_imm) t.base += 2 * std::get<ea::Immediate>(*first).value;
        } else {
          bool rox = d.kind == K::Roxl || d.kind == K::Roxr;
          if (by_imm) {
            t.base = rox ? 12 : (d.kind == K::Asl || d.kind == K::Rol || d.kind == K::Ror) ? 6 : 4;
          } else {
            t.base = rox ? 12 : d.kind == K::Asr ? 10 : 8;
          }
        }
      } else {
        t.base = c.T(74);
      }
      break;
    }
    case K::Btst:
      if (operand_tag(second) == OperandTag::DataReg) {
        t.base = c.T(75);
        t.source_ea = c.ea(f);
      } else {
        t.base = c.T(76);
        t.source_ea = c.ea(f) + c.ea(s);
      }
      break;
    case K::Bset:
    case K::Bclr:
    case K::Bchg: {
      int r = d.kind == K::Bset ? 77 : d.kind == K::Bclr ? 79 : 81;
      if (operand_tag(second) == OperandTag::DataReg) {
        t.base = c.T(r);
        t.source_ea = c.ea(f);
      } else {
        t.base = c.T(r + 1);
        t.source_ea = c.ea(f);
        if (is_mem_row(s)) t.dest_ea = c.ea(s) + 4;
      }
      break;
    }
    case K::Bra:
      fixed(c.T(d.length == 2 ? 83 : 84));
      break;
    case K::Bsr:
      fixed(c.T(d.length == 2 ? 85 : 86));
      break;
    case K::Bcc:
      fixed(c.T(d.length == 2 ? 87 : 89));
      break;
    case K::Dbcc:
      fixed(c.T(91));
      break;
    case K::Lea:
    case K::Pea:
      t.base = c.T(d.kind == K::Lea ? 99 : 100);
      t.source_ea = c.ea(f) + (is_indexed_row(f) ? 2 : 0);
      break;
    case K::Swap:
      fixed(c.T(101));
      break;
    case K::Exg:
      fixed(c.T(102));
      break;
    case K::Ext:
      fixed(c.T(c.is_long() ? 104 : 103));
      break;
    case K::Link:
      fixed(c.T(105));
      break;
    case K::Unlk:
      fixed(c.T(106));
      break;
    case K::Nop:
      fixed(c.T(107));
      break;
    case K::Stop:
      fixed(c.T(108));
      break;
    case K::Reset:
      fixed(c.T(109));
      break;
    case K::Trap:
    case K::ALine:
      fixed(c.T(110));
      break;
    case K::Trapv:
      fixed(c.T(111));
      break;
    case K::Movec:
      fixed(c.T(113));
      break;
    case K::Chk2Cmp2:
      fixed(c.T(116));
      break;
    case K::Trapcc:
      fixed(c.T(119));
      break;
    case K::Chk:
    case K::Moves:
    case K::Bfextu:
    case K::Bfexts:
    case K::Bfchg:
    case K::Bfclr:
    case K::Bfins:
    case K::Bfset:
    case K::Bftst:
    case K::Bfffo:
    case K::MulDivL: {
      int r = d.kind == K::Chk ? 112 : d.kind == K::Moves ? 115 : d.kind == K::MulDivL ? 68 : 120;
      t.base = c.T(r);
      t.source_ea = c.ea(f);
      break;
    }
    case K::MoveSrFrom:
    case K::MoveCcrFrom:
      if (operand_tag(second) == OperandTag::DataReg) {
        t.base = 6;
      } else {
        t.base = 8;
        if (is_mem_row(s)) t.dest_ea = c.ea(s);
      }
      break;
    case K::MoveCcr:
    case K::MoveSr:
      t.base = 12;
      t.source_ea = c.ea(f);
      break;
    case K::Rts:
      fixed(c.model == 2 || c.model == 4 ? 10 : c.model == 5 ? 7 : c.T(96));
      break;
    case K::Rtr:
      fixed(c.model == 2 || c.model == 4 ? 14 : c.model == 5 ? 8 : c.T(97));
      break;
    case K::Rte:
      fixed(c.model == 2 ? 21 : c.model == 4 ? 15 : c.model == 5 ? 17 : c.T(98));
      break;
    case K::Rtd:
      fixed(c.model == 4 ? 12 : c.model == 5 ? 7 : c.T(114));
      break;
    case K::Abcd:
    case K::Sbcd:
      fixed(f == kPreDec ? 18 : 6);
      break;
    case K::Scc:
      fixed(form_total(kScc, f, c.col));
      break;
    case K::Nbcd:
      fixed(form_total(kNbcd, f, c.col));
      break;
    case K::Tas:
      fixed(form_total(kTas, f, c.col));
      break;
    case K::Jmp:
    case K::Jsr:
      if (c.model == 3) {
        std::uint32_t extra = d.length >= 2 ? ((d.length - 2u) & ~1u) : 0;
        fixed((d.kind == K::Jmp ? 4 : 12) + extra);
      } else {
        fixed(form_total(d.kind == K::Jmp ? kJmp : kJsr, f, c.col));
      }
      break;
    case K::Cmpi:
      fixed(form_total(c.is_long() ? kCmpiL : kCmpiBw, s, c.col));
      break;
    default:
      fixed(4);
      break;  // MoveUsp, Illegal, Bkpt, Cas onwards, FLine
  }
  t.total = t.base + t.source_ea + t.dest_ea;
  return t;
}

}  // namespace m680x0::timing
