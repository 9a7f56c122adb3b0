; options dialect=gas
TPF
.fail
