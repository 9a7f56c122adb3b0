# read of a directory names the path as given.
flavor posix
create_dir /dir
set_current_dir /dir
create_dir sub
read sub
read /dir/sub
set_current_dir /
# read updates only accessed.
clock 2000
write /f abcd
clock 2100
read /f
metadata /f
# write charges growth and releases shrinkage.
used
write /f 0123456789
used
write /f ""
used
write /f abcd
# With only 5 bytes free, a 10-byte write fails and changes nothing.
capacity 9
write /f 0123456789
read /f
used
write /g 123456
write /g 12345
used
capacity none
# Reads of text.
write /bin \xff\xfe
read_to_string /bin
write /cut a\xe2\x82
read_to_string /cut
write /mid a\xe2\x28b
read_to_string /mid
write /ok h\xc3\xa4
read_to_string /ok
read_to_string /nope
# write through a link to a missing file creates the file; the link stays.
create_dir /d
symlink_file /d/new.txt /lnk
write /lnk payload
read /d/new.txt
symlink_metadata /lnk
# A link whose target's directory is missing fails at the target's parent.
symlink_file /nodir/x /bad
write /bad x
# write on a directory, and on a read-only file even with the same bytes.
write /d x
set_file_readonly /f ro
write /f abcd
set_file_readonly /d ro
set_file_readonly /missing ro
# copy reads the source (stamping it), then writes the destination.
clock 3000
copy /f /copy
metadata /f
read /copy
copy /missing /copy2
exists /copy2
copy /d /copy3
# A copy onto a read-only file fails after the source's accessed changed.
clock 3100
write /src s
set_file_readonly /copy ro
clock 3200
copy /src /copy
metadata /src
# copy onto an existing file keeps its mode and created.
clock 3300
set_permissions /g 600
copy /src /g
metadata /g
