/*
 * Loads the network library on first use and starts requests through its one entry. StartFetch
 * gets the entry from LoadedEntry, which caches it in Entry, and takes ownership of the object it
 * returns.
 */
#include "windows/updatefetch.h"

#include <QCoreApplication>
#include <QLibrary>

namespace Tarn::Updater {

namespace {

QString LibraryForTesting;
// Loaded once and kept for the run: objects of the library may outlive any one check.
TStartFetch *Entry = nullptr;

TStartFetch *LoadedEntry(QString &error)
{
    if (Entry != nullptr) {
        return Entry;
    }
    // The destructor of QLibrary does not unload, so the entry stays valid after this function
    // returns. A failed load leaves Entry null, and the next call tries again.
    QLibrary library(LibraryForTesting.isEmpty()
                         ? QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-fetch.so")
                         : LibraryForTesting);
    Entry = reinterpret_cast<TStartFetch *>(library.resolve("corvane_start_fetch"));
    if (Entry == nullptr) {
        error = QStringLiteral("The network library cannot be loaded: %1").arg(library.errorString());
    }
    return Entry;
}

} // namespace

std::unique_ptr<TFetch> StartFetch(const TFetchRequest &request, std::function<void()> moreArrived,
                                   std::function<void()> ended, QString &error)
{
    TStartFetch *const entry = LoadedEntry(error);
    if (entry == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<TFetch>(entry(request, std::move(moreArrived), std::move(ended)));
}

void SetFetchLibraryForTesting(const QString &path)
{
    LibraryForTesting = path;
    // Without this the cached entry would hide the new path.
    Entry = nullptr;
}

} // namespace Tarn::Updater
