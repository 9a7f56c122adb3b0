/* Functions may share a named section, and so may objects with and without
   an initializer: a section of objects holds bytes when one of them has
   an initializer, and the others are zeros there. A section of objects
   without one stays without bytes. */
__attribute__((section(".fast"))) int first(void) { return 1; }
__attribute__((section(".fast"))) int second(void) { return 2; }
__attribute__((section(".tables"))) int filled = 3;
__attribute__((section(".tables"))) int zeroed;
__attribute__((section(".tables"))) const int fixed = 4;
__attribute__((section(".scratch"))) int a;
__attribute__((section(".scratch"))) char b[16];
