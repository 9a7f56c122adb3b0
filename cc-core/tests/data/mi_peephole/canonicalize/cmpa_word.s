_f:
    cmpa.l #100,a0
    cmpa.l #70000,a0
    cmpa.l #-1,a1
    cmpa.l #32767,a2
    cmpa.l #-32768,a3
    rts
