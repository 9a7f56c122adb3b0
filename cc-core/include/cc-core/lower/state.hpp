// The per-function lowering state: the function builder, the unit-wide
// facts the function sees, and the bookkeeping that statement, declaration
// and expression lowering share; and the pre-scans run over a body before
// it is lowered.
#pragma once

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/ir/builder.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/lower/sema_support.hpp"

namespace cc_core::lower {

// The run-time dimensions of a variable-length array (outermost first) and
// the byte size of its innermost element. For a pointer to a variably
// modified type the dimensions are those of the array it points to. A
// pointer level below the first array level is a level of `dims` of its
// own (its entry unused), listed in `pointer_levels`: `int (**pp)[n]` has
// the levels (pointer, n), `int (*a[3])[n]` the levels (3, pointer, n).
struct VlaInfo {
  std::vector<IrOperand> dims;
  std::uint32_t element_size = 0;
  IrOperand total = IrOperand::c(0);  // the object's byte size (0 for a pointer)
  bool is_pointer = false;
  std::vector<std::uint32_t> pointer_levels;  // in increasing order
  // Objects of the type have a run-time size, `total` (a variable level
  // stands above every pointer level).
  bool runtime_size = false;
};

// One open block scope: what its bindings displaced, and the stack pointer
// saved at its entry when it declares variable-length arrays.
struct VlaScope {
  // By the name numbers of the maps they restore.
  // Most scopes bind a few names: their undo entries are kept in place.
  boost::container::small_vector<std::pair<NameId, std::optional<ValId>>, 4> locals_undo;
  std::vector<std::pair<NameId, std::optional<VlaInfo>>> vla_undo;
  std::vector<std::pair<NameId, std::optional<VlaInfo>>> typedef_undo;
  std::optional<ValId> saved_sp;
};

// A set of one function's values. Values are numbered densely from 0, so
// membership is one byte read by number; the room for the first values is
// taken at once.
class ValueSet {
 public:
  bool contains(ValId v) const { return v < marks_.size() && marks_[v] != 0; }
  void insert(ValId v) {
    if (v >= marks_.size()) marks_.resize(std::max<std::size_t>(2 * marks_.size(), v + 64), 0);
    marks_[v] = 1;
    marked_ = std::max<std::size_t>(marked_, v + 1);
  }
  void erase(ValId v) {
    if (v < marks_.size()) marks_[v] = 0;
  }
  // Empty again, with the room it had: only the marks up to the highest
  // value ever inserted are cleared, so a set a body never used (or a
  // small body after a large one) costs nothing here.
  void clear() {
    std::fill(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(marked_),
              std::uint8_t{0});
    marked_ = 0;
  }

 private:
  std::vector<std::uint8_t> marks_;
  std::size_t marked_ = 0;  // no mark at or past this
};

struct SourceSpan {
  std::uint32_t line = 0, column = 0, length = 0;
  bool operator==(const SourceSpan&) const = default;
};

// What the bodies of one unit have learnt about its globals so far. The
// globals list only grows while the bodies are lowered, so each fact is
// brought up to date from where it stopped instead of from the start: a
// unit of many functions with static locals stays linear.
struct GlobalsSeen {
  // The names of the globals made before the body being lowered began,
  // and of the static locals it has made since.
  HashSet<std::string> names;
  std::size_t named = 0;  // globals whose names are in `names`
  std::uint32_t compound_literals = 0;
  std::size_t counted = 0;  // globals looked at for `compound_literals`
};

// The file a local declaration was written in: its own, or the unit's
// when it names none.
inline const std::string& decl_file(const ast::LocalDecl& d, const std::string& unit_file) {
  return d.file.empty() ? unit_file : d.file.str();
}

struct LowerState {
  LowerState() = default;
  explicit LowerState(FunctionBuilder builder) : b(std::move(builder)) {}

  FunctionBuilder b;
  // The entry block's lists with their room, kept back from the last body
  // handed out for the next one to grow in (see keep_entry_room).
  std::vector<IrInst> spare_insts;
  std::vector<std::uint32_t> spare_lines;
  IndexMap<ValId, IrType> spare_value_types;
  // The builder's value types came back from `spare_value_types` with the
  // room of the last body: they need no room made for the first numbers.
  bool value_types_have_room = false;
  std::string fn_name;
  std::uint32_t named_arg_bytes = 0;
  std::optional<IrOperand> sret;
  bool small_aggregate_return = false;
  std::uint32_t small_aggregate_size = 0;

  sema::FunctionContext* fctx = nullptr;
  DiagnosticSink* sink = nullptr;
  std::string file;
  // The tag string literals and static data of the unit are named with,
  // worked out from `file` whenever the file changes.
  std::string unit_tag;
  std::vector<StringLiteral>* strings = nullptr;
  std::vector<IrGlobal>* globals = nullptr;
  // The unit's record of `globals` (shared by every body of the unit), or
  // one of this state's own when it was made without one.
  GlobalsSeen* seen = nullptr;
  std::unique_ptr<GlobalsSeen> own_seen;
  const HashMap<std::string, std::uint32_t>* init_sizes = nullptr;

  // Keyed by the unit's name numbers (the table of `fctx->names`).
  NameMap<ValId> locals;
  // Keyed by numbers of their own table, made on the first entry: most
  // bodies declare nothing variably modified.
  NameMap<VlaInfo> vla_info;
  NameMap<VlaInfo> vla_typedefs;
  // The stacks of open scopes keep room for a few levels in place: most
  // bodies nest no deeper, and then opening a scope costs no allocation.
  boost::container::small_vector<VlaScope, 4> vla_scopes;
  // The statement that opened each scope of `vla_scopes` (null for a
  // statement expression), and, made on the first forward goto that needs
  // it, the statements that enclose each label, outermost first.
  boost::container::small_vector<const void*, 8> scope_owners;
  std::optional<HashMap<std::string, std::vector<const void*>>> label_owner_paths;
  std::vector<std::uint32_t> scope_path;
  std::uint32_t next_scope_id = 0;
  // The builder's object scope outside each open scope. Scopes inside a
  // statement expression keep the scope around it: the expression's value
  // may be an object of its block, read after the block has closed.
  boost::container::small_vector<std::uint32_t, 8> outer_alloca_scopes;
  std::size_t live_vla_count = 0;
  // The stack pointer before each live variably modified declaration, by
  // its place among them (none for those that allocate nothing): a goto
  // back over such declarations of its own scope gives their space back.
  std::vector<std::optional<ValId>> vla_sp_marks;
  boost::container::small_vector<std::size_t, 8> saved_live_vla_counts;
  // The definition being lowered, and the use count of each identifier of
  // its parameter bounds and body, counted when first asked for (only the
  // memmove distinct-objects test asks; see use_counts).
  const ast::FunctionDef* def = nullptr;
  std::optional<NameMap<std::uint64_t>> prescan_use_counts;

  std::vector<BlockId> break_targets;
  std::vector<std::size_t> break_vla_depths;
  std::vector<BlockId> continue_targets;
  std::vector<std::size_t> continue_vla_depths;
  // Per enclosing switch: the landing block of each of its case label chains
  // and its default label, keyed by the label's statement.
  std::vector<HashMap<const ast::Stmt*, BlockId>> case_maps;
  std::vector<std::optional<BlockId>> switch_defaults;
  std::vector<std::size_t> switch_stmt_expr_depths;
  std::size_t stmt_expr_depth = 0;
  HashMap<std::string, BlockId> label_blocks;
  // The labels whose block the lowering has entered: lowering the same
  // label again (an expression lowered twice) starts a fresh block.
  HashSet<std::string> placed_labels;
  // The labels whose address the body takes (`&&name`), each once, in the
  // order first met: the arms of the computed-goto dispatch.
  std::vector<std::string> label_addresses;
  HashMap<std::string, std::size_t> label_vla_counts;
  std::vector<SourceSpan> vla_jump_gotos;
  HashMap<std::string, std::vector<std::uint32_t>> label_scope_paths;
  std::optional<ValId> indirect_goto_slot;
  std::optional<BlockId> indirect_goto_block;

  ValueSet possibly_odd;
  ValueSet known_even;
  bool deref_member_address = false;
};

// What a check that drops each body once it is lowered passes from one
// body to the next: the last body's state, which the next one starts
// again from in place, so that neither the state nor its containers are
// made and freed once per body.
struct BodyRoom {
  std::optional<LowerState> state;
};

// A state for one function: the builder named and typed, the unit's facts
// taken in, everything else empty. `seen` is the unit's record of
// `globals`; without one the state keeps its own.
LowerState new_lower_state(std::string name, IrType ret_ty, sema::FunctionContext& fctx,
                           DiagnosticSink& sink, std::string_view file,
                           std::vector<StringLiteral>& strings, std::vector<IrGlobal>& globals,
                           const HashMap<std::string, std::uint32_t>& init_sizes,
                           GlobalsSeen* seen = nullptr);
// The state of `room` started again as new_lower_state would make it (made
// on the first call), keeping the room of its containers.
LowerState& restart_lower_state(BodyRoom& room, std::string_view name, IrType ret_ty,
                                sema::FunctionContext& fctx, DiagnosticSink& sink,
                                std::string_view file, std::vector<StringLiteral>& strings,
                                std::vector<IrGlobal>& globals,
                                const HashMap<std::string, std::uint32_t>& init_sizes,
                                GlobalsSeen* seen);

// Before the builder's blocks leave for the function: the entry block's
// lists and the value types are handed out at their own length and the
// containers with their room stay in `st` for the next body started again
// in it. The entry block keeps its lists while the builder still has
// instructions to place in it.
void keep_entry_room(LowerState& st);

// The number of compound-literal globals in `globals` (which only grows
// while the unit's bodies are lowered), counted on from where it was last
// asked.
std::uint32_t compound_literals_so_far(GlobalsSeen& seen, const std::vector<IrGlobal>& globals);

// The label scan: one new block per label of the body (statement
// expressions inside expression statements included); a second label of
// the same name is reported and keeps the first one's block.
void collect_labels(LowerState& st, const ast::FunctionDef& def);
void collect_labels_in_expr(LowerState& st, const ast::Expr& e);

// Identifier use counts: every identifier expression the statement or the
// expression holds (declarators' sizes and initializers, case values and
// asm operands included) adds one to its name's count.
// Also lists, when asked, the labels whose address the statement takes,
// each once, in the order first met.
void count_uses_in_stmt(NameMap<std::uint64_t>& counts, const ast::Stmt& s,
                        std::vector<std::string>* label_addresses = nullptr);
void count_uses_in_expr(NameMap<std::uint64_t>& counts, const ast::Expr& e);
// The walk of the counts over a definition's parameter bounds and body
// without the counting: the labels whose address the body takes, and every
// identifier numbered in the unit's table as counting numbers it.
void collect_label_addresses(LowerState& st, const ast::FunctionDef& def);
// The use counts of `st.def`, counted on the first call.
const NameMap<std::uint64_t>& use_counts(LowerState& st);

// The state of the scan that finds where variable-length arrays come into
// scope.
struct PrescanState {
  sema::TypeContext types;
  struct Scope {
    std::vector<std::pair<std::string, std::uint8_t>> undo;  // kind 2: no previous binding
    std::size_t vla_list_len = 0;
    std::size_t count = 0;
  };
  std::vector<Scope> scopes;
  HashMap<std::string, std::uint8_t> names;
  std::vector<std::pair<std::uint32_t, std::size_t>> vla_list;  // (scope number, ordinal)
};

// Declares a block's declarations in the scan's context and answers how
// many of them are variable-length arrays.
// Opens a scan scope (and a type scope) for a block.
void push_prescan_scope(PrescanState& st);
std::size_t prescan_block_declarations(PrescanState& st, const std::vector<ast::LocalDecl>& decls);
void pop_prescan_scope(PrescanState& st);

// The byte size an automatic array without a bound takes from its
// initializer: (largest element position + 1) times the element size, a
// designator range counting up to its upper end; a string literal gives its
// length with the terminator. None when nothing can be derived.
std::optional<std::uint32_t> automatic_array_size(const ast::Expr& init, const types::CType& array,
                                                  const sema::TypeContext& ctx);
// The same for a brace list's items (a compound literal's).
std::optional<std::uint32_t> brace_array_size(std::span<const ast::InitItem> items,
                                              const types::CType& array,
                                              const sema::TypeContext& ctx);

}  // namespace cc_core::lower

namespace cc_core::lower {

// The symbol of a block-scope static: "__tu_s", the length of the function
// name, "_", the function name, then the open scope ids joined by "_" ("0"
// when none), the declaration's line and the declared name, each after a
// "_". The length makes the function name unambiguous and a C name never
// starts with a digit, so different declarations never share a symbol.
std::string static_local_symbol(const std::string& function,
                                const std::vector<std::uint32_t>& scope_path, std::uint32_t line,
                                const std::string& name);

// Binds a local name to a value, keeping the previous binding in the
// innermost scope's undo list (unless that scope is the body's own block).
void bind_local(LowerState& st, Name name, ValId v);
// Whether the one open scope is the body's outermost block: its bindings
// last as long as the body, and the next body starts without them, so
// none is kept to be put back.
bool in_body_block(const LowerState& st);

// A block-scope static object: a module global of its own (made once per
// symbol), known to the type context by its symbol, with the name bound to
// the global's address.
void lower_static_local(LowerState& st, const ast::LocalDecl& d);

}  // namespace cc_core::lower
