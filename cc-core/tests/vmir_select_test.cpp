// The per-instruction selectors, run on IR files: each case is an IR
// function with a header of settings and facts, every block is selected in
// order and the machine-IR text of the blocks, or the bail-out reason and
// detail, is compared with the expected file.
//
// The settings are the options line's words: "; options cpu=N fpu=N
// level=N narrow_copy". The facts are lines "; key args", with the keys:
// conv fc|sa|irq|pc|pcc (the function's); assign %v=d|a|f|p (a register
// handed out before selection; p a pair); uses %v=n; range %v lo hi; the
// value sets extended, sign_kept, folded, narrow_results, narrow_loads,
// narrow_store_truncs, short_sext, plain_sext, mul16, data_ptr, hot_mul,
// narrow_mul, claimed, high_word, low_word, inline_shift (each followed by values); slot %v=off;
// known %v=c; symbol %v=name; float_zero %v=f32|f64; disp %v=%b+d or %v=#c+d; index
// %v=%b,%i,disp,mult,l|w,scale; rmw b:i op addr imm bit off %operand ty vol; combined %d %base disp
// [aligned]; idiom %d value amount [low|swap]; merged_store b:i value base disp [aligned]
// [volatile]; merged_skip b:i; merged_const b:i base disp value; bitfield %d eu|es|ins|set|clr|chg
// reg|mem operand offset width [inserted]; stepped_ptr step values; copied b:i; the block's memory
// plans stepped, memmove, memrmw and loadop (their arguments at the parser); proto name t,t;
// clobbers name mask; i64_pair|divl_pair|helper_pair|const_pair|word_pair %a %b; line b:i=n (a
// source line). Parameters get registers by type.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_select/select_context.hpp"
#include "backend/vmir_select/selectors.hpp"
#include "cc-core/ir/reader.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_select {
namespace {

// Turns a text case into selector input and prints what the selector makes of it. run_case reads
// the options, feeds the leading comment lines through read_header into a Case, and parses the
// rest as one IR function. It then hands out registers and selects block by block, with the
// register maps, the extended values and the counter shared by all blocks. Reader and parser
// errors come back as the case's output text, so they are compared like any other result.
// Malformed numbers or missing words throw from the standard library instead.
struct Case {
  FunctionFacts facts;
  SelectSettings settings;
  Prototypes prototypes;
  std::optional<CalleeClobbers> clobbers;
  HashMap<ValId, VReg> regs;
  HashMap<ValId, std::pair<VReg, VReg>> pairs;
  HashSet<ValId> extended, sign_kept;
  std::vector<std::pair<ValId, char>> assigns;
  HashMap<ValId, ValueRange> ranges;
  HashMap<std::size_t, BlockFacts> block_facts;
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::uint32_t>> lines;
  std::optional<IrCallConv> conv;
};

// Takes "%12" or "12". Text with no leading number throws, so a typing slip does not become value
// 0.
ValId val(std::string_view t) {
  if (!t.empty() && t[0] == '%') t.remove_prefix(1);
  return static_cast<ValId>(std::stoul(std::string(t)));
}

// An unknown name gives Void rather than an error.
IrType type_named(std::string_view t) {
  static const std::pair<std::string_view, IrType> kTypes[] = {
      {"i8", IrType::I8},   {"i16", IrType::I16}, {"i32", IrType::I32}, {"i64", IrType::I64},
      {"u8", IrType::U8},   {"u16", IrType::U16}, {"u32", IrType::U32}, {"u64", IrType::U64},
      {"f32", IrType::F32}, {"f64", IrType::F64}, {"f80", IrType::F80}, {"ptr", IrType::Ptr}};
  for (auto [n, ty] : kTypes)
    if (n == t) return ty;
  return IrType::Void;
}

// "%5" is value 5, while "#-4" and "-4" are both the constant -4.
IrOperand operand(std::string_view t) {
  if (!t.empty() && t[0] == '%') return IrOperand::v(val(t));
  if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  return IrOperand::c(std::stoll(std::string(t)));
}

// Cuts at the first c only, so "%5=%3+8" gives "%5" and "%3+8", which can be split again at the
// plus. Without c the second half is empty.
std::pair<std::string, std::string> split(const std::string& s, char c) {
  auto p = s.find(c);
  if (p == std::string::npos) return {s, ""};
  return {s.substr(0, p), s.substr(p + 1)};
}

// An empty piece between two separators is kept, but a separator at the very end adds none.
std::vector<std::string> split_all(const std::string& s, char c) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string x; std::getline(ss, x, c);) out.push_back(x);
  return out;
}

// Returns a pointer into k, so the caller fills the set in place. Null means that the key names no
// value set and read_header goes on to its other keys.
HashSet<ValId>* value_set(Case& k, const std::string& key) {
  auto& f = k.facts;
  const std::pair<const char*, HashSet<ValId>*> kSets[] = {
      {"extended", &k.extended},          {"sign_kept", &k.sign_kept},
      {"folded", &f.folded_values},       {"narrow_results", &f.narrow_results},
      {"narrow_loads", &f.narrow_loads},  {"narrow_store_truncs", &f.narrow_store_truncs},
      {"short_sext", &f.short_sign_extensions}, {"plain_sext", &f.plain_sign_extensions},
      {"mul16", &f.mul16_extensions},     {"data_ptr", &f.data_bank_pointers},
      {"hot_mul", &f.hot_i32_muls},       {"narrow_mul", &f.narrow_muls},
      {"claimed", &f.bit_field_claimed},  {"high_word", &f.high_word_read},
      {"low_word", &f.low_word_read},     {"inline_shift", &f.inline_i64_shifts},
  };
  for (auto [n, s] : kSets)
    if (key == n) return s;
  return nullptr;
}

// The division pair map a header key fills.
DivRemPairs* pair_map(FunctionFacts& f, const std::string& key) {
  // read_header enters each pair in the chosen map both ways, so either value finds its partner.
  const std::pair<const char*, DivRemPairs*> kMaps[] = {
      {"i64_pair", &f.i64_div_pairs},      {"divl_pair", &f.divl_pairs},  {"helper_pair", &f.long_div_pairs},
      {"const_pair", &f.udiv_const_pairs}, {"word_pair", &f.short_div_pairs},
  };
  for (auto [n, m] : kMaps)
    if (key == n) return m;
  return nullptr;
}

// Takes one header line without its leading "; " and returns an empty string on success. Repeated
// lines add up, since k is filled rather than replaced; a later line for the same map key
// overwrites the earlier one.
std::string read_header(const std::string& line, Case& k) {
  std::istringstream in(line);
  std::string key;
  in >> key;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  auto& f = k.facts;
  if (auto* s = value_set(k, key)) {
    for (auto& a : args) s->insert(val(a));
  } else if (key == "assign") {
    for (auto& a : args) {
      auto [v, c] = split(a, '=');
      // Kept as a list because registers are handed out in this order, and the order decides their
      // numbers. Only the first letter after the equals sign counts.
      k.assigns.emplace_back(val(v), c.at(0));
    }
  } else if (key == "uses") {
    for (auto& a : args) {
      auto [v, n] = split(a, '=');
      f.use_counts[val(v)] = static_cast<std::uint32_t>(std::stoul(n));
    }
  } else if (key == "range") {
    k.ranges[val(args.at(0))] = ValueRange{std::stoll(args.at(1)), std::stoll(args.at(2))};
  } else if (key == "slot") {
    // Reads one pair per line, as known and symbol do; further words are ignored, unlike uses and
    // float_zero.
    auto [v, n] = split(args.at(0), '=');
    f.slot_offsets[val(v)] = std::stoi(n);
  } else if (key == "known") {
    auto [v, n] = split(args.at(0), '=');
    f.const_extensions[val(v)] = std::stoll(n);
  } else if (key == "symbol") {
    auto [v, n] = split(args.at(0), '=');
    f.stored_global_addresses[val(v)] = n;
  } else if (key == "float_zero") {
    for (auto& a : args) {
      auto [v, n] = split(a, '=');
      f.negated_float_zeros[val(v)] = type_named(n);
    }
  } else if (key == "disp") {
    auto [v, rest] = split(args.at(0), '=');
    // The plus is always written, so a negative displacement reads "%4=%2+-8": base %2,
    // displacement -8. The base may also be a constant, as in "#4096+8".
    auto [b, d] = split(rest, '+');
    f.displacement_folds[val(v)] = DisplacementFold{operand(b), static_cast<std::int16_t>(std::stoi(d))};
  } else if (key == "index") {
    auto [v, rest] = split(args.at(0), '=');
    // "%7=%2,%3,8,4,l,1" gives base %2, index %3, displacement 8, multiplier 4, a long index and
    // scale 1. The list must hold no spaces, since the line was already cut at them.
    auto p = split_all(rest, ',');
    IndexedAddress ia;
    ia.base = operand(p.at(0));
    ia.index = val(p.at(1));
    ia.displacement = std::stoi(p.at(2));
    ia.index_multiplier = static_cast<std::uint32_t>(std::stoul(p.at(3)));
    // Any word other than l means a word-sized index.
    ia.index_is_long = p.at(4) == "l";
    ia.scale = static_cast<std::uint8_t>(std::stoul(p.at(5)));
    f.indexed_addresses[val(v)] = ia;
  } else if (key == "combined") {
    // combined %d %base disp [aligned]
    f.combined_loads[val(args.at(0))] = CombinedLoad{operand(args.at(1)), static_cast<std::int16_t>(std::stoi(args.at(2))),
                                                     args.size() > 3 && args[3] == "aligned"};
  } else if (key == "idiom") {
    // idiom %d value amount [low|swap]
    IdiomMatch m{operand(args.at(1)), operand(args.at(2)), std::nullopt, false};
    // The fourth word is either the literal swap or an operand such as %6 for the low part; the
    // word "low" itself would throw.
    if (args.size() > 3 && args[3] == "swap") m.byte_swap = true;
    else if (args.size() > 3) m.low = operand(args[3]);
    f.idiom_matches[val(args.at(0))] = m;
  } else if (key == "merged_store") {
    // merged_store b:i value base disp [aligned] [volatile]
    auto [b, i] = split(args.at(0), ':');
    MergedStore m{operand(args.at(1)), operand(args.at(2)), static_cast<std::int16_t>(std::stoi(args.at(3)))};
    // The two flags may come in either order, and words that are neither are ignored.
    for (std::size_t n = 4; n < args.size(); ++n) {
      if (args[n] == "aligned") m.aligned = true;
      if (args[n] == "volatile") m.is_volatile = true;
    }
    f.merged_byte_stores[{static_cast<BlockId>(std::stoul(b)), static_cast<std::uint32_t>(std::stoul(i))}] = m;
  } else if (key == "merged_skip") {
    auto [b, i] = split(args.at(0), ':');
    f.merged_byte_skips.insert({static_cast<BlockId>(std::stoul(b)), static_cast<std::uint32_t>(std::stoul(i))});
  } else if (key == "merged_const") {
    // merged_const b:i base disp value
    auto [b, i] = split(args.at(0), ':');
    // The struct takes the value before the displacement, the reverse of the header's order.
    // Reading the value as a signed 64-bit number lets -1 and 4294967295 both give the pattern
    // 0xFFFFFFFF.
    f.merged_constant_stores[{static_cast<BlockId>(std::stoul(b)), static_cast<std::uint32_t>(std::stoul(i))}] =
        MergedConstantStore{operand(args.at(1)), static_cast<std::uint32_t>(std::stoll(args.at(3))),
                            static_cast<std::int16_t>(std::stoi(args.at(2)))};
  } else if (key == "bitfield") {
    // bitfield %d eu|es|ins|set|clr|chg reg|mem operand offset width [inserted]
    constexpr std::pair<std::string_view, BitFieldMatch::Kind> kKinds[] = {
        {"eu", BitFieldMatch::Kind::ExtractUnsigned}, {"es", BitFieldMatch::Kind::ExtractSigned},
        {"ins", BitFieldMatch::Kind::Insert},         {"set", BitFieldMatch::Kind::Set},
        {"clr", BitFieldMatch::Kind::Clear},          {"chg", BitFieldMatch::Kind::Change}};
    BitFieldMatch m;
    // An unknown kind word leaves the default kind in place.
    for (auto [n, kd] : kKinds)
      if (args.at(1) == n) m.kind = kd;
    // Any word other than mem means a register operand.
    m.operand = BitFieldOperand{args.at(2) == "mem", operand(args.at(3))};
    m.offset = static_cast<std::uint8_t>(std::stoi(args.at(4)));
    m.width = static_cast<std::uint8_t>(std::stoi(args.at(5)));
    if (args.size() > 6) m.value = operand(args[6]);
    f.bit_field_matches[val(args.at(0))] = m;
  } else if (key == "stepped" || key == "memmove" || key == "memrmw" || key == "loadop") {
    // stepped b:i src dst ty [volatile]; memmove b:i src dst ty store [volatile];
    // memrmw b:i ptr add|sub|and|or|eor|neg|not ty op store [other] [volatile]; loadop b:i other ptr ty kind op
    auto [b, i] = split(args.at(0), ':');
    // Creates the block's entry on first use. The key is the block's position in the function, as
    // run_case looks it up, whereas the stores above are keyed by a BlockId.
    BlockFacts& bf = k.block_facts[std::stoul(b)];
    auto at = static_cast<std::uint32_t>(std::stoul(i));
    // The flag is always the last word, whatever the number of optional words before it. loadop
    // does not use it.
    bool vol = args.back() == "volatile";
    constexpr std::pair<std::string_view, vmir::InstrKind> kKinds[] = {
        {"add", vmir::InstrKind::Add}, {"sub", vmir::InstrKind::Sub}, {"and", vmir::InstrKind::And},
        {"or", vmir::InstrKind::Or},   {"eor", vmir::InstrKind::Eor}, {"neg", vmir::InstrKind::Neg},
        {"not", vmir::InstrKind::Not}};
    auto kind = [&](const std::string& n) {
      for (auto [s, kd] : kKinds)
        if (n == s) return kd;
      // An unknown operation word becomes Nop, not an error.
      return vmir::InstrKind::Nop;
    };
    if (key == "stepped") {
      bf.stepped_copies[at] = SteppedCopy{operand(args.at(1)), operand(args.at(2)), type_named(args.at(3)), vol};
    } else if (key == "memmove") {
      bf.memory_moves[at] = MemoryMove{operand(args.at(1)), operand(args.at(2)), type_named(args.at(3)),
                                       static_cast<std::uint32_t>(std::stoul(args.at(4))), vol};
    } else if (key == "memrmw") {
      MemoryRmw r{operand(args.at(1)), kind(args.at(2)), type_named(args.at(3)), std::nullopt,
                  static_cast<std::uint32_t>(std::stoul(args.at(4))),
                  static_cast<std::uint32_t>(std::stoul(args.at(5))), vol};
      // neg and not need no second operand, so volatile may stand in its place: "memrmw 0:2 %1 neg
      // i16 3 4 volatile" leaves other empty.
      if (args.size() > 6 && args[6] != "volatile") r.other = operand(args[6]);
      bf.memory_rmw[at] = r;
    } else {
      bf.load_operands[at] = LoadOperand{operand(args.at(1)), operand(args.at(2)), type_named(args.at(3)),
                                         kind(args.at(4)), static_cast<std::uint32_t>(std::stoul(args.at(5)))};
    }
  } else if (key == "copied") {
    auto [b, i] = split(args.at(0), ':');
    k.block_facts[std::stoul(b)].copied_stores.insert(static_cast<std::uint32_t>(std::stoul(i)));
  } else if (key == "stepped_ptr") {
    // The step comes first and applies to each value after it.
    for (std::size_t n = 1; n < args.size(); ++n) f.pointer_steps[val(args[n])] = std::stoul(args.at(0));
  } else if (key == "rmw") {
    auto [b, i] = split(args.at(0), ':');
    RmwStore r;
    // The operation is given as the enumerator's number, so reordering RmwOp changes what existing
    // case files mean.
    r.op = static_cast<RmwOp>(std::stoi(args.at(1)));
    r.address = operand(args.at(2));
    r.imm = std::stoll(args.at(3));
    r.bit = static_cast<std::uint8_t>(std::stoi(args.at(4)));
    r.byte_offset = static_cast<std::uint8_t>(std::stoi(args.at(5)));
    r.operand = val(args.at(6));
    r.ty = type_named(args.at(7));
    r.is_volatile = args.size() > 8 && args[8] == "volatile";
    f.rmw_stores[{static_cast<BlockId>(std::stoul(b)), static_cast<std::uint32_t>(std::stoul(i))}] = r;
  } else if (key == "conv") {
    constexpr std::pair<std::string_view, IrCallConv> kConvs[] = {
        {"fc", IrCallConv::Fastcall}, {"sa", IrCallConv::Stdargs}, {"irq", IrCallConv::Interrupt},
        {"pc", IrCallConv::PureC}, {"pcc", IrCallConv::PureCCdecl}};
    // An unknown word leaves conv unset, and the function keeps the convention that the parser
    // gave it.
    for (auto [n, cv] : kConvs)
      if (args.at(0) == n) k.conv = cv;
  } else if (DivRemPairs* m = pair_map(f, key)) {
    (*m)[val(args.at(0))] = val(args.at(1));
    (*m)[val(args.at(1))] = val(args.at(0));
  } else if (key == "line") {
    auto [pos, n] = split(args.at(0), '=');
    auto [b, i] = split(pos, ':');
    k.lines.push_back({{std::stoul(b), std::stoul(i)}, static_cast<std::uint32_t>(std::stoul(n))});
  } else if (key == "proto") {
    std::vector<IrType> ts;
    for (auto& t : split_all(args.at(1), ',')) ts.push_back(type_named(t));
    k.prototypes[args.at(0)] = ts;
  } else if (key == "clobbers") {
    // The map exists only once a clobbers line is seen, so "no information" stays distinct from an
    // empty map. Base 0 lets the mask be written as 0x303 or in decimal.
    if (!k.clobbers) k.clobbers.emplace();
    (*k.clobbers)[args.at(0)] = static_cast<RegSet>(std::stoul(args.at(1), nullptr, 0));
  } else {
    return "unknown header key: " + key;
  }
  return "";
}

// The selection settings of the options line; a word it does not take is
// the case's error.
std::string read_settings(const std::string& input, SelectSettings& settings) {
  const test_support::CaseHeader h = test_support::case_header(input);
  constexpr std::string_view kWords[] = {"cpu=", "fpu=", "level=", "narrow_copy"};
  if (auto w = h.unknown_word(kWords)) return "unknown options word " + *w;
  // A key that is absent leaves the setting's default untouched.
  const auto small = [&](std::string_view key, std::uint8_t& field) {
    if (auto v = h.value(key)) field = static_cast<std::uint8_t>(std::stoi(*v));
  };
  small("cpu", settings.cpu);
  small("fpu", settings.fpu);
  small("level", settings.opt_level);
  settings.narrow_copy = h.has("narrow_copy");
  return "";
}

std::string run_case(const test_support::GoldenCase& c) {
  Case k;
  if (std::string err = read_settings(c.input, k.settings); !err.empty()) return err + "\n";
  std::string ir;
  std::istringstream in(c.input);
  for (std::string line; std::getline(in, line);) {
    // The options were already read from the whole input, and read_header would reject the word as
    // an unknown key.
    if (line.rfind("; options ", 0) == 0 && ir.empty()) continue;
    // The header ends at the first line that does not start with "; ", even a blank one. Later
    // lines of that form go to the IR parser.
    if (line.rfind("; ", 0) == 0 && ir.empty()) {
      std::string err = read_header(line.substr(2), k);
      if (!err.empty()) return err + "\n";
      continue;
    }
    ir += line + "\n";
  }
  auto parsed = ir::parse_function(ir);
  if (!parsed.ok()) return "parse error: " + parsed.error() + "\n";
  IrFunction& fn = *parsed;
  // Both indexes are positions, and at() throws if the header names an instruction that the
  // function lacks.
  for (auto [pos, n] : k.lines) fn.blocks.at(pos.first).lines.at(pos.second) = n;
  if (k.conv) fn.conv = *k.conv;
  k.facts.range_facts.value_ranges = k.ranges;
  // One entry per block, so that looking up a block by position stays in range.
  k.facts.range_facts.block_facts.resize(fn.blocks.size());

  VRegCounter counter{0, k.settings.opt_level};
  // A pair takes two data registers, the high half first, and goes into the pair map instead of
  // the single one. Letters other than p, a and f give a data register.
  auto hand_out = [&](ValId v, char cls) {
    if (cls == 'p') {
      VReg h = counter.fresh(RegClass::Data), l = counter.fresh(RegClass::Data);
      k.pairs[v] = {h, l};
    } else {
      k.regs[v] = counter.fresh(cls == 'a' ? RegClass::Addr : cls == 'f' ? RegClass::Float : RegClass::Data);
    }
  };
  bool hard = k.settings.fpu >= 2;
  for (const auto& p : fn.params) {
    // 64-bit integers always need two registers. With fpu=0, f64 and f80 do too, while f32 takes a
    // single data register; from fpu=2 on, all three take a float register.
    bool pair = p.ty == IrType::I64 || p.ty == IrType::U64 || (!hard && (p.ty == IrType::F64 || p.ty == IrType::F80));
    hand_out(p.id, pair ? 'p' : p.ty == IrType::Ptr ? 'a' : (hard && is_float(p.ty)) ? 'f' : 'd');
  }
  // Runs after the parameters, so an assign line never shifts their register numbers.
  for (auto [v, cls] : k.assigns) hand_out(v, cls);

  // The label number outlives a case; without the reset, printed labels would depend on which
  // cases ran before.
  set_label_number(0);
  std::string out;
  for (std::size_t bi = 0; bi < fn.blocks.size(); ++bi) {
    std::vector<VmInstr> instrs;
    std::vector<LineMark> marks;
    // Built anew for each block with its own output lists, but it points at the shared maps and
    // counter, so a value defined in one block keeps its register in the next.
    SelectionContext cx;
    cx.func = &fn;
    cx.block = &fn.blocks[bi];
    cx.block_index = bi;
    cx.facts = &k.facts;
    // Stands in for a block without plans. It must live until the selector returns, since the
    // context holds its address.
    BlockFacts no_facts;
    auto bf = k.block_facts.find(bi);
    cx.block_facts = bf != k.block_facts.end() ? &bf->second : &no_facts;
    cx.prototypes = &k.prototypes;
    cx.callee_clobbers = k.clobbers ? &*k.clobbers : nullptr;
    cx.settings = k.settings;
    cx.value_regs = &k.regs;
    cx.pair_regs = &k.pairs;
    cx.counter = &counter;
    cx.extended_values = &k.extended;
    cx.sign_kept = &k.sign_kept;
    cx.out = &instrs;
    cx.line_marks = &marks;
    // One call selects the whole block. False means that it gave up, with the reason and detail to
    // be fetched afterwards.
    bool ok = select_instruction(cx);
    // The label shows the block's id, which need not equal its position bi.
    out += fmt::format("bb{}:\n", fn.blocks[bi].id);
    // Printed before the failure check, so the expected file also shows what a failing block had
    // put out.
    for (const auto& i : instrs) out += "  " + vmir::instr_text(i) + "\n";
    for (const auto& m : marks) out += fmt::format("  ; line {} at {}\n", m.line, m.pos);
    if (!ok) {
      out += fmt::format("fail: {}", take_bailout_reason());
      if (auto d = take_bailout_detail()) out += " [" + *d + "]";
      out += "\n";
      // Later blocks are not tried, but the extended values and the counter are still printed.
      break;
    }
  }
  std::vector<ValId> ext(k.extended.begin(), k.extended.end());
  // A hash set has no fixed order, so the ids are sorted to keep the output stable.
  std::sort(ext.begin(), ext.end());
  if (!ext.empty()) {
    out += "extended:";
    for (ValId v : ext) out += fmt::format(" %{}", v);
    out += "\n";
  }
  // Shows registers taken but never printed, so a change in how many are used is noticed even if
  // the instructions look the same.
  out += fmt::format("next v{}\n", counter.next);
  return out;
}

KZ_GOLDEN_SUITE(VmirSelect, KZ_TEST_DATA_DIR "/vmir_select", ".ir", run_case);

}  // namespace
}  // namespace cc_core::vmir_select
