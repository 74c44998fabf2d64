#pragma once
// The six calls of the TOOLi-S client library. How the library reaches its service is the
// vendor's: the calls go to an installed backend; the shipped one answers that the service
// is not available (an empty reply).
#include <QString>
#include <QVariantList>
#include <memory>

namespace bokla::tooli {

enum class TOOLiCall { searchItiran, searchItiran2, searchSyosai, downloadMarc, searchDeliv, downloadDelivFile };

// The arguments in the library's order: texts (QString) and 32-bit integers (int).
using TOOLiArgs = QVariantList;

// Number of arguments each call takes.
int tooliArgCount(TOOLiCall call);
// The call's name as the library exports it.
QString tooliCallName(TOOLiCall call);

class TOOLiLinkBackend {
public:
    virtual ~TOOLiLinkBackend() = default;
    // The reply text; it is copied at once by the caller. May throw.
    virtual QString call(TOOLiCall function, const TOOLiArgs& args) = 0;
};

// The backend used from now on; null puts the shipped one back. Returns the previous one.
std::shared_ptr<TOOLiLinkBackend> setTOOLiLinkBackend(std::shared_ptr<TOOLiLinkBackend> backend);
// True while the shipped backend is in place.
bool tooliLinkIsShipped();

// One of the library's functions. An argument list of the wrong length gives an empty reply.
QString call(TOOLiCall function, const TOOLiArgs& args);

}  // namespace bokla::tooli
