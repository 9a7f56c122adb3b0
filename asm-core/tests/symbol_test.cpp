// Symbol table: definitions across passes, declarations, carry-over,
// snapshots, local-name qualification; string values; the macro table.
#include "asm-core/symbol.hpp"

#include <gtest/gtest.h>

#include "asm-core/macro.hpp"
#include "asm-core/strlit.hpp"

namespace asm_core {
namespace {

// A name can be defined once in a pass. The second definition is reported and ignored, so x stays
// 1; after carry_over and begin_pass the old entry is tentative, and a new definition replaces it
// without a report.
TEST(Symbols, RedefinitionInOnePassOnly) {
  SymbolTable t;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  symbol::define_checked(t, "x", 1, SymbolSection::text(), 0, 10, 11, sink, "f.s", false, false);
  symbol::define_checked(t, "x", 2, SymbolSection::text(), 0, 20, 21, sink, "f.s", false, false);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "symbol 'x' already defined");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::SymbolRedef);
  EXPECT_EQ(symbol::lookup(t, "x")->value, 1);
  SymbolTable next = symbol::carry_over(std::move(t));
  symbol::begin_pass(next);
  EXPECT_TRUE(symbol::lookup(next, "x")->tentative);
  symbol::define_checked(next, "x", 3, SymbolSection::text(), 0, 10, 11, sink, "f.s", false, false);
  EXPECT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(symbol::lookup(next, "x")->value, 3);
}

TEST(Symbols, Declarations) {
  SymbolTable t;
  symbol::declare_global(t, "g");
  const SymbolEntry* g = symbol::lookup(t, "g");
  EXPECT_TRUE(g->global && g->tentative && g->section.is_absolute());
  EXPECT_TRUE(symbol::is_pending(t, "g"));
  symbol::define_label(t, "g", 4, SymbolSection::data(), 0, 0);
  EXPECT_FALSE(symbol::is_pending(t, "g"));
  EXPECT_TRUE(symbol::lookup(t, "g")->global);
  symbol::declare_external(t, "e");
  EXPECT_EQ(symbol::lookup(t, "e")->section.kind, SymbolSection::External);
  symbol::define_symbol(t, "s", 5, SymbolSection::absolute(), 0, 0);
  // Declaring an already defined name external sets the extern mark but leaves the definition
  // alone: s is still absolute and firm.
  symbol::declare_external(t, "s");
  EXPECT_TRUE(symbol::lookup(t, "s")->section.is_absolute());
  EXPECT_FALSE(symbol::lookup(t, "s")->tentative);
  EXPECT_TRUE(symbol::is_extern(t, "s"));
  symbol::declare_common(t, "c", 16, 0);
  EXPECT_EQ(symbol::lookup(t, "c")->value, 1);
  EXPECT_EQ(*symbol::lookup(t, "c")->common_size, 16u);
  EXPECT_EQ(t.order, (std::vector<std::string>{"g", "s", "c"}));
}

// The mirror holds the 16 mask bits in reverse order, so bit 0 becomes bit 15 and 0x00FF becomes
// 0xFF00. Defining r again refreshes it.
TEST(Symbols, MirrorAndStampWrap) {
  SymbolTable t;
  symbol::define_label_mirrored(t, "r", 0x0001, 0, 0);
  EXPECT_EQ(*symbol::lookup(t, "r")->register_mirror, 0x8000u);
  symbol::define_label_mirrored(t, "r", 0x00FF, 0, 0);
  EXPECT_EQ(*symbol::lookup(t, "r")->register_mirror, 0xFF00u);
  // The stamp is at its 32-bit maximum, so adding one wraps to 0; begin_pass passes over 0 and
  // ends on 1.
  t.pass_stamp = 0xFFFFFFFFu;
  symbol::begin_pass(t);
  EXPECT_EQ(t.pass_stamp, 1u);
}

TEST(Symbols, ReferencesAndReplay) {
  SymbolTable t;
  // A reference marked while this flag is set does not count as firm until the name is marked
  // again with the flag off.
  t.tentative_refs = true;
  symbol::mark_referenced(t, "u");
  EXPECT_TRUE(symbol::is_referenced(t, "u"));
  EXPECT_FALSE(symbol::is_referenced_firm(t, "u"));
  t.tentative_refs = false;
  symbol::mark_referenced(t, "u");
  EXPECT_TRUE(symbol::is_referenced_firm(t, "u"));
  symbol::define_symbol(t, "v", 1, SymbolSection::absolute(), 0, 0);
  // Undoing a definition goes back to what stood before it: v was nothing but a definition and
  // vanishes, while w had been declared global and falls back to a pending entry.
  symbol::undefine_for_replay(t, "v");
  EXPECT_EQ(symbol::lookup(t, "v"), nullptr);
  symbol::declare_global(t, "w");
  symbol::define_symbol(t, "w", 1, SymbolSection::absolute(), 0, 0);
  symbol::undefine_for_replay(t, "w");
  ASSERT_NE(symbol::lookup(t, "w"), nullptr);
  EXPECT_TRUE(symbol::is_pending(t, "w"));
  auto info = symbol::lookup_info(t, "w");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->pending);
}

TEST(Symbols, SnapshotOrderAndCodes) {
  SymbolTable t;
  symbol::declare_external(t, "ext");
  symbol::define_symbol(t, "ab", -1, SymbolSection::extra(2), 0, 0);
  symbol::define_symbol(t, "a", 1, SymbolSection::text(), 0, 0);
  std::vector<SnapshotRecord> snap;
  symbol::snapshot(t, snap);
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap[0].name, "a");
  EXPECT_EQ(snap[1].name, "ab");
  EXPECT_EQ(snap[1].section_code, 6u);
  EXPECT_EQ(snap[2].section_code, 0x10000000u);
}

// With the flag set, a local name just gets a leading dot, unless it has one, and the scope is
// ignored. Without it, scope and name are joined by two dots, so Lx under s becomes s..Lx.
TEST(Symbols, LocalNames) {
  EXPECT_EQ(symbol::qualify_local("s", ".Lx", true), ".Lx");
  EXPECT_EQ(symbol::qualify_local("s", "Lx", true), ".Lx");
  EXPECT_EQ(symbol::qualify_local("s", "Lx", false), "s..Lx");
  EXPECT_EQ(symbol::qualify_local("main", "loop", false), "main..loop");
  EXPECT_TRUE(symbol::is_numeric_local("12$"));
  EXPECT_FALSE(symbol::is_numeric_local("$"));
  EXPECT_FALSE(symbol::is_numeric_local("1a$"));
  EXPECT_TRUE(symbol::is_numeric_local("L?7"));
  EXPECT_FALSE(symbol::is_numeric_local("L?"));
  EXPECT_FALSE(symbol::is_numeric_local("L?x"));
}

TEST(StringValues, Conversions) {
  const StringValue list = StringValue::list({"ab", "c"});
  EXPECT_EQ(strlit::char_at(list, 1), 'a');
  EXPECT_EQ(strlit::char_at(list, 3), ',');
  EXPECT_EQ(strlit::char_at(list, 0), 0);
  EXPECT_EQ(strlit::text_of(list), "ab,c");
  struct Case {
    std::string first;
    std::int64_t value;
  };
  // Outer blanks are dropped, then % reads binary and $ hex, with 0 for bad digits. Other text
  // packs its characters high byte first and stops after four, so ABCDE loses the E; quotes count
  // as characters here, giving 0x274127.
  for (const Case& c : {Case{" %101 ", 5}, Case{"$ff", 255}, Case{"$zz", 0}, Case{"-12", -12},
                        Case{"AB", 0x4142}, Case{"ABCDE", 0x41424344}, Case{"'A'", 0x274127}}) {
    EXPECT_EQ(strlit::value_as_number(StringValue::list({c.first})), c.value) << c.first;
  }
  EXPECT_EQ(strlit::item_as_number(StringValue::list({"'A'"}), 0), 0x41);
  EXPECT_EQ(strlit::value_as_number(StringValue::bytes("42")), 42);
  EXPECT_EQ(strlit::value_as_number(StringValue::bytes("\x01\x02")), 0x0102);
  EXPECT_EQ(strlit::item_at(StringValue::bytes("xy"), 1), StringValue::bytes("y"));
  EXPECT_FALSE(strlit::item_at(StringValue::bytes("xy"), 2).has_value());
}

// The kind of the receiving value decides the result: a list gains an item, a byte string gains
// characters, and an empty byte string becomes the list it is given. A lone comma adds nothing to
// a list.
TEST(StringValues, Append) {
  StringValue l = StringValue::list({"a"});
  strlit::append_value(l, StringValue::bytes(","));
  EXPECT_EQ(l, StringValue::list({"a"}));
  strlit::append_value(l, StringValue::bytes("b"));
  EXPECT_EQ(l, StringValue::list({"a", "b"}));
  StringValue b = StringValue::bytes("");
  strlit::append_value(b, StringValue::list({"x", "y"}));
  EXPECT_EQ(b, StringValue::list({"x", "y"}));
  StringValue c = StringValue::bytes("p");
  strlit::append_value(c, StringValue::bytes("q"));
  EXPECT_EQ(c, StringValue::bytes("pq"));
}

// U+E000 acts as an escape, and the character after it, taken from the front of r, says what to
// write. A second U+E000 gives the character itself in UTF-8; U+E0A9 gives the single byte 0xA9,
// and z stays in r.
TEST(StringValues, PushAtariChar) {
  std::string out;
  std::u32string rest = U"\uE000";
  std::u32string_view r(rest);
  strlit::push_atari_char(out, 0xE000, r);
  EXPECT_EQ(out, "\xEE\x80\x80");
  EXPECT_TRUE(r.empty());
  out.clear();
  rest = U"\uE0A9z";
  r = rest;
  strlit::push_atari_char(out, 0xE000, r);
  EXPECT_EQ(out, "\xA9");
  EXPECT_EQ(r, U"z");
}

TEST(Macros, Table) {
  MacroTable m;
  // The size suffix is cut off when the macro is stored, and get cuts it off its argument too;
  // is_defined takes the name as given, so it does not find mac.size.
  m.define("Mac.SIZE", AsmMacro{});
  EXPECT_TRUE(m.is_defined("MAC"));
  EXPECT_FALSE(m.is_defined("mac.size"));
  EXPECT_NE(m.get("mac.size"), nullptr);
  m.define("loop", AsmMacro{});
  m.define("LOOP", AsmMacro{});
  // loop and LOOP are two entries beside Mac. Undefining Loop takes away one of them, so the name
  // is still found through the other.
  EXPECT_EQ(m.entries().size(), 3u);
  m.undefine("Loop");
  EXPECT_TRUE(m.is_defined("loop"));
  EXPECT_EQ(m.entries().size(), 2u);
  EXPECT_TRUE(MacroTable{}.is_macro_name("MAKE_COM"));
  EXPECT_FALSE(MacroTable{}.is_defined("MAKE_COM"));
  EXPECT_TRUE(MacroTable{}.name_set()->empty());
  auto set = m.name_set();
  EXPECT_TRUE(set->contains("MAC"));
  m.undefine("mac");
  EXPECT_FALSE(m.name_set()->contains("MAC"));
  // clear drops the macros but keeps the counter, so numbers already used in expanded text are not
  // handed out again.
  m.invocation_counter = 7;
  m.clear();
  EXPECT_EQ(m.invocation_counter, 7u);
  EXPECT_TRUE(m.entries().empty());
  EXPECT_EQ(macro_::strip_size_suffix(".size"), "");
  EXPECT_EQ(macro_style_for(Dialect::Gas), MacroStyle::Named);
  EXPECT_EQ(macro_style_for(Dialect::Brainstorm), MacroStyle::Qualified);
  EXPECT_EQ(macro_style_for(Dialect::Seka), MacroStyle::Classic);
}

TEST(Macros, BodyPredicateCache) {
  MacroTable m;
  AsmMacro a;
  a.body = " include x\n";
  m.define("a", a);
  // The lambda captures nothing, so the + can turn it into a plain function pointer. Both calls
  // pass the same pointer, and the second must still notice that the matching body is gone.
  auto has_include = [](std::string_view b) { return b.find("include") != std::string_view::npos; };
  EXPECT_TRUE(m.any_body_matches(+has_include));
  m.undefine("a");
  EXPECT_FALSE(m.any_body_matches(+has_include));
}

AsmMacro make_macro(std::string body, MacroStyle style, std::vector<std::string> params = {},
                    std::vector<std::optional<std::string>> defaults = {},
                    std::vector<std::string> locals = {}) {
  AsmMacro m;
  m.body = std::move(body);
  m.style = style;
  m.params = std::move(params);
  m.defaults = std::move(defaults);
  m.locals = std::move(locals);
  return m;
}

// One invocation per row: the body, the style, the arguments and size
// suffix of the call, and the text it expands to (invocation number 0).
TEST(Macros, SubstitutionForms) {
  struct Case {
    const char* body;
    MacroStyle style;
    std::vector<std::string> params;
    std::vector<std::string> args;
    const char* suffix;
    const char* expected;
  };
  const MacroStyle C = MacroStyle::Classic, Q = MacroStyle::Qualified, N = MacroStyle::Named;
  // \0 gives the size suffix, or the joined arguments when there is none. \?2 is the length of
  // argument 2, so abc gives 3 and a missing one 0. \+ reads and steps on, \. reads in place and
  // \- steps back first, hence 1,2,3,2. Braces end a name early, so \{x}y gives 7y. A named body
  // needs the backslash: ab+a stays, and an unknown \y is kept.
  const std::vector<Case> cases = {
      {" move.l \\1,\\2\n", C, {}, {"d0", "d1"}, "", " move.l d0,d1\n"},
      {" dc.b \\0\n", C, {}, {"d0", "d1"}, "", " dc.b d0, d1\n"},
      {" dc.b \\0\n", C, {}, {"d0", "d1"}, "w", " dc.b w\n"},
      {" dc.b \\?2,\\?3\n", C, {}, {"a", "abc"}, "", " dc.b 3,0\n"},
      {" dc.b NARG,narg,\\#\n", C, {}, {"1", "2", "3"}, "", " dc.b 3,3,3\n"},
      {"l\\@: bra l\\@\n", C, {}, {}, "", "l_000001: bra l_000001\n"},
      {" dc.b \\+,\\+,\\.,\\-\n", C, {}, {"1", "2", "3"}, "", " dc.b 1,2,3,2\n"},
      {" dc.b \\x,\\{x}y\n", C, {"x"}, {"7"}, "", " dc.b 7,7y\n"},
      {" dc.b ?1\n", C, {}, {"9"}, "", " dc.b 9\n"},
      {" move\\! \\a,\\b\n", Q, {"a", "b"}, {"d0", "d1"}, "w", " move.w d0,d1\n"},
      {" dc.b \\?a,\\?b\n", Q, {"a", "b"}, {"1"}, "", " dc.b 1,0\n"},
      {" move.size d0,d1\n", C, {}, {}, "l", " move.l d0,d1\n"},
      {"ab+a \\y \\\\ \\@?\n", N, {"a", "ab"}, {"1", "2"}, "", "ab+a \\y \\ _000001\n"},
      {" dc.b \\v\n", N, {"v"}, {}, "", " dc.b 5\n"},
      {" dc.b &ab\n", C, {"a"}, {"1"}, "", " dc.b 1b\n"},
  };
  for (const Case& c : cases) {
    MacroTable t;
    std::vector<std::optional<std::string>> defaults;
    if (c.style == N && !c.params.empty()) defaults.assign(c.params.size(), std::string("5"));
    t.define("m", make_macro(c.body, c.style, c.params, defaults));
    const auto text = macro_::expand_text(t, "M", c.args, c.suffix);
    ASSERT_TRUE(text.has_value()) << c.body;
    EXPECT_EQ(*text, c.expected) << c.body;
  }
}

TEST(Macros, WholeWordsLocalsAndIds) {
  EXPECT_EQ(macro_::unique_id_text(0), "_000001");
  EXPECT_EQ(macro_::unique_id_text(999999), "_1000000");
  // A word followed by a dot or preceded by a backslash is no match, but one after ? is, so two of
  // the four are replaced.
  EXPECT_EQ(macro_::replace_word("loop.w loop \\loop ?loop", "loop", "X"), "loop.w X \\loop ?X");
  EXPECT_FALSE(macro_::mentions_outside_local(" local lab\n nop\n", "lab"));
  MacroTable t;
  t.invocation_counter = 12;
  t.define("m", make_macro(" local lab\nlab: bra lab\n", MacroStyle::Classic, {}, {}, {"lab"}));
  // Classic bodies go line by line: the LOCAL line keeps its name.
  EXPECT_EQ(*macro_::expand_text(t, "m", {}, ""), " local lab\nlab12: bra lab12\n");
  // \@! saves the number; a later \@@ gives it back.
  t.define("s", make_macro("\\@!\n", MacroStyle::Classic));
  t.define("r", make_macro("\\@@\n", MacroStyle::Classic));
  // s has to be expanded before r, since r prints what s saved; comparing the two texts keeps the
  // number itself out of the check.
  const std::string saved = *macro_::expand_text(t, "s", {}, "");
  EXPECT_EQ(*macro_::expand_text(t, "r", {}, ""), saved);
}

TEST(Macros, InnerCallsAndLimits) {
  MacroTable t;
  t.define("inner", make_macro(" dc.b \\1\n", MacroStyle::Classic));
  t.define("outer", make_macro(" inner 1\nx: inner 2\n inner.w 3\n", MacroStyle::Classic));
  // Only plain lines expand in place: a label or a suffix leaves the call.
  EXPECT_EQ(*macro_::expand_text(t, "outer", {}, ""), " dc.b 1\nx: inner 2\n inner.w 3\n");
  t.define("crlf", make_macro(" inner 4\r\n", MacroStyle::Classic));
  EXPECT_EQ(*macro_::expand_text(t, "crlf", {}, ""), " dc.b 4\n");
  // A macro that calls itself ends with limit_hit set, and the depth must be back at 0 so that
  // later expansions in this table start afresh.
  t.define("self", make_macro(" self\n", MacroStyle::Classic));
  macro_::expand_text(t, "self", {}, "");
  EXPECT_TRUE(t.limit_hit);
  EXPECT_EQ(t.expansion_depth, 0u);
  EXPECT_FALSE(macro_::expand_text(t, "none", {}, "").has_value());
  // Named bodies are never split: inner calls reach the parser.
  t.define("g", make_macro(" inner 1\n", MacroStyle::Named));
  EXPECT_EQ(*macro_::expand_text(t, "g", {}, ""), " inner 1\n");
}

TEST(Macros, MakeCom) {
  // The last argument numbers the labels, here 3, to keep calls apart. The first byte stands
  // alone, then comes the distance to the closing label less one, then the other bytes; the text
  // follows with a zero byte and EVEN.
  const auto r = macro_::make_com("$4E75", "'run'", 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r,
            " DC.W .L_end_3-*\n DC.B $4E\n DC.B (.L_com_3-*)-1\n DC.B $75\n.L_com_3:\n"
            " DC.B 'run',0\n EVEN\n.L_end_3:\n");
  EXPECT_NE(
      macro_::make_com("$??41", "x", 0)->find(" DC.B $AA\n DC.B (.L_com_0-*)-1\n DC.B $AA,$41\n"),
      std::string::npos);
  EXPECT_NE(macro_::make_com("$AAAB", "x", 0)->find(" DC.B $AA,$AA,$AB,$00\n"), std::string::npos);
  // The first eight digits, 1111000?, give the mask $FE, with the ? bit clear, and the value $F0,
  // with that bit zero.
  EXPECT_NE(macro_::make_com("%1111000?1", "x", 0)
                ->find(" DC.B $AB\n DC.B (.L_com_0-*)-1\n DC.B $AB,$FE,$F0\n"),
            std::string::npos);
  EXPECT_FALSE(macro_::make_com("$4", "x", 0).has_value());
  EXPECT_FALSE(macro_::make_com("$4G", "x", 0).has_value());
  MacroTable t;
  EXPECT_FALSE(macro_::expand_text(t, "make_com", {"$4E75"}, "").has_value());
  EXPECT_TRUE(macro_::expand_text(t, "MAKE_COM", {"$4E75", "'a'", "'b'"}, "").has_value());
  EXPECT_EQ(t.invocation_counter, 1u);
}

}  // namespace
}  // namespace asm_core
