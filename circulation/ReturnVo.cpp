/*
 * Answers the undo code at a speaking return counter by comparing the remembered accession number
 * with the list's first row, then undoing that return or speaking another message.
 */
#include "circulation/ReturnVo.h"

#include <QLineEdit>

#include "foundation/Barcode.h"
#include "foundation/FuncPCTK.h"

namespace bokla {

TfReturnVo::TfReturnVo(QWidget* owner) : TfReturn(owner) {
    setObjectName(QStringLiteral("fReturnVo"));
    setWindowTitle(QStringLiteral("返却（音声）"));
}

TfReturnVo::~TfReturnVo() = default;

// Only the latest return, while it still heads the list, and only once.
bool TfReturnVo::undoScanned(QLineEdit* field) {
    // False leaves the text to the caller; a code scanned with its frame letters, such as
    // "A1111A", counts too.
    if (cfDelStartStop(field->text()) != QLatin1String("1111")) return false;
    if (mintPrivLevel == 4 || mintPrivLevel == 5) {
        field->clear();
        cpVoiceGoMsg(QStringLiteral("00023"), false);
        return true;
    }
    if (!maryReturnData.isEmpty() && maryReturnData.first().accn == mstrBeforeAccn) {
        stopClear();
        const TReturnData& e = maryReturnData.first();
        if (mintTitleRead != 0)
            cpVoiceGoMsg(QStringLiteral("00016"), false, cfVoiceReading(e.title1, e.title1_yomi), screenName());
        else
            cpVoiceGoMsg(QStringLiteral("00211"), false, screenName());
        undoReturn(0);
        // Forgetting the number keeps a repeated "1111" from matching the row that now heads the
        // list.
        mstrBeforeAccn.clear();
    } else {
        cpVoiceGoMsg(QStringLiteral("00015"), false);
    }
    scanClosed(field);
    return true;
}

}  // namespace bokla
