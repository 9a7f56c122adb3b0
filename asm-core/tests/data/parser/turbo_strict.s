; options dialect=turboasm strict-dialect
	include	"x.s"
m	macro
	endm
#include "y.s"
