_backward_copy:
    move.l -4(a0),-4(a1)
    move.l -8(a0),-8(a1)
    subq.l #8,a0
    lea -8(a1),a1
    rts
_backward_one_step:
    move.l -4(a0),-4(a1)
    move.l -8(a0),-8(a1)
    subq.l #8,a0
    rts
_backward_from_zero:
    move.l (a0),(a1)
    move.l -4(a0),-4(a1)
    subq.l #8,a0
    subq.l #8,a1
    rts
_backward_mixed_sizes:
    move.w -2(a2),-2(a3)
    move.b -3(a2),-3(a3)
    move.l d0,d1
    suba.l #3,a3
    subq.l #3,a2
    rts
_store_run:
    clr.l (a0)
    move.w d1,4(a0)
    move.b #1,6(a0)
    addq.l #7,a0
    rts
_store_gap:
    move.l d0,(a0)
    move.l d1,8(a0)
    addq.l #4,a0
    rts
_store_step_behind_target:
    move.l d0,(a0)
    move.l d1,4(a0)
    bra .L1
.L1:
    addq.l #8,a0
    rts
_store_step_behind_label:
    move.l d0,(a0)
    move.l d1,4(a0)
.L2:
    addq.l #8,a0
    rts
_store_past_memory_store:
    move.l d0,(a0)
    move.l d2,(a2)
    move.l d1,4(a0)
    addq.l #8,a0
    rts
_load_stops_at_memory_store:
    move.l (a0),d0
    move.l d2,(a2)
    move.l 4(a0),d1
    addq.l #8,a0
    rts
_load_run:
    move.l (a0),d0
    tst.w 4(a0)
    move.b 6(a0),d1
    addq.l #7,a0
    rts
_stored_value_overwritten:
    move.l d0,(a0)
    moveq #3,d0
    move.l d0,4(a0)
    addq.l #8,a0
    rts
_stack_base:
    move.l d0,(sp)
    move.l d1,4(sp)
    addq.l #8,sp
    rts
_copy_before_run_dead:
    lea 8(a0),a1
    move.l d0,(a0)
    move.l d1,4(a0)
    move.l a1,a0
    rts
_copy_before_run_read:
    lea 8(a0),a1
    move.l d0,(a0)
    move.l d1,4(a0)
    move.l a1,a0
    move.l a1,d0
    rts
_copy_inside_run_read:
    move.l d0,(a0)
    lea 8(a0),a1
    move.l d1,4(a0)
    move.l a1,a0
    move.l a1,d0
    rts
_copy_after_run_read:
    move.l d0,(a0)
    move.l d1,4(a0)
    lea 8(a0),a1
    move.l a1,d2
    addq.l #8,a0
    move.l d2,d0
    rts
