// The ISA_C instructions of the ColdFire, assembled by da-zo and by
// m68k-linux-gnu-as -mcpu=54455 and compared byte for byte (GNU as 2.40
// takes no operand form of INTOUCH; the unit tests cover it).
bitrev d0
bitrev d1
bitrev d2
bitrev d3
bitrev d4
bitrev d5
bitrev d6
bitrev d7
byterev d0
byterev d1
byterev d2
byterev d3
byterev d4
byterev d5
byterev d6
byterev d7
ff1 d0
ff1 d1
ff1 d2
ff1 d3
ff1 d4
ff1 d5
ff1 d6
ff1 d7
stldsr #0x2700
stldsr #0x2000
mov3q #3,d0
mvs.w d3,d4
sats d5
