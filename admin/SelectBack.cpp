/*
 * Hands the shared tile dialog its caption and four tiles, ordered as tileOf numbers them.
 */
#include "admin/SelectBack.h"

namespace bokla {

TfSelectBack::TfSelectBack(QWidget* owner)
    : TfDesignTiles(
          owner, QStringLiteral("背景デザイン設定"),
          {QStringLiteral("背景A"), QStringLiteral("背景B"), QStringLiteral("背景C"), QStringLiteral("背景D")}) {
    setObjectName(QStringLiteral("fSelectBack"));
}

}  // namespace bokla
