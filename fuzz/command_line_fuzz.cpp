// The command-line scan over any words, with the host's options.  Input: a
// byte whose low bit says whether the program runs on DOS, then the words,
// each ended by a NUL byte (the last one may run to the end of the input).
// Word 0, the program itself, is put in front.
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "fuzz/fuzz_support.h"
#include "tests/fake_platform.h"

static std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words = {"VATRI.COM"};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// What the scan must make of the words.
struct Options {
    bool usage = false;          // "?", "/?", --help or -h shows the usage screen and ends the run
    bool version = false;        // --version prints the banner and ends the run
    std::string unknown;         // the first word taken as an option the host does not know
    bool p_without_dos = false;  // /p where the program runs on no DOS
    bool too_long = false;       // the named file does not fit file_spec and is refused
    int16_t prompt_mode = 0;
    int16_t show_values = 0;
    int16_t spec_arg = 0;
    std::string file_spec = "VATRI";
};

static Options expected_options(const std::vector<std::string>& words, bool dos)
{
    Options want;
    bool options_ended = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // The fuzz targets run on the host, which takes its own options too:
        // after "--" every word names the file.
        if (options_ended) {
            want.spec_arg = int16_t(i);
            continue;
        }
        if (w == "--") {
            options_ended = true;
            continue;
        }
        if (w == "?" || w == "/?" || w == "--help" || w == "-h") {
            want.usage = true;
            return want;
        }
        if (w == "--version") {
            want.version = true;
            return want;
        }
        if (w.size() > 1 && w[0] == '-') {
            want.unknown = w;
            return want;
        }
        if (w == "/p" || w == "/P")
            want.prompt_mode = 1;
        else if (w == "/o" || w == "/O")
            want.show_values = 1;
        else
            want.spec_arg = int16_t(i);
    }
    if (want.prompt_mode && !dos) {
        want.p_without_dos = true;
        return want;
    }
    if (want.spec_arg)
        want.file_spec = words[size_t(want.spec_arg)];
    want.too_long = want.file_spec.size() >= file_spec_capacity;
    return want;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    bool dos = input.byte() & 1;
    std::vector<std::string> words = split_words(input.rest());
    // spec_arg is 16 bits wide: a DOS command tail holds at most 63 words.
    if (words.size() > 32767)
        return 0;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    world().out.clear();
    world().failure_at = std::string::npos;
    world().failure = Failure(0);
    world().dos = dos;
    RunState run{};
    bool ended = run_to_end([&] { scan_command_line(run, int(words.size()), argv.data()); });

    Options want = expected_options(words, dos);
    bool command_line_error = !want.unknown.empty() || want.p_without_dos;
    FUZZ_CHECK(ended == (want.usage || want.version || command_line_error || want.too_long));
    // A run that ends well tells no failure; a command-line error tells one
    // from its first byte.
    FUZZ_CHECK((world().failure == command_line_wrong) == command_line_error);
    FUZZ_CHECK(!command_line_error || world().failure_at == 0);
    const std::string see_help = "\nSee vatri --help for the options\n";
    if (!want.unknown.empty()) {
        FUZZ_CHECK(world().out == "unknown option " + want.unknown + see_help);
        return 0;
    }
    if (want.version) {
        FUZZ_CHECK(world().out == "Vatri - Version 2.60 - June 1990\n");
        return 0;
    }
    if (want.usage) {
        FUZZ_CHECK(world().out.rfind("Vatri - Version 2.60 - June 1990\n\nUsage: vatri", 0) == 0);
        return 0;
    }
    if (want.p_without_dos) {
        FUZZ_CHECK(world().out.rfind("/p needs DOS", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(run.prompt_mode == want.prompt_mode);
    FUZZ_CHECK(run.show_values == want.show_values);
    FUZZ_CHECK(run.spec_arg == want.spec_arg);
    if (want.too_long) {
        FUZZ_CHECK(world().failure == run_failed);
        FUZZ_CHECK(world().out == "\nCan't open input file: " + want.file_spec + "\n");
        return 0;
    }
    FUZZ_CHECK(world().out.empty() && world().failure == Failure(0));
    FUZZ_CHECK(want.file_spec == run.file_spec);
    return 0;
}
