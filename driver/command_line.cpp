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

void scan_command_line(RunState& run, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (equal_ignoring_case(argv[i], "?"))
            show_usage();
        else if (equal_ignoring_case(argv[i], "/p"))
            run.prompt_mode = 1;
        else if (equal_ignoring_case(argv[i], "/o"))
            run.show_values = 1;
        else
            run.spec_arg = int16_t(i);
    }
    set_file_spec(run, run.spec_arg ? argv[run.spec_arg] : default_file_spec);
}
