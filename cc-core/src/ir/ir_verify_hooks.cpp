// The after-pass hooks: pass remarks and verification after a step, and the
// report of both into the unit's diagnostics.
//
// With both switches off a hook costs two tests. A declined step is never
// verified; a module hook stops at the first failing function.
#include <fmt/format.h>

#include "cc-core/ir/verify.hpp"

namespace cc_core {

// Turns the result of an IR pass into log entries and then diagnostics. The module hook calls the
// function hook for each function in order, and both append to a PassAuditLog that the caller
// supplies or after_pass_module creates. report_pass_failures then consumes that log and formats
// the outcomes with debug_text. A false result from a hook means that verification found errors,
// not that the pass declined.
std::uint8_t PassOutcome::code() const {
  switch (kind) {
    case Kind::Applied:
      return 3;
    case Kind::Missed:
      return 4;
    case Kind::Executed:
      return 6;
    case Kind::Declined:
      // A declined outcome has no code of its own: the number of its reason is returned, so
      // renumbering DeclineReason::Kind changes this result.
      return static_cast<std::uint8_t>(reason.kind);
  }
  return 6;
}

std::string debug_text(const PassOutcome& o) {
  switch (o.kind) {
    case PassOutcome::Kind::Applied:
      return "Applied";
    case PassOutcome::Kind::Missed:
      return "Missed";
    case PassOutcome::Kind::Executed:
      return "Executed";
    case PassOutcome::Kind::Declined:
      break;
  }
  switch (o.reason.kind) {
    case DeclineReason::Kind::Disabled:
      return "Declined(Disabled)";
    case DeclineReason::Kind::WorkBudget:
      // Doubled braces are fmt escapes for literal ones: visits 12 and limit 10 give
      // "Declined(WorkBudget { visits: 12, limit: 10 })".
      return fmt::format("Declined(WorkBudget {{ visits: {}, limit: {} }})", o.reason.visits,
                         o.reason.limit);
    case DeclineReason::Kind::GrowthBudget: {
      // Indexed by the scope's numeric value, so the strings must keep the enum's order and cover
      // each enumerator; value 2 selects "Loop".
      static const char* kScopes[] = {"Module", "Caller", "Loop"};
      return fmt::format("Declined(GrowthBudget({}))", kScopes[static_cast<int>(o.reason.scope)]);
    }
  }
  return "Declined";
}

namespace ir_verify {

// Unlike the module hook, this goes on past a failing function, so one call reports the errors of
// them all.
void verify_module(const IrModule& m, DiagnosticSink& sink, std::string_view file) {
  for (const auto& f : m.functions) {
    for (auto& msg : verify_ir(f)) diag::push_error(sink, file, SourceLocation{}, std::move(msg));
  }
}

bool after_pass_function(PassAuditLog& log, const IrFunction& f, std::string_view pass,
                         const PassOutcome& outcome, bool verify_each, bool remarks) {
  // Logged ahead of verification, so a function that then fails still has its remark.
  if (remarks)
    log.remarks.push_back(PassRemark{f.name, outcome, std::string(pass), outcome.changed()});
  if (verify_each && outcome.kind != PassOutcome::Kind::Declined) {
    auto errors = verify_ir(f);
    if (!errors.empty()) {
      log.failures.push_back(PassFailure{f.name, std::move(errors), std::string(pass)});
      return false;
    }
  }
  return true;
}

bool after_pass_module_into(PassAuditLog& log, const IrModule& m, std::string_view pass,
                            const PassOutcome& outcome, bool verify_each, bool remarks) {
  if ((!verify_each && !remarks) || m.functions.empty()) return true;
  for (const auto& f : m.functions) {
    // Functions after the failing one get neither a remark nor a check.
    if (!after_pass_function(log, f, pass, outcome, verify_each, remarks)) return false;
  }
  return true;
}

bool after_pass_module(const IrModule& m, std::string_view pass, const PassOutcome& outcome,
                       bool verify_each, bool remarks, DiagnosticSink& sink,
                       std::string_view file) {
  PassAuditLog log;
  bool ok = after_pass_module_into(log, m, pass, outcome, verify_each, remarks);
  // Runs whatever the result, since remarks must reach the sink on success too.
  report_pass_failures(std::move(log), sink, file);
  return ok;
}

void report_pass_failures(PassAuditLog log, DiagnosticSink& sink, std::string_view file) {
  // Errors go out before remarks, one diagnostic per message: a failure holding three errors gives
  // three records.
  for (auto& fl : log.failures) {
    for (auto& e : fl.errors) {
      diag::push_diagnostic_record(
          sink, diag::new_diagnostic(
                    Severity::Error, file, SourceLocation{},
                    fmt::format("IR verification after {} in fn {}: {}", fl.pass, fl.function, e)));
    }
  }
  for (auto& r : log.remarks) {
    diag::push_diagnostic_record(
        sink, diag::new_diagnostic(Severity::Trace, file, SourceLocation{},
                                   fmt::format("IR pass {} in fn {}: {}", r.pass, r.function,
                                               debug_text(r.outcome))));
  }
}

void push_pass_remark(PassAuditLog& target, PassAuditLog source) {
  for (auto& r : source.remarks) target.remarks.push_back(std::move(r));
  for (auto& f : source.failures) target.failures.push_back(std::move(f));
}

}  // namespace ir_verify
}  // namespace cc_core
