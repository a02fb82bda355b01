/*
 * Turns the pieces of a reply body into plain bytes through one zlib stream that lives as long as
 * the decoder. The constructor settles the mode: no stream for an uncompressed body, a ready
 * stream for gzip or deflate, or a refusal that makes each Feed fail. The stream keeps its
 * position between calls, so the pieces must come in order.
 */
#include "windows/bodydecoder.h"

#include <zlib.h>

namespace Tarn::Updater {

namespace {

// zlib's window bits plus 32: a gzip or a zlib header, whichever the stream carries.
constexpr int AnyHeaderWindowBits = 15 + 32;
constexpr qint64 OutputBlock = 16384;

} // namespace

struct TBodyDecoder::TStream
{
    z_stream zs{};
    bool ready = false;
    ~TStream()
    {
        if (ready) {
            inflateEnd(&zs);
        }
    }
};

TBodyDecoder::TBodyDecoder(const QByteArray &encoding)
{
    const QByteArray name = encoding.trimmed().toLower();
    if (name.isEmpty() || name == "identity") {
        return;
    }
    if (name != "gzip" && name != "x-gzip" && name != "deflate") {
        fKnown = false;
        return;
    }
    fStream = std::make_unique<TStream>();
    fStream->ready = inflateInit2(&fStream->zs, AnyHeaderWindowBits) == Z_OK;
    fKnown = fStream->ready;
}

TBodyDecoder::~TBodyDecoder() = default;

bool TBodyDecoder::Feed(const QByteArray &chunk, QByteArray &out, qint64 limit)
{
    if (!fKnown) {
        return false;
    }
    if (!fStream) {
        // One byte past the limit may be taken, so that a body over the limit shows as a size
        // above it: with limit 10 and 8 bytes held, up to 3 are added.
        out += chunk.left(limit + 1 - out.size());
        return true;
    }
    if (chunk.isEmpty()) {
        return true;
    }
    if (fEnded) {
        return false;
    }
    z_stream &zs = fStream->zs;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
    zs.avail_in = uInt(chunk.size());
    while (zs.avail_in > 0 && out.size() <= limit) {
        const qsizetype start = out.size();
        out.resize(start + OutputBlock);
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + start);
        zs.avail_out = uInt(OutputBlock);
        const int result = inflate(&zs, Z_NO_FLUSH);
        // avail_out is what inflate left unused: 384 bytes unused shrink the block of 16384 to
        // 16000.
        out.resize(start + (OutputBlock - zs.avail_out));
        if (result == Z_STREAM_END) {
            fEnded = true;
            // Bytes behind the end of the stream count as damage, here and in a later call.
            return zs.avail_in == 0;
        }
        if (result == Z_BUF_ERROR) {
            // No progress without more input.
            break;
        }
        if (result != Z_OK) {
            return false;
        }
    }
    return true;
}

bool TBodyDecoder::Complete() const
{
    return !fStream || fEnded;
}

} // namespace Tarn::Updater
