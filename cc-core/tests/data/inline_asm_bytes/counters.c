/* RS, SO and FO counters: fields take the counter's values, and
   conditionals and repeat counts read them. */
__asm__(" rsreset\nf_a rs.b 1\nf_b rs.w 1\n rseven\nf_c rs.l 2\nf_end rs.b 0\n");
__asm__(" dc.w f_a,f_b,f_c,f_end\n ifeq f_end-12\n dc.w 1\n endc\n"
        " rsset 100\nf_d rs.w 3\n dc.w f_d,__RS\n rept f_end/4\n nop\n endr\n");
__asm__(" clrso\ns_a so.l 1\ns_b so.w 1\n dc.w s_a,s_b\n"
        " clrfo\nl_a fo.l 1\nl_b fo.w 2\n dc.w l_a,l_b\n if l_b<-7\n dc.w 9\n endc\n");
