#pragma once

// The system's store of settings that the program reads and writes by key and value name, after the
// registry of Windows. On Linux the only key with a source is the current user's Run key, whose values
// are the desktop's autostart entries; every other key reads as missing and cannot be opened.

#include <QString>
#include <optional>

namespace Tarn::Platform {

enum class TRegistryHive { CurrentUser, LocalMachine };

struct TRegistryValue
{
    enum class TKind { Text, Number };
    TKind Kind = TKind::Text;
    QString Text;
    quint32 Number = 0;
};

struct TRegistryWrite
{
    // False when the key could not be opened or created; nothing was written then.
    bool KeyOpened = false;
    // The reason a write or delete on an opened key failed; "" on success.
    QString Error;
};

class TRegistry
{
public:
    virtual ~TRegistry() = default;
    // Keys are paths of names joined by "\", a leading "\" allowed, compared without regard to case.
    // Nothing when the key or the value is missing or cannot be read.
    virtual std::optional<TRegistryValue> Read(TRegistryHive hive, const QString &key,
                                               const QString &name) const = 0;
    // Creates the key when it is missing.
    virtual TRegistryWrite Write(TRegistryHive hive, const QString &key, const QString &name,
                                 const TRegistryValue &value) = 0;
    // Deleting a value that does not exist succeeds.
    virtual TRegistryWrite Delete(TRegistryHive hive, const QString &key, const QString &name) = 0;
};

// The system's own registry.
TRegistry &SystemRegistry();
// The registry the program uses: the system's, or the one a test put in its place.
TRegistry &Registry();
// Tests put a fake in place of the system's registry; nullptr restores the system's.
void ReplaceRegistry(TRegistry *replacement);

} // namespace Tarn::Platform
