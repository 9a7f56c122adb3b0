; options dialect=gas
 0r1.5 0R-2.5e3 0f.5 0d2. 0s1e3 0e15 0p-1 0x1.5 0x15 0x1e5 0x-1
 0f 0b 0f1h 0f-1 0r 0rx 0r1.5e 0d+.5,0s1.
