/* A function and an object in one named section is an error at the
   object, as for a C compiler of the GNU kind, instead of a section the
   assembler refuses to open again. */
__attribute__((section(".fast"))) int first(void) { return 1; }
int plain = 1;
__attribute__((section(".fast"))) int counter = 2;
__attribute__((section(".fast"))) const int limit = 3;
/* A section named by a function's declaration alone is the function's. */
int later(void) __attribute__((section(".slow")));
int later(void) { return 4; }
__attribute__((section(".slow"))) int beside = 5;
