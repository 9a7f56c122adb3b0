_address_add:
    move.w 4(a6),d1
    adda.w d1,a2
    move.l a2,d0
    rts
_address_add_flags_read:
    move.w 4(a6),d1
    adda.w d1,a2
    beq .L1
    move.l a2,d0
.L1:
    rts
_address_add_value_kept:
    move.w 4(a6),d1
    adda.w d1,a2
    move.w d1,d0
    rts
_address_add_stepped_base:
    move.l (a2)+,d1
    adda.l d1,a2
    move.l a2,d0
    rts
_store_through:
    move.l d3,a1
    move.l a1,(a2)
    rts
_store_through_own_base:
    move.l d3,a1
    move.l a1,(a1)+
    rts
_store_through_kept:
    move.l d3,a1
    move.l a1,(a2)
    move.l (a1),d0
    rts
_address_round_trip:
    move.l a0,d1
    move.l d1,a0
    move.l (a0),d0
    rts
_address_to_other:
    move.l a0,d1
    move.l d1,a3
    move.l (a3),d0
    rts
_address_stored:
    move.l a0,d1
    move.l d1,4(a2)
    rts
_address_stored_flags_kept:
    move.l a0,d1
    move.l d1,(a2)
    beq .L2
    moveq #1,d0
.L2:
    rts
_address_round_trip_flags_read:
    move.l a0,d1
    move.l d1,a0
    beq .L3
    moveq #1,d0
.L3:
    rts
_load_into_address:
    move.l 8(a2),d1
    move.l d1,a0
    move.l (a0),d0
    rts
_load_stepped_into_own:
    move.l (a0)+,d1
    move.l d1,a0
    move.l (a0),d0
    rts
