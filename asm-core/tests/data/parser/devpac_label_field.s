; options dialect=devpac3 warn
start
MOVE
NOP
TPF
MOVE D0,D1
MOVE #1,D0
BRA loop
loop MOVE D0,D1
loop2::
foo EQU 1
foo2 = 1
SECTION TEXT
SECTION
PIC
PIC ON
.loop
.ds
.ds 4
.ds:
.fail
.fail "x"
.end
x&y: nop
IFD DEBUG
	ENDC
INCLUDE foo.s
EVEN
a: b: nop
c: d nop
	x\@ nop
	x\1 nop
@@next nop
