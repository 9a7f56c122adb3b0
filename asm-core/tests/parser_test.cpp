// Parsed-statement dumps of assembly text under each dialect: one case per
// file, its first line "; options dialect=NAME ...", the rest the source.
// The dump lists every statement with its kind, span, labels, mnemonic,
// size and operands, then the diagnostics in order. The word "strict"
// selects the strict severity policy, "warn" reports every category as a
// warning; "strict-dialect" (alone or beside either) turns on the strict
// dialect switch.
#include "asm-core/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

// The table is indexed by the statement kind's number, so its order has to follow the constants in
// stmt_kind. A kind put in the middle of one must go to the same place in the other, or each later
// statement is dumped under its neighbour's name.
std::string kind_name(std::uint8_t k) {
  static constexpr std::string_view kNames[] = {"SectionKeyword",
                                                "Section",
                                                "DataConstants",
                                                "Init",
                                                "DefineStorage",
                                                "DefineConstantBlock",
                                                "Comline",
                                                "Offset",
                                                "RsReset",
                                                "RsSet",
                                                "RsField",
                                                "Equate",
                                                "Set",
                                                "Setstr",
                                                "Comment",
                                                "Even",
                                                "Odd",
                                                "Align",
                                                "Balign",
                                                "P2align",
                                                "Cnop",
                                                "Rorg",
                                                "RsEven",
                                                "PushSection",
                                                "PopSection",
                                                "AltMacro",
                                                "Xdef",
                                                "Xref",
                                                "Weak",
                                                "SymbolType",
                                                "SymbolSize",
                                                "Hidden",
                                                "GasLocal",
                                                "Loc",
                                                "FileDirective",
                                                "Include",
                                                "ListingFile",
                                                "Equr",
                                                "Opsyn",
                                                "MacroDef",
                                                "MacroCall",
                                                "Local",
                                                "Undefmac",
                                                "ColonName",
                                                "Goto",
                                                "Prgflags",
                                                "Rept",
                                                "RepeatUntil",
                                                "While",
                                                "Irp",
                                                "Irpc",
                                                "Conditional",
                                                "End",
                                                "Org",
                                                "Opt",
                                                "Cpu",
                                                "PushCpu",
                                                "PopCpu",
                                                "Fpu",
                                                "Pic",
                                                "Fail",
                                                "Module",
                                                "Print",
                                                "MarkedInstruction",
                                                "Mexit",
                                                "Assert",
                                                "Incbin",
                                                "Incdir",
                                                "NumericLabel",
                                                "Comm",
                                                "Fill",
                                                "Instruction",
                                                "LabelsOnly",
                                                "LeadingLabels"};
  // A number past the table prints as itself, so a kind added at the end shows up in the dump
  // instead of reading beyond the array.
  if (k < std::size(kNames)) return std::string(kNames[k]);
  return fmt::format("kind{}", k);
}

// Writes the tree in prefix form with parentheres around each operator, so the grouping the parser
// chose can be read off: a sum of 1 and a product of 2 and 3 prints as (+ 1 (* 2 3)). A null
// pointer prints as "-", which lets callers pass optional expressions without testing them first.
std::string expr_text(const AsmExpr* e) {
  if (!e) return "-";
  switch (e->kind) {
    case ExprKind::Int:
      return fmt::format("{}", e->int_value);
    case ExprKind::Float:
      return fmt::format("{}", e->extra().float_value);
    case ExprKind::Symbol:
      return std::string(e->name);
    case ExprKind::LocalSymbol:
      return fmt::format("local:{}", e->name);
    case ExprKind::Location:
      return "@loc";
    case ExprKind::String:
      return fmt::format("\"{}\"", e->extra().bytes);
    case ExprKind::EmptyList:
      return "()";
    case ExprKind::NumericLabel:
      // Prints the label the way it is written in the source, the number followed by its
      // direction: 1b looks back and 1f ahead.
      return fmt::format("{}{}", e->number, e->forward ? 'f' : 'b');
    case ExprKind::BuiltinName:
    case ExprKind::BuiltinTexts:
    case ExprKind::BuiltinNone:
      // The three builtin kinds share one form, with the function shown as its number. They can't
      // be told apart by this text alone.
      return fmt::format("(^^{} {} {})", static_cast<int>(e->func), e->name,
                         e->extra().name2);
    case ExprKind::HighWord:
      return fmt::format("(hi {})", expr_text(e->left.get()));
    case ExprKind::LowByte:
      return fmt::format("(lo {})", expr_text(e->left.get()));
    case ExprKind::Unary:
      // Operator 0 is the negation and 1 the not; any other number prints as log2.
      return fmt::format("({} {})",
                         e->op == 0   ? "neg"
                         : e->op == 1 ? "not"
                                      : "log2",
                         expr_text(e->left.get()));
    case ExprKind::Binary: {
      // Indexed by the operator's number, so the order must follow the parser's numbering: 0 is
      // "+", 8 is "<<" and 17 is "cons". The bound 19 below is the table's length and has to grow
      // with it.
      static constexpr std::string_view kOps[] = {"+",  "-",  "*",  "/",    "%",  "&", "|",
                                                  "^",  "<<", ">>", "=",    "<>", ">", "<",
                                                  ">=", "<=", ":",  "cons", "::"};
      const std::string_view op = e->op < 19 ? kOps[e->op] : "?";
      return fmt::format("({} {} {})", op, expr_text(e->left.get()), expr_text(e->right.get()));
    }
    // A kind without a case prints its number, so the dump still shows that a node is there.
    default:
      return fmt::format("expr{}", static_cast<int>(e->kind));
  }
}

// Describes the index part of an address as register, size letter and scale: kind 0 with register
// 3, size 2 and scale 4 prints as d3.l*4. Kind 2 is an index known only by a symbol's name, 255
// means that there is none, and other kinds print as address registers.
std::string index_text(const IndexSpec& ix) {
  if (ix.kind == 255) return "noindex";
  const char* k = ix.kind == 0 ? "d" : "a";
  std::string out = ix.kind == 2 ? fmt::format("sym:{}", ix.extra().name)
                                  : fmt::format("{}{}", k, ix.reg);
  // The seven letters stand for sizes 0 to 6; any other size prints "?" instead of reading past
  // the string.
  out += fmt::format(".{}*{}", ix.size < 7 ? "bwlsdxp"[ix.size] : '?', ix.scale);
  // A scale given as an expression is added in brackets behind the numeric one, so both fields can
  // be checked.
  if (ix.extra().scale_expr) out += fmt::format("[{}]", expr_text(ix.extra().scale_expr.get()));
  return out;
}

// The kind decides which fields have a meaning, and only those are printed; the span is added at
// the end for every kind. A field left out here can change in the parser without any dump
// noticing.
std::string operand_text(const AsmOperand& o) {
  using namespace operand_kind;
  // Worked out ahead of the switch for all kinds. An operand without an address expression gives
  // "-", which the register cases simply don't use.
  const std::string e = expr_text(o.address().get());
  // 255 marks an operand without a size hint. Any other value is shown as a number, 0 included, so
  // a hint of 0 differs from none.
  const std::string hint = o.size_hint == 255 ? "" : fmt::format(" hint{}", o.size_hint);
  std::string body;
  switch (o.kind) {
    case kDataReg:
      body = fmt::format("DataReg d{}", o.reg);
      break;
    case kAddrReg:
      body = fmt::format("AddrReg a{}", o.reg);
      break;
    case kSp:
      body = "Sp";
      break;
    case kAddrInd:
      body = fmt::format("AddrInd a{}", o.reg);
      break;
    case kAddrPostInc:
      body = fmt::format("AddrPostInc a{}", o.reg);
      break;
    case kAddrPreDec:
      body = fmt::format("AddrPreDec a{}", o.reg);
      break;
    case kAddrDisp:
      body = fmt::format("AddrDisp a{} {}{}", o.reg, e, hint);
      break;
    case kAddrIdx:
      body = fmt::format("AddrIdx a{} {}{} {}", o.reg, e, hint, index_text(o.index()));
      break;
    case kNoBaseIdx:
      // The base register is suppressed in this form, so its number is printed only when the
      // source wrote it as a za register.
      body = fmt::format("NoBaseIdx{} {} {}", o.za_written ? fmt::format(" za{}", o.reg) : "", e,
                         index_text(o.index()));
      break;
    case kMemIndirectPost:
    // Both memory indirect forms keep their parts in a separate record and not in the operand's
    // own address. The pc is tested before the base register, so a pc-relative operand prints "pc"
    // whatever base_present says; with neither, the base prints as "-".
    case kMemIndirectPre: {
      const MemoryIndirect& m = *o.extra().indirect;
      body = fmt::format("{} base {} bd {}{} od {} {}",
                         o.kind == kMemIndirectPre ? "MemIndirectPre" : "MemIndirectPost",
                         m.pc_relative    ? std::string("pc")
                         : m.base_present ? fmt::format("a{}", m.base_reg)
                                          : std::string("-"),
                         expr_text(m.base_disp.get()),
                         m.base_hint == 255 ? "" : fmt::format(" hint{}", m.base_hint),
                         expr_text(m.outer_disp.get()), index_text(m.index));
      break;
    }
    case kPcDisp:
      body = fmt::format("PcDisp {}", e);
      break;
    case kPcIdx:
      body = fmt::format("PcIdx {}{} {}", e, hint, index_text(o.index()));
      break;
    case kAbsShort:
      body = fmt::format("AbsShort {}", e);
      break;
    case kAbs:
      // The ".l" appears only where long_written is set, which keeps an address with a written
      // size apart from a bare one that is otherwise the same.
      body = fmt::format("Abs{} {}", o.long_written ? ".l" : "", e);
      break;
    case kImmediate:
      body = fmt::format("Immediate {}", e);
      break;
    case kFpuRaw:
      // All three words are printed whatever the byte count is, each padded to eight hex digits,
      // so unused words show up in the dump too.
      body = fmt::format("FpuRaw {} {:08x} {:08x} {:08x}", o.byte_count, o.extra().words[0],
                         o.extra().words[1], o.extra().words[2]);
      break;
    case kFpReg:
      body = fmt::format("FpReg fp{}", o.reg);
      break;
    case kCtrlReg:
      body = fmt::format("CtrlReg {}", o.extra().name);
      break;
    case kFpCtrlList:
      body = fmt::format("FpCtrlList {}", o.mask);
      break;
    case kRegList:
      // The width of 6 includes the "0x", which leaves four digits for the sixteen registers: a
      // mask of 3 prints as 0x0003. The floating-point list below has eight registers and needs
      // two digits.
      body = fmt::format("RegList {:#06x}", o.mask);
      break;
    case kFpRegList:
      body = fmt::format("FpRegList {:#04x}", o.mask);
      break;
    case kRegPair:
      body = fmt::format("RegPair d{}:d{}", o.reg, o.reg2);
      break;
    case kFpRegPair:
      body = fmt::format("FpRegPair fp{}:fp{}", o.reg, o.reg2);
      break;
    case kIndirectPair:
      // Each half carries its own kind, since a data and an address register may be mixed: data
      // register 1 with address register 2 prints as (d1):(a2).
      body = fmt::format("IndirectPair ({}{}):({}{})", o.reg_kind ? 'a' : 'd', o.reg,
                         o.reg2_kind ? 'a' : 'd', o.reg2);
      break;
    case kEmpty:
      body = "Empty";
      break;
    case kMacShift:
      body = fmt::format("MacShift {}", o.shift_left ? "<<" : ">>");
      break;
    default:
      body = fmt::format("tag{}", o.kind);
      break;
  }
  // The span goes on in one place, so no case can leave it out.
  return fmt::format("{} [{}..{}]", body, o.start, o.end);
}

// The quotes make an empty name visible. Form 1 is the double colon; other forms add nothing to
// the text.
std::string label_text(const LabelField& l) {
  return fmt::format("\"{}\"{}{} [{}..{}]", l.name, l.is_local ? " local" : "",
                     l.form == 1 ? " ::" : "", l.start, l.end);
}

// The tag decides which fields are read: 4 to 9 test an expression, 10 and 11 compare two texts,
// and the rest look at one text. For example, tag 5 with the expression 1 prints as NonZero 1. The
// order of the names must follow the tag numbers, and the bounds in the tests below depend on that
// order.
std::string condition_text(const Condition& c) {
  static constexpr std::string_view kTags[] = {
      "Defined",   "NotDefined", "MacroDefined", "MacroNotDefined", "Zero",
      "NonZero",   "Positive",   "NonNegative",  "Negative",        "NonPositive",
      "TextEqual", "TextDiffer", "Blank",        "NotBlank"};
  const std::string_view tag = c.tag < 14 ? kTags[c.tag] : "?";
  if (c.tag >= 4 && c.tag <= 9) return fmt::format("{} {}", tag, expr_text(c.expr.get()));
  if (c.tag == 10 || c.tag == 11) return fmt::format("{} \"{}\" \"{}\"", tag, c.text, c.text2);
  return fmt::format("{} \"{}\"", tag, c.text);
}

// is_list tells which alternative the variant holds and has to be asked first, as std::get throws
// on the wrong one. A list of a and b prints as list("a","b"), and an empty one as list(), which
// differs from the empty string "".
std::string string_value_text(const StringValue& v) {
  if (!v.is_list()) return fmt::format("\"{}\"", std::get<StringValue::Bytes>(v.v).bytes);
  std::string out = "list(";
  bool first = true;
  for (const auto& i : std::get<StringValue::List>(v.v).items) {
    out += fmt::format("{}\"{}\"", first ? "" : ",", i);
    first = false;
  }
  return out + ")";
}

// Declared ahead because the two functions call each other: a statement dumps its body as a list,
// and the list dumps its statements.
void dump_list(const std::vector<AsmStatement>& list, int depth, std::string& out);

// Appends one line for the statement itself, then its operands and then the statements inside it,
// each level indented by two more spaces. The order is fixed, as the text is compared with a
// stored one.
void dump_statement(const AsmStatement& s, int depth, std::string& out) {
  using namespace stmt_kind;
  const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
  std::string line = fmt::format("{}{} {}..{}", pad, kind_name(s.kind), s.span_start, s.span_end);
  // The first label has a field of its own and further ones sit in extra_labels, so both are
  // printed to show all labels in order. An absent first label prints nothing.
  if (s.label.present()) line += " label " + label_text(s.label);
  for (const LabelField& l : s.extra().extra_labels) line += " label " + label_text(l);
  // Prepared for all kinds but added only by the cases that use it. A size outside 0 to 6 means
  // that none is shown.
  const std::string sz = s.size < 7 ? fmt::format(" size {}", "bwlsdxp"[s.size]) : "";
  auto v = [](const std::unique_ptr<AsmExpr>& e) { return expr_text(e.get()); };
  // Run only by the cases that call it, for the kinds that keep a list of names; each name is
  // quoted and led by a blank.
  auto names = [&] {
    std::string n;
    for (std::string_view x : s.extra().names) n += fmt::format(" \"{}\"", x);
    return n;
  };
  switch (s.kind) {
    case kInstruction:
    case kMarkedInstruction:
      line += fmt::format(" \"{}\"{}", s.mnemonic, sz);
      break;
    case kEquate:
    case kSet:
      line += fmt::format("{} name \"{}\" = {}", s.flag ? " reg" : "", s.name(), v(s.value()));
      break;
    case kNumericLabel:
      line += fmt::format(" {}", s.extra().number);
      break;
    case kSectionKeyword:
      line += fmt::format(" {}", s.flag);
      break;
    case kSection:
    case kPushSection:
      line += fmt::format(" dot{} nobits{} progbits{} \"{}\" type \"{}\" {}", s.flag, s.flag2,
                          s.flag3, s.name(), s.extra().name2, v(s.value()));
      break;
    case kDataConstants:
      line += sz;
      // The constants come in their source order through two callbacks, one for values held as
      // plain numbers and one for expressions. Inside the first, v is the number and hides the
      // helper of the same name.
      s.data().for_each([&](std::uint64_t v) { line += fmt::format(" {}", v); },
                        [&](const AsmExpr& e) { line += " " + expr_text(&e); });
      break;
    case kAssert:
      line += sz;
      for (const AsmExpr& e : s.extra().items) line += " " + expr_text(&e);
      break;
    case kInit:
      line += sz;
      for (const InitItem& i : s.extra().init_items)
        line += fmt::format(" [#{} {} {}]", i.count, "bwlsdxp"[i.size % 7], expr_text(&i.value));
      break;
    case kDefineStorage:
    case kDefineConstantBlock:
    case kRsField:
      line +=
          fmt::format("{} counter{} count {} fill {}", sz, s.flag, v(s.value()), v(s.extra().value2));
      break;
    case kRsReset:
    case kRsSet:
    case kCpu:
    case kPushCpu:
    case kFpu:
    case kPic:
    case kAltMacro:
      // These kinds share one form, flag first and then the value. What the flag means depends on
      // the kind, so the dump shows the bare number.
      line += fmt::format(" {} {}", s.flag, v(s.value()));
      break;
    case kComline:
    case kOffset:
    case kBalign:
    case kP2align:
    case kPrgflags:
    case kRept:
    case kRepeatUntil:
    case kWhile:
      line += " " + v(s.value());
      break;
    case kAlign:
    case kCnop:
    case kRorg:
    case kOrg:
      line += fmt::format(" {} {}", v(s.value()), v(s.extra().value2));
      break;
    case kFill:
    case kLoc:
      line += fmt::format(" {} {} {}", v(s.value()), v(s.extra().value2), v(s.extra().value3));
      break;
    case kSetstr:
      line +=
          fmt::format(" name \"{}\" text \"{}\" {}", s.name(), s.extra().name2,
                      s.extra().string_value ? string_value_text(*s.extra().string_value) : "-");
      break;
    case kComment:
      line += fmt::format(" \"{}\"", s.extra().text);
      break;
    case kXdef:
    case kXref:
    case kWeak:
    case kHidden:
    case kGasLocal:
    case kUndefmac:
      line += names();
      break;
    case kLocal:
    case kOpt:
      for (const std::string& t : s.extra().texts) line += fmt::format(" \"{}\"", t);
      break;
    case kSymbolType:
      line += fmt::format(" \"{}\" type{}", s.name(), s.flag);
      break;
    case kSymbolSize:
      line += fmt::format(" \"{}\" {}", s.name(), v(s.value()));
      break;
    case kFileDirective:
      line += fmt::format(" {} \"{}\"", v(s.value()), s.name());
      break;
    case kInclude:
    case kIncdir:
    case kColonName:
    case kGoto:
    case kModule:
      line += fmt::format(" \"{}\"", s.name());
      break;
    case kListingFile:
      line += fmt::format(" {} \"{}\"", s.flag, s.name());
      break;
    case kEqur:
      line += fmt::format(" \"{}\" reg{}", s.name(), s.flag);
      break;
    case kOpsyn:
      line += fmt::format(" \"{}\" \"{}\"", s.name(), s.extra().name2);
      break;
    case kMacroDef: {
      line += fmt::format(" \"{}\"", s.extra().macro_name);
      for (std::size_t i = 0; i < s.extra().names.size(); ++i) {
        line += fmt::format(" {}", s.extra().names[i]);
        // The defaults run parallel to the parameter names but the list may be shorter, so the
        // index is checked before the entry. An entry can also be empty: a parameter a with an
        // empty default prints as a="", one without a default just as a.
        if (i < s.extra().defaults.size() && s.extra().defaults[i])
          line += fmt::format("=\"{}\"", *s.extra().defaults[i]);
      }
      break;
    }
    case kIrp:
      line += fmt::format(" \"{}\"{}", s.name(), names());
      break;
    case kIrpc:
      line += fmt::format(" \"{}\" \"{}\"", s.name(), s.extra().name2);
      break;
    case kConditional:
      line += " " + condition_text(s.extra().condition);
      break;
    case kFail:
      line += fmt::format(" dot{} \"{}\"", s.flag, s.name());
      break;
    case kIncbin:
      line += fmt::format(" \"{}\" {} {}", s.name(), v(s.value()), v(s.extra().value2));
      break;
    case kComm:
      line +=
          fmt::format(" {} \"{}\" {} align {}", s.flag, s.name(), v(s.value()), v(s.extra().value2));
      break;
    case kPrint:
      // An item is either a text or an expression with an optional format. The value 5 with the
      // format f prints as /f 5, and without a format as 5.
      for (const PrintItem& i : s.extra().print_items) {
        if (i.is_text)
          line += fmt::format(" \"{}\"", i.text);
        else
          line += fmt::format(" {}{}", i.format.empty() ? "" : fmt::format("/{} ", i.format),
                              expr_text(i.expr.get()));
      }
      break;
    // Kinds without a case, such as kEnd or kEven, have nothing more to show than their name, span
    // and labels. A new kind that carries fields needs its own case, or its dump hides them.
    default:
      break;
  }
  out += line + "\n";
  // Done for every kind, so an operand that turns up on a statement that should have none is seen
  // in the dump.
  for (const AsmOperand& o : s.operands) out += pad + "  " + operand_text(o) + "\n";
  if (s.kind == kConditional) {
    // The "then" line is printed even when that branch is empty, while "else" needs at least one
    // statement or diagnostic.
    out += pad + " then\n";
    dump_list(s.extra().body, depth + 1, out);
    // Each branch of a conditional holds its own diagnostics apart from the sink, so they are
    // shown here with a "!" and not in the list at the end of the dump. Only the message is
    // printed, without its span.
    for (const auto& d : s.extra().then_diagnostics) out += pad + "  ! " + d.message + "\n";
    if (!s.extra().else_body.empty() || !s.extra().else_diagnostics.empty()) {
      out += pad + " else\n";
      dump_list(s.extra().else_body, depth + 1, out);
      for (const auto& d : s.extra().else_diagnostics) out += pad + "  ! " + d.message + "\n";
    }
  } else {
    // Other blocks, such as loops and macro definitions, have a single body. It is empty for plain
    // statements, which then print nothing here.
    dump_list(s.extra().body, depth + 1, out);
  }
}

void dump_list(const std::vector<AsmStatement>& list, int depth, std::string& out) {
  for (const AsmStatement& s : list) dump_statement(s, depth, out);
}

// Turns one case file into the text that is compared with the stored one. Errors in the header
// come back as text as well, so a bad case fails as a mismatch with its reason in view.
std::string dump(const test_support::GoldenCase& c) {
  const std::string& in = c.input;
  const auto nl = in.find('\n');
  const test_support::CaseHeader header = test_support::case_header(in.substr(0, nl));
  const auto name = header.value("dialect");
  // Empty both when the header names no dialect and when the name is unknown; either way the case
  // ends with "bad header".
  const auto d = name ? dialect::from_name(*name) : std::nullopt;
  if (header.option_lines.empty() || !d) return "bad header\n";
  constexpr std::string_view kWords[] = {"dialect=", "strict", "warn", "strict-dialect"};
  // An unknown word is refused, so a mistyped option can't quietly run the case with the default
  // settings.
  if (auto w = header.unknown_word(kWords)) return "unknown options word " + *w + "\n";
  if (header.has("strict") && header.has("warn")) return "strict and warn are two policies\n";
  // A copy of its own that can still be changed. The switch has to be set before the profile's
  // syntax flags are handed to the parser below.
  DialectProfile profile = dialect::profile_for(*d);
  // "strict-dialect" sets the strict switch the options would set.
  if (header.has("strict-dialect")) profile.syntax.strict = 1;
  // The source starts behind the header line, so spans count from the first character of the
  // second line. Without any line feed nl is npos, nl + 1 wraps to 0, and the whole input is taken
  // as the source.
  const std::string_view text = std::string_view(in).substr(nl + 1);
  // "strict" turns every heuristic into an error.
  SeverityPolicy pol = header.has("strict") ? error::policy_strict() : error::default_policy();
  // "warn": every category reports as a warning, so heuristics show.
  if (header.has("warn")) pol.fill(1);
  // The policy has to be final by now, as the sink is made from it. Lexer and parser share this
  // sink, and all tokens are lexed before the parse starts, so the lexer's reports come first in
  // the dump.
  AsmDiagnosticSink sink = error::new_sink(pol);
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  ParseResult r = parser::parse_statements(
      parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax), sink);
  std::string out;
  dump_list(r.statements, 0, out);
  // Printed only when the parse did not get through, so the usual dump carries no line for it.
  if (!r.complete) out += "incomplete\n";
  // The message is formatted against the same text that was lexed, since the spans are offsets
  // into it. The raw span is added behind it, so a shift inside a line shows up too.
  for (const auto& diag : sink.records)
    out += fmt::format("{} [{}..{}]\n", error::format_diagnostic(diag, text), diag.start, diag.end);
  return out;
}

// Ties dump to the .s files of the parser test data, so a new case needs a file and no code here.
// KZ_TEST_DATA_DIR has to be a string literal, as it is joined with "/parser" by the compiler.
KZ_GOLDEN_SUITE(ParserDump, KZ_TEST_DATA_DIR "/parser", ".s", dump);

}  // namespace
}  // namespace asm_core
