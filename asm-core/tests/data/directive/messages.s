; options dialect=vasm
	print	"value ",255
	fail	stop here
	org	$1000
