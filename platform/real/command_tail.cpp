#include "platform/real/command_tail.h"

#include "platform/real/include/farmem.h"
#include "core/structures.h"

// The PSP of a .COM program is at offset 0 of its own data segment; the
// linker script places this array there.
extern "C" const char psp[256];
// An environment block is at most 32 KiB long.
constexpr uint16_t environment_limit = 0x8000;

// DOS 3 and later put a word count (1) and the program's full path after
// the environment's terminator.  Without them the program is named by its
// usual name.
static const char* program_path(char* path)
{
    uint16_t environment = *(const uint16_t*)(psp + psp_environment);
    if (environment == 0)
        return "VATRI.COM";
    uint16_t at = 0;
    while (rdseg8(environment, at) != 0) {
        while (rdseg8(environment, at) != 0)
            if (++at == environment_limit)
                return "VATRI.COM";
        ++at;
    }
    if (rdseg16(environment, uint16_t(at + 1)) == 0)
        return "VATRI.COM";
    at = uint16_t(at + 3);
    int i = 0;
    while (i < 127 && (path[i] = char(rdseg8(environment, at++))) != 0)
        ++i;
    path[i] = 0;
    return path;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

int split_command_tail(CommandTail& tail)
{
    return split_command_tail(tail, program_path(tail.path));
}

// Splits at blanks and tabs; a stretch in double quotes belongs to one word
// and loses its quote marks.  Words are packed into tail.text, each ended by
// a NUL, which always fits: a word takes no more room than it had in the
// tail and the blank after it.
int split_command_tail(CommandTail& tail, const char* name)
{
    tail.words[0] = const_cast<char*>(name);
    int count = 1;

    const char* in = psp + psp_tail;
    const char* end = in + (psp[psp_tail_length] & 0x7F);
    char* out = tail.text;
    for (;;) {
        while (in < end && is_blank(*in))
            ++in;
        if (in == end)
            break;
        tail.words[count++] = out;
        bool quoted = false;
        for (; in < end && (quoted || !is_blank(*in)); ++in) {
            if (*in == '"')
                quoted = !quoted;
            else
                *out++ = *in;
        }
        *out++ = 0;
    }
    tail.words[count] = nullptr;
    return count;
}
