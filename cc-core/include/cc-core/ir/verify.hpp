// The IR verifier and the after-pass hooks of the pipelines.
//
// verify_ir checks one function against the rules every step must keep and
// returns one message per broken rule, in the order the checks find them;
// every message begins "fn <name>: ". The hooks record pass remarks and
// verify after each step when the audit switches ask for it; a failed
// verification makes them answer false, on which the pipelines stop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cc-core/diagnostics.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/pass_outcome.hpp"

namespace cc_core {

struct PassRemark {
  std::string function;
  PassOutcome outcome;
  std::string pass;
  bool changed = false;
  bool operator==(const PassRemark&) const = default;
};

struct PassFailure {
  std::string function;
  std::vector<std::string> errors;
  std::string pass;
  bool operator==(const PassFailure&) const = default;
};

// The remarks and failures collected by the hooks of one step or run.
struct PassAuditLog {
  std::vector<PassRemark> remarks;
  std::vector<PassFailure> failures;
  bool operator==(const PassAuditLog&) const = default;
};
using PassRecords = PassAuditLog;

namespace ir_verify {

std::vector<std::string> verify_ir(const IrFunction& f);
// The lists one verification builds, kept from function to function; what
// they hold between verifications means nothing.
struct VerifyScratch {
  std::vector<std::vector<std::size_t>> succs;
  DomTree tree;
};
// The same, building its lists in `scratch`.
std::vector<std::string> verify_ir(const IrFunction& f, VerifyScratch& scratch);
// Verifies every function and pushes every message as an error of `file`
// with no position.
void verify_module(const IrModule& m, DiagnosticSink& sink, std::string_view file);

bool after_pass_function(PassAuditLog& log, const IrFunction& f, std::string_view pass,
                         const PassOutcome& outcome, bool verify_each, bool remarks);
bool after_pass_module_into(PassAuditLog& log, const IrModule& m, std::string_view pass,
                            const PassOutcome& outcome, bool verify_each, bool remarks);
bool after_pass_module(const IrModule& m, std::string_view pass, const PassOutcome& outcome,
                       bool verify_each, bool remarks, DiagnosticSink& sink, std::string_view file);
// Consumes the log: one error per failure message, then one trace record per
// remark.
void report_pass_failures(PassAuditLog log, DiagnosticSink& sink, std::string_view file);
// Moves the source's remarks and failures to the end of the target's.
void push_pass_remark(PassAuditLog& target, PassAuditLog source);
inline void merge_pass_records(PassAuditLog& target, PassAuditLog source) {
  push_pass_remark(target, std::move(source));
}

}  // namespace ir_verify
}  // namespace cc_core
