/*
 * Links stored setting values with the items of drop-down lists and the texts of edits and memos.
 * Selecting and reading back are counterparts: a value without an item is kept on the combo box
 * itself, as a marked extra item or as a property, and the matching getter returns it on saving.
 * The lists must be filled before a value is selected, or even a known value is treated as
 * unlisted. The text functions work on trees supplied by the caller, and the file listing fills a
 * list from a folder.
 */
#include "windows/settingsvalues.h"

#include "core/assocarrays.h"
#include "core/strutilsex.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace Tarn::SettingsLists {

namespace {

// Marks the item that stands for a stored value without an item of its own.
constexpr int KeptRole = Qt::UserRole + 1;
// Holds a stored index that no item has.
constexpr const char *KeptIndexProperty = "keptIndex";

// Runs from the end because removing an item shifts those after it. Ordinary items have no data
// under KeptRole, which reads as false, so they stay.
void RemoveKeptItem(QComboBox *ComboBox)
{
    for (int i = ComboBox->count() - 1; i >= 0; --i) {
        if (ComboBox->itemData(i, KeptRole).toBool()) {
            ComboBox->removeItem(i);
        }
    }
}

// The old extra item goes first, so it can neither match nor pile up. Selecting "99999" in the
// code-page list appends and marks that text; selecting "866" afterwards removes it and picks "866
// (cp866)". The first match wins, so the order of items matters when several fit.
template <typename Matches> void Select(QComboBox *ComboBox, const QString &Value, Matches matches)
{
    RemoveKeptItem(ComboBox);
    if (Value.isEmpty()) {
        ComboBox->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < ComboBox->count(); ++i) {
        if (matches(ComboBox->itemText(i))) {
            ComboBox->setCurrentIndex(i);
            return;
        }
    }
    ComboBox->addItem(Value);
    // The mark, not the text, tells RemoveKeptItem which item to remove.
    ComboBox->setItemData(ComboBox->count() - 1, true, KeptRole);
    ComboBox->setCurrentIndex(ComboBox->count() - 1);
}

} // namespace

// What precedes the first blank is what GetTextBeforeSpace returns and what
// SetComboBoxItemByValue2 looks for, so the number must come first, followed by one blank. An
// entry without a name, such as "709", works as a whole.
QStringList CodePageItems()
{
    // clang-format off
    return {
        "System",
        "037 (IBM037)", "437 (IBM437)", "500 (IBM500)", "708 (ASMO-708)", "709", "710", "720 (DOS-720)",
        "737 (ibm737)", "775 (ibm775)", "850 (ibm850)", "852 (ibm852)", "855 (IBM855)", "857 (ibm857)",
        "858 (IBM00858)", "860 (IBM860)", "861 (ibm861)", "862 (DOS-862)", "863 (IBM863)", "864 (IBM864)",
        "865 (IBM865)", "866 (cp866)", "869 (ibm869)", "870 (IBM870)", "874 (windows-874)", "875 (cp875)",
        "932 (shift_jis)", "936 (gb2312)", "949 (ks_c_5601-1987)", "950 (big5)", "1026 (IBM1026)",
        "1047 (IBM01047)", "1140 (IBM01140)", "1141 (IBM01141)", "1142 (IBM01142)", "1143 (IBM01143)",
        "1144 (IBM01144)", "1145 (IBM01145)", "1146 (IBM01146)", "1147 (IBM01147)", "1148 (IBM01148)",
        "1149 (IBM01149)", "1200 (utf-16)", "1201 (unicodeFFFE)", "1250 (windows-1250)", "1251 (windows-1251)",
        "1252 (windows-1252)", "1253 (windows-1253)", "1254 (windows-1254)", "1255 (windows-1255)",
        "1256 (windows-1256)", "1257 (windows-1257)", "1258 (windows-1258)", "1361 (Johab)", "10000 (macintosh)",
        "10001 (x-mac-japanese)", "10002 (x-mac-chinesetrad)", "10003 (x-mac-korean)", "10004 (x-mac-arabic)",
        "10005 (x-mac-hebrew)", "10006 (x-mac-greek)", "10007 (x-mac-cyrillic)", "10008 (x-mac-chinesesimp)",
        "10010 (x-mac-romanian)", "10017 (x-mac-ukrainian)", "10021 (x-mac-thai)", "10029 (x-mac-ce)",
        "10079 (x-mac-icelandic)", "10081 (x-mac-turkish)", "10082 (x-mac-croatian)", "12000 (utf-32)",
        "12001 (utf-32BE)", "20000 (x-Chinese_CNS)", "20001 (x-cp20001)", "20002 (x_Chinese-Eten)",
        "20003 (x-cp20003)", "20004 (x-cp20004)", "20005 (x-cp20005)", "20105 (x-IA5)", "20106 (x-IA5-German)",
        "20107 (x-IA5-Swedish)", "20108 (x-IA5-Norwegian)", "20127 (us-ascii)", "20261 (x-cp20261)",
        "20269 (x-cp20269)", "20273 (IBM273)", "20277 (IBM277)", "20278 (IBM278)", "20280 (IBM280)",
        "20284 (IBM284)", "20285 (IBM285)", "20290 (IBM290)", "20297 (IBM297)", "20420 (IBM420)",
        "20423 (IBM423)", "20424 (IBM424)", "20833 (x-EBCDIC-KoreanExtended)", "20838 (IBM-Thai)",
        "20866 (koi8-r)", "20871 (IBM871)", "20880 (IBM880)", "20905 (IBM905)", "20924 (IBM00924)",
        "20932 (EUC-JP)", "20936 (x-cp20936)", "20949 (x-cp20949)", "21025 (cp1025)", "21027", "21866 (koi8-u)",
        "28591 (iso-8859-1)", "28592 (iso-8859-2)", "28593 (iso-8859-3)", "28594 (iso-8859-4)",
        "28595 (iso-8859-5)", "28596 (iso-8859-6)", "28597 (iso-8859-7)", "28598 (iso-8859-8)",
        "28599 (iso-8859-9)", "28603 (iso-8859-13)", "28605 (iso-8859-15)", "29001 (x-Europa)",
        "38598 (iso-8859-8-i)", "50220 (iso-2022-jp)", "50221 (csISO2022JP)", "50222 (iso-2022-jp)",
        "50225 (iso-2022-kr)", "50227 (x-cp50227)", "50229", "50930", "50931", "50933", "50935", "50936", "50937",
        "50939", "51932 (euc-jp)", "51936 (EUC-CN)", "51949 (euc-kr)", "51950", "52936 (hz-gb-2312)",
        "54936 (GB18030)", "57002 (x-iscii-de)", "57003 (x-iscii-be)", "57004 (x-iscii-ta)", "57005 (x-iscii-te)",
        "57006 (x-iscii-as)", "57007 (x-iscii-or)", "57008 (x-iscii-ka)", "57009 (x-iscii-ma)",
        "57010 (x-iscii-gu)", "57011 (x-iscii-pa)", "65000 (utf-7)", "65001 (utf-8)",
    };
    // clang-format on
}

QStringList TimeZoneItems()
{
    QStringList items{QStringLiteral("System")};
    // Gives 27 offsets, 28 items with "System". For -12 the name is "Etc/GMT+12" and the label
    // "(UTC-12:00)"; for 0 the name has no sign and the label is "(UTC+00:00)".
    for (int offset = -12; offset <= 14; ++offset) {
        // The Etc area inverts the sign: Etc/GMT+3 is three hours behind UTC.
        const QString name =
            offset == 0
                ? QStringLiteral("Etc/GMT")
                : QStringLiteral("Etc/GMT%1%2").arg(QChar(offset < 0 ? u'+' : u'-')).arg(qAbs(offset));
        items.append(QStringLiteral("%1 (UTC%2%3:00)")
                         .arg(name)
                         .arg(QChar(offset < 0 ? u'-' : u'+'))
                         .arg(qAbs(offset), 2, 10, QLatin1Char('0')));
    }
    return items;
}

QString GetTextBeforeSpace(const QComboBox *ComboBox)
{
    const QString text = ComboBox->currentText();
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? text : text.left(blank);
}

void SetComboBoxItemByValue(QComboBox *ComboBox, const QString &Value)
{
    Select(ComboBox, Value,
           [&](const QString &item) { return item.compare(Value, Qt::CaseInsensitive) == 0; });
}

void SetComboBoxItemByValue2(QComboBox *ComboBox, const QString &Value)
{
    // The blank ends the number, so a shorter number cannot select a longer one that begins with
    // it. Items without a name have no blank to match and are found by the full comparison below.
    const QString prefix = Value + u' ';
    Select(ComboBox, Value, [&](const QString &item) {
        return item.compare(Value, Qt::CaseInsensitive) == 0 || item.startsWith(prefix, Qt::CaseInsensitive);
    });
}

void SetComboBoxIndex(QComboBox *ComboBox, int index)
{
    const bool listed = index >= 0 && index < ComboBox->count();
    ComboBox->setCurrentIndex(listed ? index : -1);
    // An invalid QVariant removes the property, so an index kept earlier cannot come back. In a
    // list of four items, index 9 selects nothing and is kept; index 2 is selected and clears it.
    ComboBox->setProperty(KeptIndexProperty, listed ? QVariant() : QVariant(index));
}

int ComboBoxIndex(const QComboBox *ComboBox)
{
    // A real selection goes before the kept index, which is still set after the user has picked an
    // item.
    if (ComboBox->currentIndex() >= 0) {
        return ComboBox->currentIndex();
    }
    const QVariant kept = ComboBox->property(KeptIndexProperty);
    return kept.isValid() ? kept.toInt() : -1;
}

} // namespace Tarn::SettingsLists

namespace Tarn::SettingsText {

// Splitting "a; b;;a" at ";" gives "a", " b", "" and "a", of which "a" and "b" are added.
void AddKeySetItems(TAssoc &set, const QStringList &pieces)
{
    for (const QString &piece : pieces) {
        const QString item = Trim(piece);
        if (!item.isEmpty() && !set.IsSet(item)) {
            set.Add(item);
        }
    }
}

void ParseTextToArray(TAssoc &map, const QString &Text)
{
    // CR LF comes first in the pattern so that it counts as one break, not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : Text.split(lineBreak)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        // Cutting at the first "=" leaves later ones in the value: "path = x=1" gives the name
        // "PATH" and the value "x=1".
        const QString name = AnsiUpperCase(Trim(QStringView(line).left(equals)));
        if (!map.IsSet(name)) {
            map.Add(name, Trim(QStringView(line).mid(equals + 1)));
        }
    }
}

QString PadRight(const QString &S, qsizetype Len)
{
    return S.size() < Len ? S + QString(Len - S.size(), u' ') : S;
}

// With the names "A" and "PATH" the width is 4, so "A" gets three blanks before " = ".
// ParseTextToArray trims this padding off again, so it never becomes part of a name.
QStringList EnvironmentLines(const TAssoc &map)
{
    QList<std::pair<QString, QString>> pairs;
    qsizetype width = 0;
    for (const AssocArrays::TAssocEntry &entry : map.All()) {
        pairs.append({entry.Key.ToString(), entry.Value->Val().ToString()});
        width = std::max(width, pairs.back().first.size());
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort leaves names that compare equal in the order of the map.
    std::stable_sort(pairs.begin(), pairs.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a.first, b.first) < 0;
    });
    QStringList lines;
    for (const auto &[name, value] : pairs) {
        lines.append(PadRight(name, width) + QStringLiteral(" = ") + value);
    }
    return lines;
}

QString PortText(const QString &text, int fallback)
{
    bool ok = false;
    // Base 10 is given so that a leading zero does not mean octal. Blank text, "80a" or a number
    // beyond 32 bits fails and gives the fallback.
    const int port = Trim(text).toInt(&ok, 10);
    return QString::number(ok ? port : fallback);
}

} // namespace Tarn::SettingsText

namespace Tarn {

void FillComboBoxWithFilesByExt(QComboBox *AComboBox, const QString &APath, const QString &AExt)
{
    // Hidden and system files are asked for explicitly, as QDir would otherwise leave them out.
    QFileInfoList files = QDir(APath).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // Listings are sorted the same way on every machine: ordinal after upper-casing.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return AnsiUpperCase(a.fileName()) < AnsiUpperCase(b.fileName());
    });
    const QString wanted = AnsiUpperCase(AExt);
    for (const QFileInfo &file : files) {
        // The suffix is what follows the last dot, without the dot, so AExt must be given without
        // one too. "a.b.ico" is listed as "a.b" for "ico"; ".ico" has no base name and is skipped.
        if (AnsiUpperCase(file.suffix()) == wanted && !file.completeBaseName().isEmpty()) {
            AComboBox->addItem(file.completeBaseName());
        }
    }
    // Position 0 may be an entry the caller added before the files, which is then the one
    // selected.
    AComboBox->setCurrentIndex(0);
}

} // namespace Tarn
