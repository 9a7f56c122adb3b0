// The front end as one stage: the entries that run it (syntax check, IR
// text, the lexed unit), the dump files they leave, the built-in headers under every
// option set, and the cross-unit definition check over lowered modules.
#include "cc-core/front_end.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cc-core/lib/odr.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"
#include "runtime/embedded.hpp"

namespace cc_core::lib {
namespace {

using types::CType;

CcContext mem_context() {
  return context::new_cc_context(fs::shared_posix_mem_fs());
}

std::vector<std::string> messages(const std::vector<CcDiagnostic>& records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    out.push_back(fmt::format("{}:{}: {}: {}", r.file, r.line, name(r.severity), r.message));
  return out;
}

std::vector<std::string> listing(fs::FileSystem& fs, const std::string& dir) {
  std::vector<std::string> out;
  auto entries = fs.read_dir(dir);
  if (!entries) return out;
  for (const auto& e : *entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// ---- the entries and their dumps --------------------------------------------------

TEST(FrontEndEntries, SyntaxCheckReportsTheLoweringsErrorsAtSourceLines) {
  auto ctx = mem_context();
  CompileOptions o;
  // The include shifts the preprocessed text against the file's lines.
  const char* src =
      "#include <stddef.h>\n"
      "struct s { int a; };\n"
      "int f(void) { return 1; }\n"
      "int f(void) { return 2; }\n";
  auto r = check_unit_syntax(src, "u.c", o, ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(messages(r.error()),
            std::vector<std::string>{"u.c:4: error: redefinition of 'f' (previous definition at "
                                     "line 3) (C99 §6.9p5)"});
  // A definition in a header is cited with the header's name.
  auto fs = fs::shared_posix_mem_fs();
  const std::string h = "\nstruct s { int a; };\n";
  ASSERT_TRUE(fs->create_dir_all("/inc").ok());
  ASSERT_TRUE(fs->write("/inc/s.h", std::span<const std::uint8_t>(
                                        reinterpret_cast<const std::uint8_t*>(h.data()), h.size()))
                  .ok());
  CompileOptions with_inc;
  with_inc.include_paths = {"/inc"};
  auto twice = check_unit_syntax("#include \"s.h\"\nstruct s { int a; };\n", "u.c", with_inc,
                                 context::new_cc_context(fs));
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(messages(twice.error()),
            std::vector<std::string>{"u.c:2: error: redefinition of 'struct s' (previous "
                                     "definition at /inc/s.h:2) (C99 §6.7p3)"});
  // A clean unit gives its warnings, and an error of the parser stops it.
  auto ok = check_unit_syntax("int g(int x) { return x; }\n", "u.c", o, ctx);
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.value().empty());
  auto bad = check_unit_syntax("int g(int x) { return x }\n", "u.c", o, ctx);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().size(), 1u);
}

// The check lowers each body for its diagnostics and drops it, handing
// the body's containers to the next one: every body must still be reported
// on as the full front end reports it, whatever the bodies before it left.
TEST(FrontEndEntries, SyntaxCheckReportsWhatTheFullFrontEndReports) {
  const std::vector<std::string> units = {
      // Bodies that leave blocks, labels, scopes, variable-length arrays and
      // statics behind, then bodies with warnings and errors.
      "typedef int word;\n"
      "struct big { int a[4]; };\n"
      "struct later;\n"
      "int first(int n, word a[n][n], struct big b, float f) {\n"
      "  static int count;\n"
      "  int v[n];\n"
      "  switch (n) { case 1: goto out; default: break; }\n"
      "  for (int i = 0; i < n; ++i) { v[i] = a[i][i] + b.a[i & 3]; if (v[i]) return v[i]; }\n"
      "out:\n"
      "  count += (int)f;\n"
      "  return count;\n"
      "}\n"
      "int second(long x) { int *p = (int *)x; char *q = p; return *q + (p == q); }\n"
      "int third(struct later s) { return 0; }\n"
      "int fourth(void) { void *t = &&nowhere; goto *t; }\n"
      "int fifth(int k) { static void *arms[] = { &&one, &&two }; goto *arms[k];\n"
      "  one: return 1; two: return 2; }\n"
      "int sixth(word w) { if (w) return undeclared_thing; return w; }\n",
      // Warnings only: the check succeeds with them.
      "struct big { int a[4]; };\n"
      "int f(int n) { int v[n]; struct big b = {{1}}; if (n) return v[0]; return b.a[0]; }\n"
      "int g(int *p) { char *q = p; return *q; }\n"
      "int h(int *p) { char *q = p; return *q; }\n",
      // A later body's parameters after a bound, and labels after a body
      // without any.
      "int f(void) { return 0; }\n"
      "int g(int n, int m[n], struct undefined u) { again: if (n--) goto again; return m[0]; }\n"
      "int h(int x) { goto missing; }\n",
      // Argument counts, on calls the check walks and calls it lowers.
      "int two(int, int);\n"
      "int sum(int n, ...);\n"
      "int (*fp)(int);\n"
      "int f(int a) { return two(a, a, 1) + two(a) + sum(a, a) + sum() + fp(a, a) + (*fp)(); }\n"
      "int g(int a) { return later(a, a); }\n"
      "int later(int);\n"
      "void h(int a) { later(a, a); two(a); int (*two)(int) = fp; two(a, a); }\n"};
  for (const std::string& src : units) {
    auto ctx = mem_context();
    CompileOptions o;
    DiagnosticSink sink(o);
    (void)compile_front_end(src, "u.c", o, sink, ctx);
    ASSERT_FALSE(sink.records.empty()) << src;
    auto r = check_unit_syntax(src, "u.c", o, ctx);
    const std::vector<CcDiagnostic>& got = r.ok() ? r.value() : r.error();
    EXPECT_EQ(r.ok(), sink.error_count == 0) << src;
    auto full = [](const std::vector<CcDiagnostic>& records) {
      std::vector<std::string> out;
      for (const auto& d : records)
        out.push_back(fmt::format("{}:{}:{}: {}: {}", d.file, d.line, d.column, name(d.severity),
                                  d.message));
      return out;
    };
    EXPECT_EQ(full(got), full(sink.records)) << src;
  }
}

// Lowering numbers IR by the preprocessed text; the module must carry the
// lines of the file, which an include shifts.
TEST(FrontEndEntries, IrLinesAreLinesOfTheSourceFile) {
  auto ctx = mem_context();
  CompileOptions o;
  const char* src =
      "#include <stddef.h>\n"
      "static int g = 1;\n"
      "int f(int x) {\n"
      "  int y = x;\n"
      "  return y + g;\n"
      "}\n";
  DiagnosticSink sink(o);
  auto m = front_end_to_module(src, "u.c", o, sink, ctx);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->functions.size(), 1u);
  const IrFunction& f = m->functions[0];
  EXPECT_EQ(f.line, 3u);
  EXPECT_EQ(f.param_lines, std::vector<std::uint32_t>{3});
  std::vector<std::uint32_t> seen;
  for (const IrBlock& b : f.blocks)
    for (std::uint32_t l : b.lines)
      if (l != 0 && std::find(seen.begin(), seen.end(), l) == seen.end()) seen.push_back(l);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 4, 5}));
  ASSERT_EQ(m->globals.size(), 1u);
  EXPECT_EQ(m->globals[0].line, 2u);
}

TEST(FrontEndEntries, EachEntryWritesTheDumpsOfTheStagesItReaches) {
  struct Case {
    const char* what;
    const char* source;
    bool to_ir;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"ir",
       "int add(int a, int b) { return a + b; }\n",
       true,
       {"A01-preprocessed.c", "A02-ast.txt", "A03-ir-initial.ir", "A04-ir-ssa.ir",
        "A05-O0-ir-optimized.ir"}},
      {"syntax",
       "int add(int a, int b) { return a + b; }\n",
       false,
       {"A01-preprocessed.c", "A02-ast.txt"}},
      {"pp error", "#warning first\n#error stop\nint x;\n", true, {"A01-preprocessed.c"}},
      {"parse error", "int x = ;\n", true, {"A01-preprocessed.c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fs = fs::shared_posix_mem_fs();
    auto ctx = context::new_cc_context(fs);
    CompileOptions o;
    o.dump_dir = "/dumps/unit";
    if (c.to_ir)
      (void)compile_unit_to_ir(c.source, "u.c", o, ctx);
    else
      (void)check_unit_syntax(c.source, "u.c", o, ctx);
    EXPECT_EQ(listing(*fs, "/dumps/unit"), c.files);
  }
  // Without a dump directory nothing is written.
  auto fs = fs::shared_posix_mem_fs();
  auto ctx = context::new_cc_context(fs);
  ASSERT_TRUE(compile_unit_to_ir("int x;\n", "u.c", CompileOptions{}, ctx).ok());
  EXPECT_TRUE(listing(*fs, "/").empty());
}

TEST(FrontEndEntries, FailuresHoldWhatTheStageCollected) {
  auto ctx = mem_context();
  CompileOptions o;
  // A preprocessing error: every record, the warning before it included.
  auto pp = compile_unit_to_ir("#warning careful\n#error stop\n", "u.c", o, ctx);
  ASSERT_FALSE(pp.ok());
  EXPECT_EQ(messages(pp.error()), (std::vector<std::string>{"u.c:1: warning: #warning careful",
                                                            "u.c:2: error: #error stop"}));
  // A lowering error stops the front end: again every record.
  auto low = compile_unit_to_ir(
      "#warning careful\nint f(void) { return 0; }\nint f(void) { return 1; }\n", "u.c", o, ctx);
  ASSERT_FALSE(low.ok());
  ASSERT_EQ(low.error().size(), 2u);
  EXPECT_EQ(low.error()[1].severity, Severity::Error);
  // The pipeline's refusal gives no module either.
  auto fp =
      compile_unit_to_ir("#warning careful\ndouble h(double v) { return v / 2; }\n", "u.c", o, ctx);
  ASSERT_FALSE(fp.ok());
  EXPECT_EQ(messages(fp.error()),
            (std::vector<std::string>{"u.c:1: warning: #warning careful",
                                      "u.c:0: error: float operation requires --soft-float on the "
                                      "68000 (--hard-float needs -m68020 or later)"}));
  // Success: the text of the optimised module and the warnings.
  auto ir = compile_unit_to_ir("#warning careful\nint id(int v) { return v; }\n", "u.c", o, ctx);
  ASSERT_TRUE(ir.ok());
  EXPECT_NE(ir.value().text.find("fn @id("), std::string::npos) << ir.value().text;
  EXPECT_EQ(messages(ir.value().diagnostics),
            std::vector<std::string>{"u.c:1: warning: #warning careful"});
  auto sig = compile_unit_for_signatures("int id(int v) { return v; }\n", "u.c", o, ctx);
  ASSERT_TRUE(sig.ok());
  ASSERT_EQ(sig.value().module.functions.size(), 1u);
  EXPECT_EQ(sig.value().module.functions[0].ret_ty, IrType::I32);
}

TEST(FrontEndEntries, ParserSwitchesComeFromTheOptions) {
  auto ctx = mem_context();
  CompileOptions o;
  o.short_int = true;
  EXPECT_TRUE(
      check_unit_syntax("_Static_assert(sizeof(int) == 2, \"int\");\n", "u.c", o, ctx).ok());
  o.short_int = false;
  EXPECT_FALSE(
      check_unit_syntax("_Static_assert(sizeof(int) == 2, \"int\");\n", "u.c", o, ctx).ok());
  o.unsigned_char = true;
  EXPECT_TRUE(check_unit_syntax("_Static_assert((char)-1 > 0, \"char\");\n", "u.c", o, ctx).ok());
}

TEST(FrontEndEntries, LexerDiagnosticsLandOnTheFileLines) {
  auto mem = fs::shared_posix_mem_fs();
  const std::string h = "#ifndef H\n#define H\n\nint h = 0x;\n#endif\n";
  ASSERT_TRUE(mem->create_dir_all("inc").ok());
  ASSERT_TRUE(mem->write("inc/h.h", std::span<const std::uint8_t>(
                                        reinterpret_cast<const std::uint8_t*>(h.data()), h.size()))
                  .ok());
  CompileOptions o;
  o.include_paths = {"inc"};
  CcContext ctx = context::new_cc_context(mem);
  // Directive lines leave no text, so the bad literals sit on other lines
  // of the preprocessed text than in their files.
  auto r = lex_unit("#define A 1\n#define B 2\n#include <h.h>\n\nint x = 1e+;\n", "main.c", o, ctx);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 2u);
  EXPECT_EQ(r.error()[0].file, "inc/h.h");
  EXPECT_EQ(r.error()[0].line, 4u);
  EXPECT_EQ(r.error()[0].message, "hexadecimal constant has no digits");
  EXPECT_EQ(r.error()[1].file, "main.c");
  EXPECT_EQ(r.error()[1].line, 5u);
  auto ok = lex_unit("#define A 1\n\nint A_ = A;\n", "main.c", o, ctx);
  ASSERT_TRUE(ok.ok());
  ASSERT_EQ(ok.value().tokens.size(), 5u);
  EXPECT_EQ(ok.value().tokens[0].line, 3u);
  EXPECT_EQ(ok.value().tokens[0].column, 1u);
}

// ---- the built-in headers --------------------------------------------------------

// One unit including every built-in header, checked under a table of option
// sets: every personality with every standard (the personality's default
// among them), -mshort and each FPU choice spread over the rows so that each
// appears with every personality.
TEST(FrontEndHeaders, EveryBuiltInHeaderPassesTheSyntaxCheckUnderEveryOptionSet) {
  // The hosted C library's headers are found only in a hosted unit.
  std::string all, freestanding;
  for (const auto& f : runtime::embedded_files()) {
    std::string_view p = f.path;
    if (p.rfind("headers/", 0) != 0 || p.size() < 2 || p.substr(p.size() - 2) != ".h") continue;
    const std::string line = fmt::format("#include <{}>\n", p.substr(8));
    all += line;
    if (!pp::hosted_header_text(p.substr(8))) freestanding += line;
  }
  all += "int main(void) { return 0; }\n";
  freestanding += "int main(void) { return 0; }\n";
  ASSERT_GT(all.size(), freestanding.size() + 100);

  const Personality personalities[] = {
      Personality::Gcc,     Personality::PureC,  Personality::Vbcc,    Personality::Ahcc,
      Personality::Sozobon, Personality::Alcyon, Personality::Lattice, Personality::None};
  const CStandard standards[] = {CStandard::Unset, CStandard::C89, CStandard::C99, CStandard::Gnu99,
                                 CStandard::C11};
  const FpuKind fpus[] = {FpuKind::None, FpuKind::Soft, FpuKind::M68881, FpuKind::M68040,
                          FpuKind::M68060};
  std::vector<CompileOptions> rows;
  for (Personality p : personalities) {
    for (CStandard s : standards) {
      const int row = static_cast<int>(rows.size());
      CompileOptions o;
      o.dialect = p;
      o.std = s;
      o.short_int = row % 2 == 1;
      o.hosted = row % 4 < 2;
      o.fpu = fpus[(row / 2 + static_cast<int>(p)) % 5];
      o.cpu = o.fpu == FpuKind::M68040   ? 3
              : o.fpu == FpuKind::M68060 ? 4
              : o.fpu == FpuKind::M68881 ? 2
                                         : 0;
      rows.push_back(std::move(o));
    }
  }
  // The rows are independent units: checked side by side, reported in order.
  std::vector<std::string> faults(rows.size());
  tbb::parallel_for(std::size_t{0}, rows.size(), [&](std::size_t i) {
    const CompileOptions& o = rows[i];
    auto r = check_unit_syntax(o.hosted ? all : freestanding, "all.c", o, mem_context());
    if (r.ok()) return;
    faults[i] = fmt::format("personality {}, standard {}{}{}, fpu {}:\n", name(o.dialect),
                            name(o.std), o.short_int ? ", -mshort" : "", o.hosted ? ", hosted" : "",
                            static_cast<int>(o.fpu));
    for (const auto& m : messages(r.error())) faults[i] += m + "\n";
  });
  for (const auto& f : faults)
    if (!f.empty()) ADD_FAILURE() << f;
}

// ---- the cross-unit definition check ----------------------------------------------

NamedTypes types_of(const std::string& source) {
  auto ctx = mem_context();
  DiagnosticSink sink;
  auto unit = compile_front_end(source, "u.c", CompileOptions{}, sink, ctx);
  EXPECT_TRUE(unit.has_value()) << (sink.records.empty() ? "" : sink.records[0].message);
  return unit ? named_types_of(unit->module) : NamedTypes{};
}

CType declared_struct(const std::string& tag) {
  types::StructType s;
  s.tag = tag;
  return CType(std::move(s));
}

TEST(OdrCheck, ConflictsAcrossUnits) {
  const std::string point = "struct point { int x, y; };\n";
  const std::string point3 = "struct point { int x, y, z; };\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, NamedTypes>> units;
    std::vector<OdrConflict> conflicts;
  };
  NamedTypes declares_point;
  declares_point.insert_or_assign("point", declared_struct("point"));
  const std::vector<Case> cases = {
      {"no named types", {{"a.c", types_of("int x;\n")}, {"b.c", {}}}, {}},
      {"equal definitions", {{"a.c", types_of(point)}, {"b.c", types_of(point)}}, {}},
      {"different members",
       {{"a.c", types_of(point)}, {"b.c", types_of(point3)}},
       {{"point", "a.c", "b.c"}}},
      {"member type differs",
       {{"a.c", types_of("struct p { int x; };\n")}, {"b.c", types_of("struct p { long x; };\n")}},
       {{"p", "a.c", "b.c"}}},
      {"enumerators differ",
       {{"a.c", types_of("enum e { A, B };\n")}, {"b.c", types_of("enum e { A, B = 5 };\n")}},
       {{"e", "a.c", "b.c"}}},
      {"struct and union of one name",
       {{"a.c", types_of("struct u { int a; };\n")}, {"b.c", types_of("union u { int a; };\n")}},
       {{"u", "a.c", "b.c"}}},
      {"a declaration defers to the first definition",
       {{"a.c", declares_point}, {"b.c", types_of(point)}, {"c.c", types_of(point3)}},
       {{"point", "b.c", "c.c"}}},
      {"equal copies keep the first unit as the defining one",
       {{"a.c", types_of(point)},
        {"b.c", types_of(point)},
        {"c.c", types_of(point3)},
        {"d.c", types_of(point3)}},
       {{"point", "a.c", "c.c"}, {"point", "a.c", "d.c"}}},
      {"within a unit by byte order of names",
       {{"a.c", types_of("struct b { int v; }; struct Z { int v; }; struct a { int v; };\n")},
        {"b.c", types_of("struct a { char v; }; struct b { char v; }; struct Z { char v; };\n")}},
       {{"Z", "a.c", "b.c"}, {"a", "a.c", "b.c"}, {"b", "a.c", "b.c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = find_odr_conflicts(c.units);
    EXPECT_EQ(r.conflicts, c.conflicts);
  }
  // The merged table keeps one entry per name: the first definition.
  auto r = find_odr_conflicts(
      {{"a.c", declares_point}, {"b.c", types_of(point)}, {"c.c", types_of(point3)}});
  ASSERT_EQ(r.merged.size(), 1u);
  ASSERT_TRUE(is_tag_definition(r.merged.at("point")));
  EXPECT_EQ(r.merged.at("point").aggregate()->members->size(), 2u);
}

}  // namespace
}  // namespace cc_core::lib
