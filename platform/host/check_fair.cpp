// A fair copy of a sayings file.  A line's share of the draw is the length
// in bytes of the line before it, so every line before a line shown, and
// every line shown, is padded to the same length with carriage returns just
// before its line feed.  The reader drops carriage returns wherever they
// stand and they count for no character of a line or a window, so every
// saying reads exactly as before; only the bytes a window spans grow, and
// lines of one length are spanned alike.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "picker/window.h"
#include "platform/host/check.h"

// The lines shown and those before them, each of which has a line end;
// two lines of up to half a window's bytes fit in one window, so every
// offset of a padded line reaches the end of the line after it when that
// one is padded too.  Longer lines stay as they are.
static std::vector<bool> lines_to_pad(const CheckedFile& file)
{
    const auto& lines = file.lines;
    std::vector<bool> pad(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        bool shown = lines[i].outcome() == Outcome::shown;
        bool before_shown = i + 1 < lines.size() && lines[i + 1].outcome() == Outcome::shown;
        pad[i] = (shown || before_shown) && file.bytes_of(i) <= uint32_t(window_bytes / 2);
    }
    return pad;
}

bool write_fair_copy(const CheckedFile& file, const char* out)
{
    std::ifstream in(file.name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    if (bytes.size() != file.size) {
        errno = EIO;   // the file changed since it was checked
        return false;
    }
    std::vector<bool> pad = lines_to_pad(file);
    uint32_t padded_bytes = 0;
    for (size_t i = 0; i < pad.size(); ++i)
        if (pad[i])
            padded_bytes = std::max(padded_bytes, file.bytes_of(i));
    std::string copy;
    copy.reserve(bytes.size() + bytes.size() / 2);
    size_t done = 0;
    for (size_t i = 0; i < pad.size(); ++i) {
        if (!pad[i])
            continue;
        size_t line_feed = size_t(file.lines[i].start) + file.bytes_of(i) - 1;
        copy.append(bytes, done, line_feed - done);
        copy.append(padded_bytes - file.bytes_of(i), '\r');
        done = line_feed;
    }
    copy.append(bytes, done, std::string::npos);
    std::ofstream to(out, std::ios::binary | std::ios::trunc);
    to.write(copy.data(), std::streamsize(copy.size()));
    to.close();
    return to.good();
}
