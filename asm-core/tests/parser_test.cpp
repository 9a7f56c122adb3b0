// Parsed-statement dumps of assembly text under each dialect: one case per
// file, its first line "; dialect NAME", the rest the source. The dump
// lists every statement with its kind, span, labels, mnemonic, size and
// operands, then the diagnostics in order. A word "strict" after the
// dialect name selects the strict severity policy.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

std::string kind_name(std::uint8_t k) {
  switch (k) {
    case stmt_kind::kEquate: return "Equate";
    case stmt_kind::kSet: return "Set";
    case stmt_kind::kEnd: return "End";
    case stmt_kind::kMarkedInstruction: return "MarkedInstruction";
    case stmt_kind::kNumericLabel: return "NumericLabel";
    case stmt_kind::kInstruction: return "Instruction";
    case stmt_kind::kLabelsOnly: return "LabelsOnly";
    case stmt_kind::kLeadingLabels: return "LeadingLabels";
    default: return fmt::format("kind{}", k);
  }
}

std::string expr_text(const AsmExpr* e) {
  if (!e) return "-";
  switch (e->kind) {
    case ExprKind::Int: return fmt::format("{}", e->int_value);
    case ExprKind::Float: return fmt::format("{}", e->float_value);
    case ExprKind::Symbol: return std::string(e->name);
    case ExprKind::LocalSymbol: return fmt::format("local:{}", e->name);
    case ExprKind::Location: return "@loc";
    case ExprKind::String: return fmt::format("\"{}\"", e->bytes);
    case ExprKind::NumericLabel: return fmt::format("{}{}", e->number, e->forward ? 'f' : 'b');
    case ExprKind::Unary:
      return fmt::format("({} {})", e->op == 0 ? "neg" : e->op == 1 ? "not" : "hibit",
                         expr_text(e->left.get()));
    case ExprKind::Binary: {
      static constexpr std::string_view kOps[] = {"+",  "-",  "*", "/",  "%", "&",
                                                  "|",  "^",  "<<", ">>", "=", "<>",
                                                  ">",  "<",  ">=", "<="};
      const std::string_view op = e->op < 16 ? kOps[e->op] : "?";
      return fmt::format("({} {} {})", op, expr_text(e->left.get()), expr_text(e->right.get()));
    }
    default: return fmt::format("expr{}", static_cast<int>(e->kind));
  }
}

std::string index_text(const IndexSpec& ix) {
  const char* k = ix.kind == 0 ? "d" : ix.kind == 1 ? "a" : ix.kind == 2 ? "sym:" : "none";
  std::string out = ix.kind == 2 ? fmt::format("sym:{}", ix.name) : fmt::format("{}{}", k, ix.reg);
  out += fmt::format(".{}*{}", ix.size == 2 ? 'l' : ix.size == 1 ? 'w' : '?', ix.scale);
  if (ix.scale_expr) out += fmt::format("[{}]", expr_text(ix.scale_expr.get()));
  return out;
}

std::string operand_text(const AsmOperand& o) {
  using namespace operand_kind;
  const std::string e = expr_text(o.address.get());
  const std::string hint = o.size_hint == 255 ? "" : fmt::format(" hint{}", o.size_hint);
  std::string body;
  switch (o.kind) {
    case kDataReg: body = fmt::format("DataReg d{}", o.reg); break;
    case kAddrReg: body = fmt::format("AddrReg a{}", o.reg); break;
    case kSp: body = "Sp"; break;
    case kAddrInd: body = fmt::format("AddrInd a{}", o.reg); break;
    case kAddrPostInc: body = fmt::format("AddrPostInc a{}", o.reg); break;
    case kAddrPreDec: body = fmt::format("AddrPreDec a{}", o.reg); break;
    case kAddrDisp: body = fmt::format("AddrDisp a{} {}{}", o.reg, e, hint); break;
    case kAddrIdx:
      body = fmt::format("AddrIdx a{} {}{} {}", o.reg, e, hint, index_text(o.index));
      break;
    case kPcDisp: body = fmt::format("PcDisp {}", e); break;
    case kPcIdx: body = fmt::format("PcIdx {}{} {}", e, hint, index_text(o.index)); break;
    case kAbsShort: body = fmt::format("AbsShort {}", e); break;
    case kAbs: body = fmt::format("Abs{} {}", o.long_written ? ".l" : "", e); break;
    case kImmediate: body = fmt::format("Immediate {}", e); break;
    case kFpReg: body = fmt::format("FpReg fp{}", o.reg); break;
    case kCtrlReg: body = fmt::format("CtrlReg {}", o.name); break;
    case kRegList: body = fmt::format("RegList {:#06x}", o.mask); break;
    default: body = fmt::format("tag{}", o.kind); break;
  }
  return fmt::format("{} [{}..{}]", body, o.start, o.end);
}

std::string label_text(const LabelField& l) {
  return fmt::format("\"{}\"{}{} [{}..{}]", l.name, l.is_local ? " local" : "",
                     l.form == 1 ? " ::" : "", l.start, l.end);
}

std::string dump_statement(const AsmStatement& s) {
  std::string out = fmt::format("{} {}..{}", kind_name(s.kind), s.span_start, s.span_end);
  if (s.label.present()) out += " label " + label_text(s.label);
  for (const LabelField& l : s.extra_labels) out += " label " + label_text(l);
  if (s.kind == stmt_kind::kInstruction || s.kind == stmt_kind::kMarkedInstruction) {
    out += fmt::format(" \"{}\"", s.mnemonic);
    if (s.size != 255) out += fmt::format(" size {}", "bwlsdxp"[s.size]);
    out += fmt::format(" stop {}..{}", s.stop_start, s.stop_end);
  }
  if (s.kind == stmt_kind::kEquate || s.kind == stmt_kind::kSet)
    out += fmt::format(" name \"{}\" = {}", s.name, expr_text(s.value.get()));
  if (s.kind == stmt_kind::kNumericLabel) out += fmt::format(" {}", s.number);
  out += "\n";
  for (const AsmOperand& o : s.operands) out += "  " + operand_text(o) + "\n";
  return out;
}

std::string dump(const test_support::GoldenCase& c) {
  const std::string& in = c.input;
  const auto nl = in.find('\n');
  std::istringstream header(in.substr(0, nl));
  std::string semi, word, name;
  std::string policy;
  header >> semi >> word >> name >> policy;
  const auto d = dialect::from_name(name);
  if (semi != ";" || word != "dialect" || !d) return "bad header\n";
  const DialectProfile profile = dialect::profile_for(*d);
  const std::string_view text = std::string_view(in).substr(nl + 1);
  // "strict" after the dialect name turns every heuristic into an error.
  AsmDiagnosticSink sink =
      error::new_sink(policy == "strict" ? error::policy_strict() : error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  ParseResult r = parser::parse_statements(
      parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax), sink);
  std::string out;
  for (const AsmStatement& s : r.statements) out += dump_statement(s);
  if (!r.complete) out += "incomplete\n";
  for (const auto& diag : sink.records) out += error::format_diagnostic(diag, text) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(ParserDump, KZ_TEST_DATA_DIR "/parser", ".s", dump);

}  // namespace
}  // namespace asm_core
