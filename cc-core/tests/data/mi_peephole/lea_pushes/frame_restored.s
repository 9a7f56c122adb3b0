;; stack_calls
_f:
    movem.l d2/a5,-(sp)
    lea -12(a5),a1
    move.l d1,-(sp)
    move.l a1,-(sp)
    jsr _g
    addq.l #8,sp
    movem.l (sp)+,d2/a5
    rts
