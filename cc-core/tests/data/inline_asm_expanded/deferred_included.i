limit equ 8
