    swap d1
    clr.w d1
    rts
