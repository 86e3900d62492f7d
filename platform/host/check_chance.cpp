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

// A stretch of draw values that ends the loop on one line.
struct Ending {
    uint32_t first;
    uint32_t end;
    int line;
};

// The stretches in the order of the draw values: up to a million, then the
// values above it that lie in the file.
static std::vector<Ending> endings_of(const CheckedFile& file)
{
    std::vector<Ending> endings;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const CheckedLine& line = file.lines[i];
        if (line.values > 0 && line.end_value > line.first_value)
            endings.push_back({line.first_value, line.end_value, int(i)});
    }
    std::vector<Ending> high;
    for (const HighValue& value : file.high_values)
        if (value.line >= 0)
            high.push_back({value.value, value.value + 1, value.line});
    std::sort(high.begin(), high.end(), [](const Ending& a, const Ending& b) { return a.first < b.first; });
    endings.insert(endings.end(), high.begin(), high.end());
    return endings;
}

// The missing readings before each stretch, since the one before it; those
// after the last go round to the first.
static std::vector<uint64_t> misses_found(const std::vector<Ending>& endings)
{
    const DrawWeights& weights = draw_weights();
    std::vector<uint64_t> found(endings.size());
    uint32_t after = 0;
    for (size_t i = 0; i < endings.size(); ++i) {
        found[i] = weights.below[endings[i].first] - weights.below[after];
        after = endings[i].end;
    }
    if (!endings.empty())
        found[0] += weights.below[draw_value_count] - weights.below[after];
    return found;
}

// The readings whose draws show each line.
static std::vector<uint64_t> readings_of(const CheckedFile& file)
{
    const DrawWeights& weights = draw_weights();
    std::vector<uint64_t> readings(file.lines.size());
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const CheckedLine& line = file.lines[i];
        if (line.values > 0)
            readings[i] = weights.of(line.first_value, line.end_value - line.first_value);
    }
    for (const HighValue& value : file.high_values)
        if (value.line >= 0)
            readings[size_t(value.line)] += weights.of(value.value, 1);
    return readings;
}

Summary run_chances(CheckedFile& file)
{
    Summary summary;
    std::vector<uint64_t> readings = readings_of(file);
    uint64_t ending_readings = 0;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        file.lines[i].chance = 0;
        ending_readings += readings[i];
    }
    std::vector<Ending> endings = endings_of(file);
    std::vector<uint64_t> found = misses_found(endings);
    double q = double(all_readings - ending_readings) / double(all_readings);
    summary.miss_chance = q;
    if (ending_readings > 0) {
        double redraws = q < 1 ? (1 - std::pow(q, draws_before_taking)) / (1 - q) : draws_before_taking;
        double taken = std::pow(q, draws_before_taking);
        uint64_t missing = all_readings - ending_readings;
        for (size_t i = 0; i < file.lines.size(); ++i)
            file.lines[i].chance = double(readings[i]) / double(all_readings) * redraws;
        for (size_t i = 0; i < endings.size() && missing > 0; ++i)
            file.lines[size_t(endings[i].line)].chance += taken * double(found[i]) / double(missing);
    }

    for (size_t i = 0; i < file.lines.size(); ++i) {
        const CheckedLine& line = file.lines[i];
        ++summary.lines;
        if (line.outcome == Outcome::ends_run) {
            ++summary.ends_run;
            summary.ends_run_chance += line.chance;
        } else if (line.outcome == Outcome::never) {
            ++summary.never;
        } else {
            ++summary.shown;
            summary.shown_chance += line.chance;
            if (summary.most < 0 || line.chance > file.lines[size_t(summary.most)].chance)
                summary.most = int(i);
            if (summary.least < 0 || line.chance < file.lines[size_t(summary.least)].chance)
                summary.least = int(i);
        }
    }
    if (summary.shown > 0) {
        summary.ratio = file.lines[size_t(summary.most)].chance / file.lines[size_t(summary.least)].chance;
        double fair = 1.0 / summary.shown;
        for (const CheckedLine& line : file.lines)
            if (line.outcome == Outcome::shown)
                summary.distance += std::fabs(line.chance / summary.shown_chance - fair) / 2;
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
    for (size_t i = 1; i < file.lines.size(); ++i)
        if (file.lines[i].outcome != Outcome::shown)
            return 1;
    return 0;
}
