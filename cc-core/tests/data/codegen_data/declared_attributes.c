/* What a function's declaration says in attributes holds for the
   definition after it: the section it is placed in, and weak. */
int placed(void) __attribute__((section(".fast")));
int placed(void) { return 1; }
int yielding(void) __attribute__((weak));
int yielding(void) { return 2; }
