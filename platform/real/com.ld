/* A flat .COM image: code, read-only data and data from offset 100h of the
   PSP segment, then BSS and the stack, all in one 64 KiB segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    psp = 0;
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs before the program: there must be no constructors. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

    . = ALIGN(4);
    __bss_start = .;
    .bss (NOLOAD) : {
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        . += 2048;
        __stack_top = .;
    }
    __bss_end = .;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .note .note.* .comment)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "VATRI.COM must have no static constructors")
ASSERT(__bss_end <= 0xFF00, "VATRI.COM does not fit its 64 KiB segment")
