/* SETSTR and INCLUDE: a bracketed name compares as the variable's text;
   the included file defines an equate and a macro that later strings use. */
__asm__("v setstr 'abc'\n ifc abc,abc\n dc.w 1\n endc\n ifnc [v],abc\n dc.w 2\n endc\n"
        " ifc [v],abc\n dc.w 3\n endc\n");
__asm__(" include \"strings_includes_a.i\"\n include \"strings_includes_b.i\"\n"
        " dc.w inc_val\n inc_mac 4\n");
