/* Declares one function without parameters or result; defines nothing. */
void x(void);
