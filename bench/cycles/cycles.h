/* The kernels scripts/cycles-vs-gcc measures, and the driver's side of each.
   A kernel is built by da-zo or by gcc; the driver that calls it is always
   built by da-zo, so every kernel takes its arguments on the stack. */
#ifndef CYCLES_H
#define CYCLES_H

#define CYCLES_KERNEL __attribute__((cdecl))

struct cycles_record {
  long key;
  short flags;
  char name[10];
};

long CYCLES_KERNEL cycles_sum(const long *p, int n);
void CYCLES_KERNEL cycles_copy(long *dst, const long *src, int n);
void CYCLES_KERNEL cycles_memset(unsigned char *dst, int value, int n);
int CYCLES_KERNEL cycles_strlen(const char *s);
int CYCLES_KERNEL cycles_byte_search(const unsigned char *p, int n, int value);
unsigned long CYCLES_KERNEL cycles_crc32(const unsigned char *p, int n);
void CYCLES_KERNEL cycles_insertion_sort(long *a, int n);
long long CYCLES_KERNEL cycles_accumulate64(const long *p, int n);
void CYCLES_KERNEL cycles_struct_copy(struct cycles_record *dst, const struct cycles_record *src, int n);
void CYCLES_KERNEL cycles_short_mul_div(short *out, const unsigned char *a, int n);
long CYCLES_KERNEL cycles_state_machine(const unsigned char *p, int n);
long CYCLES_KERNEL cycles_tail_calls(const unsigned char *a, int n);
void CYCLES_KERNEL cycles_byte_word_copy(unsigned short *dst, const unsigned char *src, int n);
unsigned short CYCLES_KERNEL cycles_short_checksum(const unsigned short *p, int n);
long CYCLES_KERNEL cycles_if_chain(const unsigned char *p, int n);
long CYCLES_KERNEL cycles_bit_test(const unsigned long *p, int n, unsigned long flags);
long CYCLES_KERNEL cycles_static_accessors(const struct cycles_record *r, int n);
long CYCLES_KERNEL cycles_constant_helper(const short *p, int n);
void CYCLES_KERNEL cycles_pointer_sort(long *a, int n);
unsigned long long CYCLES_KERNEL cycles_div64_by_10(const long long *p, int n);
void CYCLES_KERNEL cycles_grid_fill(int a[10][20], int v);
long CYCLES_KERNEL cycles_scaled_sum(int n, int count);
int CYCLES_KERNEL cycles_bit_masks(const unsigned long *w, int n);
void CYCLES_KERNEL cycles_end_word_copy(short *dst, const short *src, unsigned short n);
void CYCLES_KERNEL cycles_index_long_fill(long *dst, long v);
void CYCLES_KERNEL cycles_pair_word_copy(short *dst, const short *src, int n);
long CYCLES_KERNEL cycles_table_dispatch(const unsigned char *ops, int n);
int CYCLES_KERNEL cycles_command_search(const char *keys, int n);
int CYCLES_KERNEL cycles_constant_result(const short *p, int n);

/* The driver's side, built from each kernel's file with CYCLES_DRIVER
   defined: cycles_prepare sets up the input once, cycles_reset restores
   before each call whatever input a call changes (it runs in the runs
   without calls as well), cycles_call calls the kernel once and returns a
   value that depends on its result. The driver's side needs no arithmetic
   helper (no multiplication, division or remainder of longs, no 64-bit
   shift by a variable count): beside gcc's kernels, libgcc's helpers take
   those names, with another calling convention than da-zo's. */
void cycles_prepare(void);
void cycles_reset(void);
unsigned long cycles_call(void);

#endif
