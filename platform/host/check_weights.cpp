// How likely each draw value is.  A run at a moment taken at random sees
// every seed alike (the clock's seconds plus the motor count, modulo
// 65,536) and every value of each tick byte alike.  A tick byte b gives the
// same discard run as 256 - b, so the runs 0 and 128 come from one byte
// each and the others from two: 65,536 x 256 x 256 readings in all.
//
// After a seed the generator's outputs are fixed: with discard runs n1 and
// n2, the first kept output is call n1 + 2 and the second call n1 + n2 + 4.
// For each seed and n1 the second kept output ranges over calls n1 + 4 to
// n1 + 132, so their fine parts are counted once, in a window that slides
// along the calls, and added into the hundred and one values that share
// n1's coarse part: 8.5 million short additions instead of a billion.
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "picker/picker.h"
#include "platform/host/check.h"

// The generator's own source, compiled here as well, so that its two lines
// inline into the loop that runs it 17 million times: a call each was a
// third of the weights' time.  The same text gives the same draws, and the
// program itself still takes the generator from picker/random.cpp alone.
namespace inlined {
#include "picker/random.cpp"
}

constexpr int longest_run = 128;
constexpr int calls_per_seed = 2 * longest_run + 4;
constexpr int fine_values = 101;
constexpr uint32_t seed_count = 0x10000;

// Sixteen 16-bit counts side by side: one AVX2 register, or two SSE2 ones.
// The counts fit 16 bits (the largest is 6,104).
typedef uint16_t Counts __attribute__((vector_size(32)));
constexpr int lanes = 16;
// A row of the hundred and one fine parts, padded to whole vectors.
constexpr int row_vectors = (fine_values + lanes - 1) / lanes;
constexpr int row = row_vectors * lanes;

// Tick bytes that give discard run n.
static uint16_t bytes_of_run(int n)
{
    return n == 0 || n == longest_run ? 1 : 2;
}

// The counts of the fine parts of the calls in the window, kept in
// registers: a count changed in memory and then read whole as vectors
// would wait for the store each time.
struct FineCounts {
    Counts part[row_vectors];

    // The counts of the calls from first up to, not including, end: at the
    // start, where a hundred and twenty-nine calls are counted at once, one
    // by one in memory, and read whole after the one wait.
    FineCounts(const uint8_t* fine, int first, int end)
    {
        uint16_t count[row] = {};
        for (int call = first; call < end; ++call)
            ++count[fine[call]];
        __builtin_memcpy(part, count, sizeof part);
    }

    // Adds 'by' (1 or -1) to the count of fine part f.
    void add(int f, int by)
    {
#pragma GCC unroll 8
        for (int k = 0; k < row_vectors; ++k) {
            Counts lane_numbers;
            for (int i = 0; i < lanes; ++i)
                lane_numbers[i] = uint16_t(k * lanes + i);
            Counts lane_of_f = lane_numbers == Counts{} + uint16_t(f);   // all ones where it is f
            part[k] = by > 0 ? part[k] - lane_of_f : part[k] + lane_of_f;
        }
    }
};

// A seed's rows of the counts lie at random in 2 MB, out of the nearer
// caches, and adding the window into one waited on it: the rows a dozen
// runs ahead are fetched while it is added, as their coarse parts are drawn
// beforehand.  A row is 224 bytes, four or five cache lines.
constexpr int rows_ahead = 12;
constexpr size_t cache_line = 64;
// The calls whose coarse parts are used: the first kept output's, and
// those of the rows fetched ahead.
constexpr int coarse_calls = longest_run + 2 + rows_ahead;
static_assert(coarse_calls <= calls_per_seed);

// The generator's calls after one seed, as the draw cuts them.
struct SeedCalls {
    uint16_t coarse[coarse_calls + 1];
    uint8_t fine[calls_per_seed + 1];
};

// Runs the generator from several seeds side by side, each in turn in the
// one run state: each call waits on the one before it from its seed, but
// the seeds do not wait on each other.
constexpr int seeds_at_once = 8;

// The coarse and fine parts of each kept output, looked up rather than
// divided for each of the 17 million calls.
struct Parts {
    uint16_t coarse[0x8000];
    uint8_t fine[0x8000];
    Parts()
    {
        for (int kept = 0; kept < 0x8000; ++kept) {
            coarse[kept] = uint16_t(coarse_part(kept));
            fine[kept] = uint8_t(fine_part(kept));
        }
    }
};

static void draw_calls(RunState& run, uint32_t first, SeedCalls* calls, const Parts& parts)
{
    uint32_t state[seeds_at_once];
    for (int s = 0; s < seeds_at_once; ++s) {
        inlined::rng_seed(run, uint16_t(first + uint32_t(s)));
        state[s] = run.rng_state;
    }
    // Unrolled over the seeds, their states stay in registers, with no
    // count of the seeds to keep.
    for (int call = 1; call <= calls_per_seed; ++call)
#pragma GCC unroll 8
        for (int s = 0; s < seeds_at_once; ++s) {
            run.rng_state = state[s];
            int kept = inlined::rng_draw(run);
            state[s] = run.rng_state;
            if (call <= coarse_calls)
                calls[s].coarse[call] = parts.coarse[kept];
            calls[s].fine[call] = parts.fine[kept];
        }
}

constexpr size_t row_bytes = row * sizeof(uint16_t);

static void fetch_row(const uint16_t* first)
{
    const char* bytes = reinterpret_cast<const char*>(first);
    for (size_t at = 0; at < row_bytes; at += cache_line)
        __builtin_prefetch(bytes + at, 1);
    __builtin_prefetch(bytes + row_bytes - 1, 1);
}

// Adds the readings of one seed into count.  Each tick byte pair of runs
// n1 and n2 weighs bytes_of_run(n1) x bytes_of_run(n2): the window's counts
// are doubled, or quadrupled after a run of two bytes, and the one byte of
// each end of the window taken off again.
BUILT_FOR_AVX2_TOO
static void add_seed(const SeedCalls& calls, uint16_t* count)
{
    const uint8_t* fine = calls.fine;
    FineCounts window(fine, 4, longest_run + 5);
    for (int n1 = 0; n1 < rows_ahead; ++n1)
        fetch_row(&count[100 * calls.coarse[n1 + 2]]);
    for (int n1 = 0; n1 <= longest_run; ++n1) {
        fetch_row(&count[100 * calls.coarse[n1 + 2 + rows_ahead]]);
        uint16_t* value = &count[100 * calls.coarse[n1 + 2]];
        uint16_t times = bytes_of_run(n1);
#pragma GCC unroll 8
        for (int k = 0; k < row_vectors; ++k) {
            Counts sum;
            __builtin_memcpy(&sum, value + k * lanes, sizeof sum);
            sum += window.part[k] << times;
            __builtin_memcpy(value + k * lanes, &sum, sizeof sum);
        }
        value[fine[n1 + 4]] = uint16_t(value[fine[n1 + 4]] - times);
        value[fine[n1 + longest_run + 4]] = uint16_t(value[fine[n1 + longest_run + 4]] - times);
        if (n1 < longest_run) {
            window.add(fine[n1 + 4], -1);
            window.add(fine[n1 + longest_run + 5], 1);
        }
    }
}

// The seeds from first up to end, into count.
static void add_seeds(uint32_t first, uint32_t end, const Parts& parts, uint16_t* count)
{
    // Left unset: the generator keeps only its state, which rng_seed sets,
    // and pages of the rest are never touched.  A run state of its own,
    // which nothing else can reach, keeps that state in a register.
    std::unique_ptr<RunState> run(new RunState);
    SeedCalls calls[seeds_at_once];
    for (uint32_t seed = first; seed < end; seed += seeds_at_once) {
        draw_calls(*run, seed, calls, parts);
        for (uint32_t s = 0; s < seeds_at_once && seed + s < end; ++s)
            add_seed(calls[s], count);
    }
}

// Counts the readings of the seeds given it into counts of its own, with
// the table of parts it draws with.
class SeedCounter {
public:
    // The seeds from first up to end, into the counts of draw_value_count
    // values and the padding of a row.
    void add(uint32_t first, uint32_t end)
    {
        if (counts.empty()) {
            counts.assign(draw_value_count + row - fine_values, 0);
            parts_.reset(new Parts);
        }
        add_seeds(first, end, *parts_, counts.data());
    }

    LargeVector<uint16_t> counts;   // empty until a seed is added

private:
    std::unique_ptr<Parts> parts_;
};

LargeVector<uint16_t> readings_per_value(uint32_t seeds)
{
    SeedCounter counter;
    counter.add(0, seeds);
    counter.counts.resize(draw_value_count);
    return std::move(counter.counts);
}

DrawWeights summed_weights(const uint16_t* counts, CountFigures& figures)
{
    DrawWeights weights;
    weights.below.resize(draw_value_count + 1);
    uint64_t total = 0;
    uint64_t moment = 0;
    for (uint32_t m = 0; m < draw_value_count; ++m) {
        total += counts[m];
        moment += uint64_t(m) * counts[m];   // modulo 2^64
        weights.below[m + 1] = uint32_t(total);   // modulo 2^32
    }
    figures = {total, moment};
    return weights;
}

// The seeds are counted a chunk at a time by whichever of two threads is
// free: a helper started while the file is read, and the thread that needs
// the weights, which takes the chunks left once its own work is done.  On
// a large file the reading thread joins in near the end; on a small one at
// once, so the count has two threads either way.
constexpr uint32_t seeds_per_chunk = 512;   // about half a millisecond each
static_assert(seeds_per_chunk % seeds_at_once == 0 && seed_count % seeds_per_chunk == 0);

class Weighing {
public:
    // Loads the weights kept from an earlier run, or starts the helper;
    // true when they were loaded.  Called by one thread at a time: by
    // start_draw_weights before draw_weights, and by draw_weights under its
    // static's guard.  Memory that runs out here goes on to the caller.
    bool start()
    {
        if (!started_) {
            if (!load_cached_weights(loaded_))
                helper_.emplace(HelperCount{this});
            started_ = true;
        }
        return !helper_;
    }

    DrawWeights finish()
    {
        start();
        if (!helper_)
            return std::move(loaded_);
        count(own_counter_);
        helper_->join();
        LargeVector<uint16_t> counts = merged(std::move(own_counter_.counts), std::move(helper_counter_.counts));
        CountFigures figures;
        DrawWeights weights = summed_weights(counts.data(), figures);
        // The counts are freed there, once written, before the chances and
        // the report take arrays of their own: fewer pages at once, and
        // pages just freed are cheaper to hand out again than pages new to
        // the machine.
        save_cached_weights(std::move(counts), figures.moment);
        return weights;
    }

private:
    void count(SeedCounter& counter)
    {
        for (uint32_t first; (first = next_seed_.fetch_add(seeds_per_chunk)) < seed_count;)
            counter.add(first, first + seeds_per_chunk);
    }

    // The two threads' counts, either of which may have none, added.  Every
    // count fits 16 bits, the total's too.
    static LargeVector<uint16_t> merged(LargeVector<uint16_t> counts, LargeVector<uint16_t> more)
    {
        if (counts.empty())
            counts.swap(more);
        for (size_t m = 0; m < more.size(); ++m)
            counts[m] = uint16_t(counts[m] + more[m]);
        return counts;
    }

    struct HelperCount {
        Weighing* weighing;
        void operator()() const { weighing->count(weighing->helper_counter_); }
    };

    bool started_ = false;
    std::atomic<uint32_t> next_seed_{0};
    SeedCounter helper_counter_;
    SeedCounter own_counter_;
    DrawWeights loaded_;
    // Last, so that it goes first: a helper still counting is waited for.
    std::optional<Beside<HelperCount>> helper_;
};

static Weighing& weighing()
{
    static Weighing weighing;
    return weighing;
}

bool start_draw_weights()
{
    return weighing().start();
}

const DrawWeights& draw_weights()
{
    static const DrawWeights weights = weighing().finish();
    return weights;
}
