// exit: 0
// Static unions initialised through nested braces, brace elision and
// designators: the values land in the members the braces name, at their
// offsets; a braced list after a designator path is the innermost
// member's; a designator into the member already picked adds to it, one
// naming another member leaves nothing of the first; and a braced scalar
// initialises a bit-field like a bare one.
struct In { int a; };
struct Out { struct In in; int b; };
union U { struct Out s; };
union U g0 = { { { 1 }, 2 } };
union U g1 = { 3, 4 };
union U g2 = { .s = { .b = 5 } };
union U g3 = { .s.in.a = 6, .s.b = 7 };
union V { short h[3]; long long w; };
struct W { char c; union V v; union U u[2]; };
struct W g4 = { 'x', { { 8, 9 } }, { { { { 10 }, 11 } }, 12, 13 } };
union X { struct { int f : 3; int g; } s; int i; };
union X g5 = { { { 1 }, 2 } };
struct { int f : 3; int g; } g6 = { { -1 }, 2 };
struct { unsigned char c; int f : 5; int g; } g7 = { { 1 }, { 9 }, { 3 } };
union Z { long long big; char small; } g8 = { .big = -1, .small = 5 };
struct Q { unsigned char c; unsigned char d[2]; short e; };
struct R { struct Q q; union U u; };
struct R g9 = { .q.d = { 1, 79 }, .u.s = { { 4 }, .b = 5 } };

int main(void) {
  int bad = 0;
  if (g0.s.in.a != 1 || g0.s.b != 2) bad |= 1;
  if (g1.s.in.a != 3 || g1.s.b != 4) bad |= 2;
  if (g2.s.in.a != 0 || g2.s.b != 5) bad |= 4;
  if (g9.q.c != 0 || g9.q.d[0] != 1 || g9.q.d[1] != 79 || g9.q.e != 0) bad |= 4;
  if (g9.u.s.in.a != 4 || g9.u.s.b != 5) bad |= 4;
  if (g3.s.in.a != 6 || g3.s.b != 7) bad |= 8;
  if (g4.c != 'x' || g4.v.h[0] != 8 || g4.v.h[1] != 9 || g4.v.h[2] != 0) bad |= 16;
  if (g4.u[0].s.in.a != 10 || g4.u[0].s.b != 11 || g4.u[1].s.in.a != 12 || g4.u[1].s.b != 13) bad |= 32;
  if (g5.s.f != 1 || g5.s.g != 2) bad |= 64;
  if (g6.f != -1 || g6.g != 2 || g7.c != 1 || g7.f != 9 || g7.g != 3) bad |= 128;
  if ((int)(g8.big >> 32) != 0x05000000 || (int)g8.big != 0) bad |= 8;
  return bad;
}
