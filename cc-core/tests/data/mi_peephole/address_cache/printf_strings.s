;; live_out 1
;; widths 3
;; stack_calls
    xdef _printf_strings
_printf_strings:
    movem.l d2-d2,-(sp)
    move.l d0,d2
.bb1:
    pea __str_1
    jsr _printf
    addq.l #4,a7
    pea __str_1
    jsr _printf
    addq.l #4,a7
    pea __str_1
    jsr _printf
    addq.l #4,a7
    subq.l #1,d2
    bne .bb1
    movem.l (sp)+,d2-d2
    rts
