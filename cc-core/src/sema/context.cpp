// The built-in function tables and the semantic context of a unit: the
// file scope of its top-level declarations and the module-wide name sets
// the lowering consults.
#include <array>
#include <utility>

#include "cc-core/sema.hpp"
#include "sema/sema_internal.hpp"

namespace cc_core::sema {

using namespace types;

// Scans the table for an exact match and returns an owned copy of the library name. A name missing
// from the table gives nullopt, so "__builtin_strncat" has a return type in builtin_return_type
// but no library name here. Typer::call looks the result up in scope, so that a declared library
// function supplies the call's type.
std::optional<std::string> builtin_library_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNames{{
      {"__builtin_memset", "memset"},
      {"__builtin_memcpy", "memcpy"},
      {"__builtin_memmove", "memmove"},
      {"__builtin_memcmp", "memcmp"},
      {"__builtin_strlen", "strlen"},
      {"__builtin_strcmp", "strcmp"},
      {"__builtin_strncmp", "strncmp"},
      {"__builtin_strcpy", "strcpy"},
      {"__builtin_strncpy", "strncpy"},
      {"__builtin_strcat", "strcat"},
      {"__builtin_strchr", "strchr"},
  }};
  for (const auto& [builtin, lib] : kNames) {
    if (builtin == name) return std::string(lib);
  }
  return std::nullopt;
}

// The flag in each entry is true for the nan names and false for the inf and huge_val names, so
// "__builtin_nanf" gives {kFloat, true}. The kind alone decides the return type in
// builtin_return_type.
std::optional<FloatingBuiltin> floating_builtin(std::string_view name) {
  struct Entry {
    std::string_view name;
    FloatingBuiltin value;
  };
  static constexpr std::array<Entry, 9> kTable{{
      {"__builtin_inf", {kDouble, false}},
      {"__builtin_inff", {kFloat, false}},
      {"__builtin_infl", {kLongDouble, false}},
      {"__builtin_huge_val", {kDouble, false}},
      {"__builtin_huge_valf", {kFloat, false}},
      {"__builtin_huge_vall", {kLongDouble, false}},
      {"__builtin_nan", {kDouble, true}},
      {"__builtin_nanf", {kFloat, true}},
      {"__builtin_nanl", {kLongDouble, true}},
  }};
  for (const auto& e : kTable)
    if (e.name == name) return e.value;
  return std::nullopt;
}

// Typer::call asks this when neither the library function nor the builtin itself is declared in
// scope. A name without an answer here, such as "__builtin_memcmp", goes on to the ordinary callee
// path, where an undeclared callee types as void and call_result_type turns that into int.
std::optional<CType> builtin_return_type(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kVoidPointer{
      "__builtin_memset", "__builtin_memcpy",        "__builtin_memmove",       "__builtin_memchr",
      "__builtin_alloca", "__builtin_frame_address", "__builtin_return_address"};
  static constexpr std::array<std::string_view, 8> kCharPointer{
      "__builtin_strcpy", "__builtin_strncpy", "__builtin_strcat", "__builtin_strncat",
      "__builtin_strchr", "__builtin_strrchr", "__builtin_strstr", "__builtin_strdup"};
  for (std::string_view n : kVoidPointer) {
    if (n == name) return detail::plain_pointer(void_type());
  }
  for (std::string_view n : kCharPointer) {
    if (n == name) return detail::plain_pointer(int_type(kRankChar, true));
  }
  if (name == "__builtin_strlen" || name == "__builtin_object_size")
    return int_type(kRankLong, false);
  if (name == "__builtin_bswap16") return int_type(kRankShort, false);
  if (name == "__builtin_bswap32") return int_type(kRankInt, false);
  if (name == "__builtin_bswap64") return int_type(kRankLongLong, false);
  // The remaining answers reuse the floating table and drop its flag: "__builtin_inff" and
  // "__builtin_nanf" both return float.
  if (auto k = floating_builtin(name)) return float_type(k->kind);
  return std::nullopt;
}

namespace {

// Digits and `$` may continue a word but not start one, which lets collect_asm_names consume `$12`
// or `4f` as a whole word and then drop it.
bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ident_char(char c) {
  return ident_start(c) || (c >= '0' && c <= '9') || c == '$';
}

// Every identifier of a top-level assembly text, and the same without its
// leading underscores (C names as the assembler spells them).
void collect_asm_names(const std::string& text, HashSet<std::string>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    // The text is not parsed as instructions, so mnemonics and register names are collected along
    // with symbols; the set may hold more than the C names.
    if (!ident_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && ident_char(text[i])) ++i;
    if (!ident_start(text[start])) continue;  // a number or a `$` word
    std::string word = text.substr(start, i - start);
    // For "__foo" the first other character is at 2, so both "foo" and "__foo" are inserted. A
    // word made of underscores alone gives npos and is inserted just as it stands.
    std::size_t bare = word.find_first_not_of('_');
    if (bare != std::string::npos && bare > 0) out.insert(word.substr(bare));
    // The move comes last because the substr above still reads the word.
    out.insert(std::move(word));
  }
}

}  // namespace

// The type context arrives by value and becomes part of the result, while the items are only read.
// Scopes are filled first, then one pass over the items collects the name sets.
SemaContext new_sema_context(TypeContext types, const std::vector<ast::Decl>& items,
                             CType type_slot, bool caller_flag) {
  SemaContext sc;
  sc.names = scope::new_scopes(types.names);
  scope::declare_file_items(sc.names, types, items);
  // These names count as not returning even when the unit never declares them with the attribute;
  // the loop below adds the ones that carry it.
  for (const char* n : {"exit", "abort", "_exit", "quick_exit", "__builtin_unreachable"})
    sc.noreturn_names.insert(n);
  for (const char* n : {"setjmp", "_setjmp", "sigsetjmp"}) sc.returns_twice_names.insert(n);

  for (const ast::Decl& item : items) {
    if (const auto* v = std::get_if<ast::VarDecl>(&item.kind)) {
      if (v->attrs().noreturn) sc.noreturn_names.insert(v->name.str());
      if (v->attrs().returns_twice) sc.returns_twice_names.insert(v->name.str());
      if (v->attrs().weak) sc.weak_alias_names.insert(v->name.str());
      // The type is resolved so that an object declared through a typedef of a function type is
      // recognised as a function and kept out. `int x;` enters the set, `extern int x;` does not.
      if (!v->attrs().weak && v->storage != StorageClass::Extern && v->storage != StorageClass::Typedef &&
          !resolve_type(types, v->type).is(TypeTag::Function))
        sc.defined_objects.insert(v->name.str());
    } else if (const auto* a = std::get_if<ast::AsmDecl>(&item.kind)) {
      collect_asm_names(a->text, sc.asm_names);
      sc.has_toplevel_asm = true;
    } else if (const auto* al = std::get_if<ast::AliasDecl>(&item.kind)) {
      sc.weak_alias_names.insert(al->name());
      // Both ends of an alias enter the weak set, but only the alias name itself joins the
      // assembly names.
      sc.weak_alias_names.insert(al->target());
      sc.asm_names.insert(al->name());
    } else if (const auto* r = std::get_if<ast::RegcallDecl>(&item.kind)) {
      // When a function is declared twice, the registers of the later declaration replace the
      // earlier ones.
      sc.regcall_map.insert_or_assign(r->function(), r->registers());
    }
  }
  // The context is moved only now because the loop above still resolves types through it.
  sc.types = std::move(types);
  sc.type_slot = std::move(type_slot);
  sc.caller_flag = caller_flag;
  return sc;
}

SemaContext new_sema_context_default(TypeContext types, const std::vector<ast::Decl>& items,
                                     CType type_slot) {
  return new_sema_context(std::move(types), items, std::move(type_slot), false);
}

}  // namespace cc_core::sema
