flavor posix
clock 1
write /f one
hard_link /f /g
write /g two!
read /f
metadata /f
metadata /g
used
# A link to a file links the file itself.
symlink_file /f /lf
hard_link /lf /h
symlink_metadata /h
metadata /f
# Directories cannot be linked; existing names refuse.
create_dir /d
hard_link /d /d2
hard_link /f /d
hard_link /f /lf
hard_link /missing /x
hard_link /f /nodir/x
# Removing one name leaves the others.
remove_file /f
read /g
metadata /g
remove_file /g
metadata /h
# A replacing rename lowers the replaced file's count.
write /a a
hard_link /a /b
write /c c
rename /c /a
metadata /b
# deep_copy-independent names are tested in C++; a moved name keeps the count.
rename /b /moved
metadata /moved
