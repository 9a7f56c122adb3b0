; options dialect=assempro
 \name ?x
