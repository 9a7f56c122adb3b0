// Debug information: the DWARF text of hand-shaped modules against exact
// texts, and objects compiled with -g read back by GNU readelf, which must
// read them without a warning and print what the expected files hold.
#include "backend/dwarf/dwarf.hpp"

#include "cc-core/front_end.hpp"
#include "cc-core/lib/compile_object.hpp"
#include "fs/mem_fs.hpp"

#include <test_support/golden.hpp>
#include <test_support/peer.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace cc_core::dwarf {
namespace {

CcContext context_in(std::string dir) {
  CcContext cx = context::new_cc_context(fs::shared_posix_mem_fs());
  cx.ambient.comp_dir = std::move(dir);
  return cx;
}

std::string failure_text(const std::vector<CcDiagnostic>& f) {
  std::string s;
  for (const CcDiagnostic& d : f) s += d.message + "\n";
  return s;
}

// The module of a C unit at -O0, reshaped by the names of its functions:
//   noframe*  ended without an A5 frame;
//   homed*    its first parameter was stored to the first stack slot;
//   short*    only the first parameter has a recorded name.
// Every function lists its stack slots as locals "slot0", "slot1", ...
// and one local "gone" that lost its slot. A tag named "blank_tag" is
// renamed "blank tag", a name with a blank.
std::string run_text_case(const test_support::GoldenCase& c) {
  CompileOptions o;
  auto unit = lib::compile_unit_to_module(c.input, "edges.c", o, context_in("C:\\work\\src"));
  if (!unit.ok()) return "front end failed:\n" + failure_text(unit.error());
  IrModule& m = unit.value().module;
  if (auto it = m.tag_types.find("blank_tag"); it != m.tag_types.end()) {
    IrTagType t = it->second;
    m.tag_types.erase(it);
    m.tag_types.insert_or_assign("blank tag", std::move(t));
  }
  std::vector<DebugFunction> fns;
  for (IrFunction& f : m.functions) {
    if (f.blocks.empty()) continue;
    std::vector<ValId> slots;
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts)
        if (const auto* a = std::get_if<inst::Alloca>(&i)) slots.push_back(a->dst);
    for (std::size_t k = 0; k < slots.size(); ++k)
      f.local_vars.push_back({fmt::format("slot{}", k), slots[k], f.line + 1, IrType::I32});
    f.local_vars.push_back({"gone", std::nullopt, 0, IrType::I16});
    if (f.name.starts_with("homed") && !slots.empty() && !f.params.empty()) f.param_slots[f.params[0].id] = slots[0];
    if (f.name.starts_with("short") && f.param_names.size() > 1) f.param_names.resize(1);
    fns.push_back({"_" + f.name, &f, "LFE__" + f.name, !f.name.starts_with("noframe")});
  }
  CcAmbient ambient;
  ambient.comp_dir = "C:\\work\\src";
  return emit_dwarf(m, "src\\" + c.name + ".c", fns, {}, 0, ambient);
}

KZ_GOLDEN_SUITE(DwarfText, KZ_TEST_DATA_DIR "/dwarf_text", ".c", run_text_case);

// A unit compiled with -g to an object (the level is the "-O<n>" of a
// first line "// options -O<n>", 0 when absent), then read back by readelf.
std::string run_readelf_case(const test_support::GoldenCase& c) {
  if (!test_support::have_tool("m68k-linux-gnu-readelf")) return "readelf missing\n";
  CompileOptions o;
  o.debug = true;
  for (const std::string& w : test_support::case_header(c.input, "//").options)
    if (w.size() == 3 && w.starts_with("-O")) o.opt_flags.level = static_cast<std::uint8_t>(w[2] - '0');
  auto obj = lib::compile_unit_direct(c.input, c.name + ".c", o, context_in("/src"));
  if (!obj.ok()) return "compile failed:\n" + failure_text(obj.error());
  const test_support::TempDir dir("kz_dwarf");
  std::string path = dir.write("unit.o", obj.value().object);
  std::string errors = dir.file("errors.txt").string();
  auto r = test_support::run_peer(fmt::format(
      "m68k-linux-gnu-readelf --debug-dump=info,abbrev,aranges,decodedline {} 2>{}", path, errors));
  std::string warnings = dir.read("errors.txt");
  std::string out = r.status == 0 ? "" : fmt::format("readelf exit status {}\n", r.status);
  if (!warnings.empty()) out += "readelf said:\n" + warnings;
  return out + r.output;
}

KZ_GOLDEN_SUITE(DwarfReadelf, KZ_TEST_DATA_DIR "/dwarf_objects", ".c", run_readelf_case);

// Two units of odd-sized tables joined by GNU ld stay readable: no padding
// lands between their compile units, and each unit's line-table reference
// (relocated against the table section) reaches its own table, the second
// one past the first.
TEST(Dwarf, UnitsJoinedByALinkerStayReadable) {
  if (!test_support::have_tool("m68k-linux-gnu-ld") || !test_support::have_tool("m68k-linux-gnu-readelf"))
    GTEST_SKIP() << "GNU binutils for m68k are not installed";
  CompileOptions o;
  o.debug = true;
  const test_support::TempDir dir("kz_dwarf_join");
  std::string objects;
  for (const char* unit : {"int a(int x) { return x + 1; }\n", "short b;\nint c(char *p) { return *p; }\n"}) {
    auto obj = lib::compile_unit_direct(unit, objects.empty() ? "u1.c" : "u2.c", o, context_in("/src"));
    ASSERT_TRUE(obj.ok());
    objects += " " + dir.write(fmt::format("u{}.o", objects.size()), obj.value().object);
  }
  const std::string joined = dir.file("joined.o").string();
  ASSERT_EQ(test_support::run_peer("m68k-linux-gnu-ld -r -o " + joined + objects).status, 0);
  auto r = test_support::run_peer("m68k-linux-gnu-readelf --debug-dump=info " + joined,
                                  test_support::PeerOutput::WithErrors);
  EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
  std::size_t units = 0;
  for (std::size_t at = 0; (at = r.output.find("Compilation Unit @", at)) != std::string::npos; ++at) ++units;
  EXPECT_EQ(units, 2u) << r.output;
  std::vector<std::string> stmt_lists;
  for (std::size_t at = 0; (at = r.output.find("DW_AT_stmt_list", at)) != std::string::npos; ++at) {
    std::size_t colon = r.output.find(':', at);
    stmt_lists.push_back(r.output.substr(colon + 2, r.output.find('\n', colon) - colon - 2));
  }
  ASSERT_EQ(stmt_lists.size(), 2u) << r.output;
  EXPECT_EQ(stmt_lists[0], "0");
  EXPECT_NE(stmt_lists[1], "0");
  auto lines = test_support::run_peer("m68k-linux-gnu-readelf --debug-dump=decodedline " + joined,
                                      test_support::PeerOutput::WithErrors);
  EXPECT_EQ(lines.output.find("Warning"), std::string::npos) << lines.output;
  EXPECT_NE(lines.output.find("CU: u1.c:"), std::string::npos) << lines.output;
  EXPECT_NE(lines.output.find("CU: u2.c:"), std::string::npos) << lines.output;
}

TEST(Dwarf, LebAndByteLists) {
  struct Case {
    std::int64_t value;
    bool is_signed;
    std::string text;
  };
  const Case cases[] = {
      {0, false, "    dc.b $00\n"},        {127, false, "    dc.b $7f\n"},
      {128, false, "    dc.b $80,$01\n"},   {624485, false, "    dc.b $e5,$8e,$26\n"},
      {-1, true, "    dc.b $7f\n"},        {63, true, "    dc.b $3f\n"},
      {64, true, "    dc.b $c0,$00\n"},    {-64, true, "    dc.b $40\n"},
      {-65, true, "    dc.b $bf,$7f\n"},   {-123456, true, "    dc.b $c0,$bb,$78\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b;
    if (c.is_signed) write_sleb128(c.value, b);
    else write_uleb128(static_cast<std::uint64_t>(c.value), b);
    EXPECT_EQ(format_byte_list(b), c.text) << c.value;
  }
  EXPECT_EQ(format_byte_list({}), "");
  EXPECT_EQ(sanitize_label_text("struct a-b *c"), "struct_a_b__c");
}

TEST(Dwarf, CTypeLabels) {
  const BaseLabels l("M_C");
  using namespace types;
  HashSet<std::string> tagged{"known"};
  auto s = [](std::optional<std::string> tag) {
    StructType t;
    t.tag = std::move(tag);
    return CType(t);
  };
  struct Case {
    CType type;
    std::string label;
  };
  const Case cases[] = {
      {CType(VoidType{}), l.void_},
      {CType(BoolType{}), l.char_},
      {CType(IntType{kRankChar, false}), l.uchar},
      {CType(IntType{kRankLong, true}), l.int_},
      {CType(IntType{kRankLong, false}), l.uint},
      {CType(IntType{kRankLongLong, false}), l.long_},
      {CType(FloatType{kLongDouble}), l.long_double},
      {CType(PointerType{}), l.ptr},
      {s("known"), "Ldebug_type_tag_M_C_known"},
      {s("unknown"), l.int_},  // no entry of its own: never an undefined label
      {s(std::nullopt), l.int_},
      {CType(EnumType{}), l.int_},
  };
  for (const Case& c : cases) EXPECT_EQ(ctype_debug_label(l, c.type, &tagged), c.label);
}

}  // namespace
}  // namespace cc_core::dwarf
