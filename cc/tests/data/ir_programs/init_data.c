/* File-scope initial data: addresses, nested braces, designators, strings
   in arrays, pointer arithmetic in initializers. */
struct entry { const char *key; int value; struct entry *next; };

static struct entry chain[3] = {
    {"one", 1, &chain[1]},
    {"two", 2, &chain[2]},
    {"three", 3, 0},
};
static int numbers[10] = {1, 2, [7] = 8, 9};
static int *middle = &numbers[5];
static char names[][8] = {"ab", "cde", "fghij"};
static const char *tail = "literal" + 3;
static struct { short a; char b[3]; long c; } mixed = {.c = -1, .a = 2, .b = "hi"};
long counts[] = {1, 2, 3, 4, 5};
int zeroes[100];

int main(void) {
  int s = 0;
  for (struct entry *e = chain; e; e = e->next) s += e->value;
  return s + *middle + names[2][3] + tail[0] + mixed.b[1] + (int)counts[4] + zeroes[50];
}
