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
#include <cstring>
#include <fstream>
#include <iterator>

#include "picker/window.h"
#include "platform/host/check.h"

// Where each line ends: the offsets of the line feeds, in order.  A last
// line without one has none.
static std::vector<uint32_t> line_feeds_in(const std::string& bytes)
{
    std::vector<uint32_t> feeds;
    const char* end = bytes.data() + bytes.size();
    for (const char* at = bytes.data(); (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))); ++at)
        feeds.push_back(uint32_t(at - bytes.data()));
    return feeds;
}

// Raw bytes of line i, which has a line end, its line end included.
static uint32_t bytes_of(const std::vector<uint32_t>& feeds, size_t i)
{
    return i == 0 ? feeds[0] + 1 : feeds[i] - feeds[i - 1];
}

// The lines shown and those before them, each of which has a line end;
// two lines of up to half a window's bytes fit in one window, so every
// offset of a padded line reaches the end of the line after it when that
// one is padded too.  Longer lines stay as they are.
static std::vector<bool> lines_to_pad(const CheckedFile& file, const std::vector<uint32_t>& feeds)
{
    const auto& lines = file.lines;
    std::vector<bool> pad(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        bool shown = lines[i].outcome() == Outcome::shown;
        bool before_shown = i + 1 < lines.size() && lines[i + 1].outcome() == Outcome::shown;
        pad[i] = (shown || before_shown) && bytes_of(feeds, i) <= uint32_t(window_bytes / 2);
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
    std::vector<uint32_t> feeds = line_feeds_in(bytes);
    std::vector<bool> pad = lines_to_pad(file, feeds);
    uint32_t padded_bytes = 0;
    for (size_t i = 0; i < pad.size(); ++i)
        if (pad[i])
            padded_bytes = std::max(padded_bytes, bytes_of(feeds, i));
    std::string copy;
    copy.reserve(bytes.size() + bytes.size() / 2);
    size_t done = 0;
    for (size_t i = 0; i < pad.size(); ++i) {
        if (!pad[i])
            continue;
        copy.append(bytes, done, feeds[i] - done);
        copy.append(padded_bytes - bytes_of(feeds, i), '\r');
        done = feeds[i];
    }
    copy.append(bytes, done, std::string::npos);
    std::ofstream to(out, std::ios::binary | std::ios::trunc);
    to.write(copy.data(), std::streamsize(copy.size()));
    to.close();
    return to.good();
}
