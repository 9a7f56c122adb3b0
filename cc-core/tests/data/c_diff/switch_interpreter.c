// A bytecode interpreter for a stack machine: a dense switch over the
// opcodes, an if-chain decoding operand widths, a monotonic chain naming
// the traps and a clustered chain over the system calls; it runs a few
// programs (loops, calls, a sieve, arithmetic) and faulty ones, and prints
// their output, step counts, traps and stacks.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

// Runs byte-coded programs one after another on a single shared machine and prints what each
// leaves behind. For each program, main clears the memory, copies the code into a buffer and calls
// run, which fetches an opcode, decodes its operand and executes it until a trap is set. Normal
// halts and faults both end that way: the helpers only record a trap number in the machine, and
// the loop sees it before the next instruction. After the programs, main also sums up the two
// decoding chains over a range of inputs.
enum {
  OP_HALT, OP_PUSH8, OP_PUSH16, OP_PUSH32, OP_POP, OP_DUP, OP_SWAP, OP_OVER,
  OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_NEG, OP_AND, OP_OR, OP_XOR,
  OP_NOT, OP_SHL, OP_SHR, OP_SAR, OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE,
  OP_ULT, OP_JMP, OP_JZ, OP_JNZ, OP_CALL, OP_RET, OP_LOAD, OP_STORE,
  OP_LOADB, OP_STOREB, OP_SYS, OP_INC, OP_DEC, OP_ROT, OP_COUNT
};

#define STACK 64
// run masks addresses with 0xff and 0xfc, which keeps them inside the memory only while this is at
// least 256.
#define MEMORY 256

// sp and rp index the next free slot, so 0 means empty and the top value is stack[sp - 1]. A trap
// of 0 means the machine is still running.
struct Machine {
  long stack[STACK];
  int sp;
  int ret[16];
  int rp;
  unsigned char memory[MEMORY];
  unsigned long output;
  unsigned long steps;
  int trap;
};

/* The number of operand bytes after an opcode, as an if-chain. */
static int operand_bytes(int op) {
  // run advances pc by this width, so an opcode that takes an operand needs an entry here as well
  // as a case in the switch. Opcodes without an entry, unknown ones included, count as having no
  // operand.
  if (op == OP_PUSH8) return 1;
  if (op == OP_PUSH16) return 2;
  if (op == OP_PUSH32) return 4;
  if (op == OP_JMP) return 2;
  if (op == OP_JZ) return 2;
  if (op == OP_JNZ) return 2;
  if (op == OP_CALL) return 2;
  if (op == OP_LOAD) return 1;
  if (op == OP_STORE) return 1;
  if (op == OP_LOADB) return 1;
  if (op == OP_STOREB) return 1;
  if (op == OP_SYS) return 1;
  return 0;
}

/* Trap codes, a monotonic chain of sparse constants. */
static int trap_code(int trap) {
  // The inputs are the numbers the machine sets: 1 halt, 3 underflow, 8 overflow, 20 system call
  // 200, 45 unknown system call, 90 pc out of range, 200 zero divisor, 500 step limit, 1000
  // unknown opcode.
  if (trap == 1) return 0x11;
  if (trap == 3) return 0x13;
  if (trap == 8) return 0x18;
  if (trap == 20) return 0x24;
  if (trap == 45) return 0x2d;
  if (trap == 90) return 0x5a;
  if (trap == 200) return 0xc8;
  if (trap == 500) return 0x1f4;
  if (trap == 1000) return 0x3e8;
  return 0;
}

static long pop(struct Machine *m) {
  // An empty stack yields 0 and a trap, but the calling instruction still finishes, so it may push
  // a result or replace the trap: OP_DIV on an empty stack ends with 200, not 3.
  if (m->sp == 0) {
    m->trap = 3;
    return 0;
  }
  return m->stack[--m->sp];
}

static void push(struct Machine *m, long v) {
  // The value is dropped when the stack is full, and sp stays at STACK.
  if (m->sp == STACK) {
    m->trap = 8;
    return;
  }
  m->stack[m->sp++] = v;
}

/* System calls: a chain with one cluster (0 to 9) and a few far codes. */
static void sys_call(struct Machine *m, int code) {
  long v;
  if (code == 0) {
    v = pop(m);
    // Folds the value into a running hash, so the order of the outputs matters as well as their
    // values.
    m->output = m->output * 31 + (unsigned long)v;
  } else if (code == 1) {
    // run counts a step before executing it, so the value includes this system call.
    push(m, (long)m->steps);
  } else if (code == 2) {
    // The argument is evaluated before the push, so this is the depth without the new entry.
    push(m, m->sp);
  } else if (code == 3) {
    v = pop(m);
    push(m, v < 0 ? -v : v);
  } else if (code == 4) {
    v = pop(m);
    push(m, (v > 0) - (v < 0));
  } else if (code == 5) {
    v = pop(m);
    push(m, (long)(signed char)v);
  } else if (code == 6) {
    v = pop(m);
    push(m, (long)(short)v);
  } else if (code == 7) {
    v = pop(m);
    push(m, (long)(unsigned short)v);
  } else if (code == 8) {
    v = pop(m);
    m->output ^= (unsigned long)v << 7;
  } else if (code == 9) {
    m->output = 0;
  } else if (code == 100) {
    // Peeks without popping, and prints -1 for an empty stack.
    show("top", (unsigned long)(m->sp ? m->stack[m->sp - 1] : -1));
  } else if (code == 200) {
    m->trap = 20;
  } else {
    m->trap = 45;
  }
}

// Reads the operand with its high byte first and sign-extends one- and two-byte values, so 0xff,
// 0xf5 becomes -11 and can serve as a backward jump. A width of 0 reads nothing and returns 0.
static long fetch(const unsigned char *code, int pc, int bytes) {
  unsigned long v = 0;
  int i;
  for (i = 0; i < bytes; ++i) v = (v << 8) | code[pc + i];
  if (bytes == 1) return (signed char)v;
  if (bytes == 2) return (short)v;
  return (long)v;
}

// Resets everything but the memory, which the caller has to prepare.
static void run(struct Machine *m, const unsigned char *code, int size) {
  int pc = 0;
  m->sp = 0;
  m->rp = 0;
  m->output = 0;
  m->steps = 0;
  m->trap = 0;
  while (!m->trap) {
    int op, width;
    long a, b, arg;
    // Checked before the step is counted, so a jump out of the program does not add a step for the
    // missing instruction.
    if (pc < 0 || pc >= size) {
      m->trap = 90;
      break;
    }
    // The count reads 20001 when this trap fires, as 20000 instructions have run and the next is
    // refused.
    if (++m->steps > 20000) {
      m->trap = 500;
      break;
    }
    op = code[pc];
    width = operand_bytes(op);
    arg = fetch(code, pc + 1, width);
    // pc moves past the whole instruction before it executes, so jump distances count from the
    // following instruction and OP_CALL can save pc as its return address.
    pc += 1 + width;
    switch (op) {
      case OP_HALT: m->trap = 1; break;
      case OP_PUSH8:
      case OP_PUSH16:
      case OP_PUSH32: push(m, arg); break;
      case OP_POP: pop(m); break;
      case OP_DUP: a = pop(m); push(m, a); push(m, a); break;
      // a is the old top and b the value below it, here and in the cases that follow. The last
      // push ends up on top.
      case OP_SWAP: a = pop(m); b = pop(m); push(m, a); push(m, b); break;
      case OP_OVER: a = pop(m); b = pop(m); push(m, b); push(m, a); push(m, b); break;
      case OP_ADD: a = pop(m); b = pop(m); push(m, b + a); break;
      // The value pushed first is the left operand: pushing 7, then 2, gives 5.
      case OP_SUB: a = pop(m); b = pop(m); push(m, b - a); break;
      case OP_MUL: a = pop(m); b = pop(m); push(m, b * a); break;
      case OP_DIV:
        a = pop(m);
        b = pop(m);
        // Both operands are already popped here, so a zero divisor leaves the stack two entries
        // shorter and pushes nothing.
        if (a == 0) m->trap = 200;
        else push(m, b / a);
        break;
      case OP_MOD:
        a = pop(m);
        b = pop(m);
        if (a == 0) m->trap = 200;
        else push(m, b % a);
        break;
      case OP_NEG: push(m, -pop(m)); break;
      case OP_AND: a = pop(m); b = pop(m); push(m, b & a); break;
      case OP_OR: a = pop(m); b = pop(m); push(m, b | a); break;
      case OP_XOR: a = pop(m); b = pop(m); push(m, b ^ a); break;
      case OP_NOT: push(m, ~pop(m)); break;
      // Only the low five bits of the count are used, so a shift by 35 is a shift by 3.
      case OP_SHL: a = pop(m); b = pop(m); push(m, (long)((unsigned long)b << (a & 31))); break;
      case OP_SHR: a = pop(m); b = pop(m); push(m, (long)((unsigned long)b >> (a & 31))); break;
      case OP_SAR: a = pop(m); b = pop(m); push(m, b >> (a & 31)); break;
      case OP_EQ: a = pop(m); b = pop(m); push(m, b == a); break;
      case OP_NE: a = pop(m); b = pop(m); push(m, b != a); break;
      case OP_LT: a = pop(m); b = pop(m); push(m, b < a); break;
      case OP_LE: a = pop(m); b = pop(m); push(m, b <= a); break;
      case OP_GT: a = pop(m); b = pop(m); push(m, b > a); break;
      case OP_GE: a = pop(m); b = pop(m); push(m, b >= a); break;
      // The operand 0xff is pushed as -1, which is the largest value in this compare but less than
      // 1 in OP_LT.
      case OP_ULT: a = pop(m); b = pop(m); push(m, (unsigned long)b < (unsigned long)a); break;
      case OP_JMP: pc += (int)arg; break;
      case OP_JZ: if (pop(m) == 0) pc += (int)arg; break;
      case OP_JNZ: if (pop(m) != 0) pc += (int)arg; break;
      case OP_CALL:
        // The return stack holds 16 entries; a full one shares trap 8 with the value stack, and an
        // empty one in OP_RET shares trap 3.
        if (m->rp == 16) {
          m->trap = 8;
        } else {
          m->ret[m->rp++] = pc;
          pc += (int)arg;
        }
        break;
      case OP_RET:
        if (m->rp == 0) m->trap = 3;
        else pc = m->ret[--m->rp];
        break;
      case OP_LOAD: {
        // The mask rounds down to a multiple of 4 and undoes the sign extension: 0xfe arrives as
        // -2 and gives 252, so at + 3 is at most 255. OP_STORE uses the same mask and the same
        // byte order, high byte first.
        int at = (int)(arg & 0xfc);
        push(m, (long)((unsigned long)m->memory[at] << 24 | (unsigned long)m->memory[at + 1] << 16 |
                       (unsigned long)m->memory[at + 2] << 8 | m->memory[at + 3]));
        break;
      }
      case OP_STORE: {
        int at = (int)(arg & 0xfc);
        a = pop(m);
        m->memory[at] = (unsigned char)(a >> 24);
        m->memory[at + 1] = (unsigned char)(a >> 16);
        m->memory[at + 2] = (unsigned char)(a >> 8);
        m->memory[at + 3] = (unsigned char)a;
        break;
      }
      // The popped index is added to the operand and the sum wraps at 256; the byte is pushed
      // without sign extension.
      case OP_LOADB: a = pop(m); push(m, m->memory[(arg + a) & 0xff]); break;
      case OP_STOREB:
        // The address is on top and the value to store lies below it.
        a = pop(m);
        b = pop(m);
        m->memory[(arg + a) & 0xff] = (unsigned char)b;
        break;
      // The mask restores codes above 127, which fetch has sign-extended: 200 arrives as -56.
      case OP_SYS: sys_call(m, (int)(arg & 0xff)); break;
      case OP_INC: push(m, pop(m) + 1); break;
      case OP_DEC: push(m, pop(m) - 1); break;
      // Brings the third value to the top, so 1 2 3 with 3 on top becomes 2 3 1. arg serves as a
      // spare variable, since this opcode has no operand.
      case OP_ROT:
        a = pop(m);
        b = pop(m);
        arg = pop(m);
        push(m, b);
        push(m, a);
        push(m, arg);
        break;
      default: m->trap = 1000; break;
    }
  }
}

/* sum of 1..100 and 10! through a loop over a memory word. */
static const unsigned char loops[] = {
    OP_PUSH8, 0, OP_STORE, 0,           /* total = 0 */
    OP_PUSH8, 100,                      /* counter */
    OP_DUP, OP_LOAD, 0, OP_ADD, OP_STORE, 0, /* total += counter */
    OP_DEC, OP_DUP, OP_JNZ, 0xff, 0xf5, /* back to the DUP */
    OP_POP, OP_LOAD, 0, OP_SYS, 0,
    OP_PUSH8, 1, OP_PUSH8, 10,          /* product, n */
    OP_DUP, OP_ROT, OP_MUL, OP_SWAP,    /* n, product * n -> swapped */
    OP_DEC, OP_DUP, OP_JNZ, 0xff, 0xf7,
    OP_POP, OP_SYS, 0, OP_SYS, 1, OP_SYS, 0, OP_SYS, 100, OP_HALT};

/* A subroutine squaring its argument, called on 1..12, and the signed
   and unsigned division, shifts and compares of a few constants. */
static const unsigned char calls[] = {
    OP_PUSH8, 12,
    OP_DUP, OP_CALL, 0, 10,             /* to the square routine */
    OP_SYS, 0, OP_DEC, OP_DUP, OP_JNZ, 0xff, 0xf5,
    OP_JMP, 0, 4,
    OP_DUP, OP_MUL, OP_RET, OP_HALT,
    OP_POP,
    OP_PUSH32, 0x80, 0, 0, 1, OP_PUSH8, 0xf9, OP_DIV, OP_SYS, 0,
    OP_PUSH32, 0x80, 0, 0, 1, OP_PUSH8, 0xf9, OP_MOD, OP_SYS, 0,
    OP_PUSH16, 0x81, 0x23, OP_PUSH8, 3, OP_SAR, OP_SYS, 0,
    OP_PUSH16, 0x81, 0x23, OP_PUSH8, 3, OP_SHR, OP_SYS, 0,
    OP_PUSH16, 0x81, 0x23, OP_PUSH8, 35, OP_SHL, OP_SYS, 0,
    OP_PUSH8, 0xff, OP_PUSH8, 1, OP_ULT, OP_PUSH8, 0xff, OP_PUSH8, 1, OP_LT,
    OP_PUSH8, 0xff, OP_PUSH8, 1, OP_GE, OP_ADD, OP_ADD, OP_SYS, 0,
    OP_PUSH16, 0x12, 0x34, OP_SYS, 5, OP_SYS, 0, OP_PUSH16, 0xff, 0x80, OP_SYS, 6,
    OP_SYS, 0, OP_PUSH8, 0x80, OP_SYS, 7, OP_SYS, 0, OP_PUSH8, 0xf0, OP_SYS, 3,
    OP_SYS, 4, OP_SYS, 0, OP_PUSH8, 77, OP_SYS, 8, OP_SYS, 2, OP_SYS, 0,
    OP_PUSH8, 5, OP_PUSH8, 6, OP_OVER, OP_EQ, OP_PUSH8, 6, OP_NE, OP_LE, OP_PUSH8, 3, OP_GT,
    OP_SYS, 0, OP_PUSH8, 0x0f, OP_PUSH8, 0x3c, OP_AND, OP_PUSH8, 0x40, OP_OR,
    OP_PUSH8, 0x55, OP_XOR, OP_NOT, OP_NEG, OP_SYS, 0, OP_SYS, 100, OP_HALT};

/* A sieve of the primes below 200 in the byte memory, printing each. */
static const unsigned char sieve[] = {
    OP_PUSH8, 2,                                   /* i */
    OP_DUP, OP_LOADB, 0, OP_JNZ, 0, 25,            /* marked: next i */
    OP_DUP, OP_SYS, 0,                             /* print the prime */
    OP_DUP, OP_DUP, OP_ADD,                        /* j = 2i */
    OP_DUP, OP_PUSH16, 0, 200, OP_LT, OP_JZ, 0, 10, /* j < 200 */
    OP_PUSH8, 1, OP_OVER, OP_STOREB, 0,            /* mark j */
    OP_OVER, OP_ADD, OP_JMP, 0xff, 0xee,           /* j += i */
    OP_POP,
    OP_INC, OP_DUP, OP_PUSH16, 0, 200, OP_LT, OP_JNZ, 0xff, 0xd8,
    OP_SYS, 2, OP_SYS, 0, OP_HALT};

/* Faults: a division by zero, an underflow, an unknown opcode, a bad
   system call, a jump out of the program and a run over the step limit. */
static const unsigned char div_zero[] = {OP_PUSH8, 7, OP_PUSH8, 0, OP_DIV, OP_HALT};
// Both pops return 0 and the sum is still pushed, so this ends with trap 3 and a depth of 1.
static const unsigned char underflow[] = {OP_ADD, OP_HALT};
// 0xee lies above OP_COUNT, so it reaches the default case with the pushed 1 still on the stack.
static const unsigned char unknown[] = {OP_PUSH8, 1, 0xee, OP_HALT};
static const unsigned char bad_sys[] = {OP_SYS, 55, OP_HALT};
// The target is 3 + 0x7f00, or 32515, far past the three bytes of the program.
static const unsigned char wild[] = {OP_JMP, 0x7f, 0x00};
// The distance -6 leads from offset 6 back to the start, and the stack never grows, so only the
// step limit ends it.
static const unsigned char forever[] = {OP_PUSH8, 1, OP_POP, OP_JMP, 0xff, 0xfa};
// The distance -4 leads back to OP_DUP, which adds one entry per turn. With 64 entries it pops
// one, pushes it back and traps on the second push.
static const unsigned char overflow[] = {OP_PUSH8, 1, OP_DUP, OP_JMP, 0xff, 0xfc};

struct Program {
  const unsigned char *code;
  int size;
};

// Needs the array itself, as sizeof on a pointer would not give the program's length.
#define PROGRAM(p) {p, (int)sizeof p}

static const struct Program programs[10] = {
    PROGRAM(loops),     PROGRAM(calls),   PROGRAM(sieve),   PROGRAM(div_zero),
    PROGRAM(underflow), PROGRAM(unknown), PROGRAM(bad_sys), PROGRAM(wild),
    PROGRAM(forever),   PROGRAM(overflow)};

static struct Machine machine;
// A program added to the table has to fit in here, since load copies its full size.
static unsigned char image[256];

/* The program is copied through volatile reads, so the interpreter runs
   on bytes the compiler cannot know. */
static void load(const unsigned char *code, int size) {
  const volatile unsigned char *from = code;
  int k;
  for (k = 0; k < size; ++k) image[k] = from[k];
}

int main(void) {
  unsigned i;
  int op;
  unsigned long widths = 0;
  for (i = 0; i < sizeof programs / sizeof programs[0]; ++i) {
    int k;
    // run leaves the memory alone, and the sieve needs it zeroed. The first program stores 5050 in
    // bytes 0 to 3, which makes byte 2 0x13, so the sieve would take 2 as marked.
    for (k = 0; k < MEMORY; ++k) machine.memory[k] = 0;
    load(programs[i].code, programs[i].size);
    run(&machine, image, programs[i].size);
    show("output", machine.output);
    show("steps", machine.steps);
    show("trap", (unsigned long)trap_code(machine.trap));
    show("depth", (unsigned long)machine.sp);
    // Prints at most four entries, from the bottom of the stack up.
    for (k = 0; k < machine.sp && k < 4; ++k) show("stack", (unsigned long)machine.stack[k]);
  }
  // Starts below the first opcode and ends past OP_COUNT to include values without an entry.
  // Widths are at most 4, so a factor of 5 gives each its own digit until the sum wraps.
  for (op = -1; op <= OP_COUNT + 1; ++op) widths = widths * 5 + (unsigned long)operand_bytes(op);
  // The multiples of 7 fall between the listed trap numbers, so this exercises the path through
  // the whole chain to its final 0.
  for (op = 0; op < 1100; op += 7) widths = widths * 3 + (unsigned long)trap_code(op);
  show("widths", widths);
  return 0;
}
