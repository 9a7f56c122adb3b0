/* A function and an object in one named section is an error at the
   object, as for a C compiler of the GNU kind, instead of a section the
   assembler refuses to open again. */
__attribute__((section(".fast"))) int first(void) { return 1; }
int plain = 1;
__attribute__((section(".fast"))) int counter = 2;
__attribute__((section(".fast"))) const int limit = 3;
