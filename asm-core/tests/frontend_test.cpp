// Front-end entries and statement-tree queries.
#include "asm-core/frontend.hpp"

#include <gtest/gtest.h>

#include "asm-core/ast.hpp"
#include "asm-core/stages.hpp"

namespace asm_core {
namespace {

// Checks the front end in two halves: entries that turn text into line parts or statements, and
// queries over statement trees. The line lexer runs on real text, while the tests of source and
// fragment parsing first put a stub parser in place through `stages::install`, so they see what
// the front end adds around the parser. That installation is not tied to any object passed to the
// calls, so a test has to install its stub before it parses. The tree tests need no parser and
// build their statements by hand.
TokenizerOptions vasm() {
  return dialect::profile_for(Dialect::Vasm).options;
}

// The views own no characters, so the result must not outlive `p` or the text its operands refer
// to.
std::vector<std::string_view> texts(const AsmLineParts& p) {
  std::vector<std::string_view> out;
  for (const auto& o : p.operands) out.push_back(o.text);
  return out;
}

TEST(LexLines, LabelMnemonicOperands) {
  const AsmLineParts p = frontend::lex_lines("lab: move.l d0,(a0)+", "x.s", vasm());
  // The line lexer steps over the label without reporting it; `parse_fragment` below does report
  // one.
  EXPECT_FALSE(p.label);
  EXPECT_EQ(p.mnemonic, "move.l");
  ASSERT_EQ(p.operands.size(), 2u);
  EXPECT_EQ(p.operands[0].text, "d0");
  EXPECT_EQ(p.operands[0].identifiers, std::vector<std::string_view>{"d0"});
  EXPECT_EQ(p.operands[1].text, "(a0)+");
  EXPECT_EQ(p.operands[1].identifiers, std::vector<std::string_view>{"a0"});
  // A line opening with a bare number or a `#` yields no mnemonic at all, not a wrong one.
  EXPECT_FALSE(frontend::lex_lines("1 move d0,d1", "x.s", vasm()).mnemonic);
  EXPECT_FALSE(frontend::lex_lines("#x", "x.s", vasm()).mnemonic);
  // Only the first line counts: the `move` after the newline adds neither a mnemonic nor operands
  // to `nop`.
  const AsmLineParts two = frontend::lex_lines("a:: nop\n move d0,d1", "x.s", vasm());
  EXPECT_EQ(two.mnemonic, "nop");
  EXPECT_TRUE(two.operands.empty());
}

TEST(LexLines, OperandSpans) {
  // Each span is a begin and end offset into `text`, end excluded, so `e - s` is its length.
  auto spans = [](std::string_view text) {
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    AsmLexer lx = lexer::make(text, "x.s", vasm());
    const auto toks = lexer::tokenize(lx, sink);
    std::vector<std::string_view> out;
    for (auto [s, e] : frontend::token_line_spans(toks, 0)) out.push_back(text.substr(s, e - s));
    return out;
  };
  // Commas inside parentheses do not split: the spans are 0-1, 2-7 and 8-9.
  EXPECT_EQ(spans("a,(b,c),d"), (std::vector<std::string_view>{"a", "(b,c)", "d"}));
  EXPECT_EQ(spans("a,,b"), (std::vector<std::string_view>{"a", "", "b"}));
  // A trailing comma opens no further operand, whereas a leading or doubled comma leaves an empty
  // one.
  EXPECT_EQ(spans("a,"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(spans(",a"), (std::vector<std::string_view>{"", "a"}));
  EXPECT_TRUE(spans("\n a").empty());
}

TEST(ParseSource, EarlierErrorsSkipTheParser) {
  bool called = false;
  stages::Stages s;
  // The stub answers with `complete` false, so its result can be told from the complete, empty one
  // returned when the parser is skipped.
  s.parser.parse = [&](stages::ParseRequest, AsmDiagnosticSink&) {
    called = true;
    return ParsedStatements{{}, false};
  };
  stages::install(std::move(s));
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  error::report_error(sink, DiagnosticCategory::FileIo, "x.s", 0, 0, "earlier");
  const ParsedStatements p =
      frontend::parse_source(Dialect::Vasm, dialect::syntax_flags_for(Dialect::Vasm), " nop\n",
                             "x.s", nullptr, std::nullopt, sink);
  EXPECT_FALSE(called);
  EXPECT_TRUE(p.complete);
  EXPECT_TRUE(p.statements.empty());
  // A fresh sink is needed because the first one still carries its error; `called` is still false
  // here, so only this second call can set it.
  AsmDiagnosticSink clean = error::new_sink(error::default_policy());
  const ParsedStatements q =
      frontend::parse_source(Dialect::Vasm, dialect::syntax_flags_for(Dialect::Vasm), " nop\n",
                             "x.s", nullptr, std::nullopt, clean);
  EXPECT_TRUE(called);
  EXPECT_FALSE(q.complete);
}

TEST(ParseSource, GasTurnsNumericLocalsOnAndKeepsGasFlags) {
  stages::ParseRequest seen;
  stages::Stages s;
  s.parser.parse = [&](stages::ParseRequest r, AsmDiagnosticSink&) {
    // The request is kept by moving it out, so its tokens can be examined after the parser has
    // returned.
    seen = std::move(r);
    return ParsedStatements{};
  };
  stages::install(std::move(s));
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  SyntaxFlags f = dialect::syntax_flags_for(Dialect::Gas);
  f.numeric_locals = 2;
  f.suffix_sizes = 0;
  f.precedence = 0;  // not taken over from the caller for gas
  frontend::parse_source(Dialect::Gas, f, "1: bra 1b\n", "g.s", nullptr, std::nullopt, sink);
  ASSERT_GE(seen.tokens.size(), 2u);
  EXPECT_EQ(seen.tokens[0].kind, AsmTokenKind::NumericLabelDef);
  // Both fields were set to 0 by the caller: `suffix_sizes` comes through as given, while
  // `precedence` arrives as 2.
  EXPECT_EQ(seen.flags.suffix_sizes, 0);
  EXPECT_EQ(seen.flags.precedence, 2);
  EXPECT_EQ(seen.tokens.back().kind, AsmTokenKind::EndOfInput);
}

TEST(ParseFragment, MacroParameterAsMnemonic) {
  stages::Stages s;
  // The stub's statement has no mnemonic or operands, so those expected below must come from the
  // fragment's own text.
  s.parser.parse = [](stages::ParseRequest, AsmDiagnosticSink&) {
    ParsedStatements p;
    p.statements.emplace_back();  // a label-field statement
    return p;
  };
  stages::install(std::move(s));
  SyntaxFlags flags = dialect::syntax_flags_for(Dialect::Devpac3);
  const TokenizerOptions o = dialect::profile_for(Dialect::Devpac3).options;
  for (std::string_view line : {"\\1 d0,d1", "\\name d0,d1", "\\{name} d0,d1"}) {
    const AsmLineParts p = frontend::parse_fragment(line, "x.s", o, flags, nullptr);
    EXPECT_EQ(p.mnemonic, line.substr(0, line.find(' '))) << line;
    EXPECT_EQ(texts(p), (std::vector<std::string_view>{"d0", "d1"})) << line;
  }
  frontend::parse_fragment_fresh("x", "x.s", o, flags, nullptr);
  EXPECT_EQ(flags.label_heuristics, 0);
}

TEST(ParseFragment, InstructionOperandsFromTheirStarts) {
  stages::Stages s;
  s.parser.parse = [](stages::ParseRequest r, AsmDiagnosticSink&) {
    ParsedStatements p;
    AsmStatement st;
    st.kind = stmt_kind::kInstruction;
    st.label = LabelField{"lab", 0, 3, false, 0};
    st.mnemonic = r.text.substr(5, 6);
    st.operands.resize(2);
    // Offsets into the line parsed below: `d0` begins at 12 and `(a1)` at 16, after the comma and
    // blank.
    st.operands[0].start = 12;
    st.operands[1].start = 16;
    st.span_end = static_cast<std::uint32_t>(r.text.size());
    p.statements.push_back(std::move(st));
    return p;
  };
  stages::install(std::move(s));
  SyntaxFlags flags = dialect::syntax_flags_for(Dialect::Vasm);
  const AsmLineParts p =
      frontend::parse_fragment("lab: move.l d0, (a1) ; c", "x.s", vasm(), flags, nullptr);
  EXPECT_EQ(p.label, "lab");
  EXPECT_EQ(p.mnemonic, "move.l");
  // The first operand stops before the separator at 14; the last runs to `span_end`, here the end
  // of the text, and so keeps the comment.
  EXPECT_EQ(texts(p), (std::vector<std::string_view>{"d0", "(a1) ; c"}));
}

// Builds an unlabelled instruction whose single operand owns the address expression; `local`
// selects a local symbol over a plain one.
AsmStatement instr_to(std::string_view target, bool local = false) {
  AsmStatement s;
  s.kind = stmt_kind::kInstruction;
  s.operands.resize(1);
  s.operands[0].kind = kOperandAbsLong;
  s.operands[0].set_address(
      std::make_unique<AsmExpr>(local ? AsmExpr::local_symbol(target) : AsmExpr::symbol(target)));
  return s;
}

AsmStatement labelled(std::uint8_t kind, std::string_view name, bool local = false) {
  AsmStatement s;
  s.kind = kind;
  s.label = LabelField{TextView(name), 0, 0, local, 0};
  return s;
}

TEST(Ast, OpsynAtAnyDepth) {
  AsmStatement cond;
  cond.kind = stmt_kind::kConditional;
  AsmStatement opsyn;
  opsyn.kind = stmt_kind::kOpsyn;
  // The opsyn sits in the else branch of a conditional inside a repeat body, so a search of `body`
  // lists alone would miss it.
  cond.payload().else_body.push_back(std::move(opsyn));
  AsmStatement rept;
  rept.kind = stmt_kind::kRept;
  rept.payload().body.push_back(std::move(cond));
  EXPECT_TRUE(ast::contains_opsyn(rept));
  AsmStatement mac;
  mac.kind = stmt_kind::kMacroDef;
  EXPECT_FALSE(ast::contains_opsyn(mac));
  EXPECT_TRUE(ast::contains_definitions_or_pc_symbol(mac));
  // An instruction that merely refers to a symbol is enough for true, without any label or nested
  // body.
  EXPECT_TRUE(ast::contains_definitions_or_pc_symbol(instr_to("x")));
}

TEST(Ast, FollowingLabelTargets) {
  std::vector<AsmStatement> l;
  l.push_back(instr_to("next"));
  l.push_back(labelled(stmt_kind::kLabelsOnly, "next"));
  ast::scan_names(l);
  EXPECT_TRUE(l[0].target_follows);

  std::vector<AsmStatement> blocked;
  blocked.push_back(instr_to("next"));
  // Another instruction between the branch and its label keeps the mark off, even though the label
  // comes later.
  blocked.push_back(labelled(stmt_kind::kInstruction, "other"));
  blocked.push_back(labelled(stmt_kind::kLabelsOnly, "next"));
  ast::scan_names(blocked);
  EXPECT_FALSE(blocked[0].target_follows);

  std::vector<AsmStatement> local;
  local.push_back(instr_to("x", true));
  // The non-local label in between separates the reference to local `x` from the later local `x`,
  // so the names match but the target does not count.
  local.push_back(labelled(26, "global"));
  local.push_back(labelled(stmt_kind::kLabelsOnly, "x", true));
  ast::scan_names(local);
  EXPECT_FALSE(local[0].target_follows);

  std::vector<AsmStatement> macro;
  AsmStatement def;
  def.kind = stmt_kind::kMacroDef;
  def.payload().macro_name = "mac";
  macro.push_back(std::move(def));
  macro.push_back(instr_to("next"));
  // This labels-only statement carries the name of the macro defined above, and that stops the
  // match, unlike an ordinary label.
  macro.push_back(labelled(stmt_kind::kLabelsOnly, "mac", true));
  macro.push_back(labelled(stmt_kind::kLabelsOnly, "next"));
  ast::scan_names(macro);
  EXPECT_FALSE(macro[1].target_follows);

  std::vector<AsmStatement> two;
  AsmStatement i2 = instr_to("next");
  // A second operand, even a default one, is enough to leave the mark unset; the label directly
  // follows as in the first case.
  i2.operands.emplace_back();
  two.push_back(std::move(i2));
  two.push_back(labelled(stmt_kind::kLabelsOnly, "next"));
  ast::scan_names(two);
  EXPECT_FALSE(two[0].target_follows);
}

TEST(Ast, RemoveOperand) {
  std::vector<AsmOperand> ops(3);
  ops[0].start = 1;
  ops[1].start = 2;
  ops[2].start = 3;
  // The index counts from 0; the removed operand is returned and later ones move down, so start 3
  // goes from index 2 to 1.
  EXPECT_EQ(ast::remove_operand(ops, 1).start, 2u);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].start, 3u);
}

}  // namespace
}  // namespace asm_core
