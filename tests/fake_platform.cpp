/*
 * Implements the platform calls over one FakeWorld held behind a static pointer. Output is
 * appended to a string, files are read from the in-memory map, clock and BIOS readings are logged
 * in order, and DOS memory is a flat byte vector addressed as segment times 16 plus offset.
 * run_to_end records a jump target, so end_program can mark the world ended, mark any open file
 * closed and longjmp back to the test. reset_world replaces the whole world, so a reference from
 * world() taken before it no longer refers to the current world.
 */
#include "tests/fake_platform.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

static std::unique_ptr<FakeWorld> current = std::make_unique<FakeWorld>();
static std::jmp_buf* end_target;

FakeWorld& world()
{
    return *current;
}

void reset_world()
{
    current = std::make_unique<FakeWorld>();
}

// The program logic keeps no objects with destructors on its frames, so
// leaving them by longjmp is sound.
bool run_to_end(const std::function<void()>& body)
{
    std::jmp_buf here;
    // Saving the previous target and restoring it afterwards lets run_to_end calls nest, so an end
    // inside the inner body returns only to the inner caller.
    std::jmp_buf* outer = end_target;
    end_target = &here;
    // setjmp gives 0 on the first pass and 1 when end_program jumps back here, which is how ended
    // tells a return from an end.
    bool ended = setjmp(here) != 0;
    if (!ended)
        body();
    end_target = outer;
    return ended;
}

void out_write(const char* text, unsigned length)
{
    world().out.append(text, length);
}

void begin_failure(Failure failure)
{
    world().failure_at = world().out.size();
    world().failure = failure;
}

void end_program()
{
    world().ended = true;
    if (world().open_file)
        world().closed = true;
    // Needs a run_to_end call still on the stack to jump to.
    std::longjmp(*end_target, 1);
}

uint16_t file_open(const char* path)
{
    // Unusable names are refused before the file map is checked, so a name in both gets
    // access_denied.
    if (world().unusable.count(path))
        return access_denied;
    auto found = world().files.find(path);
    if (found == world().files.end())
        return file_not_found;
    world().open_file = &found->second;
    world().position = 0;
    return 0;
}

bool file_open_installed_sample()
{
    return !world().installed_sample.empty() && file_open(world().installed_sample.c_str()) == 0;
}

size_t FakeFile::read(uint64_t at, uint8_t* buffer, size_t count) const
{
    if (at >= size)
        return 0;
    size_t n = size_t(std::min<uint64_t>(count, size - at));
    // Bytes that no text covers read as NUL.
    std::memset(buffer, 0, n);
    // The text that starts before the end of the range and ends after its start.
    auto place = text.upper_bound(at);
    if (place != text.begin())
        --place;
    for (; place != text.end() && place->first < at + n; ++place) {
        uint64_t from = std::max(at, place->first);
        uint64_t to = std::min(at + n, place->first + place->second.size());
        if (from < to)
            std::memcpy(buffer + (from - at), place->second.data() + (from - place->first), size_t(to - from));
    }
    return n;
}

// A DOS file length has 32 bits, as on the host the program keeps it.
uint32_t file_length()
{
    return uint32_t(world().open_file->size);
}

void file_seek(uint32_t offset)
{
    world().position = offset;
    world().seeks += 1;
}

int file_read(uint8_t* buffer, int count)
{
    world().reads += 1;
    world().largest_read = std::max(world().largest_read, count);
    size_t n = world().open_file->read(world().position, buffer, size_t(count));
    world().position += uint32_t(n);
    world().bytes_read += n;
    return int(n);
}

void read_local_time(LocalTime& now)
{
    world().readings.push_back("clock");
    now = world().clock;
}

uint8_t bios_byte(uint16_t offset)
{
    if (world().before_bios_read)
        world().before_bios_read(offset);
    static const char* names[] = {"40", "6C", "6D"};
    // Any offset other than the two named ones is logged as "6D".
    world().readings.push_back(offset == bios_motor_count ? names[0]
                               : offset == bios_ticks_low ? names[1] : names[2]);
    return world().bios[offset];
}

bool runs_on_dos()
{
    return world().dos;
}

uint16_t own_psp()
{
    return world().psp;
}

uint16_t memory_word(uint16_t segment, uint16_t offset)
{
    // Real-mode address: segment 1234h offset 10h gives 12350h; FFFF:FFFF is 10FFEFh, so both
    // bytes stay inside the 110000h-byte memory.
    uint32_t at = uint32_t(segment) * 16 + offset;
    return uint16_t(world().memory[at] | world().memory[at + 1] << 8);
}

void put_memory_word(uint16_t segment, uint16_t offset, uint16_t value)
{
    uint32_t at = uint32_t(segment) * 16 + offset;
    world().memory[at] = uint8_t(value);
    world().memory[at + 1] = uint8_t(value >> 8);
}

void put_psp(uint16_t psp, uint16_t parent, uint16_t environment)
{
    put_memory_word(psp, psp_parent, parent);
    put_memory_word(psp, psp_environment, environment);
}

void put_mcb(uint16_t mcb, char signature, uint16_t owner, uint16_t paragraphs)
{
    world().memory[uint32_t(mcb) * 16 + mcb_signature] = uint8_t(signature);
    put_memory_word(mcb, mcb_owner, owner);
    put_memory_word(mcb, mcb_paragraphs, paragraphs);
}

void put_environment_size(uint16_t segment, uint16_t paragraphs, uint16_t owner)
{
    // The control block sits one paragraph below the block it describes.
    put_mcb(uint16_t(segment - 1), 'M', owner, paragraphs);
}

uint16_t peek_word(uint16_t segment, uint16_t offset)
{
    return memory_word(segment, offset);
}

uint16_t first_mcb()
{
    return world().first_mcb;
}

EnvBlock env_block_at(uint16_t segment)
{
    return EnvBlock{world().memory.data() + uint32_t(segment) * 16};
}
