// exit: 0
// A union whose first member is a bit-field, initialised statically at the
// top level and as array elements: the value is cut to the field's width
// and stored in the field's bits, the rest of the union zero.
union U0 { signed f0 : 20; unsigned long long f1; };
union U2 { volatile signed f0 : 8; unsigned f1 : 6; unsigned f3; };
static union U0 g0 = {0x1BF18520L};
static union U2 g2[2] = {{0xC30125BCL}, {0xD34C43B6L}};
static union U2 g3 = {.f1 = 0x7f};
int main(void) {
  int bad = 0;
  if (g0.f0 != 0x18520 || (unsigned)(g0.f1 >> 32) != 0x18520000u || (unsigned)g0.f1 != 0) bad |= 1;
  if (g2[0].f0 != -68 || g2[0].f3 != 0xBC000000u) bad |= 2;
  if (g2[1].f0 != -74 || g2[1].f3 != 0xB6000000u) bad |= 4;
  g2[1].f0 = -5;
  if (g2[1].f3 != 0xFB000000u) bad |= 8;
  if (g3.f1 != 0x3f || g3.f3 != 0xFC000000u) bad |= 16;
  return bad;
}
