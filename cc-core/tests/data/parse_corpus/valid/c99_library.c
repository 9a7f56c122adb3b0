/*
 * A small C99 utility library: fixed-size containers, text handling, a
 * tokenizer and a tiny expression evaluator, written the way a modern C
 * programmer writes for a 68000 target.
 */
#include <stddef.h>
#include <stdarg.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned long u32;
typedef signed char s8;
typedef short s16;
typedef long s32;
typedef long long s64;
typedef unsigned long long u64;
typedef _Bool bool_t;

#define TRUE 1
#define FALSE 0
#define ARRAY_LEN(a) (sizeof(a) / sizeof((a)[0]))
/* The argument that is picked is evaluated twice, so an argument with a side effect such as i++
   would take effect twice. */
#define MIN(a, b) ((a) < (b) ? (a) : (b))
#define MAX(a, b) ((a) > (b) ? (a) : (b))
/* The upper bound is applied last: CLAMP(12, 1, 8) first keeps 12 and then cuts it to 8. If lo
   exceeds hi, hi wins. */
#define CLAMP(v, lo, hi) MIN(MAX((v), (lo)), (hi))
/* At least one argument has to follow fmt, because the comma before __VA_ARGS__ stays in the
   expansion. */
#define LOG(fmt, ...) log_message(__FILE__, __LINE__, fmt, __VA_ARGS__)

extern int log_message(const char *file, int line, const char *fmt, ...);
extern void *memcpy(void *restrict dst, const void *restrict src, size_t n);
extern void *memset(void *dst, int c, size_t n);
extern size_t strlen(const char *s);

/* ---- ring buffer ------------------------------------------------------ */

enum { RING_CAPACITY = 64 };

/* head is the next slot to write and tail the next to read. They are equal both when the ring is
   empty and when it is full, so count alone tells the two apart. */
struct ring {
  u16 head;
  u16 tail;
  u16 count;
  u8 data[RING_CAPACITY];
};

static inline bool_t ring_empty(const struct ring *r) { return r->count == 0; }
static inline bool_t ring_full(const struct ring *r) { return r->count == RING_CAPACITY; }

/* Members left out of the compound literal are zeroed too, so data is cleared along with the
   counters. */
void ring_init(struct ring *r) {
  *r = (struct ring){ .head = 0, .tail = 0, .count = 0 };
}

bool_t ring_put(struct ring *r, u8 byte) {
  /* A full ring refuses the new byte and keeps the old ones. */
  if (ring_full(r))
    return FALSE;
  r->data[r->head] = byte;
  /* The index wraps by remainder: from slot 63, (63 + 1) % 64 gives 0. */
  r->head = (u16)((r->head + 1) % RING_CAPACITY);
  r->count++;
  return TRUE;
}

/* The result is an int so that -1 for an empty ring stays distinct from the byte values 0 to 255. */
int ring_get(struct ring *r) {
  if (ring_empty(r))
    return -1;
  int byte = r->data[r->tail];
  r->tail = (u16)((r->tail + 1) % RING_CAPACITY);
  --r->count;
  return byte;
}

size_t ring_drain(struct ring *restrict r, u8 *restrict out, size_t max) {
  size_t n = 0;
  /* n is tested before ring_get runs; the other order would take a byte out of the ring with no
     room left to store it. */
  for (int c; n < max && (c = ring_get(r)) >= 0; ++n)
    out[n] = (u8)c;
  return n;
}

/* ---- dynamic strings on a fixed arena ---------------------------------- */

struct arena {
  /* used is an offset into bytes, and size counts the bytes after the header, not the header
     itself. */
  size_t used;
  size_t size;
  unsigned char bytes[];
};

static void *arena_alloc(struct arena *a, size_t n, size_t align) {
  /* Rounds the offset up to a multiple of align, which must be a power of two: used 5 with align 2
     gives (5 + 1) & ~1 = 6. When the request does not fit, used is left as it was. */
  size_t start = (a->used + align - 1) & ~(align - 1);
  if (start + n > a->size)
    return NULL;
  a->used = start + n;
  return a->bytes + start;
}

/* length leaves out the terminator while capacity counts the whole buffer. An all-zero string_t is
   a valid empty string, with text null until the first append. */
typedef struct {
  char *text;
  size_t length;
  size_t capacity;
} string_t;

static bool_t string_reserve(struct arena *a, string_t *s, size_t need) {
  if (need <= s->capacity)
    return TRUE;
  /* Capacity starts at 16 and doubles, so a need of 40 goes 16, 32, 64. The previous buffer stays
     allocated in the arena, as there is no way to give it back. */
  size_t cap = s->capacity ? s->capacity : 16;
  while (cap < need)
    cap *= 2;
  char *fresh = arena_alloc(a, cap, 2);
  if (!fresh)
    return FALSE;
  /* Only the characters are moved, not the terminator, since string_append writes a new one. The
     test also skips the copy while text may still be null. */
  if (s->length)
    memcpy(fresh, s->text, s->length);
  s->text = fresh;
  s->capacity = cap;
  return TRUE;
}

/* On failure the string keeps its old text and length, because nothing is written until
   string_reserve has succeeded. */
bool_t string_append(struct arena *a, string_t *s, const char *text) {
  size_t n = strlen(text);
  if (!string_reserve(a, s, s->length + n + 1))
    return FALSE;
  /* The extra byte brings the terminator along, so text can be used as a C string after every
     successful append. */
  memcpy(s->text + s->length, text, n + 1);
  s->length += n;
  return TRUE;
}

/* Appending '\0' succeeds without adding anything, as the temporary string then has length zero. */
bool_t string_append_char(struct arena *a, string_t *s, char c) {
  char buf[2] = { c, '\0' };
  return string_append(a, s, buf);
}

/* Sixteen elements leave no room for the literal's terminator, so this may be indexed but not
   passed as a string. */
static const char hex_digits[16] = "0123456789abcdef";

bool_t string_append_hex(struct arena *a, string_t *s, u32 value, int digits) {
  char buf[9];
  int i = 0;
  digits = CLAMP(digits, 1, 8);
  /* Works from the highest digit down: 0xABC with four digits uses shifts 12, 8, 4 and 0 and
     yields 0abc. Bits above the requested digits are dropped. The clamp to 8 keeps buf within its
     nine bytes. */
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    buf[i++] = hex_digits[(value >> shift) & 0xf];
  buf[i] = 0;
  return string_append(a, s, buf);
}

bool_t string_append_decimal(struct arena *a, string_t *s, long value) {
  /* Twelve bytes hold a sign, ten digits and the terminator, the most a 32-bit long needs. */
  char buf[12];
  char *p = buf + sizeof buf;
  /* Negating in unsigned arithmetic gives the right magnitude even for the most negative long,
     whose positive counterpart does not fit in a long. */
  unsigned long u = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
  *--p = '\0';
  /* Digits are written from the end of buf backwards, so 305 stores 5, 0, 3. Testing after the
     first pass lets zero print as 0. */
  do {
    *--p = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (value < 0)
    *--p = '-';
  return string_append(a, s, p);
}

/* A printf subset writing into a string_t. */
bool_t string_format(struct arena *a, string_t *s, const char *fmt, ...) {
  va_list ap;
  bool_t ok = TRUE;
  va_start(ap, fmt);
  /* The first failed append ends the loop; text added before it remains in the string. */
  for (const char *p = fmt; *p && ok; ++p) {
    if (*p != '%') {
      ok = string_append_char(a, s, *p);
      continue;
    }
    switch (*++p) {
    case 'd':
      ok = string_append_decimal(a, s, va_arg(ap, int));
      break;
    case 'l':
      ++p;
      ok = string_append_decimal(a, s, va_arg(ap, long));
      break;
    case 'x':
      /* The width is fixed at four digits, so 7 is written as 0007. */
      ok = string_append_hex(a, s, va_arg(ap, unsigned), 4);
      break;
    case 's': {
      const char *t = va_arg(ap, const char *);
      ok = string_append(a, s, t ? t : "(null)");
      break;
    }
    case 'c':
      /* A char passed through the ellipsis is promoted to int, so it has to be fetched as one. */
      ok = string_append_char(a, s, (char)va_arg(ap, int));
      break;
    case '%':
      ok = string_append_char(a, s, '%');
      break;
    case '\0':
      /* The format ended right after a percent sign. Stepping back lets the loop's own increment
         land on the terminator again and stop there. */
      --p;
      break;
    default:
      ok = string_append_char(a, s, '?');
      break;
    }
  }
  va_end(ap);
  return ok;
}

/* ---- hash table with open addressing ----------------------------------- */

#define TABLE_SLOTS 128

/* key is the caller's pointer, not a copy, so the text must stay unchanged for as long as the
   entry is used. */
struct entry {
  const char *key;
  long value;
  u32 hash;
};

/* The table must start zeroed, because a null key marks a free slot. Entries are not removed one
   by one, so a free slot also proves that a probe can stop. */
struct table {
  struct entry slots[TABLE_SLOTS];
  int used;
};

static u32 hash_text(const char *s) {
  u32 h = 2166136261u;
  while (*s) {
    /* The cast keeps characters above 127 from being sign-extended into the upper bits of the
       hash. */
    h ^= (u8)*s++;
    h *= 16777619u;
  }
  return h;
}

/* Returns the difference of the first unequal bytes, taken as unsigned; a prefix sorts first,
   since its terminator is compared with a real character. */
static int compare_text(const char *a, const char *b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return (unsigned char)*a - (unsigned char)*b;
}

/* Probes successive slots from the hash onwards and returns the matching entry. Without a match it
   claims the first free slot if insert is set. It returns NULL when the key is absent, or when
   inserting into a table with all 128 slots taken. */
struct entry *table_find(struct table *t, const char *key, bool_t insert) {
  const u32 h = hash_text(key);
  for (u32 i = 0; i < TABLE_SLOTS; i++) {
    /* The mask replaces a remainder and needs TABLE_SLOTS to be a power of two: hash 130 starts at
       slot 2. */
    struct entry *e = &t->slots[(h + i) & (TABLE_SLOTS - 1)];
    if (e->key == NULL) {
      if (!insert)
        return NULL;
      e->key = key;
      e->hash = h;
      e->value = 0;
      t->used++;
      return e;
    }
    /* Comparing the stored hashes first avoids most text comparisons; the text still decides, as
       different keys can share a hash. */
    if (e->hash == h && compare_text(e->key, key) == 0)
      return e;
  }
  return NULL;
}

long table_get(struct table *t, const char *key, long fallback) {
  struct entry *e = table_find(t, key, FALSE);
  return e ? e->value : fallback;
}

/* A new key is dropped without notice when the table is full; updating an existing key still
   works. */
void table_set(struct table *t, const char *key, long value) {
  struct entry *e = table_find(t, key, TRUE);
  if (e)
    e->value = value;
}

/* ---- tokenizer ---------------------------------------------------------- */

typedef enum token_kind {
  TK_END,
  TK_NUMBER,
  TK_NAME,
  /* Operators use their own character codes, which lets lexer_next cast the character straight to
     a kind. TK_ERROR lies above them at 256. */
  TK_PLUS = '+',
  TK_MINUS = '-',
  TK_STAR = '*',
  TK_SLASH = '/',
  TK_LPAREN = '(',
  TK_RPAREN = ')',
  TK_ERROR = 256
} token_kind;

/* start points into the source text and is not terminated there, so length has to be used with it.
   number has a meaning only for TK_NUMBER. */
typedef struct token {
  token_kind kind;
  long number;
  const char *start;
  int length;
} token;

typedef struct lexer {
  const char *p;
  token current;
  int line;
} lexer;

static bool_t is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool_t is_digit(int c) { return c >= '0' && c <= '9'; }
/* Setting bit 0x20 folds upper case onto lower case, so 'A' (0x41) is tested as 'a' (0x61). */
static bool_t is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

void lexer_next(lexer *lx) {
  while (is_space(*lx->p)) {
    if (*lx->p == '\n')
      lx->line++;
    lx->p++;
  }
  token t = { .kind = TK_END, .start = lx->p, .length = 0 };
  const char c = *lx->p;
  /* p stays on the terminator, so further calls keep yielding TK_END. eval_primary relies on this
     when it skips a token at the end of the input. */
  if (c == '\0') {
    lx->current = t;
    return;
  }
  if (is_digit(c)) {
    long v = 0;
    while (is_digit(*lx->p))
      v = v * 10 + (*lx->p++ - '0');
    t.kind = TK_NUMBER;
    t.number = v;
  } else if (is_alpha(c) || c == '_') {
    while (is_alpha(*lx->p) || is_digit(*lx->p) || *lx->p == '_')
      lx->p++;
    t.kind = TK_NAME;
  } else {
    switch (c) {
    case '+': case '-': case '*': case '/': case '(': case ')':
      t.kind = (token_kind)c;
      break;
    default:
      t.kind = TK_ERROR;
      break;
    }
    /* Unknown characters are consumed as well, which guarantees progress past a TK_ERROR. */
    lx->p++;
  }
  t.length = (int)(lx->p - t.start);
  lx->current = t;
}

/* ---- recursive-descent evaluator --------------------------------------- */

struct evaluator {
  lexer lx;
  struct table *vars;
  int errors;
  char name[32];
};

/* Declared early because eval_primary calls it for parentheses, closing the recursion from sum to
   product to primary. */
static long eval_sum(struct evaluator *ev);

static const char *token_name(const token *t, char *buf, size_t size) {
  /* Names are cut to fit the buffer, so with the evaluator's 32 bytes only the first 31 characters
     take part in the lookup. */
  size_t n = (size_t)t->length < size - 1 ? (size_t)t->length : size - 1;
  memcpy(buf, t->start, n);
  buf[n] = '\0';
  return buf;
}

static long eval_primary(struct evaluator *ev) {
  /* Taken as a copy, because lexer_next overwrites current before the token's value is used. */
  token t = ev->lx.current;
  switch (t.kind) {
  case TK_NUMBER:
    lexer_next(&ev->lx);
    return t.number;
  case TK_NAME:
    lexer_next(&ev->lx);
    /* An unknown variable counts as 0 and is not recorded as an error. */
    return table_get(ev->vars, token_name(&t, ev->name, sizeof ev->name), 0);
  case TK_LPAREN: {
    lexer_next(&ev->lx);
    long v = eval_sum(ev);
    if (ev->lx.current.kind != TK_RPAREN)
      ev->errors++;
    else
      lexer_next(&ev->lx);
    return v;
  }
  case TK_MINUS:
    lexer_next(&ev->lx);
    /* Negation applies to one primary, so -2*3 is read as (-2)*3, and --5 gives 5. */
    return -eval_primary(ev);
  default:
    ev->errors++;
    lexer_next(&ev->lx);
    return 0;
  }
}

/* Folds from left to right: 7/2*2 becomes 3*2 = 6. Dividing by zero adds an error and keeps the
   value reached so far. */
static long eval_product(struct evaluator *ev) {
  long v = eval_primary(ev);
  for (;;) {
    token_kind k = ev->lx.current.kind;
    if (k != TK_STAR && k != TK_SLASH)
      return v;
    lexer_next(&ev->lx);
    long rhs = eval_primary(ev);
    if (k == TK_STAR)
      v *= rhs;
    else if (rhs != 0)
      v /= rhs;
    else
      ev->errors++;
  }
}

static long eval_sum(struct evaluator *ev) {
  long v = eval_product(ev);
  while (ev->lx.current.kind == TK_PLUS || ev->lx.current.kind == TK_MINUS) {
    const bool_t add = ev->lx.current.kind == TK_PLUS;
    lexer_next(&ev->lx);
    long rhs = eval_product(ev);
    v = add ? v + rhs : v - rhs;
  }
  return v;
}

/* Evaluates text with vars as its variables. For 2+3*4, eval_sum takes 2, eval_product returns 12
   and the result is 14. A value is returned even when errors were counted; errors may be null. */
long evaluate(const char *text, struct table *vars, int *errors) {
  struct evaluator ev = { .lx = { .p = text, .line = 1 }, .vars = vars, .errors = 0 };
  /* The eval functions expect the current token to be loaded already, so the first one is read
     here. */
  lexer_next(&ev.lx);
  long v = eval_sum(&ev);
  /* Leftover input is an error: "1 2" returns 1 with one error. */
  if (ev.lx.current.kind != TK_END)
    ev.errors++;
  if (errors)
    *errors = ev.errors;
  return v;
}

/* ---- matrices with variable-length arrays ------------------------------ */

void matrix_identity(int n, long m[n][n]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      m[i][j] = i == j;
}

/* out must not overlap a or b, which are still being read while it is filled. That is why
   matrix_power_trace multiplies into tmp and copies back. */
void matrix_multiply(int n, const long a[n][n], const long b[n][n], long out[n][n]) {
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      long sum = 0;
      for (int k = 0; k < n; k++)
        sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
  }
}

long matrix_trace(int n, long (*m)[n]) {
  long t = 0;
  for (int i = 0; i < n; ++i)
    t += m[i][i];
  return t;
}

/* n must be at least 1, and three n by n arrays go on the stack. A power of zero or less leaves
   the identity, whose trace is n; for n = 2 and power 2 the result is 6. */
long matrix_power_trace(int n, int power) {
  long base[n][n], acc[n][n], tmp[n][n];
  matrix_identity(n, acc);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      base[i][j] = (i + j) % 3;
  while (power-- > 0) {
    matrix_multiply(n, (const long (*)[n])acc, (const long (*)[n])base, tmp);
    memcpy(acc, tmp, sizeof tmp);
  }
  return matrix_trace(n, acc);
}

/* ---- sorting with a comparison callback -------------------------------- */

typedef int (*compare_fn)(const void *, const void *);

static void swap_bytes(unsigned char *a, unsigned char *b, size_t size) {
  while (size--) {
    unsigned char t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

void sort_items(void *base, size_t count, size_t size, compare_fn cmp) {
  unsigned char *items = base;
  /* Shell sort: ten items use gaps 5, 2 and 1, and the last pass is a plain insertion sort that
     completes the order. Equal items may change places. */
  for (size_t gap = count / 2; gap > 0; gap /= 2) {
    for (size_t i = gap; i < count; i++) {
      /* j >= gap is checked first, since j - gap is unsigned and would wrap below zero. */
      for (size_t j = i; j >= gap && cmp(items + (j - gap) * size, items + j * size) > 0;
           j -= gap)
        swap_bytes(items + (j - gap) * size, items + j * size, size);
    }
  }
}

static int compare_longs(const void *a, const void *b) {
  const long x = *(const long *)a, y = *(const long *)b;
  /* Subtracting the values could overflow; the two comparisons give -1, 0 or 1 for any pair. */
  return (x > y) - (x < y);
}

/* Sorts the caller's array in place. For 1, 2, 5, 9 the middle pair gives (2 + 5) / 2 = 3. */
long median_of(long *values, size_t n) {
  if (n == 0)
    return 0;
  sort_items(values, n, sizeof *values, compare_longs);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/* ---- bit fields and unions for a device register ------------------------ */

typedef union {
  u16 raw;
  struct {
    unsigned enable : 1;
    unsigned mode : 3;
    unsigned divider : 4;
    unsigned : 4;
    unsigned status : 4;
  } bits;
} control_reg;

static volatile control_reg *const CONTROL = (volatile control_reg *)0xFFFA00;

/* The fields are assembled in a local and stored through raw in one assignment, so the device does
   not see them set one at a time. Values too wide for a field are masked: mode 9 becomes 1. */
void control_setup(int mode, int divider) {
  control_reg r = { .raw = 0 };
  r.bits.enable = 1;
  r.bits.mode = (unsigned)mode & 7;
  r.bits.divider = (unsigned)divider & 15;
  CONTROL->raw = r.raw;
}

int control_status(void) { return CONTROL->bits.status; }

/* ---- a table of commands with designated initializers ------------------ */

struct command {
  const char *name;
  int (*run)(int argc, char **argv);
  /* Both limits leave out the command name, and four bits allow at most 15. */
  unsigned min_args : 4;
  unsigned max_args : 4;
  const char *help;
};

static int cmd_help(int argc, char **argv);
static int cmd_echo(int argc, char **argv);
static int cmd_sum(int argc, char **argv);

static const struct command commands[] = {
  { .name = "help", .run = cmd_help, .min_args = 0, .max_args = 1, .help = "list commands" },
  { .name = "echo", .run = cmd_echo, .max_args = 15, .help = "print arguments" },
  [2] = { "sum", cmd_sum, 1, 15, "add numbers" },
};

static int cmd_help(int argc, char **argv) {
  (void)argc;
  (void)argv;
  for (size_t i = 0; i < ARRAY_LEN(commands); i++)
    LOG("%s: %s", commands[i].name, commands[i].help);
  return 0;
}

static int cmd_echo(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    LOG("%s", argv[i]);
  return 0;
}

/* Stops at the first character that is not a digit, so "12x" gives 12 and an empty string gives 0. */
static long parse_long(const char *s) {
  long v = 0;
  int sign = 1;
  if (*s == '-') {
    sign = -1;
    s++;
  }
  while (is_digit(*s))
    v = v * 10 + (*s++ - '0');
  return sign * v;
}

static int cmd_sum(int argc, char **argv) {
  long total = 0;
  for (int i = 1; i < argc; i++)
    total += parse_long(argv[i]);
  LOG("sum %ld", total);
  /* The mask keeps the result between 0 and 127, clear of the negative codes of run_command; a
     total of 200 returns 72. */
  return (int)(total & 0x7f);
}

/* Returns -1 without a command name, -2 for a wrong argument count and -3 for an unknown name;
   otherwise the handler's own result. */
int run_command(int argc, char **argv) {
  if (argc < 1)
    return -1;
  for (const struct command *c = commands; c < commands + ARRAY_LEN(commands); ++c) {
    if (compare_text(c->name, argv[0]) != 0)
      continue;
    if ((unsigned)(argc - 1) < c->min_args || (unsigned)(argc - 1) > c->max_args)
      return -2;
    return c->run(argc, argv);
  }
  return -3;
}

/* ---- checksums ---------------------------------------------------------- */

u16 crc16_ccitt(const u8 *data, size_t n) {
  u16 crc = 0xFFFF;
  while (n--) {
    /* The byte enters at the top because the loop shifts bits out at bit 15. With no data the
       result is the start value 0xFFFF. */
    crc ^= (u16)(*data++ << 8);
    for (int bit = 0; bit < 8; bit++)
      crc = crc & 0x8000 ? (u16)((crc << 1) ^ 0x1021) : (u16)(crc << 1);
  }
  return crc;
}

u32 adler32(const u8 *data, size_t n) {
  u32 a = 1, b = 0;
  for (size_t i = 0; i < n; i++) {
    /* Reducing at every step keeps both sums below 65521, so each fits its 16-bit half of the
       result. The single byte 97 gives 98 in both halves. */
    a = (a + data[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  return b << 16 | a;
}

/* Each step can be undone, as the multipliers are odd, so different inputs give different results.
   Zero maps to zero. */
u64 mix64(u64 x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

/* ---- fixed-point arithmetic -------------------------------------------- */

typedef s32 fixed;
#define FIX_SHIFT 16
#define FIX_ONE ((fixed)1 << FIX_SHIFT)

static inline fixed fix_from_int(int v) { return (fixed)v << FIX_SHIFT; }
static inline int fix_to_int(fixed f) { return (int)(f >> FIX_SHIFT); }
/* The product needs 64 bits before the shift: 1.5 times 2 is 98304 * 131072, which shifts down to
   196608, or 3.0. */
static inline fixed fix_mul(fixed a, fixed b) { return (fixed)(((s64)a * b) >> FIX_SHIFT); }
/* Shifting the dividend first keeps the fraction, so 1.0 / 2.0 gives 32768. b must not be zero. */
static inline fixed fix_div(fixed a, fixed b) { return (fixed)(((s64)a << FIX_SHIFT) / b); }

/* Newton's method with twelve fixed rounds; for 4.0 the first guess is already 2.0. Zero and
   negative input give 0. */
fixed fix_sqrt(fixed x) {
  if (x <= 0)
    return 0;
  fixed guess = x > FIX_ONE ? x / 2 : FIX_ONE;
  for (int i = 0; i < 12; i++)
    guess = (guess + fix_div(x, guess)) / 2;
  return guess;
}

struct vec2 {
  fixed x, y;
};

static inline struct vec2 vec_add(struct vec2 a, struct vec2 b) {
  return (struct vec2){ a.x + b.x, a.y + b.y };
}

static inline fixed vec_dot(struct vec2 a, struct vec2 b) {
  return fix_mul(a.x, b.x) + fix_mul(a.y, b.y);
}

fixed polyline_length(const struct vec2 *points, int n) {
  fixed total = 0;
  for (int i = 1; i < n; i++) {
    struct vec2 d = vec_add(points[i], (struct vec2){ -points[i - 1].x, -points[i - 1].y });
    /* The squared length has to fit a fixed, which limits one segment to about 181 units. A step
       of 3 by 4 sums to 25 and adds about 5. */
    total += fix_sqrt(vec_dot(d, d));
  }
  return total;
}

/* ---- a state machine over a line protocol ------------------------------ */

enum proto_state { PS_IDLE, PS_HEADER, PS_BODY, PS_DONE, PS_ERROR };

/* A zeroed struct is ready for use, since PS_IDLE is 0. */
struct proto {
  enum proto_state state;
  int expected;
  int received;
  char header[16];
  int header_len;
};

/* Takes one character at a time: in "#3:abc" the digits set expected to 3 and the third body
   character reaches PS_DONE. Done and error states ignore further input. */
enum proto_state proto_feed(struct proto *p, int c) {
  switch (p->state) {
  case PS_IDLE:
    if (c == '#') {
      p->state = PS_HEADER;
      p->header_len = 0;
    }
    break;
  case PS_HEADER:
    if (c == ':') {
      p->header[p->header_len] = '\0';
      p->expected = (int)parse_long(p->header);
      p->received = 0;
      /* A length of zero has no body, so it finishes at once; PS_BODY would otherwise count past
         the target. */
      p->state = p->expected > 0 ? PS_BODY : PS_DONE;
    } else if (p->header_len < (int)sizeof p->header - 1 && is_digit(c)) {
      p->header[p->header_len++] = (char)c;
    } else {
      p->state = PS_ERROR;
    }
    break;
  case PS_BODY:
    if (++p->received == p->expected)
      p->state = PS_DONE;
    break;
  case PS_DONE:
  case PS_ERROR:
  default:
    break;
  }
  return p->state;
}

/* Returns the body length, or -1 if the input is malformed or ends early: "#3:abc" gives 3,
   "#3:ab" gives -1. */
int proto_run(const char *input) {
  struct proto p = { 0 };
  while (*input && p.state != PS_DONE && p.state != PS_ERROR)
    proto_feed(&p, *input++);
  return p.state == PS_DONE ? p.received : -1;
}

/* ---- compile-time checks ------------------------------------------------ */

_Static_assert(sizeof(u16) == 2, "u16 is two bytes");
_Static_assert(sizeof(u32) == 4, "u32 is four bytes");
_Static_assert(RING_CAPACITY % 2 == 0, "ring capacity is even");
/* Stops the build if a field is added or widened in front of data. */
_Static_assert(offsetof(struct ring, data) == 6, "ring data follows the counters");
