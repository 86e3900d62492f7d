// The host program run as a process: what it prints, on which stream, and
// its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/values_output.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string usage =
    "Vatri - Version 2.60 - June 1990\n"
    "\n"
    "Usage: vatri [/o] [--] [FILE]\n"
    "       vatri --check FILE [--json] [--all] [--svg OUT] [--fair OUT]\n"
    "       vatri --help | --version\n"
    "\n"
    "Prints a saying picked at random from FILE, a text file of one saying a\n"
    "line.  Without FILE it reads VATRI in the current directory or, where\n"
    "there is no file of that name, the sample installed with vatri\n"
    "(share/vatri/VATRI under its install prefix).\n"
    "\n"
    "  /o                 Display useful values: those of each pick, and the\n"
    "                     saying's length\n"
    "  --check FILE       Tell which lines of FILE a run can show, how often\n"
    "                     and why not, and what to change\n"
    "  --json             With --check, the report as one JSON object\n"
    "  --all              With --check, every line of a long file\n"
    "  --svg OUT          With --check, also a picture of the chances in OUT\n"
    "  --fair OUT         With --check, also a copy of FILE in OUT whose lines\n"
    "                     are about equally likely\n"
    "  -h, --help, ?, /?  Show this screen\n"
    "  --version          Show the version\n"
    "  --                 End the options: a word after it names FILE, even\n"
    "                     one that starts with - or / or is ?\n"
    "\n"
    "/p, which puts the saying in the prompt, needs DOS (VATRI.COM).\n"
    "\n"
    "Exit status: 0 after a saying, this screen or the version; 1 after a\n"
    "failure; 2 after a command-line error.  With --check: 0 when every line\n"
    "after the first can be shown, 1 when some line cannot or ends the run,\n"
    "3 when none can, 2 after a command-line error or a file that cannot be\n"
    "read or written.\n";
const std::string version = "Vatri - Version 2.60 - June 1990\n";
const std::string see_help = "See vatri --help for the options";

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Result {
    int status;   // exit status, or -1 if a signal ended it
    std::string out;
    std::string err;
    double seconds;
};

// What a run prints on each stream, and its exit status.
struct CliCase {
    std::vector<std::string> words;
    std::string out, err;
    int status;
};

// A run that failed: nothing on standard output, the message on standard
// error.
CliCase failing(std::vector<std::string> words, const std::string& message, int status = 1)
{
    return {std::move(words), "", "vatri: " + message + "\n", status};
}

// A scratch directory per test, removed afterwards.
class Cli : public testing::Test {
protected:
    fs::path dir;
    std::string program = VATRI_BINARY;

    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::temp_directory_path() / ("vatri-cli-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override { fs::remove_all(dir); }

    // Runs the program (behind 'prefix', e.g. faketime) in dir, its standard
    // output into a file, or into 'out_fd' when one is given.  Its cache is
    // dir/cache, never the user's, unless 'env' says otherwise: an entry
    // NAME=VALUE sets a variable, a bare NAME unsets it.  A run that
    // hangs is killed after four minutes and shows as status -1: the limit
    // only tells a run that ends from one that does not, on however busy a
    // machine.  The run has a process group of its own, so that the kill
    // also ends the program behind a prefix.
    Result run(std::vector<std::string> words, std::vector<std::string> prefix = {},
               std::vector<std::string> env = {}, int out_fd = -1)
    {
        const auto kill_after = std::chrono::minutes(4);
        std::vector<std::string> all = prefix;
        all.push_back(program);
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : all)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        fs::path out = dir / ".stdout", err = dir / ".stderr";

        auto start = std::chrono::steady_clock::now();
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            if (out_fd < 0)
                out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out_fd, 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            // The program must cope with SIGPIPE as it comes by default,
            // whatever the runner of the tests has made of it.
            signal(SIGPIPE, SIG_DFL);
            setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
            for (std::string& e : env)
                if (e.find('=') == std::string::npos)
                    unsetenv(e.c_str());
                else
                    putenv(e.data());
            execvp(argv[0], argv.data());
            _exit(127);
        }
        setpgid(child, child);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - start > kill_after) {
                kill(-child, SIGKILL);
                waitpid(child, &status, 0);
                std::chrono::duration<double> took = kill_after;
                return {-1, read_file(out), read_file(err), took.count()};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        Result r{code, read_file(out), read_file(err), took.count()};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    void expect_cases(const std::vector<CliCase>& cases)
    {
        for (const CliCase& c : cases) {
            std::string shown;
            for (const std::string& w : c.words)
                shown += "[" + w + "]";
            Result r = run(c.words);
            EXPECT_EQ(r.out, c.out) << shown;
            EXPECT_EQ(r.err, c.err) << shown;
            EXPECT_EQ(r.status, c.status) << shown;
        }
    }

    void put_sample() { fs::copy_file(fs::path(VATRI_SOURCE_DIR) / "data" / "VATRI", dir / "VATRI"); }

    // A run that reports as 'usual' did, byte for byte, with nothing on
    // standard error.
    static void expect_alike(const Result& r, const Result& usual)
    {
        EXPECT_EQ(r.out, usual.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, usual.status);
    }
};

// As Linux tools do: status 0 after the usage screen or the version, which
// go to standard output; 1 after a failure, 2 after a command-line error,
// each told on standard error after the program's name.
TEST_F(Cli, statuses_streams_and_messages_byte_for_byte)
{
    put_sample();
    fs::create_directory(dir / "sub");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "-s", "x\r\nA file named -s.\r\n");
    write_file(dir / "LONG", "x\r\n" + std::string(81, 'L') + "\r\n");
    // A message longer than the 4,096-byte output buffer.
    const std::string long_name(4090, 'n');
    const std::string no_dos = "/p needs DOS: it puts the saying in a DOS command shell's PROMPT\n" + see_help;
    const std::vector<CliCase> cases = {
        {{"?"}, usage, "", 0},
        {{"NOSUCH", "?"}, usage, "", 0},
        {{"/O", "?"}, usage, "", 0},
        // Help where users look for it: "/?" on every build, and on the
        // host --help, -h and --version.
        {{"/?"}, usage, "", 0},
        {{"NOSUCH", "/?", "/p"}, usage, "", 0},
        {{"--help"}, usage, "", 0},
        {{"-h"}, usage, "", 0},
        {{"--version"}, version, "", 0},
        {{"NOSUCH", "--version", "?"}, version, "", 0},
        failing({"NOSUCH"}, "Can't open input file: NOSUCH"),
        failing({"/p/o"}, "Can't open input file: /p/o"),
        failing({"/??"}, "Can't open input file: /??"),
        failing({"//?"}, "Can't open input file: //?"),
        failing({"VATRI", "vatri.txt"}, "Can't open input file: vatri.txt"),
        failing({"sub"}, "Can't open input file: sub"),
        failing({"fifo"}, "Can't open input file: fifo"),   // no writer: opening must not wait for one
        failing({"/dev/null"}, "Can't open input file: /dev/null"),
        failing({"-"}, "Can't open input file: -"),
        failing({long_name}, "Can't open input file: " + long_name),
        // The program's own text, "/n" and all, and then a line break.
        failing({"LONG"}, "File contains a string longer than 80 characters/n"),
        // Any other word that starts with "-" is a command-line error; "--"
        // ends the options, so that such a file can still be read.
        failing({"-s"}, "unknown option -s\n" + see_help, 2),
        failing({"my.txt", "-s"}, "unknown option -s\n" + see_help, 2),
        failing({"-H"}, "unknown option -H\n" + see_help, 2),
        failing({"--help=x"}, "unknown option --help=x\n" + see_help, 2),
        failing({"-p"}, "unknown option -p\n" + see_help, 2),
        {{"--", "-s"}, "A file named -s.\n", "", 0},
        failing({"--", "--help"}, "Can't open input file: --help"),
        failing({"--", "/p"}, "Can't open input file: /p"),
        // /p says plainly that it needs DOS, before any file is opened.
        failing({"/P"}, no_dos, 2),
        failing({"/p", "NOSUCH"}, no_dos, 2),
    };
    expect_cases(cases);

    // After "--" even "?" names the file; the last name wins.
    Result r = run({"/o", "--", "?", "-s"});
    EXPECT_EQ(parse_values(r.out).rest, "\nString lenght:   16\n\nA file named -s.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// What /o printed before a failure stays on standard output, its line
// ended, so that on a terminal the message, on standard error, starts a
// line of its own.
TEST_F(Cli, o_values_before_a_failure_stay_on_standard_output)
{
    write_file(dir / "BLANK", "x\r\n\r\n\r\n");
    Result r = run({"/o", "BLANK"});
    ValuesOutput parsed = parse_values(r.out);
    EXPECT_GE(parsed.picks.size(), 1u) << r.out;
    EXPECT_EQ(parsed.rest, "\n");
    EXPECT_EQ(r.err, "vatri: No line of BLANK can be picked as a fortune\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Cli, without_a_file_spec_reads_VATRI_in_the_current_directory)
{
    Result missing = run({});
    EXPECT_EQ(missing.err, "vatri: Can't open input file: VATRI\n");

    put_sample();
    std::string sample = read_file(dir / "VATRI");
    for (int i = 0; i < 5; ++i) {
        Result r = run({});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_GE(r.out.size(), 2u);
        ASSERT_EQ(r.out.back(), '\n');
        std::string line = r.out.substr(0, r.out.size() - 1);
        EXPECT_LE(line.size(), 80u);
        EXPECT_NE(sample.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
}

// The installed program, run where there is no VATRI, reads the sample
// installed with it, found from its own folder, so wherever the install
// went; a file named on the command line is never replaced by it, nor is a
// VATRI here that exists but cannot be read.
TEST_F(Cli, without_a_file_spec_or_VATRI_here_reads_the_installed_sample)
{
    fs::path bin = dir / "prefix" / "bin";
    fs::create_directories(bin);
    fs::copy_file(VATRI_BINARY, bin / "vatri");
    fs::create_symlink(bin / "vatri", dir / "linked");
    fs::path sample = (bin / VATRI_SAMPLE_FROM_BIN).lexically_normal();
    for (const fs::path& path : {bin / "vatri", dir / "linked"}) {
        program = path;
        fs::remove_all(dir / "prefix" / "share");
        EXPECT_EQ(run({}).err, "vatri: Can't open input file: VATRI\n") << program;

        fs::create_directories(sample.parent_path());
        write_file(sample, "The installed sample\r\nA saying from the installed sample.\r\n");
        EXPECT_EQ(run({}).out, "A saying from the installed sample.\n") << program;
        EXPECT_EQ(run({"/o"}).out.rfind("\nRandom value1:", 0), 0u) << program;
        EXPECT_EQ(run({"NOSUCH"}).err, "vatri: Can't open input file: NOSUCH\n") << program;
        EXPECT_EQ(run({"VATRI"}).err, "vatri: Can't open input file: VATRI\n") << program;

        write_file(dir / "VATRI", "Here\r\nA saying from the current folder.\r\n");
        EXPECT_EQ(run({}).out, "A saying from the current folder.\n") << program;
        fs::remove(dir / "VATRI");
    }

    // A VATRI here that cannot be read as a file is reported, not passed
    // over for the sample.
    auto expect_reported = [this](const char* what) {
        Result r = run({});
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, "vatri: Can't open input file: VATRI\n") << what;
        EXPECT_EQ(r.status, 1) << what;
        fs::remove(dir / "VATRI");
    };
    fs::create_directory(dir / "VATRI");
    expect_reported("a folder");
    ASSERT_EQ(mkfifo((dir / "VATRI").c_str(), 0600), 0);
    expect_reported("a FIFO");
    fs::create_symlink("VATRI", dir / "VATRI");
    expect_reported("a link to itself");
    // The superuser reads any file.
    if (geteuid() != 0) {
        write_file(dir / "VATRI", "Here\r\nA saying no one may read.\r\n");
        fs::permissions(dir / "VATRI", fs::perms::none);
        expect_reported("a file the user may not read");
    }
}

TEST_F(Cli, prints_a_percent_sign_unchanged)
{
    write_file(dir / "PCT", "x\r\n100% sure: %s %d %lu %\r\n");
    Result r = run({"PCT"});
    EXPECT_EQ(r.out, "100% sure: %s %d %lu %\n");
}

TEST_F(Cli, takes_long_file_specs_whole)
{
    std::string name29(29, 'n');
    fs::path deep = dir;
    std::string relative;
    for (int i = 0; i < 4; ++i) {
        relative += std::string(50, char('a' + i)) + "/";
        deep /= std::string(50, char('a' + i));
    }
    fs::create_directories(deep);
    write_file(dir / name29, "x\r\ntwenty-nine\r\n");
    write_file(deep / "VATRI", "x\r\ntwo hundred\r\n");
    EXPECT_EQ(run({name29}).out, "twenty-nine\n");
    EXPECT_EQ(run({relative + "VATRI"}).out, "two hundred\n");
}

TEST_F(Cli, o_prints_each_pick_then_the_length_then_the_fortune)
{
    put_sample();
    Result r = run({"/o"});
    ValuesOutput parsed = parse_values(r.out);
    EXPECT_GE(parsed.picks.size(), 1u) << r.out;
    const std::string length = "\nString lenght:   ";
    ASSERT_EQ(parsed.rest.rfind(length, 0), 0u) << r.out;
    size_t digits_end = parsed.rest.find("\n\n", length.size());
    ASSERT_NE(digits_end, std::string::npos) << r.out;
    std::string fortune = parsed.rest.substr(digits_end + 2);
    ASSERT_FALSE(fortune.empty()) << r.out;
    EXPECT_EQ(fortune.back(), '\n');
    EXPECT_EQ(std::stoul(parsed.rest.substr(length.size(), digits_end - length.size())),
              fortune.size() - 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Every run ends, and soon: whatever the file, and with the clock standing
// still.  Each run's time is shown; none is asserted.
TEST_F(Cli, a_run_ends_promptly_whatever_the_file_and_the_clock)
{
    const std::string small_files[] = {
        "", "x", "\r\n\r\n\r\n\r\n", "a\rb\rc\r", "x\r\n" + std::string(170, 'a') + "\r\n",
    };
    for (const std::string& file : small_files) {
        write_file(dir / "BAD", file);
        Result r = run({"BAD"});
        EXPECT_EQ(r.err, "vatri: No line of BAD can be picked as a fortune\n") << file.size() << " bytes";
        EXPECT_EQ(r.status, 1);
        std::cout << "[          ] a " << file.size() << "-byte file gave up after " << r.seconds << " s\n";
    }

    // A gigabyte of NULs with one line, which a pick finds only from the line
    // feed before it: the draw lands on 536,870,911 and 536,871,984 (500,000
    // and 500,001 millionths of 2^30 - 2), never between.  The search reads
    // through the whole gigabyte to find it.
    const uint64_t gib = uint64_t(1) << 30, mib = uint64_t(1) << 20;
    auto sparse = [this](const std::string& name, uint64_t size, uint64_t at, const std::string& text) {
        write_file(dir / name, "");
        fs::resize_file(dir / name, size);
        std::fstream file(dir / name, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(std::streamoff(at));
        file << text;
    };
    sparse("NEEDLE", gib, 536871000, "\nA needle.\n");
    // Runs of carriage returns, through which a window once read on to its
    // 162nd character: 16 MiB of them amid a gigabyte of NULs, where each of
    // the thousands of windows the search reads in them read to their end,
    // and after a line that only the search finds, where every one of the
    // 65,536 picks under a standing clock did.
    const std::string carriage_returns(16 * mib, '\r');
    sparse("CR-GIB", gib, 300 * mib, carriage_returns);
    write_file(dir / "CR-RUN", "a\nb\n" + carriage_returns);
    // 10 million short lines, none of which a draw reaches: in a file of
    // 4 x 10^6 k bytes the draw lands 1 or 2 bytes short of a multiple of 4,
    // never on the line feed before a "b".  The search used to look up the
    // draw for each line.
    std::string short_lines;
    for (int i = 0; i < 10'000'000; ++i)
        short_lines += "\0\nb\n"s;
    write_file(dir / "SHORT", short_lines);
    short_lines = std::string();
    // The one line a pick finds lies after the line feed at 1,294,529, where
    // only 123,456 millionths of 10 MiB - 2 land: when the run takes it, /o
    // shows its values 1234 and 56.
    sparse("RARE", 10 * mib, 1294529, "\nhello\n");
    const std::string taken = "\nRandom value1:   1234\nRandom value2:   56\nFile lenght:     10485758"
                              "\nOffset:          1294529\nString lenght:   5\n\nhello\n";
    // The clock stands still, and the one pick it makes misses the one line.
    write_file(dir / "SPARSE", "first\n" + std::string(40, '\n') + "Only line.\n");
    write_file(dir / "BLANK", "x\r\n\r\n\r\n");
    const std::vector<std::string> frozen = {"/usr/bin/faketime", "-f", "2026-12-15 10:00:00"};
    const std::vector<std::string> frozen_env = {"TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"};

    struct EndCase {
        const char* name;
        std::vector<std::string> words, prefix;
        std::string out;
        bool ending_only = false;   // out is how the output ends: after many /o groups
    };
    const EndCase cases[] = {
        {"a line no draw reaches in a gigabyte", {"NEEDLE"}, {},
         "\nNo line of NEEDLE can be picked as a fortune\n"},
        {"16 MiB of CRs in a gigabyte", {"CR-GIB"}, {}, "\nNo line of CR-GIB can be picked as a fortune\n"},
        {"the clock stands still, a line before 16 MiB of CRs", {"CR-RUN"}, frozen, "b\n"},
        {"10 million short lines no draw reaches", {"SHORT"}, {},
         "\nNo line of SHORT can be picked as a fortune\n"},
        {"the clock stands still, /o and a line only the search finds", {"RARE", "/o"}, frozen, taken, true},
        {"a file whose length reads as 0", {"/proc/cpuinfo"}, {},
         "\nNo line of /proc/cpuinfo can be picked as a fortune\n"},
        {"the clock stands still, no line", {"BLANK"}, frozen,
         "\nNo line of BLANK can be picked as a fortune\n"},
        {"the clock stands still, a line the pick misses", {"SPARSE"}, frozen, "Only line.\n"},
    };
    for (const EndCase& c : cases) {
        if (!c.prefix.empty() && access(c.prefix[0].c_str(), X_OK) != 0)
            continue;
        Result r = run(c.words, c.prefix, c.prefix.empty() ? std::vector<std::string>{} : frozen_env);
        // A run that gives up tells so on standard error.
        bool gave_up = c.out.rfind("\nNo line", 0) == 0;
        size_t shown = c.ending_only ? std::min(r.out.size(), c.out.size()) : r.out.size();
        EXPECT_EQ(r.out.substr(r.out.size() - shown), gave_up ? "" : c.out) << c.name;
        EXPECT_EQ(r.err, gave_up ? "vatri: " + c.out.substr(1) : "") << c.name;
        EXPECT_EQ(r.status, gave_up ? 1 : 0) << c.name;
        std::cout << "[          ] " << c.name << ": " << r.seconds << " s\n";
    }
}

// Output that could not be written is a failure: told on standard error,
// except to a reader that has gone away, which wanted no more.
TEST_F(Cli, output_that_cannot_be_written_leaves_status_1)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    Result r = run({"?"}, {}, {}, ends[1]);
    close(ends[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");

    int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    r = run({"--version"}, {}, {}, full);
    close(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vatri: Can't write standard output: " + std::string(strerror(ENOSPC)) + "\n");
}

// Lengths are held in 32 bits.  The files are sparse: a short head, then
// NULs, where picks find no line.
TEST_F(Cli, a_file_of_4_GiB_or_more_ends_the_run_with_a_message_naming_it)
{
    const uint64_t four_gib = uint64_t(1) << 32;
    auto sparse = [this](const std::string& name, uint64_t size) {
        write_file(dir / name, "x\r\nA saying\r\n");
        fs::resize_file(dir / name, size);
    };
    sparse("FOUR", four_gib);
    sparse("FIVE", four_gib + (uint64_t(1) << 30));
    expect_cases({
        failing({"FOUR"}, "Input file is 4 GiB or larger: FOUR"),
        failing({"/o", "FIVE"}, "Input file is 4 GiB or larger: FIVE"),
    });

    // One byte less is taken whole: its picks miss, and after a while the
    // run takes the saying at its head, which the search finds.
    sparse("JUST", four_gib - 1);
    Result r = run({"/o", "JUST"});
    EXPECT_NE(r.out.find("\nFile lenght:     4294967293\n"), std::string::npos) << r.out.substr(0, 200);
    const std::string ending = "\nString lenght:   8\n\nA saying\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), ending.size())), ending);
    EXPECT_EQ(r.out.find("4 GiB"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

struct DrawnValues {
    uint32_t value1, value2;
};

// The two random values of a pick, worked out independently from the
// clock's seconds and the PC timer's tick count (the motor count is 0 on the
// host).
DrawnValues pick_values(uint32_t clock_seconds, uint32_t ticks)
{
    uint32_t state = uint16_t(clock_seconds);
    auto draw = [&state] {
        state = state * 22695477u + 1u;
        return (state >> 16) & 0x7FFF;
    };
    auto magnitude = [](uint8_t b) { return b < 0x80 ? b : 256 - b; };
    for (int i = 0; i <= magnitude(uint8_t(ticks)); ++i)
        draw();
    uint32_t value1 = draw() * 10000 / 32767;
    for (int i = 0; i <= magnitude(uint8_t(ticks >> 8)); ++i)
        draw();
    return {value1, draw() * 100 / 32767};
}

std::vector<std::pair<uint32_t, uint32_t>> values_printed(const std::string& out)
{
    std::vector<std::pair<uint32_t, uint32_t>> values;
    for (const PickValues& pick : parse_values(out).picks)
        values.emplace_back(pick.value1, pick.value2);
    return values;
}

// The host calendar cannot convert a clock this far on (its years are an
// int); the clock then reads as its time of day, in UTC, on 1 January 1970,
// and keeps moving.
TEST_F(Cli, a_clock_beyond_the_calendar_reads_as_its_time_of_day_on_1_january_1970)
{
    if (access("/usr/bin/faketime", X_OK) != 0)
        GTEST_SKIP() << "faketime is not installed";
    put_sample();
    const int64_t ahead = 100'000'000'000'000'000;   // some three billion years
    // time() reads a coarse clock that can lag the one the program reads by
    // a few milliseconds, enough to miss the second the run ended in.
    auto now = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    };
    int64_t first = now() + ahead;
    Result r = run({"/o"}, {"/usr/bin/faketime", "-f", "+" + std::to_string(ahead)},
                   {"TZ=EST5", "ASAN_OPTIONS=verify_asan_link_order=0"});
    int64_t last = now() + ahead;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The seconds and each tick byte are read at different moments: allow
    // any second of the run with any tick bytes of the run.  1 January has
    // no summer hour.
    std::set<uint32_t> low_bytes, high_bytes;
    for (int64_t second = first; second <= last; ++second)
        for (int64_t ms = second % 86400 * 1000; ms < (second % 86400 + 1) * 1000; ++ms) {
            uint32_t ticks = uint32_t(ms * 1193180 / 65536000);
            low_bytes.insert(ticks & 0xFF);
            high_bytes.insert(ticks & 0xFF00);
        }
    std::set<std::pair<uint32_t, uint32_t>> possible;
    for (int64_t second = first; second <= last; ++second)
        for (uint32_t low : low_bytes)
            for (uint32_t high : high_bytes) {
                auto [value1, value2] = pick_values(uint32_t(second % 86400 + 18000), high | low);
                possible.emplace(value1, value2);
            }

    auto printed = values_printed(r.out);
    EXPECT_FALSE(printed.empty()) << r.out;
    for (auto [value1, value2] : printed)
        EXPECT_TRUE(possible.count({value1, value2}))
            << value1 << ", " << value2 << " is not among the " << possible.size() << " possible";
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// Under a frozen clock the draw is fixed: work it out independently and
// compare with what /o prints.  Late in the day the tick count is large
// enough that a timer rate off by one in a million moves it.
TEST_F(Cli, a_run_under_a_fixed_clock_prints_the_values_it_should)
{
    if (access("/usr/bin/faketime", X_OK) != 0)
        GTEST_SKIP() << "faketime is not installed";
    put_sample();
    std::string sample = read_file(dir / "VATRI");

    struct ClockCase {
        const char* reading;
        int hour, minute, second;
    };
    const ClockCase cases[] = {
        {"2026-12-15 12:34:56", 12, 34, 56},
        {"2026-12-15 23:59:59", 23, 59, 59},
    };
    for (const ClockCase& c : cases) {
        struct tm fields = {};
        fields.tm_year = 2026 - 1900;
        fields.tm_mon = 11;
        fields.tm_mday = 15;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        uint32_t clock_seconds = uint32_t(timegm(&fields)) + 18000;   // December: no summer hour
        // The PC timer ticks 1,193,180 / 65,536 times a second: 12:34:56 is
        // 45,296 s after midnight, 824,680.8 ticks; 23:59:59 is 1,573,021.5.
        uint64_t seconds_of_day = uint64_t(c.hour) * 3600 + uint64_t(c.minute) * 60 + uint64_t(c.second);
        uint32_t ticks = uint32_t(seconds_of_day * 1193180 / 65536);

        auto [value1, value2] = pick_values(clock_seconds, ticks);
        uint32_t length = uint32_t(sample.size() - 2);
        long double scaled = (long double)(100 * value1 + value2) / 1000000.0L * (long double)length;
        uint32_t offset = uint32_t(uint64_t(scaled));

        // The line after the one the offset falls in.
        size_t line_end = sample.find('\n', offset);
        ASSERT_NE(line_end, std::string::npos) << c.reading;
        size_t next_end = sample.find('\n', line_end + 1);
        ASSERT_NE(next_end, std::string::npos) << c.reading << " picks the last line; choose another";
        std::string fortune = sample.substr(line_end + 1, next_end - line_end - 2);   // less CR LF

        std::ostringstream expected;
        expected << "\nRandom value1:   " << value1 << "\nRandom value2:   " << value2
                 << "\nFile lenght:     " << length << "\nOffset:          " << offset
                 << "\nString lenght:   " << fortune.size() << "\n\n" << fortune << "\n";
        // faketime preloads its library, which a sanitized build must allow.
        Result r = run({"/o"}, {"/usr/bin/faketime", "-f", c.reading},
                       {"TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"});
        EXPECT_EQ(r.out, expected.str()) << c.reading;
        EXPECT_EQ(r.err, "") << c.reading;
        EXPECT_EQ(r.status, 0) << c.reading;
    }
}
#endif

}  // namespace

namespace {

// vatri --check as a user runs it: the report, the files it writes, its
// messages and its exit status.
TEST_F(Cli, check_reports_on_a_sayings_file_and_says_by_its_status)
{
    write_file(dir / "good", "Sayings\r\nOne.\r\nTwo.\r\n");
    write_file(dir / "flawed", "Sayings\r\nOne.\r\n\r\n" + std::string(81, 'b') + "\r\nlast");
    write_file(dir / "none", "Only a title\r\n\r\n");
    struct StatusCase {
        std::vector<std::string> words;
        int status;
        std::string in_out;
    };
    const StatusCase cases[] = {
        {{"--check", "good"}, 0, "Lines shown: 2; never shown: 1; ending the run: 0"},
        {{"good", "--check"}, 0, "Most to least likely"},
        {{"--check", "flawed"}, 1, "Shorten line 4 to 80 characters"},
        {{"--check", "none"}, 3, "Lines shown: 0"},
        {{"--check", "--", "good"}, 0, "Summary of good"},
        // Checked as the program reads it: a length of 0, so no line.
        {{"--check", "/proc/cpuinfo"}, 3, "Summary of /proc/cpuinfo: 0 bytes, 0 lines"},
    };
    for (const StatusCase& c : cases) {
        Result r = run(c.words);
        EXPECT_EQ(r.status, c.status) << c.words[1];
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Cli, check_errors_go_to_standard_error_with_status_2)
{
    write_file(dir / "good", "Sayings\r\nOne.\r\nTwo.\r\n");
    const std::string hint = "\n" + see_help + "\n";
    struct ErrorCase {
        std::vector<std::string> words;
        std::string err;
    };
    const ErrorCase cases[] = {
        {{"--check"}, "vatri: --check needs a file" + hint},
        {{"--json", "good"}, "vatri: --json, --all, --svg and --fair go with --check FILE" + hint},
        {{"--check", "good", "other"}, "vatri: --check takes one file: other is a second" + hint},
        {{"--check", "good", "-x"}, "vatri: unknown option -x" + hint},
        {{"--check", "good", "--svg"}, "vatri: --svg needs a file to write" + hint},
        {{"--check", "good", "--fair", "good"}, "vatri: --fair would write over good" + hint},
        {{"--check", "good", "--svg", "good"}, "vatri: --svg would write over good" + hint},
        {{"--check", "good", "--svg", "out", "--fair", "out"},
         "vatri: --svg and --fair would write the same file: out" + hint},
        {{"--check", "missing"}, "vatri: missing: No such file or directory\n"},
        {{"--check", "good", "--svg", "no/such/dir/x.svg"}, "vatri: no/such/dir/x.svg: No such file or directory\n"},
    };
    for (const ErrorCase& c : cases) {
        Result r = run(c.words);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(dir / "good"), "Sayings\r\nOne.\r\nTwo.\r\n");
}

// Every line is in the JSON, with the values the table gives; the picture
// and the fair copy are written.
TEST_F(Cli, check_writes_json_a_picture_and_a_fair_copy)
{
    fs::copy_file(VATRI_SOURCE_DIR "/data/VATRI", dir / "VATRI");
    Result json = run({"--check", "VATRI", "--json", "--svg", "chart.svg", "--fair", "fair"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_NE(json.out.find("{\"line\": 64, \"length\": 49, \"values\": 15905,"), std::string::npos);
    EXPECT_NE(json.out.find("\"outcome\": \"never\", \"why\": \"the first line"), std::string::npos);
    EXPECT_NE(json.out.find("\"fair\": {\"file\": \"fair\""), std::string::npos);
    std::string svg = read_file(dir / "chart.svg");
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    Result table = run({"--check", "VATRI"});
    EXPECT_NE(table.out.find("     64     49    15,905"), std::string::npos) << table.out;
    Result fair = run({"--check", "fair"});
    EXPECT_NE(fair.out.find("Most to least likely: 1.01 to 1"), std::string::npos) << fair.out;
}

// The draw values' weights kept between runs in the cache: dir/cache, as
// run() sets XDG_CACHE_HOME.  The file is a 16-byte header and the count
// of each of the 1,000,101 draw values, two bytes each.
const fs::path weight_cache = fs::path("cache") / "vatri" / "draw-weights-1";
constexpr uintmax_t weight_cache_bytes = 16 + 2 * 1000101;
// A run with nowhere to keep the weights: they are worked out as they
// always were.
const std::vector<std::string> no_cache = {"XDG_CACHE_HOME", "HOME"};

ino_t inode_of(const fs::path& path)
{
    struct stat file;
    return stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

unsigned mode_of(const fs::path& path)
{
    struct stat file;
    return stat(path.c_str(), &file) == 0 ? file.st_mode & 07777 : 0;
}

// The files named draw-weights-1 under dir, or starting so (a temporary
// one left behind).
std::vector<fs::path> weight_files_under(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind("draw-weights-1", 0) == 0)
            found.push_back(fs::relative(entry.path(), dir));
    return found;
}

// The first run writes the cache, in folders it makes private; the second
// loads it, leaving the file as it was, and both print what a run without
// a cache prints, byte for byte.
TEST_F(Cli, check_keeps_the_weights_in_the_cache_and_reports_alike_with_them)
{
    put_sample();
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--check", "VATRI"},
                                                  std::vector<std::string>{"--check", "VATRI", "--json"}}) {
        SCOPED_TRACE(words.back());
        fs::remove_all(dir / "cache");
        Result computed = run(words, {}, no_cache);
        ASSERT_FALSE(fs::exists(dir / "cache"));
        Result first = run(words);
        ASSERT_TRUE(fs::exists(dir / weight_cache));
        EXPECT_EQ(fs::file_size(dir / weight_cache), weight_cache_bytes);
        EXPECT_EQ(mode_of(dir / "cache"), 0700u);
        EXPECT_EQ(mode_of(dir / "cache" / "vatri"), 0700u);
        ino_t written = inode_of(dir / weight_cache);
        Result second = run(words);
        EXPECT_EQ(inode_of(dir / weight_cache), written) << "the cache was written again, not loaded";
        expect_alike(first, computed);
        expect_alike(second, computed);
    }
}

// A cache that is not whole, or not of this version, is passed over: the
// report is the one worked out afresh, and the cache is written again.
TEST_F(Cli, check_passes_over_a_damaged_cache_and_writes_it_again)
{
    put_sample();
    const std::vector<std::string> words = {"--check", "VATRI", "--json"};
    Result computed = run(words);
    const std::string good = read_file(dir / weight_cache);
    ASSERT_EQ(good.size(), weight_cache_bytes);
    auto count_at = [](std::string& bytes, size_t value) -> uint16_t {
        return uint16_t(uint8_t(bytes[16 + 2 * value]) | uint8_t(bytes[17 + 2 * value]) << 8);
    };
    auto set_count = [](std::string& bytes, size_t value, uint16_t count) {
        bytes[16 + 2 * value] = char(count & 0xff);
        bytes[17 + 2 * value] = char(count >> 8);
    };
    // Two neighbouring values of different counts.
    std::string probe = good;
    size_t uneven = 0;
    while (count_at(probe, uneven) == count_at(probe, uneven + 1))
        ++uneven;
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const Damage damages[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"truncated by one count", [](std::string& b) { b.resize(b.size() - 2); }},
        {"a byte too long", [](std::string& b) { b += '\0'; }},
        {"another magic word", [](std::string& b) { b[0] = 'V'; }},
        {"a stale version", [](std::string& b) { b[7] = '0'; }},
        {"the moment in the header changed", [](std::string& b) { b[8] = char(b[8] ^ 1); }},
        // Value 0 adds nothing to the moment: only the total tells.
        {"the count of value 0 one more",
         [&](std::string& b) { set_count(b, 0, uint16_t(count_at(b, 0) + 1)); }},
        {"two counts swapped",
         [&](std::string& b) {
             uint16_t first = count_at(b, uneven);
             set_count(b, uneven, count_at(b, uneven + 1));
             set_count(b, uneven + 1, first);
         }},
        {"readings moved from one value to another",
         [&](std::string& b) {
             set_count(b, 5000, uint16_t(count_at(b, 5000) - 3));
             set_count(b, 900000, uint16_t(count_at(b, 900000) + 3));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string bytes = good;
        damage.apply(bytes);
        ASSERT_TRUE(bytes != good);
        write_file(dir / weight_cache, bytes);
        expect_alike(run(words), computed);
        EXPECT_TRUE(read_file(dir / weight_cache) == good) << "the cache was not written again";
    }
}

// A cache that cannot be read or written changes nothing a user sees, and
// leaves no temporary file behind.
TEST_F(Cli, check_reports_alike_where_the_cache_cannot_be_kept)
{
    put_sample();
    const std::vector<std::string> words = {"--check", "VATRI"};
    Result computed = run(words, {}, no_cache);
    struct Place {
        const char* what;
        std::function<void()> make;
        std::vector<fs::path> left;   // the cache files there afterwards
        std::vector<std::string> prefix = {};
    };
    // A limit on the size of the files it writes, of 1,000 KiB: the cache
    // is 1,953 KiB, the report far less.
    const std::vector<std::string> file_size_limit = {"sh", "-c", "ulimit -f 1000 && exec \"$0\" \"$@\""};
    const Place places[] = {
        {"the cache home a file", [&] { write_file(dir / "cache", "x"); }, {}},
        {"the folder vatri a file",
         [&] {
             fs::create_directory(dir / "cache");
             write_file(dir / "cache" / "vatri", "x");
         },
         {}},
        {"the cache a folder, which a rename cannot replace",
         [&] { fs::create_directories(dir / weight_cache / "inside"); },
         {weight_cache}},
        {"the cache a FIFO, which no writer opens",
         [&] {
             fs::create_directories(dir / "cache" / "vatri");
             ASSERT_EQ(mkfifo((dir / weight_cache).c_str(), 0600), 0);
         },
         {weight_cache}},
        {"a limit on the size of files", [] {}, {}, file_size_limit},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        fs::remove_all(dir / "cache");
        place.make();
        expect_alike(run(words, place.prefix), computed);
        EXPECT_EQ(weight_files_under(dir), place.left);
    }
}

// The cache goes where the base directories' rules put it, and nowhere
// without an absolute XDG_CACHE_HOME or HOME.
TEST_F(Cli, check_keeps_its_cache_where_xdg_cache_home_or_home_says)
{
    write_file(dir / "good", "Sayings\r\nOne.\r\nTwo.\r\n");
    const std::string home = "HOME=" + (dir / "home").string();
    struct Where {
        std::vector<std::string> env;
        std::vector<fs::path> cache;
        std::vector<fs::path> made;   // the folders it makes, private
    };
    const std::vector<fs::path> home_made = {"home/.cache", "home/.cache/vatri"};
    const Where cases[] = {
        {{"XDG_CACHE_HOME=" + (dir / "made" / "here").string()},
         {"made/here/vatri/draw-weights-1"},
         {"made", "made/here", "made/here/vatri"}},
        {{"XDG_CACHE_HOME=relative", home}, {"home/.cache/vatri/draw-weights-1"}, home_made},
        {{"XDG_CACHE_HOME=", home}, {"home/.cache/vatri/draw-weights-1"}, home_made},
        {{"XDG_CACHE_HOME", home}, {"home/.cache/vatri/draw-weights-1"}, home_made},
        {{"XDG_CACHE_HOME=relative", "HOME=home"}, {}, {}},
        {{"XDG_CACHE_HOME", "HOME"}, {}, {}},
    };
    for (const Where& c : cases) {
        SCOPED_TRACE(c.env[0] + " " + (c.env.size() > 1 ? c.env[1] : ""));
        for (const char* made : {"made", "home", "relative", ".cache"})
            fs::remove_all(dir / made);
        fs::create_directory(dir / "home");
        Result r = run({"--check", "good"}, {}, c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(weight_files_under(dir), c.cache);
        for (const fs::path& folder : c.made)
            EXPECT_EQ(mode_of(dir / folder), 0700u) << folder;
    }
}

// A system short of threads or of memory, as the preloaded libraries make
// it; ASan, where the tests run under it, must let them come before it.
const std::string no_threads = "LD_PRELOAD=" VATRI_NO_THREADS;
const std::string no_large_maps = "LD_PRELOAD=" VATRI_NO_LARGE_MAPS;
const std::string preloaded_first = "ASAN_OPTIONS=verify_asan_link_order=0";

// A file large enough that every thread of the check has work: read in two
// parts once the weights are kept, and with more lines shown than a walk
// takes on its own.  Lines of five lengths, so that their chances differ.
void write_many_lines(const fs::path& path)
{
    std::string text = "Many lines\r\n";
    for (int i = 0; text.size() < (size_t(5) << 20); ++i)
        text += "Saying " + std::string(size_t(i % 5), '.') + std::to_string(i) + "\r\n";
    write_file(path, text);
}

// Where no thread can be started, each thread's work is done in turn: with
// the weights worked out, and with them loaded.  The report is the one of
// a usual run, byte for byte.
TEST_F(Cli, check_reports_alike_where_no_thread_can_be_started)
{
    put_sample();
    write_many_lines(dir / "many");
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--check", "VATRI"},
                                                  std::vector<std::string>{"--check", "many"},
                                                  std::vector<std::string>{"--check", "many", "--json"}}) {
        SCOPED_TRACE(words.back());
        fs::remove_all(dir / "cache");
        Result usual = run(words);
        ASSERT_TRUE(fs::exists(dir / weight_cache));
        Result loaded = run(words, {}, {no_threads, preloaded_first});
        fs::remove_all(dir / "cache");
        Result worked_out = run(words, {}, {no_threads, preloaded_first});
        EXPECT_TRUE(fs::exists(dir / weight_cache));
        expect_alike(loaded, usual);
        expect_alike(worked_out, usual);
    }
}

// Where memory runs out, on whichever thread, the check says so as of a
// file it cannot read, with status 2, and prints nothing else.
TEST_F(Cli, check_says_so_where_memory_runs_out)
{
    put_sample();
    write_many_lines(dir / "many");
    for (const char* file : {"VATRI", "many"}) {
        for (bool kept : {false, true}) {
            SCOPED_TRACE(std::string(file) + (kept ? ", the weights kept" : ", the weights worked out"));
            fs::remove_all(dir / "cache");
            if (kept) {
                ASSERT_EQ(run({"--check", "VATRI"}).err, "");
            }
            Result r = run({"--check", file, "--json"}, {}, {no_large_maps, preloaded_first});
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "vatri: " + std::string(file) + ": Cannot allocate memory\n");
            EXPECT_EQ(r.status, 2);
        }
    }
}

}   // namespace
