/*
 * Turns a stat result into a stamp that can be compared field by field, and judges by the clock
 * whether its modification time is old enough.
 */
#include "platform/filestamp.h"

#include <sys/stat.h>
#include <time.h>

namespace Tarn::Platform {

namespace {

constexpr std::int64_t NanosPerSecond = 1'000'000'000;

std::int64_t Nanos(const timespec &time)
{
    return std::int64_t(time.tv_sec) * NanosPerSecond + time.tv_nsec;
}

} // namespace

bool TFileStamp::IsFolder() const
{
    return S_ISDIR(Mode);
}

bool TFileStamp::IsFile() const
{
    return S_ISREG(Mode);
}

std::optional<TFileStamp> StampOf(const QByteArray &nativePath)
{
    struct stat st = {};
    if (::stat(nativePath.constData(), &st) != 0)
        return std::nullopt;
    return TFileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint32_t(st.st_mode),
                      std::int64_t(st.st_size), Nanos(st.st_mtim),        Nanos(st.st_ctim)};
}

std::int64_t StampClock()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanos(now);
}

bool Settled(const TFileStamp &stamp, std::int64_t takenAt)
{
    // With takenAt at 10 s, a modification at 8.9 s is settled and one at exactly 9 s is not.
    return stamp.Modified < takenAt - NanosPerSecond;
}

} // namespace Tarn::Platform
