# A chain of exactly 32 links resolves; one more fails.
flavor posix
write /target end
symlink_file /target /c1
symlink_file /c1 /c2
symlink_file /c2 /c3
symlink_file /c3 /c4
symlink_file /c4 /c5
symlink_file /c5 /c6
symlink_file /c6 /c7
symlink_file /c7 /c8
symlink_file /c8 /c9
symlink_file /c9 /c10
symlink_file /c10 /c11
symlink_file /c11 /c12
symlink_file /c12 /c13
symlink_file /c13 /c14
symlink_file /c14 /c15
symlink_file /c15 /c16
symlink_file /c16 /c17
symlink_file /c17 /c18
symlink_file /c18 /c19
symlink_file /c19 /c20
symlink_file /c20 /c21
symlink_file /c21 /c22
symlink_file /c22 /c23
symlink_file /c23 /c24
symlink_file /c24 /c25
symlink_file /c25 /c26
symlink_file /c26 /c27
symlink_file /c27 /c28
symlink_file /c28 /c29
symlink_file /c29 /c30
symlink_file /c30 /c31
symlink_file /c31 /c32
symlink_file /c32 /c33
resolve /c32
read /c32
resolve /c33
read /c33
exists /c33
resolve /c33 nofollow
# resolve_final_links: 32 hops end at the target, a 33rd fails.
resolve_final_links /c32
resolve_final_links /c33
write /c33 more
write /c32 ok
read /target
