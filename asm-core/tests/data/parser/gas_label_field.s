; dialect gas
TPF
.fail
