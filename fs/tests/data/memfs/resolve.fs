# A new file system: the root, an empty path and "." all resolve to "/".
flavor posix
resolve /
resolve ""
resolve .
metadata /
# Posix names are exact; Windows and AtariTos fold ASCII case.
write /Foo.c x
resolve /Foo.c
resolve /FOO.C
flavor windows
write Foo.c x
resolve FOO.C
resolve foo.c
resolve /FOO.C
read_dir /
resolve /missing/x
flavor atari strict drives
resolve /missing/x
# Missing names and names below a file.
flavor posix
resolve /missing/x
write /file.txt data
resolve /file.txt/x
resolve /file.txt/..
# Links before the last name are always followed; the last one only in follow mode.
create_dir_all /d/sub
write /d/sub/f x
symlink_dir /d/sub /l
resolve /l/f nofollow
resolve /l nofollow
resolve /l
# A relative target is taken from the directory that holds the link.
write /d/x here
write /x top
symlink_file x /d/l
resolve /d/l
read /d/l
# Chains before the last name.
symlink_dir /l2 /l1
symlink_dir /d /l2
resolve /l1/sub/f nofollow
# ".." goes to the real parent of the directory reached.
create_dir_all /a
create_dir_all /b/c
symlink_dir /b/c /a/l
resolve /a/l/..
resolve /a/../b/c
resolve /../../b
# Loops and the limit of 32 links.
symlink_file /loop2 /loop1
symlink_file /loop1 /loop2
resolve /loop1
resolve /loop1 nofollow
exists /loop1
# Parents.
resolve_parent /
resolve_parent /a/..
resolve_parent /x
resolve_parent /file.txt/x
resolve_parent /a/l/..
resolve_parent /l/f
# Final links: a dangling link names the file it would create.
symlink_file /new.txt /dangling
resolve_final_links /dangling
resolve_final_links /d/l
resolve_final_links /plain
resolve_final_links /loop1
# Drives are directories of the root; resolved paths join with "/".
flavor windows
create_dir_all C:/A/B
resolve C:/A/B
resolve /C:/a/b
resolve c:a\b
canonicalize C:/A/../A/B
set_current_dir C:/A
resolve B
resolve /A
resolve_parent C:/A/B
