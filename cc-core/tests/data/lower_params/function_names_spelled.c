/* The predefined function names are declared in a body only where the
   unit spells them; here the spellings occur only after a first function
   that uses none of them, one of them only in a static assertion (which
   the identifier use counts do not walk), and each of the others alone. */
int none(int x) { return x; }
int asserted(void) {
  _Static_assert(sizeof(__func__) == 9, "the name and its terminator");
  return 1;
}
unsigned long sized(void) { return sizeof __FUNCTION__; }
unsigned long pretty(void) { return sizeof __PRETTY_FUNCTION__; }
