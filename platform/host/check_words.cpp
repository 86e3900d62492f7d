// The words of the check's verdicts and remarks, and the formatting, that
// its reports share.
#include <cstdarg>
#include <cstdio>

#include "platform/host/check.h"

// Formats into a 512-byte stack buffer, then appends it to out, so vsnprintf cuts text longer than
// 511 characters.
void appendf(std::string& out, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
}

// Gives the words for one verdict. Why::none gets the empty string, and so does any value outside
// the listed cases.
const char* why_text(Why why)
{
    switch (why) {
    case Why::none:
        return "";
    case Why::first_line:
        return "the first line: a pick shows the line after the one it lands in";
    case Why::no_line_end:
        return "the last line has no line end";
    case Why::empty:
        return "empty";
    case Why::holds_nul:
        return "holds a NUL";
    case Why::holds_ctrl_z:
        return "holds a Ctrl-Z";
    case Why::over_160:
        return "longer than 160 characters: no window holds it";
    case Why::over_80:
        return "longer than 80 characters";
    case Why::carriage_returns:
        return "too many carriage returns: no window reaches its end";
    case Why::no_value_lands:
        return "no draw value lands where a pick would show it";
    }
    // Reached only by a value that no case names, such as one cast from an int.
    return "";
}

// Takes one remark constant at a time and gives its words. Any value that matches none of the
// cases, a combination of bits included, gets the empty string.
const char* remark_text(int bit)
{
    switch (bit) {
    case remark_dollar:
        return "each $ is stored doubled in PROMPT";
    case remark_control:
        return "a TAB or control byte is a blank in the bar";
    case remark_high:
        return "bytes from 7Fh show as the DOS code page's characters";
    case remark_bare_lf:
        return "its line end has no CR: TYPE and DOS editors show it stepped";
    case remark_80th:
        return "80 characters: the bar shows the first 79";
    case remark_trailing:
        return "trailing blanks show in the blue bar";
    }
    return "";
}
