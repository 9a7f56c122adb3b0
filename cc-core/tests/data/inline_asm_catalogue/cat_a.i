aa equ 1
