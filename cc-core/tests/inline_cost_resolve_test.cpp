// Call-site resolution of the cost model's trials: each refusal code where
// its check first applies, the order of the checks, and the weak callee
// that the link may replace.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "cc-core/ir/reader.hpp"
#include "opt/inline_cost/resolve.hpp"

namespace cc_core {
namespace {

using inline_cost::TrialRefusal;

// callee, caller (a direct call, then a call through the callee's address),
// a second function also named callee.
constexpr const char* kResolveModule =
    "fn @callee(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n"
    "fn @caller(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @callee(%1)\n"
    "  %3 = global_addr @callee\n  %4 = call.fc.i32 %3(%2)\n  ret %4\n}\n"
    "fn @callee(i32 %1) -> i32 {\nbb0:\n  ret %1\n}\n";

IrModule resolve_module() {
  auto m = ir::parse_module(kResolveModule);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? std::move(*m) : IrModule{};
}

// Adds n counted instructions to the first callee.
void grow_callee(IrModule& m, int n) {
  auto& b = m.functions[0].blocks[0];
  for (int i = 0; i < n; ++i) {
    const ValId v = m.functions[0].next_value++;
    b.insts.insert(b.insts.begin(), inst::BinOp{v, IrBinOp::Add, IrType::I32, IrOperand::v(1), IrOperand::c(1)});
    b.lines.insert(b.lines.begin(), 0);
    m.functions[0].value_types[v] = IrType::I32;
  }
}

void make_stdargs(IrModule& m) {
  m.functions[0].conv = IrCallConv::Stdargs;
  for (auto& b : m.functions[1].blocks)
    for (auto& i : b.insts)
      if (auto* c = inst_as<inst::Call>(i)) c->data->conv = IrCallConv::Stdargs;
}

TEST(InlineCostResolve, RefusalsInOrder) {
  struct Case {
    const char* what;
    std::function<void(IrModule&)> change;
    std::size_t inst;
    std::uint64_t size_limit, repeat;
    std::optional<TrialRefusal> want;  // none: resolved
  };
  const Case cases[] = {
      {"direct call", [](IrModule&) {}, 0, 4096, 3, std::nullopt},
      {"through the callee's address", [](IrModule&) {}, 2, 4096, 3, std::nullopt},
      {"repeat limit 0 before anything", [](IrModule&) {}, 9, 4096, 0, TrialRefusal::TooLarge},
      {"past the block", [](IrModule&) {}, 9, 4096, 3, TrialRefusal::NoCallee},
      {"not a call", [](IrModule&) {}, 1, 4096, 3, TrialRefusal::NoCallee},
      {"size exactly the limit", [](IrModule&) {}, 0, 4, 3, std::nullopt},
      {"size one over", [](IrModule&) {}, 0, 3, 3, TrialRefusal::TooLarge},
      {"noinline before recursion",
       [](IrModule& m) {
         m.functions[0].noinline = true;
         m.functions[0].blocks[0].insts.insert(m.functions[0].blocks[0].insts.begin(),
                                               m.functions[1].blocks[0].insts[0]);
         m.functions[0].blocks[0].lines.insert(m.functions[0].blocks[0].lines.begin(), 0);
       },
       0, 4096, 3, TrialRefusal::NoInline},
      {"weak", [](IrModule& m) { m.functions[0].weak = true; }, 0, 4096, 3,
       TrialRefusal::NotInlinable},
      {"saveds", [](IrModule& m) { m.functions[0].saveds = true; }, 0, 4096, 3,
       TrialRefusal::NotInlinable},
      {"stack arguments, exported", make_stdargs, 0, 4096, 3, TrialRefusal::NotInlinable},
      {"stack arguments, static, 24 instructions",
       [](IrModule& m) {
         make_stdargs(m);
         m.functions[0].external = false;
         grow_callee(m, 23);
       },
       0, 4096, 3, std::nullopt},
      {"stack arguments, static, 25 instructions",
       [](IrModule& m) {
         make_stdargs(m);
         m.functions[0].external = false;
         grow_callee(m, 24);
       },
       0, 4096, 3, TrialRefusal::NotInlinable},
      {"stack arguments in a flatten caller",
       [](IrModule& m) {
         make_stdargs(m);
         grow_callee(m, 40);
         m.functions[1].flatten = true;
       },
       0, 4096, 3, std::nullopt},
      {"result type differs", [](IrModule& m) { m.functions[0].ret_ty = IrType::I16; }, 0, 4096, 3,
       TrialRefusal::SignatureMismatch},
      {"recursive",
       [](IrModule& m) {
         m.functions.pop_back();  // one function of the name, calling itself
         m.functions[0].blocks[0].insts.insert(m.functions[0].blocks[0].insts.begin(),
                                               m.functions[1].blocks[0].insts[0]);
         m.functions[0].blocks[0].lines.insert(m.functions[0].blocks[0].lines.begin(), 0);
       },
       0, 4096, 3, TrialRefusal::Recursive},
      {"callee blocks out of order", [](IrModule& m) { m.functions[0].blocks[0].id = 3; }, 0, 4096,
       3, TrialRefusal::BlockOrder},
  };
  for (const auto& c : cases) {
    IrModule m = resolve_module();
    c.change(m);
    auto r = inline_cost::resolve_call_site(m.functions, 1, 0, c.inst, c.size_limit, c.repeat);
    if (c.want) {
      ASSERT_TRUE(std::holds_alternative<TrialRefusal>(r)) << c.what;
      EXPECT_EQ(std::get<TrialRefusal>(r), *c.want) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<inline_cost::ResolvedSite>(r)) << c.what;
      // The first function of the name is the callee.
      EXPECT_EQ(std::get<inline_cost::ResolvedSite>(r).callee, &m.functions[0]) << c.what;
    }
  }
}

}  // namespace
}  // namespace cc_core
