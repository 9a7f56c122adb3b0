; dialect assempro
 \name ?x
