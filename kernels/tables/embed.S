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

    table hpTable88k, 720
    table hpTable96k, 720
    table lpTable88k, 480
    table lpTable96k, 480
    table hfTable88k, 225280
    table hfTable96k, 225280
    table hfBounds88k, 1408
    table hfBounds96k, 1408
    table hmTable88k, 430080
    table hmTable96k, 430080
    table lmTable88k, 430080
    table lmTable96k, 430080
    table lfTable88k, 337920
    table lfTable96k, 337920
    table hmBounds88k, 1344
    table hmBounds96k, 1344
    table lmBounds88k, 1344
    table lmBounds96k, 1344
    table lfBounds88k, 704
    table lfBounds96k, 704

    .section .note.GNU-stack, "", %progbits
