#pragma once

// The project file reader: one project's .cvn folder into the data tree. Its language file joins
// App['lang'], its menu file App['menu'], every section of project.ini becomes a domain record of
// App['domains'] with its "auto" values resolved and its checks made, and its tasks.ini is read.

#include "catalogue/catalogfolders.h"
#include "projects/domainrecord.h"

#include <QString>
#include <memory>
#include <vector>

namespace Tarn {
class TMemIniFile;
}

namespace Tarn::Projects {

// A project.ini read ahead of InitProject: the store, or why the file could not be read.
struct TProjectIni
{
    std::shared_ptr<const TMemIniFile> ini;
    QString error;

    // Reads only the file, on any thread.
    static TProjectIni Read(const QString &project_file);
};

// What reading projects ahead, on other threads, needs from App, taken on the main thread.
struct TReadAhead
{
    explicit TReadAhead(const TInstalled &installedNames);
    const TInstalled &installed;
    Env::TAlwaysSnapshot always;
    bool strict; // of App['domains']
};

// One section of a project.ini read ahead: its record apart from App and the reports it keeps.
struct TDomainDraft
{
    QString key;
    std::unique_ptr<AssocArrays::TAssoc> record;
    TDomainReads reads;
};

// The domains of a project.ini read ahead, for InitProject to add. Not complete when the file, or one
// of its domains, is for the main thread to read: one that could not be read, or that reads what the
// main thread may change meanwhile.
struct TProjectDraft
{
    std::vector<TDomainDraft> domains;
    bool complete = false;

    // Any thread, while App stays as it is.
    static TProjectDraft Read(const TProjectIni &read, const QString &project_file, const TReadAhead &ahead);
};

// Reads the project whose project.ini is project_file. Every problem is reported in the general log
// and marks the domain concerned (superdefect, defected); a project.ini that cannot be read takes
// back the records it had added. installed: the names of the installed modules, addons and Node
// versions, as App holds them now when not given. Main thread.
void InitProject(const QString &project_file, const TInstalled &installed = TInstalled());
// The same with the listing of the project's .cvn folder and the project.ini that the caller has read,
// and the domains it has read ahead, which it adds instead of reading them again when the draft is
// complete.
void InitProject(const QString &project_file, const Catalogue::TFixedNames &names,
                 const TInstalled &installed, const TProjectIni &read, TProjectDraft *draft = nullptr);

// True when text can stand between the quotes of a console line set "NAME=text": a double quote
// would end the assignment early, a line break or NUL would end the line.
bool IsConsoleSafe(const QString &text);

} // namespace Tarn::Projects
