# Entry of a .COM program of ours.  DOS loads the image at offset 100h of
# its PSP segment with CS = DS = ES = SS.
#
# The program is 386 code, so the entry first makes sure it runs on a 386
# or later.  Everything up to cpu_is_386 is assembled for the 8086, so that
# an 8086, 8088 or 286 reaches the refusal instead of misreading a 386
# instruction and hanging.  The image test checks those bytes again.
        .arch   i8086
        .code16
        .pushsection .text.start, "ax"
        .globl  _start
_start:
        # Bits 12-15 of FLAGS tell the processor: an 8086 or 8088 keeps
        # them all set, a 286 in real mode keeps 12-14 clear, and a 386
        # takes what it is given.  Write bit 15 clear and 12-14 set, read
        # the flags back and put the old flags back.
        pushf
        pop     %ax
        mov     %ax, %dx
        and     $0x0f, %ah
        or      $0x70, %ah
        push    %ax
        popf
        pushf
        pop     %ax
        push    %dx
        popf
        # A 386 shows bit 15 clear and some of 12-14 set: as a signed byte
        # the top of AH is then above zero.  TEST clears OF, so JG reads
        # just SF and ZF.
        test    $0xf0, %ah
        jg      cpu_is_386
        mov     $needs_386, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4c01, %ax
        int     $0x21

        # From here on the program may use what a 386 has.  The stack goes
        # at the end of the image's memory, BSS (the stack included) is
        # zeroed, and start_program, which each program defines, runs.
cpu_is_386:
        .arch   i386
        cld
        movl    $__stack_top, %esp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        jmp     start_program
        .popsection

        .section .rodata.start, "a"
needs_386:
        .ascii  "\r\nVatri needs an 80386 or later\r\n$"

        # The stack holds no code.
        .section .note.GNU-stack, "", @progbits
