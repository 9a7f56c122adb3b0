// Measurement mode of module emission: the ordinary emission under the long
// call form, then one record per emitted function read off its finished
// instruction list (calls, kept assembler text, saves, frame, spills) and
// the register pressure of its selection for cost; the index of the
// module a later emission of a few changed functions reads, and that
// emission's records.
#include "backend/codegen/measurement.hpp"

#include "backend/codegen/symbols.hpp"
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_select/select.hpp"

namespace cc_core::codegen {
namespace {

std::optional<std::string> callee_name(const machine::MiInstr& mi) {
  if (!mi.target) return std::nullopt;
  const auto& t = *mi.target;
  if (t.kind == machine::MachineSymbol::Kind::Global || t.kind == machine::MachineSymbol::Kind::Fastcall)
    return t.name;
  return std::nullopt;
}

Banks selected_pressure(const IrFunction& f, const vmir_select::Prototypes& protos,
                        const BackendSwitches& sw) {
  auto vm = vmir_select::select_function_for_cost(f, protos, sw.level, sw.cpu, sw.fpu, sw.mulsi3_inline);
  if (!vm) return {};
  const vmir::Pressure p = vmir::max_register_pressure(vmir::compute_liveness(*vm));
  return {p.data, p.addr, p.fp};
}

bool variable_arithmetic(const machine::MiInstr& mi) {
  using K = m680x0::InstrKind;
  switch (mi.kind) {
    case K::Mulu: case K::Muls: case K::Divu: case K::Divs: return true;
    case K::Lsl: case K::Lsr: case K::Asl: case K::Asr:
    case K::Rol: case K::Ror: case K::Roxl: case K::Roxr:
      return mi.src && std::holds_alternative<m680x0::ea::DataReg>(*mi.src);
    default: return false;
  }
}

void add_work(AllocatedBlockWork& to, const AllocatedBlockWork& w) {
  to.serial_cycles = to.serial_cycles + w.serial_cycles;
  to.extension_floor = to.extension_floor || w.extension_floor;
  to.calls.insert(to.calls.end(), w.calls.begin(), w.calls.end());
}

AllocatedBlockWork empty_work() {
  AllocatedBlockWork w;
  w.serial_cycles = CostValue::known(0);
  return w;
}

}  // namespace

std::optional<AllocatedFlowWork> measure_flow(const FunctionAsm& fa, const IrFunction& f,
                                              std::uint8_t cpu) {
  using K = m680x0::InstrKind;
  AllocatedFlowWork flow;
  flow.total = empty_work();
  flow.entry = empty_work();
  HashMap<BlockId, const IrTerminator*> terms;
  for (const auto& b : f.blocks) {
    if (!flow.blocks.emplace(b.id, empty_work()).second) return std::nullopt;
    flow.control.push_back({b.id, b.term});
    terms[b.id] = &b.term;
  }
  // The first block's label is not printed: the prologue and the first
  // block's code count as that block's (run whenever the function runs).
  std::optional<BlockId> current;
  if (!f.blocks.empty()) current = f.blocks.front().id;
  HashSet<BlockId> seen;
  HashMap<BlockId, int> conditional;
  for (const auto& mi : fa.instrs) {
    if (mi.label) {
      if (mi.label->kind == machine::MachineSymbol::Kind::Local) {
        if (!seen.insert(mi.label->number).second) return std::nullopt;
        if (flow.blocks.contains(mi.label->number)) current = mi.label->number;
        else flow.native_control_matches_ir = false;  // a block the IR does not have
      }
      continue;
    }
    if (mi.kind == K::Nop && mi.raw) continue;
    flow.native_variable_arithmetic = flow.native_variable_arithmetic || variable_arithmetic(mi);
    if (mi.kind == K::Bra || mi.kind == K::Bcc) {
      bool fits = false;
      if (current && mi.target && mi.target->kind == machine::MachineSymbol::Kind::Local) {
        const BlockId to = mi.target->number;
        const IrTerminator& t = *terms.at(*current);
        if (const auto* j = std::get_if<term::Jmp>(&t)) {
          fits = mi.kind == K::Bra && to == j->target;
        } else if (const auto* br = std::get_if<term::Br>(&t)) {
          fits = to == br->then_bb || to == br->else_bb;
          if (mi.kind == K::Bcc && ++conditional[*current] > 1) fits = false;
        }
      }
      if (!fits) flow.native_control_matches_ir = false;
    }
    if (mi.kind == K::Dbcc || mi.kind == K::Jmp) flow.native_control_matches_ir = false;
    const InstrCost cost = instruction_cost(mi, cpu);
    AllocatedBlockWork w;
    w.serial_cycles = cost.cycles;
    w.extension_floor = cost.extension;
    if (mi.kind == K::Jsr || mi.kind == K::Bsr) w.calls.push_back({callee_name(mi)});
    add_work(flow.total, w);
    add_work(current ? flow.blocks.at(*current) : flow.entry, w);
  }
  return flow;
}

FunctionMeasurementRecord measure_emitted_function(const FunctionAsm& fa, std::uint8_t cpu) {
  FunctionMeasurementRecord r;
  r.symbol = fa.symbol;
  BlockWorks works;
  AllocatedBlockWork* current = nullptr;  // the prologue belongs to no block
  bool repeated = false;
  for (const auto& mi : fa.instrs) {
    if (mi.label) {
      if (mi.label->kind == machine::MachineSymbol::Kind::Local) {
        auto [it, fresh] = works.try_emplace(mi.label->number);
        repeated = repeated || !fresh;
        current = &it->second;
        current->serial_cycles = CostValue::known(0);
      }
      continue;
    }
    const bool directive = mi.kind == m680x0::InstrKind::Nop && mi.raw;
    if (current && !directive) {
      current->serial_cycles = current->serial_cycles + instruction_cost(mi, cpu).cycles;
      if (mi.kind == m680x0::InstrKind::Jsr || mi.kind == m680x0::InstrKind::Bsr)
        current->calls.push_back({callee_name(mi)});
    }
    if (mi.kind == m680x0::InstrKind::Jsr || mi.kind == m680x0::InstrKind::Bsr)
      r.call_targets.push_back(callee_name(mi));
    if (mi.kind == m680x0::InstrKind::Illegal && mi.raw) {
      r.has_raw_text = true;
      if (!mi.inline_routine_line) r.inline_asm.push_back({*mi.raw, 0, 0});
    }
    // A data line (a jump table's entries) is text the listing gives no
    // time, as it is never run.
    if (mi.data) r.has_raw_text = true;
  }
  r.allocation.spilled_values = fa.spill_slots;
  r.allocation.frame_bytes = fa.frame_size > 0 ? static_cast<std::uint32_t>(fa.frame_size) : 0;
  r.allocation.saved_integer_registers = fa.saved_int_regs;
  r.allocation.saved_float_registers = fa.saved_float_regs;
  if (!repeated) r.block_works = std::move(works);
  return r;
}

namespace {

std::vector<IrType> parameter_types(const IrFunction& f) {
  std::vector<IrType> types;
  for (const auto& p : f.params) types.push_back(p.ty);
  return types;
}

// The index of the module: made afresh, or, after an incremental
// emission, the earlier one with the functions emitted again set anew.
std::shared_ptr<const EmissionIndex> index_module(const IrModule& m, const BackendSwitches& sw,
                                                  const HashMap<std::string, std::vector<std::string>>* called) {
  auto index = std::make_shared<EmissionIndex>();
  const bool incremental = sw.reemit && sw.previous && sw.previous->index;
  if (incremental) {
    *index = *sw.previous->index;
  } else {
    index->sections = defined_sections(m, make_symbol_context(m, sw.fastcall_alias), sw.fastcall_alias);
  }
  for (const auto& f : m.functions) {
    if (incremental && !sw.reemit->contains(f.name)) continue;
    const std::vector<std::string>* before = nullptr;
    if (called)
      if (auto it = called->find(f.name); it != called->end()) before = &it->second;
    index->called.insert_or_assign(f.name, before ? *before : called_names(f));
    index->parameters.insert_or_assign(f.name, parameter_types(f));
    if (incremental) set_defined_section(index->sections, f, sw.fastcall_alias);
  }
  return index;
}

}  // namespace

std::optional<base::Result<ChangedMeasurement, CcDiagnostic>> emit_changed_for_measurement(
    const IrModule& m, const BackendSwitches& sw) {
  auto emitted = emit_changed_functions(m, sw, machine::PrintOptions{.long_calls = true});
  if (!emitted) return std::nullopt;
  if (!*emitted) return base::err(std::move(*emitted).error());
  ChangedMeasurement out;
  out.emitted = std::move(**emitted);
  const EmissionIndex& index = *sw.previous->index;
  HashMap<std::string_view, const IrFunction*> fresh;
  for (const auto& f : m.functions)
    if (sw.reemit->contains(f.name)) fresh.insert_or_assign(std::string_view(f.name), &f);
  for (std::size_t k = 0; k < out.emitted.results.size(); ++k) {
    const FunctionAsm& fa = out.emitted.results[k];
    const IrFunction& f = m.functions[out.emitted.positions[k]];
    if (fa.symbol != function_symbol_name(f, sw.fastcall_alias)) return std::nullopt;
    // Selection reads the prototypes of the functions it calls by name.
    vmir_select::Prototypes protos;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name) {
          const std::string& name = *c->data->fn_name;
          if (auto it = fresh.find(std::string_view(name)); it != fresh.end()) {
            protos.insert_or_assign(name, parameter_types(*it->second));
          } else if (auto known = index.parameters.find(name); known != index.parameters.end()) {
            protos.insert_or_assign(name, known->second);
          }
        }
    FunctionMeasurementRecord r = measure_emitted_function(fa, sw.cpu);
    r.allocation.pressure = selected_pressure(f, protos, sw);
    r.flow = measure_flow(fa, f, sw.cpu);
    out.records.push_back(std::move(r));
  }
  return out;
}

base::Result<ModuleMeasurement, CcDiagnostic> emit_module_for_measurement(
    const IrModule& m, const BackendSwitches& sw, const HashMap<std::string, std::vector<std::string>>* called) {
  base::Result<ModuleAsm, CcDiagnostic> out = emit_module_asm(m, sw, machine::PrintOptions{.long_calls = true});
  if (!out) return base::err(std::move(out).error());
  ModuleMeasurement mm;
  mm.text = std::move(out->text);
  std::shared_ptr<const EmissionIndex> index = index_module(m, sw, called);
  const vmir_select::Prototypes& protos = index->parameters;
  HashMap<std::string, const IrFunction*> by_symbol;
  for (const auto& f : m.functions) by_symbol[function_symbol_name(f, sw.fastcall_alias)] = &f;
  for (const auto& fa : out->function_results) {
    FunctionMeasurementRecord r = measure_emitted_function(fa, sw.cpu);
    if (auto it = by_symbol.find(fa.symbol); it != by_symbol.end()) {
      r.allocation.pressure = selected_pressure(*it->second, protos, sw);
      r.flow = measure_flow(fa, *it->second, sw.cpu);
    }
    mm.records.push_back(std::move(r));
  }
  for (const auto& [name, set] : out->clobber_map) mm.callees.clobbers.emplace(name, set);
  for (const auto& name : out->leaf_functions) mm.callees.frame_leaves.insert(name);
  mm.emission.clobber_map = std::move(out->clobber_map);
  mm.emission.leaf_functions = std::move(out->leaf_functions);
  mm.emission.function_texts = std::move(out->function_texts);
  mm.emission.label_counter = out->label_counter;
  mm.emission.index = std::move(index);
  return mm;
}

}  // namespace cc_core::codegen
