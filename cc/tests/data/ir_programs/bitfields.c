/* Bit-fields: signed and unsigned, packed flags, read-modify-write. */
struct flags {
  unsigned ready : 1;
  unsigned mode : 3;
  signed delta : 5;
  unsigned : 0;
  unsigned long count : 20;
};

static struct flags global_flags = {1, 5, -3, 77};

int bump(struct flags *f) {
  f->count += 1;
  f->delta = f->delta - 1;
  f->mode = (f->mode + 1) & 7;
  return f->ready ? f->delta : (int)f->count;
}

int main(void) {
  struct flags f = global_flags;
  f.ready = 0;
  int r = bump(&f) + bump(&global_flags);
  return r + f.mode + (int)sizeof(struct flags);
}
