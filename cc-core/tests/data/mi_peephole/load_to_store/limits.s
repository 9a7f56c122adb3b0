;; nine instructions between stop it; eight pass; a live register keeps it
_f:
    move.l (a0),d0
    moveq #1,d1
    moveq #2,d2
    moveq #3,d3
    moveq #4,d4
    moveq #5,d5
    moveq #6,d6
    moveq #7,d7
    move.l d1,a3
    move.l d2,a4
    move.l d0,(a1)
    move.l (a0),d0
    moveq #1,d1
    moveq #2,d2
    moveq #3,d3
    moveq #4,d4
    moveq #5,d5
    moveq #6,d6
    moveq #7,d7
    move.l d1,a3
    move.l d0,(a1)
    moveq #0,d0
    move.w 2(a0),d0
    move.w d0,(a2)
    move.l d0,d1
    moveq #0,d0
    rts
