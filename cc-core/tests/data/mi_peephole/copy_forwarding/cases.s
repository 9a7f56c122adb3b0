;; live_out 1
_byte_copy:
    move.b (a0)+,d1
    move.b d1,(a1)+
    tst.b d1
    rts
_value_kept:
    move.b (a0)+,d1
    move.b d1,(a1)+
    tst.b d1
    add.b d1,d0
    rts
_no_step:
    move.l (a0),d1
    move.l d1,(a1)
    rts
_same_pointer:
    move.b (a0)+,d1
    move.b d1,(a0)+
    rts
_test_past_address_load:
    move.w (a0)+,d1
    move.w d1,(a1)
    move.l a2,a3
    tst.w d1
    bne _test_past_address_load
    rts
_test_of_other_size:
    move.w (a0)+,d1
    move.w d1,(a1)+
    tst.l d1
    rts
_result_register:
    move.l (a0)+,d0
    move.l d0,(a1)+
    rts
_copy_loop:
.L3:
    move.b (a0)+,d1
    move.b d1,(a1)+
    tst.b d1
    bne .L3
    rts
