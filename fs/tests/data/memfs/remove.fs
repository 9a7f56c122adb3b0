flavor posix
create_dir_all /d/sub
write /d/sub/a 0123456789
write /d/b 0123456789
write /d/c 0123456789
symlink_dir /d /ld
used
# remove_file: files and links only.
remove_file /d/sub
remove_file /missing
remove_file /d/missing
remove_file /nodir/x
remove_file /ld
exists /ld
exists /d
symlink_dir /d /ld
# remove_dir: empty directories only; a link to a directory is not one.
remove_dir /ld
remove_dir /d
remove_dir /d/b
remove_dir /missing
remove_dir /
create_dir /empty
remove_dir /empty
# remove_dir_all on a link removes the link only.
remove_dir_all /ld
exists /d/b
remove_dir_all /d/b
remove_dir_all /missing
# It releases the bytes of the whole subtree.
used
remove_dir_all /d
used
tree
# A read-only file can still be removed.
write /ro x
set_file_readonly /ro ro
remove_file /ro
# Removal without fault checks.
write /f x
fault Delete PermissionDenied ""
remove_file /f
remove_unchecked /f
create_dir_all /t/u
remove_dir_all /t
remove_unchecked /t recursive
tree
