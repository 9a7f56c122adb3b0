top_name equ 1
