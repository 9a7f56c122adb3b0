// Static data of file-scope objects against m68k-linux-gnu-gcc: the same
// declarations, given to both compilers, must give the same initial bytes
// and the same address entries (GCC keeps addends in .rela.data, we keep
// them in the bytes, so GCC's addends are written into its bytes first).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/static_data.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"
#include "lower_support.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace {

using namespace lower_test;
using ast::CBinaryOp;

std::string hex(const std::vector<std::uint8_t>& b) {
  std::string s;
  for (auto x : b) s += fmt::format("{:02x}", x);
  return s;
}

// One object as both sides describe it: size, bytes with addends, and the
// address entries by offset with their targets (a symbol name, "str:" and
// the string's bytes, or "clit:" and the literal object's bytes).
struct Object {
  std::uint32_t size = 0;
  std::string bytes;
  std::map<std::uint32_t, std::string> relocs;
  bool operator==(const Object&) const = default;
};

// GoogleTest prints objects through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Object& o) {
  os << "size " << o.size << " bytes " << o.bytes;
  for (auto& [k, v] : o.relocs) os << " [" << k << " " << v << "]";
  return os;
}

// GCC compiles the source to an object file, whose sections, symbols and relocations are read back
// from the text that objdump and readelf print. The objects are then cut out of their sections by
// symbol value and size, and the relocations that fall inside them are written in the form
// our_objects uses.
std::map<std::string, Object> gcc_objects(const std::string& source) {
  const test_support::TempDir dir("lower_static");
  std::string obj = dir.file("t.o").string();
  // With -fno-common a tentative definition gets a place in a numbered section; a common symbol
  // has no section number and would be skipped below. The -w option keeps GCC quiet about
  // initializers that the cases overfill or truncate on purpose.
  test_support::run_peer(
      fmt::format("m68k-linux-gnu-gcc -c -O0 -w -fno-common -std=gnu99 -o {} {} 2>&1", obj,
                  dir.write("t.c", source)));
  // Section contents.
  std::map<std::string, std::vector<std::uint8_t>> sections;
  {
    std::istringstream in(test_support::run_peer("m68k-linux-gnu-objdump -s " + obj).output);
    std::string line, cur;
    while (std::getline(in, line)) {
      if (line.rfind("Contents of section ", 0) == 0) {
        // The heading reads "Contents of section .data:", so the name starts after 20 characters,
        // and taking 21 from the length also drops the colon.
        cur = line.substr(20, line.size() - 21);
        continue;
      }
      if (cur.empty() || line.size() < 2 || line[0] != ' ') continue;
      std::size_t sp = line.find(' ', 1);
      // Four groups of eight digits with three spaces between them fill 35 columns. Stopping there
      // keeps out the text column, whose characters could pass for hex digits.
      std::string area = line.substr(sp + 1, 35);
      std::istringstream words(area);
      std::string w;
      // Bytes are appended in the order of the dump, so an index into the vector is an offset in
      // the section.
      while (words >> w)
        for (std::size_t i = 0; i + 1 < w.size(); i += 2)
          sections[cur].push_back(
              static_cast<std::uint8_t>(std::stoul(w.substr(i, 2), nullptr, 16)));
    }
  }
  // Section names by index, then symbols.
  std::map<int, std::string> section_names;
  {
    std::istringstream in(test_support::run_peer("m68k-linux-gnu-readelf -S --wide " + obj).output);
    std::string line;
    while (std::getline(in, line)) {
      auto lb = line.find('[');
      auto rb = line.find(']');
      if (lb == std::string::npos || rb == std::string::npos) continue;
      std::string num = line.substr(lb + 1, rb - lb - 1);
      std::istringstream rest(line.substr(rb + 1));
      std::string name;
      rest >> name;
      // The table's heading has "Nr" between its brackets, which is no number; the exception drops
      // that line.
      try {
        section_names[std::stoi(num)] = name;
      } catch (...) {
      }
    }
  }
  struct Sym {
    std::uint32_t value, size;
    std::string section;
  };
  std::map<std::string, Sym> syms;
  std::map<std::pair<std::string, std::uint32_t>, std::string> local_at;
  {
    std::istringstream in(test_support::run_peer("m68k-linux-gnu-readelf -s --wide " + obj).output);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string num, value, size, type, bind, vis, ndx, name;
      // Headings and rows with fewer than eight fields fail here and are passed over.
      if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
      if (type != "OBJECT") continue;
      int idx = 0;
      // Symbols without a section of their own show a word such as UND in this column, so the
      // conversion fails and they are left out.
      try {
        idx = std::stoi(ndx);
      } catch (...) {
        continue;
      }
      // The value column is hexadecimal and the size is decimal. In a relocatable file the value
      // is the symbol's offset in its section.
      Sym s{static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)),
            static_cast<std::uint32_t>(std::stoul(size)), section_names[idx]};
      syms[name] = s;
      // A relocation may name just a section and an offset; this map leads from those back to the
      // object that lies there.
      local_at[{s.section, s.value}] = name;
    }
  }
  // Relocations of each data section.
  std::map<std::string, std::vector<std::tuple<std::uint32_t, std::string, std::int64_t>>> rel;
  {
    std::istringstream in(test_support::run_peer("m68k-linux-gnu-readelf -r --wide " + obj).output);
    std::string line, cur;
    while (std::getline(in, line)) {
      if (line.rfind("Relocation section '", 0) == 0) {
        // The heading quotes the section's name after 20 characters, so the name runs from there
        // to the closing quote.
        cur = line.substr(20, line.find('\'', 20) - 20);
        cur = cur.substr(5);  // ".rela.data" -> ".data"
        continue;
      }
      // A row ends in a name, a sign and an addend, as in "arr + 8". The column heading has enough
      // words to pass this test too, and is dropped by the type check that follows.
      std::istringstream f(line);
      std::string off, info, type, symval, name, sign, add;
      if (!(f >> off >> info >> type >> symval >> name >> sign >> add)) continue;
      if (type.rfind("R_68K", 0) != 0) continue;
      // The addend is printed in hexadecimal with its sign as a separate word, so the sign is
      // applied afterwards.
      std::int64_t a = static_cast<std::int64_t>(std::stoull(add, nullptr, 16));
      if (sign == "-") a = -a;
      rel[cur].emplace_back(static_cast<std::uint32_t>(std::stoul(off, nullptr, 16)), name, a);
    }
  }
  std::map<std::string, Object> out;
  auto object_bytes = [&](const Sym& s) {
    // The buffer starts as zeros because objdump prints no contents for .bss: a zero-initialized
    // object finds no section bytes and stays all zero.
    std::vector<std::uint8_t> b(s.size, 0);
    auto it = sections.find(s.section);
    if (it != sections.end())
      for (std::uint32_t i = 0; i < s.size && s.value + i < it->second.size(); ++i)
        b[i] = it->second[s.value + i];
    return b;
  };
  for (auto& [name, s] : syms) {
    Object o;
    o.size = s.size;
    std::vector<std::uint8_t> b = object_bytes(s);
    for (auto& [off, target, addend] : rel[s.section]) {
      // An entry counts when all four of its bytes lie inside the object: one of 4 bytes at offset
      // 8 takes an entry at 8, but none at 4 or 12.
      if (off < s.value || off + 4 > s.value + s.size) continue;
      std::uint32_t at = off - s.value;
      std::string tname = target;
      std::int64_t write = addend;
      // A target that is a section name means local data, with the addend as its offset there. An
      // entry against a named object skips this branch and keeps both name and addend.
      if (section_names.end() != std::find_if(section_names.begin(), section_names.end(),
                                              [&](auto& p) { return p.second == target; })) {
        // An object that starts exactly at that offset and is a compound literal is described by
        // its bytes, since the two compilers name such literals differently.
        auto local = local_at.find({target, static_cast<std::uint32_t>(addend)});
        if (local != local_at.end() && local->second.rfind("__compound_literal", 0) == 0) {
          tname = "clit:" + hex(object_bytes(syms[local->second]));
        } else {
          // Anything else is taken as a string and read up to its first zero byte, which is left
          // out: "hi" becomes str:6869.
          std::vector<std::uint8_t> sb;
          const auto& sec = sections[target];
          for (auto i = static_cast<std::size_t>(addend); i < sec.size() && sec[i] != 0; ++i)
            sb.push_back(sec[i]);
          tname = "str:" + hex(sb);
        }
        // The offset told where GCC put the literal, which says nothing about our layout. The
        // contents now stand for the target, so the addend is dropped from the bytes.
        write = 0;
      }
      // The addend goes in with its high byte first, as our data holds it: &arr[2] on 4-byte
      // elements writes 00 00 00 08.
      for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(write) >> (24 - 8 * i));
      o.relocs[at] = tname;
    }
    o.bytes = hex(b);
    out[name] = o;
  }
  return out;
}

// Our module is brought to the same form as GCC's objects. Global symbols keep their names, while
// strings and compound literals are replaced by their contents, because their generated names have
// no match on the other side.
std::map<std::string, Object> our_objects(const IrModule& m) {
  std::map<std::string, const IrGlobal*> by_name;
  for (const auto& g : m.globals) by_name[g.name] = &g;
  std::map<std::string, Object> out;
  for (const auto& g : m.globals) {
    Object o;
    o.size = g.size;
    // A global without initial bytes counts as zeros, which is what gcc_objects gives for an
    // object in .bss.
    std::vector<std::uint8_t> b = g.init ? *g.init : std::vector<std::uint8_t>(g.size, 0);
    b.resize(g.size, 0);
    o.bytes = hex(b);
    for (const auto& r : g.relocs) {
      std::string t = r.symbol;
      if (t.rfind("__str_", 0) == 0) {
        for (const auto& s : m.strings)
          if (s.name == t) t = "str:" + hex(s.bytes);
      } else if (t.rfind("__tu_clit", 0) == 0) {
        // The literal is itself a global of this module, and the lookup relies on that. The map is
        // filled before this loop, so it does not matter whether the literal comes before or after
        // the object that points to it.
        const IrGlobal* c = by_name[t];
        t = "clit:" + hex(c->init ? *c->init : std::vector<std::uint8_t>(c->size, 0));
      }
      o.relocs[r.offset] = t;
    }
    out[g.name] = o;
  }
  return out;
}

// The same declarations are held twice, as text for GCC and as trees for our side, so that
// lowering is tested without the parser. A change to one has to be made in the other as well.
struct Case {
  const char* name;
  std::string source;
  std::vector<ast::Decl> decls;
};

IrModule lower(const std::vector<ast::Decl>& decls, DiagnosticSink& sink) {
  lower::LowerOptions o;
  o.long_double_mode = 2;
  return lower::lower_translation_unit("t.c", decls, {}, o, sink);
}

// Lowers the trees, compiles the text and compares the two sets of objects by name, in both
// directions.
void compare(const Case& c) {
  SCOPED_TRACE(c.name);
  DiagnosticSink sink;
  IrModule m = lower(c.decls, sink);
  // Warnings count as failures too; a case that expects one has to do its own comparison, as the
  // test of tentative arrays does.
  for (const auto& d : sink.records) ADD_FAILURE() << "unexpected diagnostic: " << d.message;
  auto ours = our_objects(m);
  auto theirs = gcc_objects(c.source);
  // With an empty set the loop below would compare nothing and pass.
  ASSERT_FALSE(theirs.empty()) << "gcc produced no objects";
  for (auto& [name, obj] : theirs) {
    // GCC's literals have no global of the same name here; they are compared through the pointers
    // that lead to them, as "clit:" targets.
    if (name.rfind("__compound_literal", 0) == 0) continue;
    auto it = ours.find(name);
    ASSERT_NE(it, ours.end()) << "no global " << name;
    EXPECT_EQ(it->second, obj) << "global " << name;
  }
  // The reverse check finds globals that we emit and GCC does not. Names beginning with __tu_ are
  // generated by our lowering and have no counterpart.
  for (auto& [name, obj] : ours)
    if (name.rfind("__tu_", 0) != 0) {
      EXPECT_TRUE(theirs.contains(name)) << "gcc has no " << name;
    }
  // With this variable set, GCC's objects are printed, which helps when writing the expected data
  // of a new case.
  if (std::getenv("LOWER_TEST_VERBOSE"))
    for (auto& [name, obj] : theirs) std::cerr << name << ": " << obj << "\n";
}

std::vector<ast::Decl> decls(std::initializer_list<ast::Decl> l) {
  return std::vector<ast::Decl>(l);
}

// Each value depends on doing the arithmetic in the right type. (0u - 1) / 2 is 0x7FFFFFFF only as
// unsigned, since a signed -1 / 2 is 0; 2147483647 + 1 wraps to 0x80000000; 300 as unsigned char
// is 0x2c. A _Bool compares with zero and does not cut to an integer, so 0.5 gives 1.
TEST(LowerStaticData, ScalarsAndIntegerConstantsMatchGcc) {
  Case c{
      "scalars",
      "short s = -2; long l = 0x12345678L; char c = 'a'; unsigned char uc = 300;\n"
      "long w1 = (0u - 1) / 2; long w2 = -1u >> 1;\n"
      "unsigned long long w3 = 0xFFFFFFFFFFFFFFFFull >> 1; long w4 = 2147483647 + 1;\n"
      "long long ll = -3; _Bool b1 = 5; _Bool b2 = 0.5; _Bool b3 = 0.0;\n"
      "signed char sc = (signed char)200; long sz = sizeof(long long) * 3;\n",
      decls({var_decl("s", t_short(), neg(lit(2))),
             var_decl("l", t_long(), lit(0x12345678, t_long())), var_decl("c", t_char(), ch('a')),
             var_decl("uc", t_uchar(), lit(300)),
             var_decl("w1", t_long(),
                      bin(CBinaryOp::Div, bin(CBinaryOp::Sub, lit(0, t_uint()), lit(1)), lit(2))),
             var_decl("w2", t_long(), bin(CBinaryOp::Shr, neg(lit(1, t_uint())), lit(1))),
             var_decl("w3", t_ullong(), bin(CBinaryOp::Shr, lit(-1, t_ullong()), lit(1))),
             var_decl("w4", t_long(), bin(CBinaryOp::Add, lit(2147483647), lit(1))),
             var_decl("ll", t_llong(), neg(lit(3))), var_decl("b1", bool_type(), lit(5)),
             var_decl("b2", bool_type(), flt(0.5)), var_decl("b3", bool_type(), flt(0.0)),
             var_decl("sc", int_type(kRankChar, true), cast(int_type(kRankChar, true), lit(200))),
             var_decl("sz", t_long(),
                      bin(CBinaryOp::Mul,
                          ast::make_expr(ast::SizeofExpr{type_ref(t_llong())}, {1, 1, 0}), lit(3)))})};
  compare(c);
}

// Covers rounding and the edges of the formats: 0.1 is rounded to float, -0.0 must keep its sign
// bit, 'a' becomes 97.0, and 1 / 3.0 is done in double. The last value is the smallest positive
// double, a subnormal there but a normal number in the wider exponent range of the m68k long
// double.
TEST(LowerStaticData, FloatingFormatsMatchGcc) {
  Case c{"floats",
         "float f = 1; double d = (float)1.5; double nz = -0.0; long double x = 1.0;\n"
         "long double y = -2.5; float g[] = {'a', 2}; double h = 1 / 3.0; float q = 0.1;\n"
         "long double big = 1e300; long double tiny = 4.9406564584124654e-324;\n",
         decls({var_decl("f", float_type(kFloat), lit(1)),
                var_decl("d", float_type(kDouble), cast(float_type(kFloat), flt(1.5))),
                var_decl("nz", float_type(kDouble), neg(flt(0.0))),
                var_decl("x", float_type(kLongDouble), flt(1.0)),
                var_decl("y", float_type(kLongDouble), neg(flt(2.5))),
                var_decl("g", t_arr(float_type(kFloat), std::nullopt), braces({ch('a'), lit(2)})),
                var_decl("h", float_type(kDouble), bin(CBinaryOp::Div, lit(1), flt(3.0))),
                var_decl("q", float_type(kFloat), flt(0.1)),
                var_decl("big", float_type(kLongDouble), flt(1e300)),
                var_decl("tiny", float_type(kLongDouble), flt(4.9406564584124654e-324))})};
  compare(c);
}

// After a designator the next plain item goes on from there: a5 puts 1 at index 5 and 2 at 6, so
// it has 7 elements and 28 bytes. In mix the range fills 1 and 2 and the 4 lands at index 3, which
// gives {1, 3, 3, 4, 2}. The third item for b2 has no element and is dropped.
TEST(LowerStaticData, ArraysDesignatorsAndRangesMatchGcc) {
  Case c{
      "arrays",
      "long a[] = {1, 2, 3}; long a4[4] = {1, 2}; long b2[2] = {1, 2, 3};\n"
      "long a5[] = {[5] = 1, 2}; long r[] = {[0 ... 3] = 7}; long q[8] = {[2 ... 4] = 9};\n"
      "long mix[] = {1, [4] = 2, [1 ... 2] = 3, 4}; short m2[2][3] = {{1, 2}, {3}};\n",
      decls({var_decl("a", t_arr(t_long(), std::nullopt), braces({lit(1), lit(2), lit(3)})),
             var_decl("a4", t_arr(t_long(), 4), braces({lit(1), lit(2)})),
             var_decl("b2", t_arr(t_long(), 2), braces({lit(1), lit(2), lit(3)})),
             var_decl("a5", t_arr(t_long(), std::nullopt), braces({Item({at(5)}, lit(1)), lit(2)})),
             var_decl("r", t_arr(t_long(), std::nullopt), braces({Item({range(0, 3)}, lit(7))})),
             var_decl("q", t_arr(t_long(), 8), braces({Item({range(2, 4)}, lit(9))})),
             var_decl("mix", t_arr(t_long(), std::nullopt),
                      braces({lit(1), Item({at(4)}, lit(2)), Item({range(1, 2)}, lit(3)), lit(4)})),
             var_decl("m2", t_arr(t_arr(t_short(), 3), 2),
                      braces({braces({lit(1), lit(2)}), braces({lit(3)})}))})};
  compare(c);
}

// In sd the item after .b goes to c, and a stays zero. In ps four bare numbers fill two structs,
// with the inner braces left out.
TEST(LowerStaticData, StructsUnionsAndBitFieldsMatchGcc) {
  CType p = t_struct("P", {member("x", t_short()), member("y", t_short())});
  CType ab =
      t_struct(std::nullopt, {member("a", t_long()), member("b", t_long()), member("c", t_long())});
  CType u = t_union(std::nullopt, {member("c", t_char()), member("i", t_long())});
  // Fields are laid from the top bit down. The 9 is cut to 3 bits and leaves 001, 3 is 00011, and
  // -2 in 7 bits is 1111110, so the first two bytes are 23 fc.
  CType bf =
      t_struct("B", {member("a", t_uint(), 3), member("b", t_uint(), 5), member("c", t_int(), 7)});
  // N refers to P by its tag alone; ps, the first declaration of the case, carries the type that
  // defines P.
  CType nest = t_struct(
      "N", {member("k", t_char()), member("p", struct_ref("P")), member("s", t_arr(t_char(), 3))});
  Case c{
      "structs",
      "struct P { short x, y; } ps[] = {1, 2, 3, 4};\n"
      "struct { long a, b, c; } sd = { .b = 1, 2 };\n"
      "union { char c; long i; } un = { 5 };\n"
      "struct B { unsigned a : 3; unsigned b : 5; int c : 7; } bf = { 9, 3, -2 };\n"
      "struct N { char k; struct P p; char s[3]; } nn = { 1, { .y = 7 }, \"ab\" };\n"
      "struct P pd[3] = { [1].y = 5, [2] = { 8 } };\n",
      decls(
          {var_decl("ps", t_arr(p, std::nullopt), braces({lit(1), lit(2), lit(3), lit(4)})),
           var_decl("sd", ab, braces({Item({field("b")}, lit(1)), lit(2)})),
           var_decl("un", u, braces({lit(5)})),
           var_decl("bf", bf, braces({lit(9), lit(3), neg(lit(2))})),
           var_decl("nn", nest, braces({lit(1), braces({Item({field("y")}, lit(7))}), str("ab")})),
           var_decl(
               "pd", t_arr(struct_ref("P"), 3),
               braces({Item({at(1), field("y")}, lit(5)), Item({at(2)}, braces({lit(8)}))}))})};
  compare(c);
}

// Numbers and characters straight in the slots of structs and arrays, with
// slots narrower and wider than the number, a union before them and a _Bool
// among them.
TEST(LowerStaticData, NumbersInAggregateSlotsMatchGcc) {
  // With no inner braces, six items fill one Q: 'z', 5, the three bytes 1, 2 and 300 (cut to 2c),
  // then -1. The other three start qs[1], and 'q' lands in its u[0].
  CType q = t_struct("Q", {member("c", t_char()), member("w", t_llong()),
                           member("u", t_arr(t_uchar(), 3)), member("s", t_short())});
  // A union takes a single item, for its first member, so of {5, 6, 2} the 5 goes to u.c, 6 to t,
  // and 2 to the _Bool, which stores 1.
  CType su = t_struct("SU", {member("u", t_union(std::nullopt, {member("c", t_char()),
                                                                member("i", t_long())})),
                             member("t", t_char()), member("b", bool_type())});
  // In sh the braced 70000 fills one slot of the first row as 70000 - 65536 = 4464 and leaves the
  // other zero; the bare 'b' and 3 then fill the second row. In ub, 256 is cut to 00 and 0x1ff to
  // ff.
  Case c{
      "numbers",
      "struct Q { char c; long long w; unsigned char u[3]; short s; } qs[2] =\n"
      "  { 'z', 5, 1, 2, 300, -1, 65, -7, 'q' };\n"
      "struct SU { union { char c; long i; } u; char t; _Bool b; } su = { 5, 6, 2 };\n"
      "unsigned char ub[] = {256, 'a', 0x1ff}; long long ll[3] = {1, 0x7fffffff};\n"
      "_Bool bb[3] = {2, 0, 'x'}; short sh[2][2] = {{70000}, 'b', 3};\n",
      decls({var_decl("qs", t_arr(q, 2),
                      braces({ch('z'), lit(5), lit(1), lit(2), lit(300), neg(lit(1)), lit(65),
                              neg(lit(7)), ch('q')})),
             var_decl("su", su, braces({lit(5), lit(6), lit(2)})),
             var_decl("ub", t_arr(t_uchar(), std::nullopt), braces({lit(256), ch('a'), lit(0x1ff)})),
             var_decl("ll", t_arr(t_llong(), 3), braces({lit(1), lit(0x7fffffff)})),
             var_decl("bb", t_arr(bool_type(), 3), braces({lit(2), lit(0), ch('x')})),
             var_decl("sh", t_arr(t_arr(t_short(), 2), 2),
                      braces({braces({lit(70000)}), ch('b'), lit(3)}))})};
  compare(c);
}

// The size a check asks for is that of the bytes the data would hold, and
// the literals met on the way are made all the same.
TEST(LowerStaticData, SizeForACheckIsThatOfTheData) {
  sema::TypeContext ctx = sema::new_type_context();
  struct SizeCase {
    const char* text;
    Expr e;
    CType t;
  };
  std::vector<SizeCase> cases;
  cases.push_back({"int 5", lit(5), t_int()});
  cases.push_back({"char 'a'", ch('a'), t_char()});
  cases.push_back({"unsigned char 300", lit(300), t_uchar()});
  cases.push_back({"long long 7", lit(7), t_llong()});
  cases.push_back({"_Bool 2", lit(2), bool_type()});
  cases.push_back({"float 1", lit(1), float_type(kFloat)});
  cases.push_back({"long double 1", lit(1), float_type(kLongDouble)});
  // Division by zero is no constant, so this case tests that both functions refuse the same
  // initializer.
  cases.push_back({"int 1 / 0", bin(CBinaryOp::Div, lit(1), lit(0)), t_int()});
  // The size comes from the literal with its closing zero: "abc" takes 4 bytes.
  cases.push_back({"char[] \"abc\"", str("abc"), t_arr(t_char(), std::nullopt)});
  cases.push_back({"char * \"hi\"", str("hi"), pointer_to(t_char())});
  cases.push_back({"short[] {1, 2, 3}", braces({lit(1), lit(2), lit(3)}),
                   t_arr(t_short(), std::nullopt)});
  cases.push_back({"char *[] {\"x\", \"yz\"}", braces({str("x"), str("yz")}),
                   t_arr(pointer_to(t_char()), std::nullopt)});
  for (const auto& c : cases) {
    // Each function gets a sink of its own that starts empty, so what the two leave behind can be
    // compared.
    std::vector<StringLiteral> strings_a, strings_b;
    std::vector<IrGlobal> globals_a, globals_b;
    std::uint32_t counter_a = 0, counter_b = 0;
    lower::StaticSink a{&strings_a, &globals_a, "t", &counter_a};
    lower::StaticSink b{&strings_b, &globals_b, "t", &counter_b};
    auto data = lower::build_static_data(c.e, c.t, ctx, a);
    auto size = lower::static_data_size(c.e, c.t, ctx, b);
    // The sizes can be compared only where both functions gave a result, so agreement on that is
    // checked first.
    ASSERT_EQ(data.has_value(), size.has_value()) << c.text;
    if (data) {
      EXPECT_EQ(data->bytes.size(), *size) << c.text;
    }
    EXPECT_EQ(strings_a.size(), strings_b.size()) << c.text;
    EXPECT_EQ(globals_a.size(), globals_b.size()) << c.text;
    // The counter numbers the generated literals; if the two functions moved it differently, later
    // names would depend on which of them had run.
    EXPECT_EQ(counter_a, counter_b) << c.text;
  }
}

// An initializer refused after some of its items made a string literal or
// a compound literal leaves the literals, the globals and the counter as
// they stood before it; the same items without the refused one make them.
TEST(LowerStaticData, RefusedInitializerLeavesTheLiteralsAsTheyStood) {
  sema::TypeContext ctx = sema::new_type_context();
  const CType array = t_arr(pointer_to(t_char()), std::nullopt);
  // A compound literal of type char[1], which becomes a global when its address is used as an
  // array item.
  auto one_char = [](std::int64_t v) { return braces({lit(v)}, t_arr(t_char(), 1)); };
  // The item 1 / 0 stands last in each refused list, so the items before it have made their
  // literals by the time the initializer fails.
  auto refusing = [] { return bin(CBinaryOp::Div, lit(1), lit(0)); };
  struct RefusedCase {
    const char* text;
    Expr accepted, refused;
    std::size_t strings, globals;  // what the accepted items make
  };
  std::vector<RefusedCase> cases;
  cases.push_back({"{\"x\"}", braces({str("x")}), braces({str("x"), refusing()}), 1, 0});
  cases.push_back({"{(char[]){1}}", braces({one_char(1)}), braces({one_char(1), refusing()}), 0, 1});
  cases.push_back({"{\"y\", (char[]){2}, \"z\"}", braces({str("y"), one_char(2), str("z")}),
                   braces({str("y"), one_char(2), str("z"), refusing()}), 2, 1});
  for (const auto& c : cases) {
    // The accepted list runs as well, to show that its items do make literals; otherwise the
    // unchanged counts of the refused list would prove nothing.
    for (const bool refused : {false, true}) {
      // The sink starts with one string, one global and a counter of 1, so an undo that emptied
      // the lists, instead of cutting them back to where they stood, would be noticed.
      std::vector<StringLiteral> strings{{"__str_t_0", {'a', 0}, 1}};
      std::vector<IrGlobal> globals(1);
      globals[0].name = "kept";
      std::uint32_t counter = 1;
      lower::StaticSink sink{&strings, &globals, "t", &counter};
      const auto data = lower::build_static_data(refused ? c.refused : c.accepted, array, ctx, sink);
      EXPECT_EQ(data.has_value(), !refused) << c.text;
      EXPECT_EQ(strings.size(), 1 + (refused ? 0 : c.strings)) << c.text;
      EXPECT_EQ(strings[0].name, "__str_t_0") << c.text;
      EXPECT_EQ(globals.size(), 1 + (refused ? 0 : c.globals)) << c.text;
      EXPECT_EQ(globals[0].name, "kept") << c.text;
      // The counter moves with the compound literals and not with the strings: the third case
      // makes two strings and one literal, and ends at 2.
      EXPECT_EQ(counter, 1 + (refused ? 0 : c.globals)) << c.text;
    }
  }
}

TEST(LowerStaticData, StringsAndAddressesMatchGcc) {
  // The long takes 4 bytes, so s starts at offset 4, and both &t.s[2] and t.s + 2 come to t with
  // addend 6.
  CType t = t_struct("T", {member("x", t_long()), member("s", t_arr(t_char(), 8))});
  // Addends count in the pointer's element size: arr + 3 is 12, &arr[3] - 1 is 12 - 4 = 8, and
  // after the cast to char * the + 1 is a single byte. The pointer made from 0x1234 is plain data
  // without an address entry. s1 has room for 3 characters, so "abcd" loses its last one and the
  // closing zero.
  Case c{"addresses",
         "char s1[3] = \"abcd\"; char s2[6] = \"ab\"; char s3[] = \"ab\";\n"
         "char *p = \"hi\"; const char *tab[] = {\"x\", \"yz\"};\n"
         "long arr[10]; long x1, y1; long *pa = &arr[2]; long *pb = arr + 3;\n"
         "char *pc = (char *)&arr + 1; long *r2[] = {&x1, 0, &y1};\n"
         "struct T { long x; char s[8]; } t; char *ps = &t.s[2]; char *pt = t.s + 2;\n"
         "long *pq = (long *)0x1234; long *pm = &arr[3] - 1; long fa = (long)arr;\n"
         "long *cp = &(long){5}; long *ca = (long[]){1, 2, 3};\n",
         decls({var_decl("s1", t_arr(t_char(), 3), str("abcd")),
                var_decl("s2", t_arr(t_char(), 6), str("ab")),
                var_decl("s3", t_arr(t_char(), std::nullopt), str("ab")),
                var_decl("p", t_ptr(t_char()), str("hi")),
                var_decl("tab", t_arr(t_const_ptr(t_char()), std::nullopt),
                         braces({str("x"), str("yz")})),
                var_decl("arr", t_arr(t_long(), 10)),
                var_decl("x1", t_long()),
                var_decl("y1", t_long()),
                var_decl("pa", t_ptr(t_long()), addr(index(var("arr"), lit(2)))),
                var_decl("pb", t_ptr(t_long()), bin(CBinaryOp::Add, var("arr"), lit(3))),
                var_decl("pc", t_ptr(t_char()),
                         bin(CBinaryOp::Add, cast(t_ptr(t_char()), addr(var("arr"))), lit(1))),
                var_decl("r2", t_arr(t_ptr(t_long()), std::nullopt),
                         braces({addr(var("x1")), lit(0), addr(var("y1"))})),
                var_decl("t", t),
                var_decl("ps", t_ptr(t_char()), addr(index(dot(var("t"), "s"), lit(2)))),
                var_decl("pt", t_ptr(t_char()), bin(CBinaryOp::Add, dot(var("t"), "s"), lit(2))),
                var_decl("pq", t_ptr(t_long()), cast(t_ptr(t_long()), lit(0x1234))),
                var_decl("pm", t_ptr(t_long()),
                         bin(CBinaryOp::Sub, addr(index(var("arr"), lit(3))), lit(1))),
                var_decl("fa", t_long(), cast(t_long(), var("arr"))),
                var_decl("cp", t_ptr(t_long()), addr(braces({lit(5)}, t_long()))),
                var_decl("ca", t_ptr(t_long()),
                         braces({lit(1), lit(2), lit(3)}, t_arr(t_long(), std::nullopt)))})};
  compare(c);
}

// Named constants are used after conversion to their own type: cc holds 44, so ccv is 44 and not
// 300. An array without a bound is settled at the end of the unit: tent2 takes 4 elements from its
// later declaration, while tent gets one element and a warning.
TEST(LowerStaticData, NamedConstantsTentativeArraysMatchGcc) {
  Case c{"named",
         "enum E { A = 5, B }; long e = B; const char cc = 300; long ccv = cc;\n"
         "const long n = 7; long nn2 = n * 2; const double dv = 2.5; double dd = dv;\n"
         "long tent[]; long tent2[]; long tent2[4];\n",
         {}};
  // The enum tag is declared by hand ahead of its use, with the values that the C text gives: A is
  // 5, so B is 6.
  EnumType en;
  en.tag = "E";
  en.enumerators = std::vector<Enumerator>{{"A", 5}, {"B", 6}};
  ast::Decl tag;
  tag.file = "t.c";
  tag.line = 1;
  tag.kind = ast::TagDecl{type_ref(CType(en))};
  c.decls.push_back(std::move(tag));
  c.decls.push_back(var_decl("e", t_long(), var("B")));
  c.decls.push_back(const_decl("cc", t_char(), lit(300)));
  c.decls.push_back(var_decl("ccv", t_long(), var("cc")));
  c.decls.push_back(const_decl("n", t_long(), lit(7)));
  c.decls.push_back(var_decl("nn2", t_long(), bin(CBinaryOp::Mul, var("n"), lit(2))));
  c.decls.push_back(const_decl("dv", float_type(kDouble), flt(2.5)));
  c.decls.push_back(var_decl("dd", float_type(kDouble), var("dv")));
  c.decls.push_back(
      var_decl("tent", t_arr(t_long(), std::nullopt), std::nullopt, StorageClass::None, 3));
  c.decls.push_back(
      var_decl("tent2", t_arr(t_long(), std::nullopt), std::nullopt, StorageClass::None, 3));
  c.decls.push_back(var_decl("tent2", t_arr(t_long(), 4), std::nullopt, StorageClass::None, 3));
  SCOPED_TRACE(c.name);
  // compare would fail on the expected warning, so the lowering and the comparison are written out
  // here.
  DiagnosticSink sink;
  IrModule m = lower(c.decls, sink);
  // Exactly one record: tent2 must not be reported, since a later declaration completes it.
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "array 'tent' assumed to have one element");
  EXPECT_EQ(sink.records[0].severity, Severity::Warning);
  EXPECT_EQ(sink.records[0].line, 3u);
  auto ours = our_objects(m);
  for (auto& [name, obj] : gcc_objects(c.source)) {
    auto it = ours.find(name);
    ASSERT_NE(it, ours.end()) << "no global " << name;
    EXPECT_EQ(it->second, obj) << "global " << name;
  }
}

// The value of a variable that is not const is no constant even when its initializer is known, as
// with a0. Adding 0 to p0 still reads p0, and a member of sv is read as well; only &a0 is an
// address constant. Each object has its own line number, by which the reports are told apart.
TEST(LowerStaticData, VariablesThatAreNotAddressesAreNotConstant) {
  std::vector<ast::Decl> d =
      decls({var_decl("a0", t_long(), lit(1)), var_decl("p0", t_ptr(t_long())),
             var_decl("sv", t_struct("S", {member("m", t_long())})),
             var_decl("nb", t_long(), var("a0"), StorageClass::None, 4),
             var_decl("pq", t_ptr(t_long()), var("p0"), StorageClass::None, 5),
             var_decl("pz", t_ptr(t_long()), bin(CBinaryOp::Add, var("p0"), lit(0)),
                      StorageClass::None, 6),
             var_decl("sm", t_long(), dot(var("sv"), "m"), StorageClass::None, 7),
             var_decl("ok", t_ptr(t_long()), addr(var("a0")), StorageClass::None, 8)});
  DiagnosticSink sink;
  IrModule m = lower(d, sink);
  std::vector<std::uint32_t> lines;
  for (const auto& r : sink.records) {
    EXPECT_EQ(r.message, "initializer element is not constant (C99 §6.6p6)");
    lines.push_back(r.line);
  }
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{4, 5, 6, 7}));
  for (const auto& g : m.globals) {
    // A refused object stays in the module as a global without initial bytes, so references to its
    // name still have a target.
    if (g.name == "nb" || g.name == "pq" || g.name == "pz" || g.name == "sm") {
      EXPECT_FALSE(g.init) << g.name;
    }
    if (g.name == "ok") {
      ASSERT_EQ(g.relocs.size(), 1u);
      EXPECT_EQ(g.relocs[0].symbol, "a0");
    }
  }
}

// Initializers the data cannot hold are refused, never written as zero: a
// NaN payload, a distance between two objects, a built-in misused; and an
// address distance is still no integer constant expression.
TEST(LowerStaticData, FloatingBuiltinsAndAddressDistancesRefused) {
  struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"double n = __builtin_nan(\"1\");", "initializer element is not constant"},
      {"double x = __builtin_inf(1);", "initializer element is not constant"},
      {"float y = __builtin_nanf(0);", "initializer element is not constant"},
      {"long a[4], b[4]; int d = &a[2] - &b[0];", "initializer element is not constant"},
      {"long a[4]; int v[&a[2] - &a[0]];", "variably modified 'v' at file scope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    DiagnosticSink sink;
    auto tokens = lex::lex_text(c.source, "t.c", sink);
    ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
    lower::LowerOptions o;
    o.long_double_mode = 2;
    // The error may come from parsing or from lowering. Lowering is skipped after a parse error,
    // and the count below asks for exactly one report in total.
    if (sink.error_count == 0) lower::lower_translation_unit("t.c", tu.items, tu.functions, o, sink);
    ASSERT_EQ(sink.error_count, 1u) << diagnostic_lines(sink);
    // The rows hold just part of the message, so the place in the standard that the full text may
    // cite is not compared.
    EXPECT_NE(sink.records[0].message.find(c.message), std::string::npos)
        << sink.records[0].message;
  }
}

// Data cases: a C file lowered through the parser; the expected text is our
// module data, and every object is also compared with GCC's.
std::string run_case(const test_support::GoldenCase& c) {
  DiagnosticSink sink;
  auto tokens = lex::lex_text(c.input, "t.c", sink);
  ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  std::string out;
  // After a parse error the result is the diagnostic lines alone, which lets a data case expect
  // errors too.
  if (sink.error_count == 0) {
    lower::LowerOptions o;
    o.long_double_mode = 2;
    IrModule m = lower::lower_translation_unit("t.c", tu.items, tu.functions, o, sink);
    // Functions in a data file are not compared with GCC, but their IR must still verify.
    for (const auto& f : m.functions)
      for (const auto& msg : ir_verify::verify_ir(f)) ADD_FAILURE() << msg;
    out = lower::dump_module_data(m);
    auto ours = our_objects(m);
    // Every GCC object needs an equal one here, whatever the expected text says, so a wrong
    // expected file cannot hide a difference between the compilers.
    for (auto& [name, obj] : gcc_objects(c.input)) {
      if (name.rfind("__compound_literal", 0) == 0) continue;
      auto it = ours.find(name);
      // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
      // function that returns a string; the loop also goes on to report the other objects.
      if (it == ours.end())
        ADD_FAILURE() << c.name << ": no global " << name;
      else if (!(it->second == obj))
        ADD_FAILURE() << c.name << ": global " << name << "\n  ours " << it->second << "\n  gcc  "
                      << obj;
    }
  }
  return diagnostic_lines(sink) + out;
}

KZ_GOLDEN_SUITE(LowerStaticVsGcc, KZ_TEST_DATA_DIR "/lower_static", ".c", run_case);

}  // namespace
