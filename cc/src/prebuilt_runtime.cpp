// The runtime table the stage tool wrote, as one read-only block between the
// two symbols lib/runtime_prebuilt.cpp looks for. Linked into da-zo and the
// test binaries that link hosted programs; the build passes the table's
// path as KZ_PREBUILT_RUNTIME_FILE.
#ifndef KZ_PREBUILT_RUNTIME_FILE
#error "KZ_PREBUILT_RUNTIME_FILE names the runtime table"
#endif

__asm__(".pushsection .rodata.kz_prebuilt_runtime,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl kz_prebuilt_runtime_begin\n"
        "kz_prebuilt_runtime_begin:\n"
        ".incbin \"" KZ_PREBUILT_RUNTIME_FILE "\"\n"
        ".globl kz_prebuilt_runtime_end\n"
        "kz_prebuilt_runtime_end:\n"
        ".popsection\n");
