// A line's chance per run.  Each draw with fresh readings is taken as one
// draw from all the readings alike.  The pick loop draws until a pick shows
// a line or meets a line too long; after 64 draws that show nothing it takes
// the pick its search found, the first after a missed pick, in the order of
// the draw values, that would end the loop, going round to the start.  So
// line L comes up with p(L) (1 - q^64) / (1 - q) + q^64 f(L): p(L) the share
// of the readings whose draw shows L, q the share that shows nothing, and
// f(L) the share of the missing readings whose next line ending the loop is
// L.  Repeats of a draw with unchanged readings only repeat its miss.
#include <algorithm>
#include <cmath>

#include "platform/host/check.h"

constexpr int draws_before_taking = 64;

// The draw values up to a million that end the loop on a line: a stretch,
// in the order of the lines, as the values rise with the offsets.
static bool ends_loop(const CheckedLine& line)
{
    return line.values() > 0 && line.end_value > line.first_value;
}

// The draw values above a million whose offsets lie in the file and show a
// line, in the order of the values: after the stretches of the lines.
static std::vector<HighValue> high_endings(const CheckedFile& file)
{
    std::vector<HighValue> high;
    for (const HighValue& value : file.high_values)
        if (value.line >= 0)
            high.push_back(value);
    std::sort(high.begin(), high.end(), [](const HighValue& a, const HighValue& b) { return a.value < b.value; });
    return high;
}

// The readings whose draws show or end the run on a line.  The values above
// a million are in the order of their offsets, as the lines are: 'high'
// walks along them as the lines are taken in order, from any line.
static uint64_t readings_of(const CheckedFile& file, const DrawWeights& weights, size_t index, size_t& high)
{
    const CheckedLine& line = file.lines[index];
    uint64_t readings = line.values() > 0 ? weights.of(line.first_value, line.end_value - line.first_value) : 0;
    const auto& values = file.high_values;
    for (; high < values.size() && (values[high].line < 0 || size_t(values[high].line) <= index); ++high)
        if (values[high].line == int(index))
            readings += weights.of(values[high].value, 1);
    return readings;
}

// Where the last stretch of a line before record 'end' ends, or 0 when no
// line before it has one.
static uint32_t stretch_end_before(const CheckedFile& file, size_t end)
{
    for (size_t i = end; i-- > 0;)
        if (ends_loop(file.lines[i]))
            return file.lines[i].end_value;
    return 0;
}

// What the search credits to the stretches: the missing readings before
// each, since the one before it; those after the last go round to the
// first.  Lines are walked in order, then the values above a million.
class SearchShares {
public:
    // From the first stretch, or from the one after the stretch that ends at
    // 'after'; 'last_end' is where the last of all ends (so past 0: not
    // every value is missing).
    SearchShares(uint32_t last_end, uint32_t after = 0)
        : weights_(draw_weights()), wrapped_(weights_.between(last_end, draw_value_count)), after_(after),
          first_stretch_(after == 0)
    {
    }

    // The missing readings the search hands to the stretch first to end.
    uint64_t found(uint32_t first, uint32_t end)
    {
        uint64_t found = weights_.between(after_, first);
        if (first_stretch_)
            found += wrapped_;
        first_stretch_ = false;
        after_ = end;
        return found;
    }

private:
    const DrawWeights& weights_;
    uint64_t wrapped_;
    uint32_t after_;
    bool first_stretch_;
};

// A line's chance from its readings, which it holds: its own draws, taken
// up to 64 times, then the search's pick.  The values above a million come
// after all the lines in the search's order, so their credits are worked
// out first, and added to their lines as the lines are taken in order.
class Chances {
public:
    // Taking the records in order from record 'first'.
    Chances(const CheckedFile& file, const std::vector<HighValue>& high, double q, uint64_t missing, size_t first)
        : redraws_(q < 1 ? (1 - std::pow(q, draws_before_taking)) / (1 - q) : draws_before_taking),
          taken_(std::pow(q, draws_before_taking)), missing_(missing),
          lines_end_(stretch_end_before(file, file.lines.size())),
          last_end_(high.empty() ? lines_end_ : high.back().value + 1),
          lines_(last_end_, stretch_end_before(file, first))
    {
        SearchShares after_lines(last_end_, lines_end_);
        for (const HighValue& value : high)
            if (missing > 0)
                credits_.push_back({size_t(value.line), credit(after_lines.found(value.value, value.value + 1))});
        std::stable_sort(credits_.begin(), credits_.end(),
            [](const HighCredit& a, const HighCredit& b) { return a.record < b.record; });
        while (next_credit_ < credits_.size() && credits_[next_credit_].record < first)
            ++next_credit_;
    }

    // Line 'record' of the file, the records taken in order.
    double of(const CheckedLine& line, size_t record)
    {
        double chance = line.chance / double(all_readings) * redraws_;
        if (missing_ > 0 && ends_loop(line))
            chance += credit(lines_.found(line.first_value, line.end_value));
        for (; next_credit_ < credits_.size() && credits_[next_credit_].record == record; ++next_credit_)
            chance += credits_[next_credit_].credit;
        return chance;
    }

private:
    struct HighCredit {
        size_t record;
        double credit;
    };
    double credit(uint64_t found) const { return taken_ * double(found) / double(missing_); }

    double redraws_;
    double taken_;
    uint64_t missing_;
    uint32_t lines_end_;   // where the last stretch of a line ends
    uint32_t last_end_;    // where the last of all ends
    SearchShares lines_;
    std::vector<HighCredit> credits_;   // by record, each record's in the order of the values
    size_t next_credit_ = 0;
};

// How the chances of the lines shown spread about a fair share: the
// distance and the histogram of a stretch of the records, in one walk.
// Most lines fall in the same few bins, and a count added to in memory line
// after line waits each time for the store before: the lines are counted
// in turn into four histograms, added up at the end.
struct Spread {
    static constexpr int histograms = 4;
    double distance = 0;
    size_t bins[histograms][share_bins] = {};
    int used = 1;

    // Summed in locals: the fields, and the summary's, would go through
    // memory on every line.
    void add(const CheckedFile& file, const Summary& summary, size_t first, size_t end)
    {
        const Summary figures = summary;
        double fair = 1.0 / figures.shown;
        double sum = 0;
        int most_bins = 1;
        int turn = 0;
        for (size_t i = first; i < end; ++i) {
            const CheckedLine& line = file.lines[i];
            if (line.outcome() != Outcome::shown)
                continue;
            sum += std::fabs(line.chance / figures.shown_chance - fair) / 2;
            int bin = std::min(int(fair_shares(figures, line) / share_bin_width), share_bins - 1);
            ++bins[turn][bin];
            turn = (turn + 1) % histograms;
            most_bins = std::max(most_bins, bin + 1);
        }
        distance = sum;
        used = most_bins;
    }
};

static void add_spread(const CheckedFile& file, Summary& summary, size_t halves_from)
{
    Spread halves[2];
    in_halves(0, file.lines.size(), halves_from,
              [&](size_t first, size_t end, int half) { halves[half].add(file, summary, first, end); });
    summary.distance = halves[0].distance + halves[1].distance;
    for (const Spread& half : halves) {
        for (int bin = 0; bin < share_bins; ++bin)
            for (int h = 0; h < Spread::histograms; ++h)
                summary.histogram.bins[size_t(bin)] += half.bins[h][bin];
        summary.histogram.used = std::max(summary.histogram.used, half.used);
    }
}

// The lines that end the run, and the lines shown with the most and least
// likely of them, as the chances are taken in order.
struct Tally {
    uint32_t shown = 0;
    uint32_t ends_run = 0;
    double shown_chance = 0;
    double ends_run_chance = 0;
    int most = -1;
    int least = -1;
    double most_chance = 0;
    double least_chance = 0;

    void add(const CheckedLine& line, size_t record)
    {
        if (line.outcome() == Outcome::ends_run) {
            ++ends_run;
            ends_run_chance += line.chance;
        } else if (line.outcome() == Outcome::shown) {
            ++shown;
            shown_chance += line.chance;
            if (most < 0 || line.chance > most_chance) {
                most = int(record);
                most_chance = line.chance;
            }
            if (least < 0 || line.chance < least_chance) {
                least = int(record);
                least_chance = line.chance;
            }
        }
    }

    // The lines after these: of lines as likely, the first stays.
    void add(const Tally& later)
    {
        shown += later.shown;
        ends_run += later.ends_run;
        shown_chance += later.shown_chance;
        ends_run_chance += later.ends_run_chance;
        if (later.most >= 0 && (most < 0 || later.most_chance > most_chance)) {
            most = later.most;
            most_chance = later.most_chance;
        }
        if (later.least >= 0 && (least < 0 || later.least_chance < least_chance)) {
            least = later.least;
            least_chance = later.least_chance;
        }
    }
};

Summary run_chances(CheckedFile& file, size_t halves_from)
{
    const DrawWeights& weights = draw_weights();
    // Each line holds its readings until its chance replaces them: fewer
    // than 2^32, a double keeps them exactly, and none at all is a chance of 0.
    uint64_t ending_half[2] = {};
    in_halves(0, file.lines.size(), halves_from, [&](size_t first, size_t end, int half) {
        size_t walk = 0;
        uint64_t ending = 0;
        for (size_t i = first; i < end; ++i) {
            uint64_t readings = readings_of(file, weights, i, walk);
            file.lines[i].chance = double(readings);
            ending += readings;
        }
        ending_half[half] = ending;
    });
    uint64_t ending_readings = ending_half[0] + ending_half[1];
    Summary summary;
    double q = double(all_readings - ending_readings) / double(all_readings);
    summary.miss_chance = q;
    // When no reading ends the loop, no line is ever shown: every chance stays 0.
    std::vector<HighValue> high = high_endings(file);
    Tally halves[2];
    in_halves(0, file.lines.size(), halves_from, [&](size_t first, size_t end, int half) {
        Chances chances(file, high, q, all_readings - ending_readings, first);
        Tally tally;   // in registers, not through memory line after line
        for (size_t i = first; i < end; ++i) {
            CheckedLine& line = file.lines[i];
            if (ending_readings > 0)
                line.chance = chances.of(line, i);
            tally.add(line, i);
        }
        halves[half] = tally;
    });
    Tally& tally = halves[0];
    tally.add(halves[1]);
    summary.shown = tally.shown;
    summary.ends_run = tally.ends_run;
    summary.shown_chance = tally.shown_chance;
    summary.ends_run_chance = tally.ends_run_chance;
    summary.most = tally.most;
    summary.least = tally.least;
    // The lines never shown may have no record.
    summary.lines = file.line_count;
    summary.never = file.line_count - summary.shown - summary.ends_run;
    if (summary.shown > 0) {
        summary.ratio = tally.most_chance / tally.least_chance;
        add_spread(file, summary, halves_from);
    }
    return summary;
}

double fair_shares(const Summary& summary, const CheckedLine& line)
{
    return summary.shown_chance > 0 ? line.chance * summary.shown / summary.shown_chance : 0;
}

int check_status(const CheckedFile& file, const Summary& summary)
{
    if (summary.shown == 0)
        return 3;
    // Only the lines after the first count: it is never shown.
    uint32_t first_not_shown = file.lines[0].outcome() != Outcome::shown;
    return summary.never + summary.ends_run > first_not_shown ? 1 : 0;
}
