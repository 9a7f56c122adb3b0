/* Integer conversions and operators: signed and unsigned mixing, shifts,
   compound assignments, char and short promotion, logical operators. */
unsigned char uc = 200;
signed char sc = -100;
short sh = -30000;
unsigned short us = 60000;

int ops(int a, unsigned b) {
  int r = 0;
  r += a >> 2;
  r += (int)(b >> 3);
  r ^= a << 1;
  r |= (a & 0xF0) | (int)(b % 7u);
  r -= a < (int)b;
  r *= (b > (unsigned)a) ? 2 : 3;
  r %= 1000;
  r <<= 1;
  r >>= 1;
  return r && a || !b;
}

int main(void) {
  int x = uc + sc;
  unsigned y = (unsigned)sh + us;
  long z = (long)sh * us;
  x += ~uc & 0xFF;
  x = -x;
  y = y / 3u;
  return ops(x, y) + (int)(z >> 16) + (uc > sc) + (us > sh) + (x ? x : 1);
}
