flavor posix
create_dir /a
write /f x
# A destination below the source fails before any lookup.
rename /a /a/b
rename /missing /missing/b
rename /f /f/x
rename /a /a
rename /missing /missing
rename /missing /other
rename /nodir/x /y
rename /f /nodir/y
# Directories and files onto each other.
create_dir_all /x/y/d
rename /x/y/d /x/y
write /x/y/file 1
rename /x/y/file /x/y/d
remove_file /x/y/file
write /x/y/d2 1
remove_dir_all /x/y/d
write /x/y/d 1
remove_file /x/y/d2
create_dir /x/y/e
rename /x/y/e /x/y/d
rename /x/y/d /x/y
# The source's parent, or an ancestor of it, as destination holds the source.
create_dir_all /p/q/r/s
rename /p/q/r/s /p/q
rename /p/q/r/s /p
write /p/q/r/file data
rename /p/q/r/file /p
# A file replaces a file (its bytes go) or a link (nothing goes).
write /big 0123456789
write /small ab
used
rename /small /big
used
read /big
symlink_file /nowhere /ln
rename /big /ln
used
read /ln
symlink_metadata /ln
# A directory replaces an empty directory and keeps its entries.
create_dir_all /src/inner
write /src/inner/f data
create_dir /dst
rename /src /dst
tree
# A directory into a link that leads below itself.
symlink_dir /dst/inner /into
rename /dst /into/moved
rename /dst/inner /into/x
# Links move as links; a relative target now leads elsewhere.
create_dir /m
write /m/t in-m
write /t top
symlink_file t /m/rel
read /m/rel
rename /m/rel /rel
read /rel
read_link /rel
# Between two directories, both ways.
create_dir_all /u/v
write /u/f1 1
rename /u/f1 /u/v/f1
rename /u/v/f1 /u/f2
tree
# Case folding: Windows renames are case-insensitive.
flavor windows
write /Foo 1
rename /foo /FOO
rename /foo /bar
read /BAR
# Links in the source path are followed to their directory.
flavor posix
create_dir_all /r/s
write /r/s/f 1
symlink_dir /r/s /ls
rename /ls/f /g
exists /r/s/f
read /g
rename /ls /lt
exists /lt/g
