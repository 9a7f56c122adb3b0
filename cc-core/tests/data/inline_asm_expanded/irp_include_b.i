 dc.w 6
