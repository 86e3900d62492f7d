// A scripted platform for the program logic: files held in memory, a clock
// and BIOS bytes set by the test, a simulated conventional memory, captured
// output, and an end of program that returns to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"

// A file in memory: text at chosen places and NUL bytes everywhere else, so
// that a file of gigabytes costs only its text.  Made from a string, it is
// that string.
struct FakeFile {
    uint64_t size = 0;
    std::map<uint64_t, std::string> text;   // by where it starts; no overlaps

    FakeFile() = default;
    FakeFile(const std::string& bytes) : size(bytes.size()), text{{0, bytes}} {}
    FakeFile(const char* bytes) : FakeFile(std::string(bytes)) {}
    FakeFile(uint64_t file_size, std::map<uint64_t, std::string> places)
        : size(file_size), text(std::move(places)) {}

    // Copies the bytes from 'at' on, up to count and the end of the file.
    size_t read(uint64_t at, uint8_t* buffer, size_t count) const;
};

struct FakeWorld {
    std::string out;
    // Where the message of a failure begins in out, and its kind; npos and
    // 0 until one begins.
    size_t failure_at = std::string::npos;
    Failure failure = Failure(0);
    std::map<std::string, FakeFile> files;
    // Names that exist but cannot be read as a file: folders, devices.
    std::set<std::string> unusable;
    std::string installed_sample;   // the file of 'files' installed as the sample, if any

    // The open fortune file and what was done to it.
    const FakeFile* open_file = nullptr;
    uint32_t position = 0;
    int seeks = 0;
    int reads = 0;
    int largest_read = 0;   // the most bytes one read asked for
    uint64_t bytes_read = 0;
    bool closed = false;

    LocalTime clock = {1990, 6, 1, 12, 0, 0};
    uint8_t bios[0x100] = {};
    // Called before each BIOS byte is read: lets a test move the timer.
    std::function<void(uint16_t offset)> before_bios_read;
    std::vector<std::string> readings;   // "clock", "40", "6C", "6D" in order

    // 1 MiB and 64 KiB: every segment:offset has a byte.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x110000);
    uint16_t psp = 0;
    uint16_t first_mcb = 0;   // where DOS's chain of memory control blocks starts
    bool dos = true;   // runs_on_dos()

    bool ended = false;
};

// A fresh world for each test.
FakeWorld& world();
void reset_world();

// Runs body; returns true when it ended the program, false when it returned.
bool run_to_end(const std::function<void()>& body);

// The simulated DOS memory, laid out as DOS lays it out.
uint16_t memory_word(uint16_t segment, uint16_t offset);
void put_memory_word(uint16_t segment, uint16_t offset, uint16_t value);
// A PSP at 'psp' with its parent and environment fields.
void put_psp(uint16_t psp, uint16_t parent, uint16_t environment);
// A memory control block at 'mcb': its signature ('M', 'Z' or any other
// byte), owner and size in paragraphs.
void put_mcb(uint16_t mcb, char signature, uint16_t owner, uint16_t paragraphs);
// The memory control block of an environment block at 'segment', owned by
// the PSP at 'owner'.
void put_environment_size(uint16_t segment, uint16_t paragraphs, uint16_t owner);
