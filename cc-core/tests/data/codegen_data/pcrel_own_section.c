// options O2
/* Reads of data the unit defines in the code's own section go pc-relative;
   data, BSS, another section, a weak definition and an external stay
   absolute, and so does text data read by code of another section. */
__attribute__((section(".text"))) const volatile int in_text = 1;
__attribute__((section(".text"), weak)) const volatile int weak_in_text = 2;
__attribute__((section(".mydata"))) const volatile int in_other = 3;
volatile int in_data = 4;
volatile int in_bss;
extern volatile int elsewhere;
int sum(void) { return in_text + weak_in_text + in_other + in_data + in_bss + elsewhere; }
__attribute__((section(".mytext"))) int sum_other(void) { return in_text; }
