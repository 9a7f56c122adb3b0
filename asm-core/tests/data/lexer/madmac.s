; options dialect=madmac
!x
 x!y
 dc.b "a\"b"
 dc.b '\n','\q'
