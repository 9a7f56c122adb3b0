flavor posix
clock 100
write /f abcdef
# truncate without write is ignored; with write it empties and keeps stamps.
clock 200
open h /f t
read /f
used
open h /f wt
read /f
metadata /f
used
# create_new refuses any existing name, a directory included.
create_dir /d
open h /d n
open h /f wn
open h /d r
open h /missing r
open h /missing w
open h /nodir/x wc
# A missing file with create is empty and charges nothing.
open h /new wc
metadata /new
used
# create_new through a link: the name exists.
symlink_file /target /link
open h /link wn
open h /link wc
exists /target
# A read-only file cannot be truncated, but can be opened.
write /ro data
set_file_readonly /ro ro
open h /ro wt
open h /ro r
h_read h 10
h_write h x
open h /ro w
h_write h x
h_set_len h 0
