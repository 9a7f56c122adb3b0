;; live_out 1
;; widths 3
;; stack_calls
_eight_printf:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    movem.l (sp)+,d2-d2
    rts
