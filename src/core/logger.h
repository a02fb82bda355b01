#pragma once

// One program log file: every entry is the time stamp, one blank and the text, UTF-8 with CR LF line
// ends, appended to the file. The file is held under an exclusive lock while it is open, so no other
// copy of the program writes or empties it. Entries may be written from any thread; each entry is one
// write under the logger's own lock, or, for a logger that writes behind, queued in the same order and
// written a moment later (see TWriteBehind). Known secrets never reach the file (see AddLogSecret).

#include "core/datetimeformat.h"
#include "core/writebehind.h"
#include "platform/filelock.h"

#include <QDateTime>
#include <QString>
#include <limits>
#include <memory>
#include <mutex>

namespace Tarn::Log {

class TLogger
{
public:
    // The stamp pattern until the language's own is set.
    static constexpr QStringView DefaultTimeStampFormat = u"[yyyy-mm-dd hh:nn:ss]";

    enum class Writing {
        Direct, // each entry is written before Write returns, and a failed write raises
        Behind, // entries wait until WritePending, Close, the exit or a crash; a failed write loses them
    };

    explicit TLogger(Writing writing = Writing::Direct);

    // A pattern the date-time formatter cannot use gives DefaultTimeStampFormat.
    void SetTimeStampFormat(const QString &pattern);
    QString TimeStampFormatString() const;
    // The current local time in the stamp pattern.
    QString TimeStamp() const;

    // Opens (or creates) the file under its lock; with Empty it is cut to length 0 once the lock is
    // held. Reopening the file that is already open keeps its lock. Returns "" or the reason. Entries
    // still on their way are written to the old file first, as they are by Close.
    QString Open(const QString &fileName, Platform::LockedOpenMode mode);
    void Close();
    bool IsOpen() const;

    // Writes one entry; a text of several lines is one entry whose first line carries the stamp.
    // Raises EError when there is no open file or (written directly) the write fails.
    void Write(const QString &text);
    // Writes the entries that wait, unless another thread is writing them already. Any thread, without
    // waiting for the logger's lock; nothing for a logger that writes directly.
    void WritePending();

private:
    // Under fLock: the file's descriptor goes to the writing thread, if any.
    void FileChanged();
    // Under fLock: the stamp of the local time now (see LocalNow), made once for each second unless
    // the pattern shows milliseconds.
    QString StampLocked(const QDateTime &now) const;

    static constexpr qint64 NoStamp = std::numeric_limits<qint64>::min();

    mutable std::mutex fLock;
    QString fPattern;
    TDateTimeFormat fFormat;
    mutable QString fStamp;                // the stamp of ...
    mutable qint64 fStampSecond = NoStamp; // ... this second of the local time
    Platform::TFileLock fFile;
    const std::unique_ptr<TWriteBehind> fBehind;
};

// Every later log entry, report and title block shows "***" in place of `secret` (an empty text is
// ignored). For the API token and the like; callable from any thread.
void AddLogSecret(const QString &secret);
void ClearLogSecrets();
QString MaskSecrets(const QString &text);

} // namespace Tarn::Log
