// The lines of a sayings file and the draw values that show each, in one
// pass over the file.  A pick at an offset in one line chooses the next, and
// shows it when the window at the offset holds it whole: the later the
// offset, the less the window spans, so the offsets that show a line are
// those of the line before it from a threshold on, which the picker's own
// rule (window_holds) sets.  The draw values that land on those offsets are
// counted by the draw's own scaling (scale_offset).
#include "platform/host/check.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picker/picker.h"
#include "picker/window.h"

constexpr uint64_t no_cut = uint64_t(-1);

// The work of every line, inlined into the scan, which runs for every line
// of the file: a call costs about as much as the work of a line without a
// draw value, most lines of a large file.
#define PER_LINE __attribute__((always_inline)) inline

constexpr size_t chunk_bytes = size_t(1) << 20;

// The draw values up to a million whose offsets are at most x: they rise
// with the value, each the floor of value x length / 1e6 but where that
// product is a whole number, which the draw's rounding may leave one lower.
static uint32_t values_at_or_below(uint64_t x, uint32_t length)
{
    if (length == 0)
        return one_million + 1;
    uint64_t limit = (x + 1) * one_million;
    uint64_t below = (limit - 1) / length;   // the largest value below x + 1
    if (below >= one_million)
        return one_million + 1;
    uint64_t next = below + 1;
    if (next * length == limit && scale_offset(uint32_t(next), length) <= x)
        return uint32_t(next + 1);
    return uint32_t(below + 1);
}

// What the pass knows of the line being read.
struct LineScan {
    uint64_t start = 0;
    uint64_t carriage_returns = 0;   // in the file before the line
    uint64_t cut = no_cut;            // the last NUL or Ctrl-Z in it
    uint64_t crs_before_cut = 0;      // in the file
    bool nul = false;
    bool ctrl_z = false;
    uint8_t remarks = 0;
};

// The earliest offset a pick may have in the line before and still show a
// line: after its last NUL or Ctrl-Z.
struct PickRange {
    uint64_t from;
    uint64_t to;                      // the line feed
    uint64_t chars_before_from;       // characters in the file before 'from'
};

// The draw values that show a line, or end the run on it: those up to a
// million from first up to, not including, end, and 'high' above.  Plain
// words while the line is judged; packed only into the records kept.
struct LineValues {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t high = 0;

    uint32_t count() const { return end - first + high; }
};

// The bytes a pass reads: from 'first' up to, not including, 'end', or to
// the end of the file when 'end' is no_cut.  A pass that starts past the
// file's start takes its first line only to know where the picks of the
// next may land, and keeps no record of it.
struct PassBytes {
    uint64_t first;
    uint64_t end;
};

// The lines never shown that keep a record: all, or those of a short file.
static uint32_t never_kept_below(Records records)
{
    return records == Records::every_line ? UINT32_MAX : short_file_lines;
}

class LinePass {
public:
    LinePass(CheckedFile& file, Records records, PassBytes bytes)
        : file_(file), never_kept_below_(never_kept_below(records)),
          buffer_(window_bytes + chunk_bytes), bytes_(bytes), priming_(bytes.first > 0)
    {
        line_.start = bytes.first;
        update_next_high_offset();
    }
    bool run(int fd);

private:
    void scan(const uint8_t* chunk, size_t length, uint64_t at);
    void byte(uint8_t b, uint64_t at);
    void end_line(uint64_t at);
    void end_file();
    uint64_t threshold(const PickRange& range, uint64_t line_feed) const;
    uint64_t threshold_within(const PickRange& range, uint64_t line_feed) const;
    Why verdict(uint32_t length, uint64_t line_feed, LineValues& values);
    void count_values(LineValues& values, uint64_t from, uint64_t to);
    void count_high_values(LineValues& values, uint64_t from, uint64_t to);
    void update_next_high_offset();
    void keep(uint32_t length, Why why, const LineValues& values, uint64_t end);
    void name_drawn(uint32_t number, Why why, uint8_t remarks);
    uint8_t remarks(uint32_t length, uint64_t line_feed) const;
    uint8_t at(uint64_t offset) const { return buffer_[size_t(offset - buffer_start_)]; }

    CheckedFile& file_;
    uint32_t never_kept_below_;       // the lines never shown that keep a record
    LargeVector<uint8_t> buffer_;
    uint64_t buffer_start_ = 0;       // the file offset of buffer_[0]
    uint64_t carriage_returns_ = 0;   // before the byte being handled
    LineScan line_;
    PickRange before_ = {0, 0, 0};    // in the line before the one being read
    size_t next_high_ = 0;            // the first value above a million not passed
    uint64_t next_high_offset_ = no_cut;   // and its offset
    uint64_t last_to_ = no_cut;       // the last pick counted, and the values up to it
    uint32_t last_end_value_ = 0;
    uint64_t next_offset_ = 0;        // at most where the value last_end_value_ lands
    PassBytes bytes_;
    bool priming_;                    // the first line is still to come, and is not kept
};

// A byte that is neither a line feed nor a carriage return but needs a look.
void LinePass::byte(uint8_t b, uint64_t at)
{
    switch (b) {
    case 0:
        line_.nul = true;
        line_.cut = at;
        line_.crs_before_cut = carriage_returns_;
        break;
    case end_of_text:
        line_.ctrl_z = true;
        line_.cut = at;
        line_.crs_before_cut = carriage_returns_;
        break;
    case '$':
        line_.remarks |= remark_dollar;
        break;
    default:
        if (b < 0x20)
            line_.remarks |= remark_control;
        else if (b >= 0x7F)
            line_.remarks |= remark_high;
        break;
    }
}

// Sixteen bytes of the file side by side.
typedef uint8_t Bytes __attribute__((vector_size(16)));
typedef int8_t SignedBytes __attribute__((vector_size(16)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// A bit for each byte whose flag is all ones, the first byte in the lowest.
__attribute__((always_inline)) static inline uint32_t bits_of(Bytes flags)
{
#ifdef __SSE2__
    return uint32_t(_mm_movemask_epi8(__m128i(flags)));
#else
    // Each top bit multiplied into its place among the top eight.
    constexpr uint64_t top_bits = 0x8080808080808080;
    constexpr uint64_t gather = 0x0002040810204081;
    uint64_t halves[2];
    std::memcpy(halves, &flags, sizeof halves);
    return uint32_t((halves[0] & top_bits) * gather >> 56 | ((halves[1] & top_bits) * gather >> 56) << 8);
#endif
}

// Where the carriage returns and the bytes that need a look (line feeds and
// the others) lie in a block of 64 bytes, a bit for each.  Other bytes pass
// unseen: most blocks have a line feed or two and a carriage return or two.
constexpr size_t block_bytes = 64;
struct BlockBits {
    uint64_t carriage_returns = 0;
    uint64_t events = 0;   // line feeds, and bytes below a blank, from 7Fh, or a $
};

// Inlined, so that the scan's AVX2 build takes it too.
__attribute__((always_inline)) static inline BlockBits bits_of_block(const uint8_t* block)
{
    BlockBits bits;
#pragma GCC unroll 4
    for (size_t part = 0; part < block_bytes / sizeof(Bytes); ++part) {
        Bytes b;
        std::memcpy(&b, block + part * sizeof b, sizeof b);
        Bytes cr = Bytes(b == carriage_return);
        // The blank to the tilde moved to the bottom of the signed bytes,
        // -128 to -34: one compare finds every byte outside them.
        Bytes event = Bytes(SignedBytes(b + 0x60) > -34) | Bytes(b == '$');
        size_t shift = part * sizeof b;
        bits.carriage_returns |= uint64_t(bits_of(cr)) << shift;
        bits.events |= uint64_t(bits_of(event)) << shift;
    }
    bits.events &= ~bits.carriage_returns;
    return bits;
}

static uint64_t bits_below(uint64_t bits, int at)
{
    return bits & ((uint64_t(1) << at) - 1);
}

// Reads a chunk a block at a time: the carriage returns are counted by
// their bits, and only the line feeds and the other flagged bytes are
// taken one by one, in order.  The last block is padded with blanks.
BUILT_FOR_AVX2_TOO void LinePass::scan(const uint8_t* chunk, size_t length, uint64_t at)
{
    for (size_t i = 0; i < length; i += block_bytes, at += block_bytes) {
        const uint8_t* block = chunk + i;
        uint8_t padded[block_bytes];
        if (length - i < block_bytes) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, block, length - i);
            block = padded;
        }
        BlockBits bits = bits_of_block(block);
        uint64_t crs_before = carriage_returns_;
        for (uint64_t events = bits.events; events != 0; events &= events - 1) {
            int k = __builtin_ctzll(events);
            carriage_returns_ = crs_before + uint64_t(__builtin_popcountll(bits_below(bits.carriage_returns, k)));
            if (block[k] == line_feed)
                end_line(at + uint64_t(k));
            else
                byte(block[k], at + uint64_t(k));
        }
        carriage_returns_ = crs_before + uint64_t(__builtin_popcountll(bits.carriage_returns));
    }
}

// The first offset from which a window reaches line_feed, the end of the
// line chosen; past range.to when none does.  Mostly a window from the
// start of the range holds it, which one test tells.
PER_LINE uint64_t LinePass::threshold(const PickRange& range, uint64_t line_feed) const
{
    uint64_t chars_through = line_feed + 1 - carriage_returns_;
    if (window_holds(uint32_t(line_feed + 1 - range.from), uint32_t(chars_through - range.chars_before_from)))
        return range.from;
    return threshold_within(range, line_feed);
}

// Only the last window_bytes bytes can reach: walks back from the end.
__attribute__((noinline)) uint64_t LinePass::threshold_within(const PickRange& range, uint64_t line_feed) const
{
    uint32_t bytes = 0;
    uint32_t chars = 0;
    uint64_t first = range.to + 1;
    for (uint64_t x = line_feed; x >= range.from && x + window_bytes > line_feed; --x) {
        ++bytes;
        chars += at(x) != carriage_return;
        if (!window_holds(bytes, chars))
            break;
        first = x;
        if (x == 0)
            break;
    }
    return first;
}

// An offset at or below the one draw value m lands on: the draw's scaling
// gives the floor of m x length / 1e6, or one less where that is whole.
// Past every offset for the values above a million, counted apart.
static uint64_t offset_at_most(uint32_t m, uint32_t length)
{
    uint64_t floor = uint64_t(m) * length / one_million;
    return m > one_million ? no_cut : floor == 0 ? 0 : floor - 1;
}

// Most lines in a large file have no value of their own: where the next
// value uncounted lands tells them without a division by the length.
PER_LINE void LinePass::count_values(LineValues& values, uint64_t from, uint64_t to)
{
    uint32_t length = file_.data_length;
    // A line whose picks start where the line before it starts takes its
    // values on from where that line's stop.
    bool goes_on = from != 0 && from - 1 == last_to_;
    values.first = goes_on ? last_end_value_ : from == 0 ? 0 : values_at_or_below(from - 1, length);
    if (!goes_on || to >= next_offset_) {
        last_end_value_ = values_at_or_below(to, length);
        next_offset_ = offset_at_most(last_end_value_, length);
    }
    values.end = last_end_value_;
    last_to_ = to;
    if (to >= next_high_offset_)
        count_high_values(values, from, to);
}

// The values above a million, few and far between.
__attribute__((noinline)) void LinePass::count_high_values(LineValues& values, uint64_t from, uint64_t to)
{
    auto& high = file_.high_values;
    while (next_high_ < high.size() && high[next_high_].offset < from)
        ++next_high_;
    // A line with a value keeps its record: the next.
    for (size_t h = next_high_; h < high.size() && high[h].offset <= to; ++h) {
        high[h].line = int(file_.lines.size());
        ++values.high;
    }
    update_next_high_offset();
}

void LinePass::update_next_high_offset()
{
    auto& high = file_.high_values;
    next_high_offset_ = next_high_ < high.size() ? high[next_high_].offset : no_cut;
}

// The record of a line, packed in one go.
static CheckedLine record(uint32_t number, uint32_t length, Why why, const LineValues& values, uint8_t remarks)
{
    return {0, number, length, values.first, uint32_t(why), remarks, values.end, values.high};
}

// Numbers the line that ends at 'end' and keeps its record, and names it
// among the lines of its kind; a line never shown is named by why, and in
// a long file that is all that is kept of it.
PER_LINE void LinePass::keep(uint32_t length, Why why, const LineValues& values, uint64_t end)
{
    uint32_t number = file_.line_count++;
    if (outcome_of(why) != Outcome::never) {
        uint8_t on_dos = remarks(length, end);
        file_.lines.push_back(record(number, length, why, values, on_dos));
        if (why != Why::none || on_dos != 0)
            name_drawn(number, why, on_dos);
    } else {
        file_.by_why[int(why)].add(number);
        if (number < never_kept_below_)
            file_.lines.push_back(record(number, length, why, values, 0));
    }
}

// A line drawn that ends the run or shows differently on DOS: few lines.
__attribute__((noinline)) void LinePass::name_drawn(uint32_t number, Why why, uint8_t remarks)
{
    if (why != Why::none)
        file_.by_why[int(why)].add(number);
    for (unsigned bits = remarks; bits != 0; bits &= bits - 1)
        file_.remarked[__builtin_ctz(bits)].add(number);
}

// Why the line is never shown or ends the run, or Why::none; counts the
// values that land on it on the way.
PER_LINE Why LinePass::verdict(uint32_t length, uint64_t line_feed, LineValues& values)
{
    if (file_.line_count == 0)
        return Why::first_line;
    if (line_.cut != no_cut)   // a NUL or a Ctrl-Z
        return line_.nul ? Why::holds_nul : Why::holds_ctrl_z;
    if (length == 0)
        return Why::empty;
    if (length > uint32_t(window_size - 2))
        return Why::over_160;
    uint64_t first = threshold(before_, line_feed);
    if (first > before_.to)
        return Why::carriage_returns;
    count_values(values, first, before_.to);
    if (values.count() == 0)
        return Why::no_value_lands;
    if (length > uint32_t(longest_fortune))
        return Why::over_80;
    return Why::none;
}

// What shows differently on DOS of a line that can be drawn: out of the
// scan, as few lines are.
__attribute__((noinline)) uint8_t LinePass::remarks(uint32_t length, uint64_t line_feed) const
{
    uint8_t remarks = line_.remarks;
    if (line_feed == line_.start || at(line_feed - 1) != carriage_return)
        remarks |= remark_bare_lf;
    if (length == uint32_t(longest_fortune))
        remarks |= remark_80th;
    uint64_t last = line_feed;   // the last character, carriage returns dropped
    while (last > line_.start && at(last - 1) == carriage_return && line_feed - last < uint64_t(window_bytes))
        --last;
    if (last > line_.start && (at(last - 1) == ' ' || at(last - 1) == '\t'))
        remarks |= remark_trailing;
    return remarks;
}

PER_LINE void LinePass::end_line(uint64_t line_feed)
{
    if (!priming_) {
        uint32_t length = uint32_t(line_feed - line_.start - (carriage_returns_ - line_.carriage_returns));
        LineValues values;
        Why why = verdict(length, line_feed, values);
        keep(length, why, values, line_feed);
    }
    priming_ = false;

    // Picks from this line choose the next: from after its last NUL or
    // Ctrl-Z through its line feed.
    if (line_.cut == no_cut)
        before_ = {line_.start, line_feed, line_.start - line_.carriage_returns};
    else
        before_ = {line_.cut + 1, line_feed, line_.cut + 1 - line_.crs_before_cut};
    line_ = LineScan{};
    line_.start = line_feed + 1;
    line_.carriage_returns = carriage_returns_;
}

// A last line without a line feed is never shown; a lone Ctrl-Z, DOS's
// mark of the end of a file, is no line.
void LinePass::end_file()
{
    uint64_t size = file_.size;
    if (line_.start >= size || (size - line_.start == 1 && line_.ctrl_z))
        return;
    uint32_t length = uint32_t(size - line_.start - (carriage_returns_ - line_.carriage_returns));
    keep(length, file_.line_count == 0 ? Why::first_line : Why::no_line_end, LineValues{}, size);
}

bool LinePass::run(int fd)
{
    uint64_t at = bytes_.first;
    // The bytes the length said when the file was opened, as the program
    // reads them: more that come in later are not read, and a file whose
    // length reads as 0 (as many under /proc do) holds no line.
    uint64_t end = bytes_.end == no_cut ? file_.size : bytes_.end;
    uint8_t* chunk = buffer_.data() + window_bytes;
    while (at < end) {
        ssize_t got = pread(fd, chunk, size_t(std::min<uint64_t>(chunk_bytes, end - at)), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        buffer_start_ = at - window_bytes;
        scan(chunk, size_t(got), at);
        at += uint64_t(got);
        // Keep the last bytes for the windows that reach back into them.
        std::memmove(buffer_.data(), buffer_.data() + got, window_bytes);
    }
    if (at != end) {
        errno = EIO;   // the file was cut short while it was read
        return false;
    }
    if (bytes_.end == no_cut)
        end_file();
    return true;
}

// The values above a million whose offsets lie in the file.
static std::vector<HighValue> high_values_in(const CheckedFile& file)
{
    std::vector<HighValue> high;
    for (uint32_t m = one_million + 1; m <= largest_millionths; ++m) {
        uint32_t offset = scale_offset(m, file.data_length);
        if (offset < file.size)
            high.push_back({m, offset, -1});
    }
    std::sort(high.begin(), high.end(), [](const HighValue& a, const HighValue& b) { return a.offset < b.offset; });
    return high;
}

bool two_cores()
{
    static const bool two = [] {
        cpu_set_t cores;
        return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 2;
    }();
    return two;
}

// Room for the records of the lines in so many bytes, to begin with.
static size_t records_for(uint64_t bytes, Records records)
{
    // Each line drawn has a draw value of its own.
    size_t most_lines = size_t(bytes / 32) + 1;
    if (records == Records::lines_drawn)
        most_lines = std::min(most_lines, size_t(draw_value_count) + short_file_lines);
    return most_lines;
}

// A large file is read in two parts at once, one on each core.  The second
// starts after the first line end from the middle on, and the first goes on
// through the line end after that: each line is judged by one part, which
// has read the line before it whole.  False when no two line ends lie near
// the middle: such a file is read in one part.
constexpr uint64_t cut_probe_bytes = uint64_t(1) << 20;

static bool find_cut(int fd, uint64_t size, PassBytes& first, PassBytes& second)
{
    uint8_t probe[1 << 16];
    uint64_t line_ends[2];
    int found = 0;
    uint64_t middle = size / 2;
    for (uint64_t at = middle; found < 2 && at < size && at - middle < cut_probe_bytes;) {
        ssize_t got = pread(fd, probe, sizeof probe, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        const uint8_t* end = probe + got;
        for (const uint8_t* p = probe; found < 2; ++p) {
            p = static_cast<const uint8_t*>(std::memchr(p, line_feed, size_t(end - p)));
            if (p == nullptr)
                break;
            line_ends[found++] = at + uint64_t(p - probe);
        }
        at += uint64_t(got);
    }
    if (found < 2)
        return false;
    first = {0, line_ends[1] + 1};
    second = {line_ends[0] + 1, no_cut};
    return true;
}

// Puts the second part, whose lines are numbered from 1, after the first.
// Its records of lines never shown past a short file's are dropped: it kept
// them while it could not tell their numbers, among its first lines only.
// The others are copied in two halves at once.
static void append_part(CheckedFile& file, const CheckedFile& part, Records records)
{
    uint32_t after = file.line_count - 1;
    uint32_t kept_below = never_kept_below(records);
    size_t first_lines = 0;
    for (; first_lines < part.lines.size() && part.lines[first_lines].line < short_file_lines; ++first_lines) {
        CheckedLine line = part.lines[first_lines];
        line.line += after;
        if (line.outcome() != Outcome::never || line.line < kept_below)
            file.lines.push_back(line);
    }
    CheckedLine* to = file.lines.grow(part.lines.size() - first_lines);
    in_halves(first_lines, part.lines.size(), walk_halves_from, [&](size_t first, size_t end, int) {
        for (size_t i = first; i < end; ++i) {
            CheckedLine& line = to[i - first_lines];
            line = part.lines[i];
            line.line += after;
        }
    });
    for (int why = 0; why < why_kinds; ++why)
        file.by_why[why].append(part.by_why[why], after);
    for (int remark = 0; remark < remark_kinds; ++remark)
        file.remarked[remark].append(part.remarked[remark], after);
    file.line_count += part.line_count - 1;
}

static bool read_in_two_parts(int fd, CheckedFile& file, Records records, PassBytes first, PassBytes second)
{
    // The values above a million land in the file's last two bytes, where
    // no window holds a line after a line end, or, in a file of nearly
    // 4 GiB, wrap round to its first few hundred kilobytes: no line of the
    // second part has one.
    CheckedFile part;
    part.size = file.size;
    part.data_length = file.data_length;
    part.line_count = 1;   // numbered on after the first part's lines
    part.lines.reserve(records_for(file.size - second.first, records));
    bool second_read = false;
    int second_error = 0;
    Beside reader([&] {
        second_read = LinePass(part, records, second).run(fd);
        second_error = errno;
    });
    bool first_read = LinePass(file, records, first).run(fd);
    int first_error = errno;
    reader.join();
    if (!first_read || !second_read) {
        errno = first_read ? second_error : first_error;
        return false;
    }
    append_part(file, part, records);
    return true;
}

bool check_lines(const char* path, CheckedFile& file, Records records, uint64_t two_parts_from)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > UINT32_MAX) {
        int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? EFBIG : EINVAL;
        close(fd);
        errno = error;
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.name = path;
    file.size = uint64_t(info.st_size);
    file.data_length = uint32_t(file.size - 2);
    file.high_values = high_values_in(file);
    file.lines.reserve(records_for(file.size, records));
    PassBytes first = {0, no_cut}, second;
    bool read_whole = file.size >= two_parts_from && two_cores() && find_cut(fd, file.size, first, second)
        ? read_in_two_parts(fd, file, records, first, second)
        : LinePass(file, records, first).run(fd);
    int error = errno;
    close(fd);
    errno = error;
    return read_whole;
}
