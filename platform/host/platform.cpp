// The platform on a POSIX host: real files and clock, and stand-ins for
// what only DOS has (the output is in output.cpp).  The host has no DOS
// memory, so every word of it reads as 0 and no command shell environment
// is ever found.
#include "core/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/ticks.h"

static int fortune_stream = -1;

// Lengths are held in 32 bits, so a larger file would wrap its length and
// be read as a much shorter one.  The message has the shape of the
// program's own ones.
[[noreturn]] static void end_file_too_large(const char* path)
{
    static const char before[] = "\nInput file is 4 GiB or larger: ";
    begin_failure(run_failed);
    out_write(before, sizeof before - 1);
    out_write(path, unsigned(strlen(path)));
    out_write("\n", 1);
    end_program();
}

// Only a regular file has a length to draw from.  Opening without waiting
// keeps a FIFO without a writer, or a device, from holding the run.  A
// dangling symbolic link counts as no file at all.
uint16_t file_open(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? file_not_found : access_denied;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return access_denied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fortune_stream = fd;
    if (uint64_t(info.st_size) > UINT32_MAX)
        end_file_too_large(path);
    return 0;
}

// The sample sayings are installed at VATRI_SAMPLE_FROM_BIN from the
// program's own folder (../share/vatri/VATRI by GNUInstallDirs, set when
// the build is configured), so an install under any prefix finds them.
bool file_open_installed_sample()
{
    static const char from_bin[] = VATRI_SAMPLE_FROM_BIN;
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path)
        return false;
    size_t folder = size_t(static_cast<char*>(memrchr(path, '/', size_t(length))) - path) + 1;
    if (folder + sizeof from_bin > sizeof path)
        return false;
    memcpy(path + folder, from_bin, sizeof from_bin);
    return file_open(path) == 0;
}

uint32_t file_length()
{
    struct stat info;
    fstat(fortune_stream, &info);
    return uint32_t(info.st_size);
}

void file_seek(uint32_t offset)
{
    lseek(fortune_stream, off_t(offset), SEEK_SET);
}

int file_read(uint8_t* buffer, int count)
{
    for (;;) {
        ssize_t n = read(fortune_stream, buffer, size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? int(n) : 0;
    }
}

// A clock whose year the calendar cannot hold (its years are an int) reads
// as its time of day, in UTC, on 1 January 1970: a defined reading that
// still moves, so the picks go on changing.
static void local_now(struct tm& fields, long& nanoseconds)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (!localtime_r(&now.tv_sec, &fields)) {
        time_t time_of_day = (now.tv_sec % 86400 + 86400) % 86400;
        gmtime_r(&time_of_day, &fields);
    }
    nanoseconds = now.tv_nsec;
}

void read_local_time(LocalTime& now)
{
    struct tm fields;
    long nanoseconds;
    local_now(fields, nanoseconds);
    now.year = uint16_t(unsigned(fields.tm_year) + 1900u);   // tm_year can be INT_MAX
    now.month = uint8_t(fields.tm_mon + 1);
    now.day = uint8_t(fields.tm_mday);
    now.hour = uint8_t(fields.tm_hour);
    now.minute = uint8_t(fields.tm_min);
    now.second = uint8_t(fields.tm_sec > 59 ? 59 : fields.tm_sec);
}

// No diskette motor runs on the host; the tick bytes come from the clock at
// the moment each is read.
uint8_t bios_byte(uint16_t offset)
{
    if (offset == bios_motor_count)
        return 0;
    struct tm fields;
    long nanoseconds;
    local_now(fields, nanoseconds);
    uint64_t seconds = uint64_t(fields.tm_hour) * 3600 + fields.tm_min * 60 + fields.tm_sec;
    uint32_t ticks = ticks_since_midnight(seconds * 1000 + uint64_t(nanoseconds) / 1000000);
    return uint8_t(offset == bios_ticks_high ? ticks >> 8 : ticks);
}

bool runs_on_dos()
{
    return false;
}

uint16_t own_psp()
{
    return 0;
}

uint16_t peek_word(uint16_t, uint16_t)
{
    return 0;
}

uint16_t first_mcb()
{
    return 0;
}

EnvBlock env_block_at(uint16_t)
{
    return EnvBlock{nullptr};
}
