_f:
    bcs .Lx
    bra _far
.Lx:
    rts
