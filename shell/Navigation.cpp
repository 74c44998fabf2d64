/*
 * Keeps the table that maps navigation codes to screen factories, the fixed menu captions and the
 * one user search function. Subsystems register their factories first; the menu then asks whether
 * a code is registered and has the screen created. Captions do not depend on registration, so a
 * known code can have a caption but no screen yet.
 */
#include "shell/Navigation.h"

#include <QDialog>
#include <QHash>

#include "foundation/BaseForm.h"
#include "foundation/FuncPCTK.h"

namespace bokla {

namespace {
struct Entry {
    TScreenFactory plain;
    TScreenFactory voice;
};
// A function-local static is built on first use, so registering works even during static
// initialisation of another unit.
QHash<int, Entry>& registry() {
    static QHash<int, Entry> r;
    return r;
}

struct Caption {
    int code;
    const char16_t* text;
};
// A listed code counts as known to the menu even if no item leads to it: 202 has a caption, while
// group 2 has only item 1.
const Caption kCaptions[] = {
    {101, u"かんたんけんさく"},
    {102, u"くわしい検索"},
    {201, u"返却"},
    {202, u"貸出"},
    {203, u"一時貸出"},
    {204, u"本の貸出状況"},
    {301, u"蔵書引当"},
    {302, u"蔵書テキスト取込"},
    {303, u"蔵書バーコード印刷"},
    {304, u"装備品印刷"},
    {305, u"蔵書一括変更"},
    {306, u"SVNOキーワード再引当"},
    {307, u"蔵書引当・更新・接続先"},
    {308, u"くわしい検索"},
    {309, u"蔵書書誌更新"},
    {310, u"蔵書書誌更新(一括)"},
    {311, u"TRC MARC取込"},
    {401, u"蔵書点検"},
    {402, u"延滞督促処理"},
    {403, u"予約管理"},
    {404, u"台帳印刷"},
    {405, u"貸出返却一覧"},
    {406, u"ランキング統計印刷"},
    {407, u"賞状印刷"},
    {408, u"読書記録"},
    {409, u"読書傾向一覧印刷"},
    {410, u"分類別統計印刷"},
    {411, u"蔵書貸出履歴／除籍処理"},
    {412, u"相互貸借"},
    {413, u"相互貸借台帳印刷"},
    {414, u"ブックリスト"},
    {501, u"利用者登録"},
    {502, u"利用者取込（一括）"},
    {503, u"利用者バーコード印刷"},
    {504, u"進級処理"},
    {505, u"利用者一括変更"},
    {506, u"学年設定"},
    {507, u"クラス名設定"},
    {508, u"学級名設定"},
    {509, u"グループ設定"},
    {510, u"貸出点数・期間設定"},
    {601, u"財源設定"},
    {602, u"受入先設定"},
    {603, u"寄贈者設定"},
    {604, u"場所設定"},
    {605, u"排架場所設定"},
    {606, u"廃棄事由設定"},
    {607, u"貸出表彰メッセージ設定"},
    {608, u"カレンダー設定"},
    {701, u"図書館マスタ設定"},
    {702, u"操作権限マスタ"},
    {703, u"設定ファイル更新"},
    {704, u"Opalix同期"},
    {705, u"データバックアップ"},
    {706, u"データリストア"},
    {707, u"ネットワーク設定"},
    {708, u"データ一括削除"},
    {709, u"貸出データメンテナンス"},
    {710, u"蔵書番号メンテナンス"},
    {711, u"貸出返却時の蔵書状態変更記録"},
    {712, u"リモートメンテナンス＆サポート情報"},
};
}  // namespace

// Registering a code again replaces both of its factories.
void cpRegisterScreen(int code, TScreenFactory plain, TScreenFactory voice) {
    registry().insert(code, Entry{std::move(plain), std::move(voice)});
}

void cpUnregisterScreen(int code) { registry().remove(code); }

bool cfScreenRegistered(int code) { return registry().contains(code); }

QDialog* cfCreateScreen(int code, QWidget* owner, const QString& param) {
    auto it = registry().constFind(code);
    if (it == registry().constEnd()) return nullptr;
    // The speech twin needs both a speaking object and a registered voice factory; otherwise the
    // plain one is used.
    const TScreenFactory& f = (pobjVoice && it->voice) ? it->voice : it->plain;
    if (!f) return nullptr;
    // A screen whose construction fails opens nothing; the error handler shows why.
    try {
        return f(owner, param);
    } catch (const std::exception& e) {
        cpScreenError(owner, e);
        return nullptr;
    }
}

namespace {
TUserSearch& userSearch() {
    static TUserSearch s;
    return s;
}
}  // namespace

void cpRegisterUserSearch(TUserSearch search) { userSearch() = std::move(search); }

bool cfUserSearchRegistered() { return bool(userSearch()); }

bool cfRunUserSearch(QWidget* owner, QString& userId) {
    userId.clear();
    // Works on a copy, so a new registration while the dialog is open cannot destroy the running
    // function. An empty one gives false, with userId already cleared.
    const TUserSearch s = userSearch();
    return s && s(owner, userId);
}

QString cfNavigationCaption(int code) {
    for (const Caption& c : kCaptions)
        if (c.code == code) return QString::fromUtf16(c.text);
    return QString();
}

}  // namespace bokla
