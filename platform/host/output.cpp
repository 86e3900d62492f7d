// Standard output and standard error on a POSIX host, through one buffer:
// a run writes to standard output until a failure begins, then to standard
// error to its end.
#include "platform/host/output.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/platform.h"

static char buffer[4096];
static unsigned used;
static int stream = STDOUT_FILENO;
static int failure_status = exit_done;
static bool drop_line_break;   // the blank line a DOS message starts with
static char last_written = '\n';
static int output_error;       // errno of the first failed write to standard output

static void flush()
{
    unsigned done = 0;
    while (done < used) {
        ssize_t n = write(stream, buffer + done, used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (stream == STDOUT_FILENO && !output_error)
                output_error = n < 0 ? errno : EIO;
            break;
        }
        done += unsigned(n);
    }
    used = 0;
}

static void put(char c)
{
    if (used == sizeof buffer)
        flush();
    buffer[used++] = c;
    last_written = c;
}

void out_write(const char* text, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        if (drop_line_break && text[i] == '\n') {
            drop_line_break = false;
            continue;
        }
        drop_line_break = false;
        put(text[i]);
    }
}

// What the run printed before the failure goes out first, its line ended,
// so the two streams keep their order on a terminal and the message starts
// a line of its own.
void begin_failure(Failure failure)
{
    if (last_written != '\n')
        put('\n');
    flush();
    stream = STDERR_FILENO;
    failure_status = failure;
    static const char name[] = "vatri: ";
    out_write(name, sizeof name - 1);
    drop_line_break = true;
}

// A reader that has gone away (EPIPE) wanted no more output: the run still
// failed to deliver it, but there is no one to tell.
void end_with_status(int status)
{
    if (stream == STDERR_FILENO && last_written != '\n')
        put('\n');
    flush();
    if (output_error && status == exit_done) {
        status = exit_failed;
        if (output_error != EPIPE) {
            begin_failure(run_failed);
            static const char text[] = "Can't write standard output: ";
            out_write(text, sizeof text - 1);
            const char* reason = strerror(output_error);
            out_write(reason, unsigned(strlen(reason)));
            put('\n');
            flush();
        }
    }
    exit(status);
}

// The fortune file is closed by the exit.
void end_program()
{
    end_with_status(failure_status);
}
