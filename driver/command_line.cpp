#include "core/print.h"
#include "core/text.h"
#include "driver/driver.h"
#include "picker/picker.h"

const char version_banner[] = "Vatri - Version 2.60 - June 1990";
static const char default_file_spec[] = "VATRI";

[[noreturn]] static void show_usage()
{
    die("%s\n"
        "\n\tVatri [Filespec] [/p] [/o]\n"
        "\nSwitches:\n"
        "\t[/p] Write fortune in PROMPT"
        "\n\t[/o] Display useful values\n",
        version_banner);
}

// A word that does not fit file_spec is refused by name, never cut short.
static void set_file_spec(RunState& run, const char* word)
{
    int length = text_length(word);
    if (length >= int(sizeof run.file_spec))
        fail_cannot_open(word);
    for (int i = 0; i <= length; ++i)
        run.file_spec[i] = word[i];
}

// The letter of a switch, a slash and one letter, in lower case; 0 for any
// other word.  Setting bit 5 folds only A to Z among the letters a switch
// can be: "P" and "p" alone give 'p', "O" and "o" alone give 'o'.
static char switch_letter(const char* word)
{
    return word[0] == '/' && word[1] && !word[2] ? char(word[1] | 0x20) : 0;
}

static bool same_text(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The host's own options, which DOS takes as file names.
static void scan_host_option(const char* word)
{
    if (same_text(word, "--help") || same_text(word, "-h"))
        show_usage();
    if (same_text(word, "--version"))
        die("%s\n", version_banner);
}

void scan_command_line(RunState& run, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        char letter = switch_letter(argv[i]);
        if (host_options)
            scan_host_option(argv[i]);
        // "/?" is the switch a DOS user tries first; no DOS file can have
        // that name.
        const char* question = argv[i] + (argv[i][0] == '/');
        if (question[0] == '?' && !question[1])
            show_usage();
        else if (letter == 'p')
            run.prompt_mode = 1;
        else if (letter == 'o')
            run.show_values = 1;
        else
            run.spec_arg = int16_t(i);
    }
    set_file_spec(run, run.spec_arg ? argv[run.spec_arg] : default_file_spec);
}
