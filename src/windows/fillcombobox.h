#pragma once

#include <QString>

class QComboBox;

namespace Tarn {

// Appends to AComboBox, after the entries it has, the name without extension of every file in APath
// whose extension is AExt (either letter case), in the folder's listing order; folders are skipped.
// Then selects position 0. A missing or empty folder adds nothing.
void FillComboBoxWithFilesByExt(QComboBox *AComboBox, const QString &APath, const QString &AExt);

} // namespace Tarn
