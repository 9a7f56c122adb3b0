;; stack_calls 1
_restored_target:
    jsr (a2)
    move.l (a7)+,a2
    rts
_restored_target_movem:
    move.l d2,d0
    jsr (a3)
    movem.l (sp)+,d2-d2/a2-a3
    rts
_restored_index:
    jsr 0(a0,d2.l)
    move.l (a7)+,d2
    rts
_kept_target:
    jsr (a1)
    move.l (a7)+,a2
    rts
