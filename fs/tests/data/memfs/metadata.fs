flavor posix
clock 5000
create_dir_all /d/s1
create_dir /d/s2
write /d/f 12345
symlink_dir /d/s1 /d/l
# A directory counts 2 plus its subdirectories; links are not counted.
metadata /d
metadata /d/f
symlink_metadata /d/l
metadata /d/l
clock 5100
read_dir /d
read_dir /d/f
read_dir /d/l
read_dir /missing
dos_attributes /d/f
dos_attributes /d
dos_attributes /d/l
# Links report the current time in all four stamps.
clock 5200
symlink_metadata /d/l
# exists: missing, under a file, dangling.
exists /missing
exists /d/f/x
symlink_file /gone /d/dangling
exists /d/dangling
symlink_metadata /d/dangling
metadata /d/dangling
# Read-only state of directories lives in the GEMDOS readonly bit.
set_permissions /d 555 ro
metadata /d
dos_attributes /d
write /d/new ok
set_permissions /d/f 400 ro
metadata /d/f
write /d/f x
set_permissions /d/f 644 rw
set_permissions /missing 644 rw
# set_dos_attributes keeps the directory bit true to the node.
set_dos_attributes /d/f 17
dos_attributes /d/f
metadata /d/f
set_dos_attributes /d/s2 2
dos_attributes /d/s2
set_dos_attributes /d/f 20
metadata /d/f
# read_link returns the target as given.
symlink_file ../rel/x /d/r
read_link /d/r
read_link /d/f
read_link /missing
# set_current_dir keeps the absolute path, not the resolved one.
set_current_dir /d/l
resolve .
read_dir .
set_current_dir /d/f
set_current_dir /missing
set_file_readonly /d/s1 ro
