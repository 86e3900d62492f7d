#include "core/print.h"
#include "core/text.h"
#include "driver/driver.h"
#include "picker/picker.h"

const char version_banner[] = "Vatri - Version 2.60 - June 1990";

// The usage screen and the version end a run that did what was asked.
[[noreturn]] static void show_banner_in(const char* text)
{
    outf(text, version_banner);
    end_program();
}

// The host's screen lists what works there, in the shape of a Linux tool's.
[[noreturn]] static void show_usage()
{
    if (host_options)
        show_banner_in("%s\n"
                       "\nUsage: vatri [/o] [--] [FILE]"
                       "\n       vatri --check FILE [--json] [--all] [--svg OUT] [--fair OUT]"
                       "\n       vatri --help | --version\n"
                       "\nPrints a saying picked at random from FILE, a text file of one saying a"
                       "\nline.  Without FILE it reads VATRI in the current directory or, where"
                       "\nthere is no file of that name, the sample installed with vatri"
                       "\n(share/vatri/VATRI under its install prefix).\n"
                       "\n  /o                 Display useful values: those of each pick, and the"
                       "\n                     saying's length"
                       "\n  --check FILE       Tell which lines of FILE a run can show, how often"
                       "\n                     and why not, and what to change"
                       "\n  --json             With --check, the report as one JSON object"
                       "\n  --all              With --check, every line of a long file"
                       "\n  --svg OUT          With --check, also a picture of the chances in OUT"
                       "\n  --fair OUT         With --check, also a copy of FILE in OUT whose lines"
                       "\n                     are about equally likely"
                       "\n  -h, --help, ?, /?  Show this screen"
                       "\n  --version          Show the version"
                       "\n  --                 End the options: a word after it names FILE, even"
                       "\n                     one that starts with - or / or is ?\n"
                       "\n/p, which puts the saying in the prompt, needs DOS (VATRI.COM).\n"
                       "\nExit status: 0 after a saying, this screen or the version; 1 after a"
                       "\nfailure; 2 after a command-line error.  With --check: 0 when every line"
                       "\nafter the first can be shown, 1 when some line cannot or ends the run,"
                       "\n3 when none can, 2 after a command-line error or a file that cannot be"
                       "\nread or written.\n");
    show_banner_in("%s\n"
                   "\n\tVatri [Filespec] [/p] [/o]\n"
                   "\nSwitches:\n"
                   "\t[/p] Write fortune in PROMPT"
                   "\n\t[/o] Display useful values\n");
}

// A word that does not fit file_spec is refused by name, never cut short.
static void set_file_spec(RunState& run, const char* word)
{
    int length = text_length(word);
    if (length >= int(sizeof run.file_spec))
        fail_cannot_open(word);
    // With its NUL, by memcpy: on DOS one rep movsb, shorter than a loop.
    __builtin_memcpy(run.file_spec, word, length + 1);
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

// The host's own options, which DOS takes as file names.  Any other word
// that starts with "-" is refused, as Linux tools do; "-" alone is a file
// name there too.
static void scan_host_option(const char* word)
{
    if (word[0] != '-' || !word[1])
        return;
    if (same_text(word, "--help") || same_text(word, "-h"))
        show_usage();
    if (same_text(word, "--version"))
        show_banner_in("%s\n");
    die_command_line("unknown option %s", word);
}

// The words both builds take: "?", "/?", /p and /o; any other names the
// file, the last such word winning.
static void scan_word(RunState& run, int16_t i, const char* word)
{
    char letter = switch_letter(word);
    // "/?" is the switch a DOS user tries first; no DOS file can have
    // that name.
    const char* question = word + (word[0] == '/');
    if (question[0] == '?' && !question[1])
        show_usage();
    else if (letter == 'p')
        run.prompt_mode = 1;
    else if (letter == 'o')
        run.show_values = 1;
    else
        run.spec_arg = i;
}

void scan_command_line(RunState& run, int argc, char** argv)
{
    // On the host "--" ends the options: every word after it names the file.
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        if (host_options && options_ended) {
            run.spec_arg = int16_t(i);
        } else if (host_options && same_text(argv[i], "--")) {
            options_ended = true;
        } else {
            if (host_options)
                scan_host_option(argv[i]);
            scan_word(run, int16_t(i), argv[i]);
        }
    }
    if (run.prompt_mode && !runs_on_dos())
        die_command_line("/p needs DOS: it puts the saying in a DOS command shell's PROMPT");
    set_file_spec(run, run.spec_arg ? argv[run.spec_arg] : sayings_name);
}
