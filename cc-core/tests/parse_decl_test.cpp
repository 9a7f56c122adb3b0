// The declaration side of the parser. Data cases: a C unit (with `//!`
// option lines) and the expected listing of its top-level items, the
// layouts of the complete structures it defines as the type context
// measures them, its function definitions and its diagnostics. Unit tests:
// nesting limits on 100,000-deep inputs, and the caller's warning settings
// applied to the parser's warnings.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cc-core/param_records.hpp"
#include "cc-core/reg_name.hpp"
#include "cc-core/type_context.hpp"
#include "parse_decl_run.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

// Tests the parser by listing what it built as text and by inspecting the tree directly. For the
// golden cases, run_case reads the options out of the unit, runs the front end and joins items,
// layouts, functions and diagnostics into one listing, with var_details and describe_layout adding
// to it. The other tests write their source in memory and use run_front where preprocessing
// matters, or parse_only where it does not. Many of them compare the addresses of types as well as
// their values, because equal types of a unit share one table entry.
std::string var_details(const ast::VarDecl& v) {
  std::vector<std::string> d;
  if (v.conv) d.push_back(fmt::format("conv={}", v.conv));
  // The convention of a function reached through pointers and arrays.
  const types::CType* t = &v.type.get();
  // Stops at the first type that is neither pointer nor array. For `int (*p[3])(int)` the steps
  // are array, pointer, function.
  while (true) {
    if (const auto* p = t->get_if<types::PointerType>())
      t = &*p->pointee;
    else if (const auto* a = t->get_if<types::ArrayType>())
      t = &*a->element;
    else
      break;
  }
  // A plain function ends the walk where it began, and the address comparison drops it: its
  // convention is already listed as `conv=`. Only a function behind at least one pointer or array
  // gives `pointee-conv=`.
  if (const auto* f = t->get_if<types::FunctionType>();
      f && f != v.type.get_if<types::FunctionType>() && f->conv) {
    d.push_back(fmt::format("pointee-conv={}", f->conv));
  }
  if (v.is_const) d.push_back("const");
  if (v.is_volatile) d.push_back("volatile");
  if (v.attrs().aligned) d.push_back(fmt::format("aligned={}", *v.attrs().aligned));
  if (v.attrs().section) d.push_back(fmt::format("section={}", *v.attrs().section));
  if (v.attrs().visibility) d.push_back(fmt::format("visibility={}", *v.attrs().visibility));
  if (v.attrs().noreturn) d.push_back("noreturn");
  if (v.attrs().returns_twice) d.push_back("returns_twice");
  if (v.attrs().weak) d.push_back("weak");
  if (v.attrs().always_inline) d.push_back("always_inline");
  if (v.attrs().noinline) d.push_back("noinline");
  if (v.attrs().flatten) d.push_back("flatten");
  if (v.init) {
    // Only brace lists and integer constants are told apart; every other initializer is listed as
    // `expr`.
    const char* k = std::holds_alternative<ast::CompoundLitExpr>(v.init->kind) ? "list"
                    : std::holds_alternative<ast::IntLit>(v.init->kind)        ? "int"
                                                                               : "expr";
    d.push_back(fmt::format("init={}", k));
  }
  // Without details there are no brackets either, so a plain declaration adds nothing to its line.
  if (d.empty()) return {};
  return fmt::format("  [{}]", fmt::join(d, " "));
}

// Writes nothing for a type that is no aggregate or has no member list, so run_case can pass it
// the type of a tag, typedef or variable without checking first.
void describe_layout(const sema::TypeContext& ctx, const types::CType& t, std::string& out) {
  const types::AggregateBody* a = t.aggregate();
  if (!a || !a->members) return;
  out += fmt::format("    layout {}: size {} align {}", a->tag.value_or("<anon>"),
                     sema::type_size(ctx, t), sema::type_align(ctx, t));
  if (a->attrs.cap) out += fmt::format(" cap {}", *a->attrs.cap);
  if (a->attrs.packed) out += " packed";
  if (a->attrs.aligned) out += fmt::format(" aligned {}", *a->attrs.aligned);
  for (const types::Member& m : *a->members) {
    // An unnamed member cannot be looked up by name, so no offset is given: one with a bit width
    // is listed as padding with that width, any other as `<anon>`.
    if (m.name.empty()) {
      out += m.bit_width ? fmt::format(" ;<pad>:{}", *m.bit_width) : " ;<anon>";
      continue;
    }
    // The offset comes from the type context, not from the parser's member. A bit-field `b` of
    // width 3 found at 4 is listed as ` ;b@4:3`, and a failed lookup shows as `?` instead of
    // ending the test.
    auto found = sema::lookup_member(ctx, t, m.name);
    out += fmt::format(" ;{}@{}", m.name, found ? std::to_string(found->second) : "?");
    if (m.bit_width) out += fmt::format(":{}", *m.bit_width);
    if (m.is_const) out += " const";
    if (m.attrs.aligned) out += fmt::format(" aligned {}", *m.attrs.aligned);
  }
  out += "\n";
}

std::string run_case(const test_support::GoldenCase& c) {
  CompileOptions options;
  parse::ParseOptions po;
  std::istringstream in(c.input);
  std::string line;
  // Option lines may stand anywhere in the unit. They are also ordinary C comments, so they stay
  // in the source and the line numbers in the listing are those of the file.
  while (std::getline(in, line)) {
    if (line.rfind("//! ", 0) != 0) continue;
    std::istringstream words(line.substr(4));
    std::string w, arg;
    // `pack` consumes the word after it as its number, as in `//! pack 2`. The two `-W` forms keep
    // what follows the prefix as the category, so `-Wno-attributes` switches off `attributes`. A
    // word that matches nothing is passed over without a message.
    while (words >> w) {
      if (w == "mshort")
        po.int_is_short = true;
      else if (w == "unsigned-char")
        po.plain_char_unsigned = true;
      else if (w == "pack" && words >> arg)
        po.default_pack = static_cast<std::uint32_t>(std::stoul(arg));
      else if (w == "Werror")
        options.werror = true;
      else if (w.rfind("-Wno-", 0) == 0)
        options.category_levels[w.substr(5)] = CategoryLevel::Off;
      else if (w.rfind("-Werror=", 0) == 0)
        options.category_levels[w.substr(8)] = CategoryLevel::Error;
    }
  }
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  const std::string file = c.input_path.filename().string();
  auto r = parse_test::run_front(mem, c.input, file, options, po);

  std::string out = "items:\n";
  for (const ast::Decl& d : r.unit.items) {
    out += fmt::format("{:>3} {}", d.line, lib::format_declaration_line(d));
    if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) out += var_details(*v);
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind);
        t && (t->is_const || t->is_volatile))
      out += fmt::format("  [{}{}]", t->is_const ? "const" : "", t->is_volatile ? " volatile" : "");
    out += "\n";
  }
  // Built from the whole item list before any layout is asked for, because a structure's size can
  // depend on types that other items define.
  const sema::TypeContext ctx = sema::build_type_context(r.unit.items);
  for (const ast::Decl& d : r.unit.items) {
    if (const auto* t = std::get_if<ast::TagDecl>(&d.kind)) describe_layout(ctx, t->type, out);
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) describe_layout(ctx, t->type, out);
    if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) describe_layout(ctx, v->type, out);
  }
  // This heading appears only when there are definitions, while the `diagnostics:` heading below
  // is written even if nothing follows it.
  if (!r.unit.functions.empty()) out += "functions:\n";
  for (const ast::FunctionDef& f : r.unit.functions) {
    std::vector<std::string> params;
    for (const ast::ParamDecl& p : f.params) {
      // A parameter bound to a register gets the register after its type, as in ` @d0`; one
      // without a binding gets nothing.
      params.push_back(fmt::format("{}: {}{}", p.name, types::format_type(p.type),
                                   p.reg ? " @" + *p.reg : std::string()));
    }
    std::vector<std::string> flags;
    if (f.conv) flags.push_back(fmt::format("conv={}", f.conv));
    if (f.variadic) flags.push_back("variadic");
    if (f.saveds) flags.push_back("saveds");
    if (f.internal) flags.push_back("internal");
    if (f.inline_definition) flags.push_back("inline-definition");
    if (f.gnu_inline) flags.push_back("gnu_inline");
    if (f.attrs().always_inline) flags.push_back("always_inline");
    if (f.attrs().noreturn) flags.push_back("noreturn");
    if (f.attrs().weak) flags.push_back("weak");
    if (f.attrs().section) flags.push_back("section=" + *f.attrs().section);
    out +=
        fmt::format("{:>3} {}({}) -> {}{}\n", f.line, f.name, fmt::join(params, ", "),
                    types::format_type(f.return_type),
                    flags.empty() ? std::string() : fmt::format("  [{}]", fmt::join(flags, " ")));
  }
  out += "diagnostics:\n";
  for (const CcDiagnostic& d : r.diagnostics) out += parse_test::diagnostic_line(d) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(ParseDecl, KZ_TEST_DATA_DIR "/parse_decl", ".c", run_case);

// --- Nesting limits -------------------------------------------------------

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  // The deep inputs are large: `struct s { ` repeated 100,000 times alone takes 1,100,000 bytes,
  // which are reserved once here.
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// More than 500 times the 192-level limit, so a parser that recursed once per level without a
// check would be likely to run out of stack instead of reporting an error.
constexpr std::size_t kDeep = 100000;

// Lexed and parsed without the preprocessor, which these inputs do not need.
parse_test::FrontResult parse_only(const std::string& source) {
  parse_test::FrontResult r;
  DiagnosticSink sink;
  auto tokens = lex::lex_text(source, "t.c", sink);
  // Unlike run_front, this goes on to the parser even after a lexer error; the flag only records
  // whether there was one. No line map is applied, so the positions are those of the text passed
  // in.
  r.reached_parser = sink.error_count == 0;
  r.unit = parse::parse_translation_unit(std::move(tokens), "t.c", parse::ParseOptions{}, sink);
  r.diagnostics = std::move(sink.records);
  return r;
}

struct DeepCase {
  const char* what;
  std::string source;
  const char* message;
};

TEST(ParseDeclNesting, HundredThousandLevelsGiveOneError) {
  // Each row nests a single construct, and the message names the limit it must hit: declarators,
  // struct bodies, typeof and expressions report separately. Pointer stars, array brackets and
  // parameter lists all count as declarator nesting. The last row never closes its parentheses,
  // and still may give only the one error.
  const std::vector<DeepCase> cases = {
      {"inner declarators", "int " + repeat("(", kDeep) + "x" + repeat(")", kDeep) + ";",
       "declarator nesting exceeds this compiler's 192-level limit"},
      {"pointer levels", "int " + repeat("*", kDeep) + "p;",
       "declarator nesting exceeds this compiler's 192-level limit"},
      {"array brackets", "int a" + repeat("[1]", kDeep) + ";",
       "declarator nesting exceeds this compiler's 192-level limit"},
      {"parameter lists", "int f" + repeat("(int (*)", kDeep) + repeat(")", kDeep) + ";",
       "declarator nesting exceeds this compiler's 192-level limit"},
      {"struct bodies", repeat("struct s { ", kDeep) + repeat("} m;", kDeep) + ";",
       "struct or union nesting exceeds this compiler's 192-level limit"},
      {"typeof", repeat("typeof(", kDeep) + "int" + repeat(")", kDeep) + " x;",
       "typeof nesting exceeds this compiler's 192-level limit"},
      {"K&R parameter declarations", repeat("int f(a) ", kDeep) + "{}",
       "declarator nesting exceeds this compiler's 192-level limit"},
      {"parenthesized initializer", "int x = " + repeat("(", kDeep) + "1" + repeat(")", kDeep) + ";",
       "expression nesting exceeds this compiler's 192-level limit"},
      {"unary initializer", "int x = " + repeat("-", kDeep) + "1;",
       "expression nesting exceeds this compiler's 192-level limit"},
      {"initializer in a K&R body", "int f(a) int a; { int y = " + repeat("(", kDeep) + "a; }",
       "expression nesting exceeds this compiler's 192-level limit"},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra declaration follows the abandoned construct, so a parser that resumed in the wrong
    // place and complained again would break the count of one.
    auto r = parse_only(c.source + "\nint after;\n");
    ASSERT_TRUE(r.reached_parser);
    ASSERT_EQ(r.diagnostics.size(), 1u) << parse_test::diagnostic_line(r.diagnostics[1]);
    EXPECT_EQ(r.diagnostics[0].message, c.message);
    EXPECT_EQ(r.diagnostics[0].severity, Severity::Error);
  }
}

TEST(ParseDeclNesting, JustBelowTheLimitParses) {
  // Depth must not carry over from one declaration to the next: 150 parentheses and 150 struct
  // bodies are each below 192, but together they would make 300.
  auto r =
      parse_test::run_front("int " + repeat("(", 150) + "x" + repeat(")", 150) + ";\n" +
                            repeat("struct s { ", 150) + "int i; " + repeat("} m;", 150) + ";\n");
  // The streamed part is evaluated only when the check fails, and then there is a first diagnostic
  // to print.
  EXPECT_TRUE(r.diagnostics.empty()) << parse_test::diagnostic_line(r.diagnostics[0]);
  // The inner structs add no items of their own: the declaration of `x` is one item and the whole
  // struct nest the other.
  ASSERT_EQ(r.unit.items.size(), 2u);
}

TEST(ParseDeclNesting, DeepTypedefChainsResolveWithoutExhaustingTheStack) {
  // Each typedef adds one pointer to the one before, so T19999 stands for 19,999 pointers to int.
  // The depth lies in the chain and not in any one declarator, which keeps the input clear of the
  // nesting limit.
  constexpr int kChain = 20000;
  std::string src = "typedef int T0;\n";
  for (int i = 1; i < kChain; ++i) src += fmt::format("typedef T{} *T{};\n", i - 1, i);
  auto r = parse_only(src);
  ASSERT_TRUE(r.diagnostics.empty());
  ASSERT_EQ(r.unit.items.size(), static_cast<std::size_t>(kChain));
  // The typedefs as the parser wrote them, each naming the one before.
  sema::TypeContext ctx = sema::new_type_context();
  // The entries are inserted by hand, in source order, so that the two calls below have to follow
  // the links themselves.
  for (const ast::Decl& d : r.unit.items) {
    const auto& t = std::get<ast::TypedefDecl>(d.kind);
    ctx.typedefs.insert_or_assign(t.name, sema::TypedefEntry{t.type, false, false});
  }
  const types::CType last = types::typedef_name(fmt::format("T{}", kChain - 1));
  // T19999 is declared as a pointer to T19998, so both ways of resolving it must end at a pointer.
  EXPECT_TRUE(sema::resolve_type(ctx, last).is(types::TypeTag::Pointer));
  EXPECT_TRUE(sema::expand_type(ctx, last).is(types::TypeTag::Pointer));
}

// --- Warning settings of the caller -----------------------------------------

struct WarningCase {
  const char* what;
  std::string source;
  bool werror;
  // Levels by category name, without the `-W` prefix; they are applied on top of `werror`.
  std::vector<std::pair<std::string, CategoryLevel>> levels;
  std::vector<std::string> expected;
};

TEST(ParseDeclWarnings, CallerSettingsReachParserWarnings) {
  const std::string unknown = "int x __attribute__((bogus));\n";
  const std::string packed = "int y __attribute__((packed));\n";
  const std::vector<WarningCase> cases = {
      {"defaults",
       unknown + packed,
       false,
       {},
       {"t.c:1:22: warning: unknown attribute 'bogus' ignored",
        "t.c:2:7: warning: packed attribute ignored on an object"}},
      {"-Werror",
       unknown + packed,
       true,
       {},
       {"t.c:1:22: error: unknown attribute 'bogus' ignored",
        "t.c:2:7: error: packed attribute ignored on an object"}},
      {"-Wno-attributes",
       unknown + packed,
       false,
       {{"attributes", CategoryLevel::Off}},
       {"t.c:2:7: warning: packed attribute ignored on an object"}},
      {"-Werror -Wno-error=attributes",
       unknown,
       true,
       {{"attributes", CategoryLevel::Warning}},
       {"t.c:1:22: warning: unknown attribute 'bogus' ignored"}},
      {"-Werror=attributes",
       unknown,
       false,
       {{"attributes", CategoryLevel::Error}},
       {"t.c:1:22: error: unknown attribute 'bogus' ignored"}},
      {"pragma left at the end of the unit",
       unknown + "#pragma GCC diagnostic ignored \"-Wattributes\"\n",
       false,
       {},
       {}},
      {"pragma error",
       "#pragma GCC diagnostic error \"-Wattributes\"\n" + unknown,
       false,
       {},
       {"t.c:2:22: error: unknown attribute 'bogus' ignored"}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    CompileOptions o;
    o.werror = c.werror;
    for (const auto& [k, v] : c.levels) o.category_levels[k] = v;
    auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
    auto r = parse_test::run_front(mem, c.source, "t.c", o, parse::ParseOptions{});
    std::vector<std::string> got;
    // Counted from the severities as delivered, so a warning raised to an error by the settings is
    // included.
    std::uint32_t errors = 0;
    for (const auto& d : r.diagnostics) {
      got.push_back(parse_test::diagnostic_line(d));
      if (d.severity == Severity::Error) ++errors;
    }
    EXPECT_EQ(got, c.expected);
    // This sink has default settings, so its count can match only if the move goes by the severity
    // each record already has. With `-Werror` the first source gives 2. The records are not read
    // again after the move.
    DiagnosticSink counted;
    parse::move_parser_diagnostics(r.diagnostics, counted);
    EXPECT_EQ(counted.error_count, errors);
  }
}

// --- Register names ---------------------------------------------------------

TEST(ParseDeclRegName, Table) {
  using codegen::RegBank;
  // Case, surrounding blanks and one or two leading percent signs are ignored, and `sp` is another
  // name for address register 7. Text that names no data or address register, `d8` and `fp0`
  // included, gives the bank None with number 0, not an error.
  const std::vector<std::pair<const char*, codegen::RegName>> cases = {
      {"d0", {RegBank::Data, 0}},    {"D7", {RegBank::Data, 7}},
      {"a3", {RegBank::Address, 3}}, {" %%a6 ", {RegBank::Address, 6}},
      {"sp", {RegBank::Address, 7}}, {"SP", {RegBank::Address, 7}},
      {"d8", {RegBank::None, 0}},    {"fp0", {RegBank::None, 0}},
      {"", {RegBank::None, 0}},      {"a", {RegBank::None, 0}},
      {"_main", {RegBank::None, 0}}, {"%d1", {RegBank::Data, 1}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(codegen::parse_reg_name(text), expected) << "'" << text << "'";
  }
}

}  // namespace

namespace {

// --- The front end's parse entry --------------------------------------------

TEST(ParseDeclUnit, ListsTopLevelDeclarationsWithParserDefaults) {
  // The header sits in the same in-memory root as /u.c, which lets the quoted include find it.
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  const std::string h = "typedef char byte;\n";
  (void)mem->write("/defs.h", std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(h.data()), h.size()));
  CcContext ctx{mem, {}};
  CompileOptions options;
  options.unsigned_char = true;  // the listing describes the source, not the switches
  options.short_int = true;
  auto r = lib::parse_unit("#include \"defs.h\"\nchar c;\nint i __attribute__((bogus));\n", "/u.c",
                           options, ctx);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> lines;
  for (const auto& d : r.value().items) lines.push_back(lib::format_declaration_line(d));
  // The typedef from the header is listed like the unit's own declarations. With both switches set
  // above, `char` still reads as int8 and `int` as int32.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "  typedef  byte                             = int8",
                       "  var     c                                : int8",
                       "  var     i                                : int32",
                   }));
  ASSERT_EQ(r.value().diagnostics.size(), 1u);
  EXPECT_EQ(parse_test::diagnostic_line(r.value().diagnostics[0]),
            "/u.c:3:22: warning: unknown attribute 'bogus' ignored");

  auto bad = lib::parse_unit("int a\nint b;\n", "/bad.c", options, ctx);
  ASSERT_FALSE(bad.ok());
  ASSERT_EQ(bad.error().size(), 1u);
  EXPECT_EQ(parse_test::diagnostic_line(bad.error()[0]),
            "/bad.c:2:1: error: expected ';', got 'int'");
}

// A declaration's type is an entry of the unit's table: equal types, however
// many declarations write them, are one entry, and a definition's parameters
// and return type read the entries of their own types.
TEST(ParseDeclUnit, DeclaredTypesAreEntriesOfTheUnitsTable) {
  const parse_test::FrontResult r = parse_only(
      "int f(int);\nint g(int);\nlong h(char *);\ntypedef int (*fp)(int);\n"
      "struct s { int a; } x;\nstruct s y;\nstruct s *h2(long k) { return 0; }\n");
  ASSERT_TRUE(r.diagnostics.empty());
  const ast::TranslationUnit& u = r.unit;
  // The definition of `h2` counts twice: as the seventh item, with its function type, and as the
  // one entry of `functions`.
  ASSERT_EQ(u.items.size(), 7u);
  // Returns the address of the stored type and not a copy, since the checks below depend on
  // identity. An item that is neither variable nor typedef gives null.
  auto entry = [&](std::size_t i) -> const types::CType* {
    if (const auto* v = std::get_if<ast::VarDecl>(&u.items[i].kind)) return &v->type.get();
    if (const auto* t = std::get_if<ast::TypedefDecl>(&u.items[i].kind)) return &t->type.get();
    return nullptr;
  };
  for (std::size_t i = 0; i < u.items.size(); ++i) {
    const types::CType* t = entry(i);
    ASSERT_NE(t, nullptr) << i;
    // Looks the type up by value and then compares addresses. A declaration that held a private
    // copy of an equal type would pass the first check and fail the last.
    const types::TypeId id = u.types->find(*t);
    ASSERT_NE(id, types::kNoType) << i;
    EXPECT_EQ(&u.types->type(id), t) << i;
  }
  EXPECT_EQ(entry(0), entry(1));  // int f(int), int g(int)
  EXPECT_NE(entry(0), entry(2));
  // A struct type written with its body and a mere reference to its tag are different entries,
  // even though `x` and `y` have the same struct.
  EXPECT_NE(entry(4), entry(5));  // the definition and the reference to its tag
  ASSERT_EQ(u.functions.size(), 1u);
  const ast::FunctionDef& def = u.functions[0];
  ASSERT_EQ(def.params.size(), 1u);
  EXPECT_EQ(types::format_type(def.return_type), types::format_type(types::pointer_to(types::struct_ref("s"))));
  // The definition's return type, too, must be the table's own object and not just equal to it.
  EXPECT_EQ(&def.return_type.get(), &u.types->type(u.types->find(def.return_type)));
  EXPECT_EQ(def.params[0].type.scalar_id(), types::TypeTable::int_id(types::kRankLong, true));
}

// A parameter named like a typedef hides the typedef in the body and in
// nothing after it: `T = ...` assigns in the body, and declares (wrongly)
// where `T` names the type.
TEST(ParseDeclUnit, AParameterHidesATypedefNameInItsBodyOnly) {
  struct Case {
    const char* source;
    bool clean;
  };
  // In the clean rows the closing `T g;` also shows that `T` names a type again after the body. In
  // the third row no parameter hides `T`, so `T = 2;` starts a declaration and is reported. In the
  // last row the hiding in `f` has ended before `h` begins.
  const Case cases[] = {
      {"typedef int T;\nint f(int T) { T = T * 2; return T; }\nT g;\n", true},
      {"typedef int T;\nint f(long U, int T) { T = T * U; return T; }\nT g;\n", true},
      {"typedef int T;\nint f(int x) { T = 2; return x; }\n", false},
      {"typedef int T;\nint f(int T) { return T; }\nint h(int x) { T = 2; return x; }\n", false},
  };
  for (const Case& c : cases) {
    const parse_test::FrontResult r = parse_only(c.source);
    EXPECT_EQ(r.diagnostics.empty(), c.clean) << c.source;
  }
}

// A function declarator whose type the unit already holds takes that entry,
// and a declaration that then changes its own type (an old-style
// definition's parameters, a pointer to it) leaves the entry and the
// declarations that share it as they were.
TEST(ParseDeclUnit, ATakenFunctionTypeChangesOnlyItsOwnCopy) {
  const parse_test::FrontResult r = parse_only(
      "int k();\nint m(a) int a; { return a; }\nint (*p)();\nint n();\n"
      "int f(int x);\nint (*q)(int x);\nint g(int x);\nint h(int y);\n"
      "int v(int a, int b, char c, int d, long e, int *f);\n"
      "int w(int a, int b, char c, int d, long e, int *f);\n");
  ASSERT_TRUE(r.diagnostics.empty());
  const ast::TranslationUnit& u = r.unit;
  // Gives the type of the first variable or function item with that name, or null if there is
  // none.
  auto type_of = [&](std::string_view name) -> const types::CType* {
    for (const ast::Decl& d : u.items)
      if (const auto* v = std::get_if<ast::VarDecl>(&d.kind); v && v->name.str() == name)
        return &v->type.get();
    return nullptr;
  };
  // Later checks dereference these pointers, so a missing name has to end the test here.
  for (const char* name : {"k", "m", "p", "n", "f", "q", "g", "h", "v", "w"})
    ASSERT_NE(type_of(name), nullptr) << name;
  const auto params = [&](std::string_view name) {
    return type_of(name)->as<types::FunctionType>().params.size();
  };
  EXPECT_EQ(type_of("k"), type_of("n"));
  // The old-style definition of `m` starts from the same empty list as `k` and gains its parameter
  // afterwards. Were the shared entry changed in place, `k` and `n` would also show one parameter
  // instead of none.
  EXPECT_NE(type_of("k"), type_of("m"));
  EXPECT_EQ(params("k"), 0u);
  EXPECT_EQ(params("n"), 0u);
  EXPECT_EQ(params("m"), 1u);
  EXPECT_EQ(types::format_type(*type_of("p")), types::format_type(types::pointer_to(*type_of("k"))));
  EXPECT_EQ(type_of("f"), type_of("g"));
  // Parameter names are part of a type's identity here: `int f(int x)` and `int h(int y)` get
  // separate entries, so each declaration keeps its own spelling.
  EXPECT_NE(type_of("f"), type_of("h"));
  EXPECT_EQ(types::format_type(*type_of("q")), types::format_type(types::pointer_to(*type_of("f"))));
  EXPECT_EQ(*type_of("f")->as<types::FunctionType>().params[0].name, "x");
  EXPECT_EQ(*type_of("h")->as<types::FunctionType>().params[0].name, "y");
  EXPECT_EQ(type_of("v"), type_of("w"));
  EXPECT_EQ(params("w"), 6u);
  EXPECT_EQ(*type_of("w")->as<types::FunctionType>().params[5].name, "f");
}

// A parameter list longer than the few kept in place keeps every
// parameter in order, whatever commas stand inside its brackets (inner
// parameter lists, struct bodies, array bounds, attributes).
TEST(ParseDeclUnit, LongParameterListsKeepEveryParameter) {
  struct Case {
    const char* declaration;
    std::vector<std::string> names;
  };
  // Each row puts commas where they separate no parameter of the outer list. In `int e[2][(1, 3)]`
  // the comma is an operator inside an array bound, so `e` is one parameter and the list has
  // seven. The `...` of the last row adds no parameter.
  const Case cases[] = {
      {"int a5(int a, int b, int c, int d, int e);", {"a", "b", "c", "d", "e"}},
      {"int fp(int a, int b, int c, int d, int (*g)(int, int, int, int, int), int h);",
       {"a", "b", "c", "d", "g", "h"}},
      {"int st(int a, int b, int c, int d, struct P { int x, y, z; } p, int q);",
       {"a", "b", "c", "d", "p", "q"}},
      {"int ar(int a, int b, int c, int d, int e[2][(1, 3)], int f, int g);",
       {"a", "b", "c", "d", "e", "f", "g"}},
      {"int at(int a, int b, int c, int d __attribute__((unused, aligned(4))), int e, int f);",
       {"a", "b", "c", "d", "e", "f"}},
      {"int va(int a, int b, int c, int d, int e, ...);", {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    const parse_test::FrontResult r = parse_only(c.declaration);
    ASSERT_EQ(r.unit.items.size(), 1u) << c.declaration;
    const auto& v = std::get<ast::VarDecl>(r.unit.items[0].kind);
    const auto& f = v.type.get().as<types::FunctionType>();
    std::vector<std::string> names;
    // A parameter that lost its name shows up as `?` in the comparison.
    for (const types::Param& p : f.params) names.push_back(p.name.value_or("?"));
    EXPECT_EQ(names, c.names) << c.declaration;
  }
  // A list of thousands, and one whose brackets do not pair, which is
  // reported and read no further than it can be.
  std::string many = "int many(";
  for (int i = 0; i < 3000; ++i) many += fmt::format("{}int p{}", i ? ", " : "", i);
  many += ");";
  const parse_test::FrontResult r = parse_only(many);
  ASSERT_TRUE(r.diagnostics.empty());
  // A reference into the tree of `r`, which has to outlive it.
  const auto& f = std::get<ast::VarDecl>(r.unit.items.at(0).kind).type.get().as<types::FunctionType>();
  ASSERT_EQ(f.params.size(), 3000u);
  EXPECT_EQ(*f.params[2999].name, "p2999");
  // The bracket after `e` is never closed. Only the presence of a diagnostic is checked, not its
  // text or count.
  const parse_test::FrontResult bad = parse_only("int bad(int a, int b, int c, int d, int e[, int f, int g);");
  EXPECT_FALSE(bad.diagnostics.empty());
}

// In a run of function declarators each takes the entry of its own type:
// the one of the declarator before it only when the types are equal, never
// when they differ in one part.
TEST(ParseDeclUnit, ARunOfFunctionDeclaratorsKeepsEachType) {
  struct Case {
    const char* declaration;
    bool same;  // whether the type is the one of `int base(int x)`
  };
  // Differing types stand between the equal ones, so `again` and `last` must find the entry of
  // `base` although their direct predecessor has another type. A const parameter and a register
  // binding each make a type of their own, and `()` differs from `(void)`.
  const Case cases[] = {
      {"int same1(int x);", true},
      {"int same2(int x) { return x; }", true},
      {"int other_name(int y);", false},
      {"int other_count(int x, int y);", false},
      {"long other_return(int x);", false},
      {"int other_variadic(int x, ...);", false},
      {"int other_proto();", false},
      {"int other_void(void);", false},
      {"int __stdargs other_conv(int x);", false},
      {"int other_const(const int x);", false},
      {"int other_reg(__reg(\"d1\") int x);", false},
      {"int other_ptr(int *x);", false},
      {"int again(int x);", true},
      {"int other_ptr2(int *x);", false},
      {"int (*other_fp(int x))(int x);", false},
      {"int last(int x);", true},
  };
  // `base` has to come first: the type of cases[i] is then found at index i + 1.
  std::string text = "int base(int x);\n";
  for (const Case& c : cases) text += fmt::format("{}\n", c.declaration);
  const parse_test::FrontResult r = parse_only(text);
  ASSERT_TRUE(r.diagnostics.empty());
  std::vector<const types::CType*> types_in_order;
  for (const ast::Decl& d : r.unit.items)
    if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) types_in_order.push_back(&v->type.get());
  // A definition such as `same2` must give an item as well, or the indices below would no longer
  // line up with the table.
  ASSERT_EQ(types_in_order.size(), std::size(cases) + 1);
  const types::CType* base = types_in_order[0];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const types::CType* t = types_in_order[i + 1];
    // Identity and equality must give the same answer: equal types are one entry, and distinct
    // entries are unequal.
    EXPECT_EQ(t == base, cases[i].same) << cases[i].declaration;
    EXPECT_EQ(types::CType::eq(*t, *base), cases[i].same) << cases[i].declaration;
  }
  // Each differing type is an entry of its own, unequal to its neighbours.
  for (std::size_t i = 1; i < types_in_order.size(); ++i) {
    // Rows marked same are skipped, since `same1` equals the `base` before it by design. For
    // `other_void` the neighbour is `other_proto`, so this also tells two differing types apart
    // from each other.
    if (!cases[i - 1].same) {
      EXPECT_FALSE(types::CType::eq(*types_in_order[i], *types_in_order[i - 1]))
          << cases[i - 1].declaration;
    }
  }
}

}  // namespace

namespace {

// --- Parameter records of the declaration and register-call checks ----------

TEST(ParseDeclParamRecords, PairsParametersWithBindingsUnderTheirNames) {
  using types::Param;
  // Every parameter gets the same type and const mark, so a record that lost either would be
  // noticed below.
  auto param = [](std::optional<std::string> name, std::optional<std::string> reg) {
    Param p;
    p.name = std::move(name);
    p.reg = std::move(reg);
    p.type = types::int_type(types::kRankLong, true);
    p.is_const = true;
    return p;
  };
  // Covers a named parameter, one without a name but with a register of its own, one with an empty
  // name, and one beyond the end of the bindings.
  const std::vector<Param> params = {param("count", std::nullopt), param(std::nullopt, "a1"),
                                     param("", std::nullopt), param("extra", std::nullopt)};
  // Three bindings for four parameters: the walk stops at the shorter list.
  const std::vector<std::optional<std::string>> bindings = {"d0", "a0", std::nullopt};

  // Writes a record as name@binding, with `-` where the binding is absent.
  auto names = [](const std::vector<parse::ParamRecord>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.name + "@" + r.binding.value_or("-"));
    return out;
  };
  auto regcall = parse::regcall_param_records(params, bindings);
  // A missing and an empty name are both replaced by `__arg` and the position counted from zero.
  // With the extra argument 4 the count starts there, so position 1 becomes `__arg5`; a parameter
  // with a name keeps it.
  EXPECT_EQ(names(regcall), (std::vector<std::string>{"count@d0", "__arg1@a0", "__arg2@-"}));
  EXPECT_EQ(names(parse::regcall_param_records(params, bindings, 4)),
            (std::vector<std::string>{"count@d0", "__arg5@a0", "__arg6@-"}));
  // Declaration records get no made-up names: an absent name and an empty one both come out empty.
  EXPECT_EQ(names(parse::declaration_param_records(params, bindings)),
            (std::vector<std::string>{"count@d0", "@a0", "@-"}));
  // The rest of the record is the parameter's own.
  ASSERT_EQ(regcall.size(), 3u);
  // The binding taken from the list, `a0`, does not replace the register written on the parameter
  // itself, `a1`; the record holds both.
  EXPECT_EQ(regcall[1].reg, std::optional<std::string>("a1"));
  EXPECT_TRUE(regcall[1].is_const);
  EXPECT_TRUE(regcall[1].type == params[1].type);

  HashSet<std::string> known = {"b", "c"};
  // The order of the list decides, not the set: `c` and `b` are both known, and `c` comes first.
  // With no match, or an empty list, the result is empty.
  EXPECT_EQ(parse::first_known_name({"a", "c", "b"}, known), std::optional<std::string>("c"));
  EXPECT_EQ(parse::first_known_name({"a", "d"}, known), std::nullopt);
  EXPECT_EQ(parse::first_known_name({}, known), std::nullopt);
}

}  // namespace
