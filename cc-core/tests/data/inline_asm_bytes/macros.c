/* A macro defined in one file-scope string and invoked in later ones, with
   numbered parameters, \@ labels and an invocation inside another macro. */
__asm__("sum macro\n move.w #\\1+\\2,d\\3\n endm\n"
        "loop macro\n moveq #\\1,d0\n.l\\@: subq.w #1,d0\n bne.s .l\\@\n endm\n");
__asm__(" sum 1,2,4\n loop 3\n");
__asm__("twice macro\n sum \\1,\\1,\\2\n sum \\1,1,\\2\n endm\n twice 7,5\n loop 2\n");
