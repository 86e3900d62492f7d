/*
 * Checks that a run state seeded with 1 draws 346 first.
 */
#include <gtest/gtest.h>

#include "picker/picker.h"
#include "tests/fake_platform.h"

TEST(Random, smoke)
{
    RunState run{};
    rng_seed(run, 1);
    EXPECT_EQ(rng_draw(run), 346);
}
