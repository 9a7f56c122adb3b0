 .word 1,3
 .word 5
 .word 6
 .word 7
 .byte 4,5
