; options dialect=devpac2 warn
	public	x
	mc68000
	run
	repeat
	irp	x
	machine	68000
	opt	p=68020,case+,CASE
