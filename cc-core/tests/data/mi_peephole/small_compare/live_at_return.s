;; live_out 1
_h:
    cmpi.l #8,d0
    bge .L5
.L5:
    rts
