#include "picker/picker.h"

static bool is_leap(int year)
{
    return year % 4 == 0;   // the clock's calendar knows no century rule
}

static int32_t days_since_1970(const LocalTime& t)
{
    static const int16_t days_before_month[12] = {
        0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334,
    };
    int year = t.year;
    int32_t days = int32_t(year - 1970) * 365 + (year - 1) / 4 - 1969 / 4;
    days += days_before_month[(t.month - 1) % 12];
    if (t.month > 2 && is_leap(year))
        ++days;
    return days + t.day - 1;
}

// Summer time: from 29 April 02:00 up to 24 October 02:00.  The moment is
// month, day, hour and minute packed a byte each, so it compares in order.
static bool in_summer_hour(const LocalTime& t)
{
    uint32_t moment = uint32_t(t.month) << 24 | uint32_t(t.day) << 16 | uint32_t(t.hour) << 8 | t.minute;
    return moment >= (4u << 24 | 29u << 16 | 2u << 8) && moment < (10u << 24 | 24u << 16 | 2u << 8);
}

int32_t clock_seconds_of(const LocalTime& t)
{
    uint32_t hours = uint32_t(days_since_1970(t)) * 24u + t.hour;
    uint32_t seconds = (hours * 60u + t.minute) * 60u + t.second;
    seconds += 18000u;
    if (in_summer_hour(t))
        seconds -= 3600u;
    return int32_t(seconds);
}
