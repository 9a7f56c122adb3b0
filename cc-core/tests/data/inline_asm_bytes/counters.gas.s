 .word 0,1,4,12
 .word 1
 .word 100,106
 nop
 nop
 nop
 .word 0,4
 .word -4,-8
 .word 9
