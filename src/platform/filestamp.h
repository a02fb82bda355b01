#pragma once

// The status of a file or folder that moves whenever its content (for a folder: its entries) changes,
// so that what was read of it can be used again while the status stays the same.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace Tarn::Platform {

struct TFileStamp
{
    std::uint64_t Device = 0;
    std::uint64_t Node = 0;
    std::uint32_t Mode = 0;
    std::int64_t Size = 0;
    std::int64_t Modified = 0; // nanoseconds since the epoch
    std::int64_t Changed = 0;  // of the status; no one can set it back
    bool operator==(const TFileStamp &) const = default;
    bool IsFolder() const;
    bool IsFile() const;
};

// The path's status, links followed; nothing when it cannot be queried.
std::optional<TFileStamp> StampOf(const QByteArray &nativePath);

// The wall clock as file times count it, in nanoseconds since the epoch.
std::int64_t StampClock();

// Whether the stamp, taken after the clock read takenAt, vouches for the content it was taken with.
// A change within the clock tick of the last modification, or on a file system whose clock runs
// apart from ours, could leave the modification time alone; so one less than a second before takenAt
// is not trusted. A time set back by hand still moves the status change time.
bool Settled(const TFileStamp &stamp, std::int64_t takenAt);

} // namespace Tarn::Platform
