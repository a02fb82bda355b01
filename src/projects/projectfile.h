#pragma once

// The project file reader: one project's .cvn folder into the data tree. Its language file joins
// App['lang'], its menu file App['menu'], every section of project.ini becomes a domain record of
// App['domains'] with its "auto" values resolved and its checks made, and its tasks.ini is read.

#include "catalogue/catalogfolders.h"
#include "projects/domainrecord.h"

#include <QString>
#include <memory>

namespace Tarn {
class TMemIniFile;
}

namespace Tarn::Init {

// A project.ini read ahead of InitProject: the store, or why the file could not be read.
struct TProjectIni
{
    std::shared_ptr<const TMemIniFile> ini;
    QString error;

    // Reads only the file, on any thread.
    static TProjectIni Read(const QString &project_file);
};

// Reads the project whose project.ini is project_file. Every problem is reported in the general log
// and marks the domain concerned (superdefect, defected); a project.ini that cannot be read takes
// back the records it had added. installed: the names of the installed modules, addons and Node
// versions, as App holds them now when not given. Main thread.
void InitProject(const QString &project_file, const TInstalled &installed = TInstalled());
// The same with the listing of the project's .cvn folder and the project.ini that the caller has read.
void InitProject(const QString &project_file, const TFixedNames &names, const TInstalled &installed,
                 const TProjectIni &read);

// True when text can stand between the quotes of a console line set "NAME=text": a double quote
// would end the assignment early, a line break or NUL would end the line.
bool IsConsoleSafe(const QString &text);

} // namespace Tarn::Init
