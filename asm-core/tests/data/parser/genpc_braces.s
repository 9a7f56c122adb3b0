; options dialect=genpc
	if 1 {
	nop
	} else {
	rts
	}
	repeat 3 {
	nop
	}
	repeat {
	nop
	} until 1
	while 0 {
	nop
	}
	section text
	bss
	relocation on
	default word
	ls	"out.lst"
	repeat {
	nop
	}
