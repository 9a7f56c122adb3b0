; dialect vasm
 ab é
