#pragma once

// What was read of files or folders, each kept with the status the path had when it was read and given
// again while that status stays the same: a start that looks into hundreds of unchanged folders and
// files then costs one status query for each. Shared by the threads that read them.

#include "platform/filestamp.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace Tarn {

template <typename Value> class TStampCache
{
public:
    // What was remembered of path with this stamp; nothing when the stamp moved or nothing is known.
    std::optional<Value> Find(const QString &path, const Platform::TFileStamp &stamp) const
    {
        const QMutexLocker locker(&fLock);
        const auto known = fByPath.constFind(path);
        if (known == fByPath.constEnd() || known->stamp != stamp)
            return std::nullopt;
        return known->value;
    }

    // Remembers what was read of path with a stamp taken after the clock read takenAt, when that stamp
    // vouches for it (Platform::Settled); else forgets what was known of path.
    void Remember(const QString &path, const Platform::TFileStamp &stamp, std::int64_t takenAt, Value value)
    {
        const QMutexLocker locker(&fLock);
        if (Platform::Settled(stamp, takenAt))
            fByPath.insert(path, {stamp, std::move(value)});
        else
            fByPath.remove(path);
    }

    void Forget(const QString &path)
    {
        const QMutexLocker locker(&fLock);
        fByPath.remove(path);
    }

private:
    struct Known
    {
        Platform::TFileStamp stamp;
        Value value;
    };
    mutable QMutex fLock;
    QHash<QString, Known> fByPath;
};

} // namespace Tarn
