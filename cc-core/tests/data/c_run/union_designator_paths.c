// exit: 0
// Static unions reached by designator paths: a later path into the member
// an earlier item picked adds to it (also after a braced list for the
// union, after brace elision, and in an array of unions), and a path into
// another member leaves nothing of the first.
struct In { int a; }; struct Out { struct In in; int b; }; union U { struct Out s; long long w; };
struct R2 { int z; union U u; } r = { .u.s.in.a = 1, .u.s.b = 2 };
struct R2 r3 = { .u.w = -1, .u.s.b = 2 };
struct R2 r4 = { .u = { .s = { { 3 } } }, .u.s.b = 4 };
struct R2 r5 = { 9, { { { 5 }, 6 } }, .u.s.b = 7 };
union U2 { union U u; int k; };
struct R3 { union U2 v[2]; } r6 = { .v[1].u.s.in.a = 8, .v[1].u.s.b = 9, .v[0].k = 10, .v[0].u.s.b = 11 };
int main(void) {
  int bad = 0;
  if (r.u.s.in.a != 1 || r.u.s.b != 2) bad |= 1;
  if (r3.u.s.in.a != 0 || r3.u.s.b != 2) bad |= 2;
  if (r4.u.s.in.a != 3 || r4.u.s.b != 4) bad |= 4;
  if (r5.z != 9 || r5.u.s.in.a != 5 || r5.u.s.b != 7) bad |= 8;
  if (r6.v[1].u.s.in.a != 8 || r6.v[1].u.s.b != 9 || r6.v[0].u.s.in.a != 0 || r6.v[0].u.s.b != 11) bad |= 16;
  return bad;
}
