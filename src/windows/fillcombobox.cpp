/*
 * Lists the files of a folder in a fixed order and adds the base names of those with the wanted
 * extension to a combo box.
 */
#include "windows/fillcombobox.h"

#include "core/ansistr.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace Tarn {

void FillComboBoxWithFilesByExt(QComboBox *AComboBox, const QString &APath, const QString &AExt)
{
    QFileInfoList files = QDir(APath).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // Listings are sorted the same way on every machine: ordinal after upper-casing.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return AnsiUpperCase(a.fileName()) < AnsiUpperCase(b.fileName());
    });
    const QString wanted = AnsiUpperCase(AExt);
    for (const QFileInfo &file : files) {
        // The extension starts after the last dot: "a.b.ini" matches "ini" and is listed as "a.b",
        // while ".ini" has no base name and is skipped.
        if (AnsiUpperCase(file.suffix()) == wanted && !file.completeBaseName().isEmpty()) {
            AComboBox->addItem(file.completeBaseName());
        }
    }
    AComboBox->setCurrentIndex(0);
}

} // namespace Tarn
