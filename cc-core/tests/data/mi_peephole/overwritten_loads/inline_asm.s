;; live_out 1
_declared_elsewhere:
    moveq #5,d1
;; declared 0xe001 0x2000001
    ; >>>kz-inline-asm
not.l d0
; <<<kz-inline-asm
    moveq #7,d1
    add.l d1,d0
    rts
_declared_reader:
    moveq #5,d1
;; declared 0xe002 0x2000001
    ; >>>kz-inline-asm
add.l d1,d0
; <<<kz-inline-asm
    moveq #7,d1
    add.l d1,d0
    rts
_undeclared:
    moveq #5,d1
    ; >>>kz-inline-asm
not.l d0
; <<<kz-inline-asm
    moveq #7,d1
    add.l d1,d0
    rts
