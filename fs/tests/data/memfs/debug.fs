# The Debug text of a file system and of an open file.
flavor atari strict drives
debug
clock 1
create_dir_all C:/BIN
write C:/BIN/A.PRG abc
symlink_file ..\A.PRG C:/L
set_current_dir C:/BIN
debug
open h A.PRG rw
h_debug h
flavor windows
debug
