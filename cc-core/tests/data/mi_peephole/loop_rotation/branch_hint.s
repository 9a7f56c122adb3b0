;; The branch hint on a loop head turns the test target T inside the loop when
;; its cycles favour that (_f); a hint whose flag byte is set (_g) or whose
;; loop runs too few rounds (_h) leaves the layout's answer.
_f:
    moveq #0,d0
;; hint .bb4 .bb2 .bb2 10 0
.bb1:
    cmp.l d1,d0
    bge .bb4
.bb2:
    addq.l #1,d0
    bra .bb1
.bb3:
    moveq #5,d0
    rts
.bb4:
    rts
_g:
    moveq #0,d0
;; hint .bb8 .bb6 .bb6 10 1
.bb5:
    cmp.l d1,d0
    bge .bb8
.bb6:
    addq.l #1,d0
    bra .bb5
.bb7:
    moveq #5,d0
    rts
.bb8:
    rts
_h:
    moveq #0,d0
;; hint .bb12 .bb10 .bb10 2 0
.bb9:
    cmp.l d1,d0
    bge .bb12
.bb10:
    addq.l #1,d0
    bra .bb9
.bb11:
    moveq #5,d0
    rts
.bb12:
    rts
