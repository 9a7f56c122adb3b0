; options dialect=turboasm
@@next nop
	bra @@next
