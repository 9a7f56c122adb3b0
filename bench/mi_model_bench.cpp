// The back end's instruction answers on generated final lists of 1,000,
// 10,000 and 100,000 entries: known widths over the list, then the size
// model and the cost record of every entry. After the usual table the run
// prints each shape's time per entry and its ratio to the time per entry at
// 1,000; the goal is at most 2 at 100,000.
//
// Shapes: straight-line code, nested loops, many small blocks, and many
// labels reached from a jump table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "backend/codegen/instr_cost.hpp"
#include "backend/machine/mi_instr.hpp"
#include "backend/mi_knownwidth/mi_knownwidth.hpp"
#include "backend/mi_size/mi_size.hpp"

namespace {

using namespace cc_core;
using machine::MachineSymbol;
using machine::MiInstr;
using machine::MiSize;
using m680x0::InstrKind;
namespace ea = m680x0::ea;
using Cond = m680x0::CondCode;

// Wraps a running index into the data registers 0 to 7, so index 11 gives D3 and no caller has to
// bound its counter.
std::uint8_t r8(std::size_t i) { return static_cast<std::uint8_t>(i % 8); }

// Operands go source first, destination second. Clr, Swap, Ext and Tst pass their single operand
// second with the first empty, while Jmp passes its target first.
MiInstr op(InstrKind k, std::optional<MiSize> s, std::optional<m680x0::Operand> a,
           std::optional<m680x0::Operand> b) {
  return machine::mi_op(k, s, std::move(a), std::move(b));
}

// A mix of loads, stores, arithmetic, extensions and masks over D0-D7.
MiInstr body_instr(std::size_t i) {
  // The register follows i modulo 8 and the kind i modulo 9. These share no factor, so 72
  // consecutive indices pair each kind with each register before the pattern repeats.
  const auto d = ea::DataReg{r8(i)};
  switch (i % 9) {
    // The value stays within 0 to 99, inside the signed 8-bit immediate that moveq can hold.
    case 0: return op(InstrKind::Moveq, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(i % 100)}, d);
    case 1: return op(InstrKind::Move, MiSize::Word, ea::AddrDisp{0, static_cast<std::int16_t>(i % 200)}, d);
    case 2: return op(InstrKind::And, MiSize::Long, ea::Immediate{0xFF}, d);
    // The mask clears the upper 24 bits, which gives the width analysis a narrow value to track.
    case 3: return op(InstrKind::Add, MiSize::Long, ea::DataReg{r8(i + 3)}, d);
    // The source lies three registers past the destination, wrapping at 8, so the two always
    // differ: i = 12 adds D7 to D4.
    case 4: return op(InstrKind::Ext, MiSize::Word, std::nullopt, d);
    case 5: return op(InstrKind::Move, MiSize::Long, d, ea::AddrPostInc{1});
    case 6: return op(InstrKind::Clr, MiSize::Word, std::nullopt, d);
    case 7: return op(InstrKind::Swap, std::nullopt, std::nullopt, d);
    default: return op(InstrKind::Lsr, MiSize::Long, ea::Immediate{1}, d);
  }
}

MiInstr branch(InstrKind k, std::uint32_t label, std::optional<Cond> c = std::nullopt) {
  return machine::mi_branch(k, MachineSymbol::local(label), c);
}

std::vector<MiInstr> straight(std::size_t n) {
  std::vector<MiInstr> out;
  // Stopping one short of n leaves room for the closing rts: for 1,000 this gives 999 body entries
  // and the return.
  for (std::size_t i = 0; out.size() + 1 < n; ++i) out.push_back(body_instr(i));
  out.push_back(op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt));
  return out;
}

// Loops three deep, each level with a counter and a back edge.
std::vector<MiInstr> nested_loops(std::size_t n) {
  std::vector<MiInstr> out;
  std::uint32_t label = 0;
  std::size_t i = 0;
  // One round appends 17 entries, so the margin of 20 keeps the round and the final rts within n.
  // For 1,000, 58 rounds give 986 entries, then 13 fillers and the rts.
  while (out.size() + 20 < n) {
    // Numbers are taken left to right and never reused, so the first nest gets 0, 1, 2 and the
    // next 3, 4, 5.
    const std::uint32_t outer = label++, middle = label++, inner = label++;
    // Each counter load stands above its level's label, so that level's back edge re-enters below
    // the load, while an enclosing loop's back edge passes through it again.
    out.push_back(op(InstrKind::Moveq, std::nullopt, ea::Immediate{9}, ea::DataReg{7}));
    out.push_back(machine::mi_label(MachineSymbol::local(outer)));
    out.push_back(op(InstrKind::Moveq, std::nullopt, ea::Immediate{9}, ea::DataReg{6}));
    out.push_back(machine::mi_label(MachineSymbol::local(middle)));
    out.push_back(op(InstrKind::Moveq, std::nullopt, ea::Immediate{9}, ea::DataReg{5}));
    out.push_back(machine::mi_label(MachineSymbol::local(inner)));
    for (int k = 0; k < 6; ++k) out.push_back(body_instr(i++));
    // Condition F never holds, so only the counter can end the loop. The helper takes just label
    // and condition, hence the counter register is set as the destination afterwards.
    MiInstr db = branch(InstrKind::Dbcc, inner, Cond::F);
    db.dst = ea::DataReg{5};
    out.push_back(std::move(db));
    out.push_back(body_instr(i++));
    MiInstr db2 = branch(InstrKind::Dbcc, middle, Cond::F);
    db2.dst = ea::DataReg{6};
    out.push_back(std::move(db2));
    out.push_back(body_instr(i++));
    MiInstr db3 = branch(InstrKind::Dbcc, outer, Cond::F);
    db3.dst = ea::DataReg{7};
    out.push_back(std::move(db3));
  }
  while (out.size() + 1 < n) out.push_back(body_instr(i++));
  out.push_back(op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt));
  return out;
}

// Blocks of three instructions ending in a conditional branch forward, a
// label opening each.
std::vector<MiInstr> small_blocks(std::size_t n) {
  std::vector<MiInstr> out;
  std::uint32_t label = 0;
  std::size_t i = 0;
  // A round adds six entries: label, three body instructions, test and branch. At 1,000 that makes
  // 166 rounds and 996 entries, which leaves room for two labels, one filler and the rts.
  while (out.size() + 6 < n) {
    out.push_back(machine::mi_label(MachineSymbol::local(label)));
    for (int k = 0; k < 3; ++k) out.push_back(body_instr(i++));
    out.push_back(op(InstrKind::Tst, MiSize::Long, std::nullopt, ea::DataReg{r8(i)}));
    // The target is the label after the next one, so a taken branch skips exactly one block: block
    // 0 goes to label 2.
    out.push_back(branch(InstrKind::Bcc, label + 2, Cond::Eq));
    ++label;
  }
  // Both labels are needed because the last two blocks branch past the loop's final label. After
  // 166 rounds, block 164 targets 166 and block 165 targets 167.
  out.push_back(machine::mi_label(MachineSymbol::local(label)));
  out.push_back(machine::mi_label(MachineSymbol::local(label + 1)));
  while (out.size() + 1 < n) out.push_back(body_instr(i++));
  out.push_back(op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt));
  return out;
}

// A jump through a table of case labels, each case a short block that
// branches to a common end.
std::vector<MiInstr> jump_table(std::size_t n) {
  std::vector<MiInstr> out;
  const std::size_t cases = n / 5;
  // Cases use labels 0 to cases - 1, so this is the first free number.
  const std::uint32_t end = static_cast<std::uint32_t>(cases);
  out.push_back(op(InstrKind::Jmp, std::nullopt, ea::AddrIdx{0, {}, 0, std::nullopt, false}, std::nullopt));
  std::vector<machine::DataItem> table;
  for (std::uint32_t c = 0; c < cases; ++c)
    table.push_back(machine::item::SymbolOffset{MachineSymbol::local(c), 0});
  // The whole table is one list entry however many labels it holds: 200 at n = 1,000 and 20,000 at
  // n = 100,000.
  out.push_back(machine::mi_data(MiSize::Long, std::move(table)));
  std::size_t i = 0;
  // Cases take four entries each, so at 1,000 all 200 fit in 802 entries with the jump and table,
  // and every table item has its label. The remainder is filled after the common end.
  for (std::uint32_t c = 0; c < cases && out.size() + 5 < n; ++c) {
    out.push_back(machine::mi_label(MachineSymbol::local(c)));
    out.push_back(body_instr(i++));
    out.push_back(body_instr(i++));
    out.push_back(branch(InstrKind::Bra, end));
  }
  out.push_back(machine::mi_label(MachineSymbol::local(end)));
  while (out.size() + 1 < n) out.push_back(body_instr(i++));
  out.push_back(op(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt));
  return out;
}

using Shape = std::vector<MiInstr> (*)(std::size_t);

void bm_model(benchmark::State& state, Shape shape) {
  // Built once outside the timed loop, so generating the list does not count towards the result.
  const std::vector<MiInstr> list = shape(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto widths = mi_knownwidth::run(list);
    benchmark::DoNotOptimize(widths.after.data());
    std::uint64_t bytes = 0, cycles = 0;
    for (const MiInstr& mi : list) {
      // An entry for which no length is returned adds nothing to the byte total.
      if (auto len = mi_size::encoded_length(mi)) bytes += *len;
      cycles += codegen::instruction_cost(mi, 0).cycles.amount;
    }
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(cycles);
  }
  // The rate scales the entry count by the iterations and divides by time, and the inversion turns
  // that into seconds per entry: 1,000 entries in 2 ms give 2e-6. It uses the list's real length,
  // not the requested size.
  state.counters["time/entry"] = benchmark::Counter(
      static_cast<double>(list.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The capture name and argument form the run name, such as bm_model/straight/1000, which the
// reporter looks up. Renaming a shape or changing a size must be matched there.
BENCHMARK_CAPTURE(bm_model, straight, straight)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_model, nested_loops, nested_loops)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_model, small_blocks, small_blocks)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_model, jump_table, jump_table)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The console report, then per shape the time per entry at each size and its
// ratio to the time per entry at 1,000.
class PerEntryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Aggregate rows and runs without iterations are left out, so they cannot replace a measured
      // value. A repeated run of the same name overwrites the earlier one.
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      auto it = r.counters.find("time/entry");
      if (it != r.counters.end()) per_entry_[r.run_name.str()] = it->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-14s %12s %12s %12s   ns per entry (ratio to 1,000)\n", "shape", "1,000", "10,000",
                "100,000");
    for (const char* shape : {"straight", "nested_loops", "small_blocks", "jump_table"}) {
      const double base = at(shape, 1000);
      // A shape with no result at 1,000, for instance when filtered out, gets no row; this also
      // avoids dividing by zero.
      if (base <= 0) continue;
      std::printf("%-14s", shape);
      // Stored seconds become nanoseconds, and the ratio uses the unscaled values: 20 ns at 1,000
      // and 30 ns at 100,000 print as 30.0 (1.50). A missing larger size prints as zero.
      for (int n : {1000, 10000, 100000}) std::printf(" %6.1f (%.2f)", at(shape, n) * 1e9, at(shape, n) / base);
      std::printf("\n");
    }
  }

 private:
  double at(const char* shape, int n) const {
    auto it = per_entry_.find(std::string("bm_model/") + shape + "/" + std::to_string(n));
    return it == per_entry_.end() ? 0 : it->second;
  }
  std::map<std::string, double> per_entry_;  // seconds per entry
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it recognises from argv, so whatever remains is reported and ends
  // the run before any measurement.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PerEntryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
