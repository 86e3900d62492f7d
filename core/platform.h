// The world as the program sees it: output, the end of a run, the fortune
// file, the clock, the BIOS data area and DOS memory.  The host build and the
// real-mode build each implement every function declared here.
#pragma once

#include <stdint.h>

// Each build puts its backend's include folder on the path: backend.h
// defines file_spec_capacity, the longest file name the platform can hand
// over plus its NUL, file_chunk_size, the most the search for a pick reads
// at once, host_options, whether the command line takes the host's options
// (--help, -h, --version, "--", and no other "-" word), and EnvBlock, byte
// access to an environment block.
#include "backend.h"
#include "core/structures.h"

// Standard output.  A line feed goes out as the platform's line end.
void out_write(const char* text, unsigned length);

// What a message that ends the run reports.  The host ends such a run with
// the value as its exit status, as Linux tools do; DOS ends every run with
// errorlevel 1.
enum Failure : uint8_t {
    run_failed = 1,
    command_line_wrong = 2,
};

// What out_write writes from here to the end of the run is a message about
// a failure.  DOS shows it as any other output.  The host writes it to
// standard error after the program's name, without the blank line that the
// messages start with on DOS, and ends it with a line break.
void begin_failure(Failure failure);

// Flushes the output, closes the fortune file and ends the program: on DOS
// with errorlevel 1, on the host with status 0, or that of the failure
// begun.  Every way out of a run goes through here.
[[noreturn]] void end_program();

// The fortune file: one file, open for reading from file_open to the end.
// file_open answers 0 when the file is open, file_not_found where no file
// of that name exists, and another value where one exists that cannot be
// read as a file: a folder, a device, a file the user may not read.  The
// values are DOS's own error codes.
constexpr uint16_t file_not_found = 2;
constexpr uint16_t access_denied = 5;
uint16_t file_open(const char* path);
// The name of a file of sayings: the one a run reads where it names none,
// and on DOS the one installed beside the program.
inline constexpr char sayings_name[] = "VATRI";
// Opens the sayings installed with the program, as file_open does; false
// where there are none.  DOS looks for VATRI beside the program, the host
// for the sample of its install.
bool file_open_installed_sample();
uint32_t file_length();
void file_seek(uint32_t offset);
// Reads raw bytes at the current position; 0 at the end or on failure.
int file_read(uint8_t* buffer, int count);

struct LocalTime {
    uint16_t year;    // e.g. 1990
    uint8_t month;    // 1 to 12
    uint8_t day;      // 1 to 31
    uint8_t hour;     // 0 to 23
    uint8_t minute;   // 0 to 59
    uint8_t second;   // 0 to 59
};
void read_local_time(LocalTime& now);

// Byte 0040:offset of the BIOS data area (core/structures.h names them).
uint8_t bios_byte(uint16_t offset);

// False where the program runs on no DOS at all: there is no command
// shell whose PROMPT /p could set.
bool runs_on_dos();

// Conventional memory as DOS lays it out.
uint16_t own_psp();
uint16_t peek_word(uint16_t segment, uint16_t offset);
// The first memory control block of DOS's chain.
uint16_t first_mcb();
EnvBlock env_block_at(uint16_t segment);
