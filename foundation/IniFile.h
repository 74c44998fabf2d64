#pragma once
#include <QString>
#include <QStringList>

namespace bokla {

// A settings file read and written the way the Windows profile functions do it:
// sections and keys match without regard to letter case, every other line is kept.
class IniFile {
public:
    explicit IniFile(const QString& path);

    bool load();        // false when the file does not exist
    void save() const;  // throws std::runtime_error when the file cannot be written

    QString value(const QString& section, const QString& key, const QString& def) const;
    // Refuses (false, nothing changed) a key or value that would not stay one line of its
    // own: a line break or NUL, a key that is empty, holds "=" or begins with "[", a new
    // section with "]" or a break.
    bool setValue(const QString& section, const QString& key, const QString& value);
    bool removeKey(const QString& section, const QString& key);
    bool removeSection(const QString& section);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    int findSection(const QString& section) const;  // line index of "[section]", -1
    int sectionEnd(int headerLine) const;
    int findKey(int headerLine, const QString& key) const;
    QString mPath;
    QStringList mLines;
};

}  // namespace bokla
