// What the runs of the module and late pipelines share: the unit's module,
// its sink and file name, the two audit switches, the function a
// per-function row works on, and the after-pass hook that reports into the
// sink. A run type derives from it and adds its gates and its records.
#pragma once

#include <string>
#include <string_view>

#include "cc-core/diagnostics.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/verify.hpp"
#include "lib/pipeline_table.hpp"

namespace cc_core::pipeline::table {

struct UnitRun {
  IrModule m;
  DiagnosticSink& sink;
  std::string_view file;
  bool ve;
  bool rm;
  bool stopped = false;
  StepName current{};
  // The function the per-function rows work on; none for a module row.
  IrFunction* f = nullptr;

  // The hook of the function being worked on, or of the module; `force`
  // verifies whatever the switch says.
  void hook(const StepName& name, const PassOutcome& out, bool force = false) {
    if (stopped) return;
    if (!f) {
      stopped = !ir_verify::after_pass_module(m, name.text(), out, ve || force, rm, sink, file);
      return;
    }
    if (!ve && !force && !rm) return;  // the hook neither verifies nor records
    PassRecords rec;
    const bool ok = ir_verify::after_pass_function(rec, *f, name.text(), out, ve || force, rm);
    ir_verify::report_pass_failures(std::move(rec), sink, file);
    stopped = !ok;
  }
  // Every function's hook under one name, stopping at the first failure.
  void hook_all(std::string_view name, const PassOutcome& out, bool force) {
    if (stopped || (!ve && !force && !rm)) return;
    PassRecords rec;
    bool ok = true;
    for (const auto& fn : m.functions)
      if (!(ok = ir_verify::after_pass_function(rec, fn, name, out, ve || force, rm))) break;
    ir_verify::report_pass_failures(std::move(rec), sink, file);
    stopped = !ok;
  }
};

}  // namespace cc_core::pipeline::table
