#pragma once

// The body of an HTTP reply decoded as its Content-Encoding says: none, gzip or deflate (the encodings
// the update check announces), piece by piece as it arrives, never more than a limit.

#include <QByteArray>
#include <memory>

namespace Tarn::Updater {

class TBodyDecoder
{
public:
    // encoding: the reply's Content-Encoding header; an encoding other than these three fails Feed.
    explicit TBodyDecoder(const QByteArray &encoding);
    ~TBodyDecoder();
    TBodyDecoder(const TBodyDecoder &) = delete;
    TBodyDecoder &operator=(const TBodyDecoder &) = delete;

    // Appends what chunk decodes to, stopping once out holds more than limit bytes. False for an
    // unknown encoding or a damaged stream.
    bool Feed(const QByteArray &chunk, QByteArray &out, qint64 limit);
    // True once a compressed stream has reached its end (always for an uncompressed body).
    bool Complete() const;

private:
    struct TStream;
    std::unique_ptr<TStream> fStream;
    bool fKnown = true;
    bool fEnded = false;
};

} // namespace Tarn::Updater
