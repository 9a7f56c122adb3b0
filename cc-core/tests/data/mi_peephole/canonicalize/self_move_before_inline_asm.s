_f:
    move.l (a0),d3
    move.l d3,d3
    ; >>>kz-inline-asm
move.w d3,-(sp)
trap #1
addq.l #2,sp
; <<<kz-inline-asm
    move.l (a1),d4
    move.l d4,d4
    ; >>>kz-inline-asm
scs d0
; <<<kz-inline-asm
    move.l (a2),d5
    move.l d5,d5
    ; >>>kz-inline-asm
1:
move.w d5,-(sp)
; <<<kz-inline-asm
    move.l (a3),d6
    move.l d6,d6
    ; >>>kz-inline-asm
addx.l d1,d0
; <<<kz-inline-asm
    move.l (a4),d1
    move.l d1,d1
    ; >>>kz-inline-asm
frobnicate d1
; <<<kz-inline-asm
    move.l (a5),d7
    move.l d7,d7
    ; >>>kz-inline-asm
; the flags are set by the move below
move.l d7,-(sp)
; <<<kz-inline-asm
    move.l d2,d2
    move.l a0,a1
    lea 4(a1),a2
    ; >>>kz-inline-asm
move.l d1,d0
; <<<kz-inline-asm
    move.l d0,d0
    negx.l d3
    ; >>>kz-inline-asm
move.l d1,d0
; <<<kz-inline-asm
    move.l d2,d2
    beq .bb1
.bb1:
    rts
