// A lexer for a small C-like language, its character classes and keyword
// and operator tables written as if-chains and switches (dense, clustered,
// monotonic, with repeated constants and char selectors): it tokenises a
// few sources and prints every token's kind, value and position, then the
// counts per kind and a checksum.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

enum {
  T_END, T_IDENT, T_NUMBER, T_CHAR, T_STRING, T_IF, T_ELSE, T_WHILE, T_FOR,
  T_RETURN, T_INT, T_CHARKW, T_BREAK, T_CONTINUE, T_SWITCH, T_CASE, T_DEFAULT,
  T_LPAREN, T_RPAREN, T_LBRACE, T_RBRACE, T_LBRACKET, T_RBRACKET, T_SEMI,
  T_COMMA, T_PLUS, T_MINUS, T_STAR, T_SLASH, T_PERCENT, T_AMP, T_PIPE,
  T_CARET, T_TILDE, T_BANG, T_LT, T_GT, T_ASSIGN, T_QUESTION, T_COLON,
  T_EQ, T_NE, T_LE, T_GE, T_SHL, T_SHR, T_ANDAND, T_OROR, T_INC, T_DEC,
  T_ARROW, T_PLUSEQ, T_MINUSEQ, T_ERROR, T_KINDS
};

/* Character classes by an if-chain over chars: 1 letter, 2 digit, 3 space,
   4 punctuation, 5 quote, 0 anything else. */
static int char_class(char c) {
  if (c == ' ') return 3;
  if (c == '\t') return 3;
  if (c == '\n') return 3;
  if (c == '\r') return 3;
  if (c == '_') return 1;
  if (c >= 'a' && c <= 'z') return 1;
  if (c >= 'A' && c <= 'Z') return 1;
  if (c >= '0' && c <= '9') return 2;
  if (c == '\'') return 5;
  if (c == '"') return 5;
  if (c == '(') return 4;
  if (c == ')') return 4;
  if (c == '{') return 4;
  if (c == '}') return 4;
  if (c == '[') return 4;
  if (c == ']') return 4;
  if (c == ';') return 4;
  if (c == ',') return 4;
  if (c == '+') return 4;
  if (c == '-') return 4;
  if (c == '*') return 4;
  if (c == '/') return 4;
  if (c == '%') return 4;
  if (c == '&') return 4;
  if (c == '|') return 4;
  if (c == '^') return 4;
  if (c == '~') return 4;
  if (c == '!') return 4;
  if (c == '<') return 4;
  if (c == '>') return 4;
  if (c == '=') return 4;
  if (c == '?') return 4;
  if (c == ':') return 4;
  return 0;
}

/* A single-character operator's kind, as a chain of tests in no order. */
static int single_op(int c) {
  if (c == '+') return T_PLUS;
  if (c == '(') return T_LPAREN;
  if (c == ';') return T_SEMI;
  if (c == '*') return T_STAR;
  if (c == ')') return T_RPAREN;
  if (c == '{') return T_LBRACE;
  if (c == '-') return T_MINUS;
  if (c == '}') return T_RBRACE;
  if (c == ',') return T_COMMA;
  if (c == '/') return T_SLASH;
  if (c == '[') return T_LBRACKET;
  if (c == ']') return T_RBRACKET;
  if (c == '%') return T_PERCENT;
  if (c == '&') return T_AMP;
  if (c == '|') return T_PIPE;
  if (c == '^') return T_CARET;
  if (c == '~') return T_TILDE;
  if (c == '!') return T_BANG;
  if (c == '<') return T_LT;
  if (c == '>') return T_GT;
  if (c == '=') return T_ASSIGN;
  if (c == '?') return T_QUESTION;
  if (c == ':') return T_COLON;
  return T_ERROR;
}

/* Two-character operators: the first character picks the switch arm, the
   second is tested inside it. */
static int double_op(int a, int b) {
  switch (a) {
    case '=': return b == '=' ? T_EQ : 0;
    case '!': return b == '=' ? T_NE : 0;
    case '<':
      if (b == '=') return T_LE;
      if (b == '<') return T_SHL;
      return 0;
    case '>':
      if (b == '=') return T_GE;
      if (b == '>') return T_SHR;
      return 0;
    case '&': return b == '&' ? T_ANDAND : 0;
    case '|': return b == '|' ? T_OROR : 0;
    case '+':
      if (b == '+') return T_INC;
      if (b == '=') return T_PLUSEQ;
      return 0;
    case '-':
      if (b == '-') return T_DEC;
      if (b == '=') return T_MINUSEQ;
      if (b == '>') return T_ARROW;
      return 0;
    default: return 0;
  }
}

static int same(const char *s, int n, const char *word) {
  int i;
  for (i = 0; i < n; ++i)
    if (s[i] != word[i]) return 0;
  return word[n] == 0;
}

/* Keywords: the length first (a monotonic chain), then the first letter. */
static int keyword(const char *s, int n) {
  if (n == 2) {
    if (same(s, n, "if")) return T_IF;
  } else if (n == 3) {
    if (same(s, n, "int")) return T_INT;
    if (same(s, n, "for")) return T_FOR;
  } else if (n == 4) {
    if (s[0] == 'e' && same(s, n, "else")) return T_ELSE;
    if (s[0] == 'c' && same(s, n, "case")) return T_CASE;
    if (s[0] == 'c' && same(s, n, "char")) return T_CHARKW;
  } else if (n == 5) {
    if (s[0] == 'w' && same(s, n, "while")) return T_WHILE;
    if (s[0] == 'b' && same(s, n, "break")) return T_BREAK;
  } else if (n == 6) {
    if (s[0] == 'r' && same(s, n, "return")) return T_RETURN;
    if (s[0] == 's' && same(s, n, "switch")) return T_SWITCH;
  } else if (n == 7) {
    if (same(s, n, "default")) return T_DEFAULT;
  } else if (n == 8) {
    if (same(s, n, "continue")) return T_CONTINUE;
  }
  return T_IDENT;
}

/* An escape's value: a switch with clustered cases. */
static int escape(int c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return 0;
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'v': return 11;
    case '\\': return '\\';
    case '\'': return '\'';
    case '"': return '"';
    default: return -1;
  }
}

/* A digit's value in base 16, or -1: dense chains over three ranges. */
static int hex_digit(int c) {
  if (c == '0') return 0;
  if (c == '1') return 1;
  if (c == '2') return 2;
  if (c == '3') return 3;
  if (c == '4') return 4;
  if (c == '5') return 5;
  if (c == '6') return 6;
  if (c == '7') return 7;
  if (c == '8') return 8;
  if (c == '9') return 9;
  if (c == 'a' || c == 'A') return 10;
  if (c == 'b' || c == 'B') return 11;
  if (c == 'c' || c == 'C') return 12;
  if (c == 'd' || c == 'D') return 13;
  if (c == 'e' || c == 'E') return 14;
  if (c == 'f' || c == 'F') return 15;
  return -1;
}

struct Token {
  int kind;
  unsigned long value;
  int line;
  int column;
};

struct Lexer {
  const char *text;
  int pos;
  int line;
  int column;
};

static int peek(const struct Lexer *lx, int ahead) { return lx->text[lx->pos + ahead]; }

static void advance(struct Lexer *lx) {
  if (lx->text[lx->pos] == '\n') {
    ++lx->line;
    lx->column = 1;
  } else {
    ++lx->column;
  }
  ++lx->pos;
}

static struct Token next_token(struct Lexer *lx) {
  struct Token t;
  int c;
  for (;;) {
    c = peek(lx, 0);
    if (c == 0) break;
    if (char_class((char)c) == 3) {
      advance(lx);
      continue;
    }
    if (c == '/' && peek(lx, 1) == '/') {
      while (peek(lx, 0) != 0 && peek(lx, 0) != '\n') advance(lx);
      continue;
    }
    break;
  }
  t.line = lx->line;
  t.column = lx->column;
  t.value = 0;
  switch (char_class((char)c)) {
    case 0:
      if (c == 0) {
        t.kind = T_END;
      } else {
        t.kind = T_ERROR;
        t.value = (unsigned long)c;
        advance(lx);
      }
      break;
    case 1: {
      int start = lx->pos;
      unsigned long h = 0;
      while (char_class((char)peek(lx, 0)) == 1 || char_class((char)peek(lx, 0)) == 2) {
        h = h * 31 + peek(lx, 0);
        advance(lx);
      }
      t.kind = keyword(lx->text + start, lx->pos - start);
      t.value = t.kind == T_IDENT ? h : (unsigned long)(lx->pos - start);
      break;
    }
    case 2: {
      unsigned long v = 0;
      if (c == '0' && (peek(lx, 1) == 'x' || peek(lx, 1) == 'X')) {
        advance(lx);
        advance(lx);
        while (hex_digit(peek(lx, 0)) >= 0) {
          v = v * 16 + (unsigned long)hex_digit(peek(lx, 0));
          advance(lx);
        }
      } else {
        while (char_class((char)peek(lx, 0)) == 2) {
          v = v * 10 + (unsigned long)(peek(lx, 0) - '0');
          advance(lx);
        }
      }
      t.kind = T_NUMBER;
      t.value = v;
      break;
    }
    case 4: {
      int two = double_op(c, peek(lx, 1));
      if (two) {
        advance(lx);
        advance(lx);
        t.kind = two;
      } else {
        advance(lx);
        t.kind = single_op(c);
      }
      break;
    }
    case 5: {
      int quote = c;
      unsigned long v = 0;
      int n = 0;
      advance(lx);
      while (peek(lx, 0) != 0 && peek(lx, 0) != quote && peek(lx, 0) != '\n') {
        int ch = peek(lx, 0);
        if (ch == '\\') {
          advance(lx);
          ch = escape(peek(lx, 0));
        }
        v = v * 131 + (unsigned long)ch;
        ++n;
        advance(lx);
      }
      if (peek(lx, 0) == quote) {
        advance(lx);
        t.kind = quote == '"' ? T_STRING : T_CHAR;
        t.value = quote == '"' ? v + (unsigned long)n : v;
      } else {
        t.kind = T_ERROR;
        t.value = (unsigned long)n;
      }
      break;
    }
    default:
      t.kind = T_ERROR;
      advance(lx);
      break;
  }
  return t;
}

static const char *const sources[] = {
    "int main(void) {\n"
    "  int i = 0x1F, j = 42;\n"
    "  while (i >= 0 && j != 7) { i -= 3; j += i << 2; }\n"
    "  return i == j ? 'a' : '\\n';\n"
    "}\n",
    "// a comment line\n"
    "char *s = \"tab\\there\\\\\"; for (;;) { if (x->y <= z || !w) break;"
    " else continue; }\n"
    "switch (k) { case 1: k++; break; default: k--; }\n",
    "a[b] = c % d ^ ~e | f & g; h = i >> 1; j /= 2; @ $ 'x\n"
    "0XfFfF 1234567 0x0 00 9 \"unterminated\n"
    "y = (a < b) > (c * d) - 'q';",
};

static unsigned long counts[T_KINDS];

int main(void) {
  unsigned long sum = 0;
  unsigned s;
  int k;
  for (s = 0; s < sizeof sources / sizeof sources[0]; ++s) {
    struct Lexer lx;
    struct Token t;
    lx.text = sources[s];
    lx.pos = 0;
    lx.line = 1;
    lx.column = 1;
    do {
      t = next_token(&lx);
      show("kind", (unsigned long)t.kind);
      show("value", t.value);
      show("at", (unsigned long)(t.line * 1000 + t.column));
      ++counts[t.kind];
      sum = sum * 33 + (unsigned long)t.kind * 7 + t.value;
    } while (t.kind != T_END);
  }
  for (k = 0; k < T_KINDS; ++k)
    if (counts[k]) show("count", (unsigned long)(k * 256) + counts[k]);
  for (k = -2; k < 260; ++k) sum = sum * 3 + (unsigned long)char_class((char)k);
  for (k = 0; k < 128; ++k)
    sum = sum * 5 + (unsigned long)(single_op(k) + hex_digit(k) + escape(k));
  show("sum", sum);
  return 0;
}
