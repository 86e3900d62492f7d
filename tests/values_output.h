// The /o output of a run taken apart: the four values of each pick, then
// what follows the last group.  A plain scan, as a regular expression
// recurses over long output and can overflow the stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PickValues {
    uint32_t value1, value2, length, offset;
};

struct ValuesOutput {
    std::vector<PickValues> picks;
    std::string rest;   // everything after the last whole group
};

inline ValuesOutput parse_values(const std::string& out)
{
    static const std::string labels[] = {"\nRandom value1:   ", "\nRandom value2:   ",
                                         "\nFile lenght:     ", "\nOffset:          "};
    ValuesOutput parsed;
    size_t at = 0;
    for (;;) {
        uint32_t values[4];
        size_t p = at;
        int fields = 0;
        for (; fields < 4; ++fields) {
            const std::string& label = labels[fields];
            if (out.compare(p, label.size(), label) != 0)
                break;
            size_t digits = p += label.size();
            while (p < out.size() && out[p] >= '0' && out[p] <= '9')
                ++p;
            if (p == digits || p - digits > 10)
                break;
            values[fields] = uint32_t(std::stoull(out.substr(digits, p - digits)));
        }
        if (fields < 4)
            break;
        parsed.picks.push_back({values[0], values[1], values[2], values[3]});
        at = p;
    }
    parsed.rest = out.substr(at);
    return parsed;
}
