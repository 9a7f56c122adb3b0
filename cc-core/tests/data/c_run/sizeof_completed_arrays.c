// exit: 0
// Arrays whose bound comes from their initializer, and initializers that
// take the size of such an array: the later array counts its own elements
// whatever the earlier one's size, and both sizes are right at run time.
static const char a[] = {1, 2, 3};
static const int ps[] = {(int)sizeof a, 2};
static const char s[] = "four";
static const unsigned long sizes[] = {sizeof s, sizeof ps, sizeof a, 0};
int main(void) {
  int bad = 0;
  if (sizeof ps != 2 * sizeof(int) || ps[0] != 3 || ps[1] != 2) bad |= 1;
  if (sizeof sizes != 4 * sizeof(unsigned long)) bad |= 2;
  if (sizes[0] != 5 || sizes[1] != 2 * sizeof(int) || sizes[2] != 3 || sizes[3] != 0) bad |= 4;
  return bad;
}
