/* Function bodies of assembly text and of opcode words. */
int zero(void) = "\tmoveq #0,d0\n\tinline\n";
long trap(void) 0x4e75, 0x4e40;
int wide(void) 0x12345;
int add(__reg("d0") int a, __reg("d1") int b) = "\tadd.l d1,d0\n";
