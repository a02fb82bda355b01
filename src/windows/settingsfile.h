#pragma once

// The files of the settings window: system/program.dat and system/menu.dat (and their defaults), UTF-8
// texts that the window reads whole and replaces whole, with a byte-order mark; and the autostart entry
// that the window switches.

#include <QString>
#include <memory>

namespace Tarn::AssocArrays {

class TAssoc;

} // namespace Tarn::AssocArrays

namespace Tarn::SettingsFile {

struct TReadText
{
    QString text;
    QString error; // "" when the file was read
};

// The whole file as strict UTF-8, a leading byte-order mark skipped.
TReadText ReadUtf8File(const QString &path);

// The settings tree of path, strictness as stored; raises EError with the reason when the file cannot
// be read or holds no tree.
std::unique_ptr<AssocArrays::TAssoc> ReadSettingsTree(const QString &path);

// Replaces the file by text in UTF-8 with a byte-order mark: written to a temporary file beside it,
// flushed to disk and renamed over it, so a failure leaves the old file whole. "" or the reason.
QString WriteUtf8File(const QString &path, const QString &text);

} // namespace Tarn::SettingsFile

namespace Tarn::SettingsAutostart {

// The autostart box of the settings window: the desktop's autostart entry that starts the running
// program with the argument delay at login.

// The entry's name: the mutex name of system.dat when it can name a file, else "corvane".
QString EntryName();
// True when the entry starts the running program, alone or with the argument delay.
bool IsOn();
// Writes the entry (on) or removes it; "" or the reason it failed.
QString Write(bool on);

} // namespace Tarn::SettingsAutostart
