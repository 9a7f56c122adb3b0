// Lowering of a whole translation unit: the file-scope checks, the unit-wide
// tables every function body reads, calling conventions, function bodies
// and the module's globals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/lower/sema_support.hpp"
#include "cc-core/type_context.hpp"

namespace cc_core::lower {

struct GlobalsSeen;  // cc-core/lower/state.hpp
struct BodyRoom;     // cc-core/lower/state.hpp

using sema::TypeContext;
using types::CType;

// Lowers one unit after parsing. Reports through the sink and always
// returns; a unit whose sink holds errors afterwards has failed. When the
// first pass of file-scope checks fails, the module has only its name.
// Without `keep_bodies` (a check that wants only the diagnostics) each
// function is lowered, reported on and dropped, so the module keeps no
// functions and a unit's IR is never all held at once; nor does it get the
// calling-convention facts (`fastcall_functions`, `register_signatures`),
// which code generation alone reads. `names`, when given,
// is the unit's name table (ast::TranslationUnit::names): every context of
// the lowering numbers names in it, so the numbers the tree carries are
// used as they stand instead of hashing the spellings again. `node_types`,
// when given, is the unit's type table (ast::TranslationUnit::types): the
// bodies' typing notes each node's type in the node, as a handle of it.
// Without it the types are kept beside the tree, which is then left as it
// was.
IrModule lower_translation_unit(const std::string& file, const std::vector<ast::Decl>& decls,
                                const std::vector<ast::FunctionDef>& functions,
                                const LowerOptions& options, DiagnosticSink& sink,
                                bool keep_bodies = true,
                                std::shared_ptr<NameTable> names = nullptr,
                                std::shared_ptr<types::TypeTable> node_types = nullptr);
// The unit lowered as above from its own tree, with its name and type
// tables. With `keep_bodies` each function's body and parameters are let go
// as soon as the function is lowered (nothing reads them again), so that
// the tree and the IR are never both held whole; the declarations and the
// functions' other fields stay.
IrModule lower_translation_unit(const std::string& file, ast::TranslationUnit& unit,
                                const LowerOptions& options, DiagnosticSink& sink,
                                bool keep_bodies = true);

// ---- file-scope checks ------------------------------------------------------

// Tags whose definitions have been seen: "struct S" style keys and the
// identities of aggregate definitions. A block sees what the blocks around
// it saw and forgets what it added when it closes: while a Scope is open
// each change is written down, and closing the Scope takes its changes
// back, so a block costs what it changes rather than the size of the sets.
class CompleteTags {
 public:
  bool has_key(const std::string& key) const { return keys_.contains(key); }
  bool has_id(std::uint64_t id) const { return ids_.contains(id); }
  void add_key(std::string key);
  void remove_key(const std::string& key);
  void add_id(std::uint64_t id);

  class Scope {
   public:
    explicit Scope(CompleteTags& tags) : tags_(tags), mark_(tags.changes_.size()) { ++tags.open_; }
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CompleteTags& tags_;
    std::size_t mark_;
  };

 private:
  enum class Change : std::uint8_t { KeyAdded, KeyRemoved, IdAdded };
  struct Undo {
    Change change;
    std::uint64_t id = 0;
    std::string key;
  };
  HashSet<std::string> keys_;
  HashSet<std::uint64_t> ids_;
  std::vector<Undo> changes_;
  std::size_t open_ = 0;
};

std::optional<std::string> check_type_members(const CType& t, TypeContext& ctx,
                                              CompleteTags& tags);
std::optional<std::string> first_type_error_in_expr(const ast::Expr& e, TypeContext& ctx,
                                                    CompleteTags& tags);
// Declares, in the innermost scope of `ctx`, the tags that the type names
// inside `e` define (a compound literal, a cast, sizeof), as a declaration
// declares its own.
void declare_tags_in_expr(const ast::Expr& e, TypeContext& ctx);
bool check_type_and_report(const std::string& file, std::uint32_t line, const CType& t,
                           TypeContext& ctx, CompleteTags& tags, DiagnosticSink& sink);
bool check_expression_types(const std::string& file, const ast::Expr& e, TypeContext& ctx,
                            CompleteTags& tags, DiagnosticSink& sink);
bool check_body_types(const std::string& file, const ast::Stmt& body, TypeContext& ctx,
                      CompleteTags& tags, DiagnosticSink& sink);
void mark_complete_tags(const CType& t, const TypeContext& ctx, CompleteTags& tags);
// The first member, of the structures and unions a type defines, whose type
// is a variable-length array or an array of them; and the error that
// refuses it.
const types::Member* first_run_time_sized_member(const TypeContext& ctx, const CType& root);
std::string run_time_sized_member_error(const types::Member& m);
// Objects are smaller than this: sizes and differences stay in a signed
// 32-bit address range.
inline constexpr std::uint64_t kObjectSizeLimit = 2147483648ull;
// The size in bytes of an array type (saturating at 2^64 - 1); none for VLAs.
std::optional<std::uint64_t> array_byte_size(const CType& t, const TypeContext& ctx);
bool has_negative_bound(const CType& t, const TypeContext& ctx);
// An array type whose size check_array_sizes refuses: such an object is
// given no storage worth the name and its initializer is not expanded.
bool refused_array_size(const CType& t, const TypeContext& ctx);
void check_array_sizes(const CType& t, const TypeContext& ctx, const std::string& file,
                       std::uint32_t line, const std::string& name, DiagnosticSink& sink,
                       HashSet<std::string>& visited);
bool check_dimension_signs(const std::vector<ast::Expr>& bounds, const TypeContext& ctx,
                           const std::string& file, const std::string& name,
                           DiagnosticSink& sink);
bool types_compatible_deep(const CType& a, const CType& b, const TypeContext& ctx, int depth);

// ---- file-scope objects ------------------------------------------------------

// The value a const object's initializer gives it, in the object's type.
std::optional<sema::NamedConstant> named_constant_value(const CType& t, const ast::Expr& init,
                                                        const TypeContext& ctx);
std::optional<CType> decayed_pointer_type(const CType& t, const TypeContext& ctx);
// The two types as the pointers their values become, when both are
// pointers to object types that are not compatible; none otherwise (also
// when either points to void or to a function).
std::optional<std::pair<CType, CType>> incompatible_pointer_pair(const CType& a, const CType& b,
                                                                 const TypeContext& ctx);

// ---- conventions -------------------------------------------------------------

// The IR type each parameter of a function type is passed as: complex,
// struct and union values of 1, 2 or 3 to 4 bytes as I8, I16 or I32, larger
// ones as Ptr (by address), everything else as its own IR type. A pointer
// to a function gives its pointee's list; any other type an empty one.
std::vector<IrType> param_ir_types(const CType& t, const TypeContext& ctx);
// The register-passed argument list of a function type: param_ir_types.
inline std::vector<IrType> register_param_types(const CType& t, const TypeContext& ctx) {
  return param_ir_types(t, ctx);
}
// The fixed argument types of the eleven library built-ins.
std::optional<std::vector<IrType>> builtin_param_types(const std::string& name);
// The convention a function type is called with.
IrCallConv effective_convention(std::uint8_t conv_mark, bool variadic, IrCallConv default_conv);

// A function definition's body lowered into its IR function, which is
// appended to `functions`. Without `fctx.keep_ir` the body is lowered for
// its diagnostics alone and no function is made. `room`, when given, passes the body's state
// on to the next body lowered with it, which starts it again: the state's
// containers keep their room and the unit's facts (the file's tag) are
// not made again for every body.
void lower_function_body(const ast::FunctionDef& def, sema::FunctionContext& fctx,
                         DiagnosticSink& sink, const std::string& file,
                         std::vector<StringLiteral>& strings, std::vector<IrGlobal>& globals,
                         const HashMap<std::string, std::uint32_t>& init_sizes,
                         std::vector<IrFunction>& functions, GlobalsSeen* seen = nullptr,
                         BodyRoom* room = nullptr);

// The module's data as text: globals with their sizes, flags, initial bytes
// and address entries, then the string literals.
std::string dump_module_data(const IrModule& m);

}  // namespace cc_core::lower
