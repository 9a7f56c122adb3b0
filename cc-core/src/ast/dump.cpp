// The syntax-tree text dump.
//
// The walk keeps its own stack of pending lines and nodes instead of
// recursing: a GNU case range becomes one Case per value, and operator and
// postfix chains are as deep as the input is long.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cc-core/ast_dump.hpp"
#include "cc-core/types.hpp"

namespace cc_core::ast_print {

using namespace ast;
using types::CType;

// --- Text helpers ------------------------------------------------------------

std::string format_double(double v) {
  // NaN is caught before the sign is looked at, so a NaN with its sign bit set also prints plain
  // "NaN", while infinities keep their sign.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest digits that read back, then placed without an exponent:
  // 1e30 shows as a one and thirty zeros, not as the double's exact value.
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that still read back as v. The
  // longest such text for a double is about two dozen characters, so the buffer cannot run out and
  // r.ec is not looked at.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  // The sign goes out first so that the digit handling below sees a plain magnitude. Negative zero
  // keeps its sign and prints as "-0".
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // The scientific format writes an exponent for any finite value, so the 'e' is found here; NaN
  // and the infinities have returned already.
  std::size_t e = sci.find('e');
  std::string digits;
  // Gathers the significant digits without the decimal point: "1.25e+01" gives "125".
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // atoi needs a terminated string, which a view into buf is not, hence the copy. It accepts the
  // sign that to_chars writes, as in "+30" or "-03".
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The value is 0.d1d2d3... times 10^(exp + 1).
  int point = exp + 1;
  // The value is below one, so zeros fill the gap after the point: 0.0025 is "2.5e-03", giving
  // digits "25" and point -2, and prints as "0.", "00", "25".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number has all its digits before the point and is padded with zeros. No ".0" is
    // added, so 2.0 prints as "2"; 1e30 has one digit and point 31, hence thirty zeros.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // The point falls inside the digits: "125" with point 2 becomes "12.5". The branch above took
    // the case of no digits left over, so the text never ends in a bare point.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

// Splits a code point into six-bit groups behind a lead byte that tells the length: U+20AC becomes
// E2 82 AC. It does not check for surrogates or values past U+10FFFF; its callers pass what
// decode_utf8 emits, which contains neither.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code points of UTF-8 bytes; each maximal invalid subpart
// becomes one U+FFFD.
template <class F>
void decode_utf8(const unsigned char* p, std::size_t n, F&& emit) {
  // Each round of the loop starts at a lead byte and moves i forward by at least one, whether the
  // sequence is good or bad, so the walk ends on any input.
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      emit(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    std::size_t need;
    char32_t cp;
    // lo and hi bound the next continuation byte. Some lead bytes narrow them for the first
    // continuation byte only, which is enough to shut out overlong forms, surrogates and values
    // past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      // E0 followed by less than A0 would spell a value that fits in two bytes.
      if (b == 0xE0) lo = 0xA0;
      // ED followed by more than 9F would spell a surrogate, U+D800 to U+DFFF.
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      // F0 followed by less than 90 would be an overlong form, and F4 followed by more than 8F
      // would pass U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF can never begin a sequence, so each one is
      // replaced by itself.
      emit(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      // Input that stops in the middle of a sequence fails here just as a wrong byte does, and the
      // length test comes first so p[j] stays within the input.
      if (j >= n || p[j] < lo || p[j] > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
      // The narrowed bounds held for the first continuation byte only; later ones take the full
      // range.
      lo = 0x80, hi = 0xBF;
    }
    if (!ok) {
      emit(kReplacement);
      // Resumes at the byte that did not fit rather than after it, because it may start a
      // character of its own: E2 82 41 gives one U+FFFD and then 'A'.
      i = j;
      continue;
    }
    emit(cp);
    i = j;
  }
}

// Characters shown as escapes: controls, separators other than the blank,
// format characters, surrogates, private use and noncharacters.
bool printable(char32_t c) {
  // The upper range takes in DEL, the C1 controls and the no-break space U+00A0.
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return false;
  if (c == 0xAD || c == 0x34F || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E ||
      c == 0x1680 || c == 0xFEFF || c == 0x3000)
    return false;
  if (c >= 0x600 && c <= 0x605) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates and private use
  if (c >= 0xFFF0 && c <= 0xFFFB) return false;
  // The mask drops the lowest bit and the plane number, so one test covers the last two code
  // points of each plane, such as U+FFFE and U+1FFFF.
  if ((c & 0xFFFE) == 0xFFFE) return false;  // noncharacters U+xxFFFE/F
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if (c >= 0xE0000 && c <= 0xE0FFF) return false;  // tags and variation selectors
  if (c >= 0xF0000) return false;                  // supplementary private use
  return true;
}

// Combining marks, which would join the character before them.
bool combining(char32_t c) {
  // Consulted by escape_text for the first character only. Later in the text a mark has a
  // character of the same text to join.
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5BD) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

// Valid input comes out byte for byte the same. A bad byte can grow into the three bytes of
// U+FFFD, so the reserved size is a starting point and not a limit.
std::string utf8_lossy(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode_utf8(bytes.data(), bytes.size(), [&](char32_t c) { append_utf8(out, c); });
  return out;
}

// Works on code points, so characters beyond ASCII stay readable unless printable() refuses them.
// Invalid bytes show as U+FFFD itself, which counts as printable.
std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // True until one character has been handled. A combining mark in first place would attach to
  // whatever the caller prints before the text, such as an opening quote.
  bool first = true;
  decode_utf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), [&](char32_t c) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      // The view carries its own length, so a zero byte inside the text is shown and does not end
      // it.
      case 0:
        out += "\\0";
        break;
      default:
        if (!printable(c) || (first && combining(c)))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          append_utf8(out, c);
    }
    first = false;
  });
  return out;
}

// --- The printer ---------------------------------------------------------------

namespace {

// Any kind other than F32 and F64 is named F80.
const char* float_kind_name(FloatKind k) {
  switch (k) {
    case FloatKind::F32:
      return "F32";
    case FloatKind::F64:
      return "F64";
    default:
      return "F80";
  }
}

const char* storage_word(types::StorageClass s) {
  switch (s) {
    case types::StorageClass::Extern:
      return "extern";
    case types::StorageClass::Static:
      return "static";
    case types::StorageClass::Auto:
      return "auto";
    case types::StorageClass::Register:
      return "register";
    case types::StorageClass::Typedef:
      return "typedef";
    // Null stands for a storage class with no word to show; storage_suffix turns it into an empty
    // string, so callers can append the result without a test.
    default:
      return nullptr;
  }
}

std::string storage_suffix(types::StorageClass s) {
  const char* w = storage_word(s);
  return w ? fmt::format(" [{}]", w) : std::string();
}

std::string type_text(const CType& t) {
  return types::format_type(t);
}

// A visit writes the node's own line at once and queues the rest in kids_; run() then moves the
// queue to the stack. Nodes are held as plain pointers, so the tree must outlive the call that
// prints it.
class Printer {
 public:
  // Text gathers here across calls, which lets dump_ast print many functions through one Printer.
  // The dump functions move it out at the end.
  std::string out;

  // Operator chains and expanded case ranges nest one level per link, so
  // their indentation would grow the text with the square of their length;
  // beyond this level lines keep the indentation of the level itself.
  static constexpr unsigned kMaxIndentLevel = 128;
  // The most values a case range's label chain is printed with.
  static constexpr std::uint64_t kMaxExpandedRange = 262144;

  void line(unsigned level, std::string_view text) {
    // Two blanks per level, so at the cap of 128 a line is indented by 256 blanks however deep it
    // lies.
    out.append(2 * static_cast<std::size_t>(std::min(level, kMaxIndentLevel)), ' ');
    out += text;
    out += '\n';
  }

  // The three public entry points seed the stack with one node and return only when it is empty
  // again, so calls made one after another append in order.
  void expr(const Expr& e, unsigned level) {
    push(Work{Kind::Expr, level, &e, {}});
    run();
  }
  void stmt(const Stmt& s, unsigned level) {
    push(Work{Kind::Stmt, level, &s, {}});
    run();
  }
  void local_decl(const LocalDecl& d, unsigned level) {
    push(Work{Kind::Local, level, &d, {}});
    run();
  }

 private:
  // Tells run() which type the untyped node pointer has to be cast back to; a wrong pairing would
  // not be caught by the compiler.
  enum class Kind : std::uint8_t { Line, Expr, Stmt, Local };
  // A Line entry carries its text and a null node. The other kinds carry a node and leave the text
  // empty.
  struct Work {
    Kind kind;
    unsigned level;
    const void* node;
    std::string text;
  };

  // The entry to print next is at the back.
  std::vector<Work> stack_;
  std::vector<Work> kids_;  // follow-ups of the node at hand, in output order

  void push(Work w) { stack_.push_back(std::move(w)); }
  // Queues a label that has to appear between or after children. A direct line() call would put it
  // ahead of children that are still waiting.
  void later_line(unsigned level, std::string text) {
    kids_.push_back(Work{Kind::Line, level, nullptr, std::move(text)});
  }
  void later(const Expr& e, unsigned level) { kids_.push_back(Work{Kind::Expr, level, &e, {}}); }
  void later(const Stmt& s, unsigned level) { kids_.push_back(Work{Kind::Stmt, level, &s, {}}); }
  void later(const LocalDecl& d, unsigned level) {
    kids_.push_back(Work{Kind::Local, level, &d, {}});
  }

  void run() {
    while (!stack_.empty()) {
      // The entry is moved out before its visit because the pushes at the end of the round may
      // reallocate the stack and leave a reference into it dangling.
      Work w = std::move(stack_.back());
      stack_.pop_back();
      // A member rather than a local, so its storage is reused from node to node. It must be empty
      // before the visit or the children of the previous node would be queued again.
      kids_.clear();
      switch (w.kind) {
        case Kind::Line:
          line(w.level, w.text);
          break;
        case Kind::Expr:
          visit_expr(*static_cast<const Expr*>(w.node), w.level);
          break;
        case Kind::Stmt:
          visit_stmt(*static_cast<const Stmt*>(w.node), w.level);
          break;
        case Kind::Local:
          visit_local(*static_cast<const LocalDecl*>(w.node), w.level);
          break;
      }
      // Pushed in reverse so that the first child is popped first. For a BinOp the queue is lhs,
      // rhs; rhs goes on the stack, then lhs, and the whole lhs subtree prints before rhs is
      // reached. The loop form also copes with an empty queue, where the unsigned index must not
      // run below zero.
      for (std::size_t i = kids_.size(); i-- > 0;) stack_.push_back(std::move(kids_[i]));
    }
  }

  static std::string suffix(const Expr& e) {
    // Expressions recorded as void get no type in brackets.
    if (lower::types_equal(e.recorded_type(), types::void_type())) return {};
    return " [" + type_text(e.recorded_type()) + "]";
  }

  void visit_expr(const Expr& e, unsigned L);
  void visit_stmt(const Stmt& s, unsigned L);
  void visit_local(const LocalDecl& d, unsigned L);
};

// Handles one node without descending: line() prints the node itself, and later() and later_line()
// queue what follows, in the order it should read. Calling visit_expr on a child from here would
// bring back recursion as deep as the input.
void Printer::visit_expr(const Expr& e, unsigned L) {
  const std::string S = suffix(e);
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, IntLit>) {
          line(L, fmt::format("Int({}){}", k.value, S));
        } else if constexpr (std::is_same_v<K, FloatLit>) {
          line(L,
               fmt::format("Float({}:{}){}", format_double(k.value), float_kind_name(k.fkind), S));
        } else if constexpr (std::is_same_v<K, ImagLit>) {
          line(L, fmt::format("ImagLit({}:{}){}", format_double(k.value), float_kind_name(k.fkind),
                              S));
        } else if constexpr (std::is_same_v<K, StrLit>) {
          line(L, fmt::format("Str({}){}", utf8_lossy(k.bytes()), S));
        } else if constexpr (std::is_same_v<K, CharLit>) {
          line(L, fmt::format("Char({}){}", k.value, S));
        } else if constexpr (std::is_same_v<K, VarRef>) {
          line(L, fmt::format("Var(\"{}\"){}", k.name, S));
        } else if constexpr (std::is_same_v<K, BinOpExpr>) {
          line(L, fmt::format("BinOp({}){}", binary_op_text(k.op), S));
          later(*k.lhs, L + 1);
          later(*k.rhs, L + 1);
        } else if constexpr (std::is_same_v<K, UnOpExpr>) {
          line(L, fmt::format("UnOp({}){}", unary_op_text(k.op), S));
          later(*k.operand, L + 1);
        } else if constexpr (std::is_same_v<K, AssignExpr>) {
          line(L, fmt::format("Assign({}){}", assign_op_text(k.op), S));
          later(*k.target, L + 1);
          later(*k.value, L + 1);
        } else if constexpr (std::is_same_v<K, MemberExpr>) {
          line(L, fmt::format("Member{}{}{}", k.arrow ? "->" : ".", k.member, S));
          later(*k.base, L + 1);
        } else if constexpr (std::is_same_v<K, IndexExpr>) {
          line(L, "Index" + S);
          later(*k.base, L + 1);
          later(*k.index, L + 1);
        } else if constexpr (std::is_same_v<K, CallExpr>) {
          line(L, "Call" + S);
          // Labels sit one level in and the nodes they name two levels in, a pattern the other
          // labelled parts follow as well.
          later_line(L + 1, "callee:");
          later(*k.callee, L + 2);
          // A call without arguments prints no "args:" label at all.
          if (!k.args.empty()) {
            later_line(L + 1, "args:");
            for (const Expr& a : k.args) later(a, L + 2);
          }
        } else if constexpr (std::is_same_v<K, CastExpr>) {
          // Shows the type named in the cast in place of the recorded type suffix.
          line(L, "Cast -> " + type_text(k.target));
          later(*k.operand, L + 1);
        } else if constexpr (std::is_same_v<K, SizeofExpr> || std::is_same_v<K, AlignofExpr>) {
          const char* word = std::is_same_v<K, SizeofExpr> ? "Sizeof" : "Alignof";
          // The operand is either a type, printed inside the parentheses, or an expression, marked
          // "(expr)" and printed as a child.
          if (const auto* t = std::get_if<types::TypeRef>(&k.operand)) {
            line(L, fmt::format("{}({}){}", word, type_text(*t), S));
          } else {
            line(L, fmt::format("{}(expr){}", word, S));
            later(*std::get<Box<Expr>>(k.operand), L + 1);
          }
        } else if constexpr (std::is_same_v<K, TernaryExpr>) {
          line(L, "Ternary" + S);
          later_line(L + 1, "cond:");
          later(*k.cond, L + 2);
          // The GNU form `a ?: b` has no middle operand, so its dump goes straight from "cond:" to
          // "else:".
          if (k.then) {
            later_line(L + 1, "then:");
            later(*k.then, L + 2);
          }
          later_line(L + 1, "else:");
          later(*k.otherwise, L + 2);
        } else if constexpr (std::is_same_v<K, CommaExpr>) {
          line(L, "Comma" + S);
          later(*k.lhs, L + 1);
          later(*k.rhs, L + 1);
        } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
          line(L, fmt::format("CompoundLit({}){}", type_text(k.type), S));
          for (const InitItem& item : k.items) {
            // Stays true only for a list made up of field designators, as in `.a.b = 1`, which
            // prints "Init .a.b". An item with no designators starts out false and prints a bare
            // "Init".
            bool all_fields = !item.designators.empty();
            std::string fields;
            for (const Designator& d : item.designators) {
              if (const auto* f = std::get_if<FieldDesignator>(&d)) {
                fields += '.';
                fields += f->name.spelling();
              } else {
                all_fields = false;
              }
            }
            later_line(L + 1, all_fields ? "Init " + fields : std::string("Init"));
            // Index designators hold expressions, which need subtrees of their own, so they follow
            // the "Init" line as children ahead of the value.
            for (const Designator& d : item.designators) {
              if (const auto* x = std::get_if<IndexDesignator>(&d)) {
                later_line(L + 2, "Designator []:");
                later(*x->index, L + 3);
              }
            }
            later_line(L + 2, "value:");
            later(*item.value, L + 3);
          }
        } else if constexpr (std::is_same_v<K, OffsetOfExpr>) {
          line(L, fmt::format("OffsetOf({}, .{}){}", type_text(k.type), k.member, S));
        } else if constexpr (std::is_same_v<K, TypesCompatibleExpr>) {
          line(L, fmt::format("TypesCompatible({}, {}){}", type_text(k.types->first),
                              type_text(k.types->second), S));
        } else if constexpr (std::is_same_v<K, LabelAddrExpr>) {
          line(L, fmt::format("LabelAddr(&&{}){}", k.label, S));
        } else if constexpr (std::is_same_v<K, VaArgExpr>) {
          line(L, "VaArg -> " + type_text(k.type));
          later(*k.ap, L + 1);
        } else if constexpr (std::is_same_v<K, StmtExprExpr>) {
          line(L, "StmtExpr");
          later(*k.body, L + 1);
        } else if constexpr (std::is_same_v<K, GenericExpr>) {
          line(L, "_Generic");
          later_line(L + 1, "ctrl:");
          later(*k.control, L + 2);
          for (const GenericArm& arm : k.arms) {
            // An arm without a type is the default arm.
            later_line(L + 1, arm.type ? "arm [" + type_text(*arm.type) + "]:"
                                       : std::string("arm [default]:"));
            later(*arm.expr, L + 2);
          }
        }
      },
      e.kind);
}

// Works like visit_expr: one line now, the children queued. Statements and expressions share the
// same stack, so a statement expression inside an expression adds no call depth either.
void Printer::visit_stmt(const Stmt& s, unsigned L) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, BlockStmt>) {
          line(L, "Block");
          for (const BlockItem& item : k.items) {
            // A block item is one statement or the list of declarations from one source
            // declaration; `int a, b;` gives two Decl lines at the same level.
            if (const auto* st = std::get_if<Stmt>(&item)) {
              later(*st, L + 1);
            } else {
              for (const LocalDecl& d : std::get<std::vector<LocalDecl>>(item)) later(d, L + 1);
            }
          }
        } else if constexpr (std::is_same_v<K, ExprStmt>) {
          // A null expression is the empty statement.
          if (!k.expr) {
            line(L, ";");
          } else {
            line(L, "Expr");
            later(*k.expr, L + 1);
          }
        } else if constexpr (std::is_same_v<K, ReturnStmt>) {
          line(L, "Return");
          if (k.value) later(*k.value, L + 1);
        } else if constexpr (std::is_same_v<K, IfStmt>) {
          line(L, "If");
          later_line(L + 1, "cond:");
          later(*k.cond, L + 2);
          later_line(L + 1, "then:");
          later(*k.then, L + 2);
          if (k.otherwise) {
            later_line(L + 1, "else:");
            // Two steps: the first opens the optional, the second the box inside it.
            later(**k.otherwise, L + 2);
          }
        } else if constexpr (std::is_same_v<K, WhileStmt>) {
          line(L, "While");
          later_line(L + 1, "cond:");
          later(*k.cond, L + 2);
          later_line(L + 1, "body:");
          later(*k.body, L + 2);
        } else if constexpr (std::is_same_v<K, DoWhileStmt>) {
          line(L, "DoWhile");
          // The body comes before the condition, as it does in the source.
          later_line(L + 1, "body:");
          later(*k.body, L + 2);
          later_line(L + 1, "cond:");
          later(*k.cond, L + 2);
        } else if constexpr (std::is_same_v<K, ForStmt>) {
          line(L, "For");
          // The three parts of the header are optional and a missing one leaves out its label too,
          // so `for (;;)` prints only "body:".
          if (k.init) {
            later_line(L + 1, "init:");
            if (const auto* e = std::get_if<Expr>(&*k.init)) {
              later(*e, L + 2);
            } else {
              for (const LocalDecl& d : std::get<std::vector<LocalDecl>>(*k.init)) later(d, L + 2);
            }
          }
          if (k.cond) {
            later_line(L + 1, "cond:");
            later(*k.cond, L + 2);
          }
          if (k.step) {
            later_line(L + 1, "step:");
            later(*k.step, L + 2);
          }
          later_line(L + 1, "body:");
          later(*k.body, L + 2);
        } else if constexpr (std::is_same_v<K, SwitchStmt>) {
          line(L, "Switch");
          later_line(L + 1, "val:");
          later(*k.value, L + 2);
          later_line(L + 1, "body:");
          later(*k.body, L + 2);
        } else if constexpr (std::is_same_v<K, CaseStmt>) {
          // With a value this is an ordinary label. Without one it is a range, and low and high
          // hold the bounds.
          if (k.value) {
            line(L, "Case");
            later(*k.value, L + 1);
            later(*k.stmt, L + 1);
          } else {
            // A range prints as its chain of labels, one per value, each
            // value as its untyped literal would; the lines are written at
            // once, so the range never waits on the stack. A range of more
            // values than kMaxExpandedRange (`case 0 ... 400000000:` is
            // legal) would make gigabytes of text: it prints as one label
            // naming both bounds.
            const std::uint64_t span =
                static_cast<std::uint64_t>(k.high) - static_cast<std::uint64_t>(k.low);
            // As span is the count less one, a range of exactly 262144 values still expands and
            // one more value does not.
            if (span >= kMaxExpandedRange) {
              line(L, "Case");
              line(L + 1, fmt::format("Int({}) ... Int({})", k.low, k.high));
              later(*k.stmt, L + 1);
            } else {
              // Each label nests in the one before. For `case 1 ... 3` at level 2 the Case lines
              // stand at levels 2, 3 and 4, each value one level deeper than its Case, and the
              // statement at level 5.
              unsigned level = L;
              // Stepped by the span: the bounds of an unsigned long long
              // range may straddle the signed values' end.
              for (std::uint64_t i = 0; i <= span; ++i) {
                line(level, "Case");
                line(level + 1, fmt::format("Int({})", static_cast<std::int64_t>(
                                                           static_cast<std::uint64_t>(k.low) + i)));
                if (level < kMaxIndentLevel) ++level;  // deeper lines indent no further
              }
              // Only the labelled statement goes through the queue. It prints after the labels
              // because they are already in the output.
              later(*k.stmt, level);
            }
          }
        } else if constexpr (std::is_same_v<K, DefaultStmt>) {
          line(L, "Default");
          later(*k.stmt, L + 1);
        } else if constexpr (std::is_same_v<K, BreakStmt>) {
          line(L, "Break");
        } else if constexpr (std::is_same_v<K, ContinueStmt>) {
          line(L, "Continue");
        } else if constexpr (std::is_same_v<K, GotoStmt>) {
          line(L, fmt::format("Goto({})", k.label));
        } else if constexpr (std::is_same_v<K, GotoIndirectStmt>) {
          line(L, "GotoIndirect");
          later(*k.target, L + 1);
        } else if constexpr (std::is_same_v<K, LabelStmt>) {
          line(L, fmt::format("Label: {}", k.name));
          later(*k.stmt, L + 1);
        } else if constexpr (std::is_same_v<K, AsmStmt>) {
          // Gives the length of the template rather than its text. Operands follow as children,
          // outputs before inputs, and the clobbers share one line that is dropped when there are
          // none.
          line(L, fmt::format("Asm{} (template {} bytes)", k->is_volatile ? " volatile" : "",
                              k->template_text.size()));
          for (const AsmOperand& o : k->outputs) {
            later_line(L + 1, "out \"" + o.constraint + "\"");
            later(o.expr, L + 2);
          }
          for (const AsmOperand& o : k->inputs) {
            later_line(L + 1, "in \"" + o.constraint + "\"");
            later(o.expr, L + 2);
          }
          if (!k->clobbers.empty())
            later_line(L + 1, fmt::format("clobbers: {}", fmt::join(k->clobbers, ", ")));
        }
      },
      s.kind);
}

// Variables get a line with name, type and storage, followed by their initializer and bounds.
// Other local declarations get a bracketed summary from format_declaration_item.
void Printer::visit_local(const LocalDecl& d, unsigned L) {
  const auto* v = std::get_if<VarDecl>(&d.kind);
  if (!v) {
    line(L, "Decl <" + format_declaration_item(d.kind) + ">");
    // A variably modified typedef shows the bounds its size depends on.
    if (std::holds_alternative<TypedefDecl>(d.kind)) {
      // One counter runs over both lists, so the numbers go on from the first to the second: two
      // side bounds and one array bound print as 0, 1 and 2.
      std::size_t i = 0;
      for (const auto* list : {&d.side_bounds, &d.array_bounds})
        for (const Expr& b : *list) {
          later_line(L + 1, fmt::format("vla_bound[{}]:", i++));
          later(b, L + 2);
        }
    }
    return;
  }
  line(L, fmt::format("Decl {}: {}{}", v->name, type_text(v->type), storage_suffix(v->storage)));
  if (d.init) {
    later_line(L + 1, "init:");
    later(*d.init, L + 2);
  }
  // Numbering starts at zero for each variable and follows the order of side_bounds.
  for (std::size_t i = 0; i < d.side_bounds.size(); ++i) {
    later_line(L + 1, fmt::format("vla_bound[{}]:", i));
    later(d.side_bounds[i], L + 2);
  }
}

// A struct, union or enum without a tag shows as "<anon>".
std::string tag_name(const std::optional<std::string>& tag) {
  return tag ? *tag : std::string("<anon>");
}

std::string member_line(const types::Member& m) {
  std::string s = fmt::format("field {}: {}", m.name, type_text(m.type));
  // Tests whether a width is present, not whether it is nonzero, so a zero-width bit-field still
  // shows ":0".
  if (m.bit_width) s += fmt::format("  :{}", *m.bit_width);
  return s;
}

// Prints a declaration at file level straight through line(), without the stack, since it descends
// no further than one list of members or enumerators.
void file_item(Printer& p, const Decl& d) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, TypedefDecl>) {
          p.line(0, fmt::format("typedef {} = {}", k.name, type_text(k.type)));
        } else if constexpr (std::is_same_v<K, VarDecl>) {
          p.line(0,
                 fmt::format("var {}: {}{}", k.name, type_text(k.type), storage_suffix(k.storage)));
        } else if constexpr (std::is_same_v<K, TagDecl>) {
          if (const types::AggregateBody* a = k.type.aggregate()) {
            const char* word = k.type.is(types::TypeTag::Struct) ? "struct" : "union";
            // No member list means a declaration without a body and is marked "(forward)". A list
            // that is present but empty prints the header alone.
            if (!a->members) {
              p.line(0, fmt::format("{} {}  (forward)", word, tag_name(a->tag)));
            } else {
              p.line(0, fmt::format("{} {}", word, tag_name(a->tag)));
              for (const types::Member& m : *a->members) p.line(1, member_line(m));
            }
          } else if (const auto* e = k.type.template get_if<types::EnumType>()) {
            // The same distinction as for structs: an absent enumerator list is a forward
            // declaration.
            if (!e->enumerators) {
              p.line(0, fmt::format("enum {}  (forward)", tag_name(e->tag)));
            } else {
              p.line(0, fmt::format("enum {}", tag_name(e->tag)));
              for (const types::Enumerator& en : *e->enumerators)
                p.line(1, fmt::format("{} = {}", en.name, en.value));
            }
          } else {
            // Reached when the declared type is neither a struct or union nor an enum.
            p.line(0, "tag " + type_text(k.type));
          }
        } else if constexpr (std::is_same_v<K, StaticAssertDecl>) {
          p.line(0, "_Static_assert(\"" + k.message + "\")");
        } else if constexpr (std::is_same_v<K, AsmDecl>) {
          // Escaping keeps a template of several lines on one line of the dump.
          p.line(0, "__asm__(\"" + escape_text(k.text) + "\")");
        } else if constexpr (std::is_same_v<K, AliasDecl>) {
          p.line(0, fmt::format("alias {} = {}", k.name(), k.target()));
        } else if constexpr (std::is_same_v<K, RegcallDecl>) {
          p.line(0,
                 fmt::format("#pragma regcall({}({}))", k.function(), regcall_list_text(k)));
        }
      },
      d.kind);
}

std::string function_header(const FunctionDef& f) {
  std::string params;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const ParamDecl& p = f.params[i];
    if (i) params += ", ";
    params += p.name.spelling();
    params += ": ";
    params += type_text(p.type);
    if (p.reg) params += " __reg(" + *p.reg + ")";
  }
  // Indexed by the function's conv number, so the order of the entries must match that numbering.
  // Entry 0 prints nothing.
  static const char* const kConv[] = {"", " [fastcall]", " [stdargs]", " [interrupt]"};
  // A conv outside the table prints nothing instead of reading past its end.
  const char* conv = f.conv < 4 ? kConv[f.conv] : "";
  return fmt::format("fn {}({}{}) -> {}{}{}  [line {}]", f.name, params, f.variadic ? ", ..." : "",
                     type_text(f.return_type), conv, f.saveds ? " [saveds]" : "", f.line);
}

}  // namespace

std::string dump_ast(std::string_view unit_name, const std::vector<Decl>& items,
                     const std::vector<FunctionDef>& functions) {
  // A single Printer serves the whole unit: first the file-level declarations, then the functions,
  // each group in the order given and each entry after a blank line.
  Printer p;
  p.line(0, fmt::format("; ast: {}", unit_name));
  for (const Decl& d : items) {
    p.line(0, "");
    file_item(p, d);
  }
  for (const FunctionDef& f : functions) {
    p.line(0, "");
    p.line(0, function_header(f));
    // The body starts at level 1, below the header at level 0, and is printed completely before
    // the next function begins.
    p.stmt(f.body, 1);
  }
  // A member of a local object is not moved on return by itself, so without the std::move the
  // whole text would be copied.
  return std::move(p.out);
}

// Prints a single subtree with its own Printer, starting at the caller's level so that the text
// can be placed inside a larger dump.
std::string dump_expr(const Expr& e, unsigned level) {
  Printer p;
  p.expr(e, level);
  return std::move(p.out);
}

std::string dump_stmt(const Stmt& s, unsigned level) {
  Printer p;
  p.stmt(s, level);
  return std::move(p.out);
}

std::string dump_local_decl(const LocalDecl& d, unsigned level) {
  Printer p;
  p.local_decl(d, level);
  return std::move(p.out);
}

std::string dump_member(const types::Member& m, unsigned level) {
  Printer p;
  // Uses the same member_line as the struct listing, so a member looks the same in both.
  p.line(level, member_line(m));
  return std::move(p.out);
}

}  // namespace cc_core::ast_print
