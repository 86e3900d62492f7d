// The draw values' weights, kept between runs in the user's cache
// directory: they take some 70 ms of CPU to work out, do not depend on the
// file checked, and load in about a millisecond.  The cache is only a
// speed-up: a file that is missing, damaged or of another version is
// passed over and written anew, and a cache that cannot be read or written
// changes nothing in the check's output or status.
//
// Where, as Linux tools keep their caches: $XDG_CACHE_HOME/vatri when that
// is an absolute path, else $HOME/.cache/vatri; no cache without either.
// The file: a magic word that names its version and the counts' moment,
// then the count of each draw value, little-endian 16-bit words.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/check.h"

// Raise it whenever the weights the program works out, or the layout of
// the file, change: a file of another version is passed over.
#define WEIGHT_CACHE_VERSION "1"
static const char cache_name[] = "draw-weights-" WEIGHT_CACHE_VERSION;
static const char cache_magic[] = "vatri-w" WEIGHT_CACHE_VERSION;

struct CacheHeader {
    char magic[8];
    uint8_t moment[8];   // little-endian
};
static_assert(sizeof cache_magic == sizeof CacheHeader::magic + 1);
static_assert(sizeof(CacheHeader) == 16);

constexpr size_t count_bytes = draw_value_count * sizeof(uint16_t);
constexpr size_t cache_bytes = sizeof(CacheHeader) + count_bytes;

// The folder of the cache, "" when there is none.  A relative
// XDG_CACHE_HOME is ignored, as the base directories' rules ask: it would
// name a different folder in every working directory.
static std::string cache_folder()
{
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home != nullptr && cache_home[0] == '/')
        return std::string(cache_home) + "/vatri";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/vatri";
    return "";
}

// The counts are kept little-endian: turned in place on a big-endian
// host, either way.
static void swap_if_big_endian(uint16_t* counts)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        for (size_t m = 0; m < draw_value_count; ++m)
            counts[m] = __builtin_bswap16(counts[m]);
}

bool load_cached_weights(DrawWeights& weights)
{
    std::string folder = cache_folder();
    if (folder.empty())
        return false;
    // Not blocking: a FIFO in its place must not hold the check up.
    int fd = open((folder + "/" + cache_name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    CacheHeader header;
    LargeVector<uint16_t> counts(draw_value_count);
    iovec parts[] = {{&header, sizeof header}, {counts.data(), count_bytes}};
    struct stat file;
    bool whole = fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && uint64_t(file.st_size) == cache_bytes
        && size_t(readv(fd, parts, 2)) == cache_bytes;
    close(fd);
    if (!whole || std::memcmp(header.magic, cache_magic, sizeof header.magic) != 0)
        return false;
    uint64_t moment = 0;
    for (int i = 7; i >= 0; --i)
        moment = moment << 8 | header.moment[i];
    swap_if_big_endian(counts.data());
    CountFigures figures;
    DrawWeights loaded = summed_weights(counts.data(), figures);
    if (figures.total != all_readings || figures.moment != moment)
        return false;
    weights = std::move(loaded);
    return true;
}

// Makes the folder and those above it that are missing, each mode 0700;
// whether the folder is there.
static bool make_folders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Written whole to a file of its own and then renamed over the cache, so
// that a reader never sees a file half written, nor two runs at once a
// torn one.  Not synced: a file the system loses half of in a crash is
// only passed over by the next run.
void save_cached_weights(LargeVector<uint16_t> counts, uint64_t moment)
{
    std::string folder = cache_folder();
    if (folder.empty() || !make_folders(folder))
        return;
    std::string temporary = folder + "/" + cache_name + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return;
    CacheHeader header;
    std::memcpy(header.magic, cache_magic, sizeof header.magic);
    for (int i = 0; i < 8; ++i)
        header.moment[i] = uint8_t(moment >> 8 * i);
    swap_if_big_endian(counts.data());
    iovec parts[] = {{&header, sizeof header}, {counts.data(), count_bytes}};
    // One write: past a limit on the size of files it writes what it may
    // and returns short, where a second write would raise SIGXFSZ and end
    // the run.
    bool written = size_t(writev(fd, parts, 2)) == cache_bytes;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), (folder + "/" + cache_name).c_str()) != 0)
        unlink(temporary.c_str());
}
