flavor posix
clock 10
write /f hello
open r /f r
h_read r 2
h_read r 10
h_read r 10
h_write r x
h_set_len r 0
# read at the end still stamps accessed.
clock 20
h_read r 1
metadata /f
# append writes always go to the end; set_len needs write.
open a /f a
h_write a !
h_seek a start 0
h_write a ?
h_set_len a 0
h_read a 1
read /f
# seek and writes past the end fill with zeros.
open w /g wc
clock 30
h_seek w start 10
h_write w ""
metadata /g
read /g
h_write w ab
read /g
h_seek w end -1
h_seek w end -13
h_seek w current -13
h_seek w current -1
h_seek w end 5
h_seek w start 18446744073709551615
h_seek w current 1
h_seek w current -1
h_write w x
# set_len below the cursor: read gives 0, a write fills the gap.
open rw /g rw
h_seek rw start 8
h_set_len rw 4
h_read rw 4
h_write rw Z
read /g
used
# Two handles on one file see each other's writes at their own cursors.
write /s 0123456789
open one /s rw
open two /s r
h_seek two start 5
h_write one ABCDEFG
h_read two 3
# nlink: names plus open handles; a handle leaves itself out.
write /n x
metadata /n
open n1 /n r
metadata /n
h_metadata n1
hard_link /n /n2
metadata /n
remove_file /n
remove_file /n2
h_metadata n1
h_close n1
# A handle keeps working on a file that lost its name.
write /gone abc
open g /gone rw
remove_file /gone
h_write g xyz
h_seek g start 0
h_read g 10
h_metadata g
# Capacity and the byte count follow a handle's growth.
capacity 40
open c /cap wc
h_write c 0123456789
used
h_seek c start 100
h_write c x
h_set_len c 500
used
capacity none
h_set_len c 3
used
