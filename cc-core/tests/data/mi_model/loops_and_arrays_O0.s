    xref ___divdi3
    xref ___muldi3
    xref ___mulsi3

    TEXT

_sum:
    movem.l d2-d4,-(sp)
    move.l d0,d3
    moveq #0,d4
    moveq #0,d2
.bb1:
    cmp.l d3,d4
    bge .bb4
.bb2:
    lea.l _g,a0
    move.l d4,d0
    lsl.l #2,d0
    move.l 0(a0,d0.l),d0
    move.l d0,d0
    move.l d4,d1
    jsr ___mulsi3
    move.l d0,d0
    move.l d2,d2
    add.l d0,d2
.bb3:
    add.l #1,d4
    move.l d2,d2
    bra .bb1
.bb4:
    move.l d2,d0
    movem.l (sp)+,d2-d4
    rts
    xdef _mul64
_mul64:
    link a5,#0
    movem.l d2-d3,-(sp)
    move.l 8(a5),d2
    move.l 12(a5),d3
    move.l 16(a5),d0
    move.l 20(a5),d1
    move.l d2,d2
    move.l d3,d3
    move.l d0,d0
    move.l d1,d1
    jsr ___muldi3
    move.l d0,d2
    move.l d1,d3
    move.l #3,d1
    move.l #0,d0
    move.l d2,d2
    move.l d3,d3
    move.l d0,d0
    move.l d1,d1
    jsr ___divdi3
    move.l d0,d0
    move.l d1,d1
    move.l d0,d0
    move.l d1,d1
    movem.l (sp)+,d2-d3
    unlk a5
    rts
    xdef _main
_main:
    movem.l d2-d3,-(sp)
    moveq #0,d1
.bb1:
    cmpi.l #10,d1
    bge .bb4
.bb2:
    lea.l _g,a0
    move.l d1,d0
    lsl.l #2,d0
    move.l d1,0(a0,d0.l)
.bb3:
    move.l d1,d1
    add.l #1,d1
    move.l d1,d1
    bra .bb1
.bb4:
    move.l #300000,d3
    move.l #0,d2
    move.l #7,d1
    move.l #0,d0
    move.l d1,-(a7)
    move.l d0,-(a7)
    move.l d3,-(a7)
    move.l d2,-(a7)
    jsr _mul64
    lea 16(a7),a7
    move.l d0,d2
    move.l d1,d1
    move.l #700000,d0
    move.l #0,d0
    cmpi.l #0,d2
    bne .bb5
    cmpi.l #700000,d1
    bne .bb5
.bb6:
.bb7:
    move.l #10,d0
    jsr _sum
    move.l d0,d0
    move.l d0,d0
    and.l #255,d0
    move.l d0,d0
    movem.l (sp)+,d2-d3
    rts
.bb5:
    move.l #1,d0
    movem.l (sp)+,d2-d3
    rts

    BSS

    xdef _g
    even
_g:
    ds.b 40

