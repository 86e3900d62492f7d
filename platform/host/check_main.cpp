// vatri --check FILE [--json] [--all] [--svg OUT] [--fair OUT]: the words,
// the files written and the exit status.  Messages go out as the host's
// own do (platform/host/output.h).  A command-line error, a file named on
// it that cannot be read or written, or too little memory to check it, ends
// with status 2, so that 1 keeps its meaning of a file with lines that
// cannot be shown.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "core/platform.h"
#include "core/print.h"
#include "platform/host/check.h"
#include "platform/host/output.h"

static bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

static bool is_check_option(const char* word)
{
    return same(word, "--check") || same(word, "--json") || same(word, "--all") || same(word, "--svg")
        || same(word, "--fair");
}

bool wants_check(int argc, char** argv)
{
    for (int i = 1; i < argc && !same(argv[i], "--"); ++i)
        if (is_check_option(argv[i]))
            return true;
    return false;
}

[[noreturn]] static void file_error(const char* name)
{
    const char* reason = strerror(errno);
    begin_failure(command_line_wrong);
    outf("%s: %s", name, reason);
    end_program();
}

// Reads the words, or ends the run with a command-line error.
static void scan_check_words(int argc, char** argv, CheckOptions& options)
{
    bool check = false;
    bool operands_only = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (operands_only || word[0] != '-' || same(word, "-")) {
            if (options.file)
                die_command_line("--check takes one file: %s is a second", word);
            options.file = word;
        } else if (same(word, "--")) {
            operands_only = true;
        } else if (same(word, "--check")) {
            check = true;
        } else if (same(word, "--json")) {
            options.json = true;
        } else if (same(word, "--all")) {
            options.all = true;
        } else if (same(word, "--svg") || same(word, "--fair")) {
            if (i + 1 == argc)
                die_command_line("%s needs a file to write", word);
            (same(word, "--svg") ? options.svg : options.fair) = argv[++i];
        } else {
            die_command_line("unknown option %s", word);
        }
    }
    if (!check)
        die_command_line("--json, --all, --svg and --fair go with --check FILE");
    if (!options.file)
        die_command_line("--check needs a file");
}

static bool same_file(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

static void write_out(const std::string& text)
{
    out_write(text.data(), unsigned(text.size()));
}

// Writes the fair copy and checks it; returns its figures beside the
// original's, as text or JSON, or "" with errno set on failure.
static std::string fair_copy(const CheckedFile& file, const Summary& summary, const char* out, bool json)
{
    CheckedFile copy;
    if (!write_fair_copy(file, out) || !check_lines(out, copy, Records::lines_drawn))
        return "";
    Summary after = run_chances(copy);
    if (json)
        return fair_json(copy, summary, after);
    char text[1024];
    snprintf(text, sizeof text,
             "\nFair copy %s: lines padded with carriage returns, %llu bytes\n"
             "                          before     after\n"
             "  Lines shown         %10u %9u\n"
             "  Most to least likely %9.3f %9.3f\n"
             "  Distance from even  %9.3f%% %8.3f%%\n",
             out, (unsigned long long)copy.size, summary.shown, after.shown, summary.ratio, after.ratio,
             100 * summary.distance, 100 * after.distance);
    return text;
}

// Reads the file while the draw values' weights, which do not depend on
// it, are worked out beside, then helps to finish them; false with errno
// set when it cannot be read.  With the weights kept from an earlier run,
// a large file is read on both cores instead.
static bool read_and_weigh(const char* path, CheckedFile& file, Records records)
{
    bool kept = start_draw_weights();
    bool read = check_lines(path, file, records, kept ? two_parts_bytes : UINT64_MAX);
    int error = errno;
    draw_weights();
    errno = error;
    return read;
}

// Checks the file, writes what was asked for and ends the run.
[[noreturn]] static void check(const CheckOptions& options)
{
    // Only the text report of a long file does without the lines never shown.
    bool every_line = options.all || options.json || options.svg || options.fair;
    CheckedFile file;
    if (!read_and_weigh(options.file, file, every_line ? Records::every_line : Records::lines_drawn))
        file_error(options.file);
    Summary summary = run_chances(file);
    std::string fair;
    if (options.fair && (fair = fair_copy(file, summary, options.fair, options.json)).empty())
        file_error(options.fair);
    if (options.svg) {
        std::ofstream picture(options.svg, std::ios::trunc);
        picture << svg_picture(file, summary);
        picture.close();
        if (!picture.good())
            file_error(options.svg);
    }
    write_out(options.json ? json_report(file, summary, fair) : text_report(file, summary, options.all) + fair);
    end_with_status(check_status(file, summary));
}

void check_main(int argc, char** argv)
{
    CheckOptions options;
    scan_check_words(argc, argv, options);
    // Neither file written may be the file checked, nor the other.
    if (options.fair && same_file(options.fair, options.file))
        die_command_line("--fair would write over %s", options.file);
    if (options.svg && same_file(options.svg, options.file))
        die_command_line("--svg would write over %s", options.file);
    if (options.svg && options.fair && (same(options.svg, options.fair) || same_file(options.svg, options.fair)))
        die_command_line("--svg and --fair would write the same file: %s", options.svg);
    // A file of millions of lines takes memory in proportion: where there
    // is not enough, the check says so, as for a file it cannot read.
    try {
        check(options);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        file_error(options.file);
    }
}
