/* Weak symbols, aliases, sections and file-scope assembly. */
__asm__("    nop\n    nop\n");
__asm__("one_line:");
int strong = 1;
__attribute__((weak)) int weak_one = 2;
__attribute__((weak)) int weak_bss;
int target_var = 3;
/* The alias needs its target defined in this same unit; both names share one address. */
extern int alias_var __attribute__((alias("target_var")));
__attribute__((section(".mydata"))) int in_section = 4;
__attribute__((section(".mybss"))) int in_bss_section;
extern int elsewhere;
/* The initializer is an address that only linking can settle. */
int *uses_elsewhere = &elsewhere;
short halfs[3];
char one;
__attribute__((aligned(8))) char aligned8[8];
