/*
 * Makes configuration files from templates. An owner function describes who the file belongs to,
 * and GenerateFromTemplate does the work for one entry: it clears leftovers, reads and decodes the
 * template, expands it, puts a banner on top, encodes the result and replaces the destination. The
 * owner decides how encodings are read, where templates lie and which expander runs. Failures met
 * on the way go to the caller's report function, and the result tells how the entry ended.
 * InitTemplates runs this for the program's own entries.
 */
#include "catalogue/generate.h"

#include "catalogue/banner.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/strutilsex.h"
#include "core/tempcopy.h"
#include "core/valuesyntax.h"
#include "platform/syserror.h"
#include "runtime/lang.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarn::Catalogue {

namespace {

enum class TextEncoding { Ascii, Latin1, Utf8 };

// How a file's text is stored; mark asks for a UTF-8 byte order mark, which Encode writes for
// UTF-8 alone.
struct FileEncoding
{
    TextEncoding text = TextEncoding::Utf8;
    bool mark = false;
};

FileEncoding EncodingOf(const GeneratedFileEntry &entry, const GenerationOwner &owner)
{
    // With encodingAsStored the name is compared exactly, so "ascii" counts as UTF-8 there, while
    // other owners get ASCII from it.
    const QString name = owner.encodingAsStored ? entry.encoding : AnsiUpperCase(entry.encoding);
    if (name == QLatin1String("ASCII"))
        return {TextEncoding::Ascii, false};
    if (name == QLatin1String("ANSI"))
        return {TextEncoding::Latin1, false};
    // For an owner that marks other encodings, "UTF8" gives no mark, but any other unmatched name
    // does, even "UTF-8" with its hyphen.
    return {TextEncoding::Utf8, owner.markForOtherEncodings && name != QLatin1String("UTF8")};
}

// Removes a file that exists; returns "" or the reason it could not be removed.
QString RemoveIfPresent(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    // lstat looks at a symbolic link itself, so a link is removed and its target stays. A path
    // that cannot be examined counts as absent.
    if (lstat(native.constData(), &info) != 0)
        return QString();
    if (S_ISDIR(info.st_mode))
        return Platform::SystemErrorMessage(EISDIR);
    // ENOENT means the file vanished after the lstat call, which is the wanted outcome.
    if (unlink(native.constData()) != 0 && errno != ENOENT)
        return Platform::SystemErrorMessage(errno);
    return QString();
}

// Bytes to text. The two single-byte encodings accept any input; UTF-8 raises EError on malformed
// bytes, so a template in another encoding is not silently garbled.
QString Decode(const QByteArray &bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ascii: {
        QString text = QString::fromLatin1(bytes);
        for (QChar &c : text)
            if (c.unicode() > 0x7F)
                c = u'?';
        return text;
    }
    case TextEncoding::Latin1:
        return QString::fromLatin1(bytes);
    case TextEncoding::Utf8:
        break;
    }
    // Stateless makes a sequence cut off at the end of the data an error instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw EError(QStringLiteral("The template is not valid UTF-8"));
    return text;
}

// Text to bytes, with "?" for each UTF-16 unit the encoding cannot hold: "é" (0xE9) survives in
// Latin1 but not in ASCII, and the euro sign (0x20AC) in neither.
QByteArray Encode(const QString &text, const FileEncoding &encoding)
{
    if (encoding.text == TextEncoding::Utf8)
        return (encoding.mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    QByteArray bytes = text.toLatin1();
    const char limit = encoding.text == TextEncoding::Ascii ? 0x7F : char(0xFF);
    // toLatin1 yields one byte per UTF-16 unit, so index i means the same place in text and bytes.
    // The cast to quint8 turns the limit back into 255 where char is signed.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() > quint8(limit))
            bytes[i] = '?';
    return bytes;
}

QString ReadTemplate(const QString &path, TextEncoding encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EError(file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading breaks off, so the error state has to be asked
    // for separately.
    if (file.error() != QFileDevice::NoError)
        throw EError(file.errorString());
    return Decode(bytes, encoding);
}

// Generated files keep the line ends of their template; a template of one line gets the system's.
QString LineEndOf(const QString &templateText)
{
    // A single CRLF anywhere decides for the whole file, so mixed line ends come out uniform.
    return templateText.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

QStringList LinesOf(const QString &text)
{
    // CRLF stands first in the pattern; otherwise it would match as two breaks and add an empty
    // line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Splitting an empty text would give one empty line, and the generated file would then hold a
    // line end instead of nothing.
    if (text.isEmpty())
        return {};
    return text.split(lineBreak);
}

bool CarriesToken(const QString &templateText, const QString &expanded)
{
    // Without the isEmpty test an empty api_hash would be found in every text, and every file
    // would count as carrying the token.
    return StrUtilsEx::Str_PosBool(QStringLiteral("{cmd_api_url}"), templateText) ||
           (!api_hash.isEmpty() && expanded.contains(api_hash));
}

// The API token and the inherited environment must not be readable by other users.
bool CarriesSecrets(const QString &templateText, const QString &expanded)
{
    return CarriesToken(templateText, expanded) ||
           StrUtilsEx::Str_PosBool(QStringLiteral("{system_environment}"), templateText);
}

mode_t PermissionsOf(const QString &path)
{
    struct stat info
    {
    };
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0644;
    // Keeps the read, write and execute bits and drops set-user-ID, set-group-ID and sticky.
    return info.st_mode & 0777;
}

QString ExtensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot belongs to the result: "php.ini" gives ".ini", and a name without a dot gives an
    // empty string.
    return dot < 0 ? QString() : name.mid(dot);
}

QString SourceFileOf(const QString &name, const QString &source, const GenerationOwner &owner)
{
    // defaultSourceDir is joined without a separator, so it must end in "/"; a folder from the
    // entry may end in one or not.
    if (source.isEmpty())
        return owner.defaultSourceDir + name;
    return source.endsWith(u'/') ? source + name : source + u'/' + name;
}

TemplateExpander ExpanderOf(const GenerationOwner &owner)
{
    if (owner.expand)
        return owner.expand;
    // The context is copied into the lambda, so the expander does not depend on the owner staying
    // alive.
    const QString context = owner.context;
    return [context](const QString &text, const QString &Separator, bool Expand, bool full_replace,
                     const QString &ext) {
        return Env::Cfg(context, Separator, text, Expand, full_replace, ext);
    };
}

} // namespace

GeneratedFileEntry GeneratedFileEntry::FromNode(TAssoc &node)
{
    GeneratedFileEntry entry;
    entry.comment = node["comment"].Val().ToString();
    entry.directory_separator = node["directory_separator"].Val().ToString();
    entry.encoding = node["encoding"].Val().ToString();
    entry.destination = node["destination"].Val().ToString();
    const Variant enabled = node["enabled"].Val();
    // The node may hold a real boolean or the text of an INI value, and the text needs the INI
    // rules to become one.
    entry.enabled = enabled.Type() == varBoolean ? enabled.ToBool() : Utils::IniReadBool(enabled.ToString());
    entry.source_dir = node["source_dir"].Val().ToString();
    return entry;
}

GenerationOwner ProgramTemplatesOwner()
{
    GenerationOwner owner;
    owner.defaultSourceDir = root_dir + QStringLiteral("/system/templates/");
    owner.bannerKind = QStringLiteral("program");
    owner.encodingAsStored = true;
    owner.markForOtherEncodings = true;
    return owner;
}

GenerationOwner AddonTemplatesOwner(const QString &addon)
{
    GenerationOwner owner;
    owner.context = addon;
    owner.defaultSourceDir =
        root_dir + QStringLiteral("/addons/") + addon + QStringLiteral("/corvane_data/templates/");
    owner.bannerKind = QStringLiteral("addon");
    return owner;
}

GenerationOwner ModuleTemplatesOwner(const QString &module, const QString &profile)
{
    GenerationOwner owner;
    owner.context = module;
    owner.defaultSourceDir =
        root_dir + QStringLiteral("/config/") + module + u'/' + profile + QStringLiteral("/templates/");
    owner.bannerKind = QStringLiteral("module");
    owner.pathsExpanded = true;
    // Runs Cfg through RunOnMain and hands its text back. When RunOnMain refuses, the exception
    // ends up in GenerateFromTemplate's catch block, because pathsExpanded keeps this expander
    // from being called before the try.
    owner.expand = [module](const QString &text, const QString &Separator, bool Expand, bool full_replace,
                            const QString &ext) {
        QString expanded;
        if (!RunOnMain([&] { expanded = Env::Cfg(module, Separator, text, Expand, full_replace, ext); }))
            throw EError(QStringLiteral("The program is shutting down"));
        return expanded;
    };
    return owner;
}

// Uses a default owner: the encoding name may be in any letter case, and unknown names mean UTF-8.
QString ReadInEncoding(const QString &path, const QString &encoding)
{
    GeneratedFileEntry entry;
    entry.encoding = encoding;
    return ReadTemplate(path, EncodingOf(entry, GenerationOwner()).text);
}

// Counterpart of ReadInEncoding; the default owner never asks for a byte order mark.
QByteArray EncodeInEncoding(const QString &text, const QString &encoding)
{
    GeneratedFileEntry entry;
    entry.encoding = encoding;
    return Encode(text, EncodingOf(entry, GenerationOwner()));
}

GenerationResult GenerateFromTemplate(const QString &name, const GeneratedFileEntry &entry,
                                      const GenerationOwner &owner, const GenerationReport &report)
{
    const TemplateExpander expand = ExpanderOf(owner);
    const QString slash = QStringLiteral("/");
    // Both paths are expanded outside the try block, so an exception from the expander here
    // reaches the caller instead of the report.
    const QString dest =
        owner.pathsExpanded ? entry.destination : expand(entry.destination, slash, true, true, {});
    const QString source =
        owner.pathsExpanded ? entry.source_dir : expand(entry.source_dir, slash, true, true, {});
    const QString temp = dest + QStringLiteral(".temp");

    // A leftover temporary file goes first, whether or not the entry is enabled; if it cannot be
    // removed, nothing else is attempted.
    if (const QString failure = RemoveIfPresent(temp); !failure.isEmpty()) {
        report(temp, failure, "err_failed_del_tmp_file");
        return GenerationResult::Failed;
    }
    // Tested before the template is looked for, so a disabled entry needs no template to have its
    // old output removed.
    if (!entry.enabled) {
        if (const QString failure = RemoveIfPresent(dest); !failure.isEmpty()) {
            report(dest, failure, "err_failed_del_tmp_file");
            return GenerationResult::Failed;
        }
        return GenerationResult::Disabled;
    }

    const FileEncoding encoding = EncodingOf(entry, owner);
    const QString sourceFile = SourceFileOf(name, source, owner);
    if (!QFile::exists(sourceFile)) {
        report(sourceFile, QString(), "err_failed_read_source_file");
        return GenerationResult::MissingSource;
    }

    QByteArray bytes;
    // Starts owner-only and is widened below only once the text is known to carry no secret.
    mode_t mode = 0600;
    bool token = false;
    // The old file of one that carries the run's token holds the last run's, which the program refuses:
    // no file tells its reader that the program must make it again, a stale one misleads it.
    const auto fail = [&](const QString &obj, const QString &failure, const char *descrKey) {
        if (token && RemoveIfPresent(dest).isEmpty())
            descrKey = "err_stale_token_file_removed";
        report(obj, failure, descrKey);
        return GenerationResult::Failed;
    };
    try {
        const QString raw = ReadTemplate(sourceFile, encoding.text);
        const QString lineEnd = LineEndOf(raw);
        QString filled = raw;
        // A fill that returns false ends the entry without a report from here.
        if (owner.fill && !owner.fill(filled, entry))
            return GenerationResult::Failed;
        // Trimming comes before expansion, so blank space at the ends of the template goes, but
        // blank space brought in by a placeholder at an end stays.
        const QString expanded =
            expand(Trim(filled), entry.directory_separator, false, false, ExtensionOf(name));
        QStringList lines = LinesOf(expanded);
        // The banner is put in front after expansion, so its text does not pass through the
        // expander.
        if (!entry.comment.isEmpty()) {
            QStringList banner = LinesOf(Env::Add_Warning(QString(), entry.comment, owner.bannerKind, false));
            banner.removeLast(); // the empty text after the banner's last line end
            lines = banner + lines;
        }
        QString text;
        // Every line gets the template's line end, the last one too, whatever breaks the expanded
        // values contained.
        for (const QString &line : lines)
            text += line + lineEnd;
        bytes = Encode(text, encoding);
        // Has to be known before the file is replaced, since fail uses it to decide about the old
        // destination.
        token = CarriesToken(raw, expanded);
        if (!CarriesSecrets(raw, expanded))
            mode = PermissionsOf(sourceFile);
    } catch (const std::exception &error) {
        report(temp, QString::fromUtf8(error.what()), "err_failed_save_tmp_file");
        return GenerationResult::Failed;
    }
    // A destination that already matches is left alone and still counts as Written.
    if (HoldsAlready(QFile::encodeName(dest), bytes, mode))
        return GenerationResult::Written;
    const ReplaceResult replaced =
        ReplaceWhole(QFile::encodeName(dest), bytes, {.mode = mode, .flush = true});
    if (!replaced.Ok()) {
        // The step that failed selects the message, unless fail swaps it after removing a stale
        // token file.
        return fail(temp, Platform::SystemErrorMessage(replaced.error),
                    replaced.step == ReplaceStep::Rename ? "err_failed_rename_tmp_file"
                                                         : "err_failed_save_tmp_file");
    }
    return GenerationResult::Written;
}

void InitTemplates()
{
    TAssoc &templates = (*App)["templates"];
    if (templates.Count() == 0)
        return;
    const GenerationOwner owner = ProgramTemplatesOwner();
    const GenerationReport report = [](const QString &obj, const QString &reason, const char *descrKey) {
        Log::ErrLog(QString(), QString(), obj, reason, Lang(QString::fromLatin1(descrKey)), false,
                    Log::NoExitCode);
    };
    // The result is not looked at, so a failure reported for one template does not keep the next
    // ones from being generated.
    for (const Variant &name : templates.Keys())
        GenerateFromTemplate(name.ToString(), GeneratedFileEntry::FromNode(templates[name]), owner, report);
}

} // namespace Tarn::Catalogue
