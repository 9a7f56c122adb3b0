_f:
    lea -16(a5),a1
    moveq #0,d1
    move.b #65,2(a1)
    move.b #66,3(a1)
    move.b #67,4(a1)
    move.b #68,5(a1)
    move.b #69,6(a1)
    move.b #70,7(a1)
    move.b #71,8(a1)
    rts
