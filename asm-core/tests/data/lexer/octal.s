; options dialect=devpac3
 dc.w @17,@,%101,%
