=== no locals addressed, one saved register kept
_f:
link a5,#-8
move.l d2,-(a7)
move.l 8(a5),d2
add.l d2,d0
move.l (a7)+,d2
unlk a5
rts

=== one local, no saves
_g:
link a5,#-4
move.l d0,-4(a5)
move.l 8(a5),d1
add.l -4(a5),d1
unlk a5
rts

=== twelve bytes of locals
_h:
link a5,#-12
move.l d0,-12(a5)
move.l -12(a5),d0
unlk a5
rts

=== twelve bytes of locals size
_h:
link a5,#-12
move.l d0,-12(a5)
move.l -12(a5),d0
unlk a5
rts

=== a call sequence pushes and pops
_k:
link a5,#-8
move.l -4(a5),-(a7)
jsr _g
move.l (a7)+,-8(a5)
move.l -8(a5),d0
unlk a5
rts

=== a saved register the body no longer uses
_m:
link a5,#-4
movem.l d2-d3,-(sp)
move.l d0,-4(a5)
move.l d3,d0
movem.l (sp)+,d2-d3
unlk a5
rts

=== no saved register still used
_n:
link a5,#-4
movem.l d2-d3,-(sp)
move.l d0,-4(a5)
movem.l (sp)+,d2-d3
unlk a5
rts

=== two exits and a loop
_p:
link a5,#-4
move.l 8(a5),d0
.L1:
subq.l #1,d0
move.l d0,-4(a5)
bne .L1
tst.l 12(a5)
beq .L2
unlk a5
rts
.L2:
moveq #1,d0
unlk a5
rts

=== unlk not followed by rts
_q:
link a5,#-4
move.l d0,-4(a5)
unlk a5
tst.l d1
rts

=== a second link
_r:
link a5,#-4
move.l d0,-4(a5)
link a5,#0
unlk a5
rts

=== rte in the body
_s:
link a5,#-4
move.l d0,-4(a5)
rte
unlk a5
rts

=== lea from a7
_t:
link a5,#-4
move.l d0,-4(a5)
lea 4(a7),a0
unlk a5
rts

=== move to a7
_u:
link a5,#-4
move.l d0,-4(a5)
move.l a0,a7
unlk a5
rts

=== label defined twice
_v:
link a5,#-4
.L1:
move.l d0,-4(a5)
.L1:
unlk a5
rts

=== branch to an unknown label
_w:
link a5,#-4
move.l d0,-4(a5)
bra .L9
unlk a5
rts

=== two paths with different depths
_x:
link a5,#-4
tst.l d0
beq .L1
move.l d0,-(a7)
.L1:
move.l d1,-4(a5)
unlk a5
rts

=== the saved frame pointer is read
_y:
link a5,#-4
move.l 4(a5),d0
unlk a5
rts
