#pragma once

// Folders as open handles, so that a walk that checks an entry and then enters or deletes it acts on
// the entry it checked, even when someone swaps it for a link in between.

#include <QList>
#include <QString>
#include <optional>

namespace Tarn::Platform {

struct TNodeInfo
{
    // Comparable within one run: every path that reaches the same folder, through links or bind mounts,
    // gives the same text ("%x:%x:%x" of the device and the high and low half of the node number).
    QString Identity;
    bool IsFolder = false;
    // The path itself is a symbolic link; only reported when links are not followed.
    bool IsLink = false;
    // The owner may not write to it.
    bool ReadOnly = false;
};

// Nothing when the path does not exist or cannot be queried.
std::optional<TNodeInfo> NodeInfo(const QString &path, bool followLinks);

enum class TEntryKind {
    File,   // anything that is neither a folder nor a symbolic link
    Folder, // a real folder, not a link to one
    Link,   // a symbolic link, whatever it points to
};

struct TFolderEntry
{
    QString Name;
    TEntryKind Kind = TEntryKind::File;
};

class TFolder
{
public:
    // Nothing when the path is no folder or cannot be opened; without followLinks a path that is a
    // symbolic link is refused.
    static std::optional<TFolder> Open(const QString &path, bool followLinks);

    TFolder(TFolder &&other) noexcept;
    TFolder &operator=(TFolder &&) = delete;
    TFolder(const TFolder &) = delete;
    TFolder &operator=(const TFolder &) = delete;
    ~TFolder();

    // A failure leaves the system's reason in reason when one is given.
    std::optional<TFolder> OpenChild(const QString &name, bool followLinks, QString *reason = nullptr) const;
    std::optional<TNodeInfo> ChildInfo(const QString &name, bool followLinks) const;

    TNodeInfo Info() const;
    // The absolute path, links resolved, by which the system knows the open folder.
    QString Path() const;
    // False when the other folder lies on another mount (a mount point between them).
    bool SameMount(const TFolder &other) const;
    // Gives the owner write access; false when the system refuses.
    bool ClearReadOnly() const;

    // Every entry but "." and "..", sorted by the upper-cased name; nothing when it cannot be listed.
    // It reads through the handle's own position, so one handle is listed by one thread at a time.
    std::optional<QList<TFolderEntry>> Entries() const;

    // Each returns "" or the system's reason. RemoveEntry removes a file or a link (never what the link
    // points to); RemoveEmptyFolder a sub-folder that has nothing left in it.
    [[nodiscard]] QString RemoveEntry(const QString &name) const;
    [[nodiscard]] QString RemoveEmptyFolder(const QString &name) const;

private:
    explicit TFolder(int fd);
    int fd_ = -1;
};

// Removes the empty folder at path; "" or the system's reason.
[[nodiscard]] QString RemoveEmptyFolder(const QString &path);

} // namespace Tarn::Platform
