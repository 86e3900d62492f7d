// The random generator, the clock reading, the offset scaling and the whole
// draw with its platform readings.
#include <gtest/gtest.h>

#include <random>

#include "picker/picker.h"
#include "tests/fake_platform.h"
#include "tests/x87_scale.h"

namespace {

class Draw : public testing::Test {
protected:
    void SetUp() override { reset_world(); }
    RunState run{};
};

TEST_F(Draw, generator_gives_its_check_values)
{
    rng_seed(run, 1);
    for (int expected : {346, 130, 10982, 1090, 11656, 7117})
        EXPECT_EQ(rng_draw(run), expected);

    rng_seed(run, 0);
    for (int expected : {0, 346, 130, 10982})
        EXPECT_EQ(rng_draw(run), expected);
}

TEST_F(Draw, generator_output_never_carries_bit_31)
{
    run.rng_state = 0xFFFFFFFFu;
    for (int i = 0; i < 1000; ++i) {
        int value = rng_draw(run);
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 0x7FFF);
    }
}

struct ClockCase {
    LocalTime time;
    int32_t seconds;
};

TEST(ClockSeconds, counts_plain_calendar_seconds_with_fixed_offsets)
{
    const ClockCase cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 18000},
        {{1970, 1, 4, 14, 1, 27}, 327687},
        {{1992, 3, 1, 0, 0, 0}, 699426000},              // after a 29 February
        {{1990, 6, 1, 12, 0, 0}, 644256000},             // summer hour
        {{1990, 4, 29, 1, 59, 59}, 641372399},    // just before it
        {{1990, 4, 29, 2, 0, 0}, 641368800},             // its first second
        {{1990, 10, 24, 1, 59, 59}, 656747999},          // its last second
        {{1990, 10, 24, 2, 0, 0}, 656751600},     // over
    };
    for (const ClockCase& c : cases) {
        const LocalTime& t = c.time;
        EXPECT_EQ(clock_seconds_of(t), c.seconds)
            << t.year << '-' << int(t.month) << '-' << int(t.day) << ' ' << int(t.hour) << ':'
            << int(t.minute) << ':' << int(t.second);
    }
}

TEST(ClockSeconds, knows_no_century_rule)
{
    LocalTime february = {2100, 2, 28, 0, 0, 0};
    LocalTime march = {2100, 3, 1, 0, 0, 0};
    EXPECT_EQ(uint32_t(clock_seconds_of(march)) - uint32_t(clock_seconds_of(february)), 2u * 86400u);
}

struct ScaleCase {
    uint32_t millionths;
    uint32_t length;
    uint32_t offset;
};

TEST(ScaleOffset, follows_both_roundings_of_a_64_bit_significand)
{
    const ScaleCase cases[] = {
        {0, 123456, 0},
        {1000000, 123456, 123456},
        {1000000, 0, 0},
        {500000, 3, 1},
        {1000, 1000, 0},           // double precision would give 1
        {125, 1000000, 124},       // double precision would give 125
        {1000100, 20000, 20002},
        {1000100, 19999, 20000},
        {10533, 10000, 105},
        {10533, 123456, 1300},
        {575626, 54321, 31268},
        {1000000, 4294967294u, 4294967294u},
        {1000100, 4294967294u, 429494},   // low 32 bits of 4,295,396,790
        {1000100, 4294967295u, 429495},
        {1, 1, 0},
        {5, 200000, 1},            // the rounding carries into a new bit
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(scale_offset(c.millionths, c.length), c.offset)
            << c.millionths << " millionths of " << c.length;
}

#ifdef VATRI_HAVE_X87
TEST(ScaleOffset, agrees_with_x87_extended_precision)
{
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<uint32_t> any_millionths(0, 1000100);
    auto check = [](uint32_t m, uint32_t l) {
        ASSERT_EQ(scale_offset(m, l), x87_offset(m, l)) << m << " millionths of " << l;
    };
    for (int i = 0; i < 2000000; ++i) {
        uint32_t m = any_millionths(random);
        uint32_t bits = uint32_t(random() % 33);
        uint32_t l = bits == 32 ? uint32_t(random()) : uint32_t(random()) & ((1u << bits) - 1);
        check(m, l);
    }
    // Whole-number products are the ones that rounding can tip.
    for (uint32_t l : {1000u, 1000000u, 64000u, 15625u, 4000000000u, 4294967294u})
        for (uint32_t m = 0; m <= 1000100; m += (m < 20000 ? 1 : 97))
            check(m, l);
}
#endif

// A wall-clock time on 1 January 1970 whose clock_seconds has the given low
// 16 bits, which is all of it that reaches the seed.
LocalTime time_with_low_bits(uint16_t low)
{
    for (int s = 0; s < 86400; ++s) {
        LocalTime t = {1970, 1, 1, uint8_t(s / 3600), uint8_t(s / 60 % 60), uint8_t(s % 60)};
        if (uint16_t(clock_seconds_of(t)) == low)
            return t;
    }
    return {};
}

struct DrawCase {
    uint16_t clock_low_bits;
    uint8_t motor, tick_low, tick_high;
    uint32_t data_length;
    const char* values;   // what /o prints
};

TEST_F(Draw, readings_of_known_outcome_print_their_values)
{
    const DrawCase cases[] = {
        {0, 0, 0, 0, 10000,
         "\nRandom value1:   105\nRandom value2:   33\nFile lenght:     10000\nOffset:          105"},
        {0, 0, 0, 0, 123456,
         "\nRandom value1:   105\nRandom value2:   33\nFile lenght:     123456\nOffset:          1300"},
        {uint16_t(327687), 0x25, 0xFF, 0x01, 54321,
         "\nRandom value1:   5756\nRandom value2:   26\nFile lenght:     54321\nOffset:          31268"},
    };
    for (const DrawCase& c : cases) {
        reset_world();
        RunState fresh{};
        world().clock = time_with_low_bits(c.clock_low_bits);
        world().bios[bios_motor_count] = c.motor;
        world().bios[bios_ticks_low] = c.tick_low;
        world().bios[bios_ticks_high] = c.tick_high;
        fresh.data_length = c.data_length;
        fresh.show_values = 1;
        draw_offset(fresh);
        EXPECT_EQ(world().out, c.values);
    }
}

TEST_F(Draw, prints_nothing_without_o)
{
    run.data_length = 10000;
    draw_offset(run);
    EXPECT_EQ(world().out, "");
}

TEST_F(Draw, reads_clock_then_motor_then_each_tick_byte_once)
{
    run.data_length = 10000;
    draw_offset(run);
    EXPECT_EQ(world().readings, (std::vector<std::string>{"clock", "40", "6C", "6D"}));
}

// The second tick byte must be read after the first kept value: the timer
// may move in between, and the draw takes the byte as it is by then.
TEST_F(Draw, second_tick_byte_is_taken_as_it_is_after_the_first_value)
{
    run.data_length = 1000000;
    world().bios[bios_ticks_high] = 0x00;
    world().before_bios_read = [](uint16_t offset) {
        if (offset == bios_ticks_low)
            world().bios[bios_ticks_high] = 0x30;
    };
    draw_offset(run);
    uint32_t moved = run.pick_offset;

    reset_world();
    world().bios[bios_ticks_high] = 0x30;
    draw_offset(run);
    EXPECT_EQ(run.pick_offset, moved);
}

uint32_t offset_for(LocalTime time, uint8_t motor, uint8_t tick_low, uint8_t tick_high)
{
    reset_world();
    world().clock = time;
    world().bios[bios_motor_count] = motor;
    world().bios[bios_ticks_low] = tick_low;
    world().bios[bios_ticks_high] = tick_high;
    RunState run{};
    run.data_length = 4000000000u;
    draw_offset(run);
    return run.pick_offset;
}

TEST_F(Draw, bytes_count_by_their_signed_magnitude)
{
    LocalTime t = {1990, 1, 2, 3, 4, 5};
    LocalTime later = {1990, 1, 2, 3, 6, 13};   // 128 seconds on
    // A byte b and the byte 256 - b give the same discard run.
    EXPECT_EQ(offset_for(t, 0, 0x01, 0), offset_for(t, 0, 0xFF, 0));
    EXPECT_EQ(offset_for(t, 0, 0, 0x7F), offset_for(t, 0, 0, 0x81));
    EXPECT_NE(offset_for(t, 0, 0x80, 0), offset_for(t, 0, 0x7F, 0));
    // The motor count is added to the clock seconds, 0x80 as 128.
    EXPECT_EQ(offset_for(t, 0x80, 0, 0), offset_for(later, 0, 0, 0));
    EXPECT_EQ(offset_for(t, 0x83, 0, 0), offset_for(t, 0x7D, 0, 0));
}

}  // namespace
