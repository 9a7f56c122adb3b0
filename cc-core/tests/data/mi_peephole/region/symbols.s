; Region-allocated code: a symbol's address loaded for one access and dead
; after it is folded into the access, with a displacement too, across a
; branch; an address register still read after the access, one the next
; block reads and one live at the return (where A0 counts as a return
; register) keep their lea.
_f:
    lea.l _g_12,a0
    add.w (a0),d5
    lea.l _g_318,a1
    move.w 34(a1),d6
    lea.l _g_206,a0
    move.b d5,(a0)
    move.b d6,1(a0)
    lea.l _g_40,a1
    tst.l (a1)
    beq .bb1
    lea.l _g_41,a2
    clr.l (a2)
.bb1:
    move.l (a1),d0
    lea.l _g_42,a0
    move.l (a0),d1
    rts
