;; live_out 1
;; widths 3
;; stack_calls
_printf_in_loop:
    movem.l d2-d2,-(sp)
    move.l d0,d2
.bb1:
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    subq.l #1,d2
    bne .bb1
    movem.l (sp)+,d2-d2
    rts
