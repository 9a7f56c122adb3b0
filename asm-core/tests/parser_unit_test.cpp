// Tables of single expressions, string expressions and parse-time
// conditions under the dialects' grammars: what the parser computes while
// it parses, before any pass runs.
#include <gtest/gtest.h>

#include <string>

#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/operand_probes.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/string_items.hpp"

namespace asm_core {
namespace {

// Runs short assembler texts through the lexer and parser and compares the results with tables of
// expected values. Tests that need a parser build a ParserUnitFixture for each row, so no label or
// diagnostic carries over from one row to the next; lexing and parsing report to the same sink.
// The string expression tests work in two stages instead, set-up statements and then an
// expression, joined by a shared state cell. The string item and operand probe tests at the end
// call their functions directly on values or text. SCOPED_TRACE names the failing row in the
// tables that use it.
struct ParserUnitFixture {
  std::string text;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  parser::Parser p;
  // The parameter is moved from before the body runs, so the body has to read the member text,
  // which both the lexer and the parser are given. The sink already exists by then through its
  // member initialiser, and p is assigned last because it needs the finished tokens.
  ParserUnitFixture(std::string t, Dialect d) : text(std::move(t)) {
    const DialectProfile profile = dialect::profile_for(d);
    AsmLexer lx = lexer::make(text, "t.s", profile.options);
    p = parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", text, profile.syntax);
  }
};

// Parses one expression and folds it to a constant, with nullopt standing for an expression that
// has no constant value. It does not check that the whole text was consumed: a blank that ends the
// expression early would give the value of the part in front of it. Diagnostics stay in the
// fixture's sink and are lost with it.
std::optional<std::int64_t> value_of(const std::string& text, Dialect d) {
  ParserUnitFixture f(text, d);
  AsmExpr e = parser::parse_expression(f.p, f.sink);
  auto [ok, v] = parser::eval_const(f.p, e, nullptr, f.sink);
  if (!ok) return std::nullopt;
  return v;
}

// The rows tell the binding orders apart by value. 2+3*4 is 14 when the product binds tighter and
// 20 when read left to right. 4|2&3 is 6 as 4|(2&3) but 2 as (4|2)&3, while 1|2&3 is 3 either way
// and so cannot separate the two. 1<<2+1 is 8 when the sum goes first, 5 when the shift does.
TEST(ParserUnit, PrecedenceStylesOfTheDialects) {
  struct Case {
    const char* text;
    Dialect d;
    // An empty value expects evaluation to fail, as for division by zero or an undefined name. The
    // type is wider than 32 bits because the results are not all of one form: $ffffffff>>4 gives
    // -1 as a signed 32-bit value, yet ! under Madmac gives 4294967295. A true comparison is -1,
    // not 1.
    std::optional<std::int64_t> value;
  } const cases[] = {
      {"2+3*4", Dialect::Purec, 14},
      {"2+3*4", Dialect::Devpac3, 14},
      {"2+3*4", Dialect::Gas, 14},
      {"2+3*4", Dialect::Mri, 14},
      {"2+3*4", Dialect::Madmac, 20},
      {"2+3*4", Dialect::Rmac, 20},
      {"1|2&3", Dialect::Purec, 3},
      {"1|2&3", Dialect::Devpac3, 3},
      {"1|2&3", Dialect::Mri, 3},
      {"1|2&3", Dialect::Madmac, 3},
      {"4|2&3", Dialect::Purec, 6},
      {"4|2&3", Dialect::Mri, 2},
      {"8-2-1", Dialect::Purec, 5},
      {"8-2-1", Dialect::Madmac, 5},
      {"1<<2+1", Dialect::Purec, 8},
      {"1<<2+1", Dialect::Devpac3, 5},
      {"10/0", Dialect::Devpac3, std::nullopt},
      {"7%0", Dialect::Devpac3, std::nullopt},
      {"1<<32", Dialect::Devpac3, 0},
      {"-1>>100", Dialect::Devpac3, -1},
      {"$ffffffff>>4", Dialect::Devpac3, -1},
      {"$ffffffff<<1", Dialect::Devpac3, -2},
      {"(3=3)", Dialect::Devpac3, -1},
      {"(3<>3)", Dialect::Devpac3, 0},
      {"(1<2)", Dialect::Devpac3, -1},
      {"[2+3]*2", Dialect::Devpac3, 10},
      {"-~5", Dialect::Devpac3, 6},
      {">$12345678", Dialect::Devpac3, 0x1234},
      {"<$1234", Dialect::Devpac3, 0x34},
      {"$(1,2,3)", Dialect::Devpac3, 6},
      {"$", Dialect::Devpac3, 0},
      {"!", Dialect::Madmac, 4294967295LL},
      {"4 * 2", Dialect::Gas, 8},
      {"undefined+1", Dialect::Devpac3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::string(dialect::name(c.d)));
    // Comparing the optionals themselves keeps a failed evaluation apart from a result of 0, so
    // 1<<32 must succeed with 0 while 10/0 must yield nothing.
    EXPECT_EQ(value_of(c.text, c.d), c.value);
  }
}

// A blank before an operator ends the expression under Devpac3 but not under Gas: 1 *2 stops at
// the star, offset 2, or runs to offset 4. The minus is the exception, since 4 -1 is read whole
// while 4 - with nothing after it stops at offset 2.
TEST(ParserUnit, BlanksEndExpressionsOutsideGnuSyntax) {
  struct Case {
    const char* text;
    Dialect d;
    std::uint32_t stop;  // offset of the token the expression stopped at
  } const cases[] = {
      {"1 *2", Dialect::Devpac3, 2}, {"1 *2", Dialect::Gas, 4},      {"4 -1", Dialect::Devpac3, 4},
      {"4 -", Dialect::Devpac3, 2},  {"x ->y", Dialect::Devpac3, 2}, {"x->y", Dialect::Devpac3, 4},
      {"a:b", Dialect::Devpac3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParserUnitFixture f(c.text, c.d);
    (void)parser::parse_expression(f.p, f.sink);
    const AsmToken& t = parser::current(f.p);
    // At the end of the input the length of the text is used as the stop offset, so the
    // expectation does not depend on where the lexer places its end token.
    EXPECT_EQ(t.kind == AsmTokenKind::EndOfInput ? std::uint32_t(std::string_view(c.text).size())
                                                 : t.start,
              c.stop);
  }
}

// The function is checked along with the message because a recognised query keeps its identity
// when its arguments are wrong: ^^streq a is still Streq, with an error. Only a missing or unknown
// operator name gives Unknown.
TEST(ParserUnit, QueriesReportWhatIsMissing) {
  struct Case {
    const char* text;
    BuiltinFunc func;
    const char* message;
  } const cases[] = {
      {"^^defined foo", BuiltinFunc::Defined, ""},
      {"^^streq a,b", BuiltinFunc::Streq, ""},
      {"^^streq a", BuiltinFunc::Streq, "^^streq requires two string/ident arguments"},
      {"^^defined 5", BuiltinFunc::Defined, "^^ defined requires a name argument"},
      {"^^ 5", BuiltinFunc::Unknown,
       "expected operator name after ^^ (e.g. defined, referenced, streq, macdef)"},
      {"^^frob x", BuiltinFunc::Unknown, "unknown MADMAC/RMAC operator ^^ FROB"},
      {"^^date", BuiltinFunc::Date, ""},
      {"^ ^defined x", BuiltinFunc::Defined, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParserUnitFixture f(c.text, Dialect::Madmac);
    AsmExpr e = parser::parse_expression(f.p, f.sink);
    EXPECT_EQ(e.func, c.func);
    // An empty expected message means that nothing was reported. Only the first record is
    // compared, so later diagnostics would go unnoticed here.
    EXPECT_EQ(f.sink.records.empty() ? std::string() : f.sink.records[0].message, c.message);
  }
}

// Runs the set-up statements, then evaluates the expression and returns the result as text. A list
// is written in brackets with a semicolon after each item, so an empty list, [], cannot be
// mistaken for an empty string.
std::string string_value(const std::string& setup, const std::string& expr, Dialect d) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  // A shared cell carries the variables of the set-up text to the expression.
  SharedStateHandle cell = parser::new_setstr_cell();
  {
    const DialectProfile profile = dialect::profile_for(d);
    AsmLexer lx = lexer::make(setup, "t.s", profile.options);
    parser::Parser p =
        parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", setup, profile.syntax);
    // The cell must be attached before the parser is moved into parse_statements. The parser is
    // gone after that call, and the cell is what the evaluation below receives of the set-up.
    p.setstr_state = cell;
    (void)parser::parse_statements(std::move(p), sink);
  }
  const StringValue v =
      parser::eval_text_string(expr, "t.s", d, {}, nullptr, cell, "", nullptr, sink);
  // The value holds either bytes or a list, and std::get throws on the wrong alternative, so the
  // kind is tested before either is read.
  if (!v.is_list()) return std::get<StringValue::Bytes>(v.v).bytes;
  std::string out = "[";
  for (const auto& i : std::get<StringValue::List>(v.v).items) out += i + ";";
  return out + "]";
}

// The side of the colon decides the operation and the counting. With A as HELLO, A:2 counts from
// zero and gives the letter L, while 1:A counts from one and gives 72, the code of H. Positions in
// lists also count from one, and 5::L on three items is an empty list. Arithmetic on a character
// becomes a character again if it can: 'B'-1 is 65, hence A, but 'A'*300 stays the number 19500.
TEST(ParserUnit, StringExpressions) {
  struct Case {
    const char* setup;
    const char* expr;
    Dialect d;
    const char* value;
  } const cases[] = {
      {"A\tsetstr\t'HELLO'\n", "A:2", Dialect::Vasm, "L"},
      {"A\tsetstr\t'HELLO'\n", "1:A", Dialect::Vasm, "72"},
      {"A\tsetstr\t'HELLO'\n", "A:\"X\"", Dialect::Vasm, "HELLOX"},
      {"", "12", Dialect::Vasm, "12"},
      {"", "'AB'", Dialect::Vasm, "AB"},
      {"", "$(1,2+3,\"x\")", Dialect::Vasm, "[1;5;x;]"},
      {"", "$()", Dialect::Vasm, "[]"},
      {"", "$", Dialect::Vasm, ""},
      {"L\tsetstr\t$(\"A\",\"B\",\"C\")\n", "$(\"b\")::L", Dialect::Easyrider, "2"},
      {"L\tsetstr\t$(\"A\",\"B\",\"C\")\n", "2::L", Dialect::Easyrider, "[B;]"},
      {"L\tsetstr\t$(\"A\",\"B\",\"C\")\n", "5::L", Dialect::Easyrider, "[]"},
      {"", "(\"a\"+\"b\")", Dialect::Vasm, "ab"},
      {"", "(\"a\",\"b\")", Dialect::Vasm, "[a;b;]"},
      {"", "(1+2)", Dialect::Vasm, "3"},
      {"", "('B'-1)", Dialect::Vasm, "A"},
      {"", "('A'*300)", Dialect::Vasm, "19500"},
      {"", "(0*'A')", Dialect::Vasm, ""},
      {"", "foo", Dialect::Vasm, "foo"},
      {"x\tequ\t7\n", "x", Dialect::Vasm, "7"},
      {"", "\"a\",\"b\"", Dialect::Vasm, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(string_value(c.setup, c.expr, c.d), c.value);
  }
}

// One program, the name asked about, and the answer expected once the program has been parsed to
// its end.
struct Knowledge {
  const char* text;
  const char* name;
  std::uint8_t defined;  // 0 no, 1 yes, 2 undecided
};

// A label in a block counts as defined only if the block is known to be assembled. A repeat count
// or condition that rests on an undefined name leaves it undecided, whereas rept 0, a false if or
// an irp without values settles it as not defined.
TEST(ParserUnit, LabelKnowledgeAfterBlocks) {
  const Knowledge cases[] = {
      {"a\tnop\n", "a", 1},
      {"\trept\tn\nb\tnop\n\tendr\n", "b", 2},
      {"\trept\t0\nc\tnop\n\tendr\n", "c", 0},
      {"\tifeq\tq\nd\tnop\n\tendc\n", "d", 2},
      {"\tif\t0\ne\tnop\n\telse\nf\tnop\n\tendc\n", "e", 0},
      {"\tif\t0\ne\tnop\n\telse\nf\tnop\n\tendc\n", "f", 1},
      {"v\tsetstr\t'x'\n", "v", 1},
      {"\tirp\tx\ng\tnop\n\tendr\n", "g", 0},
  };
  for (const Knowledge& c : cases) {
    SCOPED_TRACE(c.text);
    ParserUnitFixture f(c.text, Dialect::Vasm);
    // The body is empty because only the parser's state matters. The statements have to be drained
    // first, since the question below is put to the same parser and concerns labels it has met.
    while (parser::next_statement(f.p, nullptr, f.sink)) {
    }
    Condition cond;
    cond.tag = cond_tag::kDefined;
    cond.text = c.name;
    EXPECT_EQ(parser::eval_condition(f.p, cond, f.sink), c.defined);
  }
}

// Writes items as one line, so a whole vector can be compared with a literal. Symbols and local
// symbols get different prefixes, and any other kind shows as a question mark, which matches no
// expected text.
std::string items_text(const std::vector<AsmExpr>& items) {
  std::string out;
  for (const AsmExpr& e : items) {
    if (!out.empty()) out += ' ';
    if (e.kind == ExprKind::Int) {
      out += std::to_string(e.int_value);
    } else if (e.kind == ExprKind::Symbol) {
      out += "sym:" + std::string(e.name);
    } else if (e.kind == ExprKind::LocalSymbol) {
      out += "local:" + std::string(e.name);
    } else {
      out += "?";
    }
  }
  return out;
}

// The conditional replay asks, line by line, whether a line closes or
// switches a conditional block; the probe reads the labels in front of
// the keyword back as text and leaves the position alone.
TEST(ParserUnit, BlockKeywordProbe) {
  struct Case {
    const char* text;
    Dialect d;
    // Code 2 closes a block, 0 is a plain else and 1 an elseif with a condition. An elseif without
    // an operand counts as 0. No value means the line has no block keyword, which includes endc:
    // because there the word is a label.
    std::optional<std::uint8_t> code;
    const char* labels;
    // Begins right after the keyword and runs to the end of the whole text, not of the line, so
    // blanks, comments, newlines and later statements are kept.
    const char* rest;
  } const cases[] = {
      {"\tendc\n\tnop\n", Dialect::Devpac3, 2, "", "\n\tnop\n"},
      {"\tENDIF", Dialect::Devpac3, 2, "", ""},
      {"\telse\n", Dialect::Devpac3, 0, "", "\n"},
      {"\telseif\n", Dialect::Devpac3, 0, "", "\n"},
      {"\telseif x>1\n", Dialect::Devpac3, 1, "", " x>1\n"},
      {"\t.endif ; done", Dialect::Gas, 2, "", " ; done"},
      {"here\telse\n", Dialect::Devpac3, 0, "here: ", "\n"},
      {"a: b: endc\n", Dialect::Devpac3, 2, "a: b: ", "\n"},
      {"1:\t.else\n", Dialect::Gas, 0, "1: ", "\n"},
      {"\tnop\n", Dialect::Devpac3, std::nullopt, "", ""},
      {"endc:\n", Dialect::Devpac3, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParserUnitFixture f(c.text, c.d);
    const std::uint64_t before = f.p.pos;
    const auto probe = parser::probe_block_keyword(f.p);
    // Checked before the rows without a keyword are skipped, so the position must also be
    // unchanged when the probe finds nothing.
    EXPECT_EQ(f.p.pos, before);
    // This has to be an ASSERT: once both sides agree, a found probe guarantees that c.code can be
    // dereferenced below.
    ASSERT_EQ(probe.has_value(), c.code.has_value());
    if (!probe) continue;
    EXPECT_EQ(probe->code, *c.code);
    EXPECT_EQ(probe->labels, c.labels);
    EXPECT_EQ(probe->rest, c.rest);
  }
}

// A local label written without its dot (the dialect marks it local by
// its form) comes back with one.
TEST(ParserUnit, BlockKeywordProbeWritesLocalLabelsWithADot) {
  ParserUnitFixture f("1$\tendc\n", Dialect::Devpac3);
  const auto probe = parser::probe_block_keyword(f.p);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->labels, ".1$: ");
}

// The word tests answer from one table; words that share a long prefix,
// words past the longest known one and words not in upper case must come
// out as the lists say, and a directive word's dialect test must hold.
TEST(ParserUnit, WordTests) {
  struct Case {
    const char* word;
    bool mnemonic, operandless, directive, control;
  };
  // Near misses sit beside the real words: PUSHSECT is a prefix of PUSHSECTION, and IFMACRONDX is
  // one letter longer than IFMACROND. The lower-case move shows that these tests do not fold case,
  // so the caller must pass upper case.
  const Case cases[] = {
      {"MOVE", true, false, false, false},
      {"move", false, false, false, false},
      {"TRAPEQ", true, true, false, false},
      {"TRAPX", false, false, false, false},
      {"FTRAPNGLE", true, true, false, false},
      {"PRESTORE", true, false, false, false},
      {"PFLUSHAN", true, true, false, false},
      {"PUSHSECTION", false, false, true, false},
      {"PUSHSECT", false, false, false, false},
      {"IFMACROND", false, false, true, true},
      {"IFMACRONDX", false, false, false, false},
      {"NOALTMACRO", false, false, true, false},
      {"PUSHSECTIONPUSHSECTION", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parser::is_mnemonic_name(c.word), c.mnemonic);
    EXPECT_EQ(parser::is_extended_mnemonic_name(c.word), c.operandless);
    EXPECT_EQ(parser::is_directive_name(c.word), c.directive);
    EXPECT_EQ(parser::is_control_directive(c.word), c.control);
  }
  // The same word under two dialects, to show that being in the table is not enough: MC68020 is a
  // directive for Rmac but not for Madmac.
  struct Gated {
    const char* word;
    Dialect d;
    bool directive;
  };
  const Gated gated[] = {
      {"ABS", Dialect::Madmac, true},       {"ABS", Dialect::Devpac3, false},
      {"TYPE", Dialect::Gas, true},         {"TYPE", Dialect::Devpac3, false},
      {"RELOCATION", Dialect::Genpc, true}, {"RELOCATION", Dialect::Devpac3, false},
      {"MC68020", Dialect::Rmac, true},     {"MC68020", Dialect::Madmac, false},
      {"CSECT", Dialect::Lattice, true},    {"CSECT", Dialect::Devpac3, false},
      {"PUSHALL", Dialect::Devpac3, true},  {"SECTION", Dialect::Devpac3, true},
      {"section", Dialect::Devpac3, false},
  };
  for (const Gated& g : gated) {
    SCOPED_TRACE(g.word);
    // The text is empty because the parser serves only to carry the dialect's profile to the word
    // test.
    ParserUnitFixture f("", g.d);
    EXPECT_EQ(parser::is_directive_word(f.p, g.word), g.directive);
  }
}

// Units 0, 1 and 2 pack bytes into items of one, two and four bytes, high byte first and padded
// with zeros: ABC in unit 1 is $4142 and $4300, or 16706 and 17152. Unit 3 yields nothing. List
// items are read as numbers or names where possible and otherwise spelled out as characters.
// Oversized numbers differ by base: the hexadecimal 2 to the 64th wraps to 0, while twenty decimal
// nines fall back to their characters.
TEST(StringItems, RawAndListValues) {
  struct Case {
    std::uint8_t unit;
    StringValue value;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, StringValue::bytes("ABC"), "65 66 67"},
      {1, StringValue::bytes("ABC"), "16706 17152"},
      {2, StringValue::bytes("ABC"), "1094861568"},
      {2, StringValue::bytes("ABCDE"), "1094861636 1157627904"},
      {3, StringValue::bytes("ABC"), ""},
      {0, StringValue::list({"1", "$ff", "%101", "-2", "+3"}), "1 255 5 -2 3"},
      {0, StringValue::list({"label", ".loc", "..x", "@a$b"}),
       "sym:label local:loc local:x sym:@a$b"},
      {0, StringValue::list({"hi x"}), "104 105 32 120"},
      {0, StringValue::list({"  7  ", "  ", ""}), "7 32 32"},
      {0, StringValue::list({"$", "%", "$fg"}), "36 37 36 102 103"},
      {0, StringValue::list({"$10000000000000000"}), "0"},
      {0, StringValue::list({"18446744073709551615", "-9223372036854775808"}),
       "-1 -9223372036854775808"},
      {0, StringValue::list({"99999999999999999999"}),
       "57 57 57 57 57 57 57 57 57 57 57 57 57 57 57 57 57 57 57 57"},
  };
  for (const Case& c : cases) {
    std::vector<AsmExpr> out;
    parser::string_value_as_data_items(c.unit, c.value, 3, 9, out);
    EXPECT_EQ(items_text(out), c.expected) << c.expected;
    // Each item takes the source range passed in, 3 to 9, whatever its place in the string.
    for (const AsmExpr& e : out) {
      EXPECT_EQ(e.start, 3u);
      EXPECT_EQ(e.end, 9u);
    }
  }
}

// A slash may separate registers or divide, and the surrounding statement decides: in the movem
// operand it joins a list, in #4/2 it is a division. Offset 9 lies past the five characters of the
// text and must simply answer false.
TEST(OperandProbes, RegisterListsAndStatements) {
  const DialectProfile profile = dialect::profile_for(Dialect::Vasm);
  EXPECT_TRUE(parser::slash_in_register_list("d0/d1", 2, profile));
  EXPECT_FALSE(parser::slash_in_register_list("d0/d1", 0, profile));
  EXPECT_FALSE(parser::slash_in_register_list("d0/d1", 9, profile));
  const std::string_view movem = " movem.l d0/a0,-(sp)";
  EXPECT_TRUE(parser::slash_in_register_list(movem, movem.find('/'), profile));
  const std::string_view divu = " divu #4/2,d0";
  EXPECT_FALSE(parser::slash_in_register_list(divu, divu.find('/'), profile));

  const auto list = parser::text_is_register_list("d0-d3,d5", profile);
  EXPECT_TRUE(list.is_list);
  // The list ends at offset 5, in front of the comma, so d5 is not part of it.
  EXPECT_EQ(list.end, 5u);
  const auto whole = parser::text_is_register_list("d0-d3/a1", profile);
  EXPECT_TRUE(whole.is_list);
  EXPECT_EQ(whole.end, 8u);
  // A single register is not taken for a list; a range or a slash is needed.
  EXPECT_FALSE(parser::text_is_register_list("d0", profile).is_list);

  EXPECT_EQ(parser::offset_in_first_statement(" move.l d0,d1\n nop\n", 3, profile), 1);
  // The first line takes 14 characters with its newline, so offset 16 falls in the second
  // statement and the answer is 0.
  EXPECT_EQ(parser::offset_in_first_statement(" move.l d0,d1\n nop\n", 16, profile), 0);
  // The answer 2 is neither yes nor no. It comes back for an unclosed parenthesis, even though
  // offset 2 is on the first line, and for the text with bytes outside ASCII below.
  EXPECT_EQ(parser::offset_in_first_statement(" dc.w (1\n", 2, profile), 2);
  EXPECT_EQ(parser::offset_in_first_statement(" dc.b \"\xC3\xA9\"\n", 8, profile), 2);
  EXPECT_EQ(parser::offset_in_first_statement("", 0, profile), 0);
}

}  // namespace
}  // namespace asm_core
