/* A bytecode interpreter: one function dispatches a 60-case switch over a
   bytecode array while many values stay live across every case, some cases
   call out, and one case calls the interpreter again, 50 levels deep. */
#include <stdio.h>
#include <stdint.h>

static unsigned char program[256];
static uint32_t calls, outs;

static uint32_t mix(uint32_t a, uint32_t b) {
  outs += 1u;
  return (a ^ (b >> 5)) + (b << 3);
}

static uint32_t interp(const unsigned char *code, int depth, uint32_t seed) {
  uint32_t r0 = seed * 3u + 1u;
  uint32_t r1 = seed * 5u + 8u;
  uint32_t r2 = seed * 7u + 15u;
  uint32_t r3 = seed * 9u + 22u;
  uint32_t r4 = seed * 11u + 29u;
  uint32_t r5 = seed * 13u + 36u;
  uint32_t r6 = seed * 15u + 43u;
  uint32_t r7 = seed * 17u + 50u;
  uint32_t r8 = seed * 19u + 57u;
  uint32_t r9 = seed * 21u + 64u;
  uint32_t r10 = seed * 23u + 71u;
  uint32_t r11 = seed * 25u + 78u;
  uint32_t r12 = seed * 27u + 85u;
  uint32_t r13 = seed * 29u + 92u;
  uint32_t r14 = seed * 31u + 99u;
  uint32_t r15 = seed * 33u + 106u;
  uint32_t r16 = seed * 35u + 113u;
  uint32_t r17 = seed * 37u + 120u;
  uint32_t r18 = seed * 39u + 127u;
  uint32_t r19 = seed * 41u + 134u;
  uint32_t r20 = seed * 43u + 141u;
  uint32_t r21 = seed * 45u + 148u;
  uint32_t r22 = seed * 47u + 155u;
  uint32_t r23 = seed * 49u + 162u;
  int pc = 0;
  calls++;
  for (;;) {
    switch (code[pc++]) {
    case 0: r10 = (r4 + r12) + (r20 + 0u); break;
    case 1: r17 = mix(r3, r11) + r18; break;
    case 2: r1 = (r16 | r6) | (r2 + 2u); break;
    case 3: r2 = (r7 << (r17 & 7u)) | (r2 >> 3); r13 += r2; break;
    case 4: r1 = (r18 & r3) + (r7 + 4u); break;
    case 5: r18 = (r12 + r1) & (r7 + 5u); break;
    case 6: r4 = mix(r9, r13) + r17; break;
    case 7: r3 = (r18 - r9) + (r17 + 7u); break;
    case 8: r18 = (r20 + r6) & (r11 + 8u); break;
    case 9: r22 = (r2 & r18) - (r1 + 9u); break;
    case 10: r15 = (r21 << (r17 & 7u)) | (r15 >> 3); r13 += r15; break;
    case 11: r10 = mix(r14, r18) + r11; break;
    case 12: r9 = (r7 - r5) + (r22 + 12u); break;
    case 13: r18 = (r9 ^ r16) | (r15 + 13u); break;
    case 14: r9 = (r19 & r2) | (r3 + 14u); break;
    case 15: r5 = (r10 | r4) + (r15 + 15u); break;
    case 16: r21 = mix(r2, r17) + r18; break;
    case 17: r10 = (r22 << (r11 & 7u)) | (r10 >> 3); r19 += r10; break;
    case 18: r15 = (r18 + r14) ^ (r2 + 18u); break;
    case 19: r15 = (r22 + r21) ^ (r2 + 19u); break;
    case 20: r20 = (r18 ^ r21) | (r14 + 20u); break;
    case 21: r21 = mix(r11, r0) + r14; break;
    case 22: r11 = (r5 | r19) + (r3 + 22u); break;
    case 23: r6 = (r9 - r4) | (r23 + 23u); break;
    case 24: r12 = (r15 << (r2 & 7u)) | (r12 >> 3); r5 += r12; break;
    case 25: r14 = (r12 - r17) | (r8 + 25u); break;
    case 26: r17 = mix(r8, r22) + r13; break;
    case 27: r11 = (r21 - r12) + (r7 + 27u); break;
    case 28: r5 = (r4 - r7) + (r21 + 28u); break;
    case 29: r15 = (r18 ^ r5) + (r8 + 29u); break;
    case 30: r4 = (r13 & r17) & (r11 + 30u); break;
    case 31: r10 = mix(r4, r22) + r16; break;
    case 32: r19 = (r20 + r21) | (r23 + 32u); break;
    case 33: r21 = (r17 | r12) | (r3 + 33u); break;
    case 34: r1 = (r6 - r2) + (r14 + 34u); break;
    case 35: r10 = (r19 + r1) & (r3 + 35u); break;
    case 36: r4 = mix(r17, r3) + r11; break;
    case 37: r19 = (r0 & r2) | (r6 + 37u); break;
    case 38: r4 = (r20 << (r8 & 7u)) | (r4 >> 3); r11 += r4; break;
    case 39: r19 = (r11 + r15) | (r3 + 39u); break;
    case 40: r14 = (r15 - r9) + (r2 + 40u); break;
    case 41: r23 = mix(r10, r8) + r15; break;
    case 42: r22 = (r5 - r16) & (r0 + 42u); break;
    case 43: r11 = (r4 + r22) & (r17 + 43u); break;
    case 44: r9 = (r20 ^ r2) & (r22 + 44u); break;
    case 45: r11 = (r5 << (r7 & 7u)) | (r11 >> 3); r17 += r11; break;
    case 46: r17 = mix(r16, r10) + r20; break;
    case 47: r7 = (r19 - r6) - (r12 + 47u); break;
    case 48: r16 = (r15 + r11) + (r23 + 48u); break;
    case 49: r8 = (r15 & r6) ^ (r22 + 49u); break;
    case 50: r14 = (r23 - r11) + (r2 + 50u); break;
    case 51: r7 = mix(r15, r6) + r10; break;
    case 52: r6 = (r15 << (r19 & 7u)) | (r6 >> 3); r0 += r6; break;
    case 53: r15 = (r20 + r11) | (r2 + 53u); break;
    case 54: r22 = (r6 | r15) ^ (r5 + 54u); break;
    case 55: r2 = (r23 | r12) + (r14 + 55u); break;
    case 56: r23 = mix(r5, r4) + r0; break;
    case 57: if (depth < 50) r4 += interp(code, depth + 1, r18 ^ r14); else r4 ^= 0x5a5au; break;
    case 58: if (r4 & 1u) pc = (pc + 3) & 127; break;
    case 59: return r0 ^ r1 ^ r2 ^ r3 ^ r4 ^ r5 ^ r6 ^ r7 ^ r8 ^ r9 ^ r10 ^ r11 ^ r12 ^ r13 ^ r14 ^ r15 ^ r16 ^ r17 ^ r18 ^ r19 ^ r20 ^ r21 ^ r22 ^ r23;
    default: r0 += 1u; break;
    }
  }
}

int main(void) {
  uint32_t x = 12345u;
  for (int i = 0; i < 128; ++i) {
    x = x * 1103515245u + 12345u;
    program[i] = (unsigned char)((x >> 16) % 57u);
  }
  program[97] = 57;
  for (int i = 128; i < 256; ++i) program[i] = 59;
  uint32_t r = interp(program, 0, 1u);
  printf("result %lu calls %lu outs %lu\n", (unsigned long)r, (unsigned long)calls, (unsigned long)outs);
  return (int)(r & 63u);
}
