#include "glyphs/iconfonts.h"

#include "core/error.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>
#include <mutex>
#include <optional>

// The resources of a static library are linked in only when something calls their initialiser, and
// that call must stand outside every namespace.
static void LinkIconFontResources()
{
    Q_INIT_RESOURCE(iconfonts);
}

namespace Tarn::Glyphs {
namespace {

struct FamilyAndStyle
{
    const char *family;
    const char *style;
};

FamilyAndStyle FamilyAndStyleOf(IconFace face)
{
    switch (face) {
    case IconFace::Regular:
        return {"Font Awesome 6 Free", "Regular"};
    case IconFace::Brands:
        return {"Font Awesome 6 Brands", "Regular"};
    case IconFace::Solid:
        break;
    }
    return {"Font Awesome 6 Free", "Solid"};
}

QString ResourcePath(int resourceId)
{
    switch (resourceId) {
    case SolidFontResource:
        return QStringLiteral(":/fonts/fa-solid-900.ttf");
    case BrandsFontResource:
        return QStringLiteral(":/fonts/fa-brands-400.ttf");
    case RegularFontResource:
        return QStringLiteral(":/fonts/fa-regular-400.ttf");
    default:
        return {};
    }
}

// The fonts that IconFont registered and TakeIconFonts has not taken yet. Main thread.
std::optional<IconFontHandles> &Registered()
{
    static std::optional<IconFontHandles> registered;
    return registered;
}

// The embedded font's bytes. A font stored uncompressed is read where it lies in the program's
// read-only data: the font database keeps the data for the whole run, and a copy would stay on the
// heap.
QByteArray FontData(int resourceId)
{
    static std::once_flag linked;
    std::call_once(linked, LinkIconFontResources);

    const QString path = ResourcePath(resourceId);
    const QResource resource(path);
    if (path.isEmpty() || !resource.isValid())
        throw EError(QStringLiteral("The font resource %1 is not embedded in the program").arg(resourceId));
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                       qsizetype(resource.size()));
    return resource.uncompressedData();
}

void Remove(int &id)
{
    if (id != NoFont)
        QFontDatabase::removeApplicationFont(id);
    id = NoFont;
}

} // namespace

int Font_LoadFromResourceByID(int resourceId)
{
    return QFontDatabase::addApplicationFontFromData(FontData(resourceId));
}

IconFontHandles RegisterIconFonts()
{
    IconFontHandles handles;
    handles.Font1 = Font_LoadFromResourceByID(SolidFontResource);
    handles.Font2 = Font_LoadFromResourceByID(BrandsFontResource);
    handles.Font3 = Font_LoadFromResourceByID(RegularFontResource);
    return handles;
}

IconFontHandles TakeIconFonts()
{
    const IconFontHandles handles = Registered().value_or(IconFontHandles{});
    Registered().reset();
    return handles;
}

void RemoveIconFonts(IconFontHandles &handles)
{
    Remove(handles.Font1);
    Remove(handles.Font2);
    Remove(handles.Font3);
}

QFont IconFont(IconFace face, int pixelSize)
{
    if (!Registered()) {
        try {
            Registered() = RegisterIconFonts();
        } catch (const EError &) {
            // Not embedded: the glyphs come in a stand-in font. Asked once, so that the fonts that were
            // embedded are not registered again with every glyph.
            Registered() = IconFontHandles{};
        }
    }
    const auto [family, style] = FamilyAndStyleOf(face);
    QFont font(QString::fromLatin1(family));
    font.setStyleName(QString::fromLatin1(style));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace Tarn::Glyphs
