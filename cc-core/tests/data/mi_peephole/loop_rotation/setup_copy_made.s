; options level=2
;; live_out 1
_counter_copy:
    moveq #0,d2
.L1:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L3
.L2:
    add.l (a1)+,d2
    move.l d0,d1
    bra .L1
.L3:
    move.l d2,d0
    rts
_same_direction:
    moveq #0,d2
.L4:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L6
.L5:
    add.l (a1)+,d2
    move.l d1,d0
    bra .L4
.L6:
    move.l d2,d0
    rts
_other_registers:
    moveq #0,d2
.L7:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L9
.L8:
    add.l (a1)+,d2
    move.l d0,d3
    bra .L7
.L9:
    move.l d2,d0
    rts
_label_between:
    moveq #0,d2
.L10:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L13
.L11:
    add.l (a1)+,d2
    bmi .L12
    move.l d0,d1
.L12:
    bra .L10
.L13:
    move.l d2,d0
    rts
_word_copy:
    moveq #0,d2
.L14:
    move.w d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L16
.L15:
    add.l (a1)+,d2
    move.w d0,d1
    bra .L14
.L16:
    move.l d2,d0
    rts
_pointer_between:
    moveq #0,d2
.L17:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L19
.L18:
    lea 4(a1),a0
    add.l (a1),d2
    move.l d0,d1
    move.l a0,a1
    bra .L17
.L19:
    move.l d2,d0
    rts
_written_between:
    moveq #0,d2
.L20:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .L22
.L21:
    add.l (a1)+,d2
    move.l d0,d1
    addq.l #1,d0
    bra .L20
.L22:
    move.l d2,d0
    rts
