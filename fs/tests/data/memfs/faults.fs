flavor posix
create_dir /obj
write /obj/x.o data
fault Write PermissionDenied *.o
write /obj/x.o new
read /obj/x.o
write /obj/x.c new
clear_faults
fault All PermissionDenied *.o
read /obj/x.o
metadata /obj/x.o
clear_faults
# Leading slashes are ignored on both sides.
fault Read NotFound tmp/*
create_dir /tmp
write /tmp/a 1
read /tmp/a
read tmp/a
clear_faults
fault Read NotFound ?
write /a 1
read a
read /a
clear_faults
# OnNth fires on the n-th matching call only; Once on the first.
fault Read Interrupted /a nth 3
read /a
read /a
read /a
read /a
clear_faults
fault Read Interrupted /a once
read /a
read /a
clear_faults
fault Metadata Other "" os 13
metadata /a
clear_faults
# The order of checks: a bad name beats a fault, a fault beats resolution.
flavor atari strict nodrives
fault All TimedOut ""
read /TOOLONGNAME.C
read /MISSING/X
clear_faults
read /MISSING/X
# Every operation reports its own kind.
flavor posix
fault All TimedOut ""
write /x 1
read /x
remove_file /x
remove_dir /x
remove_dir_all /x
create_dir /x
create_dir_all /x
metadata /x
symlink_metadata /x
set_permissions /x 644 rw
read_dir /x
dos_attributes /x
set_dos_attributes /x 20
symlink_file /t /x
open h /x r
rename /x /y
hard_link /x /y
exists /x
canonicalize /x
read_link /x
set_current_dir /x
clear_faults
# rename checks the source (Delete) before the destination (Write).
write /s 1
fault Write TimedOut /d
rename /s /d
fault Delete Interrupted /s
rename /s /d
clear_faults
# hard_link checks only the link path.
fault Read TimedOut ""
fault Write Interrupted /link
hard_link /s /link
fault Write TimedOut /s
hard_link /s /link2
clear_faults
# Handles check their own path on each access.
write /h abc
open h /h rw
fault All TimedOut /h
h_read h 1
h_write h x
h_set_len h 0
h_metadata h
h_seek h start 1
clear_faults
# Capacity.
capacity 100
write /big 0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890
used
write /more 0123456789
write /more 012345678
