// vatri --check: which lines of a sayings file the draw can show, and how
// often.  Linux only.  Which line a draw value shows comes from the picker's
// own arithmetic and window rule; this part adds how likely each value is,
// the run's redraws, and the report.
#pragma once

#include <stdint.h>

#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// On x86 the check's hottest loops are built twice, for AVX2 (with its
// popcnt) and for the plain instruction set, and the loader picks the one
// the CPU runs; elsewhere the compiler's own vectors serve as they are.
#if defined(__x86_64__) || defined(__i386__)
#define BUILT_FOR_AVX2_TOO __attribute__((target_clones("avx2", "default")))
#else
#define BUILT_FOR_AVX2_TOO
#endif

// The check's large arrays take megabytes each, written once: in pages of
// 2 MiB, where the system grants them on request (only a hint), one page
// fault stands for five hundred of 4 KiB.  nullptr when there is no
// memory.
void* allocate_large(size_t bytes);
void* resize_large(void* block, size_t bytes, size_t new_bytes);
void free_large(void* block, size_t bytes);

template <class T>
struct LargePages {
    using value_type = T;
    LargePages() = default;
    template <class U>
    LargePages(const LargePages<U>&)
    {
    }
    T* allocate(size_t count)
    {
        void* block = allocate_large(count * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) { free_large(block, count * sizeof(T)); }
    template <class U>
    bool operator==(const LargePages<U>&) const
    {
        return true;
    }
};
template <class T>
using LargeVector = std::vector<T, LargePages<T>>;

// Whether the process may run on two cores or more: a second thread only
// pays where it can run beside the first.
bool two_cores();

// Work done beside the thread that starts it, on a thread of its own; where
// the system grants no thread (a limit on processes, a container full),
// join() does it then, as the work of each thread is its own.  Memory that
// runs out on the thread is reported by join(), in the thread that waits:
// the check ends with a message, never from inside a thread.  Unless
// joined, the thread is waited for when this goes, so that no work outlives
// what it uses.
template <class Work>
class Beside {
public:
    explicit Beside(Work work) : work_(work)
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            pending_ = true;
        }
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside()
    {
        if (thread_.joinable())
            thread_.join();
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
        if (pending_) {
            pending_ = false;
            run();
        }
        if (out_of_memory_)
            throw std::bad_alloc();
    }

private:
    void run()
    {
        try {
            work_();
        } catch (const std::bad_alloc&) {
            out_of_memory_ = true;
        }
    }

    Work work_;
    bool pending_ = false;
    bool out_of_memory_ = false;
    std::thread thread_;
};

// Walks records first up to, not including, end: in two halves at once,
// the second beside, when there are halves_from or more to pay for the
// thread.  walk(first, end, half) with half 0 or 1; each half keeps sums
// of its own, and the first half's are added first.
template <class Walk>
void in_halves(size_t first, size_t end, size_t halves_from, Walk walk)
{
    if (end - first < halves_from || !two_cores()) {
        walk(first, end, 0);
        return;
    }
    size_t middle = first + (end - first) / 2;
    Beside second([&] { walk(middle, end, 1); });
    walk(first, middle, 0);
    second.join();
}

// The draw values: 0 to largest_millionths.
constexpr uint32_t draw_value_count = 1000101;

// How many clock and timer readings give each draw value, summed from the
// first: below[m] is the count for the values under m, modulo 2^32, in
// half the memory of whole sums.  Only the sum of them all, 2^32 readings,
// wraps round: the count of any stretch short of all the values is the
// difference of its ends.
struct DrawWeights {
    LargeVector<uint32_t> below;   // draw_value_count + 1 sums

    // The values from first up to, not including, end.
    uint64_t between(uint32_t first, uint32_t end) const { return uint32_t(below[end] - below[first]); }
    uint64_t of(uint32_t first, uint32_t count) const { return between(first, first + count); }
};
// Loads the weights from the user's cache or starts working them out on a
// thread of its own; draw_weights(), which must follow, takes on what is
// left of the work on the thread that calls it, waits for the rest, and
// keeps the weights in the cache for later runs.  True when they were
// loaded, and a core is left for other work.
bool start_draw_weights();
const DrawWeights& draw_weights();

// What tells a table of counts per draw value whole: the total, 2^32
// readings when it is, and the sum of value x count modulo 2^64, which
// moves when two counts swap or a count moves to another value.
struct CountFigures {
    uint64_t total = 0;
    uint64_t moment = 0;
};
// The weights from the counts of the draw_value_count values, and their
// figures, in one pass.
DrawWeights summed_weights(const uint16_t* counts, CountFigures& figures);

// The weights kept in the user's cache directory (check_cache.cpp): false
// when there are none there, or none whole and of this version.
bool load_cached_weights(DrawWeights& weights);
// Keeps the counts of the weights, whose moment is given, for later runs;
// says nothing when it cannot.
void save_cached_weights(LargeVector<uint16_t> counts, uint64_t moment);
// The readings of the seeds below 'seeds' alone, per draw value.
LargeVector<uint16_t> readings_per_value(uint32_t seeds);
constexpr uint64_t all_readings = uint64_t(1) << 32;

enum class Outcome : uint8_t { shown, never, ends_run };

// Why a line is never shown, or ends the run.
enum class Why : uint8_t {
    none,
    first_line,
    no_line_end,
    empty,
    holds_nul,
    holds_ctrl_z,
    over_160,
    over_80,
    carriage_returns,
    no_value_lands,
};

// What shows differently on DOS: bits of CheckedLine::remarks.
enum Remark : uint8_t {
    remark_dollar = 1,        // a $, which PROMPT holds doubled
    remark_control = 2,       // a TAB or other control byte, a blank in the bar
    remark_high = 4,          // bytes from 7Fh: the DOS code page's characters
    remark_bare_lf = 8,       // a line end without its carriage return
    remark_80th = 16,         // 80 characters: the bar shows 79
    remark_trailing = 32,     // trailing blanks, painted blue in the bar
};
constexpr int remark_kinds = 6;

inline Outcome outcome_of(Why why)
{
    return why == Why::none ? Outcome::shown : why == Why::over_80 ? Outcome::ends_run : Outcome::never;
}

struct CheckedLine {
    double chance;         // per run, the redraws and the search's pick counted
    uint32_t line;         // its number in the file, from 0
    uint32_t length;       // characters: carriage returns dropped, line end not counted
    // The draw values up to a million that show it (or end the run on it):
    // first_value up to, not including, end_value; and how many above a
    // million do.  Packed, as a large file has millions of lines.
    uint32_t first_value : 20;
    uint32_t why_code : 4;
    uint32_t remarks : 6;
    uint32_t end_value : 20;
    uint32_t high_values : 7;

    Why why() const { return Why(why_code); }
    void set_why(Why why) { why_code = uint32_t(why); }
    Outcome outcome() const { return outcome_of(why()); }
    uint32_t values() const { return end_value - first_value + high_values; }
};
static_assert(sizeof(CheckedLine) == 24);

// The records of a file's lines, in order.  A large file has millions: they
// grow in place, the system moving whole pages where the block must move.
class CheckedLines {
public:
    CheckedLines() = default;
    CheckedLines(const CheckedLines&) = delete;
    CheckedLines& operator=(const CheckedLines&) = delete;
    ~CheckedLines();

    void reserve(size_t count);
    void push_back(const CheckedLine& line)
    {
        if (size_ == capacity_)
            reserve(capacity_ ? 2 * capacity_ : 1024);
        lines_[size_++] = line;
    }
    // Room for so many records more, to be written there.
    CheckedLine* grow(size_t count)
    {
        reserve(size_ + count);
        size_ += count;
        return lines_ + size_ - count;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    CheckedLine& operator[](size_t i) { return lines_[i]; }
    const CheckedLine& operator[](size_t i) const { return lines_[i]; }
    const CheckedLine* begin() const { return lines_; }
    const CheckedLine* end() const { return lines_ + size_; }

private:
    CheckedLine* lines_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A draw value above a million whose offset lies in the file: in the last
// two bytes of it, or in a file of nearly 4 GiB, where the offsets wrap
// round to its start.
struct HighValue {
    uint32_t value;
    uint32_t offset;
    int line;   // the index of the record of the line it shows, or -1
};

// Lines of one kind, in order: how many, and the first few, one by one and
// as runs of consecutive lines.  Enough to name them, however long the file.
class LineSet {
public:
    // Adds the lines of 'later', all after these, numbered on by 'after'.
    void append(const LineSet& later, size_t after);
    void add(size_t line)
    {
        ++count_;
        // Past the runs named, whose last only says there are more, a line
        // is only counted: most lines of a long file.
        if (runs_.size() <= lines_named)
            name(line);
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Line numbers as ranges, "4, 6 to 7, 10", naming the first few.
    std::string ranges() const;
    // "3, 5 and 9", naming at most a few.
    std::string list() const;

private:
    static constexpr size_t lines_named = 8;
    void name(size_t line);

    struct Run {
        size_t first;
        size_t last;
    };
    size_t count_ = 0;
    std::vector<size_t> first_;   // up to lines_named
    std::vector<Run> runs_;       // up to lines_named + 1, the last only to say there are more
};

constexpr int why_kinds = int(Why::no_value_lands) + 1;

// Files with more lines are reported by kind of line, not line by line.
constexpr size_t short_file_lines = 100;

// Which lines keep a record.  The lines never shown are named in the report
// by kind alone, gathered as they are read, unless every line is printed
// or drawn: a long file has millions of them.
enum class Records : uint8_t {
    every_line,
    lines_drawn,   // and every line of a short file
};

struct CheckedFile {
    std::string name;
    uint64_t size = 0;
    uint32_t data_length = 0;
    uint32_t line_count = 0;
    CheckedLines lines;            // the records, in the order of the lines
    LineSet by_why[why_kinds];     // the lines never shown or ending the run, by why
    LineSet remarked[remark_kinds];   // the lines drawn, by what shows differently on DOS
    std::vector<HighValue> high_values;
};

// Reads the file once and fills in the records of its lines but their
// chances; false with errno set when it cannot be read.  A file of
// two_parts_from bytes or more is read in two parts at once.
constexpr uint64_t two_parts_bytes = uint64_t(4) << 20;
bool check_lines(const char* path, CheckedFile& file, Records records, uint64_t two_parts_from = two_parts_bytes);

// The lines shown counted by their share, in bins of a quarter of a fair
// share, the last bin open above; 'used' runs to the last bin that holds a
// line, and is at least 1.
constexpr double share_bin_width = 0.25;
constexpr int share_bins = 16;
struct ShareHistogram {
    std::vector<size_t> bins = std::vector<size_t>(share_bins);
    int used = 1;
};

// The figures of a run over the checked lines.
struct Summary {
    uint32_t lines = 0;
    uint32_t shown = 0;
    uint32_t never = 0;
    uint32_t ends_run = 0;
    double ends_run_chance = 0;   // share of runs ending with the long-line message
    double shown_chance = 0;      // share of runs that show a line
    int most = -1;                // the records of the most and least likely line shown
    int least = -1;
    double ratio = 0;             // most / least
    double distance = 0;          // total variation distance from uniform, lines shown
    double miss_chance = 0;       // a draw shows nothing and is drawn again
    ShareHistogram histogram;
};

// Sets each line's chance per run and returns the summary, the histogram
// of the shares in it.  The records are walked in two halves at once when
// there are halves_from or more.
constexpr size_t walk_halves_from = size_t(1) << 16;
Summary run_chances(CheckedFile& file, size_t halves_from = walk_halves_from);

// A line's chance in fair shares: 1 is an equal share among the lines shown.
double fair_shares(const Summary& summary, const CheckedLine& line);

// Appends text formatted as printf does, up to 511 characters.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Exit status of the check: 0 all lines after the first shown, 1 some line
// never shown or ending the run, 3 none shown.
int check_status(const CheckedFile& file, const Summary& summary);

const char* why_text(Why why);
const char* remark_text(int bit);

struct CheckOptions {
    const char* file = nullptr;
    const char* svg = nullptr;
    const char* fair = nullptr;
    bool json = false;
    bool all = false;
};

// Writes a copy whose lines have near-equal chances, padded with carriage
// returns; false with errno set on failure.
bool write_fair_copy(const CheckedFile& file, const char* out);

std::string text_report(const CheckedFile& file, const Summary& summary, bool all);
std::string json_report(const CheckedFile& file, const Summary& summary, const std::string& fair_json);
// The figures of a fair copy beside the original's, for json_report.
std::string fair_json(const CheckedFile& copy, const Summary& before, const Summary& after);
std::string svg_picture(const CheckedFile& file, const Summary& summary);

// Runs vatri --check over the command-line words and ends the program with
// the check's exit status.
[[noreturn]] void check_main(int argc, char** argv);
// Whether the words ask for the check: --check, or one of its options,
// before any "--".
bool wants_check(int argc, char** argv);
