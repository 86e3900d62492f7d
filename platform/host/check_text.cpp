// The check's report for people: a table of the lines, a summary with what
// to change, and a histogram of the shares of the lines shown.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/host/check.h"

// extremes_shown is how many lines are listed at each end of the likelihood order; histogram_width
// is the longest text bar in characters.
constexpr int extremes_shown = 10;
constexpr int histogram_width = 50;

// 1234567 as "1,234,567".
static std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right, so the positions still to come stay valid: "1234567" takes one
    // at 4, giving "1234,567", then one at 1.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

static std::string verdict(const CheckedLine& line)
{
    // Remarks are added only for lines that can be picked. Set bits are walked from the lowest, so
    // remarks 0b101 reads as remark_text(1), then "; ", then remark_text(4).
    std::string text = line.outcome() == Outcome::shown ? "shown"
                     : line.outcome() == Outcome::ends_run ? "ends the run: "
                     : "never shown: ";
    text += why_text(line.why());
    if (line.outcome() == Outcome::never || line.remarks == 0)
        return text;
    text += "; on DOS: ";
    const char* separator = "";
    for (int bit = 1; bit < 1 << remark_kinds; bit <<= 1)
        if (line.remarks & bit) {
            text += separator;
            text += remark_text(bit);
            separator = "; ";
        }
    return text;
}

static void add_row(std::string& out, const Summary& summary, const CheckedLine& line)
{
    // Line numbers are shown from 1. The widths match the columns of add_heading, and the chance
    // is printed as a percentage to four places.
    appendf(out, "%7zu %6u %9s %8.4f%% %6.2f  %s\n", size_t(line.line) + 1, line.length, grouped(line.values()).c_str(),
        100 * line.chance, fair_shares(summary, line), verdict(line).c_str());
}

static void add_heading(std::string& out)
{
    appendf(out, "   Line Length    Values   Chance   Fair  Verdict\n");
}

// The records of the lines shown, in order, as a selection walks them.
class ShownLines {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint32_t*;
    using reference = uint32_t;

    // From record 'at' on; at the end of the records, the end.
    ShownLines(const CheckedFile& file, size_t at) : file_(&file), at_(at) { skip_others(); }
    // Yields the record's index, not the record; two iterators are equal when they stand at the
    // same index.
    uint32_t operator*() const { return uint32_t(at_); }
    ShownLines& operator++()
    {
        ++at_;
        skip_others();
        return *this;
    }
    bool operator==(const ShownLines& other) const { return at_ == other.at_; }

private:
    void skip_others()
    {
        // Steps over every record whose line is not shown, so an iterator made at the size of the
        // records is the end.
        while (at_ < file_->lines.size() && file_->lines[at_].outcome() != Outcome::shown)
            ++at_;
    }

    const CheckedFile* file_;
    size_t at_;
};

// The most and least likely of the lines shown, most first.  Each of the
// two is one walk over the records that keeps the few so far in a heap,
// with no list of a million lines: the steps of a partial sort of such a
// list (in the GNU library the two make the same heap moves), so lines of
// equal chance are named in the same order as by one.
static std::vector<size_t> extremes(const CheckedFile& file, size_t shown)
{
    auto more_likely = [&](uint32_t a, uint32_t b) { return file.lines[a].chance > file.lines[b].chance; };
    ShownLines first(file, 0), end(file, file.lines.size());
    // With at most twice ten lines shown, all of them are sorted once, so no line can be listed
    // both as most and as least likely.
    if (shown <= 2 * size_t(extremes_shown)) {
        std::vector<uint32_t> all(first, end);
        std::sort(all.begin(), all.end(), more_likely);
        return std::vector<size_t>(all.begin(), all.end());
    }
    auto less_likely = [&](uint32_t a, uint32_t b) { return more_likely(b, a); };
    // least is ordered by less_likely, so it holds the ten least likely with the lowest first.
    // Appended in reverse, it carries on the descending order of most.
    std::vector<uint32_t> least(static_cast<size_t>(extremes_shown));
    std::vector<uint32_t> most(static_cast<size_t>(extremes_shown));
    auto pick_least = [&] { std::partial_sort_copy(first, end, least.begin(), least.end(), less_likely); };
    auto pick_most = [&] { std::partial_sort_copy(first, end, most.begin(), most.end(), more_likely); };
    // Many lines: the two walks at once.
    if (shown >= walk_halves_from && two_cores()) {
        Beside beside(pick_least);
        pick_most();
        beside.join();
    } else {
        pick_least();
        pick_most();
    }
    std::vector<size_t> most_first(most.begin(), most.end());
    most_first.insert(most_first.end(), least.rbegin(), least.rend());
    return most_first;
}

void LineSet::name(size_t line)
{
    // Only the first lines_named lines are kept for list(). Each line extends the last run when it
    // follows that run's end, so naming 5, 6, 7 and 10 gives the runs 5 to 7 and 10 to 10.
    if (first_.size() < lines_named)
        first_.push_back(line);
    if (!runs_.empty() && runs_.back().last + 1 == line)
        runs_.back().last = line;
    else
        runs_.push_back({line, line});
}

// The lines 'later' named are added one by one, as they were to it; the
// rest it only counted, and so would these: with its runs added they have
// at least as many (its first may join their last, but then they had one).
void LineSet::append(const LineSet& later, size_t after)
{
    // named counts the lines 'later' held one by one, so that only the lines it merely counted are
    // added: a count of 50 with runs covering 30 adds 20.
    size_t named = 0;
    for (const Run& run : later.runs_)
        for (size_t line = run.first; line <= run.last; ++line, ++named)
            add(line + after);
    count_ += later.count_ - named;
}

std::string LineSet::ranges() const
{
    std::string text;
    for (size_t k = 0; k < runs_.size(); ++k) {
        // At most lines_named runs are written, then ", ...". Each is shown from 1, and a run of
        // one line as a single number.
        if (k == lines_named) {
            text += ", ...";
            break;
        }
        text += (k ? ", " : "") + grouped(runs_[k].first + 1);
        if (runs_[k].last > runs_[k].first)
            text += " to " + grouped(runs_[k].last + 1);
    }
    return text;
}

std::string LineSet::list() const
{
    std::string text = count_ == 1 ? "line " : "lines ";
    for (size_t k = 0; k < first_.size(); ++k) {
        if (k > 0)
            text += k + 1 == count_ ? " and " : ", ";
        text += grouped(first_[k] + 1);
    }
    // Lines counted past the named ones are summed up as "and N more".
    if (count_ > lines_named)
        text += " and " + grouped(count_ - lines_named) + " more";
    return text;
}

// A long file: the lines not shown, by why, and the lines with remarks, by
// remark, as counts and ranges; then the most and least likely lines.
static void add_groups(std::string& out, const CheckedFile& file, const Summary& summary)
{
    appendf(out, "Lines by verdict and remark (--all lists every line):\n");
    // Never-shown reasons come first, then those that end the run; each reason appears only under
    // the outcome that outcome_of gives it.
    for (Outcome outcome : {Outcome::never, Outcome::ends_run})
        for (int why = 0; why < why_kinds; ++why) {
            const LineSet& lines = file.by_why[why];
            if (outcome_of(Why(why)) == outcome && !lines.empty())
                appendf(out, "  %s%s: %s %s: %s\n", outcome == Outcome::ends_run ? "ends the run: " : "never shown: ",
                    why_text(Why(why)), grouped(lines.size()).c_str(), lines.size() == 1 ? "line" : "lines",
                    lines.ranges().c_str());
        }
    // Remark kind k is bit 1 << k, the same bit that verdict tests.
    for (int kind = 0; kind < remark_kinds; ++kind)
        if (!file.remarked[kind].empty())
            appendf(out, "  on DOS, %s: %s lines: %s\n", remark_text(1 << kind), grouped(file.remarked[kind].size()).c_str(),
                file.remarked[kind].ranges().c_str());
    appendf(out, "\nThe %d most and least likely lines shown:\n", extremes_shown);
    add_heading(out);
    for (size_t i : extremes(file, summary.shown))
        add_row(out, summary, file.lines[i]);
}

static void add_table(std::string& out, const CheckedFile& file, const Summary& summary, bool all)
{
    // Every line gets a row when all is asked for or the file has no more than short_file_lines
    // lines; otherwise the grouped view is used.
    if (!all && file.line_count > short_file_lines) {
        add_groups(out, file, summary);
        return;
    }
    add_heading(out);
    for (const CheckedLine& line : file.lines)
        add_row(out, summary, line);
}

static void add_advice(std::string& out, const CheckedFile& file, const Summary& summary)
{
    struct Advice {
        Why why;
        const char* text;
    };
    // Each text has one %s for the list of lines of its reason, except the first-line text, whose
    // %s at its end gets an empty string.
    static const Advice advice[] = {
        {Why::first_line, "The first line is never shown: begin the file with a heading, or move the saying down.%s"},
        {Why::over_80, "Shorten %s to 80 characters: a pick of one ends the run with the long-line message."},
        {Why::over_160, "Shorten or split %s: over 160 characters a line is never shown."},
        {Why::holds_nul, "Take the NUL out of %s."},
        {Why::holds_ctrl_z, "Take the Ctrl-Z out of %s."},
        {Why::no_line_end, "End %s with a line end."},
        {Why::empty, "Empty %s: never shown; a pick that chooses one draws again."},
        {Why::carriage_returns, "Take the stray carriage returns out of the line before %s."},
        {Why::no_value_lands, "No draw value shows %s: the draw reaches about a million offsets; "
                              "split the file, or shorten the lines before them."},
    };
    appendf(out, "What to change:\n");
    bool any = false;
    for (const Advice& item : advice) {
        const LineSet& lines = file.by_why[int(item.why)];
        // The first-line advice is given only when that line has text and at least one more line
        // follows it.
        if (item.why == Why::first_line && (lines.empty() || file.lines[0].length == 0 || file.line_count < 2))
            continue;
        if (lines.empty())
            continue;
        out += "  - ";
        appendf(out, item.text, item.why == Why::first_line ? "" : lines.list().c_str());
        out += "\n";
        any = true;
    }
    // Any ratio of most to least likely above 1.1, with more than one line shown, brings the
    // advice to pad lines evenly.
    if (summary.shown > 1 && summary.ratio > 1.1) {
        appendf(out, "  - The draw favours the lines after long lines. Padding every line to the same\n"
                 "    length with carriage returns evens the chances and shows the same sayings:\n"
                 "    vatri --check FILE --fair COPY writes such a copy.\n");
        any = true;
    }
    if (any)
        return;
    // Reached only when nothing above gave advice.
    if (summary.shown == 0)   // no line, or the first alone
        appendf(out, "  No line can be shown: write a heading on the first line, then the sayings,\n"
                     "    one to a line, each with a line end.\n");
    else
        appendf(out, "  Nothing: every line after the first can be shown, about as often as any other.\n");
}

static void add_summary(std::string& out, const CheckedFile& file, const Summary& summary)
{
    appendf(out, "\nSummary of %s: %s bytes, %s lines\n", file.name.c_str(), grouped(file.size).c_str(),
        grouped(summary.lines).c_str());
    appendf(out, "  Lines shown: %s; never shown: %s; ending the run: %s\n", grouped(summary.shown).c_str(),
        grouped(summary.never).c_str(), grouped(summary.ends_run).c_str());
    appendf(out, "  Runs that end with \"File contains a string longer than 80 characters\": %.3f%%\n",
        100 * summary.ends_run_chance);
    appendf(out, "  Draws that show nothing and are drawn again: %.3f%%\n", 100 * summary.miss_chance);
    // The most and least likely lines are read only when some line is shown.
    if (summary.shown > 0) {
        const CheckedLine& most = file.lines[size_t(summary.most)];
        const CheckedLine& least = file.lines[size_t(summary.least)];
        appendf(out, "  Most likely: line %s, %.4f%% of runs (%.2f fair shares)\n", grouped(size_t(most.line) + 1).c_str(),
            100 * most.chance, fair_shares(summary, most));
        appendf(out, "  Least likely: line %s, %.4f%% of runs (%.2f fair shares)\n", grouped(size_t(least.line) + 1).c_str(),
            100 * least.chance, fair_shares(summary, least));
        appendf(out, "  Most to least likely: %.2f to 1\n", summary.ratio);
        appendf(out, "  Distance from an even draw over the lines shown (total variation): %.2f%%\n",
            100 * summary.distance);
    }
    out += "\n";
    add_advice(out, file, summary);
}

static void add_histogram(std::string& out, const Summary& summary)
{
    // With no line shown there is no fair share to scale by, so there is no histogram.
    if (summary.shown == 0)
        return;
    auto [bins, used] = summary.histogram;
    size_t fullest = *std::max_element(bins.begin(), bins.end());
    appendf(out, "\nShares of the lines shown, in fair shares (1 is 1/%s of the runs that show a line):\n",
        grouped(summary.shown).c_str());
    for (int bin = 0; bin < used; ++bin) {
        // Bars are scaled to the fullest bin and rounded: a bin of 30 against 120 gives
        // lround(12.5) = 13 characters, padded with spaces to 50 so the counts line up.
        int width = int(std::lround(double(bins[size_t(bin)]) * histogram_width / double(fullest)));
        // The last of share_bins bins is open-ended and so is labelled "and up".
        if (bin == share_bins - 1)
            appendf(out, "  %4.2f and up  ", bin * share_bin_width);
        else
            appendf(out, "  %4.2f-%4.2f    ", bin * share_bin_width, (bin + 1) * share_bin_width);
        appendf(out, "%s%s %s\n", std::string(size_t(width), '#').c_str(), std::string(size_t(histogram_width - width), ' ').c_str(),
            grouped(bins[size_t(bin)]).c_str());
    }
}

// The table or groups come first, then the summary and advice, then the histogram, all in one
// string.
std::string text_report(const CheckedFile& file, const Summary& summary, bool all)
{
    std::string out;
    add_table(out, file, summary, all);
    add_summary(out, file, summary);
    add_histogram(out, summary);
    return out;
}
