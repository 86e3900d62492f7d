// The lines of a sayings file and the draw values that show each, in one
// pass over the file.  A pick at an offset in one line chooses the next, and
// shows it when the window at the offset holds it whole: the later the
// offset, the less the window spans, so the offsets that show a line are
// those of the line before it from a threshold on, which the picker's own
// rule (window_holds) sets.  The draw values that land on those offsets are
// counted by the draw's own scaling (scale_offset).
#include "platform/host/check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "picker/picker.h"
#include "picker/window.h"

constexpr uint64_t no_cut = uint64_t(-1);
constexpr size_t chunk_bytes = size_t(1) << 20;
constexpr uintptr_t large_page = uintptr_t(1) << 21;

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
    uint32_t line_crs = 0;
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

class LinePass {
public:
    LinePass(CheckedFile& file, Records records) : file_(file), records_(records), buffer_(window_bytes + chunk_bytes) {}
    bool run(int fd);

private:
    void scan(const uint8_t* chunk, size_t length, uint64_t at);
    void byte(uint8_t b, uint64_t at);
    void end_line(uint64_t at);
    void end_file();
    uint64_t threshold(const PickRange& range, uint64_t line_feed) const;
    Why verdict(CheckedLine& line, const LineScan& scan, uint64_t line_feed);
    void count_values(CheckedLine& line, uint64_t from, uint64_t to);
    void keep(CheckedLine& line);
    uint8_t at(uint64_t offset) const { return buffer_[size_t(offset - buffer_start_)]; }

    CheckedFile& file_;
    Records records_;
    LargeVector<uint8_t> buffer_;
    uint64_t buffer_start_ = 0;       // the file offset of buffer_[0]
    uint64_t carriage_returns_ = 0;   // before the byte being read
    LineScan line_;
    PickRange before_ = {0, 0, 0};    // in the line before the one being read
    size_t next_high_ = 0;
    uint64_t last_to_ = no_cut;       // the last pick counted, and the values up to it
    uint32_t last_end_value_ = 0;
};

void LinePass::byte(uint8_t b, uint64_t at)
{
    switch (b) {
    case carriage_return:
        ++carriage_returns_;
        ++line_.line_crs;
        return;
    case line_feed:
        end_line(at);
        return;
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

// Sixteen bytes of the file side by side.  The flags of the bytes are
// read back as two words, the first byte in the lowest bits.
typedef uint8_t Bytes __attribute__((vector_size(16)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// All ones for each byte that needs a look: one below a blank, from 7Fh,
// or a $; the others pass unseen.
static Bytes to_look_at(Bytes b)
{
    return Bytes((b < 0x20) | (b >= 0x7F) | (b == '$'));
}

// Reads a chunk, sixteen bytes at a time: only the flagged bytes are taken
// one by one, in order.  The last block is padded with blanks.
void LinePass::scan(const uint8_t* chunk, size_t length, uint64_t at)
{
    constexpr uint64_t top_bits = 0x8080808080808080;
    for (size_t i = 0; i < length; i += sizeof(Bytes)) {
        Bytes block;
        if (length - i >= sizeof block) {
            std::memcpy(&block, chunk + i, sizeof block);
        } else {
            block = Bytes{} + ' ';
            std::memcpy(&block, chunk + i, length - i);
        }
        Bytes flags = to_look_at(block);
        uint64_t halves[2];
        std::memcpy(halves, &flags, sizeof halves);
        for (size_t half = 0; half < 2; ++half)
            for (uint64_t bits = halves[half] & top_bits; bits != 0; bits &= bits - 1) {
                size_t k = i + 8 * half + size_t(__builtin_ctzll(bits)) / 8;
                byte(chunk[k], at + k);
            }
    }
}

// The first offset from which a window reaches line_feed, the end of the
// line chosen; past range.to when none does.
uint64_t LinePass::threshold(const PickRange& range, uint64_t line_feed) const
{
    uint64_t chars_through = line_feed + 1 - carriage_returns_;
    if (window_holds(uint32_t(line_feed + 1 - range.from), uint32_t(chars_through - range.chars_before_from)))
        return range.from;
    // Only the last window_bytes bytes can reach: walk back from the end.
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

void LinePass::count_values(CheckedLine& line, uint64_t from, uint64_t to)
{
    uint32_t length = file_.data_length;
    // A line whose picks start where the line before it starts takes its
    // values on from where that line's stop.
    line.first_value = from == 0 ? 0 : from - 1 == last_to_ ? last_end_value_ : values_at_or_below(from - 1, length);
    line.end_value = values_at_or_below(to, length);
    last_to_ = to;
    last_end_value_ = line.end_value;

    auto& high = file_.high_values;
    while (next_high_ < high.size() && high[next_high_].offset < from)
        ++next_high_;
    // A line with a value keeps its record: the next.
    for (size_t h = next_high_; h < high.size() && high[h].offset <= to; ++h) {
        high[h].line = int(file_.lines.size());
        ++line.high_values;
    }
}

// Numbers the line and keeps its record; a line never shown is named by
// why, and in a long file that is all that is kept of it.
void LinePass::keep(CheckedLine& line)
{
    line.line = file_.line_count++;
    bool never = line.outcome() == Outcome::never;
    if (never)
        file_.never[int(line.why())].add(line.line);
    if (!never || records_ == Records::every_line || line.line < short_file_lines)
        file_.lines.push_back(line);
}

// Why the line is never shown or ends the run, or Why::none; counts the
// values that land on it on the way.
Why LinePass::verdict(CheckedLine& line, const LineScan& scan, uint64_t line_feed)
{
    if (file_.line_count == 0)
        return Why::first_line;
    if (scan.nul)
        return Why::holds_nul;
    if (scan.ctrl_z)
        return Why::holds_ctrl_z;
    if (line.length == 0)
        return Why::empty;
    if (line.length > uint32_t(window_size - 2))
        return Why::over_160;
    uint64_t first = threshold(before_, line_feed);
    if (first > before_.to)
        return Why::carriage_returns;
    count_values(line, first, before_.to);
    if (line.values() == 0)
        return Why::no_value_lands;
    if (line.length > uint32_t(longest_fortune))
        return Why::over_80;
    return Why::none;
}

void LinePass::end_line(uint64_t line_feed)
{
    CheckedLine line = {};
    line.length = uint32_t(line_feed - line_.start - line_.line_crs);
    line.remarks = line_.remarks;
    if (line_feed == line_.start || at(line_feed - 1) != carriage_return)
        line.remarks |= remark_bare_lf;
    if (line.length == uint32_t(longest_fortune))
        line.remarks |= remark_80th;
    uint64_t last = line_feed;   // the last character, carriage returns dropped
    while (last > line_.start && at(last - 1) == carriage_return && line_feed - last < uint64_t(window_bytes))
        --last;
    if (last > line_.start && (at(last - 1) == ' ' || at(last - 1) == '\t'))
        line.remarks |= remark_trailing;
    if (line.length == 0)
        line.remarks = 0;
    line.set_why(verdict(line, line_, line_feed));
    keep(line);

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
    CheckedLine line = {};
    line.length = uint32_t(size - line_.start - line_.line_crs);
    line.set_why(file_.line_count == 0 ? Why::first_line : Why::no_line_end);
    keep(line);
}

bool LinePass::run(int fd)
{
    uint64_t at = 0;
    uint8_t* chunk = buffer_.data() + window_bytes;
    for (;;) {
        ssize_t got = read(fd, chunk, chunk_bytes);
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
    if (at != file_.size) {
        errno = EIO;   // the file changed while it was read
        return false;
    }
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

// A megabyte or more: smaller blocks come from the heap.
static bool is_large(size_t bytes)
{
    return bytes >= large_page / 2;
}

static size_t whole_large_pages(size_t bytes)
{
    return (bytes + large_page - 1) & ~(large_page - 1);
}

// Maps whole large pages on a boundary of one: a large page more, less the
// ends off the boundary.
void* allocate_large(size_t bytes)
{
    if (!is_large(bytes))
        return std::malloc(bytes);
    size_t length = whole_large_pages(bytes);
    void* mapped = mmap(nullptr, length + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    uintptr_t start = whole_large_pages(uintptr_t(mapped));
    size_t before = start - uintptr_t(mapped);
    if (before > 0)
        munmap(mapped, before);
    munmap(reinterpret_cast<void*>(start + length), large_page - before);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

// A large block grows by remapping its pages, never by copying them.
void* resize_large(void* block, size_t bytes, size_t new_bytes)
{
    if (block == nullptr || !is_large(bytes)) {
        void* grown = allocate_large(new_bytes);
        if (grown != nullptr && block != nullptr) {
            std::memcpy(grown, block, bytes);
            free_large(block, bytes);
        }
        return grown;
    }
    void* grown = mremap(block, whole_large_pages(bytes), whole_large_pages(new_bytes), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED)
        return nullptr;
    madvise(grown, whole_large_pages(new_bytes), MADV_HUGEPAGE);
    return grown;
}

void free_large(void* block, size_t bytes)
{
    if (!is_large(bytes))
        std::free(block);
    else
        munmap(block, whole_large_pages(bytes));
}

void CheckedLines::reserve(size_t count)
{
    if (count <= capacity_)
        return;
    void* grown = resize_large(lines_, capacity_ * sizeof(CheckedLine), count * sizeof(CheckedLine));
    if (grown == nullptr)
        throw std::bad_alloc();
    lines_ = static_cast<CheckedLine*>(grown);
    capacity_ = count;
}

CheckedLines::~CheckedLines()
{
    free_large(lines_, capacity_ * sizeof(CheckedLine));
}

bool check_lines(const char* path, CheckedFile& file, Records records)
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
    // Each line drawn has a draw value of its own.
    size_t most_lines = size_t(file.size / 32) + 1;
    if (records == Records::lines_drawn)
        most_lines = std::min(most_lines, size_t(draw_value_count) + short_file_lines);
    file.lines.reserve(most_lines);
    bool read_whole = LinePass(file, records).run(fd);
    int error = errno;
    close(fd);
    errno = error;
    return read_whole;
}
