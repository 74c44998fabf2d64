#pragma once
// The one table of the pictures the program loads: their image set, file name, pressed twin,
// the caption drawn on them and their size. The screens' picture buttons, the pictures'
// generator (images/ImageGen) and the picture-name test all read it, so a screen cannot load
// a picture nobody draws.
#include <QSize>
#include <QString>
#include <QVector>

namespace bokla {

enum class TPictureKind {
    Button,      // a button face; the pressed twin is drawn darker
    Key,         // a key of the on-screen kana keyboard
    Strip,       // a counter strip button: "off" light, "on" lit (the screen itself)
    PopupFrame,  // the frame of a counter pop-up message
    PopupHint,   // the Enter hint line of a counter pop-up
    Background,  // a counter screen's background
    Drawing,     // drawn from its own SVG source in images/svg
};

struct TPictureDef {
    int set = 8;      // image folder "Data/Image00<set>"
    QString file;     // file name, as the screens load it
    QString pressed;  // the pressed (or selected) twin, empty when none
    QString caption;  // the word a person reads on it
    QSize size;       // drawn size in pixels
    TPictureKind kind = TPictureKind::Button;
    QString accent;  // a colour name for the face ("y"/"g" hints, strip colours); empty for the default
};

// Every picture of the installation, in a fixed order.
const QVector<TPictureDef>& cfPictureTable();
// The picture whose file (or pressed twin) is name, in any set; null when nobody draws it.
const TPictureDef* cfFindPicture(const QString& name);
// Every file name of the table (pictures and their twins) with its set.
QVector<QPair<int, QString>> cfPictureFiles();
// Where a caption drawn on two lines breaks: between words, never inside one. A blank, or
// else a change of script (kanji, hiragana, katakana with its long mark, Latin letters and
// digits) nearest the middle; the middle only for a caption of one script throughout.
int cfCaptionBreak(const QString& caption);

}  // namespace bokla
