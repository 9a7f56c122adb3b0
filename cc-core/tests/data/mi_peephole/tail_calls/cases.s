_a:
    jsr _foo
    rts
_b:
    jsr ___mulsi3
    rts
_c:
    jsr __udivsi3
    rts
_d:
    jsr ___main
    rts
_e:
    jsr _f
    move.l (a7)+,d2
    movem.l (sp)+,d3-d4
    rts
_g:
    jsr _f
    move.l (a7)+,d0
    rts
_h:
    jsr (a2)
    move.l (a7)+,a2
    rts
_k:
    jsr _f
.bb1:
    rts
_m:
    jsr _f
    addq.l #4,sp
    rts
_n:
    bsr _f
    move.l (a7)+,a1
    rts
_p:
    jsr __tu_init
    rts
_q:
    jsr _f
    move.l (a7)+,d2
    rts
_r:
    jsr _f
    movem.l (sp)+,d3-d4
    rts
