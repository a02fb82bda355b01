#pragma once

// The App that start-up would have built for an installation at root, for the projects' tests.

#include "appscope.h"
#include "core/apptree.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "files.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>

namespace ProjectsTest {

using namespace Tarn;
using Testing::ReadBytes;

// CTest hands the source folder over in the environment; without it, the folder this file lies in.
inline QString SourceDir()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_SOURCE_DIR");
    return !fromEnvironment.isEmpty() ? fromEnvironment
                                      : QDir::cleanPath(QStringLiteral(__FILE__ "/../../.."));
}

// Fills App (from the tree table of a TAppScope for Root) as start-up would: the constants with the
// Linux path pattern, the shipped program settings and the English texts; "" or the language file's
// error.
inline QString FillProjectsApp(const QString &Root)
{
    for (const char *node : {"win_versions", "lang"})
        App->Add(node);

    TAssoc &constants = (*App)["const"];
    constants.Add("version", "1.0.0");
    constants.Add("root_drive", QString());
    constants.Add("root_path", Root);
    AddNamePatterns(constants);
    AddCatalogueLists((*App)["var"]);

    (*App)["settings"].FromJSON(
        QString::fromUtf8(ReadBytes(SourceDir() + "/installation/system/program.dat")).remove(QChar(0xFEFF)));
    return ReadLangFile(SourceDir() + "/installation/system/lang");
}

} // namespace ProjectsTest
