// Table tests of the type system: each case file lists types written in a
// small prefix notation, one per line, and the expected file shows each
// type's printed form, size, alignment, IR type and, for structures, every
// member's offset and bit-field placement. Directive lines set context
// options, declare typedefs and tags, compare types and look up members.
//
// Notation: char schar uchar short ushort int uint long ulong llong ullong
// bool float double ldouble void; `ptr[.pc.pv.r.sc.sv] T`; `arr N T` and
// `arr ? T`; `vla T`; `fn ( T name, ..., ... ) T` (`fnk` unprototyped);
// `struct|union [tag] [{ T [name] [: W] [aligned N] [packed] ; ... }]
// [packed] [cap N] [aligned N]`; `enum [tag] [{ A = 1 , B }]`; `ref tag N`
// for a TagRef; any other word is a typedef name.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "cc-core/ir/types.hpp"
#include "cc-core/type_context.hpp"
#include "cc-core/type_table.hpp"
#include "cc-core/types.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::types;

struct Reader {
  std::vector<std::string> toks;
  std::size_t pos = 0;
  std::string error;

  // Punctuation makes a token by itself, so "x:3;" needs no spaces and gives x, :, 3 and ;. A dot
  // and a question mark do not split, which keeps "ptr.pc.r" and "..." whole and means that "?"
  // must be set off by spaces.
  explicit Reader(const std::string& line) {
    std::string cur;
    auto flush = [&] {
      if (!cur.empty()) toks.push_back(cur);
      cur.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      // The cast matters because isspace is undefined for a negative char.
      if (std::isspace(static_cast<unsigned char>(c))) {
        flush();
      } else if (std::string_view("{};:,()=|").find(c) != std::string_view::npos) {
        flush();
        toks.emplace_back(1, c);
      } else {
        cur += c;
      }
    }
    flush();
  }
  bool done() const { return pos >= toks.size(); }
  const std::string& peek() const {
    // A static empty string gives the returned reference something to point at once the tokens run
    // out.
    static const std::string kEnd;
    return done() ? kEnd : toks[pos];
  }
  // Past the end this returns an empty string and leaves pos alone, so loops that wait for a
  // closing token must test done() themselves.
  std::string next() { return done() ? std::string() : toks[pos++]; }
  bool accept(const std::string& t) {
    if (peek() != t) return false;
    ++pos;
    return true;
  }
  void fail(const std::string& what) {
    // Later errors are mostly consequences of the first, so only that one is stored. pos already
    // points past any token that was consumed before the failure.
    if (error.empty()) error = what + " at token " + std::to_string(pos);
  }
  std::uint64_t number() {
    std::string t = next();
    try {
      // stoull throws on an empty or non-numeric token and on overflow. The catch turns each of
      // these into a parse error, and the 0 lets the caller continue.
      return std::stoull(t);
    } catch (...) {
      fail("number expected");
      return 0;
    }
  }

  // Looks at the first character only, so keywords such as "packed" pass too. Callers that want a
  // name exclude those words themselves.
  bool is_ident(const std::string& t) const {
    return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
  }

  void aggregate_attrs(AggregateAttrs& a) {
    for (;;) {
      if (accept("packed"))
        a.packed = true;
      else if (accept("cap"))
        a.cap = static_cast<std::uint32_t>(number());
      else if (accept("aligned"))
        a.aligned = static_cast<std::uint32_t>(number());
      else
        return;
    }
  }

  // Consumes one complete type and leaves pos on the token after it. The scalar words are tried
  // first, then the constructors, and a typedef name is the last resort.
  CType type() {
    std::string t = next();
    static const std::vector<std::pair<std::string, CType>> scalars = {
        {"char", int_type(kRankChar, true)},       {"schar", int_type(kRankChar, true)},
        {"uchar", int_type(kRankChar, false)},     {"short", int_type(kRankShort, true)},
        {"ushort", int_type(kRankShort, false)},   {"int", int_type(kRankInt, true)},
        {"uint", int_type(kRankInt, false)},       {"long", int_type(kRankLong, true)},
        {"ulong", int_type(kRankLong, false)},     {"llong", int_type(kRankLongLong, true)},
        {"ullong", int_type(kRankLongLong, false)}, {"bool", bool_type()},
        {"float", float_type(kFloat)},             {"double", float_type(kDouble)},
        {"ldouble", float_type(kLongDouble)},      {"void", void_type()},
        {"cfloat", CType(ComplexType{kFloat})},    {"cdouble", CType(ComplexType{kDouble})},
        {"placeholder", CType(PlaceholderType{})},
    };
    for (const auto& [name, ty] : scalars)
      if (t == name) return ty;
    // This is a prefix test, so any word starting with "ptr" is read as a pointer and cannot serve
    // as a typedef name. For "ptr.pc.r" the flags are ".pc.r", which split into an empty piece,
    // "pc" and "r"; the empty one is skipped.
    if (t.rfind("ptr", 0) == 0) {
      PointerType p;
      std::string flags = t.substr(3);
      std::stringstream ss(flags);
      std::string f;
      while (std::getline(ss, f, '.')) {
        if (f.empty()) continue;
        if (f == "pc") p.pointee_const = true;
        else if (f == "pv") p.pointee_volatile = true;
        else if (f == "r") p.restrict = true;
        else if (f == "sc") p.self_const = true;
        else if (f == "sv") p.self_volatile = true;
        else fail("bad pointer flag " + f);
      }
      *p.pointee = type();
      return CType(std::move(p));
    }
    if (t == "arr") {
      std::optional<std::uint64_t> len;
      // The length stands before the element type in the text, so it is read in a statement of its
      // own. Argument evaluation order would not guarantee that.
      if (!accept("?")) len = number();
      return array_of(type(), len);
    }
    if (t == "vla") {
      VlaType v;
      *v.element = type();
      return CType(std::move(v));
    }
    if (t == "fn" || t == "fnk") {
      FunctionType f;
      f.prototyped = t == "fn";
      if (!accept("(")) fail("( expected");
      while (!accept(")")) {
        // Without this check a missing ")" would loop forever, since accept() keeps failing at the
        // end of the line.
        if (done()) {
          fail(") expected");
          break;
        }
        if (accept("...")) {
          f.variadic = true;
          continue;
        }
        if (accept(",")) continue;
        Param p;
        p.type = type();
        // In "fn ( int a , ptr char ) int" the first parameter is named a, and the second keeps an
        // empty name because ")" follows its type.
        if (peek() != "," && peek() != ")") p.name = next();
        f.params.push_back(std::move(p));
      }
      *f.ret = type();
      return CType(std::move(f));
    }
    if (t == "struct" || t == "union") {
      AggregateBody body;
      // An attribute word directly after the keyword is left for aggregate_attrs, so it cannot be
      // used as a tag.
      if (is_ident(peek()) && peek() != "packed" && peek() != "cap" && peek() != "aligned")
        body.tag = next();
      if (accept("{")) {
        // Sets the member list even when the braces are empty, which keeps "struct S { }" distinct
        // from "struct S", where the list stays unset.
        body.members.emplace();
        while (!accept("}")) {
          if (done()) {
            fail("} expected");
            break;
          }
          Member m;
          // If the member type is itself a struct or union, this call also takes the attributes
          // right after its "}". A member attribute must then follow the member's name.
          m.type = type();
          if (is_ident(peek()) && peek() != "aligned" && peek() != "packed") m.name = next();
          if (accept(":")) m.bit_width = number();
          for (;;) {
            if (accept("aligned"))
              m.attrs.aligned = static_cast<std::uint32_t>(number());
            else if (accept("packed"))
              m.attrs.packed = true;
            else
              break;
          }
          // A missing semicolon is recorded and the loop goes on. It still ends, because type()
          // takes at least one token per round until the line is used up.
          if (!accept(";")) fail("; expected");
          body.members->push_back(std::move(m));
        }
      }
      aggregate_attrs(body.attrs);
      if (t == "struct") return CType(StructType{std::move(body)});
      return CType(UnionType{std::move(body)});
    }
    if (t == "enum") {
      EnumType e;
      if (is_ident(peek())) e.tag = next();
      if (accept("{")) {
        e.enumerators.emplace();
        // Holds the value of the next enumerator: "{ A = 5 , B }" gives A 5 and B 6.
        std::int64_t v = 0;
        while (!accept("}")) {
          if (done()) {
            fail("} expected");
            break;
          }
          if (accept(",")) continue;
          Enumerator en;
          en.name = next();
          if (accept("=")) v = std::stoll(next());
          en.value = v++;
          e.enumerators->push_back(en);
        }
      }
      return CType(std::move(e));
    }
    if (t == "ref") {
      TagRefType r;
      r.tag = next();
      r.identity = number();
      return CType(std::move(r));
    }
    // The name is not looked up here, so a misspelled keyword also becomes a typedef name.
    if (is_ident(t)) return typedef_name(t);
    fail("type expected, got '" + t + "'");
    return void_type();
  }
};

// Shared by the layout listing and @member, so both show a bit-field in the same form, ending for
// example in "@4 shift 3 width 5 signed".
std::string placement_text(const BitFieldPlacement& p) {
  return std::string(ir::type_name(p.container)) + "@" + std::to_string(p.container_offset) +
         " shift " + std::to_string(p.shift) + " width " + std::to_string(p.width) +
         (p.is_signed ? " signed" : " unsigned");
}

void describe(const sema::TypeContext& ctx, const CType& t, std::string& out) {
  out += "  " + format_type(t) + "  size " + std::to_string(sema::type_size(ctx, t)) + " align " +
         std::to_string(sema::type_align(ctx, t)) + " ir " +
         std::string(ir::type_name(sema::ir_type_of(ctx, t))) + "\n";
  // Resolving first gives typedefs and tag references to a structure their member lines as well.
  // The copy must stay alive, as ms refers into it. Unions and structures without a member list
  // get the summary line only.
  CType r = sema::resolve_type(ctx, t);
  if (!r.is(TypeTag::Struct) || !r.aggregate()->members) return;
  const auto& ms = *r.aggregate()->members;
  // offsets and bitfields are indexed in step with ms; a bitfields entry is set only where there
  // is a placement to print.
  auto lay = sema::struct_layout(ctx, ms, r.aggregate()->attrs);
  for (std::size_t i = 0; i < ms.size(); ++i) {
    out += "    " + (ms[i].name.empty() ? std::string("<unnamed>") : ms[i].name) + " @" +
           std::to_string(lay.offsets[i]);
    if (lay.bitfields[i]) out += "  " + placement_text(*lay.bitfields[i]);
    out += "\n";
  }
}

std::string run_case(const test_support::GoldenCase& c) {
  sema::TypeContext ctx = sema::new_type_context();
  // Every compared pair is also entered in one table: its handles must be
  // equal exactly when the types are.
  TypeTable table;
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    // Blank and comment lines are copied through unparsed, so the expected file keeps the layout
    // of the case file.
    if (line.empty() || line[0] == '#') {
      out += line + "\n";
      continue;
    }
    out += line + "\n";
    Reader r(line);
    std::string result;
    if (r.accept("@fpu")) {
      ctx.fpu_kind = static_cast<std::uint8_t>(r.number());
    } else if (r.accept("@short_enums")) {
      ctx.short_enums = static_cast<std::uint8_t>(r.number());
    } else if (r.accept("@short_int")) {
      ctx.short_int = static_cast<std::uint8_t>(r.number());
    } else if (r.accept("@typedef")) {
      std::string name = r.next();
      bool is_const = r.accept("const");
      CType t = r.type();
      sema::declare_typedef(ctx, name, t, is_const, false);
      // Reads the type back from the context, so the output shows what was stored under the name
      // and not just what was parsed.
      result = "  " + name + " = " + format_type(ctx.typedefs.find(name)->second.type) + "\n";
    } else if (r.accept("@register")) {
      sema::register_type_tags(ctx, r.type());
    } else if (r.accept("@push")) {
      sema::push_type_scope(ctx);
    } else if (r.accept("@pop")) {
      sema::pop_type_scope(ctx);
    } else if (r.accept("@eq")) {
      CType a = r.type();
      if (!r.accept("|")) r.fail("| expected");
      CType b = r.type();
      const bool equal = CType::eq(a, b);
      result = equal ? "  equal\n" : "  not equal\n";
      // Because the table lives as long as the case, handles are also tested with types from
      // earlier pairs present. The extra line appears only on a mismatch.
      if ((table.intern(a) == table.intern(b)) != equal) result += "  HANDLES DISAGREE\n";
    } else if (r.accept("@member")) {
      CType t = r.type();
      std::string name = r.next();
      auto found = sema::lookup_member(ctx, sema::resolve_type(ctx, t), name);
      if (!found) {
        result = "  not found\n";
      } else {
        result = "  " + format_type(found->first.type) + " @" + std::to_string(found->second);
        if (found->first.placement) result += "  " + placement_text(*found->first.placement);
        result += "\n";
      }
    } else if (r.accept("@resolve")) {
      result = "  " + format_type(sema::resolve_type(ctx, r.type())) + "\n";
    } else {
      // Only an error-free type is described, since a failed parse may have put void or 0 in place
      // of real parts.
      CType t = r.type();
      if (r.error.empty()) describe(ctx, t, result);
    }
    if (!r.done() && r.error.empty()) r.fail("trailing tokens");
    out += r.error.empty() ? result : "  ERROR " + r.error + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(TypesLayout, KZ_TEST_DATA_DIR "/types", ".types", run_case);

}  // namespace
