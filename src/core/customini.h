#pragma once

// The common interface of the program's two INI classes. The typed reads and writes are built once
// here on top of the text reads and writes of each store.

#include <QString>
#include <QStringList>

namespace Tarn {

class TCustomIniFile
{
public:
    explicit TCustomIniFile(QString FileName);
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const QString &FileName() const { return FFileName; }

    virtual QString ReadString(const QString &Section, const QString &Ident,
                               const QString &Default) const = 0;
    virtual void WriteString(const QString &Section, const QString &Ident, const QString &Value) = 0;
    // Decimal with an optional sign, or hexadecimal after "0x" in any letter case; Default for any
    // other text and for a number outside the type's range.
    virtual qint32 ReadInteger(const QString &Section, const QString &Ident, qint32 Default) const;
    virtual qint64 ReadInt64(const QString &Section, const QString &Ident, qint64 Default) const;
    virtual void WriteInt64(const QString &Section, const QString &Ident, qint64 Value);
    // A number other than 0 is true; text that is no number gives Default.
    virtual bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    virtual void WriteBool(const QString &Section, const QString &Ident, bool Value);
    // Clear Strings first, then add the key names of Section in file order / every section name.
    virtual void ReadSection(const QString &Section, QStringList &Strings) const = 0;
    virtual void ReadSections(QStringList &Strings) const = 0;
    virtual void EraseSection(const QString &Section) = 0;
    virtual void DeleteKey(const QString &Section, const QString &Ident) = 0;
    virtual void UpdateFile() = 0;
    virtual bool ValueExists(const QString &Section, const QString &Ident) const;

protected:
    // How the store's reader tells a section header: a line that begins with "[" (the profile-API
    // form), or one that also ends with "]" (the aligned form).
    enum class THeaderLine { Opens, OpensAndCloses };
    // Raises EError for an entry that would change the file's structure when read back: a line break
    // in the section, key or value, "=" in the key, or a key line that would read as a header.
    void CheckEntry(const QString &Section, const QString &Ident, const QString &Value,
                    THeaderLine header) const;

    QString FFileName;
};

} // namespace Tarn
