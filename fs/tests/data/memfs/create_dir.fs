flavor posix
create_dir /a
create_dir /a
create_dir /a/b/c
create_dir /
write /f x
create_dir /f
create_dir /f/x
symlink_dir /nowhere /dangling
create_dir /dangling
metadata /a
# create_dir_all: existing directories need no fault check.
fault CreateDir PermissionDenied ""
create_dir_all /a
create_dir_all /a/x
clear_faults
create_dir_all /p/q/r
tree
# A fault on a deep directory leaves the ones above it.
fault CreateDir PermissionDenied /m/n/o
create_dir_all /m/n/o/p
exists /m/n
exists /m/n/o
clear_faults
# Files, links and ".." on the way.
create_dir_all /f/x
create_dir_all /p/../p/q/../s
exists /p/s
create_dir_all /f/../g
exists /g
symlink_dir /p /lp
create_dir_all /lp/t/u
exists /p/t/u
symlink_file /f /lf
create_dir_all /lf/x
create_dir_all /dangling/x
create_dir_all /a/../f/..
create_dir_all /lf/../h
