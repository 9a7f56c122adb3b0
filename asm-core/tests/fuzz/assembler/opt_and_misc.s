; options dialect=devpac3
	opt	o+,w-
	output	x.prg
	machine	68000
	comment	HEAD=7
	list
	nolist
	format	0-,1-
	printt	"building"
	printv	4*4
	move.l	#0,d0
	end
