 ifnd ONCE_I
ONCE_I equ 1
 moveq #7,d0
 endc
