#include "api/webserv.h"

namespace Tarn::API {

struct TWebServ::Impl
{
    bool active = false;
};

TWebServ::TWebServ() : d(std::make_unique<Impl>())
{
}

TWebServ::~TWebServ() = default;

QString TWebServ::LoadMimeTypes(const QString &)
{
    return {};
}

QString TWebServ::Start(const QString &, std::uint16_t)
{
    return QStringLiteral("not available");
}

bool TWebServ::Active() const
{
    return d->active;
}

void TWebServ::Stop()
{
}

} // namespace Tarn::API
