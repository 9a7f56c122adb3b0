// The direct reader of plain instruction lines against the general one:
// generated sources of lines in the shapes the direct reader takes and of
// near misses it must hand on, parsed by both under every dialect. The two
// statement lists must agree field by field, and the diagnostics in order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/stages.hpp"

namespace asm_core {
namespace {

// What one run of the parser leaves behind. The diagnostics are copied out because the sink that
// collects them is local to parse.
struct Parsed {
  ParseResult result;
  std::vector<AsmDiagnostic> diagnostics;
};

// Macro names the passes would have found, among them names of
// instructions: a source may define macros MOVE or NOP.
parser::MacroNames known_macros() {
  // Built on the first call and shared afterwards; the set is const, so the parsers that hold it
  // cannot change it for one another.
  static const parser::MacroNames names =
      std::make_shared<const KnownNames>(KnownNames{"MOVE", "NOP", "LEA", "MYMAC", "PUSH"});
  return names;
}

// Lexes and parses the text from scratch with its own sink. Two calls that differ in one switch
// therefore share no state, and a difference between their results comes from that switch.
Parsed parse(const std::string& text, Dialect d, bool direct, bool with_macros,
             bool hold_numbers = false) {
  const DialectProfile profile = dialect::profile_for(d);
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  parser::Parser p =
      with_macros
          ? parser::new_parser(std::move(tokens), "t.s", text, profile.syntax, {}, known_macros())
          : parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax);
  // Both switches have to be set before the parser is moved into parse_statements.
  p.direct_instructions = direct;
  p.hold_numbers = hold_numbers;
  Parsed out;
  out.result = parser::parse_statements(std::move(p), sink);
  // The sink has served the lexer as well as the parser, so these records hold the diagnostics of
  // both.
  out.diagnostics = sink.records;
  return out;
}

// The first difference of two records as a path of field names; empty when
// they agree.
class Compare {
 public:
  std::string first;

  // Only the first mismatch is kept and later ones are ignored, so the order of the calls decides
  // what a failure reports. A check placed earlier hides those after it.
  void field(bool same, const std::string& path) {
    if (!same && first.empty()) first = path;
  }

  // Walks both trees in step. Two null nodes agree; one null is reported as a presence mismatch,
  // and the walk stops there, which keeps the lines below from dereferencing null. Spans are
  // compared too, so trees of equal value read from different columns still differ.
  void expr(const AsmExpr* a, const AsmExpr* b, const std::string& path) {
    if (!a || !b) return field(!a && !b, path + " presence");
    field(a->kind == b->kind, path + ".kind");
    field(a->op == b->op, path + ".op");
    field(a->func == b->func, path + ".func");
    field(a->forward == b->forward, path + ".forward");
    field(a->start == b->start && a->end == b->end, path + " span");
    field(a->number == b->number, path + ".number");
    field(a->int_value == b->int_value, path + ".int_value");
    field(a->extra().float_value == b->extra().float_value, path + ".float_value");
    field(a->name == b->name && a->extra().name2 == b->extra().name2 &&
              a->extra().op_name == b->extra().op_name,
          path + " names");
    field(a->extra().bytes == b->extra().bytes, path + ".bytes");
    expr(a->left.get(), b->left.get(), path + ".left");
    expr(a->right.get(), b->right.get(), path + ".right");
  }

  // An index is part of its owner and needs no presence check; only its scale expression may be
  // null, which expr handles.
  void index(const IndexSpec& a, const IndexSpec& b, const std::string& path) {
    field(a.kind == b.kind && a.reg == b.reg && a.size == b.size && a.scale == b.scale,
          path + " register");
    field(a.start == b.start && a.end == b.end, path + " span");
    field(a.extra().name == b.extra().name, path + ".name");
    expr(a.extra().scale_expr.get(), b.extra().scale_expr.get(), path + ".scale_expr");
  }

  // Compares the fields whatever the operand kind is, so a value left behind in a field that the
  // kind does not use also counts as a difference.
  void operand(const AsmOperand& a, const AsmOperand& b, const std::string& path) {
    field(a.kind == b.kind, path + ".kind");
    field(a.reg == b.reg && a.reg2 == b.reg2, path + " registers");
    field(a.size_hint == b.size_hint, path + ".size_hint");
    field(a.long_written == b.long_written && a.za_written == b.za_written &&
              a.shift_left == b.shift_left,
          path + " flags");
    field(a.reg_kind == b.reg_kind && a.reg2_kind == b.reg2_kind, path + " register kinds");
    // The three words are compared in full and not just up to byte_count.
    field(a.byte_count == b.byte_count && a.extra().words[0] == b.extra().words[0] &&
              a.extra().words[1] == b.extra().words[1] && a.extra().words[2] == b.extra().words[2],
          path + " words");
    field(a.mask == b.mask, path + ".mask");
    field(a.start == b.start && a.end == b.end, path + " span");
    field(a.extra().name == b.extra().name, path + ".name");
    expr(a.address().get(), b.address().get(), path + ".address");
    index(a.index(), b.index(), path + ".index");
    // The negations turn the two pointers into flags, so this compares whether a record is there
    // and not where it lies. The members are read only when both sides have one.
    field(!a.extra().indirect == !b.extra().indirect, path + ".indirect presence");
    if (a.extra().indirect && b.extra().indirect) {
      const MemoryIndirect &x = *a.extra().indirect, &y = *b.extra().indirect;
      index(x.index, y.index, path + ".indirect.index");
      expr(x.base_disp.get(), y.base_disp.get(), path + ".indirect.base_disp");
      expr(x.outer_disp.get(), y.outer_disp.get(), path + ".indirect.outer_disp");
      field(x.base_hint == y.base_hint && x.outer_hint == y.outer_hint &&
                x.base_present == y.base_present && x.base_reg == y.base_reg &&
                x.pc_relative == y.pc_relative,
            path + ".indirect fields");
    }
  }

  // The fields share one path, so a failure names the label but not which of its fields differs.
  void label(const LabelField& a, const LabelField& b, const std::string& path) {
    field(a.name == b.name && a.start == b.start && a.end == b.end && a.is_local == b.is_local &&
              a.form == b.form,
          path);
  }

  // Calls statement for the pairs, which comes back here for the bodies of blocks, so nested
  // blocks are compared to their full depth.
  void statements(const std::vector<AsmStatement>& a, const std::vector<AsmStatement>& b,
                  const std::string& path) {
    // The count goes first and the loop stops at the shorter list. For lists of 3 and 4 statements
    // the report is therefore the count, even if statement 0 differs as well.
    field(a.size() == b.size(), path + " count");
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      statement(a[i], b[i], fmt::format("{}[{}]", path, i));
  }

  // Goes through the fields regardless of the statement kind. A field added to AsmStatement has to
  // be added here too, or the two readers could disagree on it unnoticed.
  void statement(const AsmStatement& a, const AsmStatement& b, const std::string& path) {
    field(a.kind == b.kind, path + ".kind");
    field(a.size == b.size, path + ".size");
    field(a.target_follows == b.target_follows, path + ".target_follows");
    field(a.flag == b.flag && a.flag2 == b.flag2 && a.flag3 == b.flag3, path + " flags");
    field(a.has_operand == b.has_operand && a.braced == b.braced, path + " switches");
    field(a.span_start == b.span_start && a.span_end == b.span_end, path + " span");
    field(a.extra().number == b.extra().number, path + ".number");
    // These two positions belong to the braces of a block and are checked apart from the
    // statement's own span, so the report tells the two cases apart.
    field(
        a.extra().open_end == b.extra().open_end && a.extra().close_start == b.extra().close_start,
        path + " brace span");
    field(a.mnemonic == b.mnemonic, path + ".mnemonic");
    field(a.operands.size() == b.operands.size(), path + " operand count");
    for (std::size_t i = 0; i < a.operands.size() && i < b.operands.size(); ++i)
      operand(a.operands[i], b.operands[i], fmt::format("{}.operands[{}]", path, i));
    label(a.label, b.label, path + ".label");
    field(a.extra().extra_labels.size() == b.extra().extra_labels.size(),
          path + " extra label count");
    for (std::size_t i = 0; i < a.extra().extra_labels.size() && i < b.extra().extra_labels.size();
         ++i)
      label(a.extra().extra_labels[i], b.extra().extra_labels[i],
            fmt::format("{}.extra_labels[{}]", path, i));
    field(a.name() == b.name() && a.extra().name2 == b.extra().name2 &&
              a.extra().macro_name == b.extra().macro_name,
          path + " names");
    expr(a.value().get(), b.value().get(), path + ".value");
    expr(a.extra().value2.get(), b.extra().value2.get(), path + ".value2");
    expr(a.extra().value3.get(), b.extra().value3.get(), path + ".value3");
    statements(a.extra().body, b.extra().body, path + ".body");
    statements(a.extra().else_body, b.extra().else_body, path + ".else_body");
    // Plain numbers are held as packed bytes, so the width is checked with them: the same bytes at
    // another width would be other numbers.
    field(a.data().width() == b.data().width() && std::ranges::equal(a.data().bytes(), b.data().bytes()),
          path + " data numbers");
    // Items that stay expressions are kept beside the packed numbers. In a list such as 1,x
    // against x,1 the bytes and the expression could both agree, so numbers_before, the place
    // among the numbers, is compared as well.
    field(a.data().kept().size() == b.data().kept().size(), path + " data item count");
    for (std::size_t i = 0; i < a.data().kept().size() && i < b.data().kept().size(); ++i) {
      field(a.data().kept()[i].numbers_before == b.data().kept()[i].numbers_before,
            fmt::format("{}.data[{}] place", path, i));
      expr(&a.data().kept()[i].expr, &b.data().kept()[i].expr,
           fmt::format("{}.data[{}]", path, i));
    }
    // The items are held by value, so the pointers handed to expr are never null and only their
    // contents can differ.
    field(a.extra().items.size() == b.extra().items.size(), path + " item count");
    for (std::size_t i = 0; i < a.extra().items.size() && i < b.extra().items.size(); ++i)
      expr(&a.extra().items[i], &b.extra().items[i], fmt::format("{}.items[{}]", path, i));
    field(a.extra().init_items.size() == b.extra().init_items.size(), path + " init item count");
    for (std::size_t i = 0; i < a.extra().init_items.size() && i < b.extra().init_items.size();
         ++i) {
      field(a.extra().init_items[i].count == b.extra().init_items[i].count &&
                a.extra().init_items[i].size == b.extra().init_items[i].size,
            fmt::format("{}.init_items[{}]", path, i));
      expr(&a.extra().init_items[i].value, &b.extra().init_items[i].value,
           fmt::format("{}.init_items[{}].value", path, i));
    }
    field(a.extra().print_items.size() == b.extra().print_items.size(), path + " print item count");
    for (std::size_t i = 0; i < a.extra().print_items.size() && i < b.extra().print_items.size();
         ++i) {
      const PrintItem &x = a.extra().print_items[i], &y = b.extra().print_items[i];
      field(x.is_text == y.is_text && x.text == y.text && x.format == y.format,
            fmt::format("{}.print_items[{}]", path, i));
      expr(x.expr.get(), y.expr.get(), fmt::format("{}.print_items[{}].expr", path, i));
    }
    field(a.extra().names == b.extra().names, path + ".names");
    field(a.extra().defaults == b.extra().defaults, path + ".defaults");
    field(a.extra().texts == b.extra().texts, path + ".texts");
    field(a.extra().text == b.extra().text, path + ".text");
    field(a.extra().string_value == b.extra().string_value, path + ".string_value");
    // The condition is checked in two steps: tag and texts with ==, then its expression through
    // expr, because comparing the pointers would only tell that the trees are separate objects.
    field(a.extra().condition.tag == b.extra().condition.tag &&
              a.extra().condition.text == b.extra().condition.text &&
              a.extra().condition.text2 == b.extra().condition.text2,
          path + ".condition");
    expr(a.extra().condition.expr.get(), b.extra().condition.expr.get(), path + ".condition.expr");
    // Diagnostics stored with the two branches of a conditional are part of the statement, so they
    // are compared here and not with the records of the sink.
    field(a.extra().then_diagnostics == b.extra().then_diagnostics, path + ".then_diagnostics");
    field(a.extra().else_diagnostics == b.extra().else_diagnostics, path + ".else_diagnostics");
  }
};

// Pieces of lines: the shapes the direct reader takes, and beside each the
// near misses that look like them.
constexpr const char* kLabels[] = {
    "",     "",      "",      "",     "L1:",  "loop:", "_x9:",  "a.b:", "1$:",
    "L2: ", "lbl::", ".loc:", "@x:",  "@@x:", "lbl",   "x equ", "1:",   "\\1:",
    "d0:",  "nop:",  "move:", "equ:", "L3:",  "rts:",  "q:",    "Z:"};
// Entries are drawn with equal chance, so a repeated entry weighs more: a tab comes up 2 times in
// 5. The empty one puts a mnemonic in column one or directly against its label.
constexpr const char* kIndents[] = {"\t", "\t", " ", "  ", ""};
// Directives stand among the instructions on purpose. Words such as macro, rept and if can open a
// block that takes in the lines after them, and move, nop, lea and mymac are also names in
// known_macros.
constexpr const char* kMnemonics[] = {
    "move.l", "MOVE.W",  "move",   "move.b",  "moveq",   "movq",    "movel",  "movew", "addi.w",
    "lea",    "LEA",     "cmpi.l", "bne",     "beq.s",   "bra.w",   "subq.l", "nop",   "rts",
    "NOP",    "jsr",     "tst.b",  "clr.w",   "add.l",   "dbra",    "exg",    "swap",  "ext.w",
    "link",   "unlk",    "trap",   "movem.l", "fmove.x", "fadd",    "dc.w",   "ds.l",  "equ",
    "set",    "include", "macro",  "section", "even",    "rept",    "if",     "move.", "moveq.l",
    "muls.w", "divu",    "lsl.l",  "bset",    "illegal", "reset",   "rte",    "pea",   "chk",
    "mymac",  "cmp.w",   "abcd",   "rtd",     "equr",    "reg",     "opt",    "end",   "jmp",
    "or.w",   "and.l",   "st",     "seq",     "addq.w",  "movea.l", "cmpa.l", "eor.b", "not.l",
    "neg.w",  "trapv",   "stop",   "movec",   "move.q",  "ori.b",   "bsr.s",  "dbf",   "addx.l"};
// Some names here are tied to the other tables: myreg, r and fp0 are defined by kSetupLines, L1
// and loop by kLabels. Whether (myreg) is a register or a symbol thus depends on the lines before
// it. Renaming an entry in one table breaks that link.
constexpr const char* kOperands[] = {
    "d0",          "D7",         "a0",         "A6",       "sp",           "SP",
    "a7",          "r3",         "fp",         "pc",       "usp",          "sr",
    "ccr",         "fp0",        "d0-d3",      "d0/a1",    "a0@",          "a0@+",
    "d0:d1",       "za0",        "(a0)",       "(A1)+",    "-(a2)",        "-(sp)",
    "(sp)+",       "(a0",        "(a8)",       "(d0)",     "-(d0)",        "(a0)+4",
    "(a0,d0)",     "(a0,d0.w)",  "(pc)",       "4(a0)",    "-4(a1)",       "foo(a2)",
    "foo+4(a3)",   "8(a0,d0.l)", "8(a0,d1.w)", "8(a0,a1)", "0(a0,d0.w*4)", "8(a0,foo)",
    "x(pc)",       "x(pc,d0.w)", "4(sp)",      "4(d0)",    "4(za0)",       "4(a0).w",
    "(4,a0)",      "4(a0,d0)",   "4(a0, d0)",  "4 (a0)",   "4(a0)+",       "x(PC)",
    "#1",          "#-1",        "#$FF",       "#foo",     "#foo+4",       "#1+2*3",
    "#1 +2",       "#'a'",       "#x-y",       "#(1)",     "#pc",          "#.L1",
    "#1<<3",       "#x&7",       "#-x",        "#--1",     "#~1",          "#1.5",
    "L5",          "foo.w",      "foo.l",      "$1234.w",  "$1234.l",      "1234",
    "-8",          "x-y",        "x - y",      "x*2",      "x/2",          "x&3",
    "x|1",         "x<<2",       "x>>1",       "x^1",      "1b",           "2f",
    "\\1",         "@x",         "@@x",        "x.q",      "x.",           "*",
    "*+4",         "-(4)(a0)",   "[a0]",       "([a0])",   "d0{1:2}",      "x.w",
    "1.w",         "x .w",       "x.W",        "$10.s",    "x.b",          "r",
    "myreg",       "(myreg)",    "4(myreg)",   "L1",       "loop",         "pc+2",
    "x+pc",        "\"s\"",      "'ab'",       "<1>",      "x!y",          "a0.l",
    ".L3",         ".L3+4",      "#.L1",       ".L2(pc)",  ". L3",         ".1",
    "(fp)",        "-8(fp)",     "-(fp)",      "(fp)+",    "(a0,d0.l)",    "(sp,a1.w)",
    "(a0,d0.l*4)", "(a0,d0",     "(a0,fp)",    "(fp,d1)",  "4(fp,d2.w)",   "fp.w"};
// The four empty entries out of 18 keep plain lines common. Some of the others change the operand
// list: ", d1" adds an operand and a lone comma leaves one missing.
constexpr const char* kTrailers[] = {"",           "",   "",    "",       " ; comment", "\t; c",
                                     " two words", "*c", " |x", "!",      ",",          ",,",
                                     ", d1",       " ",  "\t",  " {1:2}", "{1:2}",      ";x"};
// Whole lines that change how the lines after them read: register
// aliases, OPSYN, macros, SETSTR, blocks.
constexpr const char* kSetupLines[] = {
    "myreg equr a2",  "r equr d3", "fp0 reg d0-d1",  "x equ 4",    "lea opsyn nop",
    "mymac macro",    "\tendm",    "s setstr \"a\"", "\trept 2",   "\tendr",
    "\tifne 1",       "\tendc",    "\tifeq 1",       "\telse",     "\t.text",
    "\tsection code", "L9: equ 3", "\tend",          "\tcnop 0,4", "\tdc.w 1,2"};

// Builds one line from label, indent, mnemonic, operands and trailer, with no newline. The number
// of draws depends on the path taken, so a new table entry or an extra draw changes the sources
// that follow from the same seed.
std::string generated_line(std::mt19937& rng) {
  // The bounds of the distribution are inclusive, hence the - 1. The standard fixes the output of
  // mt19937 but not that of the distribution, so another standard library may build other lines
  // from the same seed.
  auto pick = [&](const auto& table) {
    return std::string(
        table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(rng)]);
  };
  // About one line in twelve is a whole setup line, used as it stands without label or trailer.
  if (rng() % 12 == 0) return pick(kSetupLines);
  std::string line = pick(kLabels);
  const std::uint32_t form = rng() % 8;
  if (form == 0) return line;  // a label alone, or nothing
  if (!line.empty() && rng() % 3 == 0) {
    line += pick(kIndents);
  } else {
    // A line without a label starts in column one with a chance of 1/6 + 5/6 * 1/5 = 1/3, since
    // kIndents has one empty entry in five. A labelled line takes its indent from the table on
    // either branch.
    line += line.empty() && rng() % 6 == 0 ? "" : pick(kIndents);
  }
  line += pick(kMnemonics);
  // Between 0 and 3 operands, without regard to what the mnemonic accepts, so wrong operand counts
  // are tried as well.
  const std::uint32_t count = rng() % 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first operand follows a tab in one case of five and a space otherwise; later ones follow
    // a bare comma. Spaces after a comma come only from the tables.
    line += i == 0 ? (rng() % 5 == 0 ? "\t" : " ") : ",";
    line += pick(kOperands);
  }
  line += pick(kTrailers);
  return line;
}

// Makes 1 to 10 finished lines and, one time in four, another without a newline. Blocks need not
// be closed or even opened properly: the two readers have to agree on broken sources too.
std::string generated_source(std::mt19937& rng) {
  std::string text;
  const std::uint32_t lines = 1 + rng() % 10;
  for (std::uint32_t i = 0; i < lines; ++i) text += generated_line(rng) + "\n";
  if (rng() % 4 == 0) text += generated_line(rng);  // a last line without newline
  return text;
}

// Parses one text with the direct reader on and off and returns the first difference, or an empty
// string. Statements are compared before diagnostics, so a message about a diagnostic means that
// the statement lists agreed.
std::string difference(const std::string& text, Dialect d, bool with_macros = false) {
  const Parsed direct = parse(text, d, true, with_macros);
  const Parsed general = parse(text, d, false, with_macros);
  Compare c;
  c.statements(direct.result.statements, general.result.statements, "statements");
  c.field(direct.result.complete == general.result.complete, "complete");
  c.field(direct.diagnostics.size() == general.diagnostics.size(), "diagnostic count");
  // A differing count does not end the comparison, so the loop is bounded by both lists.
  for (std::size_t i = 0; i < direct.diagnostics.size() && i < general.diagnostics.size(); ++i)
    c.field(direct.diagnostics[i] == general.diagnostics[i], fmt::format("diagnostic {}", i));
  return c.first;
}

TEST(ParserDirect, HandWrittenLinesReadAsTheGeneralReaderReadsThem) {
  // The shapes one at a time, each with the lines around it that make a
  // difference: a register alias, a label before it, a comment after it.
  const char* const lines[] = {
      "\tmove.l d0,d1\n",
      "L1:\n",
      "L1:\tmove.w 4(a0),d2\n",
      "\tlea 2(a1),a2\n",
      "\taddi.w #200,d0\n",
      "\tcmpi.l #1000+4,d3\n",
      "\tbne L2\n",
      "\tsubq.l #1,d0\n",
      "\tnop\n",
      "\trts",
      "\tmove.l (a0)+,-(sp)\n",
      "\tmove.w 8(a0,d1.w),d0\n",
      "\tlea x(pc),a0\n",
      "\tjmp 4(pc,d0.l)\n",
      "\tmove.w $1234.w,d0\n",
      "\tmove.l foo.l,d0\n",
      "\tmove.l d0,\n",
      "\tnop ; done\n",
      "\tnop stray words\n",
      "\tmove.l d0,d1 stray\n",
      "r equr d3\n\tmove.l r,d0\n",
      "ra equr a3\n\tmove.l (ra),d0\n",
      "\tmove.l #-x,d0\n",
      "1$:\tbra 1$\n",
      "L1:: nop\n",
      "x:\tequ 4\n",
      "nop\n",
      "move.l d0,d1\n",
      "\tmove.l -8(%fp),%d0\n",
      "\tmove.l (%a0,%d1.l),%d2\n",
      "\tjbra .L3\n",
      "\tpea .LC0+4\n",
      "fp equr a5\n\tmove.l (fp),d0\n",
  };
  // The cast relies on the dialects being numbered from 0 to kDialectCount - 1. The expectation
  // does not stop the test, so one run lists all failing pairs of line and dialect.
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    for (const char* line : lines) {
      EXPECT_EQ(difference(line, static_cast<Dialect>(d)), "") << "dialect " << d << " source:\n"
                                                               << line;
    }
  }
}

TEST(ParserDirect, GeneratedSourcesReadAsTheGeneralReaderReadsThem) {
  // The fixed seed makes a failure come back on the next run.
  std::mt19937 rng(20261217);
  int failures = 0;
  // Ends early once five sources have failed. The break below leaves the dialect loop at the first
  // failure, so a source is counted and printed once even if several dialects disagree on it.
  for (int n = 0; n < 600 && failures < 5; ++n) {
    const std::string text = generated_source(rng);
    // Every other source as if the passes had found macros of some
    // instruction names.
    const bool with_macros = n % 2 == 1;
    for (std::size_t d = 0; d < kDialectCount; ++d) {
      const std::string diff = difference(text, static_cast<Dialect>(d), with_macros);
      if (diff.empty()) continue;
      ADD_FAILURE() << "dialect " << d << (with_macros ? " with macros" : "") << ": " << diff
                    << "\nsource:\n"
                    << text;
      ++failures;
      break;
    }
  }
}

// A whole source parsed from its full token list and from tokens made as
// the parser reaches them (a few hundred lines at a time, the parsed ones
// dropped between statements): the lists and the parser's diagnostics
// must agree. The tokenizer's own diagnostics are left out of both: the
// fed road leaves them to a first lexing of the text.
std::string fed_difference(const std::string& text, Dialect d) {
  // Parses the text once from a complete token list and once through a request that carries a
  // lexer, then compares the two results in the way difference does.
  const DialectProfile profile = dialect::profile_for(d);
  AsmDiagnosticSink lexed = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  // The lexer reports into a sink of its own, which is not looked at again; whole_sink then holds
  // the parser's records alone and can be set against fed_sink.
  std::vector<AsmToken> tokens = lexer::tokenize(lx, lexed);
  AsmDiagnosticSink whole_sink = error::new_sink(error::default_policy());
  const ParseResult whole = parser::parse_statements(
      parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax), whole_sink);
  stages::ParseRequest req;
  // A new lexer is made for the request, because tokenize has already run lx over the text.
  req.feed = lexer::make(text, "t.s", profile.options);
  req.file_name = "t.s";
  req.text = text;
  req.flags = profile.syntax;
  AsmDiagnosticSink fed_sink = error::new_sink(error::default_policy());
  const ParseResult fed = parser::parse_request(std::move(req), fed_sink);
  Compare c;
  c.statements(whole.statements, fed.statements, "statements");
  c.field(whole.complete == fed.complete, "complete");
  c.field(whole_sink.records.size() == fed_sink.records.size(), "diagnostic count");
  for (std::size_t i = 0; i < whole_sink.records.size() && i < fed_sink.records.size(); ++i)
    c.field(whole_sink.records[i] == fed_sink.records[i], fmt::format("diagnostic {}", i));
  return c.first;
}

// `count` sources from `generate`, each under every dialect: `differ`
// names the first difference of a source read two ways; at most five
// sources are reported.
template <class Generate, class Differ>
void expect_generated_alike(std::uint32_t seed, int count, Generate generate, Differ differ) {
  // One generator runs through the whole loop, so source n depends on those before it. The index n
  // is handed to differ, which can use it to alternate between settings.
  std::mt19937 rng(seed);
  int failures = 0;
  for (int n = 0; n < count && failures < 5; ++n) {
    const std::string text = generate(rng);
    for (std::size_t d = 0; d < kDialectCount; ++d) {
      const std::string diff = differ(text, static_cast<Dialect>(d), n);
      if (diff.empty()) continue;
      ADD_FAILURE() << "dialect " << d << ": " << diff << "\nsource:\n" << text;
      ++failures;
      break;
    }
  }
}

// GNU data lines of numbers, which the direct reader takes whole, beside
// the lines around them that look alike: labels, expressions, strings,
// numbers beyond the width, a word written in capitals or in column one.
constexpr const char* kDataWords[] = {".long", ".word", ".short", ".byte", ".LONG",
                                      ".quad", ". long", ".long.b", ".longs", ".bytes"};
// Many numbers sit on the edges of the widths: 255, -128, -129 and -256 for bytes, 65535, -32768
// and -32769 for words, 4294967295 and -4294967296 for longs. The empty entry leaves a gap between
// commas, as in 1,,2.
constexpr const char* kDataItems[] = {"0",     "1",       "-1",         "255",    "-128",
                                      "-129",  "-255",    "-256",       "65535",  "-32768",
                                      "-32769", "-65535", "-2147483648", "4294967295",
                                      "-4294967295", "-4294967296", "'a'", "-'a'", "'ab'",
                                      "x",     "-x",      "- 1",        "1+2",    "-1+2",
                                      "-1-2",  "--1",     "\"s\"",     "0x10",   "-0x10",
                                      "$10",   "-$10",    "010",        "99999999999999999999",
                                      "-99999999999999999999", "1.5", "-1b", ".L3", ""};
// The heads cover a directive in column one, behind a label with a colon, and behind a bare name.
constexpr const char* kDataHeads[] = {"\t", "\t", " ", "", "L1:\t", ".L2:\t", "x\t"};
constexpr const char* kDataTails[] = {"", "", "", " | c", " ; c", " x", ",", "\t"};

// Makes 1 to 8 lines of 0 to 3 items, and each ends in a newline. A data line cut off by the end
// of the text is tried only by the handwritten list in the test below.
std::string generated_data_source(std::mt19937& rng) {
  auto pick = [&](const auto& table) {
    return std::string(
        table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(rng)]);
  };
  std::string text;
  const std::uint32_t lines = 1 + rng() % 8;
  for (std::uint32_t i = 0; i < lines; ++i) {
    std::string line = pick(kDataHeads) + pick(kDataWords);
    const std::uint32_t count = rng() % 4;
    for (std::uint32_t k = 0; k < count; ++k) line += (k == 0 ? "\t" : ",") + pick(kDataItems);
    text += line + pick(kDataTails) + "\n";
  }
  return text;
}

TEST(ParserDirect, GnuDataLinesReadAsTheGeneralReaderReadsThem) {
  const char* const sources[] = {
      "\t.long\t1652819406\n",
      "\t.long\t-1\n\t.long\t-5\n",
      "\t.byte\t255\n\t.byte\t-20\n\t.byte\t-200\n",
      "\t.word\t-32768\n\t.short\t-1,2,-3\n",
      "\t.long\t-2147483648,-2147483649\n",
      "\t.long\t-1",
      "\t.long\t-x\n",
      "\t.byte\t-'a'\n",
      ".long\t5\n",
      "L1:\t.long\t5\n",
      "\t.long\t5 | comment\n",
      "\t.long\t5 stray\n",
      "\t.long\t-1-1\n",
  };
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    // The handwritten lines go through both comparisons, direct against general and fed against
    // whole; the generated ones further down go through the first only.
    for (const char* text : sources) {
      EXPECT_EQ(difference(text, static_cast<Dialect>(d)), "") << "dialect " << d << " source:\n"
                                                               << text;
      EXPECT_EQ(fed_difference(text, static_cast<Dialect>(d)), "") << "dialect " << d
                                                                   << " source:\n"
                                                                   << text;
    }
  }
  expect_generated_alike(20270102, 300, generated_data_source,
                         [](const std::string& text, Dialect d, int n) {
                           // Odd sources are parsed with the macro names present. None of those
                           // names is a data directive, so the table must make no difference
                           // between the readers here.
                           return difference(text, d, n % 2 == 1);
                         });
}

// Numbers held in their operands (as a whole source's parse holds them)
// read back as the trees the parser makes: negated ones before a
// register's parenthesis or at the operand's end among them.
TEST(ParserDirect, HeldNumbersReadBackAsTheTreesTheParserMakes) {
  // Both parses use the direct reader and differ only in hold_numbers. The statements are compared
  // in full, but of the diagnostics only the number is.
  auto held_difference = [](const std::string& text, Dialect d) {
    const Parsed held = parse(text, d, true, false, true);
    const Parsed boxed = parse(text, d, true, false, false);
    Compare c;
    c.statements(held.result.statements, boxed.result.statements, "statements");
    c.field(held.diagnostics.size() == boxed.diagnostics.size(), "diagnostic count");
    return c.first;
  };
  // The lines circle the cases where a minus sign and a number form one value. In -8+4(a0) the
  // number only starts a longer expression, in - 8(a0) a space parts sign and digits, and
  // -99999999999 does not fit 32 bits. The three lea lines step across -8192 one by one.
  const char* const sources[] = {
      "\tmove.l -8(%fp),%d0\n",     "\tmove.l %d1,-4(%a6)\n",  "\tmove.l #-1,%d0\n",
      "\tlea -8191(a0),a1\n",       "\tlea -8192(a0),a1\n",    "\tlea -8193(a0),a1\n",
      "\tmove.w #-32768,d0\n",      "\tmove.l - 8(a0),d0\n",   "\tmove.l -8(a0,d0.w),d1\n",
      "\tmove.l -8+4(a0),d0\n",     "\tmove.l #-x,d0\n",       "\tmove.l #-'a',d0\n",
      "\tpea -1\n",                 "\tmove.l #-1",             "\tmove.l -99999999999(a0),d0\n",
      "\tmove.l #--1,d0\n",         "\tcmp.l #-5,d0 ; c\n",    "\tmove.l -8(%fp),-(%sp)\n",
  };
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    for (const char* text : sources) {
      EXPECT_EQ(held_difference(text, static_cast<Dialect>(d)), "") << "dialect " << d
                                                                     << " source:\n"
                                                                     << text;
    }
  }
  // The lambda captures held_difference by reference, which holds because the call returns before
  // that local ends. The index goes unused, since macros are off in both parses.
  expect_generated_alike(20270103, 300, generated_source,
                         [&](const std::string& text, Dialect d, int) {
                           return held_difference(text, d);
                         });
}

TEST(ParserDirect, LongSourcesReadFedAsFromTheWholeList) {
  std::mt19937 rng(20261220);
  // Blocks and macro bodies that open in one batch of lines and close
  // several batches later, between runs of generated lines.
  auto lines = [&](int n) {
    // Unlike generated_source, this makes exactly n lines and ends each with a newline, so the
    // text joined on behind it starts in column one.
    std::string t;
    for (int i = 0; i < n; ++i) t += generated_line(rng) + "\n";
    return t;
  };
  std::vector<std::string> sources;
  // These three have no frame around them, but generated lines can themselves open a block or
  // contain end, so the structure is left to chance.
  for (int n = 0; n < 3; ++n) sources.push_back(lines(1500));
  sources.push_back("\tifne 1\n" + lines(700) + "\telse\n" + lines(400) + "\tendc\n" + lines(300));
  // The macro is called after its definition and after the rept block, so its name is used many
  // lines after the tokens of its body were read.
  sources.push_back("big\tmacro\n" + lines(900) + "\tendm\n" + lines(200) + "\trept 3\n" +
                    lines(600) + "\tendr\n\tbig\n");
  sources.push_back(lines(1000) + "\tnop");  // no line break at the end
  // Counts pairs of source and dialect, as nothing breaks out after a failure. At three the inner
  // loop no longer runs for the remaining sources.
  int failures = 0;
  // Six sources share three starting points, so each third of the dialects gets two of them:
  // dialects 0, 3, 6 and so on read the first plain source and the one with ifne. Adding or moving
  // a source changes this pairing.
  std::size_t k = 0;
  for (const std::string& text : sources) {
    // A third of the dialects, a different third for each source.
    for (std::size_t d = k++ % 3; d < kDialectCount && failures < 3; d += 3) {
      const std::string diff = fed_difference(text, static_cast<Dialect>(d));
      if (diff.empty()) continue;
      // The source is left out of the message because it runs to a thousand lines or more.
      ADD_FAILURE() << "dialect " << d << ": " << diff;
      ++failures;
    }
  }
}

}  // namespace
}  // namespace asm_core
