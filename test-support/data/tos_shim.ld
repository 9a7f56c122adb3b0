/* The TOS runner's shim is the program's entry: the linker places its text
   first, and the link still builds the start-up the shim enters. */
ENTRY(__tos_shim_start)
