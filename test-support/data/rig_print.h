/* Output for freestanding C programs run by the qemu rig, built alike by
   da-zo and by m68k-linux-gnu-gcc: each line a label and a value, so the
   two builds' outputs compare line by line. The program's main is called by
   rig_main (the rig's entry); RIG_CALL marks the rig's stack-argument
   routine for a compiler whose default convention uses registers. A host
   build (RIG_HOST, through host/rig_print.h) takes the C library's
   routines instead of the rig's and its own. */
#ifndef RIG_PRINT_H
#define RIG_PRINT_H

#ifndef RIG_CALL
#define RIG_CALL
#endif
#ifndef RIG_HOST
void RIG_CALL rig_write_c(const void *buffer, long length);
#endif

static void put_text(const char *text) {
  long n = 0;
  while (text[n]) ++n;
  rig_write_c(text, n);
}

static void put_hex32(unsigned long v) {
  char d[9];
  int i;
  for (i = 7; i >= 0; --i) {
    d[i] = "0123456789abcdef"[v & 15];
    v >>= 4;
  }
  d[8] = 0;
  put_text(d);
}

/* "label hhhhhhhh\n" */
static void show(const char *label, unsigned long v) {
  put_text(label);
  put_text(" ");
  put_hex32(v);
  put_text("\n");
}

/* "label hhhhhhhhhhhhhhhh\n" */
static void show64(const char *label, unsigned long long v) {
  put_text(label);
  put_text(" ");
  put_hex32((unsigned long)(v >> 32));
  put_hex32((unsigned long)v);
  put_text("\n");
}

#ifndef RIG_HOST
/* Struct copies and clears may call these. */
void *memcpy(void *dest, const void *src, unsigned long n) {
  unsigned char *d = (unsigned char *)dest;
  const unsigned char *s = (const unsigned char *)src;
  while (n--) *d++ = *s++;
  return dest;
}
void *memset(void *dest, int c, unsigned long n) {
  unsigned char *d = (unsigned char *)dest;
  while (n--) *d++ = (unsigned char)c;
  return dest;
}

int main(void);
int rig_main(void) { return main(); }
#endif

#endif
