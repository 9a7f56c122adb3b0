# AtariTos with strict 8.3 names and drive letters.
flavor atari strict drives
create_dir_all C:/AUTO
write c:/auto/desktop.inf x
read_dir C:/AUTO
write C:/AUTO/LONGFILENAME x
write C:/AUTO/FOO.TEXT x
write "C:/AUTO/A B" x
write Q:/X x
# A drive directory exists once something has made it.
write P:/X x
create_dir P:/
create_dir_all P:/
write P:/X x
read p:/x
canonicalize p:/x
read /P:/X
rename C:/AUTO/DESKTOP.INF C:/AUTO/README.TXT.BAK
symlink_file LONGTARGETNAME.TXT C:/L
symlink_file X C:/LONGLINKNAME
hard_link C:/AUTO/DESKTOP.INF C:/TOOLONGNAME
read \AUTO\DESKTOP.INF
set_current_dir C:/AUTO
read desktop.inf
read ..\AUTO\DESKTOP.INF
# Without drive letters, a drive is refused before 8.3 names are looked at.
flavor atari loose nodrives
write C:FOO x
write /LONGNAMEFILE.TEXT x
read /longnamefile.text
# Without strict names, drive letters are still checked.
flavor atari loose drives
write Z:/X x
create_dir_all c:
write c:/a_long_name.text x
read C:/A_LONG_NAME.TEXT
# Windows folds case and turns backslashes into slashes; names of any length pass.
flavor windows
create_dir_all C:\Work\Dir
write c:\work\dir\a_very_long_file_name.text x
read_dir C:/WORK/DIR
write Q:/x 1
create_dir_all q:/
write Q:/x 1
read q:\X
# Posix: exact names, backslashes still separate.
flavor posix
create_dir a
write a\b 1
read /a/b
read /A/b
