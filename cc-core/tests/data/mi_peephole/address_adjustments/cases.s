_cancelling:
    addq.l #4,a0
    move.l d0,d1
    subq.l #4,a0
    rts
_cancelling_read_between:
    addq.l #4,a0
    move.l (a0),d1
    subq.l #4,a0
    move.l a0,d0
    rts
_partial:
    addq.l #4,a0
    subq.l #2,a0
    move.l a0,d0
    rts
_dead_before_load:
    addq.l #8,a2
    move.l a3,a2
    move.l (a2),d0
    rts
_dead_before_return:
    addq.l #8,a2
    rts
_label_first:
    addq.l #8,a2
.L1:
    move.l a3,a2
    move.l (a2),d0
    bra .L1
_fold_into_load:
    addq.l #4,a0
    move.l (a0),d0
    rts
_fold_read_later:
    addq.l #4,a0
    move.l (a0),d0
    move.l a0,d1
    rts
_fold_conflict:
    addq.l #4,a0
    move.l (a0)+,d0
    move.l a0,d1
    rts
_lea_reuse:
    lea 8(a0),a1
    move.l 8(a0),d0
    move.l d1,8(a0)
    move.l a1,d0
    rts
_lea_reuse_stops:
    lea 8(a0),a1
    move.l 8(a0),d0
    addq.l #2,a1
    move.l d1,8(a0)
    move.l a1,d0
    rts
_indexed_lea:
    lea 0(a0,d1.w),a0
    lea 0(a0,d1.l*2),a0
    lea 4(a0,d1.w),a0
    lea 0(a1,a2.l),a1
    move.l a0,d0
    add.l a1,d0
    rts
_large_adds:
    adda.l #100,a3
    adda.l #8,a3
    adda.l #40000,a3
    suba.w #-20,a3
    move.l a3,d0
    rts
