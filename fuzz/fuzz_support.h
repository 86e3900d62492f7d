// What the fuzz targets share: taking an input apart, and a check that
// stops the fuzzer with the failed condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Reads a fuzz input front to back; past its end every byte reads as 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    uint8_t byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *data_++;
    }

    uint16_t word()
    {
        uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }

    uint32_t dword()
    {
        uint32_t low = word();
        return low | uint32_t(word()) << 16;
    }

    bool empty() const { return left_ == 0; }

    std::string rest()
    {
        std::string all(reinterpret_cast<const char*>(data_), left_);
        data_ += left_;
        left_ = 0;
        return all;
    }

private:
    const uint8_t* data_;
    size_t left_;
};

// Puts count carriage returns into text before its byte at place (modulo
// its length + 1): runs of them, which a window's 256 bytes may or may not
// span, are a few bytes of input.
inline void insert_carriage_returns(std::string& text, size_t place, size_t count)
{
    text.insert(place % (text.size() + 1), count, '\r');
}

#define FUZZ_CHECK(condition)                                                  \
    do {                                                                       \
        if (!(condition)) {                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,        \
                         __LINE__, #condition);                                \
            std::abort();                                                      \
        }                                                                      \
    } while (0)
