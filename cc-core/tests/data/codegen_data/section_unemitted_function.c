/* A file-local function that nothing calls is not emitted, so the object
   placed in its section is the section's only content, and the text
   assembles. Functions that are called, or exported, stay. */
__attribute__((section(".idle"))) static int unused(void) { return 6; }
__attribute__((section(".idle"))) int resting = 7;
__attribute__((section(".code"))) static int helper(void) { return 1; }
__attribute__((section(".code"))) int exported(void) { return helper() + resting; }
