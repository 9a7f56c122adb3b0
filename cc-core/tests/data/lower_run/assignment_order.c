static int counter;
static int bump(void) {
  counter += 10;
  return 1;
}

static int cell[3];
static int picks;
static int *pick(void) {
  picks = picks * 10 + 1;
  return &cell[1];
}
static int value(void) {
  picks = picks * 10 + 2;
  return 7;
}

int run_compound_reads_after_right(void) {
  counter = 5;
  counter += bump();
  return counter;
}

int run_address_before_value(void) {
  picks = 0;
  *pick() = value();
  *pick() += value();
  return picks * 100 + cell[1];
}

int run_compound_through_cast(void) {
  int n = 3;
  int buf[12];
  int (*p)[n] = (int (*)[n])buf;
  void *x = &p;
  *(int (**)[n])x += 2;
  *(int (**)[n])x -= 1;
  return (int)((char *)p - (char *)buf);
}
