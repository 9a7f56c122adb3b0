limit equ 8
mk macro
\1 set 0
 endm
 mk made
