// options soft
// Conversions whose software routines the module must name: the unsigned
// 32-bit result comes from the 64-bit routine, the narrow ones from the
// 32-bit routine.
volatile float f;
volatile double d;
unsigned to_u32(void) { return (unsigned)f + (unsigned)d; }
int to_i32(void) { return (int)f + (short)d; }
unsigned long long to_u64(void) { return (unsigned long long)f + (unsigned long long)d; }
long long to_i64(void) { return (long long)f + (long long)d; }
