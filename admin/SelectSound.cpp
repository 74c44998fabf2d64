/*
 * Sets which sound file belongs to each of six moments, three for lending and three for returning,
 * and keeps the choice in the settings file. The constructor builds the controls, fills the lists
 * from the sound folder and then selects the stored names; that order matters, because a name can
 * only be found in a filled list. Lists show captions but carry file names as data, and
 * auditioning and saving work from that data. Changing a list brings up the save button.
 */
#include "admin/SelectSound.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/PlayWave.h"
#include "foundation/SettingsFile.h"

namespace bokla {

// Settings keys, list names and button names share one index: 0 to 2 for lending, 3 to 5 for
// returning. A change of order in one array must be made in the others.
const char* const kSoundKeys[6] = {"SoundRentBarCd", "SoundRentNormal", "SoundRentOther",
                                   "SoundRtnBarCd",  "SoundRtnNormal",  "SoundRtnOther"};

namespace {
const char* const kComboNames[6] = {"cboRentBarCd", "cboRentNormal", "cboRentOther",
                                    "cboRtnBarCd",  "cboRtnNormal",  "cboRtnOther"};
const char* const kButtonNames[6] = {"btRentBarCd", "btRentNormal", "btRentOther",
                                     "btRtnBarCd",  "btRtnNormal",  "btRtnOther"};
// Serves as both caption and data of the first entry, so choosing no sound stores this word and
// not an empty value.
const QString kNone = QStringLiteral("なし");

// The delivered sounds by the moment each is meant for: a librarian chooses a sound, not a file.
struct TSoundName {
    const char16_t* file;
    const char16_t* caption;
};
// The order also matches the three rows of a group: buildControls shows entry r as the
// recommendation for row r.
constexpr TSoundName kSoundNames[3] = {
    {u"pui.wav", u"バーコード読込の音"}, {u"pikoon2.wav", u"正常終了の音"}, {u"buuu.wav", u"上記以外の音"}};
}  // namespace

// "PUI.WAV" gets the caption of pui.wav because case is ignored; an unlisted "bell.wav" becomes
// "bell" by losing its last four characters.
QString cfSoundCaption(const QString& fileName) {
    for (const TSoundName& n : kSoundNames)
        if (fileName.compare(QString::fromUtf16(n.file), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(n.caption);
    // another file of the folder: its name without the extension
    return fileName.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) ? fileName.chopped(4) : fileName;
}

QStringList cfSoundFileList(const QString& folder) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return {};
    // Without QDir::CaseSensitive the mask ignores letter case, so "A.WAV" is listed too.
    return dir.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
}

TfSelectSound::TfSelectSound(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fSelectSound"));
    setWindowTitle(QStringLiteral("貸出・返却時の音の設定"));
    setFixedSize(720, 420);
    buildControls();
    mstrWavDirectory = cfGetSoundPath();
    for (QComboBox* c : cbo) c->clear();
    pGetSoundFileData();
    fLoadSoundFileData();
    // Selecting an entry from code does not emit activated, so cboChange has not run and the
    // audition buttons must be set here.
    for (int i = 0; i < 6; ++i) bt[i]->setEnabled(fGetAuditionButtonEnabled(cbo[i]));
    btSave->hide();
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
}

TfSelectSound::~TfSelectSound() { cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。")); }

void TfSelectSound::buildControls() {
    auto* notice = new QLabel(
        QStringLiteral(
            "操作音はこのパソコンにのみ設定されます。複数台に設定する時は各パソコンで、設定を行なってください。また、スピーカなどが"
            "別途必要なパソコンもありますので、音がある環境であることをご確認下さい。"),
        this);
    notice->setWordWrap(true);
    notice->setGeometry(16, 10, 688, 48);
    const char16_t* rows[3] = {u"バーコード読込", u"正常終了", u"上記以外"};

    for (int g = 0; g < 2; ++g) {
        auto* box = new QGroupBox(g == 0 ? QStringLiteral("貸出音") : QStringLiteral("返却音"), this);
        box->setGeometry(16, 66 + g * 150, 688, 140);
        for (int r = 0; r < 3; ++r) {
            // Third row of the second group: 1 * 3 + 2 = 5, which is SoundRtnOther. The handlers
            // receive i + 1 and subtract the one again.
            const int i = g * 3 + r;
            auto* l = new QLabel(QString::fromUtf16(rows[r]), box);
            l->setGeometry(12, 26 + r * 36, 120, 28);
            cbo[i] = new QComboBox(box);
            cbo[i]->setObjectName(QLatin1String(kComboNames[i]));
            cbo[i]->setGeometry(136, 26 + r * 36, 240, 28);
            bt[i] = new QPushButton(QStringLiteral("試聴"), box);
            bt[i]->setObjectName(QLatin1String(kButtonNames[i]));
            bt[i]->setGeometry(384, 26 + r * 36, 80, 28);
            bt[i]->setAutoDefault(false);
            auto* hint = new QLabel(QStringLiteral("推奨：") + QString::fromUtf16(kSoundNames[r].caption), box);
            hint->setGeometry(476, 26 + r * 36, 200, 28);
            connect(cbo[i], &QComboBox::activated, this, [this, i] { cboChange(i + 1); });
            connect(bt[i], &QPushButton::clicked, this, [this, i] { btAuditionClick(i + 1); });
        }
    }
    btSave = new QPushButton(QStringLiteral("変更を保存する"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btSave->setGeometry(400, 372, 160, 36);
    btBack = new QPushButton(QStringLiteral("戻る"), this);
    btBack->setObjectName(QStringLiteral("btBack"));
    btBack->setGeometry(574, 372, 130, 36);
    for (QPushButton* b : {btSave, btBack}) b->setAutoDefault(false);
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btBack, &QPushButton::clicked, this, &QDialog::reject);
}

void TfSelectSound::pGetSoundFileData() {
    const QStringList files = cfSoundFileList(mstrWavDirectory);
    // With no sound files the lists stay wholly empty, without even the "none" entry, and their
    // current index is -1.
    if (files.isEmpty()) return;
    for (QComboBox* c : cbo) {
        c->addItem(kNone, kNone);
        for (const QString& f : files) c->addItem(cfSoundCaption(f), f);
    }
}

void TfSelectSound::fLoadSoundFileData() {
    // The last argument tells the settings call what to do: 1 reads here, 2 writes in btSaveClick.
    for (int i = 0; i < 6; ++i)
        pSetComboBoxItemIndex(cbo[i], cfIni_WR(QStringLiteral("Login"), QLatin1String(kSoundKeys[i]), QString(), 1));
}

void TfSelectSound::pSetComboBoxItemIndex(QComboBox* box, const QString& fileName) {
    const int at =
        fileName.isEmpty() ? -1 : box->findData(fileName, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A name that is empty or no longer in the folder falls back to entry 0, "none"; an empty list
    // can only take -1.
    box->setCurrentIndex(at > 0 ? at : (box->count() ? 0 : -1));
}

// Index 0 is "none" and -1 an empty list, so a sound to play starts at index 1.
bool TfSelectSound::fGetAuditionButtonEnabled(const QComboBox* box) const { return box->currentIndex() > 0; }

void TfSelectSound::cboChange(int tag) {
    bt[tag - 1]->setEnabled(fGetAuditionButtonEnabled(cbo[tag - 1]));
    btSave->show();
}

void TfSelectSound::btAuditionClick(int tag) { pAudition(cbo[tag - 1]); }

void TfSelectSound::pAudition(const QComboBox* box) {
    if (!fGetAuditionButtonEnabled(box)) return;
    try {
        // Folder and name are joined directly, so the folder must end with a separator.
        cpPlayWave(mstrWavDirectory + box->currentData().toString());
    } catch (const std::exception& e) {
        // The file went from the folder since the list was made: nothing to hear.
        cpSetSysErrLog(this, e);
    }
}

// Writes all six values, changed or not, and leaves the dialog open afterwards.
void TfSelectSound::btSaveClick() {
    // the file name is what the counter plays; an empty list writes empty values
    for (int i = 0; i < 6; ++i)
        cfIni_WR(QStringLiteral("Login"), QLatin1String(kSoundKeys[i]), cbo[i]->currentData().toString(), 2);
    cfMsgBox2(this, QStringLiteral("保存しました。"), QStringLiteral("I"), QString(), mtInformation, mbOK, QString());
    cpSetOpaLog(this,
                windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00015"), QStringLiteral("設定ファイル")));
}

}  // namespace bokla
