// Objects of block scopes that are never open at once: a switch whose 64
// cases each pass three locals of their own by address, blocks a loop
// enters again, a goto back into a block, a pointer kept from a block to
// the next pass through it, arrays of blocks side by side, and a block
// with a variable-length array beside fixed ones.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

long seen;
long *kept;

__attribute__((noinline)) void touch(long *a, long *b, long *c, int k) {
  *a += k;
  *b ^= *a;
  *c = *a + *b;
  seen += *c;
}

__attribute__((noinline)) long pick(int k) {
  long out = 0;
  switch (k) {
  case 0: {
    long a = 1, b = 2, c = 0;
    touch(&a, &b, &c, 0);
    out = a - b + c;
    break;
  }
  case 1: {
    long a = 4, b = 9, c = 1;
    touch(&a, &b, &c, 1);
    out = a - b + c;
    break;
  }
  case 2: {
    long a = 7, b = 16, c = 2;
    touch(&a, &b, &c, 2);
    out = a - b + c;
    break;
  }
  case 3: {
    long a = 10, b = 23, c = 3;
    touch(&a, &b, &c, 3);
    out = a - b + c;
    break;
  }
  case 4: {
    long a = 13, b = 30, c = 4;
    touch(&a, &b, &c, 4);
    out = a - b + c;
    break;
  }
  case 5: {
    long a = 16, b = 37, c = 5;
    touch(&a, &b, &c, 5);
    out = a - b + c;
    break;
  }
  case 6: {
    long a = 19, b = 44, c = 6;
    touch(&a, &b, &c, 6);
    out = a - b + c;
    break;
  }
  case 7: {
    long a = 22, b = 51, c = 7;
    touch(&a, &b, &c, 7);
    out = a - b + c;
    break;
  }
  case 8: {
    long a = 25, b = 58, c = 8;
    touch(&a, &b, &c, 8);
    out = a - b + c;
    break;
  }
  case 9: {
    long a = 28, b = 65, c = 9;
    touch(&a, &b, &c, 9);
    out = a - b + c;
    break;
  }
  case 10: {
    long a = 31, b = 72, c = 10;
    touch(&a, &b, &c, 10);
    out = a - b + c;
    break;
  }
  case 11: {
    long a = 34, b = 79, c = 11;
    touch(&a, &b, &c, 11);
    out = a - b + c;
    break;
  }
  case 12: {
    long a = 37, b = 86, c = 12;
    touch(&a, &b, &c, 12);
    out = a - b + c;
    break;
  }
  case 13: {
    long a = 40, b = 93, c = 13;
    touch(&a, &b, &c, 13);
    out = a - b + c;
    break;
  }
  case 14: {
    long a = 43, b = 100, c = 14;
    touch(&a, &b, &c, 14);
    out = a - b + c;
    break;
  }
  case 15: {
    long a = 46, b = 107, c = 15;
    touch(&a, &b, &c, 15);
    out = a - b + c;
    break;
  }
  case 16: {
    long a = 49, b = 114, c = 16;
    touch(&a, &b, &c, 16);
    out = a - b + c;
    break;
  }
  case 17: {
    long a = 52, b = 121, c = 17;
    touch(&a, &b, &c, 17);
    out = a - b + c;
    break;
  }
  case 18: {
    long a = 55, b = 128, c = 18;
    touch(&a, &b, &c, 18);
    out = a - b + c;
    break;
  }
  case 19: {
    long a = 58, b = 135, c = 19;
    touch(&a, &b, &c, 19);
    out = a - b + c;
    break;
  }
  case 20: {
    long a = 61, b = 142, c = 20;
    touch(&a, &b, &c, 20);
    out = a - b + c;
    break;
  }
  case 21: {
    long a = 64, b = 149, c = 21;
    touch(&a, &b, &c, 21);
    out = a - b + c;
    break;
  }
  case 22: {
    long a = 67, b = 156, c = 22;
    touch(&a, &b, &c, 22);
    out = a - b + c;
    break;
  }
  case 23: {
    long a = 70, b = 163, c = 23;
    touch(&a, &b, &c, 23);
    out = a - b + c;
    break;
  }
  case 24: {
    long a = 73, b = 170, c = 24;
    touch(&a, &b, &c, 24);
    out = a - b + c;
    break;
  }
  case 25: {
    long a = 76, b = 177, c = 25;
    touch(&a, &b, &c, 25);
    out = a - b + c;
    break;
  }
  case 26: {
    long a = 79, b = 184, c = 26;
    touch(&a, &b, &c, 26);
    out = a - b + c;
    break;
  }
  case 27: {
    long a = 82, b = 191, c = 27;
    touch(&a, &b, &c, 27);
    out = a - b + c;
    break;
  }
  case 28: {
    long a = 85, b = 198, c = 28;
    touch(&a, &b, &c, 28);
    out = a - b + c;
    break;
  }
  case 29: {
    long a = 88, b = 205, c = 29;
    touch(&a, &b, &c, 29);
    out = a - b + c;
    break;
  }
  case 30: {
    long a = 91, b = 212, c = 30;
    touch(&a, &b, &c, 30);
    out = a - b + c;
    break;
  }
  case 31: {
    long a = 94, b = 219, c = 31;
    touch(&a, &b, &c, 31);
    out = a - b + c;
    break;
  }
  case 32: {
    long a = 97, b = 226, c = 32;
    touch(&a, &b, &c, 32);
    out = a - b + c;
    break;
  }
  case 33: {
    long a = 100, b = 233, c = 33;
    touch(&a, &b, &c, 33);
    out = a - b + c;
    break;
  }
  case 34: {
    long a = 103, b = 240, c = 34;
    touch(&a, &b, &c, 34);
    out = a - b + c;
    break;
  }
  case 35: {
    long a = 106, b = 247, c = 35;
    touch(&a, &b, &c, 35);
    out = a - b + c;
    break;
  }
  case 36: {
    long a = 109, b = 254, c = 36;
    touch(&a, &b, &c, 36);
    out = a - b + c;
    break;
  }
  case 37: {
    long a = 112, b = 261, c = 37;
    touch(&a, &b, &c, 37);
    out = a - b + c;
    break;
  }
  case 38: {
    long a = 115, b = 268, c = 38;
    touch(&a, &b, &c, 38);
    out = a - b + c;
    break;
  }
  case 39: {
    long a = 118, b = 275, c = 39;
    touch(&a, &b, &c, 39);
    out = a - b + c;
    break;
  }
  case 40: {
    long a = 121, b = 282, c = 40;
    touch(&a, &b, &c, 40);
    out = a - b + c;
    break;
  }
  case 41: {
    long a = 124, b = 289, c = 41;
    touch(&a, &b, &c, 41);
    out = a - b + c;
    break;
  }
  case 42: {
    long a = 127, b = 296, c = 42;
    touch(&a, &b, &c, 42);
    out = a - b + c;
    break;
  }
  case 43: {
    long a = 130, b = 303, c = 43;
    touch(&a, &b, &c, 43);
    out = a - b + c;
    break;
  }
  case 44: {
    long a = 133, b = 310, c = 44;
    touch(&a, &b, &c, 44);
    out = a - b + c;
    break;
  }
  case 45: {
    long a = 136, b = 317, c = 45;
    touch(&a, &b, &c, 45);
    out = a - b + c;
    break;
  }
  case 46: {
    long a = 139, b = 324, c = 46;
    touch(&a, &b, &c, 46);
    out = a - b + c;
    break;
  }
  case 47: {
    long a = 142, b = 331, c = 47;
    touch(&a, &b, &c, 47);
    out = a - b + c;
    break;
  }
  case 48: {
    long a = 145, b = 338, c = 48;
    touch(&a, &b, &c, 48);
    out = a - b + c;
    break;
  }
  case 49: {
    long a = 148, b = 345, c = 49;
    touch(&a, &b, &c, 49);
    out = a - b + c;
    break;
  }
  case 50: {
    long a = 151, b = 352, c = 50;
    touch(&a, &b, &c, 50);
    out = a - b + c;
    break;
  }
  case 51: {
    long a = 154, b = 359, c = 51;
    touch(&a, &b, &c, 51);
    out = a - b + c;
    break;
  }
  case 52: {
    long a = 157, b = 366, c = 52;
    touch(&a, &b, &c, 52);
    out = a - b + c;
    break;
  }
  case 53: {
    long a = 160, b = 373, c = 53;
    touch(&a, &b, &c, 53);
    out = a - b + c;
    break;
  }
  case 54: {
    long a = 163, b = 380, c = 54;
    touch(&a, &b, &c, 54);
    out = a - b + c;
    break;
  }
  case 55: {
    long a = 166, b = 387, c = 55;
    touch(&a, &b, &c, 55);
    out = a - b + c;
    break;
  }
  case 56: {
    long a = 169, b = 394, c = 56;
    touch(&a, &b, &c, 56);
    out = a - b + c;
    break;
  }
  case 57: {
    long a = 172, b = 401, c = 57;
    touch(&a, &b, &c, 57);
    out = a - b + c;
    break;
  }
  case 58: {
    long a = 175, b = 408, c = 58;
    touch(&a, &b, &c, 58);
    out = a - b + c;
    break;
  }
  case 59: {
    long a = 178, b = 415, c = 59;
    touch(&a, &b, &c, 59);
    out = a - b + c;
    break;
  }
  case 60: {
    long a = 181, b = 422, c = 60;
    touch(&a, &b, &c, 60);
    out = a - b + c;
    break;
  }
  case 61: {
    long a = 184, b = 429, c = 61;
    touch(&a, &b, &c, 61);
    out = a - b + c;
    break;
  }
  case 62: {
    long a = 187, b = 436, c = 62;
    touch(&a, &b, &c, 62);
    out = a - b + c;
    break;
  }
  case 63: {
    long a = 190, b = 443, c = 63;
    touch(&a, &b, &c, 63);
    out = a - b + c;
    break;
  }
  default:
    out = -1;
    break;
  }
  return out;
}

// Each pass enters the first block, then the second; the second reads what
// the first left in an object of the enclosing scope only.
__attribute__((noinline)) long passes(int n) {
  long carried = 0;
  int i;
  for (i = 0; i < n; i++) {
    {
      long x[4];
      int j;
      for (j = 0; j < 4; j++) x[j] = i * 4 + j;
      touch(&x[0], &x[1], &x[2], i);
      carried += x[0] + x[1] + x[2] + x[3];
    }
    {
      long y[3] = {carried, i, -i};
      touch(&y[2], &y[1], &y[0], i);
      carried ^= y[0] + y[1] + y[2];
    }
  }
  return carried;
}

// A goto back into the block it is in, and a goto out of one block and
// into the start of another.
__attribute__((noinline)) long jumps(int n) {
  long total = 0;
  {
    long a = n, b = 1, c = 0;
  again:
    touch(&a, &b, &c, 0);
    total += c;
    if (--a > n - 3) goto again;
    if (total & 1) goto second;
  }
  total += 100;
second:
  {
    long d = total, e = 2, f = 5;
    touch(&d, &e, &f, 1);
    total = d + e + f;
  }
  return total;
}

// The address of a block's object stored in an outer pointer and read
// through it inside the same block on a later pass.
__attribute__((noinline)) long kept_pointer(int n) {
  long sum = 0;
  int i;
  for (i = 0; i < n; i++) {
    long here = i * 10;
    long *p = &here;
    kept = p;
    touch(p, &sum, kept, i);
    sum += *kept;
    {
      long other[2] = {i, sum};
      touch(&other[0], &other[1], &sum, 2);
    }
  }
  return sum;
}

// A variable-length array in one block, fixed arrays in the blocks beside
// it.
__attribute__((noinline)) long with_vla(int n) {
  long r = 0;
  if (n > 2) {
    long v[n];
    int i;
    for (i = 0; i < n; i++) v[i] = i * i;
    touch(&v[0], &v[1], &v[n - 1], n);
    for (i = 0; i < n; i++) r += v[i];
  } else {
    long w[5] = {1, 2, 3, 4, 5};
    touch(&w[0], &w[1], &w[2], n);
    r = w[0] + w[1] + w[2] + w[3] + w[4];
  }
  {
    long z[6] = {r, 1, 2, 3, 4, 5};
    touch(&z[5], &z[0], &z[3], 4);
    r = z[0] + z[3] + z[5];
  }
  return r;
}

int main(void) {
  long sum = 0;
  int k;
  for (k = 0; k < 66; k++) sum += pick(k);
  show("pick", (unsigned long)sum);
  show("seen", (unsigned long)seen);
  show("passes", (unsigned long)passes(9));
  show("jumps", (unsigned long)jumps(7));
  show("jumps2", (unsigned long)jumps(8));
  show("kept", (unsigned long)kept_pointer(6));
  show("vla", (unsigned long)with_vla(7));
  show("vla2", (unsigned long)with_vla(2));
  return 0;
}
