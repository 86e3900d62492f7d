/*
 * Formats text for outf, die and die_command_line: vout writes each plain run of the format
 * through out_write and replaces %s with a string and %u with an unsigned in decimal. die and
 * die_command_line first mark the output as a failure with begin_failure, then format their
 * message, then end the run through end_program.
 */
#include "core/print.h"

#include <stdarg.h>

#include "core/platform.h"
#include "core/text.h"

static void out_text(const char* text)
{
    out_write(text, text_length(text));
}

static void out_unsigned(unsigned value)
{
    char digits[12];
    int n = sizeof digits;
    // Digits fill from the end, lowest first: 305 leaves "305" in the last three bytes, with n =
    // 9. The do-while makes 0 print as "0".
    do {
        digits[--n] = char('0' + value % 10);
        value /= 10;
    } while (value);
    out_write(digits + n, sizeof digits - n);
}

// A "%" that starts no conversion is printed as it stands, with the text
// around it.
static void vout(const char* format, va_list args)
{
    const char* plain = format;
    for (const char* p = format; *p; ++p) {
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'u'))
            continue;
        out_write(plain, p - plain);
        ++p;
        if (*p == 's')
            out_text(va_arg(args, const char*));
        else
            out_unsigned(va_arg(args, unsigned));
        plain = p + 1;
    }
    out_text(plain);
}

void outf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vout(format, args);
    va_end(args);
}

void die(const char* format, ...)
{
    begin_failure(run_failed);
    va_list args;
    va_start(args, format);
    vout(format, args);
    va_end(args);
    end_program();
}

void die_command_line(const char* format, ...)
{
    begin_failure(command_line_wrong);
    va_list args;
    va_start(args, format);
    vout(format, args);
    va_end(args);
    // Still failure output, so it follows the message on the same stream.
    outf("\nSee vatri --help for the options\n");
    end_program();
}
