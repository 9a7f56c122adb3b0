// exit: 0
// A tag defined inside a type name of a condition or a clause of a for is
// known in the rest of that statement and gone after it; one defined inside
// a file-scope initializer or static assertion is known in the rest of the
// unit.
int from_init = sizeof(struct FileInit { int x; int y; });
struct FileInit file_obj = {5, 6};
_Static_assert(sizeof(struct FileAssert { char c[3]; }) == 3, "three bytes");
struct FileAssert assert_obj = {{1, 2, 3}};
int from_enum = sizeof(enum FileEnum { FE_A, FE_B = 9 });
int enum_value = FE_B;
struct Outer { char c; };

int in_if(int k) {
  int r;
  if (sizeof(struct Outer { short wide[3]; }) == 6) {
    struct Outer o;
    o.wide[2] = (short)k;
    r = o.wide[2] + (int)sizeof o;  // k + 6
  } else {
    struct Outer o = {{0, 0, 1}};
    r = o.wide[2];
  }
  struct Outer after = {'z'};
  return r + (int)sizeof after;  // k + 7
}

int in_while(int n) {
  int total = 0;
  while (n < (int)sizeof(struct W { short s[3]; })) {
    struct W w = {{1, 2, (short)n}};
    total += w.s[2];
    n++;
  }
  struct Outer after;
  return total + (int)sizeof after;  // 3 + 4 + 5 + 1
}

int in_for(void) {
  int total = 0;
  for ((void)sizeof(struct F1 { char a; }); total < (int)sizeof(struct F2 { int b[4]; });
       total += (int)sizeof(struct F3 { short c; })) {
    struct F1 one = {1};
    struct F2 two = {{2, 3}};
    struct F3 three = {4};
    total += one.a + two.b[1] + three.c;  // 8, then 2 more from the step
  }
  return total;  // 10 + 10
}

int in_switch(int k) {
  switch (k + (int)sizeof(struct S { char c[4]; })) {
    case sizeof(struct S) + 1: {
      struct S s = {"abc"};
      return s.c[1];
    }
    default: {
      struct S s = {"xyz"};
      return s.c[2];
    }
  }
}

int main(void) {
  int bad = 0;
  if (from_init != 8 || sizeof file_obj != 8 || file_obj.y != 6) bad |= 1;
  if (sizeof assert_obj != 3 || assert_obj.c[2] != 3) bad |= 2;
  if (enum_value != 9 || FE_A != 0) bad |= 4;
  if (in_if(5) != 12) bad |= 8;
  if (in_while(3) != 13) bad |= 16;
  if (in_for() != 20) bad |= 32;
  if (in_switch(1) != 'b' || in_switch(0) != 'z') bad |= 64;
  return bad;
}
