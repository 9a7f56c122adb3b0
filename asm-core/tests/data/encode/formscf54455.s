// The ISA_C instructions of the ColdFire, assembled by da-zo and by
// m68k-linux-gnu-as -mcpu=54455 and compared byte for byte (GNU as 2.40
// takes no operand form of INTOUCH; the unit tests cover it).
bitrev d0
bitrev d7
byterev d1
byterev d6
ff1 d2
ff1 d7
stldsr #0x2700
stldsr #0x2000
mov3q #3,d0
mvs.w d3,d4
sats d5
