// The module's DWARF text: line table (when rows are given), abbreviations,
// the compile unit with its entries, and the address ranges. Every label
// carries the module's file tag, so units assembled together never clash.
#include "backend/dwarf/dwarf.hpp"

#include "backend/codegen/symbols.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/strings.hpp"
#include "cc-core/tag_map.hpp"
#include "cc-core/type_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace cc_core::dwarf {

using types::CType;
using types::TypeTag;

void write_uleb128(std::uint64_t value, std::vector<std::uint8_t>& out) {
  do {
    std::uint8_t b = value & 0x7F;
    value >>= 7;
    if (value != 0) b |= 0x80;
    out.push_back(b);
  } while (value != 0);
}

void write_sleb128(std::int64_t value, std::vector<std::uint8_t>& out) {
  for (;;) {
    const std::uint8_t b = value & 0x7F;
    value >>= 7;  // arithmetic: the sign stays
    const bool done = (value == 0 && (b & 0x40) == 0) || (value == -1 && (b & 0x40) != 0);
    out.push_back(done ? b : static_cast<std::uint8_t>(b | 0x80));
    if (done) return;
  }
}

std::string sanitize_label_text(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ' ' || c == '*' || c == '-') c = '_';
  return s;
}

std::string format_byte_list(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return {};
  std::string s = "    dc.b ";
  for (std::size_t i = 0; i < bytes.size(); ++i) s += fmt::format("{}${:02x}", i ? "," : "", bytes[i]);
  s += '\n';
  return s;
}

BaseLabels::BaseLabels(std::string module_tag)
    : tag(std::move(module_tag)),
      int_("Ldebug_type_int_" + tag),
      uint("Ldebug_type_uint_" + tag),
      char_("Ldebug_type_char_" + tag),
      uchar("Ldebug_type_uchar_" + tag),
      short_("Ldebug_type_short_" + tag),
      ushort("Ldebug_type_ushort_" + tag),
      long_("Ldebug_type_long_" + tag),
      void_("Ldebug_type_void_" + tag),
      float_("Ldebug_type_float_" + tag),
      double_("Ldebug_type_double_" + tag),
      long_double("Ldebug_type_long_double_" + tag),
      ptr("Ldebug_type_ptr_" + tag) {}

namespace {

std::string tagged_label(const std::string& module_tag, const std::string& name) {
  return "Ldebug_type_tag_" + module_tag + "_" + sanitize_label_text(name);
}

}  // namespace

std::string ctype_debug_label(const BaseLabels& l, const CType& t, const HashSet<std::string>* tagged) {
  switch (t.tag()) {
    case TypeTag::Void: return l.void_;
    case TypeTag::Bool: return l.char_;
    case TypeTag::Int: {
      const auto& i = t.as<types::IntType>();
      switch (i.rank) {
        case types::kRankChar: return i.is_signed ? l.char_ : l.uchar;
        case types::kRankShort: return i.is_signed ? l.short_ : l.ushort;
        case types::kRankLongLong: return l.long_;
        default: return i.is_signed ? l.int_ : l.uint;
      }
    }
    case TypeTag::Float: {
      std::uint8_t k = t.as<types::FloatType>().kind;
      return k == types::kFloat ? l.float_ : k == types::kDouble ? l.double_ : l.long_double;
    }
    case TypeTag::Pointer:
    case TypeTag::Function: return l.ptr;
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto* a = t.aggregate();
      if (a->tag && (!tagged || tagged->contains(*a->tag))) return tagged_label(l.tag, *a->tag);
      return l.int_;
    }
    case TypeTag::TagRef: {
      const auto& r = t.as<types::TagRefType>();
      if (tagged && tagged->contains(r.tag)) return tagged_label(l.tag, r.tag);
      return l.int_;
    }
    default: return l.int_;
  }
}

std::string ir_type_debug_label(const BaseLabels& l, IrType t) {
  switch (t) {
    case IrType::I8: return l.char_;
    case IrType::I16: return l.short_;
    case IrType::I32: return l.int_;
    case IrType::I64:
    case IrType::U64: return l.long_;
    case IrType::U8: return l.uchar;
    case IrType::U16: return l.ushort;
    case IrType::U32: return l.uint;
    case IrType::F32: return l.float_;
    case IrType::F64: return l.double_;
    case IrType::F80: return l.long_double;
    case IrType::Ptr: return l.ptr;
    case IrType::Void: return l.void_;
  }
  return l.int_;
}

namespace {

// Lines of a debug section: the writer appends, the caller names labels.
struct Writer {
  std::string out;
  std::string tag;

  void label(std::string_view l) { fmt::format_to(std::back_inserter(out), "{}:\n", l); }
  void line(std::string_view s) {
    out += "    ";
    out += s;
    out += '\n';
  }
  void asciz(std::string_view s) { fmt::format_to(std::back_inserter(out), "    .asciz \"{}\"\n", s); }
  void byte(unsigned v) { fmt::format_to(std::back_inserter(out), "    dc.b {}\n", v); }
  // Source lines are 16-bit fields; a later line keeps the largest value.
  void source_line(std::uint32_t l) {
    fmt::format_to(std::back_inserter(out), "    dc.w {}\n", std::min<std::uint32_t>(l == 0 ? 1 : l, 0xFFFF));
  }
  void ref(std::string_view target) {
    fmt::format_to(std::back_inserter(out), "    dc.l {}-Ldebug_info_start_{}\n", target, tag);
  }
  void bytes(const std::vector<std::uint8_t>& b) { out += format_byte_list(b); }
  // An expression location: its length, then the expression.
  void exprloc(const std::vector<std::uint8_t>& expr) {
    std::vector<std::uint8_t> b;
    write_uleb128(expr.size(), b);
    b.insert(b.end(), expr.begin(), expr.end());
    bytes(b);
  }
};

constexpr std::uint8_t kOpFbreg = 145;
constexpr std::uint8_t kOpBreg14 = 126;
constexpr std::uint8_t kOpPlusUconst = 35;
constexpr std::uint8_t kOpReg13 = 93;

std::vector<std::uint8_t> op_with_sleb(std::uint8_t op, std::int64_t v) {
  std::vector<std::uint8_t> e{op};
  write_sleb128(v, e);
  return e;
}

struct Abbrev {
  unsigned code;
  const char* tag;
  std::vector<const char*> attrs;
};

const std::vector<Abbrev>& abbreviations() {
  static const std::vector<Abbrev> table = {
      {1, "$11,1", {"$25,8", "$13,5", "$03,8", "$1b,8", "$11,1", "$12,1", "$10,$17"}},
      {2, "$2e,1", {"$03,8", "$3a,11", "$3b,5", "$27,25", "$3f,25", "$11,1", "$12,1", "$40,24", "$49,19"}},
      {3, "$05,0", {"$03,8", "$3a,11", "$3b,5", "$49,19", "$02,24"}},
      {4, "$24,0", {"$03,8", "$0b,11", "$3e,11"}},
      {5, "$34,0", {"$03,8", "$3a,11", "$3b,5", "$49,19", "$3f,25", "$02,24"}},
      {6, "$34,0", {"$03,8", "$3a,11", "$3b,5", "$49,19", "$02,24"}},
      {7, "$34,0", {"$03,8", "$3a,11", "$3b,5", "$49,19"}},
      {8, "$05,0", {"$03,8", "$3a,11", "$3b,5", "$49,19"}},
      {9, "$0f,0", {"$0b,11", "$49,19"}},
      {10, "$16,0", {"$03,8", "$3a,11", "$3b,5", "$49,19"}},
      {11, "$13,1", {"$03,8", "$0b,5"}},
      {12, "$0d,0", {"$03,8", "$49,19", "$38,24"}},
      {13, "$17,1", {"$03,8", "$0b,5"}},
      {14, "$04,1", {"$03,8", "$0b,11", "$49,19"}},
      {15, "$28,0", {"$03,8", "$1c,6"}},
      {16, "$0b,1", {"$11,1", "$12,1"}},
  };
  return table;
}

std::string slashed(std::string_view p) {
  std::string s(p);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

void write_line_table(Writer& w, std::string_view path, const std::vector<DebugLine>& lines) {
  const std::string& t = w.tag;
  w.out += "\n    .section .debug_line,\"\",@progbits\n";
  w.label("Ldebug_line_start_" + t);
  w.line(fmt::format("dc.l Ldebug_line_end_{0}-Ldebug_line_start_{0}-4", t));
  w.line("dc.w 4");
  w.line(fmt::format("dc.l Ldebug_line_hdr_end_{0}-Ldebug_line_hdr_start_{0}", t));
  w.label("Ldebug_line_hdr_start_" + t);
  for (const char* l : {"dc.b 2", "dc.b 1", "dc.b 1", "dc.b $fb", "dc.b 14", "dc.b 13",
                        "dc.b 0,1,1,1,1,0,0,0,1,0,0,1", "dc.b 0"})
    w.line(l);
  w.asciz(slashed(path));
  w.line("dc.b 0,0,0");
  w.line("dc.b 0");
  w.label("Ldebug_line_hdr_end_" + t);
  std::uint32_t file = 1, line = 1;
  for (const DebugLine& d : lines) {
    if (d.file != file) {
      std::vector<std::uint8_t> b{4};
      write_uleb128(d.file, b);
      w.bytes(b);
      file = d.file;
    }
    w.line("dc.b 0,5,2");
    w.line("dc.l " + d.label);
    if (d.line != line) {
      std::vector<std::uint8_t> b{3};
      write_sleb128(std::int64_t{d.line} - std::int64_t{line}, b);
      w.bytes(b);
      line = d.line;
    }
    w.line("dc.b 1");
  }
  w.line("dc.b 0,1,1");
  w.label("Ldebug_line_end_" + t);
}

void write_abbreviations(Writer& w) {
  w.out += "\n    .section .debug_abbrev,\"\",@progbits\n";
  w.label("Ldebug_abbrev_start_" + w.tag);
  for (const Abbrev& a : abbreviations()) {
    w.byte(a.code);
    w.line(std::string("dc.b ") + a.tag);
    for (const char* at : a.attrs) w.line(std::string("dc.b ") + at);
    w.line("dc.b 0,0");
  }
  w.line("dc.b 0");
}

struct BaseType {
  const std::string BaseLabels::*label;
  const char* name;
  const char* size_encoding;
};

constexpr std::array<BaseType, 12> kBaseTypes = {{
    {&BaseLabels::int_, "int", "dc.b 4,5"},
    {&BaseLabels::uint, "unsigned int", "dc.b 4,7"},
    {&BaseLabels::char_, "char", "dc.b 1,6"},
    {&BaseLabels::uchar, "unsigned char", "dc.b 1,8"},
    {&BaseLabels::short_, "short", "dc.b 2,5"},
    {&BaseLabels::ushort, "unsigned short", "dc.b 2,7"},
    // The 64-bit integers: 8 bytes, so a debugger reads the whole value.
    {&BaseLabels::long_, "long long", "dc.b 8,5"},
    {&BaseLabels::void_, "void", "dc.b 0,5"},
    {&BaseLabels::float_, "float", "dc.b 4,4"},
    {&BaseLabels::double_, "double", "dc.b 8,4"},
    {&BaseLabels::long_double, "long double", "dc.b 12,4"},
    {&BaseLabels::ptr, "void *", "dc.b 4,1"},
}};

// Whether a parameter of this type arrives in a register under `conv`,
// counting the register parameters taken so far.
bool in_register(IrCallConv conv, IrType t, unsigned& ptrs, unsigned& ints) {
  if (conv != IrCallConv::Fastcall && conv != IrCallConv::PureC) return false;
  if (t == IrType::Ptr) return ptrs < 2 ? (++ptrs, true) : false;
  switch (t) {
    case IrType::I8: case IrType::I16: case IrType::I32: case IrType::U8: case IrType::U16: case IrType::U32:
    case IrType::Void: {
      unsigned limit = conv == IrCallConv::Fastcall ? 2 : 3;
      return ints < limit ? (++ints, true) : false;
    }
    default: return false;
  }
}

std::int32_t place_in_slot(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 3;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::Void: return 4;
    default: return 0;
  }
}

std::int32_t slot_size(IrType t) {
  switch (t) {
    case IrType::F80: return 12;
    case IrType::I64: case IrType::U64: case IrType::F64: return 8;
    default: return 4;
  }
}

std::uint32_t largest_slot_alignment(const IrFunction& f) {
  std::uint32_t a = 4;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (const auto* al = std::get_if<inst::Alloca>(&i)) a = std::max(a, al->align);
  return a;
}

void write_subprogram(Writer& w, const BaseLabels& l, const DebugFunction& d) {
  const IrFunction& f = *d.function;
  const std::uint32_t fline = f.line == 0 ? 1 : f.line;
  w.byte(2);
  w.asciz(f.name);
  w.byte(1);
  w.source_line(fline);
  w.line("dc.l " + d.symbol);
  w.line("dc.l " + d.end_label);
  // Without A5 as frame pointer there is no frame base to describe.
  if (d.a5_frame) w.exprloc({kOpReg13});
  else w.exprloc({});
  w.ref(ir_type_debug_label(l, f.ret_ty));

  std::optional<HashMap<ValId, std::int32_t>> slots;
  if (d.a5_frame) slots = vmir_select::stack_slot_offsets(f);
  const bool a6_base = f.conv != IrCallConv::Interrupt && largest_slot_alignment(f) >= 5;
  const std::int32_t start = a6_base ? 0 : 8;
  std::int32_t running = 0;
  unsigned ptrs = 0, ints = 0;
  auto entry = [&](unsigned code, const std::string& name, std::uint32_t line, const std::string& type) {
    w.byte(code);
    w.asciz(name);
    w.byte(1);
    w.source_line(line);
    w.ref(type);
  };
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const IrParam& p = f.params[i];
    const std::string name = i < f.param_names.size() ? f.param_names[i] : "param";
    const std::uint32_t line = i < f.param_lines.size() && f.param_lines[i] != 0 ? f.param_lines[i] : fline;
    const std::string type = ir_type_debug_label(l, p.ty);
    if (!in_register(f.conv, p.ty, ptrs, ints)) {
      const std::int32_t off = start + running + place_in_slot(p.ty);
      running += slot_size(p.ty);
      if (!d.a5_frame) {
        entry(8, name, line, type);
        continue;
      }
      entry(3, name, line, type);
      w.exprloc(op_with_sleb(a6_base ? kOpBreg14 : kOpFbreg, off));
      continue;
    }
    std::optional<std::int32_t> off;
    if (slots)
      if (auto s = f.param_slots.find(p.id); s != f.param_slots.end())
        if (auto o = slots->find(s->second); o != slots->end()) off = o->second;
    if (off) {
      entry(3, name, line, type);
      w.exprloc(op_with_sleb(kOpFbreg, *off));
    } else {
      entry(8, name, line, type);
    }
  }
  for (const LocalVar& v : f.local_vars) {
    const std::string type = ir_type_debug_label(l, v.ty);
    std::optional<std::int32_t> off;
    if (slots && v.slot)
      if (auto o = slots->find(*v.slot); o != slots->end()) off = o->second;
    if (off) {
      entry(6, v.name, v.line, type);
      w.exprloc(op_with_sleb(kOpFbreg, static_cast<std::int16_t>(*off)));
    } else {
      entry(7, v.name, v.line, type);
    }
  }
  w.byte(0);
}

void write_global(Writer& w, const BaseLabels& l, const IrGlobal& g) {
  w.byte(5);
  w.asciz(g.name);
  w.byte(1);
  w.source_line(g.line);
  w.ref(g.size == 1 ? l.char_ : g.size == 2 ? l.short_ : g.size == 8 ? l.long_ : l.int_);
  w.line("dc.b 5,3");
  w.line("dc.l " + codegen::asm_symbol_name(g.name, false));
}

// The module's tag definitions, read back from their byte form, with every
// reference by identity turned into a reference by name (the identities
// belong to the front end's context, not to this one).
struct TagTable {
  std::vector<std::pair<std::string, CType>> sorted;  // ascending tag names
  HashSet<std::string> written;                        // tags that get an entry
  sema::TypeContext ctx;
};

TagTable load_tags(const IrModule& m, std::uint8_t fpu) {
  TagTable tt;
  tt.ctx = sema::new_type_context();
  tt.ctx.fpu_kind = fpu;
  for (const auto& [name, tag] : m.tag_types) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(tag.text.data());
    if (auto t = ast::decode_ctype_bytes(std::span<const std::uint8_t>(data, tag.text.size())))
      tt.sorted.emplace_back(name, std::move(*t));
  }
  std::sort(tt.sorted.begin(), tt.sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  HashMap<std::string, TypeTag> kinds;
  for (const auto& [name, t] : tt.sorted) kinds.insert_or_assign(name, t.tag());
  for (auto& [name, t] : tt.sorted) {
    ast::refer_to_tags_by_name(t, kinds);
    const auto* a = t.aggregate();
    const auto* e = t.get_if<types::EnumType>();
    if ((a && a->members) || (e && e->enumerators)) tt.written.insert(name);
    tt.ctx.tags.insert_or_assign(name, t);
  }
  return tt;
}

void write_tagged(Writer& w, const BaseLabels& l, const TagTable& tt, const std::string& name, const CType& t) {
  if (!tt.written.contains(name)) return;
  w.label(tagged_label(l.tag, name));
  auto member_lines = [&](const std::vector<types::Member>& members, const std::vector<std::uint32_t>* offsets) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      w.byte(12);
      w.asciz(members[i].name);
      w.ref(ctype_debug_label(l, members[i].type, &tt.written));
      std::vector<std::uint8_t> expr{kOpPlusUconst};
      write_uleb128(offsets && i < offsets->size() ? (*offsets)[i] : 0, expr);
      w.exprloc(expr);
    }
    w.byte(0);
  };
  if (t.is(TypeTag::Struct)) {
    const auto& s = t.as<types::StructType>();
    sema::StructLayout layout = sema::struct_layout(tt.ctx, *s.members, s.attrs);
    w.byte(11);
    w.asciz(name);
    w.line(fmt::format("dc.w {}", layout.size));
    member_lines(*s.members, &layout.offsets);
  } else if (t.is(TypeTag::Union)) {
    w.byte(13);
    w.asciz(name);
    w.line(fmt::format("dc.w {}", sema::type_size(tt.ctx, t)));
    member_lines(*t.as<types::UnionType>().members, nullptr);
  } else {
    w.byte(14);
    w.asciz(name);
    w.byte(4);
    w.ref(l.int_);
    for (const types::Enumerator& e : *t.as<types::EnumType>().enumerators) {
      w.byte(15);
      w.asciz(e.name);
      w.line(fmt::format("dc.l {}", e.value));
    }
    w.byte(0);
  }
}

}  // namespace

std::string emit_dwarf(const IrModule& m, std::string_view source_path, const std::vector<DebugFunction>& functions,
                       const std::vector<DebugLine>& lines, std::uint8_t fpu, const CcAmbient& ambient) {
  Writer w;
  w.tag = ir::file_tag_from_path(source_path);
  const std::string& t = w.tag;
  const BaseLabels l(t);
  const std::string path = slashed(source_path);

  // Without rows of its own the unit's line table is the one the assembler
  // makes from the .loc lines: an empty section start here anchors the
  // unit's reference to it, so a linker joining several units keeps each
  // unit pointing at its own table.
  const bool has_line_table = !lines.empty() || !functions.empty();
  if (!lines.empty()) {
    write_line_table(w, source_path, lines);
  } else if (has_line_table) {
    w.out += "\n    .section .debug_line,\"\",@progbits\n";
    w.label("Ldebug_line_start_" + t);
  }
  write_abbreviations(w);

  w.out += "\n    .section .debug_info,\"\",@progbits\n";
  w.label("Ldebug_info_start_" + t);
  w.line(fmt::format("dc.l Ldebug_info_end_{0}-Ldebug_info_start_{0}-4", t));
  w.line("dc.w 4");
  w.line("dc.l Ldebug_abbrev_start_" + t);
  w.byte(4);
  w.byte(1);
  w.asciz("da-zo m68k");
  w.line("dc.w 12 ; DW_LANG_C99");
  w.asciz(path);
  w.asciz(ambient.comp_dir ? slashed(*ambient.comp_dir) : ".");
  w.line("dc.l " + (functions.empty() ? std::string("0") : functions.front().symbol));
  w.line("dc.l " + (functions.empty() ? std::string("0") : functions.back().end_label));
  w.line(has_line_table ? "dc.l Ldebug_line_start_" + t : std::string("dc.l 0"));
  for (const BaseType& b : kBaseTypes) {
    w.label(l.*b.label);
    w.byte(4);
    w.asciz(b.name);
    w.line(b.size_encoding);
  }
  for (const DebugFunction& d : functions)
    if (d.function) write_subprogram(w, l, d);
  for (const IrGlobal& g : m.globals) write_global(w, l, g);
  const TagTable tags = load_tags(m, fpu);
  for (const auto& [name, type] : tags.sorted) write_tagged(w, l, tags, name, type);
  w.byte(0);
  w.label("Ldebug_info_end_" + t);

  w.out += "\n    .section .debug_aranges,\"\",@progbits\n";
  w.label("Ldebug_aranges_start_" + t);
  w.line(fmt::format("dc.l Ldebug_aranges_end_{0}-Ldebug_aranges_start_{0}-4", t));
  w.line("dc.w 2");
  w.line("dc.l Ldebug_info_start_" + t);
  w.byte(4);
  w.byte(0);
  w.line("dc.b 0,0,0,0");
  for (const DebugFunction& d : functions) {
    w.line("dc.l " + d.symbol);
    w.line(fmt::format("dc.l {}-{}", d.end_label, d.symbol));
  }
  w.line("dc.l 0,0");
  w.label("Ldebug_aranges_end_" + t);
  return std::move(w.out);
}

}  // namespace cc_core::dwarf
