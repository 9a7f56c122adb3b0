;; stack_calls
_written_and_passed_over_by_a_call:
    movem.l d2-d2,-(sp)
    moveq #5,d2
    move.l d0,-(a7)
    jsr _f
    addq.l #4,a7
    movem.l (sp)+,d2-d2
    rts
