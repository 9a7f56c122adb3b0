// exit: 0
// A signed char a call returns, compared with an unsigned limit: the
// comparison converts -113 to 4294967183, above 0xFCB09293, so it is false.
static signed char shift_right(signed char left, unsigned right) {
  return left < 0 || right >= 8 ? left : left >> right;
}

int main(void) {
  unsigned limit = 0xFCB09293u;
  return shift_right((signed char)0x8F, 5) < limit;
}
