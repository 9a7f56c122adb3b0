// The readers of machine-instruction text: a data file of lines, each shown
// with what parse_instruction, parse_data_directive and parse_asm_line make of
// it; and a generated sweep of records that must read back as themselves.
#include "backend/machine/mi_parse.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace cc_core::machine {
namespace {

namespace ea = m680x0::ea;
using K = InstrKind;

// The kind's number indexes tags, so the names must stand in the enumerators' order and a new kind
// needs an entry here, or the lookup reads the wrong name or runs past the table.
std::string sym_debug(const MachineSymbol& s) {
  static constexpr const char* tags[] = {"Global", "Fastcall", "Local", "Float", "String_", "LocalRaw"};
  return fmt::format("{}({})", tags[static_cast<int>(s.kind)], fmt_symbol(s));
}

// Absent fields print nothing. Fields this text leaves out, such as volatile_access and aux,
// cannot show a difference in it, which is why the sweep below also compares the records with ==.
std::string record_debug(const MiInstr& mi) {
  std::string out = fmt::format("{}", mi.kind);
  if (mi.size) out += fmt::format(" size={}", static_cast<int>(*mi.size));
  if (mi.cond) out += fmt::format(" cond={}", *mi.cond);
  if (mi.src) out += " src=" + m680x0::operand_debug(*mi.src);
  if (mi.dst) out += " dst=" + m680x0::operand_debug(*mi.dst);
  if (mi.label) out += " label=" + sym_debug(*mi.label);
  if (mi.target) out += " target=" + sym_debug(*mi.target);
  if (mi.data) {
    out += fmt::format(" data[{}]", static_cast<int>(mi.data->width));
    for (const DataItem& it : mi.data->items) {
      // The last branch takes whatever is not one of the three named types and reads v.s and v.k,
      // so a new item type without those members stops the build here.
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, item::Int>) out += fmt::format(" Int({})", v.value);
            else if constexpr (std::is_same_v<T, item::Difference>)
              out += " Difference(" + sym_debug(v.a) + "," + sym_debug(v.b) + ")";
            else if constexpr (std::is_same_v<T, item::SelfRelative>) out += " SelfRelative(" + sym_debug(v.s) + ")";
            else out += fmt::format(" SymbolOffset({},{})", sym_debug(v.s), v.k);
          },
          it);
    }
  }
  if (mi.raw) out += " raw=[" + *mi.raw + "]";
  return out;
}

// Each input line (a backslash-t stands for a tab) gives three result lines.
std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string out, line;
  while (std::getline(in, line)) {
    // Blank and # lines are echoed without being parsed, so they keep their place in the expected
    // text. The empty test must come first, as it guards line[0].
    if (line.empty() || line[0] == '#') {
      out += line + "\n";
      continue;
    }
    // A backslash followed by t becomes one tab; any other backslash, also one that ends the line,
    // is kept as it is.
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 't') {
        text += '\t';
        ++i;
      } else {
        text += line[i];
      }
    }
    // The echo is the escaped form, so a tab stays visible in the expected text, while the readers
    // below get the real tab.
    out += line + "\n";
    auto ins = parse_instruction(text);
    out += "  instr: " + (ins ? record_debug(*ins) : std::string("no parse")) + "\n";
    // A refused directive leaves no data line, unlike a refused instruction, which is written out
    // as "no parse".
    auto data = parse_data_directive(text);
    if (data) out += "  data:  " + record_debug(*data) + "\n";
    // The list is new for each input line, so entry 0 belongs to this line; at() throws if the
    // reader appended nothing.
    std::vector<MiInstr> list;
    codegen::parse_asm_line(list, text);
    out += "  line:  " + record_debug(list.at(0)) + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(MiParse, KZ_TEST_DATA_DIR "/mi_parse", ".txt", run_case);

TEST(MiParse, Pieces) {
  // Bit n stands for dn and bit 8 + n for an: d2-d3 gives 0x000C and a2-a3 gives 0x0C00, together
  // 0x0C0C.
  EXPECT_EQ(parse_reglist("d2-d3/a2-a3"), 0x0C0C);
  EXPECT_EQ(parse_reglist(" d0 / a7 "), 0x8001);
  // Refused are an empty list, a falling range, a range from data to address registers, a register
  // number above 7, an unknown letter, and a separator or dash with nothing after it.
  for (const char* bad : {"", "d3-d1", "d0-a1", "d8", "x0", "d0/", "d0-"})
    EXPECT_FALSE(parse_reglist(bad)) << bad;
  // The lowest value is read although its digits alone, 2147483648, are one above the int32
  // maximum and are refused in the next line.
  EXPECT_EQ(parse_int32(" -2147483648 "), std::numeric_limits<std::int32_t>::min());
  for (const char* bad : {"2147483648", "+", "-", "", "0x10", "1 2"}) EXPECT_FALSE(parse_int32(bad)) << bad;
  // The scale takes a plus sign and values up to 255, not just the 1, 2, 4 and 8 the processor
  // encodes; 256 no longer fits a byte.
  EXPECT_TRUE(parse_index_reg("d0.w*+255"));
  EXPECT_FALSE(parse_index_reg("d0.w*256"));
  EXPECT_FALSE(parse_index_reg(" d0.w"));
  EXPECT_TRUE(is_label_name("caf\xC3\xA9$.@_1"));
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
  EXPECT_FALSE(is_label_name("a\xC2\xA0""b"));  // a no-break space is no letter
  EXPECT_FALSE(is_label_name("a-b"));
  EXPECT_FALSE(is_label_name(""));
  EXPECT_EQ(parse_block_label(".bb+7"), (MachineSymbol::local(7)));
  EXPECT_EQ(parse_block_label(".bb"), (MachineSymbol::local_raw(".bb")));
  // 4294967296 is 2^32, one past the largest block number, so the label stays raw text and does
  // not wrap to block 0.
  EXPECT_EQ(parse_block_label(".bb4294967296"), (MachineSymbol::local_raw(".bb4294967296")));
  EXPECT_EQ(parse_block_label("__str3"), (MachineSymbol::global("__str3")));
  EXPECT_EQ(parse_block_label(""), (MachineSymbol::global("")));
  // A comma inside parentheses does not separate operands, and outer spaces are trimmed;
  // split_at_comma below keeps the space before its comma.
  EXPECT_EQ(split_operands(" (a0,d1.w) , d2 "), (std::vector<std::string_view>{"(a0,d1.w)", "d2"}));
  EXPECT_EQ(split_operands("  "), std::vector<std::string_view>{});
  auto halves = split_at_comma("a ,b");
  ASSERT_TRUE(halves);
  EXPECT_EQ(halves->first, "a ");
  EXPECT_EQ(halves->second, "b");
}

// Every kind the general reader knows, with every size and a spread of the
// operand forms it reads: what it accepts must come back as the same record.
TEST(MiParse, PrintedRecordsReadBackAsThemselves) {
  m680x0::IndexReg ix{m680x0::IndexKind::Addr, 3, m680x0::IndexSize::Long, 4, false};
  m680x0::IndexReg iw{m680x0::IndexKind::Data, 0, m680x0::IndexSize::Word, 1, false};
  // The values sit at the edges: -32768 and 32767 bound a 16-bit displacement, 2147483647 is the
  // largest int32 offset, and 0x80000000 has just the top bit set.
  const Operand forms[] = {
      ea::DataReg{0}, ea::DataReg{7}, ea::AddrReg{1}, ea::AddrReg{7}, ea::AddrInd{2},
      ea::AddrPostInc{7}, ea::AddrPreDec{3}, ea::AddrDisp{5, -32768}, ea::AddrDisp{6, 0},
      ea::AddrDisp{4, 32767}, ea::AddrIdx{0, ix, -100000, std::nullopt, false},
      ea::AddrIdx{6, iw, 0, std::nullopt, false}, ea::Sym{"_x", 0}, ea::Sym{"_tab_2", -4},
      ea::Sym{"_y", 2147483647}, ea::SymPc{"_t", 8}, ea::SymPc{"_u", 0}, ea::PcIdxEnc{-6, iw},
      ea::PcIdxEnc{0, ix}, ea::Immediate{0}, ea::Immediate{0x80000000u}, ea::Immediate{127},
  };
  // (the immediate kinds print as add, sub, and, or, eor and read back as those)
  const K kinds[] = {K::Move,  K::Movea, K::Moveq, K::Lea,  K::Pea,  K::Swap, K::Ext,  K::Unlk,
                     K::Add,   K::Adda,  K::Addq,  K::Addx, K::Sub,  K::Suba,
                     K::Subq,  K::Subx,  K::And,   K::Or,   K::Eor,
                     K::Not,   K::Neg,   K::Negx,  K::Clr,  K::Mulu, K::Muls, K::Divu, K::Divs,
                     K::Cmp,   K::Cmpa,  K::Cmpi,  K::Tst,  K::Lsl,  K::Lsr,  K::Asl,  K::Asr,
                     K::Rol,   K::Ror,   K::Roxl,  K::Roxr, K::Btst, K::Bset, K::Bclr, K::Bchg,
                     K::Jmp,   K::Jsr};
  const std::optional<MiSize> sizes[] = {std::nullopt, MiSize::Byte, MiSize::Word, MiSize::Long};
  auto is_areg = [](const std::optional<Operand>& o) { return o && std::holds_alternative<ea::AddrReg>(*o); };
  // Keeps the records whose text can name them again. A record that prints like another one would
  // come back as that other and fail the comparison without any fault in the reader.
  auto readable = [&](const MiInstr& r) {
    bool one_dst = r.dst && !r.src;
    bool one_src = r.src && !r.dst;
    bool dst_only = r.kind == K::Swap || r.kind == K::Ext || r.kind == K::Unlk || r.kind == K::Not ||
                    r.kind == K::Neg || r.kind == K::Negx || r.kind == K::Clr;
    bool src_only = r.kind == K::Pea || r.kind == K::Tst || r.kind == K::Jmp || r.kind == K::Jsr;
    if (one_dst && !dst_only) return false;
    if (one_src && !src_only) return false;
    if (r.kind == K::Ext && r.size == MiSize::Byte) return false;  // prints extb.l
    if ((r.kind == K::Jmp || r.kind == K::Jsr) && r.src) {
      // operand text beginning with a symbol reads back as a call target
      if (std::holds_alternative<ea::Sym>(*r.src) || std::holds_alternative<ea::SymPc>(*r.src)) return false;
    }
    if (r.kind == K::Movea && !is_areg(r.dst)) return false;  // prints as move
    // Move is turned away here because Movea covers this destination; of the other kinds, just
    // those listed are tried with an address register as destination.
    if (is_areg(r.dst)) {
      if (r.kind == K::Move) return false;
      bool ok = r.kind == K::Movea || r.kind == K::Lea || r.kind == K::Unlk || r.kind == K::Adda ||
                r.kind == K::Addq || r.kind == K::Suba || r.kind == K::Subq || r.kind == K::Cmpa;
      if (!ok) return false;
    }
    return true;
  };
  int checked = 0;
  for (K k : kinds)
    for (const auto& size : sizes) {
      std::vector<MiInstr> shapes;
      for (const Operand& x : forms) {
        // One operand x is tried as the destination alone, then as the source alone, then as the
        // source with each form as destination: 22 + 22 + 484 = 528 shapes for one kind and size.
        shapes.push_back(mi_op(k, size, std::nullopt, x));
        shapes.push_back(mi_op(k, size, x, std::nullopt));
        for (const Operand& y : forms) shapes.push_back(mi_op(k, size, x, y));
      }
      for (const MiInstr& r : shapes) {
        if (!readable(r)) continue;
        std::string text = instr_to_string(r);
        auto back = parse_instruction(text);
        // This must stop the test on failure, since back is dereferenced below.
        ASSERT_TRUE(back) << text;
        // The text comparison shows which field differs; the == after it also covers fields the
        // text leaves out.
        EXPECT_EQ(record_debug(*back), record_debug(r)) << text;
        EXPECT_EQ(*back, r) << text;
        ++checked;
      }
    }
  // 45 kinds, 4 sizes and 528 shapes make 95040 records before the filter. The floor catches a
  // filter that grows so strict that the sweep checks little.
  EXPECT_GT(checked, 50000);

  // The special forms.
  std::vector<MiInstr> special;
  for (int c = 0; c < 16; ++c) {
    MiInstr db = mi_branch(K::Dbcc, MachineSymbol::local(static_cast<std::uint32_t>(c)), static_cast<Cond>(c));
    // The mask keeps the register number within 0 to 7, so condition 13 is paired with d5.
    db.dst = ea::DataReg{static_cast<std::uint8_t>(c & 7)};
    special.push_back(db);
    MiInstr s = mi_op(K::Scc, std::nullopt, std::nullopt, ea::AddrDisp{5, -2});
    s.cond = static_cast<Cond>(c);
    special.push_back(s);
    // Conditions 0 and 1 are skipped because the 68000 uses those two branch encodings for bra and
    // bsr, which are tried below.
    if (c >= 2) special.push_back(mi_branch(K::Bcc, MachineSymbol::global("_f"), static_cast<Cond>(c)));
  }
  for (K k : {K::Bra, K::Bsr, K::Jmp, K::Jsr}) {
    special.push_back(mi_branch(k, MachineSymbol::local(4294967295u)));
    special.push_back(mi_branch(k, MachineSymbol::local_raw(".L9")));
    special.push_back(mi_branch(k, MachineSymbol::global("_main")));
  }
  // -40000 lies outside a 16-bit displacement. The immediate is unsigned, so it is held as
  // 4294927296 and must come back as the same bits.
  special.push_back(mi_op(K::Link, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(-40000)}, ea::AddrReg{6}));
  for (auto sz : {MiSize::Word, MiSize::Long}) {
    // 0x7CFC has bits 2 to 7 and 10 to 14 set, which is d2-d7/a2-a6; the restore uses a mask of d0
    // alone.
    special.push_back(mi_op(K::Movem, sz, ea::RegList{0x7CFC}, ea::AddrPreDec{7}));
    special.push_back(mi_op(K::Movem, sz, ea::AddrPostInc{7}, ea::RegList{0x0001}));
  }
  // The sweep leaves this record out because it prints as extb.l, so its way back is checked here.
  special.push_back(mi_op(K::Ext, MiSize::Byte, std::nullopt, ea::DataReg{3}));
  // The lowest 64-bit value is written as a subtraction because 9223372036854775808 does not fit a
  // long long literal.
  special.push_back(mi_data(MiSize::Word, {item::Difference{MachineSymbol::local(4), MachineSymbol::local(1)}, item::Int{-9223372036854775807LL - 1},
                                           item::SymbolOffset{MachineSymbol::global("_t"), 2}, item::SelfRelative{MachineSymbol::global("_u")},
                                           item::SymbolOffset{MachineSymbol::local_raw(".L1"), -3}}));
  special.push_back(mi_label(MachineSymbol::local(12)));
  special.push_back(mi_label(MachineSymbol::global("_main")));
  // These go through the line reader, not parse_instruction, because the set also holds data
  // directives and labels.
  for (const MiInstr& r : special) {
    std::string text = instr_to_string(r);
    std::vector<MiInstr> list;
    codegen::parse_asm_line(list, text);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], r) << text;
  }
}

}  // namespace
}  // namespace cc_core::machine
