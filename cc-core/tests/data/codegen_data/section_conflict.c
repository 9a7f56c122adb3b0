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
/* A file-local function that nothing calls is not emitted: an object may
   take its section, and so may one beside a function only it calls. */
__attribute__((section(".idle"))) static int unused(void) { return 6; }
__attribute__((section(".idle"))) int resting = 7;
__attribute__((section(".idle2"))) static int unused_callee(void) { return 8; }
static int unused_caller(void) { return unused_callee(); }
__attribute__((section(".idle2"))) int resting2 = 9;
/* A file-local function that is called is emitted, and conflicts. */
__attribute__((section(".busy"))) static int helper(void) { return 10; }
__attribute__((section(".busy"))) int working = 11;
int use(void) { return helper(); }
