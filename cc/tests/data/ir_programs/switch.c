/* Switch: dense and sparse cases, fall-through, nested switches, ranges,
   default in the middle. */
int classify(int c) {
  switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
      return 1;
    case '0' ... '9':
      return 2;
    default:
      return 0;
    case ' ':
    case '\t':
      return 3;
  }
}

int sparse(long v) {
  int r = 0;
  switch (v) {
    case -100000: r = 1; break;
    case 7: r = 2;
    /* fall through */
    case 1000000: r += 3; break;
    case 42:
      switch (r) {
        case 0: r = 9; break;
        default: r = 8;
      }
      break;
  }
  return r;
}

int duff(char *to, const char *from, int count) {
  int n = (count + 3) / 4;
  switch (count % 4) {
    case 0: do { *to++ = *from++;
    case 3:      *to++ = *from++;
    case 2:      *to++ = *from++;
    case 1:      *to++ = *from++;
            } while (--n > 0);
  }
  return n;
}

int main(void) {
  char buf[8];
  return classify('e') + classify('5') + sparse(7) + sparse(42) + duff(buf, "abcdefg", 7);
}
