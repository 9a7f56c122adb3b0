// Module emission: the whole assembly text of one unit.
//
// Functions are compiled callees first, so every call knows the registers
// its callee really writes; recursive groups are compiled until their masks
// stop growing. A function whose code is out of word-branch reach takes far
// branches alone, the others keep their short forms. The text itself is
// written in module order: the xref block, the file-scope assembly, the
// aliases, each function, then the string literals and the data. A
// measurement's changed functions are compiled alone, the module around
// them read from an index of an earlier emission.
#include "backend/codegen/allocation_memo.hpp"
#include "backend/codegen/backend.hpp"
#include "backend/codegen/data_sections.hpp"
#include "backend/codegen/measurement.hpp"
#include "backend/dwarf/dwarf.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "backend/sda_globals/sda_globals.hpp"
#include "backend/vmir_select/bailout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

namespace cc_core::codegen {
namespace {

using base::err;

constexpr int kMaxGroupIterations = 6;

std::string reason_text(const std::string& tag) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {"regalloc-spill", "it could not be register-allocated (regalloc-spill)"},
      {"frame-too-large", "its stack frame exceeds the `d16(a5)` displacement limit (±32767 bytes)"},
      {"select-alloca-offsets", "its stack frame exceeds the `d16(a5)` displacement limit (±32767 bytes)"},
      {"aligned-frame-too-large",
       "its over-aligned stack frame exceeds the `d16(a5)` displacement limit once the word that saves the "
       "pre-alignment SP is reserved (±32768 bytes including that word)"},
      {"fn-too-large-for-vreg-path",
       "its IR exceeds the compiler's 131072-instruction work budget for one function (fn-too-large-for-vreg-path)"},
      {"inline-asm-byte-pc-staged-call",
       "its inline assembly combines byte-offset or unresolved-equate PC targets with calls requiring ABI staging; "
       "use symbolic target labels (inline-asm-byte-pc-staged-call)"},
      {"aligned-frame-arg-base-clobbered",
       "its body uses A6 (inline assembly), which an over-aligned frame with stack-passed arguments needs as the "
       "argument base (aligned-frame-arg-base-clobbered)"},
      {"aligned-frame-interrupt-stack-args",
       "it is an interrupt function that needs an over-aligned stack frame and reads a stack-passed argument; the "
       "all-register entry save precedes the alignment, so the caller's A6 cannot be preserved before it is "
       "repurposed (aligned-frame-interrupt-stack-args)"},
      {"aligned-frame-stack-args-small-data",
       "it needs an over-aligned stack frame and reads a stack-passed argument, but small-data addressing reserves "
       "A6 (the argument base an aligned frame installs) for `__sda_base` (aligned-frame-stack-args-small-data)"},
  };
  for (const auto& [t, text] : kTexts)
    if (tag == t) return text;
  return "reason: " + tag;
}

CcDiagnostic module_diagnostic(const IrModule& m, std::string message) {
  CcDiagnostic d;
  d.file = m.name;
  d.message = std::move(message);
  d.severity = Severity::Error;
  return d;
}

CcDiagnostic report_function_failure(const IrModule& m, const std::string& fn, const FunctionFailure& f) {
  std::optional<std::string> detail = f.detail;
  if (!detail) detail = vmir_select::take_bailout_detail();
  std::string suffix = detail ? "\n  \u2192 " + *detail : "";
  return module_diagnostic(
      m, fmt::format("function `{}` could not be lowered to 68000 code: {}{}", fn, reason_text(f.reason), suffix));
}

// The failure that ends a word-branch attempt once one function's text
// shows a branch out of reach: the far-branch attempt takes the unit over.
CcDiagnostic out_of_reach(const IrModule& m) {
  CcDiagnostic d = module_diagnostic(m, "a branch does not reach its target in the word form");
  d.asm_category = "branch-range";
  return d;
}

void append_eligibility_line(const CcAmbient& ambient, const std::string& tag, const std::string& fn) {
  if (!ambient.elig_stats_path) return;
  std::ofstream out(*ambient.elig_stats_path, std::ios::app | std::ios::binary);
  if (out) out << tag << '\t' << fn << '\n';
}

bool calls_itself(const IrFunction& f) {
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i)) {
        if (c->data->fn_name == f.name) return true;
        if (!c->data->fn_name && resolve_call_target(f.blocks, c->data->func) == f.name) return true;
      }
  return false;
}

// The functions f calls, by name or through an address that names one.
template <class Fn>
void for_each_called_name(const IrFunction& f, Fn fn) {
  for (const IrBlock& b : f.blocks)
    for (const IrInst& in : b.insts)
      if (const auto* c = inst_as<inst::Call>(in)) {
        std::optional<std::string> name = c->data->fn_name;
        if (!name) name = resolve_call_target(f.blocks, c->data->func);
        if (name) fn(*name);
      }
}

// For each member of a recursive group, the non-weak members it calls,
// sorted: the masks its compile reads that the group's rounds change.
std::vector<std::vector<std::string>> group_callees(const IrModule& m, const std::vector<std::size_t>& members) {
  HashSet<std::string> names;
  for (std::size_t i : members) names.insert(m.functions[i].name);
  std::vector<std::vector<std::string>> out(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) {
    for_each_called_name(m.functions[members[k]], [&](const std::string& name) {
      if (names.contains(name)) out[k].push_back(name);
    });
    std::sort(out[k].begin(), out[k].end());
    out[k].erase(std::unique(out[k].begin(), out[k].end()), out[k].end());
  }
  return out;
}

bool is_leaf_candidate(const IrModule& m, const IrFunction& f, const FunctionAsm& r) {
  if (f.external || f.weak || f.saveds || f.noreturn || f.returns_twice || f.conv != IrCallConv::Fastcall ||
      !f.param_regs.empty() || f.section)
    return false;
  for (const auto& [a, t] : m.aliases)
    if (a == f.name || t == f.name) return false;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) return false;
  for (const MiInstr& mi : r.instrs) {
    if (mi.kind == m680x0::InstrKind::Bsr || mi.kind == m680x0::InstrKind::Jsr ||
        mi.kind == m680x0::InstrKind::Illegal || mi.raw || mi.aux)
      return false;
  }
  return true;
}

std::string end_label(const std::string& sym) {
  std::string out = "LFE_";
  for (char c : sym) {
    if (c == '@') out += "_at_";
    else if (c == '.') out += '_';
    else out += c;
  }
  return out;
}

// Whether a finished function still links A5: omission, dropping, late
// elimination and forwarding all leave no link behind.
bool keeps_a5_frame(const std::vector<MiInstr>& list) {
  auto is_a5 = [](const std::optional<m680x0::Operand>& o) {
    const auto* a = o ? std::get_if<m680x0::ea::AddrReg>(&*o) : nullptr;
    return a && a->reg == 5;
  };
  return std::any_of(list.begin(), list.end(), [&](const MiInstr& mi) {
    return mi.kind == m680x0::InstrKind::Link && !mi.label && (is_a5(mi.src) || is_a5(mi.dst));
  });
}

}  // namespace

RegSet return_register_seed(IrType t, std::uint8_t fpu) {
  bool hw = fpu >= 2;
  switch (t) {
    case IrType::Void: return 0;
    case IrType::I64: case IrType::U64: return 0x3;
    case IrType::F32: case IrType::F80: return hw ? m680x0::kRegFp0 : 0x1;
    case IrType::F64: return hw ? m680x0::kRegFp0 : 0x3;
    default: return 0x1;
  }
}

std::optional<std::string> resolve_call_target(const std::vector<IrBlock>& blocks, const IrOperand& callee) {
  if (!callee.is_value()) return std::nullopt;
  ValId want = callee.id();
  // Follows casts back to a global address; each step names an earlier value.
  for (std::size_t steps = 0; steps <= blocks.size() * 4 + 16; ++steps) {
    const IrInst* def = nullptr;
    for (const IrBlock& b : blocks) {
      for (const IrInst& i : b.insts) {
        auto d = std::visit([](const auto& x) -> std::optional<ValId> {
          if constexpr (requires { x.dst; }) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x.dst)>, ValId>) return x.dst;
          }
          return std::nullopt;
        }, i);
        if (d == want) {
          def = &i;
          break;
        }
      }
      if (def) break;
    }
    if (!def) return std::nullopt;
    if (const auto* ga = inst_as<inst::GlobalAddr>(*def)) return ga->name;
    const auto* ca = inst_as<inst::Cast>(*def);
    if (!ca || !ca->src.is_value()) return std::nullopt;
    want = ca->src.id();
  }
  return std::nullopt;
}

std::vector<std::vector<std::size_t>> strongly_connected(const std::vector<std::vector<std::size_t>>& succs) {
  std::size_t n = succs.size();
  constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(n, kUnvisited), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> groups;
  std::size_t next = 0;
  struct Frame {
    std::size_t v, child;
  };
  std::vector<Frame> work;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    work.push_back({root, 0});
    index[root] = low[root] = next++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!work.empty()) {
      Frame& fr = work.back();
      std::size_t v = fr.v;
      if (fr.child < succs[v].size()) {
        std::size_t w = succs[v][fr.child++];
        if (index[w] == kUnvisited) {
          index[w] = low[w] = next++;
          stack.push_back(w);
          on_stack[w] = true;
          work.push_back({w, 0});
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<std::size_t> g;
        std::size_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          g.push_back(w);
        } while (w != v);
        groups.push_back(std::move(g));
      }
      work.pop_back();
      if (!work.empty()) low[work.back().v] = std::min(low[work.back().v], low[v]);
    }
  }
  return groups;
}

std::vector<std::string> called_names(const IrFunction& f) {
  std::vector<std::string> out;
  for_each_called_name(f, [&](const std::string& name) { out.push_back(name); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// The module's recursive groups, callees first, with `calls(i, fn)` giving
// fn each name function i calls.
template <class Calls>
std::vector<std::vector<std::size_t>> order_by_calls(const IrModule& m, const Calls& calls) {
  std::size_t n = m.functions.size();
  if (n == 0) return {};
  if (n == 1) return {{0}};
  HashMap<std::string_view, std::size_t> pos;
  pos.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pos.insert_or_assign(std::string_view(m.functions[i].name), i);
  std::vector<std::vector<std::size_t>> succs(n);
  for (std::size_t i = 0; i < n; ++i) {
    calls(i, [&](const std::string& name) {
      if (auto it = pos.find(std::string_view(name)); it != pos.end()) succs[i].push_back(it->second);
    });
    std::sort(succs[i].begin(), succs[i].end());
    succs[i].erase(std::unique(succs[i].begin(), succs[i].end()), succs[i].end());
  }
  return strongly_connected(succs);
}

}  // namespace

std::vector<std::vector<std::size_t>> function_order(const IrModule& m) {
  return order_by_calls(m, [&](std::size_t i, const auto& fn) { for_each_called_name(m.functions[i], fn); });
}

namespace {

// How a function's inline assembly treats A6, the small-data base.
enum class AsmA6 : std::uint8_t {
  None,      // never names it
  Restored,  // saves and restores it in a trusted shape, never leaving meanwhile
  Owned,     // takes it over: small data is given up
};

}  // namespace

std::string print_instruction_list(const std::vector<MiInstr>& list) {
  std::string out;
  machine::append_instruction_lines(out, list);
  return out;
}

// The module as its inline assembly was expanded; `m` is never emitted
// with constructs left for the macro engine.
static base::Result<ModuleAsm, CcDiagnostic> emit_expanded_module_asm(const IrModule& m, const BackendSwitches& sw,
                                                                      bool incremental, machine::PrintOptions print);

base::Result<ModuleAsm, CcDiagnostic> emit_module_asm(const IrModule& m, const BackendSwitches& sw,
                                                      machine::PrintOptions print) {
  CcContext cx{sw.fs, sw.ambient};
  auto expanded = inline_asm_expand::expand_inline_asm(m, sw.cpu, sw.fpu, sw.fastcall_alias, cx);
  if (auto* e = std::get_if<inline_asm_expand::InlineAsmExpansionError>(&expanded)) {
    CcDiagnostic d = module_diagnostic(m, inline_asm_expand::fmt_expansion_error(*e));
    d.line = e->line;
    return base::err(std::move(d));
  }
  if (auto* copy = std::get_if<IrModule>(&expanded)) return emit_expanded_module_asm(*copy, sw, false, print);
  // Only a module whose inline assembly needed no expansion can take the
  // texts of an earlier emission over.
  return emit_expanded_module_asm(m, sw, sw.reemit && sw.previous, print);
}

namespace {

using FunctionResults = std::vector<std::optional<base::Result<FunctionAsm, FunctionFailure>>>;

// The file-scope assembly, each line's jump-branch pseudo-mnemonics (jbra,
// jbsr, jne ...) read as in function bodies.
void append_file_scope_asm(std::string& out, const IrModule& m, const BackendSwitches& sw) {
  for (const std::string& block : m.asm_blocks) {
    std::size_t start = 0;
    while (true) {
      std::size_t nl = block.find('\n', start);
      out += sda_globals::rewrite_branch_mnemonics(
          std::string_view(block).substr(start, nl == std::string::npos ? std::string::npos : nl - start),
          sw.far_branches);
      out += '\n';
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    if (!block.empty() && block.back() == '\n') out.pop_back();
  }
}

// The text before the functions: the xref block, the file line, the
// file-scope assembly and the aliases. Returns where the xref block ends.
std::size_t write_module_head(std::string& out, const IrModule& m, const BackendSwitches& sw,
                              const std::vector<std::string>& xrefs) {
  for (const std::string& x : xrefs) out += "    xref " + x + "\n";
  const std::size_t xrefs_end = out.size();
  if (!xrefs.empty()) out += "\n";
  if (sw.debug_lines) {
    std::string name = m.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    out += "    .file 1 \"" + name + "\"\n";
  }
  out += "    TEXT\n\n";
  append_file_scope_asm(out, m, sw);
  for (const auto& [alias, target] : module_extern_symbols(m, sw.fastcall_alias))
    out += "    xdef " + alias + "\n" + alias + " = " + target + "\n";
  return xrefs_end;
}

HashSet<std::string> small_data_globals(const IrModule& m, const SymbolContext& ctx, const BackendSwitches& sw) {
  HashSet<std::string> small_data;
  if (sw.small_data)
    for (const IrGlobal& g : m.globals)
      if (!g.section && g.size <= 8) small_data.insert(symbol_of(ctx, g.name));
  return small_data;
}

// The facts of the functions that are not compiled again stand as the
// earlier emission found them.
void keep_previous_facts(const IrModule& m, const BackendSwitches& sw, const HashSet<std::string>& reemit,
                         ModuleAsm& r) {
  HashSet<std::string> kept;
  for (const IrFunction& f : m.functions)
    if (!reemit.contains(f.name)) kept.insert(f.name);
  for (const auto& [name, mask] : sw.previous->clobber_map)
    if (kept.contains(name)) r.clobber_map[name] = mask;
  for (const std::string& name : sw.previous->leaf_functions)
    if (kept.contains(name)) r.leaf_functions.insert(name);
}

// A group's functions and what their compiles share. A function whose
// word-branch code is certainly out of branch reach is compiled again with
// far branches (`far` holds it), alone: the others of the unit keep their
// word branches, jump tables and pc-relative globals.
struct GroupCompile {
  const IrModule& m;
  const BackendSwitches& sw;
  const FunctionEnv& env;
  ModuleAsm& r;
  FunctionResults& results;
  RegSet full_scratch;
  HashSet<std::string> far = {};
  std::optional<BackendSwitches> far_sw = {};
  std::optional<BackendSwitches> absolute_sw = {};
};

const BackendSwitches& far_switches(GroupCompile& g) {
  if (!g.far_sw) {
    g.far_sw = g.sw;
    g.far_sw->far_branches = true;
    g.far_sw->certainly_out_of_reach = nullptr;
    g.far_sw->far_plan = nullptr;
  }
  return *g.far_sw;
}

const BackendSwitches& absolute_switches(GroupCompile& g) {
  if (!g.absolute_sw) {
    g.absolute_sw = g.sw;
    g.absolute_sw->pcrel_globals = false;
  }
  return *g.absolute_sw;
}

// One compile of function i, with far branches when it needs them. The
// far compile reads the allocations its word-branch compile recorded.
void emit_member(GroupCompile& g, std::size_t i) {
  const IrFunction& f = g.m.functions[i];
  if (!g.far.contains(f.name)) {
    const bool absolute = g.sw.far_plan && g.sw.far_plan->absolute_globals.contains(f.name);
    g.results[i] = emit_function_asm(f, absolute ? absolute_switches(g) : g.sw, g.env);
    return;
  }
  AllocationMemo* memo = g.sw.allocation_memo;
  const bool recording = memo && memo->recording;
  if (memo) memo->recording = false;
  g.results[i] = emit_function_asm(f, far_switches(g), g.env);
  if (memo) memo->recording = recording;
}

bool certainly_out_of_reach(const GroupCompile& g, std::size_t i) {
  const auto& res = *g.results[i];
  return res.ok() && !g.far.contains(g.m.functions[i].name) && g.sw.certainly_out_of_reach &&
         g.sw.certainly_out_of_reach(res->instrs);
}

// A function alone in its group that does not call itself: one compile,
// or two when the first is certainly out of branch reach. The second
// numbers its labels from where the first did, as a unit that named the
// function for far branches from the start would.
void compile_single(GroupCompile& g, std::size_t i) {
  const IrFunction& f = g.m.functions[i];
  const std::uint32_t labels = vmir_select::label_number();
  emit_member(g, i);
  if (certainly_out_of_reach(g, i)) {
    g.far.insert(f.name);
    vmir_select::set_label_number(labels);
    emit_member(g, i);
  }
  if (const auto& res = *g.results[i]; res.ok()) {
    // A weak body's mask is not its callers' to trust: the link may
    // take another unit's.
    if (!f.weak) g.r.clobber_map[f.name] = res->clobber_mask;
    if (is_leaf_candidate(g.m, f, *res)) g.r.leaf_functions.insert(f.name);
  }
}

// Compiles the members of a recursive group until their masks stop
// growing; true when they did within the rounds allowed.
bool compile_until_masks_stand(GroupCompile& g, const std::vector<std::size_t>& members) {
  // A member whose callees in the group show the masks its last compile
  // saw would compile to the same text again: it keeps that text, unless
  // the text numbered labels, whose numbers follow the compiles before it.
  const std::vector<std::vector<std::string>> callees = group_callees(g.m, members);
  std::vector<std::optional<std::vector<RegSet>>> seen(members.size());
  const auto masks_seen = [&](std::size_t k) {
    std::vector<RegSet> masks;
    for (const std::string& name : callees[k]) masks.push_back(g.r.clobber_map[name]);
    return masks;
  };
  bool changed = true;
  for (int iter = 0; iter < kMaxGroupIterations && changed; ++iter) {
    changed = false;
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::size_t i = members[k];
      const IrFunction& f = g.m.functions[i];
      std::vector<RegSet> masks = masks_seen(k);
      if (seen[k] && *seen[k] == masks) continue;
      const std::uint32_t labels = vmir_select::label_number();
      emit_member(g, i);
      if (!g.results[i]->ok()) continue;
      if (vmir_select::label_number() == labels) seen[k] = std::move(masks);
      RegSet old = g.r.clobber_map[f.name];
      RegSet now = old | (*g.results[i])->clobber_mask;
      if (now != old) {
        g.r.clobber_map[f.name] = now;
        changed = true;
      }
    }
  }
  return !changed;
}

// A recursive group: its members' compiles until their masks stand.
void compile_group_rounds(GroupCompile& g, std::vector<std::size_t> members) {
  const IrModule& m = g.m;
  // A weak member's mask is never known (the link may take another
  // unit's body), so its callers keep the convention's whole set; it is
  // compiled once the others' masks stand.
  std::vector<std::size_t> weak;
  std::erase_if(members, [&](std::size_t i) {
    if (!m.functions[i].weak) return false;
    weak.push_back(i);
    return true;
  });
  for (std::size_t i : members)
    g.r.clobber_map[m.functions[i].name] = return_register_seed(m.functions[i].ret_ty, g.sw.fpu);
  if (!compile_until_masks_stand(g, members)) {
    // The masks still grew in the last round: members compiled before the
    // growth saw too small a mask. Give every member the whole scratch set
    // and compile the group once more against it.
    for (std::size_t i : members) g.r.clobber_map[m.functions[i].name] = g.full_scratch;
    for (std::size_t i : members) emit_member(g, i);
  }
  for (std::size_t i : weak) emit_member(g, i);
}

// A recursive group. The members certainly out of branch reach take far
// branches and the group is compiled once more from its seeds and label
// number, so that every member sees the masks of the far ones; false when
// a member is still out of reach then.
bool compile_recursive_group(GroupCompile& g, const std::vector<std::size_t>& members) {
  const std::uint32_t labels = vmir_select::label_number();
  compile_group_rounds(g, members);
  bool again = false;
  for (std::size_t i : members)
    if (certainly_out_of_reach(g, i)) {
      g.far.insert(g.m.functions[i].name);
      again = true;
    }
  if (!again) return true;
  vmir_select::set_label_number(labels);
  compile_group_rounds(g, members);
  return std::none_of(members.begin(), members.end(), [&](std::size_t i) { return certainly_out_of_reach(g, i); });
}

// Compile in `order` (callees first). False when some function's code is
// certainly out of branch reach even with far branches.
bool compile_groups(GroupCompile& g, const std::vector<std::vector<std::size_t>>& order,
                    const HashSet<std::string>* reemit) {
  const IrModule& m = g.m;
  for (const std::vector<std::size_t>& group : order) {
    std::vector<std::size_t> members;
    for (std::size_t i : group)
      if (!m.functions[i].blocks.empty()) members.push_back(i);
    if (members.empty()) continue;
    if (reemit && std::none_of(members.begin(), members.end(),
                               [&](std::size_t i) { return reemit->contains(m.functions[i].name); }))
      continue;
    if (members.size() == 1 && !calls_itself(m.functions[members[0]])) compile_single(g, members[0]);
    else if (!compile_recursive_group(g, members)) return false;
  }
  return true;
}

bool compile_functions(GroupCompile& g, const HashSet<std::string>* reemit) {
  return compile_groups(g, function_order(g.m), reemit);
}

// Selection may call runtime routines the IR did not foretell; the text
// declares them too, so that it assembles on its own.
void declare_unforeseen_calls(std::string& out, std::size_t xrefs_end, const IrModule& m, const SymbolContext& ctx,
                              const BackendSwitches& sw, const std::vector<std::string>& xrefs,
                              const FunctionResults& results) {
  std::vector<const std::vector<MiInstr>*> lists;
  for (const auto& res : results)
    if (res && res->ok()) lists.push_back(&(*res)->instrs);
  std::string more;
  for (const std::string& x : unforeseen_call_targets(m, ctx, sw, xrefs, lists)) more += "    xref " + x + "\n";
  if (!more.empty() && xrefs.empty()) more += "\n";
  out.insert(xrefs_end, more);
}

// Inline assembly that names A6 may take it over. A function that saves
// and restores A6 around its assembly in a shape the emitter trusts, and
// never leaves for outside code while A6 may not hold the base, keeps
// small data; any other such function makes the module keep its globals
// out of the small-data sections.
AsmA6 inline_asm_a6_use(const std::vector<machine::MiInstr>& list) {
  if (!inline_asm_names_a6(list)) return AsmA6::None;
  return sda_globals::inline_asm_pops_register(list, 6) && !sda_globals::scan_inline_asm_blocks(list, 6)
             ? AsmA6::Restored
             : AsmA6::Owned;
}

void drop_small_data_if_a6_owned(HashSet<std::string>& small_data, const FunctionResults& results) {
  if (small_data.empty()) return;
  for (const auto& res : results)
    if (res && res->ok() && inline_asm_a6_use((*res)->instrs) == AsmA6::Owned) {
      small_data.clear();
      break;
    }
}

// The functions' texts in module order, and what the debug lines need.
struct FunctionTexts {
  std::optional<CcDiagnostic> first_failure;
  std::vector<std::pair<std::string, std::size_t>> offsets;
  std::vector<dwarf::DebugFunction> debug_functions;
};

// One compiled function's text. An error when small data's base is
// written where it should not be.
std::optional<CcDiagnostic> append_function_text(std::string& out, const IrModule& m, const IrFunction& f,
                                                 const BackendSwitches& sw, const HashSet<std::string>& small_data,
                                                 FunctionAsm& fa, FunctionTexts& texts, machine::PrintOptions print) {
  // A function whose inline assembly names A6 saves and restores it
  // around the assembly itself; its writes are not the allocator's.
  const AsmA6 use = sw.small_data ? inline_asm_a6_use(fa.instrs) : AsmA6::None;
  if (use != AsmA6::Owned) rewrite_small_data_operands(fa.instrs, small_data, 6);
  if (sw.small_data && use == AsmA6::None)
    if (auto at = sda_globals::first_writer_of_address_register(fa.instrs, 6))
      return module_diagnostic(
          m, fmt::format("internal compiler error: small-data base a6 is written by `{}` in function `{}` "
                         "(instruction {})",
                         m680x0::instr_kind_name(fa.instrs[*at].kind), f.name, *at));
  if (f.section) out += "\n    .section " + *f.section + ",\"ax\",@progbits\n\n";
  machine::append_instruction_lines(out, fa.instrs, print);
  if (sw.debug_lines) {
    std::string end = end_label(fa.symbol);
    out += end + ":\n";
    texts.debug_functions.push_back({fa.symbol, &f, end, keeps_a5_frame(fa.instrs)});
  }
  if (f.section) out += "\n    TEXT\n\n";
  return std::nullopt;
}

// Every function's text, or an earlier emission's for one not compiled
// again. An error stops the unit; with eligibility statistics a failed
// function is only counted, and the first failure kept for the end.
std::optional<CcDiagnostic> write_function_texts(const IrModule& m, const BackendSwitches& sw,
                                                 const SymbolContext& ctx, const HashSet<std::string>* reemit,
                                                 const HashSet<std::string>& small_data, FunctionResults& results,
                                                 ModuleAsm& r, FunctionTexts& texts, machine::PrintOptions print) {
  std::string& out = r.text;
  HashMap<std::string_view, const std::string*> previous_texts;
  if (reemit)
    for (const auto& [symbol, text] : sw.previous->function_texts) previous_texts.try_emplace(symbol, &text);
  for (std::size_t i = 0; i < m.functions.size(); ++i) {
    const IrFunction& f = m.functions[i];
    if (f.blocks.empty()) continue;
    std::string sym = asm_symbol_name(f.name, ctx.alias_mode(f.name));
    texts.offsets.emplace_back(sym, out.size());
    if (reemit && !reemit->contains(f.name)) {
      auto it = previous_texts.find(std::string_view(sym));
      if (it == previous_texts.end())
        return module_diagnostic(
            m, fmt::format("internal compiler error: incremental emission has no text for `{}`", sym));
      out += *it->second;
      continue;
    }
    if (!results[i]) results[i] = base::Result<FunctionAsm, FunctionFailure>(err(FunctionFailure{"uncompiled", {}}));
    auto& res = *results[i];
    if (!res.ok()) {
      if (sw.ambient.elig_stats_path) {
        append_eligibility_line(sw.ambient, res.error().reason, f.name);
        if (!texts.first_failure) texts.first_failure = report_function_failure(m, f.name, res.error());
        continue;
      }
      return report_function_failure(m, f.name, res.error());
    }
    FunctionAsm& fa = *res;
    if (auto e = append_function_text(out, m, f, sw, small_data, fa, texts, print)) return e;
    r.function_results.push_back(std::move(fa));
    if (sw.ambient.elig_stats_path) append_eligibility_line(sw.ambient, "eligible", f.name);
  }
  return std::nullopt;
}

}  // namespace

static base::Result<ModuleAsm, CcDiagnostic> emit_expanded_module_asm(const IrModule& m, const BackendSwitches& sw,
                                                                      bool incremental, machine::PrintOptions print) {
  ModuleAsm r;
  const HashSet<std::string>* reemit = incremental ? sw.reemit : nullptr;
  vmir_select::set_label_number(incremental ? static_cast<std::uint32_t>(sw.previous->label_counter) : 0);
  SymbolContext ctx = make_symbol_context(m, sw.fastcall_alias);
  std::vector<std::string> xrefs = collect_external_references(m, ctx, sw, reemit);

  std::string& out = r.text;
  const std::size_t xrefs_end = write_module_head(out, m, sw, xrefs);
  HashSet<std::string> small_data = small_data_globals(m, ctx, sw);

  FunctionResults results(m.functions.size());
  const HashMap<std::string, std::string> sections = defined_sections(m, ctx, sw.fastcall_alias);
  FunctionEnv env{&m, &ctx, &r.clobber_map, &r.leaf_functions, &sections};
  if (reemit) keep_previous_facts(m, sw, *reemit, r);
  RegSet full_scratch = m680x0::reg_d(0) | m680x0::reg_d(1) | m680x0::reg_a(0) | m680x0::reg_a(1);
  if (sw.fpu >= 2) full_scratch |= m680x0::kRegFp0 | m680x0::reg_fp(1);
  GroupCompile compile{m, sw, env, r, results, full_scratch};
  if (sw.far_plan && !sw.far_branches) compile.far = sw.far_plan->far_branches;
  if (!compile_functions(compile, reemit)) return err(out_of_reach(m));
  declare_unforeseen_calls(out, xrefs_end, m, ctx, sw, xrefs, results);
  drop_small_data_if_a6_owned(small_data, results);

  FunctionTexts texts;
  if (auto e = write_function_texts(m, sw, ctx, reemit, small_data, results, r, texts, print))
    return err(std::move(*e));
  const auto& offsets = texts.offsets;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    std::size_t end = k + 1 < offsets.size() ? offsets[k + 1].second : out.size();
    r.function_texts.emplace_back(offsets[k].first, out.substr(offsets[k].second, end - offsets[k].second));
  }
  // Every line of the statistics is written; the unit still fails.
  if (texts.first_failure) return err(std::move(*texts.first_failure));

  emit_string_sections(out, m);
  emit_global_sections(out, m, ctx, small_data);
  if (sw.debug_lines) out += dwarf::emit_dwarf(m, m.name, texts.debug_functions, {}, sw.fpu, sw.ambient);
  r.label_counter = static_cast<std::int32_t>(vmir_select::label_number());
  return r;
}

void set_defined_section(HashMap<std::string, std::string>& sections, const IrFunction& f, bool fastcall_alias) {
  std::string sym = function_symbol_name(f, fastcall_alias);
  // Keyed as `defined_sections` keys it: "" for the text section.
  if (!f.blocks.empty() && !f.weak)
    sections.insert_or_assign(std::move(sym),
                              !f.section || *f.section == ".text" ? std::string() : std::string(*f.section));
  else
    sections.erase(sym);
}

namespace {

// `function_order` of the module, reading the index for the calls of the
// functions not named in `fresh`.
std::vector<std::vector<std::size_t>> indexed_function_order(const IrModule& m, const EmissionIndex& index,
                                                             const HashSet<std::string>& fresh) {
  return order_by_calls(m, [&](std::size_t i, const auto& fn) {
    const IrFunction& f = m.functions[i];
    auto known = fresh.contains(f.name) ? index.called.end() : index.called.find(f.name);
    if (known == index.called.end()) {
      for_each_called_name(f, fn);
      return;
    }
    for (const std::string& name : known->second) fn(name);
  });
}

}  // namespace

std::optional<base::Result<ChangedFunctions, CcDiagnostic>> emit_changed_functions(const IrModule& m,
                                                                                   const BackendSwitches& sw,
                                                                                   machine::PrintOptions print) {
  if (!sw.reemit || !sw.previous || !sw.previous->index || sw.debug_lines || sw.ambient.elig_stats_path ||
      !m.asm_blocks.empty())
    return std::nullopt;
  {
    CcContext cx{sw.fs, sw.ambient};
    auto expanded = inline_asm_expand::expand_inline_asm(m, sw.cpu, sw.fpu, sw.fastcall_alias, cx);
    if (!std::holds_alternative<inline_asm_expand::Unchanged>(expanded)) return std::nullopt;
  }
  const HashSet<std::string>& reemit = *sw.reemit;
  const PreviousEmission& previous = *sw.previous;
  const EmissionIndex& index = *previous.index;
  vmir_select::set_label_number(static_cast<std::uint32_t>(previous.label_counter));
  const SymbolContext ctx = make_symbol_context(m, sw.fastcall_alias);
  HashSet<std::string> small_data = small_data_globals(m, ctx, sw);

  // The earlier facts and sections, with those of the functions compiled
  // again taken out or set anew.
  ModuleAsm r;
  r.clobber_map = previous.clobber_map;
  r.leaf_functions = previous.leaf_functions;
  HashMap<std::string, std::string> sections = index.sections;
  for (const IrFunction& f : m.functions) {
    if (!reemit.contains(f.name)) continue;
    r.clobber_map.erase(f.name);
    r.leaf_functions.erase(f.name);
    set_defined_section(sections, f, sw.fastcall_alias);
  }
  FunctionResults results(m.functions.size());
  FunctionEnv env{&m, &ctx, &r.clobber_map, &r.leaf_functions, &sections};
  RegSet full_scratch = m680x0::reg_d(0) | m680x0::reg_d(1) | m680x0::reg_a(0) | m680x0::reg_a(1);
  if (sw.fpu >= 2) full_scratch |= m680x0::kRegFp0 | m680x0::reg_fp(1);
  GroupCompile compile{m, sw, env, r, results, full_scratch};
  if (sw.far_plan && !sw.far_branches) compile.far = sw.far_plan->far_branches;
  if (!compile_groups(compile, indexed_function_order(m, index, reemit), &reemit)) return err(out_of_reach(m));
  drop_small_data_if_a6_owned(small_data, results);

  ChangedFunctions out;
  FunctionTexts texts;
  for (std::size_t i = 0; i < m.functions.size(); ++i) {
    const IrFunction& f = m.functions[i];
    const bool named = reemit.contains(f.name);
    if (results[i] || named) {
      auto mask = r.clobber_map.find(f.name);
      out.facts.emplace_back(f.name, mask == r.clobber_map.end() ? std::nullopt : std::optional(mask->second),
                             r.leaf_functions.contains(f.name));
    }
    if (f.blocks.empty() || !named) continue;
    if (!results[i]) results[i] = base::Result<FunctionAsm, FunctionFailure>(err(FunctionFailure{"uncompiled", {}}));
    auto& res = *results[i];
    if (!res.ok()) return err(report_function_failure(m, f.name, res.error()));
    std::string text;
    if (auto e = append_function_text(text, m, f, sw, small_data, *res, texts, print)) return err(std::move(*e));
    out.positions.push_back(i);
    out.symbols.push_back(asm_symbol_name(f.name, ctx.alias_mode(f.name)));
    out.results.push_back(std::move(*res));
    out.texts.push_back(std::move(text));
  }
  out.label_counter = static_cast<std::int32_t>(vmir_select::label_number());
  return out;
}

}  // namespace cc_core::codegen
