 .word 1,2,4
 move.l %d1,-(%sp)
 move.l %d2,-(%sp)
 move.l %a3,-(%sp)
 addq.w #1,%d0
 addq.w #1,%d0
 addq.w #3,%d0
 addq.w #3,%d0
 addq.w #5,%d0
 addq.w #5,%d0
 moveq #2,%d7
 nop
 .word 8
