    xref ___mulsi3

    TEXT

    xdef _bump
_bump:
    move.l d0,d0
    addq.l #1,_calls
    move.l d0,d0
    add.l #1,d0
    move.l d0,d0
    rts
    xdef _sum
_sum:
    move.l a0,a0
    cmpa.l #0,a0
    bne .Lprologue_sum
.bb1:
    move.l #-1,d0
    rts
.Lprologue_sum:
    movem.l d2-d4,-(sp)
    move.l d0,d3
.bb2:
.bb3:
    moveq #0,d4
    moveq #0,d2
.bb4:
    cmp.l d3,d4
    bge .bb7
.bb5:
    move.l d4,d0
    lsl.l #2,d0
    move.l 0(a0,d0.l),d0
    move.l d0,d0
    jsr _bump
    move.l d0,d0
    move.l d4,d1
    add.l #1,d1
    move.l d0,d0
    move.l d1,d1
    jsr ___mulsi3
    move.l d0,d0
    move.l d2,d2
    add.l d0,d2
.bb6:
    add.l #1,d4
    move.l d2,d2
    bra .bb4
.bb7:
    move.l d2,d0
    movem.l (sp)+,d2-d4
    rts
    xdef _clamp_mix
_clamp_mix:
    movem.l d2-d5,-(sp)
    move.l d1,-(a7)
    move.l d0,d0
    move.l 24(a7),d2
    tst.l d0
    blt .bb1
.bb2:
.bb3:
    tst.l d1
    blt .bb4
.bb5:
.bb6:
    tst.l d2
    blt .bb7
.bb8:
.bb9:
    move.l d0,d0
    jsr _bump
    move.l d0,d3
    move.l (a7)+,d0
    jsr _bump
    move.l d0,d5
    move.l d2,d0
    jsr _bump
    move.l d0,d4
    move.l d3,d0
    move.l d5,d1
    jsr ___mulsi3
    move.l d0,d2
    move.l d3,d3
    sub.l d5,d3
    move.l d4,d0
    move.l d3,d1
    jsr ___mulsi3
    move.l d0,d0
    move.l d2,d2
    add.l d0,d2
    move.l d2,d0
    movem.l (sp)+,d2-d5
    rts
.bb7:
    move.l #2,d0
    addq.l #4,a7
    movem.l (sp)+,d2-d5
    rts
.bb4:
    move.l #1,d0
    addq.l #4,a7
    movem.l (sp)+,d2-d5
    rts
.bb1:
    move.l #0,d0
    addq.l #4,a7
    movem.l (sp)+,d2-d5
    rts
    xdef _first_or_work
_first_or_work:
    movem.l d2-d3,-(sp)
    move.l d0,d2
    move.l d1,d1
    tst.l d2
    beq .bb1
.bb2:
.bb3:
    moveq #0,d3
    move.l d2,d0
.bb4:
    cmp.l d1,d3
    bge .bb7
.bb5:
    move.l d0,d0
    jsr _bump
    move.l d0,d0
    move.l d0,d0
    eor.l d3,d0
.bb6:
    add.l #1,d3
    move.l d0,d0
    bra .bb4
.bb7:
    move.l d0,d0
    add.l d2,d0
    move.l d0,d0
    movem.l (sp)+,d2-d3
    rts
.bb1:
    move.l d1,d0
    movem.l (sp)+,d2-d3
    rts
    xdef _spin
_spin:
    movem.l d2-d2,-(sp)
    move.l d0,d2
    move.l d1,d1
    move.l #0,d0
    cmp.l d0,d2
    beq .bb1
.bb2:
.bb3:
    move.l d1,d1
    move.l d2,d2
.bb4:
    move.l d1,d0
    move.l #1103515245,d1
    jsr ___mulsi3
    move.l d0,d1
    move.l d1,d1
    add.l #12345,d1
    move.l d1,d0
    clr.w d0
    swap d0
    move.l d0,d0
    move.l d0,d0
    jsr _bump
    move.l d0,d0
    move.l d0,d0
    move.l d1,d1
    eor.l d0,d1
.bb5:
    move.l d2,d2
    add.l #-1,d2
    move.l d1,d1
    move.l d2,d2
    tst.l d2
    bne .bb4
.bb6:
    move.l d1,d0
    movem.l (sp)+,d2-d2
    rts
.bb1:
    move.l d1,d0
    movem.l (sp)+,d2-d2
    rts
    xdef _main
_main:
    lea -20(a7),a7
    movem.l d2-d4,-(sp)
    lea.l 12(a7),a1
    clr.l (a1)+
    clr.l (a1)+
    clr.l (a1)+
    clr.l (a1)+
    clr.l (a1)+
    lea.l -20(a1),a1
    moveq #1,d0
    move.l d0,(a1)+
    moveq #2,d0
    move.l d0,(a1)+
    moveq #3,d0
    move.l d0,(a1)+
    moveq #4,d0
    move.l d0,(a1)+
    moveq #5,d0
    move.l d0,(a1)+
    lea.l -20(a1),a1
    move.l #3,d0
    move.l #0,a0
    jsr _sum
    move.l d0,d0
    cmpi.l #-1,d0
    seq d0
    and.l #1,d0
    move.l #0,d2
    add.l d0,d2
    move.l #5,d0
    move.l a1,a0
    jsr _sum
    move.l d0,d4
    move.l #1,d0
    lsl.l #1,d0
    move.l #3,d1
    lsl.l #1,d1
    move.l d0,d0
    add.l d1,d0
    move.l #3,d1
    lsl.l #2,d1
    move.l d0,d0
    add.l d1,d0
    move.l #5,d1
    lsl.l #2,d1
    move.l d0,d0
    add.l d1,d0
    move.l #5,d3
    move.l d3,d3
    move.l d3,d1
    add.l d1,d1
    add.l d1,d3
    add.l d3,d3
    move.l d0,d0
    add.l d3,d0
    cmp.l d0,d4
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    moveq.l #3,d0
    move.l d0,-(a7)
    move.l #-1,d0
    move.l #2,d1
    jsr _clamp_mix
    lea 4(a7),a7
    move.l d0,d0
    tst.l d0
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    moveq.l #3,d0
    move.l d0,-(a7)
    move.l #1,d0
    move.l #-2,d1
    jsr _clamp_mix
    lea 4(a7),a7
    move.l d0,d0
    cmpi.l #1,d0
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    moveq.l #-3,d0
    move.l d0,-(a7)
    move.l #1,d0
    move.l #2,d1
    jsr _clamp_mix
    lea 4(a7),a7
    move.l d0,d0
    cmpi.l #2,d0
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    moveq.l #6,d0
    move.l d0,-(a7)
    move.l #4,d0
    move.l #5,d1
    jsr _clamp_mix
    lea 4(a7),a7
    move.l d0,d4
    move.l #6,d0
    move.l d0,d0
    move.l d0,d1
    lsl.l #2,d1
    add.l d1,d0
    move.l #5,d3
    sub.l #6,d3
    move.l d3,d3
    move.l d3,d3
    move.l d3,d1
    lsl.l #3,d3
    sub.l d1,d3
    move.l d0,d0
    add.l d3,d0
    cmp.l d0,d4
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    move.l #0,d0
    move.l #77,d1
    jsr _first_or_work
    move.l d0,d0
    cmpi.l #77,d0
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    move.l #3,d0
    move.l #4,d1
    jsr _first_or_work
    move.l d0,d0
    cmpi.l #14,d0
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    move.l #0,d0
    move.l #9,d1
    move.l d0,d0
    move.l d1,d1
    jsr _spin
    move.l d0,d1
    move.l #9,d0
    cmp.l d0,d1
    seq d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    move.l #3,d0
    move.l #9,d1
    move.l d0,d0
    move.l d1,d1
    jsr _spin
    move.l d0,d1
    move.l #9,d0
    cmp.l d0,d1
    sne d0
    and.l #1,d0
    move.l d2,d2
    add.l d0,d2
    move.l d2,d2
    lsl.l #2,d2
    move.l _calls,d1
    move.l #5,d0
    add.l #3,d0
    move.l d0,d0
    add.l #0,d0
    move.l d0,d0
    add.l #4,d0
    move.l d0,d0
    add.l #3,d0
    cmp.l d0,d1
    seq d0
    and.l #1,d0
    move.l d0,d0
    lsl.l #1,d0
    move.l d2,d2
    add.l d0,d2
    move.l d2,d0
    movem.l (sp)+,d2-d4
    lea 20(a7),a7
    rts

    BSS

    xdef _calls
    even
_calls:
    ds.b 4

