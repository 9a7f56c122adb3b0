// Function selection: IR files in, machine functions over virtual
// registers out, every function of a file selected in order on one thread
// (so label numbers run on from function to function), a failure printed
// with the reason the back-end driver would report and the detail.
//
// A comment line "; options cpu=N fpu=N level=N far" sets the target;
// "; global @name size align [extern]" and "; string @name" give the module
// the globals whose alignment the byte-access merges read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/types.hpp"
#include "select_test_text.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_select {
namespace {

// The defaults are what a case without an options line is selected for, so changing one changes
// the golden text of those cases.
struct Target {
  std::uint8_t cpu = 0, fpu = 1, level = 0;
  bool far = false;
};

Target read_target(const std::string& text) {
  Target t;
  const test_support::CaseHeader header = test_support::case_header(text);
  // A missing key leaves the field at its default. The text is read as an int and then narrowed to
  // eight bits; text that is not a number makes std::stoi throw.
  auto num = [&](const char* key, std::uint8_t& out) {
    if (auto v = header.value(key)) out = static_cast<std::uint8_t>(std::stoi(*v));
  };
  num("cpu", t.cpu);
  num("fpu", t.fpu);
  num("level", t.level);
  t.far = header.has("far");
  return t;
}

// Looks through the recorded types of all values rather than the signature alone, so a float used
// only inside the body counts too.
bool has_float_value(const IrFunction& f) {
  for (const auto& [v, t] : f.value_types)
    if (t == IrType::F32 || t == IrType::F64 || t == IrType::F80) return true;
  return false;
}

// The reason the back-end driver reports after a failed selection.
std::string failure_text(const IrFunction& f, const Prototypes& p, std::uint8_t fpu) {
  // Taken before the choice below, even if another reason then replaces it, so a reason left by
  // this function is not carried to the next report.
  std::string reason = take_bailout_reason();
  // The order of the tests is the priority. A float function that also has saveds set prints
  // "no-fpu" when fpu is 0, and "fn-saveds" when a unit is present.
  if (fpu == 0 && has_float_value(f)) reason = "no-fpu";
  else if (auto pre = precheck_function(f, p)) reason = *pre;
  auto detail = take_bailout_detail();
  return fmt::format("fail {}{}\n", reason, detail ? " (" + *detail + ")" : "");
}

// "; conv @name pc" gives a function its calling convention.
void apply_conventions(const std::string& input, IrModule& m) {
  for (std::size_t at = input.find("; conv @"); at != std::string::npos; at = input.find("; conv @", at + 1)) {
    // The 8 is the length of "; conv @", so "; conv @g pc" leaves "g pc", which is cut at the
    // space. On a last line with no newline the count becomes very large, and substr stops at the
    // end of the text.
    std::string line = input.substr(at + 8, input.find('\n', at) - at - 8);
    auto sp = line.find(' ');
    std::string name = line.substr(0, sp), conv = line.substr(sp + 1);
    // The name is compared with the printed names of the enum values 0 to 4. One that matches none
    // of them leaves the function's convention unchanged, without an error.
    for (auto& f : m.functions)
      if (f.name == name)
        for (int k = 0; k < 5; ++k)
          if (ir::call_conv_name(static_cast<IrCallConv>(k)) == conv) f.conv = static_cast<IrCallConv>(k);
  }
}

// "; reg @name %N d3" names the register parameter %N of @name arrives in;
// "; regcall @name d2,,a1" gives every call of @name those argument
// registers (an empty name passes its argument on the stack).
void apply_named_registers(const std::string& input, IrModule& m) {
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key, name, a, b;
    w >> semi >> key >> name >> a >> b;
    // Words missing from a line leave their strings empty, so ordinary comments and IR lines fall
    // out here. The size check also keeps the index into the name valid.
    if (semi != ";" || name.size() < 2 || name[0] != '@') continue;
    name = name.substr(1);
    if (key == "reg") {
      // The first character of the value, its percent sign, is skipped before the number is read:
      // "%1" with "d3" files "d3" under value 1.
      for (auto& f : m.functions)
        if (f.name == name) f.param_regs[static_cast<ValId>(std::stoul(a.substr(1)))] = b;
    } else if (key == "regcall") {
      std::vector<std::string> regs;
      std::istringstream list(a);
      // Two commas in a row give an empty name, which holds the place of a stack argument:
      // "d2,,a1" yields three entries, the middle one empty. A comma at the very end adds no
      // entry.
      for (std::string r; std::getline(list, r, ',');) regs.push_back(r);
      // Goes through the calls of all functions, since the name here is that of the callee and the
      // callers can be anywhere in the module.
      for (auto& f : m.functions)
        for (auto& bl : f.blocks)
          for (auto& i : bl.insts)
            if (auto* c = std::get_if<inst::Call>(&i); c && c->data->fn_name == name) c->data->regcall_regs = regs;
    }
  }
}

// "; step @name %P %N g" records the pointer P of @name as stepped to N past
// accesses of g bytes each, (An)+; "; predec @name %P %N g" records N = P - g
// as reached by the one access through it, -(An).
void apply_pointer_marks(const std::string& input, IrModule& m) {
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key, name, p, n;
    std::int64_t g = 0;
    w >> semi >> key >> name >> p >> n >> g;
    // The marks need at least one character after "@" or "%", because the numbers below are read
    // from the second character on.
    if (semi != ";" || (key != "step" && key != "predec") || name.size() < 2 || p.size() < 2 || n.size() < 2) continue;
    for (auto& f : m.functions) {
      if ("@" + f.name != name) continue;
      // The two kinds of marks differ only in the table they go to. "; step @f %3 %7 4" stores {7,
      // 4} under 3 in iv_rewrites, and the same line with predec stores it in iv_rewrites_late.
      auto& table = key == "step" ? f.iv_rewrites : f.iv_rewrites_late;
      table[static_cast<ValId>(std::stoul(p.substr(1)))] = {static_cast<ValId>(std::stoul(n.substr(1))), g};
    }
  }
}

void add_globals(const std::string& input, IrModule& m) {
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key, name;
    w >> semi >> key >> name;
    if (semi != ";" || name.size() < 2 || name[0] != '@') continue;
    if (key == "global") {
      IrGlobal g;
      g.name = name.substr(1);
      std::string ext;
      // The fourth word is optional: when it is absent ext stays empty and the global counts as
      // defined here rather than declared.
      w >> g.size >> g.align >> ext;
      g.external = ext == "extern";
      m.globals.push_back(g);
    } else if (key == "string") {
      // The bytes are a fixed filler with a closing zero and alignment 1; the directive supplies
      // only the name.
      m.strings.push_back({name.substr(1), {'a', 'b', 'c', 0}, 1});
    }
  }
}

// Prepares the whole module before any selection. Globals, conventions, registers and pointer
// marks come from comment lines, which the IR text itself does not carry, so they are applied to
// the parsed module first. The parameter types are collected in a pass of their own, so a function
// can call one that is defined after it.
std::string select_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  add_globals(c.input, *m);
  Target t = read_target(c.input);
  Prototypes protos;
  for (const auto& f : m->functions) {
    std::vector<IrType> ps;
    for (const auto& p : f.params) ps.push_back(p.ty);
    protos[f.name] = ps;
  }
  apply_conventions(c.input, *m);
  apply_named_registers(c.input, *m);
  apply_pointer_marks(c.input, *m);
  std::string out;
  // Reset once per case and not per function, so the label numbers in a golden file do not depend
  // on which cases ran before it.
  set_label_number(0);
  for (const auto& f : m->functions) {
    // The sixth argument is on only above level 2. The module goes in last, which is how the
    // selection reaches the globals added above.
    auto vm = select_function(f, protos, t.level, t.cpu, t.fpu, t.level > 2, t.far, nullptr, nullptr,
                              context::default_ambient(), &*m);
    // A failed function still gets its header line, and the loop goes on, so one refusal does not
    // hide the output of the functions after it.
    if (!vm) {
      out += fmt::format("vmfunction @{}\n", f.name) + failure_text(f, protos, t.fpu);
      continue;
    }
    out += vmir::function_text(*vm, f.name);
  }
  return out;
}
KZ_GOLDEN_SUITE(SelectFunction, KZ_TEST_DATA_DIR "/select", ".ir", select_case);

// The register-bank facts of each function; "safe" is a callee known to
// change only D0 and D1.
std::string banks_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  apply_conventions(c.input, *m);
  Prototypes protos;
  // Bits 0 and 1 of the mask, 0x3, stand for D0 and D1.
  CalleeClobbers clobbers{{"safe", RegSet{0x3}}};
  std::string out;
  for (const auto& f : m->functions) {
    // Kept in a variable because both analyses below read the same result.
    auto fused = build_fused_compares(f.blocks);
    BankFacts b = analyze_register_banks(f, *fused, protos, &clobbers, 0);
    out += fmt::format("fn {}:\n", f.name);
    out += set_text("clobbered_pointer_params", b.clobbered_pointer_params);
    out += set_text("values_live_across_calls", b.values_live_across_calls);
    out += set_text("address_uses", b.address_uses);
    out += set_text("data_bank_pointers", b.data_bank_pointers);
    out += set_text("compare_results", b.compare_results);
    // Copied and sorted for a steady order, as this container pairs values with types and is
    // printed by hand.
    std::vector<std::pair<ValId, IrType>> z(b.negated_float_zeros.begin(), b.negated_float_zeros.end());
    std::sort(z.begin(), z.end());
    out += "  negated_float_zeros:";
    for (auto [v, t] : z) out += fmt::format(" %{}:{}", v, ir::type_name(t));
    out += fmt::format("\n  with an FPU: {}\n",
                       analyze_register_banks(f, *fused, protos, &clobbers, 2).negated_float_zeros.size());
  }
  return out;
}
KZ_GOLDEN_SUITE(RegisterBanks, KZ_TEST_DATA_DIR "/banks", ".ir", banks_case);

// Hands back the first function of the text by value, so a test can change it freely; at() throws
// if the text holds none.
IrFunction parse_one(const char* text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m->functions.at(0);
}

TEST(SelectDriver, RejectedFunctionLeavesTheDefaultReason) {
  IrFunction f = parse_one("fn @f(i32 %1) -> i32 {\nbb0:\n  ret %1\n}\n");
  // The attribute is set after parsing. The selection fails with only its general reason, and the
  // particular one, "fn-saveds", comes from the pre-check.
  f.saveds = true;
  EXPECT_FALSE(select_function_plain(f));
  EXPECT_STREQ(bailout_reason(), "select-bailout");
  auto pre = precheck_function(f, {});
  ASSERT_TRUE(pre);
  EXPECT_STREQ(*pre, "fn-saveds");
  f.saveds = false;
  // Planted before a selection that succeeds, to show that a new run clears the detail of an
  // earlier one instead of leaving it for a later report.
  set_bailout_detail("left over");
  EXPECT_TRUE(select_function_plain(f));
  EXPECT_STREQ(bailout_reason(), "select-bailout");
  EXPECT_FALSE(has_bailout_detail());
}

// Refusals the IR text cannot spell, made by changing a parsed function,
// each reported as the back-end driver reports it: the reason the caller
// reads after the failure ("no-fpu" first, then the pre-check's reason,
// then the selection's own) and the detail.
TEST(SelectDriver, ReasonsOfAttributesAndShapes) {
  struct Row {
    const char* name;
    const char* ir;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(IrFunction&);
    std::uint8_t fpu;
    const char* expected;
  };
  // The rows reach into these texts by value number 1 and by position 0 in the first block. An
  // instruction put in front of the call, the compare or the asm would make the std::get in its
  // row throw.
  const char* kAdd = "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n";
  const char* kFloat = "fn @f(f32 %1) -> f32 {\nbb0:\n  %2 = add.f32 %1, %1\n  ret %2\n}\n";
  const char* kCall = "fn @f(i32 %1) -> void {\nbb0:\n  call.fc.void @g(%1)\n  ret void\n}\n";
  const char* kBranch =
      "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = ceq.i32 %1, 0\n  br %2, bb1, bb2\nbb1:\n  ret 1\nbb2:\n  ret 0\n}\n";
  const char* kAsm = "fn @f() -> void {\nbb0:\n  asm \"moveq #0,%0\" : \"=d\"(%1) : :\n  ret void\n}\n";
  const Row kRows[] = {
      {"saveds", kAdd, [](IrFunction& f) { f.saveds = true; }, 1, "fail fn-saveds\n"},
      {"parameter in the frame register", kAdd, [](IrFunction& f) { f.param_regs[1] = "a5"; }, 1,
       "fail reg-precolor\n"},
      {"float parameter in a data register", kFloat, [](IrFunction& f) { f.param_regs[1] = "d2"; }, 2,
       "fail reg-precolor\n"},
      {"integer argument in a float register", kCall,
       [](IrFunction& f) { std::get<inst::Call>(f.blocks[0].insts[0]).data->regcall_regs = {"fp1"}; }, 1,
       "fail reg-precolor\n"},
      {"no blocks", kAdd, [](IrFunction& f) { f.blocks.clear(); }, 1, "fail empty-blocks\n"},
      {"too large", kAdd,
       [](IrFunction& f) { f.blocks[0].insts.resize(0x20001, inst::Nop{}); }, 1, "fail fn-too-large-for-vreg-path\n"},
      {"void compare", kBranch,
       [](IrFunction& f) { std::get<inst::BinOp>(f.blocks[0].insts[0]).ty = IrType::Void; }, 1,
       "fail cmp-not-branch-fused\n"},
      {"void parameter", kAdd, [](IrFunction& f) { f.params[0].ty = IrType::Void; }, 1, "fail param-unsupported\n"},
      {"untyped argument", kCall, [](IrFunction& f) { f.value_types.erase(1); }, 1,
       "fail call-arg-untyped (call to `g` (call-arg-untyped))\n"},
      {"wide asm output", kAsm,
       [](IrFunction& f) { std::get<inst::Asm>(f.blocks[0].insts[0]).data->outputs[0].ty = IrType::I64; }, 1,
       "fail lower-inline-asm\n"},
      {"no unit wins over the pre-check", kFloat, [](IrFunction& f) { f.saveds = true; }, 0, "fail no-fpu\n"},
      {"pre-check wins over selection", kAdd, [](IrFunction& f) { f.saveds = true; }, 1, "fail fn-saveds\n"},
  };
  for (const Row& r : kRows) {
    // Parsed anew for each row, as the change is made in place.
    IrFunction f = parse_one(r.ir);
    r.change(f);
    EXPECT_FALSE(select_function(f, {}, 0, 0, r.fpu, false, false, nullptr, nullptr, context::default_ambient()))
        << r.name;
    // Has to follow the failed selection directly, since it picks up the reason that call left
    // behind; another selection in between would replace it.
    EXPECT_EQ(failure_text(f, {}, r.fpu), r.expected) << r.name;
  }
}

TEST(SelectDriver, ThreadsKeepTheirOwnReasons) {
  // The two functions are chosen to fail for different reasons: a byte multiply used where nothing
  // reads it as a byte, and a jump to a block that does not exist. Equal reasons could not show a
  // mix-up between threads.
  IrFunction a = parse_one("fn @a(i32 %1) -> i32 {\nbb0:\n  %2 = mul.u8 %1, 10\n  ret %1\n}\n");
  IrFunction b = parse_one("fn @b(i32 %1) -> void {\nbb0:\n  jmp bb7\n}\n");
  std::string ra, rb;
  std::thread ta([&] {
    // Repeated so that the two threads have many chances to overlap; only the reason of the last
    // round is compared.
    for (int i = 0; i < 50; ++i) {
      EXPECT_FALSE(select_function_plain(a));
      ra = take_bailout_reason();
    }
  });
  std::thread tb([&] {
    for (int i = 0; i < 50; ++i) {
      EXPECT_FALSE(select_function_plain(b));
      rb = take_bailout_reason();
    }
  });
  // Both joins must come before the strings are read, because each thread writes its own string
  // until it ends.
  ta.join();
  tb.join();
  EXPECT_EQ(ra, "lower-binop");
  EXPECT_EQ(rb, "select-term-jmp");
}

TEST(SelectDriver, CostEntrySelectsWhatTheDriverSelects) {
  // Returns the larger of the two parameters: when %1 is below %2 control passes through bb1 and
  // the phi takes %2. This brings a compare, a branch and a phi into the comparison.
  IrFunction f = parse_one(
      "fn @f(i32 %1, i32 %2) -> i32 {\nbb0:\n  %3 = clt.i32 %1, %2\n  br %3, bb1, bb2\nbb1:\n  jmp bb2\n"
      "bb2:\n  %4 = phi.i32 [%1, bb0], [%2, bb1]\n  ret %4\n}\n");
  for (std::uint8_t cpu : {0, 1})
    for (std::uint8_t level : {0, 2, 3}) {
      // The flag follows the level as in the golden cases: off for 0 and 2, on for 3. With two
      // CPUs that makes six comparisons.
      auto full = select_function(f, {}, level, cpu, 1, level > 2, false, nullptr, nullptr, context::default_ambient());
      auto cost = select_function_for_cost(f, {}, level, cpu, 1, level > 2);
      // Both results must exist before they are dereferenced; two failures would otherwise pass
      // unseen as agreement.
      ASSERT_TRUE(full && cost);
      EXPECT_EQ(*full, *cost);
    }
}

TEST(SelectDriver, CopySequencing) {
  // New registers are numbered from 10, which is why the temporary in the swap below prints as
  // v10.
  VRegCounter counter{10, 0};
  VReg a = VReg::virt(1, RegClass::Data), b = VReg::virt(2, RegClass::Data), cc = VReg::virt(3, RegClass::Data);
  auto text = [](const std::vector<vmir::VmInstr>& v) {
    std::string s;
    for (const auto& i : v) s += vmir::instr_text(i) + "\n";
    return s;
  };
  // A swap needs a temporary; a chain does not; a self copy disappears.
  EXPECT_EQ(text(sequence_copies_for_test({{VmOperand::reg(b), a, IrType::I32}, {VmOperand::reg(a), b, IrType::I32}},
                                          counter)),
            "move.l v1d,v10d\nmove.l v2d,v1d\nmove.l v10d,v2d\n");
  // The copies act as if made at once, so v1 must take the old v2 before v2 takes v3. The given
  // order already does that, and no temporary is needed.
  EXPECT_EQ(text(sequence_copies_for_test({{VmOperand::reg(b), a, IrType::I32}, {VmOperand::reg(cc), b, IrType::I32},
                                           {VmOperand::reg(cc), cc, IrType::I32}},
                                          counter)),
            "move.l v2d,v1d\nmove.l v3d,v2d\n");
  // 200 and -56 are the same byte, 0xC8, but moveq takes -128 to 127, so only the second can use
  // it. It cannot write an address register either, hence the movea.l for the zero pointer.
  EXPECT_EQ(text(sequence_copies_for_test({{VmOperand::imm(200), a, IrType::U8}, {VmOperand::imm(-56), b, IrType::I8},
                                           {VmOperand::imm(0), VReg::virt(4, RegClass::Addr), IrType::Ptr}},
                                          counter)),
            "move.b #200,v1d\nmoveq #-56,v2d\nmovea.l #0,v4a\n");
}

}  // namespace
}  // namespace cc_core::vmir_select
