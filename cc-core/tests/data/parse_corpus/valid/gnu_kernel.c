/*
 * A cooperative task kernel for a 68000 board, written with GNU C
 * extensions: statement expressions, typeof, attributes, case ranges,
 * computed goto, nested functions, inline assembly and zero-length arrays.
 */

typedef unsigned int size_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef int int32_t;

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#define container_of(ptr, type, member) \
  ((type *)((char *)(ptr) - __builtin_offsetof(type, member)))
/* Each argument is evaluated once, into a local of its own type. */
#define min_t(a, b) ({ typeof(a) _a = (a); typeof(b) _b = (b); _a < _b ? _a : _b; })
#define swap(a, b) do { typeof(a) _t = (a); (a) = (b); (b) = _t; } while (0)
#define barrier() __asm__ __volatile__("" ::: "memory")
#define READ_ONCE(x) (*(volatile typeof(x) *)&(x))

/* Lists are circular with the head as a sentinel, so an empty head points to itself and linking
   needs no null checks. */
struct list_head {
  struct list_head *next, *prev;
};

static inline void list_init(struct list_head *h) { h->next = h->prev = h; }

static inline void list_add_tail(struct list_head *n, struct list_head *h) {
  n->prev = h->prev;
  n->next = h;
  h->prev->next = n;
  h->prev = n;
}

/* The removed node is linked to itself, which makes a second removal harmless. */
static inline void list_del(struct list_head *n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = n->prev = n;
}

static inline int list_empty(const struct list_head *h) { return h->next == h; }

/* The body must not unlink pos, because pos->next is read after it; wake_sleepers walks by hand
   for that reason. */
#define list_for_each(pos, head) for (pos = (head)->next; pos != (head); pos = pos->next)

enum task_state { TASK_READY, TASK_BLOCKED, TASK_SLEEPING, TASK_DEAD };

/* Packing places pc at offset 64 and sr at 68, 70 bytes in all. Code that uses these offsets must
   change together with the fields. */
struct context {
  uint32_t d[8];
  uint32_t a[7];
  uint32_t usp;
  uint32_t pc;
  uint16_t sr;
} __attribute__((packed, aligned(2)));

/* The single link means a task can be on only one list at a time. The zero-length stack adds
   nothing to sizeof, so its space must be allocated behind the struct. */
struct task {
  struct list_head link;
  struct context ctx;
  enum task_state state;
  uint32_t wake_at;
  int priority;
  const char *name;
  uint8_t stack[0];
};

struct kernel {
  struct list_head ready;
  struct list_head sleeping;
  struct task *current;
  volatile uint32_t ticks;
  uint32_t switches;
} __attribute__((aligned(4)));

static struct kernel kern __attribute__((section(".bss.kernel")));

extern void context_switch(struct context *from, struct context *to)
    __attribute__((noinline));
extern void panic(const char *why) __attribute__((noreturn));
extern int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Returns the old status register and raises the interrupt mask to 7. Restoring the saved value
   instead of a fixed one lets such sections nest. Writing the register needs supervisor mode. */
static inline uint16_t irq_save(void) {
  uint16_t sr;
  __asm__ __volatile__("move.w %%sr,%0\n\tori.w #0x0700,%%sr" : "=d"(sr) : : "cc");
  return sr;
}

static inline void irq_restore(uint16_t sr) {
  __asm__ __volatile__("move.w %0,%%sr" : : "d"(sr) : "cc");
}

/* The body must not return or jump out, or irq_restore is skipped and interrupts stay masked. */
#define WITH_IRQS_OFF(body) \
  do { uint16_t _sr = irq_save(); body; irq_restore(_sr); } while (0)

static inline uint32_t now(void) { return READ_ONCE(kern.ticks); }

void __attribute__((interrupt_handler)) timer_isr(void) {
  kern.ticks++;
}

static struct task *pick_next(void) {
  struct list_head *pos;
  struct task *best = 0;
  list_for_each(pos, &kern.ready) {
    struct task *t = container_of(pos, struct task, link);
    /* The strict comparison lets the task nearest the front win among equal priorities. */
    if (!best || t->priority > best->priority)
      best = t;
  }
  return best;
}

static void wake_sleepers(void) {
  struct list_head *pos = kern.sleeping.next;
  while (pos != &kern.sleeping) {
    /* The successor is fetched first, because list_del and list_add_tail rewrite the links of pos. */
    struct list_head *next = pos->next;
    struct task *t = container_of(pos, struct task, link);
    /* The signed difference survives a wrap of the counter: at tick 0xFFFFFFF0 a wake_at of 0x10
       gives -32, so the task sleeps on. */
    if ((int32_t)(now() - t->wake_at) >= 0) {
      list_del(pos);
      t->state = TASK_READY;
      list_add_tail(pos, &kern.ready);
    }
    pos = next;
  }
}

/* Readies expired sleepers before choosing, so a task that has just woken can be picked at once.
   If the choice is the current task, no switch takes place. */
void schedule(void) {
  WITH_IRQS_OFF({
    wake_sleepers();
    struct task *prev = kern.current;
    struct task *next = pick_next();
    if (unlikely(!next))
      panic("no task to run");
    if (next != prev) {
      kern.current = next;
      kern.switches++;
      context_switch(&prev->ctx, &next->ctx);
    }
  });
}

/* n must stay below 2^31 for the signed comparison in wake_sleepers. With 0 the task is ready
   again within the same schedule call, at the tail of the list. */
void sleep_ticks(uint32_t n) {
  struct task *self = kern.current;
  WITH_IRQS_OFF({
    list_del(&self->link);
    self->state = TASK_SLEEPING;
    self->wake_at = now() + n;
    list_add_tail(&self->link, &kern.sleeping);
  });
  schedule();
}

const char *state_name(enum task_state s) {
  static const char *const names[] = {
    [TASK_READY] = "ready",
    [TASK_BLOCKED] = "blocked",
    [TASK_SLEEPING] = "sleeping",
    [TASK_DEAD] = "dead",
  };
  /* The unsigned cast sends negative values to the "?" case as well. */
  return (unsigned)s < sizeof names / sizeof names[0] ? names[s] : "?";
}

int classify_char(int c) {
  switch (c) {
  case '0' ... '9':
    return 1;
  case 'a' ... 'z':
  case 'A' ... 'Z':
    return 2;
  case ' ':
  case '\t':
    return 3;
  default:
    return 0;
  }
}

/* The position in dispatch is the opcode, and the mask in NEXT keeps the index within its four
   entries. The bytes 1 2 1 3 2 0 push 2 and 3, add them and return 5. The caller supplies a stack
   deep enough for the program. */
int run_bytecode(const uint8_t *code, int *stack) {
  static const void *const dispatch[] = { &&op_halt, &&op_push, &&op_add, &&op_jmp };
  int sp = 0;
  const uint8_t *pc = code;
#define NEXT goto *dispatch[*pc++ & 3]
  NEXT;
op_push:
  stack[sp++] = *pc++;
  NEXT;
op_add:
  sp--;
  stack[sp - 1] += stack[sp];
  NEXT;
op_jmp:
  /* The operand is an offset from the start of code, not from the jump. */
  pc = code + *pc;
  NEXT;
op_halt:
#undef NEXT
  return sp ? stack[sp - 1] : 0;
}

int sum_with_helper(const int *v, int n) {
  int total = 0;
  /* The nested function updates total in the enclosing frame, so it is usable only while
     sum_with_helper is running. */
  void add(int x) { total += x; }
  for (int i = 0; i < n; i++)
    add(v[i]);
  return total;
}

uint32_t rotate_left(uint32_t x, int k) {
  k &= 31;
  /* Zero is handled apart, as it would otherwise shift right by 32, which is undefined for a
     32-bit value. */
  return k ? (x << k) | (x >> (32 - k)) : x;
}

int clamp_all(int *v, int n, int hi) {
  int changed = 0;
  for (int i = 0; i < n; i++) {
    int m = min_t(v[i], hi);
    changed += m != v[i];
    v[i] = m;
  }
  return changed;
}

void reverse(int *v, int n) {
  for (int i = 0, j = n - 1; i < j; i++, j--)
    swap(v[i], v[j]);
}

int first_set(uint32_t x) {
  /* Zero has to be excluded, since the loop would never find a set bit; 8 gives 3. */
  return x ? ({
    int n = 0;
    while (!(x & 1)) {
      x >>= 1;
      n++;
    }
    n;
  }) : -1;
}

static int __attribute__((always_inline)) inline sq(int x) { return x * x; }
static int __attribute__((noinline, unused)) cube(int x) { return x * sq(x); }
int weak_hook(int) __attribute__((weak));
int hook_alias(int) __attribute__((alias("weak_hook")));

/* The last two slots are null and must be tested before a call. */
typeof(int (*)(int)) hook_table[4] = { sq, cube };

struct packet {
  uint16_t len;
  uint8_t type;
  uint8_t payload[];
};

static uint8_t packet_area[256] __attribute__((aligned(4)));

/* Every packet is built in the same static area, so a new call overwrites the last result. Returns
   0 if len exceeds the space behind the header. */
struct packet *packet_make(uint8_t type, const void *data, uint16_t len) {
  struct packet *p = (struct packet *)packet_area;
  if (len > sizeof packet_area - sizeof *p)
    return 0;
  p->len = len;
  p->type = type;
  __builtin_memcpy(p->payload, data, len);
  return p;
}

uint32_t checksum(const struct packet *p) {
  uint32_t s = p->type;
  /* Rotating before each XOR makes the result depend on byte order as well as content; the final
     step turns 0 into 1. */
  for (uint16_t i = 0; i < p->len; i++)
    s = rotate_left(s, 5) ^ p->payload[i];
  return s ?: 1;
}

__extension__ typedef long long int64_t;
__extension__ static int64_t big_counter;

void count_big(int n) {
  /* The cast must come before the shift, because an int is too narrow to move by 40 bits. */
  __extension__ big_counter += (int64_t)n << 40;
}

int generic_kind(double d) {
  return _Generic(d, float: 1, double: 2, default: 0);
}

__asm__(".globl _kernel_version\n_kernel_version: .ascii \"1.0\\0\"\n\t.even");

void idle(void) {
  for (;;) {
    __asm__ volatile("stop #0x2000");
    /* Makes the compiler reload the ready list after the wait instead of reusing an earlier value. */
    barrier();
    if (!list_empty(&kern.ready))
      schedule();
  }
}

/* Both lists must be initialised before the first insertion. Control stays in idle, so this does
   not return. */
void kernel_start(struct task *first) {
  list_init(&kern.ready);
  list_init(&kern.sleeping);
  kern.current = first;
  first->state = TASK_READY;
  list_add_tail(&first->link, &kern.ready);
  printk("kernel: %s started, %u switches\n", first->name, kern.switches);
  idle();
}
