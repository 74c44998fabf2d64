#pragma once
// The loan and return sounds of this workstation: one WAV file of the sound folder (or none)
// for a scan, a normal end and every other case, of the loan and of the return screens.
#include <QDialog>
#include <QString>

class QComboBox;
class QPushButton;

namespace bokla {

// The six settings keys in the order of the dialog's rows.
extern const char* const kSoundKeys[6];
// The WAV files of a folder in name order (names only); empty when the folder is missing.
QStringList cfSoundFileList(const QString& folder);
// What the lists show of a sound file: the delivered sounds by their moment ("バーコード読込の
//音"), any other by its name without ".wav". The file name is the item's data.
QString cfSoundCaption(const QString& fileName);

class TfSelectSound : public QDialog {
    Q_OBJECT
public:
    explicit TfSelectSound(QWidget* owner = nullptr);
    ~TfSelectSound() override;

    void cboChange(int tag);
    void btAuditionClick(int tag);
    void btSaveClick();

    QString mstrWavDirectory;
    QComboBox* cbo[6] = {};   // cboRentBarCd .. cboRtnOther
    QPushButton* bt[6] = {};  // btRentBarCd .. btRtnOther
    QPushButton *btSave = nullptr, *btBack = nullptr;

private:
    void buildControls();
    void pGetSoundFileData();
    void fLoadSoundFileData();
    void pSetComboBoxItemIndex(QComboBox* box, const QString& fileName);
    bool fGetAuditionButtonEnabled(const QComboBox* box) const;
    void pAudition(const QComboBox* box);
};

}  // namespace bokla
