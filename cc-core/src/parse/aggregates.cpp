// Struct, union and enum specifiers: tags, member lists with bit-fields,
// anonymous members and attribute effects, enumerator values.
//
// A structure's packing cap is the `#pragma pack` value in force where the
// specifier starts, and only that one: a pack directive inside the body
// would need a per-member cap, so it is reported and ignored rather than
// applied halfway. Enumerator values are read straight off the tokens and
// become known at once, so a later enumerator or array bound can use them.
#include <fmt/format.h>

#include <algorithm>

#include "parse/routines.hpp"

namespace cc_core::parse {

namespace {

// A member declaration without specifiers: reported unless it is a stray
// `;`, then skipped to the next `;` (stopping before `}`).
void skip_bad_member(ParserState& s, bool report) {
  if (report && !s.at(TokenKind::Semicolon) && !s.at_eof()) {
    const Token& t = s.current();
    // Two tokens in the pattern of a declaration, as in `foo x;` or `foo *p;`, suggest that the
    // first was meant as a type. Anything else, such as `x;`, gets the general message.
    if (t.kind == TokenKind::Identifier &&
        (s.peek_kind() == TokenKind::Identifier || s.peek_kind() == TokenKind::Star)) {
      diag::push_error(s.diags, s.file, s.loc(), fmt::format("unknown type name '{}'", t.text()));
    } else {
      diag::push_error(s.diags, s.file, s.loc(),
                       fmt::format("expected specifier-qualifier-list before '{}'", t.text()));
    }
  }
  while (!s.at_eof() && !s.at(TokenKind::RBrace)) {
    // Noted before advance(), which replaces the current token. The semicolon itself is consumed,
    // while a closing brace is left for the loop in parse_struct_body() to end on.
    bool semi = s.at(TokenKind::Semicolon);
    s.advance();
    if (semi) break;
  }
}

// The declarators of one member declaration, appended to `members`.
void parse_member_declarators(ParserState& s, const DeclSpecs& specs,
                              const AggregateAttrs& member_acc, bool q_const, bool q_volatile,
                              std::vector<types::Member>& members) {
  while (true) {
    // Each declarator starts from a fresh copy of the declaration's attributes, so in `int a
    // __attribute__((aligned(8))), b;` the alignment stays with `a`.
    AggregateAttrs acc = member_acc;
    bool packed = member_acc.packed;
    // `packed` is taken out before the merge and gathered by OR, so one list that sets it is
    // enough and a later list without it changes nothing. It goes back into `acc` once all three
    // attribute positions have been read.
    auto merge_list = [&](const AggregateAttrs& a) {
      AggregateAttrs layout = a;
      layout.packed = false;
      merge_attrs(acc, layout);
      packed = packed || a.packed;
    };
    merge_list(parse_attributes(s));
    std::uint8_t keyword_conv = 0;
    if (auto c = convention_keyword(s.kind())) {
      keyword_conv = *c;
      s.advance();
    }
    // Marks where this declarator's array bounds begin in the shared list. Entries behind the mark
    // move into the member; earlier ones belong to an enclosing construct and must stay. The min()
    // below keeps resize() from growing the list if it became shorter meanwhile.
    const std::size_t bounds_before = s.pending_vla_bounds.size();
    DeclaratorResult d = parse_declarator(s, specs.type, true);
    types::Member m;
    for (std::size_t i = bounds_before; i < s.pending_vla_bounds.size(); ++i) {
      m.vla_bounds.items().push_back(std::move(s.pending_vla_bounds[i]));
    }
    s.pending_vla_bounds.resize(std::min(bounds_before, s.pending_vla_bounds.size()));
    merge_list(parse_attributes(s));
    std::uint8_t conv = specs.conv;
    // The convention left by the declarator wins over a keyword before it, and that over the one
    // from the specifiers. The one-shot value is cleared so that it cannot reach the next
    // declarator.
    if (s.one_shot_conv != 0) {
      conv = s.one_shot_conv;
      s.one_shot_conv = 0;
    } else if (keyword_conv != 0) {
      conv = keyword_conv;
    }
    if (conv != 0) place_convention(d.type, conv, false);
    if (s.at(TokenKind::Colon)) {
      s.advance();
      const SourceLocation at = s.past_end() ? SourceLocation{} : s.loc();
      // The unsigned cast lets one comparison catch negative widths too: -1 becomes
      // 18446744073709551615, which is above 64. The member is still recorded after the error.
      const auto width = static_cast<std::uint64_t>(eval_token_constant(s));
      if (width > 64) {
        diag::push_error(s.diags, s.file, at,
                         fmt::format("width of bit-field exceeds 64 bits ({})", width));
      }
      m.bit_width = width;
    }
    merge_list(parse_attributes(s));
    acc.packed = packed;
    const bool named = d.name.has_value() && !d.name->empty();
    // A nameless declarator counts if it is a bit-field, as in `int : 3;`, or an aggregate. Other
    // nameless ones leave no member.
    if (named || m.bit_width || d.type.is_aggregate()) {
      // For `const char *p` the qualifier belongs to the pointed-to type, so `p` itself is not
      // const, whereas `const int a[3]` is marked. This must be asked before d.type is moved from.
      if (!is_pointer_through_arrays(d.type)) {
        m.is_const = q_const;
        m.is_volatile = q_volatile;
      }
      m.name = named ? std::string(*d.name) : std::string();
      m.type = std::move(d.type);
      m.attrs = acc;
      members.push_back(std::move(m));
    }
    if (!s.accept(TokenKind::Comma)) break;
  }
}

std::vector<types::Member> parse_struct_body(ParserState& s) {
  std::vector<types::Member> members;
  const std::optional<std::uint32_t> pack_at_open = pack_at(s, s.cursor);
  bool placement_warned = false;
  while (!s.at(TokenKind::RBrace) && !s.at_eof()) {
    if (!placement_warned && pack_at(s, s.cursor) != pack_at_open) {
      placement_warned = true;
      diag::push_warning_str(
          s.diags, s.file, s.loc(),
          "#pragma pack: inside a struct definition gcc applies the cap from that point; da-zo "
          "applies it to the whole aggregate, so this placement is ignored \u2014 put the "
          "directive before the definition");
    }
    AggregateAttrs member_acc = parse_attributes(s);
    if (s.at(TokenKind::RBrace)) break;
    DeclSpecs specs = parse_declaration_specifiers(s);
    if (specs.empty()) {
      skip_bad_member(s, true);
      continue;
    }
    // Attributes met among the specifiers are left in the parser state. They are merged and then
    // reset, or they would carry over to the next declaration.
    merge_attrs(member_acc, s.decl_attrs);
    s.decl_attrs = AggregateAttrs{};
    const bool q_const = s.spec_const;
    const bool q_volatile = s.spec_volatile;
    if (s.at(TokenKind::Semicolon)) {
      // Specifiers followed directly by a semicolon form an anonymous member if they name an
      // aggregate; something like `int;` adds nothing.
      if (specs.type.is_aggregate()) {
        types::Member m;
        if (!is_pointer_through_arrays(specs.type)) {
          m.is_const = q_const;
          m.is_volatile = q_volatile;
        }
        m.type = std::move(specs.type);
        m.attrs = member_acc;
        members.push_back(std::move(m));
      }
      s.advance();
      continue;
    }
    parse_member_declarators(s, specs, member_acc, q_const, q_volatile, members);
    if (s.at(TokenKind::RBrace)) {
      diag::push_warning_str(s.diags, s.file, s.loc(), "no semicolon at end of struct or union");
    } else if (!s.accept(TokenKind::Semicolon) && !s.past_end()) {
      expect_here(s, TokenKind::Semicolon);
      // Skip what cannot start a member so that the loop moves on.
      if (!s.at_eof() && !is_declaration_start(s, s.cursor)) skip_bad_member(s, false);
    }
  }
  return members;
}

}  // namespace

// The last event at or before `position` decides, which requires the timeline to be sorted by
// position. With a value of 1 at 10 and an event without value at 40, position 25 gives 1, while 5
// and 40 give the default.
std::optional<std::uint32_t> pack_at(const ParserState& s, std::size_t position) {
  const PackEvent* last = nullptr;
  for (const PackEvent& ev : s.pack_timeline) {
    if (ev.position > position) break;
    last = &ev;
  }
  if (last && last->value) return last->value;
  return s.default_pack;
}

CType parse_struct_or_union(ParserState& s, bool is_union) {
  s.advance_unless_eof();
  types::AggregateBody body;
  body.attrs = parse_attributes(s);
  if (auto cap = pack_at(s, s.cursor)) {
    AggregateAttrs c;
    c.cap = cap;
    merge_attrs(body.attrs, c);
  }
  if (s.at(TokenKind::Identifier)) {
    body.tag = std::string(s.current().text());
    s.advance();
  }
  merge_attrs(body.attrs, parse_attributes(s));
  if (s.at(TokenKind::LBrace)) {
    s.advance();
    if (enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "struct or union")) {
      body.members = parse_struct_body(s);
      leave_nesting(s.declarator_depth);
      expect_here(s, TokenKind::RBrace);
    } else {
      // Nested too deeply, the type still gets an empty member list, so it counts as defined. An
      // unset list means a mere mention such as `struct S *p`.
      body.members.emplace();
    }
  }
  CType type = is_union ? CType(types::UnionType{std::move(body)})
                        : CType(types::StructType{std::move(body)});
  const types::AggregateBody* agg = type.aggregate();
  // The body has been moved into `type`, so tag and members are read through it. A mention without
  // a body leaves the table alone; a second body replaces the first.
  if (agg->tag && agg->members) {
    s.tags.insert_or_assign(*agg->tag, type);
    ++s.tag_bodies;
    s.last_tag_body = fmt::format("{} {}", is_union ? "union" : "struct", *agg->tag);
  }
  return type;
}

CType parse_enum_specifier(ParserState& s) {
  s.advance_unless_eof();
  types::EnumType e;
  if (s.at(TokenKind::Identifier)) {
    e.tag = std::string(s.current().text());
    s.advance();
  }
  if (!s.at(TokenKind::LBrace)) return CType(std::move(e));
  s.advance();
  if (e.tag) {
    ++s.tag_bodies;
    s.last_tag_body = "enum " + *e.tag;
  }
  e.enumerators.emplace();
  std::int64_t next = 0;
  while (!s.at(TokenKind::RBrace) && !s.at_eof()) {
    if (s.at(TokenKind::Identifier)) {
      std::string name(s.current().text());
      s.advance();
      std::int64_t value = next;
      if (s.accept(TokenKind::Assign)) value = eval_token_constant(s);
      s.enum_constants.insert_or_assign(name, value);
      ++s.enumerators;
      s.last_enumerator = name;
      e.enumerators->push_back(types::Enumerator{std::move(name), value});
      // Added as unsigned because signed overflow is undefined: after the largest 64-bit value the
      // count wraps to the smallest. In `A, B = 5, C` the values are 0, 5 and 6.
      next = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) + 1);
    } else {
      s.advance();
    }
    if (!s.accept(TokenKind::Comma)) break;
  }
  s.accept(TokenKind::RBrace);
  return CType(std::move(e));
}

}  // namespace cc_core::parse
