/* Compound literals, designated initializers in automatic objects,
   statement expressions. */
struct pair { int a, b; };

static int sum_pair(struct pair p) { return p.a + p.b; }

static int *global_array = (int[]){7, 8, 9};

int main(void) {
  int r = sum_pair((struct pair){.b = 3, .a = 4});
  int *p = (int[4]){[2] = 5};
  struct pair q = {.b = r};
  int big = ({
    int t = q.b * 2;
    t + p[2];
  });
  char local[8] = "xy";
  int zeros[6] = {1};
  return r + big + local[1] + zeros[5] + global_array[2];
}
