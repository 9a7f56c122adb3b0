typedef __attribute__((aligned(1))) unsigned long u32_a1;
typedef unsigned short u16_low __attribute__((aligned(1)));
typedef unsigned long u32_plain;
unsigned long read_long(const unsigned char *p) { return *(const u32_a1 *)(p + 1); }
void write_short(unsigned char *p, int i) { ((u16_low *)p)[i] = 7; }
unsigned long read_plain(const unsigned char *p) { return *(const u32_plain *)p; }
