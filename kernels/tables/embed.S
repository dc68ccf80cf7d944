// The stored kernel tables, assembled into read-only data straight from their .bin
// files (native-endian doubles and flag bytes): no start-up work, no copy. The
// assembler refuses a file of the wrong size, so a bad table cannot build.

.macro table name, bytes
    .global \name
    .hidden \name
    .type \name, %object
    .balign 8
\name:
    .incbin "\name\().bin"
    .size \name, . - \name
    .if (. - \name) - (\bytes)
    .error "\name\().bin does not hold \bytes bytes"
    .endif
.endm

    .section .rodata.kernel_tables, "a", %progbits

    table hpTable44k, 720
    table hpTable48k, 720
    table lpTable44k, 480
    table lpTable48k, 480
    table hfTable44k, 225280
    table hfTable48k, 225280
    table hfBounds44k, 1408
    table hfBounds48k, 1408
    table hmTable44k, 430080
    table hmTable48k, 430080
    table lmTable44k, 430080
    table lmTable48k, 430080
    table lfTable44k, 337920
    table lfTable48k, 337920
    table hmBounds44k, 1344
    table hmBounds48k, 1344
    table lmBounds44k, 1344
    table lmBounds48k, 1344
    table lfBounds44k, 704
    table lfBounds48k, 704

    .section .note.GNU-stack, "", %progbits
