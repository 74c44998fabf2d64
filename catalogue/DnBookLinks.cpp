#include "catalogue/DnBookLinks.h"

#include "foundation/Func.h"
#include "foundation/MsgBox.h"

namespace bokla {

namespace {

// A dialog that is not part of this program yet says so.
void notYet(QWidget* owner) {
    cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("90001"), mtInformation, mbOK, QStringLiteral("OK"));
}

class TNotYetSearch : public TDnBookMarcSearch {
public:
    explicit TNotYetSearch(QWidget* owner) : mOwner(owner) {}
    QString choose() override {
        notYet(mOwner);
        return QString();
    }

private:
    QWidget* mOwner;
};

// The flags as stored, the first six on and the seventh off when the library has none.
QString storedFlags() {
    const QString flags = cfGetM_Library_Yobi(true).str(QStringLiteral("varchar_1"));
    return flags.isEmpty() ? QStringLiteral("1111110") : flags;
}

TDnBookLinks defaults() {
    TDnBookLinks l;
    l.selectIsbn = [](QWidget* owner, const QString&, const QString&) {
        notYet(owner);
        return -1;
    };
    l.selectIsbn2 = [](QWidget* owner, const QString&, const TMarcReply&) {
        notYet(owner);
        return QString();
    };
    l.selectIsbn3 = [](QWidget* owner, const QString&, db::Query&) {
        notYet(owner);
        return QString();
    };
    l.bookSelect = [](QWidget* owner, const QString&) {
        notYet(owner);
        return TBookSelectChoice();
    };
    l.saiHikiate = [](QWidget* owner) {
        notYet(owner);
        return false;
    };
    l.localNdcSet = [](QWidget* owner, const QString& ndc) {
        notYet(owner);
        return ndc;
    };
    l.localSettei = [](QWidget* owner) { notYet(owner); };
    l.localSetteiFlags = storedFlags;
    l.selectLocal = [](QWidget* owner) {
        notYet(owner);
        return -1;
    };
    l.makeMarcSearch = [](QWidget* owner, int, const TDnBookProxy&) -> std::unique_ptr<TDnBookMarcSearch> {
        return std::make_unique<TNotYetSearch>(owner);
    };
    l.tooliSearchByIsbn = [](QWidget* owner, const QString&, const TDnBookProxy&, bool& handled) {
        notYet(owner);
        handled = true;
        return QString();
    };
    l.tooliDownload = [](QWidget* owner, const QString&, const TDnBookProxy&) {
        notYet(owner);
        return false;
    };
    return l;
}

}  // namespace

TDnBookLinks& dnBookLinks() {
    static TDnBookLinks links = defaults();
    return links;
}

}  // namespace bokla
