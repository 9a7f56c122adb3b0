/* REPT, IRP and IRPC, nested and with SET counting across iterations;
   conditionals on equates reduced to their branch. */
__asm__("count equ 3\nmode equ 2\n");
__asm__("v set 1\n rept count\n dc.w v\nv set v*2\n endr\n"
        " irp r,d1,d2,a3\n move.l \\r,-(sp)\n endr\n"
        " irpc c,135\n rept 2\n addq.w #\\c,d0\n endr\n endr\n");
__asm__(" if mode=2\n moveq #2,d7\n else\n moveq #9,d7\n endc\n"
        " ifeq count-4\n illegal\n endc\n ifgt count\n nop\n endc\n"
        " iflt mode\n illegal\n else\n ifne v-8\n illegal\n else\n dc.w v\n endc\n endc\n");
