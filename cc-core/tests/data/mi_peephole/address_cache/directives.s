;; live_out 1
;; widths 3
;; stack_calls
    xdef _directives
_directives:
    movem.l d2-d2,-(sp)
    .loc 1 4 1
    move.l d0,d2
.bb1:
    .loc 1 5 1
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    .loc 1 6 1
    move.l d2,-(a7)
    jsr _printf
    addq.l #4,a7
    subq.l #1,d2
    bne .bb1
    movem.l (sp)+,d2-d2
    rts
