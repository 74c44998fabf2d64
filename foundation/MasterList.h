#pragma once
// Master combo boxes and check lists of the current library, and grade and class lookups.
// Item text: the name cut or filled with blanks to 300 characters, " :" and the code, so
// the code is read back from character 303; the code is also kept as the item's data. The
// lists of the filled controls show the names only, their drop-downs as wide as the names.
#include <QString>

class QComboBox;
class QListWidget;

namespace bokla {

constexpr int kMasterNameWidth = 300;

// Table and column names must be plain identifiers (std::invalid_argument otherwise).
void cpSetComboKind(QComboBox* combo, const QString& table, bool addEmpty, const QString& condValue,
                    const QString& condColumn, const QString& emptyCaption);
void cpSetCheckListKind(QListWidget* list, const QString& table, bool addBlank, const QString& condValue,
                        const QString& condColumn);
// rowMode 1 leaves out the first row, 2 the last.
void cpSetComboMaster(QComboBox* combo, const QString& table, const QString& nameColumn, bool addEmpty,
                      const QString& emptyCaption, int rowMode);
void cpSetComboMasterCond(QComboBox* combo, const QString& table, const QString& nameColumn,
                          const QString& firstCaption, const QString& emptyCaption, const QString& condValue,
                          const QString& condColumn);
void cpSetComboMasterNoBlank(QComboBox* combo, const QString& table, const QString& nameColumn,
                             const QString& firstCaption);
void cpSetComboGrade(QComboBox* combo, bool addEmpty, const QString& emptyCaption, int rowMode);
void cpSetComboClass(QComboBox* combo, const QString& gradeId, const QString& firstCaption,
                     const QString& emptyCaption);
// Returns the index of the donor heading.
int cfSetComboRecept(QComboBox* combo, const QString& firstCaption, const QString& unsetCaption);

// What a list shows of an item: its name without the filling blanks and the code.
QString cfMasterItemName(const QString& text);

QString cfGetMasterComboId(const QComboBox* combo);
QString cfGetMasterComboName(const QComboBox* combo);
QString cfGetCheckListId(const QListWidget* list, int index);
QString cfGetCheckListName(const QListWidget* list, int index);
void cpSetMasterComboId(QComboBox* combo, const QString& code);
QString cfRepeatStr(const QString& text, int n);
void cpGetGradeRange(QString& firstId, QString& lastId);
void cpSetComboDropWidth(QComboBox* combo, bool cap);

int cfGetGradeImpId(const QString& text);
void cpGetGradeId(const QString& text, QString& gradeId);
void cpGetGradeName(const QString& text, QString& gradeName);
void cpGetClassId(const QString& text, int codeLength, QString& classId);
void cpGetClassName(const QString& text, int codeLength, QString& className);

}  // namespace bokla
