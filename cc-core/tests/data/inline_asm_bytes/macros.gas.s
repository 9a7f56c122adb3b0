 move.w #3,%d4
 moveq #3,%d0
1: subq.w #1,%d0
 bne.s 1b
 move.w #14,%d5
 move.w #8,%d5
 moveq #2,%d0
2: subq.w #1,%d0
 bne.s 2b
