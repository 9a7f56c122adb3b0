// A bytecode interpreter of the size real programs have: values are a tag
// record of bit-fields beside a number-or-object union, globals live in a
// chained hash table keyed by interned strings (with deletion unlinking
// from a chain), and a mark-sweep collector walks the stack, the table,
// pairs' cdr chains and the list of every object, freeing to a free list.
// Several programs run (list building and folding, string interning,
// global churn, collections under pressure), some of them again after a
// round trip through a packed form of one instruction per bit-field word,
// and their results, object counts and checksums are printed.
// levels: -O1 | -O3 | -O2 -Os
// variants: --abi cdecl
#include "rig_print.h"

// Runs small byte programs on a stack machine: run() pops operands, pushes results and gets
// storage from new_obj and intern. The heap, the globals and the intern table outlive a run while
// the value stack restarts empty, so a later program can use the list an earlier one stored. An
// empty free list makes new_obj collect, with the value stack and the globals as roots, so a
// handler leaves its operands on the stack until its allocation is done. init_heap must come
// before the first run because it threads both free lists. Printed values are folded into
// checksum, which report shows beside the counters.
enum { T_NIL, T_INT, T_BOOL, T_OBJ };
enum { O_PAIR, O_STR, O_BOX };

struct Obj;

struct Tag {
  unsigned kind : 2;
  unsigned frozen : 1;
  unsigned weak : 1;
  unsigned small : 1;
  unsigned spare : 3;
};

// The tag's kind decides which union member may be read: num for integers and booleans, obj for
// objects. Nil keeps num at 0, so mixing it into the checksum gives a stable result.
struct Value {
  struct Tag tag;
  union {
    long num;
    struct Obj *obj;
  } as;
};

struct Head {
  unsigned marked : 1;
  unsigned type : 2;
  unsigned pinned : 1;
  // Four bits hold 0 to 15, so the sweep stops counting at 15; one more step would wrap the age to
  // 0.
  unsigned age : 4;
  unsigned len : 8;
};

struct Obj {
  struct Head h;
  // The same link threads the free list while the object is unused, so an object can be on one of
  // the two lists but not both.
  struct Obj *next; /* every live object */
  union {
    struct {
      struct Value car, cdr;
    } pair;
    struct {
      char text[12];
      unsigned long hash;
      struct Obj *chain; /* the intern table's bucket chain */
    } str;
    struct {
      struct Value v;
    } box;
  } u;
};

#define HEAP 160
static struct Obj heap[HEAP];
// Objects ready for reuse, linked through next; null means new_obj must collect before it can hand
// one out.
static struct Obj *free_list;
static struct Obj *all_objects;
static int live, freed_total, collections;

struct Entry {
  struct Obj *key;
  struct Value val;
  struct Entry *next;
};

#define BUCKETS 8
#define ENTRIES 48
static struct Entry entries[ENTRIES];
static struct Entry *free_entries;
static struct Entry *buckets[BUCKETS];
static int globals_count;

#define INTERN 16
static struct Obj *intern_table[INTERN];

#define STACK 32
static struct Value stack[STACK];
static int sp;

static unsigned long checksum;

// Multiplying after the XOR makes the result depend on the order of the values as well as on the
// values; the arithmetic is unsigned, so overflow just wraps.
static void mix(unsigned long v) { checksum = (checksum ^ v) * 31UL + (checksum >> 27); }

static struct Value nil_value(void) {
  struct Value v;
  v.tag.kind = T_NIL;
  v.tag.frozen = 0;
  v.tag.weak = 0;
  v.tag.small = 0;
  v.tag.spare = 0;
  v.as.num = 0;
  return v;
}

// The small flag covers -128 to 127: 127 sets it and 128 clears it. print_value adds it to the
// checksum, so a wrong bound here changes the printed results.
static struct Value int_value(long n) {
  struct Value v = nil_value();
  v.tag.kind = T_INT;
  v.tag.small = n >= -128 && n < 128;
  v.as.num = n;
  return v;
}

static struct Value obj_value(struct Obj *o) {
  struct Value v = nil_value();
  v.tag.kind = T_OBJ;
  v.tag.frozen = o->h.type == O_STR;
  v.as.obj = o;
  return v;
}

static void init_heap(void) {
  int i;
  free_list = 0;
  // Threading from the last slot down leaves heap[0] at the front, so objects are first handed out
  // in ascending order.
  for (i = HEAP - 1; i >= 0; --i) {
    heap[i].h.marked = 0;
    heap[i].next = free_list;
    free_list = &heap[i];
  }
  all_objects = 0;
  live = 0;
  free_entries = 0;
  for (i = ENTRIES - 1; i >= 0; --i) {
    entries[i].next = free_entries;
    free_entries = &entries[i];
  }
  for (i = 0; i < BUCKETS; ++i) buckets[i] = 0;
  for (i = 0; i < INTERN; ++i) intern_table[i] = 0;
}

static void collect(void);

// Returns null when even a collection frees nothing. The contents of the union are left from the
// slot's previous use, so the caller must fill them, and it must make the object reachable before
// the next allocation or that collection may reclaim it.
static struct Obj *new_obj(unsigned type) {
  struct Obj *o;
  // The pressure program reaches this: its 100 rounds make a box and a pair each, 200 objects for
  // 160 slots.
  if (!free_list) collect();
  if (!free_list) return 0;
  o = free_list;
  free_list = o->next;
  o->h.marked = 0;
  o->h.type = type;
  o->h.pinned = 0;
  o->h.age = 0;
  o->h.len = 0;
  o->next = all_objects;
  all_objects = o;
  ++live;
  return o;
}

static unsigned long hash_text(const char *s, int n) {
  unsigned long h = 2166136261UL;
  int i;
  // The cast to unsigned char keeps bytes above 127 from being sign-extended into the upper bits
  // of the hash. With n of 0 the starting value is returned unchanged.
  for (i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 16777619UL;
  return h;
}

static int same_text(const struct Obj *o, const char *s, int n) {
  int i;
  // Comparing lengths first keeps a name that is a prefix of another from matching it, and bounds
  // the loop below.
  if (o->h.len != (unsigned)n) return 0;
  for (i = 0; i < n; ++i)
    if (o->u.str.text[i] != s[i]) return 0;
  return 1;
}

/* The string with this text, made once: the intern table's chains hold
   every string object. */
static struct Obj *intern(const char *s, int n) {
  unsigned long h = hash_text(s, n);
  struct Obj **slot = &intern_table[h % INTERN];
  struct Obj *o;
  int i;
  for (o = *slot; o; o = o->u.str.chain)
    if (o->u.str.hash == h && same_text(o, s, n)) return o;
  // This allocation may collect, and the sweep may then unlink dead strings from this very bucket,
  // which is why the bucket head is read for chaining after it.
  o = new_obj(O_STR);
  if (!o) return 0;
  // The text field has 12 bytes, so 11 characters and the terminator fit.
  if (n > 11) n = 11;
  for (i = 0; i < n; ++i) o->u.str.text[i] = s[i];
  o->u.str.text[n] = 0;
  o->h.len = n;
  o->u.str.hash = h;
  o->u.str.chain = intern_table[h % INTERN];
  intern_table[h % INTERN] = o;
  return o;
}

// Gives the address of the bucket head instead of its value, so that callers can insert or remove
// at the front of the chain. The key must be a string object, since its stored hash picks the
// bucket.
static struct Entry **bucket_of(const struct Obj *key) { return &buckets[key->u.str.hash % BUCKETS]; }

// Comparing pointers is enough because intern hands out one object per name; a key built any other
// way would not be found.
static struct Entry *find_global(const struct Obj *key) {
  struct Entry *e;
  for (e = *bucket_of(key); e; e = e->next)
    if (e->key == key) return e;
  return 0;
}

// An existing key gets its value replaced in place and uses no new entry. A new key takes one from
// the free list and goes to the front of its chain; with all 48 in use the result is 0 and nothing
// is stored.
static int set_global(struct Obj *key, struct Value v) {
  struct Entry *e = find_global(key);
  if (!e) {
    if (!free_entries) return 0;
    e = free_entries;
    free_entries = e->next;
    e->key = key;
    e->next = *bucket_of(key);
    *bucket_of(key) = e;
    ++globals_count;
  }
  e->val = v;
  return 1;
}

/* Unlinks the key's entry from its chain, walking with the entry before. */
static int delete_global(const struct Obj *key) {
  struct Entry **b = bucket_of(key);
  struct Entry *prev, *cur = *b;
  if (!cur) return 0;
  if (cur->key == key) {
    *b = cur->next;
  } else {
    // The head has already been ruled out, so prev is a real entry whenever a match is found here.
    for (;;) {
      prev = cur;
      cur = cur->next;
      if (!cur) return 0;
      if (cur->key == key) {
        prev->next = cur->next;
        break;
      }
    }
  }
  // The link can be reused now because the chain already bypasses this entry. Its old key and
  // value stay in place but keep nothing alive, as the collector walks the buckets and not the
  // free entries.
  cur->next = free_entries;
  free_entries = cur;
  --globals_count;
  return 1;
}

/* Marks from one value; a pair's cdr chain is followed in a loop and its
   cars through a small explicit stack. */
#define GRAY 64
static struct Obj *gray[GRAY];
// Set when an object could not be queued, which means some reachable objects may be left unmarked;
// the sweep then has to keep everything.
static int gray_top, gray_overflow;

// Queues the object without marking it; drain does the marking, so an object queued twice is
// simply skipped the second time.
static void mark_value(struct Value v) {
  if (v.tag.kind != T_OBJ || !v.as.obj) return;
  if (gray_top < GRAY)
    gray[gray_top++] = v.as.obj;
  else
    gray_overflow = 1;
}

// Following cdr in place means a list of 30 integers uses no gray slots beyond the one its head
// came from. Stopping at a marked object also ends the walk on shared tails and cycles.
static void drain(void) {
  while (gray_top > 0) {
    struct Obj *o = gray[--gray_top];
    while (o && !o->h.marked) {
      o->h.marked = 1;
      if (o->h.type == O_PAIR) {
        mark_value(o->u.pair.car);
        o = o->u.pair.cdr.tag.kind == T_OBJ ? o->u.pair.cdr.as.obj : 0;
      } else if (o->h.type == O_BOX) {
        mark_value(o->u.box.v);
        o = 0;
      } else {
        o = 0;
      }
    }
  }
}

// Walks the addresses of the links, so removing the bucket's first string and one further down is
// the same assignment. A string that is not in the chain leaves it unchanged.
static void unlink_interned(struct Obj *s) {
  struct Obj **slot = &intern_table[s->u.str.hash % INTERN];
  while (*slot && *slot != s) slot = &(*slot)->u.str.chain;
  if (*slot) *slot = s->u.str.chain;
}

static void collect(void) {
  int i;
  struct Obj **link;
  ++collections;
  gray_top = 0;
  gray_overflow = 0;
  // Slots at sp and above may still hold popped values; stopping at sp keeps those from holding
  // garbage alive.
  for (i = 0; i < sp; ++i) mark_value(stack[i]);
  drain();
  for (i = 0; i < BUCKETS; ++i) {
    struct Entry *e;
    for (e = buckets[i]; e; e = e->next) {
      // A key is a string with no references of its own, so setting the mark directly is enough.
      // Without it a global's name could be freed while its entry still points there.
      e->key->h.marked = 1;
      mark_value(e->val);
      // Draining after each entry empties the gray stack again, so the number of globals does not
      // add to its depth.
      drain();
    }
  }
  // Holding the address of the link lets an object be cut out without tracking the one before it.
  // On removal link stays put, since it already leads to the next object.
  link = &all_objects;
  while (*link) {
    struct Obj *o = *link;
    if (o->h.marked || o->h.pinned || gray_overflow) {
      // Marks are cleared as the sweep passes, so the next collection starts with every surviving
      // object unmarked.
      o->h.marked = 0;
      if (o->h.age < 15) o->h.age++;
      link = &o->next;
    } else {
      *link = o->next;
      // The intern table is not a root, so a dead string must leave its chain before the slot is
      // reused; otherwise a later lookup would walk into an unrelated object.
      if (o->h.type == O_STR) unlink_interned(o);
      o->next = free_list;
      free_list = o;
      --live;
      ++freed_total;
    }
  }
}

// The bytecode and the packed form both store these numbers. The last, OP_OVER, is 27, and the
// five-bit op field of Insn holds up to 31.
enum {
  OP_HALT, OP_PUSH, OP_POP, OP_DUP, OP_SWAP, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD,
  OP_LT, OP_EQ, OP_JMP, OP_JZ, OP_NIL, OP_CONS, OP_CAR, OP_CDR, OP_ISNIL, OP_STR,
  OP_GET, OP_SET, OP_DEL, OP_BOX, OP_UNBOX, OP_GC, OP_PRINT, OP_OVER
};

// Operands of the string and global opcodes index this table, 0 for "n" up to 11 for "delta", so
// inserting a name in the middle would change what the programs refer to.
static const char *const names[] = {"n", "acc", "list", "tmp", "key0", "key1", "key2", "key3",
                                    "alpha", "beta", "gamma", "delta"};

static int steps;

// An empty stack yields nil instead of failing, and push drops a value when all 32 slots are full;
// neither stops the program.
static struct Value pop(void) { return sp > 0 ? stack[--sp] : nil_value(); }
static void push(struct Value v) {
  if (sp < STACK) stack[sp++] = v;
}

// Nil and objects count as 0, so arithmetic on them goes ahead with that value.
static long as_int(struct Value v) { return v.tag.kind == T_INT || v.tag.kind == T_BOOL ? v.as.num : 0; }

// Feeds the checksum and writes no text. The integer 30 mixes 30 + 7 + 1 = 38. Depth grows along
// the cdr as well as the car, so the 30-pair list ends at depth 29, below the cut at 40, where a
// pair mixes a fixed marker instead.
static void print_value(struct Value v, int depth) {
  if (v.tag.kind == T_OBJ && v.as.obj) {
    struct Obj *o = v.as.obj;
    if (o->h.type == O_STR) {
      mix(o->u.str.hash);
      mix(o->h.len);
    } else if (o->h.type == O_PAIR && depth < 40) {
      mix(0x50);
      print_value(o->u.pair.car, depth + 1);
      print_value(o->u.pair.cdr, depth + 1);
    } else {
      mix(0xb0);
    }
  } else {
    mix((unsigned long)v.as.num + v.tag.kind * 7 + v.tag.small);
  }
}

// Returns the stack depth at the end, or a negative code: -1, -2, -3 and -5 when an allocation
// fails, -4 when no global entry is left, -9 for an unknown opcode.
static int run(const signed char *code, int len) {
  int pc = 0;
  sp = 0;
  while (pc >= 0 && pc < len) {
    int op = code[pc++];
    struct Value a, b;
    ++steps;
    switch (op) {
      case OP_HALT:
        return sp;
      case OP_PUSH:
        push(int_value(code[pc++]));
        break;
      case OP_POP:
        pop();
        break;
      case OP_DUP:
        a = pop();
        push(a);
        push(a);
        break;
      case OP_OVER:
        b = pop();
        a = pop();
        push(a);
        push(b);
        push(a);
        break;
      case OP_SWAP:
        b = pop();
        a = pop();
        push(b);
        push(a);
        break;
      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_MOD:
      case OP_LT:
      case OP_EQ: {
        long x, y, r = 0;
        b = pop();
        a = pop();
        x = as_int(a);
        y = as_int(b);
        // Division and remainder by zero give 0. Equality compares two objects by identity, which
        // suffices for interned strings; otherwise the kinds must agree too, so integer 1 and true
        // differ.
        if (op == OP_ADD) r = x + y;
        else if (op == OP_SUB) r = x - y;
        else if (op == OP_MUL) r = x * y;
        else if (op == OP_DIV) r = y ? x / y : 0;
        else if (op == OP_MOD) r = y ? x % y : 0;
        else if (op == OP_LT) r = x < y;
        else if (a.tag.kind == T_OBJ && b.tag.kind == T_OBJ) r = a.as.obj == b.as.obj;
        else r = a.tag.kind == b.tag.kind && x == y;
        a = int_value(r);
        if (op == OP_LT || op == OP_EQ) a.tag.kind = T_BOOL;
        push(a);
        break;
      }
      case OP_JMP:
        // pc stands on the operand here, so the offset counts from the byte after it. In
        // build_list the closing jump has its operand at 26: 26 - 20 + 1 = 7, the start of the
        // loop.
        pc += code[pc] + 1;
        break;
      case OP_JZ:
        a = pop();
        // Nil, integer 0 and false take the jump; an object does not. When it is not taken, the
        // operand byte still has to be skipped.
        if (a.tag.kind == T_NIL || (a.tag.kind != T_OBJ && a.as.num == 0))
          pc += code[pc] + 1;
        else
          ++pc;
        break;
      case OP_NIL:
        push(nil_value());
        break;
      case OP_CONS: {
        struct Obj *o;
        b = stack[sp - 1];
        a = stack[sp - 2];
        // Both operands are still on the stack here, so a collection inside new_obj marks them.
        // They are popped only afterwards.
        o = new_obj(O_PAIR);
        b = pop();
        a = pop();
        if (!o) return -1;
        o->u.pair.car = a;
        o->u.pair.cdr = b;
        push(obj_value(o));
        break;
      }
      case OP_CAR:
      case OP_CDR:
        a = pop();
        if (a.tag.kind == T_OBJ && a.as.obj->h.type == O_PAIR)
          push(op == OP_CAR ? a.as.obj->u.pair.car : a.as.obj->u.pair.cdr);
        else
          push(nil_value());
        break;
      case OP_ISNIL:
        a = pop();
        b = int_value(a.tag.kind == T_NIL);
        b.tag.kind = T_BOOL;
        push(b);
        break;
      case OP_STR: {
        const char *s = names[code[pc++]];
        int n = 0;
        struct Obj *o;
        while (s[n]) ++n;
        o = intern(s, n);
        if (!o) return -2;
        push(obj_value(o));
        break;
      }
      case OP_GET:
      case OP_SET:
      case OP_DEL: {
        struct Obj *k;
        const char *s = names[code[pc++]];
        int n = 0;
        struct Entry *e;
        while (s[n]) ++n;
        // Interning may collect, so for OP_SET the value stays on the stack until the key exists.
        // Nothing allocates between here and set_global, so the key needs no root of its own.
        k = intern(s, n);
        if (!k) return -3;
        if (op == OP_GET) {
          e = find_global(k);
          push(e ? e->val : nil_value());
        } else if (op == OP_SET) {
          if (!set_global(k, pop())) return -4;
        } else {
          // Pushes 1 if the entry existed and 0 if not. In churn, deleting 6, 9 and 6 again gives
          // 1, 1 and 0, which add up to 2.
          push(int_value(delete_global(k)));
        }
        break;
      }
      case OP_BOX: {
        // The operand is popped after the allocation so that a collection still finds it on the
        // stack.
        struct Obj *o = new_obj(O_BOX);
        a = pop();
        if (!o) return -5;
        o->u.box.v = a;
        push(obj_value(o));
        break;
      }
      case OP_UNBOX:
        a = pop();
        push(a.tag.kind == T_OBJ && a.as.obj->h.type == O_BOX ? a.as.obj->u.box.v : nil_value());
        break;
      case OP_GC:
        collect();
        break;
      case OP_PRINT:
        a = pop();
        print_value(a, 0);
        break;
      default:
        return -9;
    }
  }
  return sp;
}

/* n = 30; list = nil; while n: list = cons(n, list); n = n - 1 */
static const signed char build_list[] = {
    OP_PUSH, 30, OP_SET, 0, OP_NIL, OP_SET, 2,
    /* loop at 7 */
    OP_GET, 0, OP_JZ, 16, OP_GET, 0, OP_GET, 2, OP_CONS, OP_SET, 2, OP_GET, 0, OP_PUSH, 1, OP_SUB,
    OP_SET, 0, OP_JMP, -20,
    /* end at 27 */
    OP_GET, 2, OP_PRINT, OP_HALT};

/* acc = 0; walk list summing cars, weighting by 3 and taking remainders */
static const signed char fold_list[] = {
    OP_PUSH, 0, OP_SET, 1, OP_GET, 2, OP_SET, 3,
    /* loop at 8 */
    OP_GET, 3, OP_ISNIL, OP_JZ, 2, OP_JMP, 21,
    OP_GET, 1, OP_PUSH, 3, OP_MUL, OP_GET, 3, OP_CAR, OP_ADD, OP_PUSH, 101, OP_MOD, OP_SET, 1,
    OP_GET, 3, OP_CDR, OP_SET, 3, OP_JMP, -28,
    /* end at 39 */
    OP_GET, 1, OP_PRINT, OP_GET, 1, OP_HALT};

/* Globals churn: set, delete from the middle of chains, set again. */
static const signed char churn[] = {
    OP_PUSH, 1, OP_SET, 4, OP_PUSH, 2, OP_SET, 5, OP_PUSH, 3, OP_SET, 6, OP_PUSH, 4, OP_SET, 7,
    OP_PUSH, 5, OP_SET, 8, OP_PUSH, 6, OP_SET, 9, OP_PUSH, 7, OP_SET, 10, OP_PUSH, 8, OP_SET, 11,
    OP_DEL, 6, OP_DEL, 9, OP_DEL, 6, OP_ADD, OP_ADD, OP_PRINT,
    OP_GET, 4, OP_GET, 5, OP_ADD, OP_GET, 7, OP_ADD, OP_GET, 8, OP_ADD, OP_GET, 10, OP_ADD,
    OP_GET, 11, OP_ADD, OP_DUP, OP_PRINT,
    OP_GET, 6, OP_ISNIL, OP_PRINT, OP_PUSH, 9, OP_SET, 6, OP_GET, 6, OP_PRINT, OP_HALT};

/* Garbage under pressure: boxes and pairs made and dropped in a loop,
   with the list kept alive in a global. */
static const signed char pressure[] = {
    OP_PUSH, 100, OP_SET, 0,
    /* loop at 4 */
    OP_GET, 0, OP_JZ, 17,
    OP_GET, 0, OP_BOX, OP_GET, 0, OP_CONS, OP_UNBOX, OP_POP,
    OP_GET, 0, OP_PUSH, 1, OP_SUB, OP_SET, 0, OP_JMP, -21,
    /* end at 28 */
    OP_GC, OP_GET, 2, OP_CDR, OP_CDR, OP_CAR, OP_PRINT, OP_HALT};

/* Interning: the same names give the same objects; tmp drops list. */
static const signed char strings[] = {
    OP_STR, 8, OP_STR, 8, OP_EQ, OP_PRINT, OP_STR, 8, OP_STR, 9, OP_EQ, OP_PRINT,
    OP_STR, 10, OP_PRINT, OP_NIL, OP_SET, 2, OP_NIL, OP_SET, 3, OP_GC, OP_PUSH, 42, OP_BOX, OP_SET, 11,
    OP_GET, 11, OP_UNBOX, OP_PRINT, OP_HALT};

/* The same programs packed one instruction a word: the operand, when
   the opcode has one, sits in a signed bit-field beside the opcode, and a
   jump's operand is rebased to count whole instructions. */
struct Insn {
  unsigned op : 5;
  unsigned has_arg : 1;
  // Written as signed because the signedness of a plain int bit-field is up to the compiler, and
  // backward jumps need negative values. Ten bits hold -512 to 511.
  signed int arg : 10;
};

// Must name exactly the opcodes for which run() consumes an operand byte; a mismatch would shift
// the decoding of all that follows.
static int takes_arg(int op) {
  return op == OP_PUSH || op == OP_JMP || op == OP_JZ || op == OP_STR || op == OP_GET || op == OP_SET ||
         op == OP_DEL;
}

#define PACKED 96
static struct Insn packed[PACKED];
static int packed_at[PACKED]; /* byte position of each instruction */

static int pack(const signed char *code, int len) {
  int pc = 0, n = 0, k;
  while (pc < len && n < PACKED) {
    packed_at[n] = pc;
    packed[n].op = code[pc];
    packed[n].has_arg = takes_arg(code[pc]);
    packed[n].arg = packed[n].has_arg ? code[pc + 1] : 0;
    pc += packed[n].has_arg ? 2 : 1;
    ++n;
  }
  // Jumps need a second pass because a forward target has no recorded position during the first.
  // In fold_list the jump at byte 11 skips 2 bytes to byte 15, which is instruction 8; seen from
  // instruction 6 that becomes 8 - 7 = 1.
  for (k = 0; k < n; ++k)
    if (packed[k].op == OP_JMP || packed[k].op == OP_JZ) {
      int target = packed_at[k] + 2 + packed[k].arg, j = 0;
      while (j < n && packed_at[j] != target) ++j;
      // A target that matches no instruction leaves j equal to n, which run_packed turns into the
      // end of the program.
      packed[k].arg = j - (k + 1);
    }
  return n;
}

/* Expands the packed program back into bytes and runs it there. */
static int run_packed(int n) {
  // An instruction expands to at most two bytes, so a full packed program fits. Bytes left from a
  // longer program do not run, since run() stops at len.
  static signed char bytes[2 * PACKED];
  int k, len = 0;
  // All positions are worked out before any byte is written, because a forward jump needs the
  // position of a later instruction.
  for (k = 0; k < n; ++k) packed_at[k] = len, len += packed[k].has_arg ? 2 : 1;
  for (k = 0; k < n; ++k) {
    int at = packed_at[k];
    bytes[at] = (signed char)packed[k].op;
    if (!packed[k].has_arg) continue;
    if (packed[k].op == OP_JMP || packed[k].op == OP_JZ) {
      int to = k + 1 + packed[k].arg;
      // Reverses the rebasing: for instruction 6 of fold_list, at byte 11, the target is 6 + 1 + 1
      // = 8 at byte 15, and 15 - 13 restores the offset 2.
      bytes[at + 1] = (signed char)((to < n ? packed_at[to] : len) - (at + 2));
    } else {
      bytes[at + 1] = (signed char)packed[k].arg;
    }
  }
  return run(bytes, len);
}

static void report(const char *label, int r) {
  show(label, (unsigned long)r);
  show("  checksum", checksum);
  show("  live", (unsigned long)live);
  show("  globals", (unsigned long)globals_count);
}

int main(void) {
  int r;
  init_heap();
  r = run(build_list, sizeof build_list);
  report("build", r);
  r = run(fold_list, sizeof fold_list);
  report("fold", r);
  // fold_list pushes acc just before halting on an otherwise empty stack, so the result is in the
  // bottom slot.
  show("  acc", (unsigned long)as_int(stack[0]));
  r = run(churn, sizeof churn);
  report("churn", r);
  r = run(pressure, sizeof pressure);
  report("pressure", r);
  show("  collections", (unsigned long)collections);
  show("  freed", (unsigned long)freed_total);
  r = run(strings, sizeof strings);
  report("strings", r);
  show("  collections", (unsigned long)collections);
  show("  freed", (unsigned long)freed_total);
  show("steps", (unsigned long)steps);
  {
    int n = pack(fold_list, sizeof fold_list), j;
    unsigned long sum = 0;
    for (j = 0; j < n; ++j) sum = sum * 3 + (unsigned long)(packed[j].arg + 64 * (int)packed[j].op);
    show("packed", (unsigned long)n);
    show("  code", sum);
    // The strings program set list to nil, so it is built again for the packed fold and pressure
    // programs to read.
    r = run(build_list, sizeof build_list);
    r = run_packed(n);
    report("  fold", r);
    show("  acc", (unsigned long)as_int(stack[0]));
    n = pack(pressure, sizeof pressure);
    r = run_packed(n);
    report("  pressure", r);
    show("  collections", (unsigned long)collections);
  }
  return 0;
}
