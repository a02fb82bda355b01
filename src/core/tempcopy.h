#pragma once

// The temporary copies that the safe writers make beside a file they replace. Each is named ".corvane-",
// a tag of this installation (from root_dir), ".", the file's name, "." and six random characters, so
// that start-up can take away what a killed run left and never touches another program's or another
// installation's files.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace Tarn {

// The name template of a copy of target (an encoded path); it ends in "XXXXXX".
QByteArray TempCopyTemplate(const QByteArray &target);

// Creates the file that pathTemplate names once its "XXXXXX" is filled in, exclusively, with mode less
// the umask; its descriptor, or -1 with errno set.
int CreateTempCopy(char *pathTemplate, mode_t mode);

// The steps of a replacement in their order; a failed one is named in the result.
enum class ReplaceStep { Create, Write, Flush, Rename };

// The system calls a replacement makes; tests put in calls that fail.
class TempCopyCalls
{
public:
    virtual ~TempCopyCalls() = default;
    virtual int MakeTemp(char *pathTemplate, mode_t mode);
    virtual ssize_t Write(int fd, const char *data, size_t size);
    virtual int Sync(int fd);
    virtual int Rename(const char *from, const char *to);
};

struct ReplaceOptions
{
    std::optional<mode_t> mode = std::nullopt; // the file's mode; without, newMode less the umask
    mode_t newMode = 0666;
    std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt; // given to the copy where the system lets us
    bool flush = false;                                          // to the disk before the rename
    TempCopyCalls *calls = nullptr;                              // the system's own without
};

struct ReplaceResult
{
    int error = 0; // 0 once target holds the bytes, else the errno of the step that failed
    ReplaceStep step = ReplaceStep::Create;
    bool Ok() const { return error == 0; }
};

// The one way a whole file is replaced: bytes go to a new copy beside target (created exclusively and,
// with a mode, owner-only until it has it), are written out and renamed over target: a reader sees the old
// file or the new one. After a failure at any step the copy is gone and target is as it was.
[[nodiscard]] ReplaceResult ReplaceWhole(const QByteArray &target, const QByteArray &bytes,
                                         const ReplaceOptions &options);
// The same with the bytes in pieces, each asked of next once the one before is written, until next gives
// an empty one: a file of tens of megabytes need not be held whole beside what it is made from.
[[nodiscard]] ReplaceResult ReplaceWhole(const QByteArray &target, const std::function<QByteArray()> &next,
                                         const ReplaceOptions &options);

// Whether target is already what a replacement with this mode leaves: a regular file (no link) of the
// program's user with the mode and exactly these bytes. Such a file is left as it is, so that a start does
// not wait for the disk to take the same bytes again.
bool HoldsAlready(const QByteArray &target, const QByteArray &bytes, mode_t mode);

// ReplaceWhole with a mode (or the one a new file gets) and a flush as asked; "" or the system's reason.
[[nodiscard]] QString ReplaceByTempCopy(const QByteArray &target, const QByteArray &bytes,
                                        std::optional<mode_t> mode, bool flush);

// Removes this installation's temporary copies from folder, not from the folders below it.
void RemoveStaleTempCopies(const QString &folder);

} // namespace Tarn
