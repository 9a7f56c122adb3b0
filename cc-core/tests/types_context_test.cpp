// The type context: tag identities across scopes, undo of every scoped map,
// declared object sizes, typedef qualifiers and type notation details.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cc-core/type_context.hpp"
#include "cc-core/types.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::types;
namespace sema = cc_core::sema;

CType struct_def(const std::string& tag, std::vector<std::pair<std::string, CType>> members) {
  StructType s;
  s.tag = tag;
  s.members.emplace();
  for (auto& [n, t] : members) {
    Member m;
    m.name = n;
    m.type = t;
    s.members->push_back(std::move(m));
  }
  return CType(std::move(s));
}

TEST(TypesContext, ForwardDeclarationAndDefinitionShareIdentity) {
  auto ctx = sema::new_type_context();
  sema::resolve_tag(ctx, struct_ref("s"));
  auto first = sema::lookup_tag_identity(ctx, "s");
  ASSERT_TRUE(first);
  sema::register_type_tags(ctx, struct_def("s", {{"a", int_type(kRankInt, true)}}));
  EXPECT_EQ(sema::lookup_tag_identity(ctx, "s"), first);
  EXPECT_EQ(sema::type_size(ctx, struct_ref("s")), 4u);
}

TEST(TypesContext, InnerScopeTagGetsFreshIdentityAndIsRestored) {
  auto ctx = sema::new_type_context();
  sema::register_type_tags(ctx, struct_def("s", {{"a", int_type(kRankLongLong, true)}}));
  auto outer = sema::lookup_tag_identity(ctx, "s");
  sema::push_type_scope(ctx);
  // A use inside the block does not open a new tag.
  sema::register_type_tags(ctx, pointer_to(struct_ref("s")));
  EXPECT_EQ(sema::lookup_tag_identity(ctx, "s"), outer);
  // A bare declaration does, even though the outer one is complete.
  sema::resolve_tag(ctx, struct_ref("s"));
  auto inner = sema::lookup_tag_identity(ctx, "s");
  EXPECT_NE(inner, outer);
  sema::register_type_tags(ctx, struct_def("s", {{"c", int_type(kRankChar, true)}}));
  EXPECT_EQ(sema::lookup_tag_identity(ctx, "s"), inner);
  EXPECT_EQ(sema::type_size(ctx, struct_ref("s")), 1u);
  sema::pop_type_scope(ctx);
  EXPECT_EQ(sema::lookup_tag_identity(ctx, "s"), outer);
  EXPECT_EQ(sema::type_size(ctx, struct_ref("s")), 8u);
}

TEST(TypesContext, PopRestoresEveryMapInReverseOrder) {
  auto ctx = sema::new_type_context();
  sema::declare_typedef(ctx, "T", int_type(kRankInt, true), false, false);
  sema::declare_enum_constant(ctx, "E", 1);
  sema::record_named_value(ctx, "n", sema::NamedValue{0, 7});
  sema::declare_object(ctx, "x", int_type(kRankShort, true));
  sema::push_type_scope(ctx);
  sema::declare_typedef(ctx, "T", int_type(kRankChar, true), false, false);
  sema::declare_typedef(ctx, "T", float_type(kDouble), false, false);  // twice in the scope
  sema::declare_typedef(ctx, "U", int_type(kRankChar, true), false, false);
  sema::declare_enum_constant(ctx, "E", 2);
  sema::record_named_value(ctx, "n", sema::NamedValue{0, 9});
  sema::declare_object(ctx, "x", array_of(int_type(kRankInt, true), 10));
  sema::declare_static_local(ctx, "s", std::string("s.1"), int_type(kRankInt, true));
  EXPECT_EQ(ctx.object_sizes.at("x"), 40u);
  sema::pop_type_scope(ctx);
  EXPECT_EQ(ctx.typedefs.at("T").type, int_type(kRankInt, true));
  EXPECT_FALSE(ctx.typedefs.contains("U"));
  EXPECT_EQ(sema::lookup_enum_constant(ctx, "E"), 1);
  EXPECT_EQ(sema::lookup_named_constant(ctx, "n").value, 7);
  EXPECT_EQ(ctx.object_sizes.at("x"), 2u);
  EXPECT_FALSE(ctx.element_sizes.contains("x"));
  EXPECT_EQ(ctx.object_types.at("x"), int_type(kRankShort, true));
  EXPECT_FALSE(ctx.static_symbols.contains("s"));
  EXPECT_EQ(ctx.typedefs.contains("__builtin_va_list"), true);
  // Popping with no scope open changes nothing.
  sema::pop_type_scope(ctx);
  EXPECT_EQ(sema::lookup_enum_constant(ctx, "E"), 1);
}

// A name's object and element sizes inside a scope are those of its last
// declaration there, and leaving the scope gives back exactly those it had
// before, whether each size was there before, given inside, both or
// neither; the type each declaration answers is the one recorded.
TEST(TypesContext, SizesOfANameDeclaredAgainInAScopeComeBack) {
  using Sizes = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;
  const CType i32 = int_type(kRankInt, true);
  const CType c8 = int_type(kRankChar, true);
  FunctionType fn;
  *fn.ret = i32;
  const CType function(fn);
  struct Case {
    std::vector<CType> outer;  // at file scope, in order (may be empty)
    std::vector<CType> inner;  // in the block scope, in order
  };
  const Case kCases[] = {
      {{}, {array_of(i32, 10)}},
      {{}, {array_of(i32, 10), function}},
      {{array_of(i32, 10)}, {function}},
      {{array_of(i32, 10)}, {c8}},
      {{CType(ArrayType{i32, std::nullopt})}, {c8, function}},
      {{pointer_to(c8)}, {CType(ArrayType{i32, std::nullopt}), i32}},
      {{c8, array_of(c8, 3)}, {array_of(i32, 2), pointer_to(i32), function}},
      {{function}, {pointer_to(c8)}},
  };
  auto sizes = [](const sema::TypeContext& ctx) {
    Sizes s;
    if (ctx.object_sizes.contains("x")) s.first = ctx.object_sizes.at("x");
    if (ctx.element_sizes.contains("x")) s.second = ctx.element_sizes.at("x");
    return s;
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    auto ctx = sema::new_type_context();
    for (const CType& t : c.outer) sema::declare_object(ctx, "x", t);
    const Sizes before = sizes(ctx);
    sema::push_type_scope(ctx);
    for (const CType& t : c.inner) {
      const CType answered = sema::declare_object_expanded(ctx, "x", t);
      EXPECT_EQ(answered, ctx.object_types.at("x")) << i;
      // The sizes a declaration alone would give.
      auto alone = sema::new_type_context();
      sema::declare_object(alone, "x", t);
      EXPECT_EQ(sizes(ctx), sizes(alone)) << i;
    }
    sema::pop_type_scope(ctx);
    EXPECT_EQ(sizes(ctx), before) << i;
  }
}

TEST(TypesContext, MapsTakenFromAnotherContextStillRestoreOnPop) {
  // The lowering builds a fresh context and hands it maps of the old one,
  // or replaces a context whole; the other context numbered its names in
  // another order, and a scope opened afterwards must still put back what
  // it displaced.
  auto old_ctx = sema::new_type_context();
  sema::declare_object(old_ctx, "b", int_type(kRankChar, true));
  sema::declare_object(old_ctx, "a", int_type(kRankShort, true));
  for (int whole = 0; whole < 2; ++whole) {
    auto ctx = sema::new_type_context();
    sema::declare_object(ctx, "a", int_type(kRankLong, true));
    if (whole) {
      auto copy = old_ctx;
      ctx = std::move(copy);
    } else {
      ctx.object_types = old_ctx.object_types;
      ctx.object_sizes = old_ctx.object_sizes;
    }
    sema::push_type_scope(ctx);
    sema::declare_object(ctx, "a", array_of(int_type(kRankInt, true), 3));
    sema::declare_object(ctx, "c", int_type(kRankInt, true));
    EXPECT_EQ(ctx.object_sizes.at("a"), 12u);
    sema::pop_type_scope(ctx);
    EXPECT_EQ(ctx.object_types.at("a"), int_type(kRankShort, true)) << whole;
    EXPECT_EQ(ctx.object_sizes.at("a"), 2u) << whole;
    EXPECT_EQ(ctx.object_sizes.at("b"), 1u) << whole;
    EXPECT_FALSE(ctx.object_types.contains("c")) << whole;
  }
  // The source context is untouched by what its copies declared.
  EXPECT_FALSE(old_ctx.object_types.contains("c"));
  EXPECT_EQ(old_ctx.object_sizes.at("a"), 2u);
}

TEST(TypesContext, CopyTakenInsideAScopeUndoesItOnItsOwn) {
  // A copy made with scopes open carries undo lists of its own: closing
  // its scopes restores the copy alone, and the source closes its scopes
  // as if no copy had been made. A scope that has declared nothing yet is
  // copied as well as one that has.
  auto ctx = sema::new_type_context();
  sema::declare_object(ctx, "x", int_type(kRankShort, true));
  sema::push_type_scope(ctx);
  sema::declare_object(ctx, "x", int_type(kRankLong, true));
  sema::declare_typedef(ctx, "T", int_type(kRankInt, true), false, false);
  sema::push_type_scope(ctx);
  auto copy = ctx;
  sema::declare_object(copy, "y", int_type(kRankChar, true));
  sema::pop_type_scope(copy);
  EXPECT_FALSE(copy.object_types.contains("y"));
  sema::pop_type_scope(copy);
  EXPECT_EQ(copy.object_types.at("x"), int_type(kRankShort, true));
  EXPECT_FALSE(copy.typedefs.contains("T"));
  EXPECT_TRUE(copy.scopes.empty());
  // The source still stands two scopes deep.
  EXPECT_EQ(ctx.object_types.at("x"), int_type(kRankLong, true));
  EXPECT_TRUE(ctx.typedefs.contains("T"));
  sema::pop_type_scope(ctx);
  EXPECT_EQ(ctx.object_types.at("x"), int_type(kRankLong, true));
  sema::pop_type_scope(ctx);
  EXPECT_EQ(ctx.object_types.at("x"), int_type(kRankShort, true));
  EXPECT_FALSE(ctx.typedefs.contains("T"));
  // Copied whole by assignment, too.
  sema::push_type_scope(ctx);
  sema::declare_object(ctx, "x", int_type(kRankChar, true));
  auto assigned = sema::new_type_context();
  assigned = ctx;
  sema::pop_type_scope(assigned);
  EXPECT_EQ(assigned.object_types.at("x"), int_type(kRankShort, true));
  EXPECT_EQ(ctx.object_types.at("x"), int_type(kRankChar, true));
  sema::pop_type_scope(ctx);
}

TEST(TypesContext, ShadowedObjectTypesComeBackInOrder) {
  // Names declared again in a scope, some twice, some with a type and
  // sizes apart: leaving each scope gives every name the type it had,
  // however many of the names around it shadowed something.
  const CType c8 = int_type(kRankChar, true);
  const CType i16 = int_type(kRankShort, true);
  auto ctx = sema::new_type_context();
  sema::declare_object(ctx, "x", pointer_to(c8));
  sema::declare_object(ctx, "y", array_of(i16, 4));
  sema::push_type_scope(ctx);
  sema::declare_object(ctx, "n", c8);
  sema::declare_object(ctx, "x", pointer_to(i16));
  sema::declare_object(ctx, "y", c8);
  sema::push_type_scope(ctx);
  sema::declare_object(ctx, "y", pointer_to(pointer_to(c8)));
  sema::declare_object_type(ctx, "x", array_of(c8, 2));
  sema::declare_name(ctx, "x", true, 2, true, 1);
  sema::declare_object(ctx, "x", pointer_to(array_of(c8, 3)));
  EXPECT_EQ(ctx.object_types.at("x"), pointer_to(array_of(c8, 3)));
  EXPECT_EQ(ctx.element_sizes.at("x"), 3u);
  sema::pop_type_scope(ctx);
  EXPECT_EQ(ctx.object_types.at("x"), pointer_to(i16));
  EXPECT_EQ(ctx.object_types.at("y"), c8);
  EXPECT_EQ(ctx.element_sizes.at("x"), 2u);
  EXPECT_FALSE(ctx.element_sizes.contains("y"));
  sema::pop_type_scope(ctx);
  EXPECT_EQ(ctx.object_types.at("x"), pointer_to(c8));
  EXPECT_EQ(ctx.object_types.at("y"), array_of(i16, 4));
  EXPECT_EQ(ctx.object_sizes.at("y"), 8u);
  EXPECT_EQ(ctx.element_sizes.at("x"), 1u);
  EXPECT_FALSE(ctx.object_types.contains("n"));
}

TEST(TypesContext, ObjectTypesOutliveTheTableTheyWereEnteredIn) {
  // The lowering gives a context the unit's table after it was made, and
  // hands one context's object map to another: the types declared before
  // stay readable after the table they were entered in is let go.
  const CType pc = pointer_to(int_type(kRankChar, true));
  const CType ai = array_of(int_type(kRankInt, true), 5);
  sema::TypeContext taker = sema::new_type_context();
  {
    auto ctx = sema::new_type_context();
    sema::declare_object(ctx, "p", pc);
    ctx.type_table = std::make_shared<TypeTable>();
    sema::declare_object(ctx, "a", ai);
    taker.object_types = ctx.object_types;
    auto moved = std::move(ctx);
    EXPECT_EQ(moved.object_types.at("p"), pc);
  }
  taker.type_table = std::make_shared<TypeTable>();
  EXPECT_EQ(taker.object_types.at("p"), pc);
  EXPECT_EQ(taker.object_types.at("a"), ai);
  EXPECT_EQ(sema::type_size(taker, taker.object_types.at("a")), 20u);
}

TEST(TypesContext, ReopenedScopesStartEmpty) {
  // Closed scopes lend their undo lists to the next ones opened: a scope
  // must undo only what it displaced itself, at every depth and after a
  // scope that declared more names than a kept list holds.
  auto ctx = sema::new_type_context();
  sema::declare_object(ctx, "x", int_type(kRankShort, true));
  for (int round = 0; round < 3; ++round) {
    sema::push_type_scope(ctx);
    const int many = round == 1 ? 200 : 2;
    for (int i = 0; i < many; ++i)
      sema::declare_object(ctx, "v" + std::to_string(i), int_type(kRankChar, true));
    sema::declare_typedef(ctx, "T", int_type(kRankInt, true), false, false);
    sema::push_type_scope(ctx);
    sema::declare_object(ctx, "x", array_of(int_type(kRankInt, true), 2));
    EXPECT_EQ(ctx.object_sizes.at("x"), 8u);
    sema::pop_type_scope(ctx);
    EXPECT_EQ(ctx.object_sizes.at("x"), 2u) << round;
    EXPECT_TRUE(ctx.typedefs.contains("T")) << round;
    EXPECT_TRUE(ctx.object_types.contains("v1")) << round;
    sema::pop_type_scope(ctx);
    EXPECT_FALSE(ctx.typedefs.contains("T")) << round;
    EXPECT_FALSE(ctx.object_types.contains("v0")) << round;
    EXPECT_FALSE(ctx.object_sizes.contains("v1")) << round;
    EXPECT_EQ(ctx.object_types.at("x"), int_type(kRankShort, true)) << round;
    EXPECT_TRUE(ctx.scopes.empty());
  }
}

TEST(TypesContext, NamedConstantMissingIsMarked) {
  auto ctx = sema::new_type_context();
  EXPECT_EQ(sema::lookup_named_constant(ctx, "nope").value, sema::kNoNamedValue);
}

TEST(TypesContext, EnumTagDropsStructIdentity) {
  auto ctx = sema::new_type_context();
  sema::register_type_tags(ctx, struct_def("t", {{"a", int_type(kRankInt, true)}}));
  ASSERT_TRUE(sema::lookup_tag_identity(ctx, "t"));
  EnumType e;
  e.tag = "t";
  e.enumerators.emplace();
  sema::declare_tag(ctx, "t", CType(e));
  EXPECT_FALSE(sema::lookup_tag_identity(ctx, "t"));
}

TEST(TypesContext, DeclaredObjectSizes) {
  auto ctx = sema::new_type_context();
  sema::declare_object(ctx, "a", array_of(int_type(kRankInt, true), std::nullopt));
  EXPECT_FALSE(ctx.object_sizes.contains("a"));
  EXPECT_EQ(ctx.element_sizes.at("a"), 4u);
  sema::declare_object(ctx, "p", pointer_to(void_type()));
  EXPECT_EQ(ctx.object_sizes.at("p"), 4u);
  EXPECT_FALSE(ctx.element_sizes.contains("p"));
  VlaType v;
  *v.element = int_type(kRankInt, true);
  sema::declare_object(ctx, "v", pointer_to(CType(v)));
  EXPECT_FALSE(ctx.object_sizes.contains("v"));
  sema::declare_object(ctx, "", int_type(kRankInt, true));
  EXPECT_FALSE(ctx.object_types.contains(""));
  // Declared again in one block scope: the sizes are the last declaration's
  // (an element size the first gave goes), and the pop takes both away.
  sema::push_type_scope(ctx);
  sema::declare_object(ctx, "q", array_of(int_type(kRankInt, true), 3));
  EXPECT_EQ(ctx.element_sizes.at("q"), 4u);
  sema::declare_object(ctx, "q", int_type(kRankShort, true));
  EXPECT_EQ(ctx.object_sizes.at("q"), 2u);
  EXPECT_FALSE(ctx.element_sizes.contains("q"));
  sema::declare_object(ctx, "a", int_type(kRankChar, true));
  EXPECT_FALSE(ctx.element_sizes.contains("a"));
  sema::pop_type_scope(ctx);
  EXPECT_FALSE(ctx.object_sizes.contains("q"));
  EXPECT_FALSE(ctx.element_sizes.contains("q"));
  EXPECT_FALSE(ctx.object_types.contains("q"));
  EXPECT_EQ(ctx.element_sizes.at("a"), 4u);
  EXPECT_FALSE(ctx.object_sizes.contains("a"));
}

TEST(TypesContext, ConstTypedefMarksPointerSelfConst) {
  auto ctx = sema::new_type_context();
  // typedef char *const cp; cp *x;
  PointerType cp;
  *cp.pointee = int_type(kRankChar, true);
  cp.self_const = true;
  sema::declare_typedef(ctx, "cp", CType(cp), false, false);
  EXPECT_TRUE(ctx.typedefs.at("cp").is_const);
  CType x = sema::resolve_type(ctx, pointer_to(typedef_name("cp")));
  const auto& outer = x.as<PointerType>();
  EXPECT_TRUE(outer.pointee_const);
  EXPECT_TRUE(outer.pointee->as<PointerType>().self_const);
}

TEST(TypesContext, FileObjectCompletesArrayFromEarlierDeclaration) {
  auto ctx = sema::new_type_context();
  sema::declare_file_object(ctx, "a", array_of(int_type(kRankInt, true), 10));
  sema::declare_file_object(ctx, "a", array_of(int_type(kRankInt, true), std::nullopt));
  EXPECT_EQ(ctx.file_types.at("a"), array_of(int_type(kRankInt, true), 10));
  sema::declare_file_object(ctx, "b", array_of(int_type(kRankInt, true), 3));
  sema::declare_file_object(ctx, "b", array_of(int_type(kRankChar, true), std::nullopt));
  EXPECT_EQ(ctx.file_types.at("b"), array_of(int_type(kRankChar, true), std::nullopt));
}

TEST(TypesContext, SelfContainingStructMeasuresWithoutRecursing) {
  auto ctx = sema::new_type_context();
  sema::register_type_tags(ctx, struct_def("r", {{"c", int_type(kRankChar, true)}}));
  auto id = *sema::lookup_tag_identity(ctx, "r");
  // Corrupt the stored definition so that it contains itself by identity.
  auto& def = ctx.definitions.at(id);
  Member self;
  self.name = "self";
  self.type = CType(TagRefType{id, "r", {}});
  def.aggregate()->members->push_back(self);
  EXPECT_EQ(sema::type_size(ctx, CType(TagRefType{id, "r", {}})), 1u);
  EXPECT_EQ(sema::type_align(ctx, CType(TagRefType{id, "r", {}})), 1u);
}

TEST(TypesContext, BindTagDefinitionTurnsReferencesBackIntoTags) {
  auto ctx = sema::new_type_context();
  sema::register_type_tags(ctx, struct_def("q", {{"a", int_type(kRankInt, true)}}));
  CType e = sema::expand_type(ctx, pointer_to(struct_def("q", {{"a", int_type(kRankInt, true)}})));
  EXPECT_TRUE(e.as<PointerType>().pointee->is(TypeTag::TagRef));
  CType b = sema::bind_tag_definition(ctx, e);
  EXPECT_EQ(b, pointer_to(struct_ref("q")));
  CType full =
      sema::expand_type_full(ctx, pointer_to(struct_def("q", {{"a", int_type(kRankInt, true)}})));
  EXPECT_TRUE(full.as<PointerType>().pointee->is(TypeTag::Struct));
}

TEST(TypesContext, DeclarationItemSummary) {
  EXPECT_EQ(format_type(pointer_to(int_type(kRankChar, true))), "int8*");
  StructType s;
  s.tag = "s";
  s.members.emplace();
  EXPECT_EQ(format_type(CType(s)), "struct s { 0 fields }");
  EXPECT_TRUE(lower::types_equal(void_type(), void_type()));
  EXPECT_FALSE(lower::types_equal(void_type(), int_type(kRankInt, true)));
}

TEST(TypesContext, NameScopesTellAutomaticObjects) {
  auto s = scope::new_scopes();
  scope::ScopeEntry file_obj;
  file_obj.type = int_type(kRankInt, true);
  scope::insert(s, "g", file_obj);
  scope::push(s);
  scope::ScopeEntry local = file_obj;
  scope::insert(s, "x", local);
  scope::ScopeEntry ext = file_obj;
  ext.storage = StorageClass::Extern;
  scope::insert(s, "e", ext);
  scope::ScopeEntry st = file_obj;
  st.storage = StorageClass::Static;
  scope::insert(s, "st", st);
  scope::ScopeEntry fn;
  fn.is_function = true;
  scope::insert(s, "f", fn);
  EXPECT_TRUE(scope::contains(s, "x"));
  EXPECT_FALSE(scope::contains(s, "g"));
  EXPECT_FALSE(scope::contains(s, "e"));
  EXPECT_FALSE(scope::contains(s, "st"));
  EXPECT_FALSE(scope::contains(s, "f"));
  EXPECT_FALSE(scope::contains(s, "nothing"));
  ASSERT_NE(scope::lookup(s, "g"), nullptr);
  scope::pop(s);
  EXPECT_EQ(scope::lookup(s, "x"), nullptr);
}

TEST(TypesContext, NameScopesReopenedStartEmpty) {
  // A popped scope's map is kept for the next push: what the earlier scope
  // bound must be gone, a scope that bound many names and one whose map
  // came from another set of scopes included.
  auto s = scope::new_scopes();
  scope::ScopeEntry obj;
  obj.type = int_type(kRankInt, true);
  scope::insert(s, "g", obj);
  for (int round = 0; round < 3; ++round) {
    scope::push(s);
    const int many = round == 1 ? 300 : 1;
    for (int i = 0; i < many; ++i) scope::insert(s, "x" + std::to_string(i), obj);
    scope::push(s);
    scope::insert(s, "g", obj);
    EXPECT_TRUE(scope::contains(s, "g")) << round;
    scope::pop(s);
    EXPECT_FALSE(scope::contains(s, "g")) << round;
    EXPECT_TRUE(scope::contains(s, "x0")) << round;
    scope::pop(s);
    EXPECT_EQ(scope::lookup(s, "x0"), nullptr) << round;
    EXPECT_NE(scope::lookup(s, "g"), nullptr) << round;
    EXPECT_EQ(s.scopes.size(), 1u);
  }
  // Scopes replaced whole take their own table along: nothing of the old
  // ones is seen through a kept map.
  s = scope::new_scopes();
  scope::push(s);
  EXPECT_EQ(scope::lookup(s, "g"), nullptr);
  EXPECT_EQ(scope::lookup(s, "x0"), nullptr);
  scope::insert(s, "y", obj);
  EXPECT_TRUE(scope::contains(s, "y"));
}

TEST(TypesContext, BuildFromTopLevelItems) {
  types::TypeTable table;
  std::vector<ast::Decl> items(3);
  items[0].kind =
      ast::TagDecl{types::TypeRef(table, struct_def("p", {{"x", int_type(kRankShort, true)}}))};
  items[1].kind =
      ast::TypedefDecl{loose_name("P"), types::TypeRef(table, struct_ref("p")), false, false};
  ast::VarDecl v;
  v.name = loose_name("n");
  v.type = types::TypeRef(table, pointer_to(struct_ref("later")));
  items[2].kind = v;
  auto ctx = sema::build_type_context(items);
  EXPECT_EQ(sema::type_size(ctx, typedef_name("P")), 2u);
  EXPECT_TRUE(ctx.tags.contains("later"));
  auto s = scope::new_scopes();
  scope::declare_file_items(s, ctx, items);
  ASSERT_NE(scope::lookup(s, "n"), nullptr);
  EXPECT_EQ(scope::lookup(s, "P")->storage, StorageClass::Typedef);
}

TEST(TypesContext, ChildrenAreSharedUntilChanged) {
  // Copies of a type share their child; a change through one copy gives it
  // a child of its own and leaves the others as they were, also for boxes
  // made without a child (which share one default child) and for a type
  // given a part of itself.
  CType p = pointer_to(pointer_to(int_type(kRankInt, true)));
  CType q = p;
  EXPECT_TRUE(q.as<PointerType>().pointee.shares(p.as<PointerType>().pointee));
  *q.as<PointerType>().pointee = int_type(kRankChar, false);
  EXPECT_FALSE(q.as<PointerType>().pointee.shares(p.as<PointerType>().pointee));
  EXPECT_EQ(format_type(p), format_type(pointer_to(pointer_to(int_type(kRankInt, true)))));
  EXPECT_EQ(format_type(q), format_type(pointer_to(int_type(kRankChar, false))));

  PointerType a, b;
  EXPECT_TRUE(a.pointee.shares(b.pointee));
  *a.pointee = int_type(kRankLong, true);
  EXPECT_TRUE(b.pointee->is(TypeTag::Void));
  EXPECT_TRUE(PointerType{}.pointee->is(TypeTag::Void));
  EXPECT_NE(a.pointee.identity(), b.pointee.identity());

  CType r = p;
  r = *r.as<PointerType>().pointee;
  EXPECT_EQ(format_type(r), format_type(pointer_to(int_type(kRankInt, true))));
  EXPECT_EQ(format_type(p), format_type(pointer_to(pointer_to(int_type(kRankInt, true)))));
  TypeBox<CType> moved(std::move(q.as<PointerType>().pointee));
  TypeBox<CType> copied = moved;
  copied = moved;
  EXPECT_TRUE(copied.shares(moved));
  EXPECT_TRUE(moved->is(TypeTag::Int));
}

}  // namespace

// The resolution stamp changes with every change to what resolution reads
// (typedefs, tags, definitions, their undo at a scope's end) and with
// nothing else; a copy carries its original's stamp, a context moved from
// gets a new one.
TEST(TypesContext, ResolutionStampFollowsWhatResolutionReads) {
  struct Step {
    const char* what;
    void (*apply)(sema::TypeContext&);
    bool changes;
  };
  const Step steps[] = {
      {"push", [](sema::TypeContext& c) { sema::push_type_scope(c); }, false},
      {"typedef", [](sema::TypeContext& c) {
         sema::declare_typedef(c, "T", int_type(kRankShort, true), false, false);
       }, true},
      {"object", [](sema::TypeContext& c) { sema::declare_object(c, "x", int_type(kRankInt, true)); },
       false},
      {"enum constant", [](sema::TypeContext& c) { sema::declare_enum_constant(c, "E", 3); }, false},
      {"pop restoring a typedef", [](sema::TypeContext& c) { sema::pop_type_scope(c); }, true},
      {"push again", [](sema::TypeContext& c) { sema::push_type_scope(c); }, false},
      {"pop of a scope without typedefs or tags",
       [](sema::TypeContext& c) {
         sema::declare_object(c, "y", int_type(kRankChar, true));
         sema::pop_type_scope(c);
       },
       false},
      {"forward tag", [](sema::TypeContext& c) { sema::resolve_tag(c, struct_ref("s")); }, true},
      {"tag definition",
       [](sema::TypeContext& c) {
         sema::register_type_tags(c, struct_def("s", {{"a", int_type(kRankInt, true)}}));
       },
       true},
      {"definition updated",
       [](sema::TypeContext& c) {
         sema::update_tag_definition(c, "s", struct_def("s", {{"b", int_type(kRankChar, true)}}));
       },
       true},
      {"size queries", [](sema::TypeContext& c) { (void)sema::type_size(c, struct_ref("s")); }, false},
  };
  auto ctx = sema::new_type_context();
  for (const Step& s : steps) {
    const std::uint64_t before = ctx.resolution_stamp.value;
    s.apply(ctx);
    EXPECT_EQ(ctx.resolution_stamp.value != before, s.changes) << s.what;
  }

  sema::TypeContext copy = ctx;
  EXPECT_EQ(copy.resolution_stamp.value, ctx.resolution_stamp.value);
  sema::declare_typedef(copy, "U", int_type(kRankChar, true), false, false);
  EXPECT_NE(copy.resolution_stamp.value, ctx.resolution_stamp.value);
  const std::uint64_t held = ctx.resolution_stamp.value;
  sema::TypeContext taken = std::move(ctx);
  EXPECT_EQ(taken.resolution_stamp.value, held);
  EXPECT_NE(ctx.resolution_stamp.value, held);
  ctx = copy;
  EXPECT_EQ(ctx.resolution_stamp.value, copy.resolution_stamp.value);
  EXPECT_NE(sema::new_type_context().resolution_stamp.value,
            sema::new_type_context().resolution_stamp.value);
}

// A resolved handle is the handle of what resolve_type gives, in every
// state of the context and of a copy sharing its type table: a typedef
// redeclared in an inner scope and restored, a tag defined after it was
// used, the copy changing a typedef the original keeps.
TEST(TypesContext, ResolvedHandlesFollowTheContext) {
  auto ctx = sema::new_type_context();
  sema::declare_typedef(ctx, "T", int_type(kRankShort, true), false, false);
  const CType cases[] = {
      typedef_name("T"), pointer_to(typedef_name("T")), array_of(typedef_name("T"), 4),
      struct_ref("s"),   pointer_to(struct_ref("s")),   int_type(kRankInt, false),
  };
  auto check = [&](const sema::TypeContext& c, const char* state) {
    for (const CType& t : cases) {
      const types::TypeId id = sema::resolve_type_id(c, sema::type_id(c, t));
      EXPECT_TRUE(CType::eq(c.table().type(id), sema::resolve_type(c, t)))
          << state << ": " << format_type(t) << " gave " << format_type(c.table().type(id));
      // Asked again under the same stamp: the handle kept.
      EXPECT_EQ(sema::resolve_type_id(c, sema::type_id(c, t)), id) << state;
    }
  };
  check(ctx, "file scope");
  sema::push_type_scope(ctx);
  sema::declare_typedef(ctx, "T", pointer_to(int_type(kRankChar, true)), false, false);
  check(ctx, "inner typedef");
  sema::pop_type_scope(ctx);
  check(ctx, "restored");
  sema::register_type_tags(ctx, struct_def("s", {{"a", typedef_name("T")}}));
  check(ctx, "tag defined");
  sema::TypeContext copy = ctx;
  ASSERT_EQ(copy.type_table, ctx.type_table);
  sema::declare_typedef(copy, "T", float_type(kDouble), false, false);
  check(copy, "copy's typedef");
  check(ctx, "original's typedef");
  check(copy, "copy again");
  // A context moved from types in a table of its own.
  sema::TypeContext taken = std::move(copy);
  check(copy, "moved from");
  check(taken, "moved to");
}

// The outer level read without resolving gives resolve_type's kind, and its
// payload for scalars and enumerations, over typedef chains (a loop and a
// name not declared among them), tag references, identities and derived
// types.
TEST(TypesContext, OuterLevelMatchesResolution) {
  auto ctx = sema::new_type_context();
  sema::register_type_tags(ctx, struct_def("s", {{"a", int_type(kRankInt, true)}}));
  EnumType en;
  en.tag = "e";
  en.enumerators.emplace();
  en.enumerators->push_back(Enumerator{"A", 70000});
  sema::declare_tag(ctx, "e", CType(en));
  sema::declare_typedef(ctx, "I", int_type(kRankShort, false), false, false);
  sema::declare_typedef(ctx, "J", typedef_name("I"), true, false);
  sema::declare_typedef(ctx, "P", pointer_to(typedef_name("J")), false, false);
  sema::declare_typedef(ctx, "S", struct_ref("s"), false, false);
  sema::declare_typedef(ctx, "F", float_type(kLongDouble), false, false);
  ctx.typedefs.insert_or_assign("loop", sema::TypedefEntry{typedef_name("loop"), false, false});
  sema::note_resolution_change(ctx);
  ctx.fpu_kind = 2;
  const auto id = sema::lookup_tag_identity(ctx, "s");
  ASSERT_TRUE(id);

  EnumType bare_enum;
  bare_enum.tag = "e";
  const CType cases[] = {
      typedef_name("J"),
      typedef_name("P"),
      typedef_name("S"),
      typedef_name("F"),
      typedef_name("loop"),
      typedef_name("undeclared"),
      struct_ref("s"),
      struct_ref("e"),
      union_ref("none"),
      CType(TagRefType{*id, "s", {}}),
      CType(bare_enum),
      pointer_to(typedef_name("S")),
      array_of(typedef_name("J"), 3),
      int_type(kRankLong, false),
      bool_type(),
      void_type(),
  };
  for (const CType& t : cases) {
    const CType whole = sema::resolve_type(ctx, t);
    const CType& outer = sema::resolve_outer_level(ctx, t);
    SCOPED_TRACE(format_type(t));
    EXPECT_EQ(outer.tag(), whole.tag());
    if (whole.is(TypeTag::Int) || whole.is(TypeTag::Float) || whole.is(TypeTag::Enum) ||
        whole.is(TypeTag::TypedefName)) {
      EXPECT_TRUE(CType::eq(outer, whole)) << format_type(outer) << " / " << format_type(whole);
    }
    EXPECT_EQ(sema::ir_type_of(ctx, t), sema::ir_type_of(ctx, whole));
  }
}

// Resolution hands back a derived type whose bases need nothing looked up
// without rebuilding it (the pointee stays shared): definitions and
// aggregates without a tag among such bases; a tag to look up or a typedef
// still rebuilds. Expansion still goes into a definition's members.
TEST(TypesContext, ResolutionKeepsDerivedTypesOverDefinitions) {
  auto ctx = sema::new_type_context();
  sema::declare_typedef(ctx, "T", int_type(kRankShort, true), false, false);
  const CType def = struct_def("s", {{"a", typedef_name("T")}});
  sema::register_type_tags(ctx, def);
  StructType anon;
  anon.members.emplace();
  struct Case {
    const char* what;
    CType type;
    bool kept;
  };
  const Case cases[] = {
      {"pointer to a definition", pointer_to(def), true},
      {"pointer to pointer to a definition", pointer_to(pointer_to(def)), true},
      {"pointer to an array of definitions", pointer_to(array_of(def, 4)), true},
      {"pointer to an aggregate without a tag", pointer_to(CType(anon)), true},
      {"pointer to int", pointer_to(int_type(kRankInt, true)), true},
      {"pointer to a tag", pointer_to(struct_ref("s")), false},
      {"pointer to a typedef", pointer_to(typedef_name("T")), false},
  };
  for (const Case& c : cases) {
    const CType r = sema::resolve_type(ctx, c.type);
    EXPECT_TRUE(r.is(TypeTag::Pointer)) << c.what;
    EXPECT_EQ(r.as<PointerType>().pointee.shares(c.type.as<PointerType>().pointee), c.kept)
        << c.what;
    if (c.kept) {
      EXPECT_TRUE(CType::eq(r, c.type)) << c.what;
    }
  }
  // Through a tag the definition is found; expanding goes into members.
  const CType via_tag = sema::resolve_type(ctx, pointer_to(struct_ref("s")));
  EXPECT_EQ(format_type(via_tag), format_type(pointer_to(def)));
  const CType expanded = sema::expand_type_full(ctx, pointer_to(def));
  const auto& members = *expanded.as<PointerType>().pointee->aggregate()->members;
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].type.is(TypeTag::Int));
}

TEST(TypesContext, NameSlotsAnswerAsANameMap) {
  // The same writes and erasures, by spelling and by number, on a map by
  // slot and on a hashed map: every name reads the same from both, for
  // names the table numbers after the map last grew, and after both are
  // assigned to maps of a table that numbers the names in another order.
  auto table = std::make_shared<NameTable>();
  sema::NameSlots<std::uint32_t> slots(table);
  NameMap<std::uint32_t> hashed(table);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(i));
  std::uint32_t x = 7;
  for (std::uint32_t step = 0; step < 400; ++step) {
    x = x * 1103515245u + 12345u;
    // The second half of the names is new to the table after step 200.
    const std::string& n = names[(x >> 8) % (step < 200 ? 20 : 40)];
    switch ((x >> 4) % 3) {
      case 0:
        slots.insert_or_assign(n, step);
        hashed.insert_or_assign(n, step);
        break;
      case 1: {
        const NameId id = table->intern(n);
        const auto [s, s_made] = slots.try_emplace_id(id);
        const auto [h, h_made] = hashed.try_emplace_id(id);
        EXPECT_EQ(s_made, h_made) << step;
        *s += 1;
        *h += 1;
        break;
      }
      default:
        if (const NameId id = table->find(n); id != kNoName)
          EXPECT_EQ(slots.erase_id(id), hashed.erase_id(id)) << step;
    }
    ASSERT_EQ(slots.size(), hashed.size()) << step;
  }
  auto same = [&](const sema::NameSlots<std::uint32_t>& s, const NameMap<std::uint32_t>& h) {
    for (const std::string& n : names) {
      ASSERT_EQ(s.contains(n), h.contains(n)) << n;
      if (!h.contains(n)) {
        EXPECT_TRUE(s.find(n) == s.end()) << n;
        continue;
      }
      EXPECT_EQ(s.at(n), h.at(n)) << n;
      EXPECT_EQ(s.find(n)->first, n);
      EXPECT_EQ(s.find(n)->second, h.at(n)) << n;
    }
    EXPECT_EQ(s.size(), h.size());
  };
  same(slots, hashed);
  auto other = std::make_shared<NameTable>();
  other->intern("first");
  for (auto it = names.rbegin(); it != names.rend(); ++it) other->intern(*it);
  sema::NameSlots<std::uint32_t> taken(other);
  NameMap<std::uint32_t> taken_hashed(other);
  taken = slots;
  taken_hashed = hashed;
  EXPECT_EQ(taken.table(), other);
  same(taken, taken_hashed);
}
