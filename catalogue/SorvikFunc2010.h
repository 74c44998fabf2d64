#pragma once
// The MARC web service's reply document as the main application reads it, and the loading
// of the reply file that the search library saves.
#include <QList>
#include <QMap>
#include <QString>
#include <stdexcept>

class QWidget;

namespace bokla {

// A reply that cannot be read: not well-formed, or a number that is not one.
class TMarcReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file as UTF-8 without a byte-order mark, every line followed by CR LF.
// A missing or unreadable file throws TMarcReplyError.
QString cfLoadUtf8Text(const QString& path);
// The same for bytes already read.
QString cfUtf8TextLines(QByteArray bytes);

struct TMarcReplyWriter {
    QString name;      // m24_m25_name
    QString namey;     // m24_m25_namey
    QString roleCode;  // m24_m36_code as read; cfMarcRoleCode turns it into the role
};

struct TMarcReplyKeyword {
    QString name;   // m20_name
    QString namey;  // m20_namey
};

// One m23_book with its authors and keywords; values trimmed, a missing element is empty.
struct TMarcReplyRecord {
    QMap<QString, QString> book;  // child element name -> text
    QList<TMarcReplyWriter> writers;
    QList<TMarcReplyKeyword> keywords;
    QString value(const QString& element) const { return book.value(element); }
};

struct TMarcReply {
    enum Kind {
        NotReply,  // no root or a root of another name: yields nothing, no message
        Failed,    // status other than "g000": errorMessage is the service's text
        NoHit,     // hit_count zero or less
        Found,
    };
    Kind kind = NotReply;
    QString errorMessage;
    int hitCount = 0;
    // Records in document order, each with the authors and keywords that follow it up to
    // the next m23_book (the readers of lists).
    QList<TMarcReplyRecord> records;
    // The first m23_book with every author and keyword of the document (the one-record mapper).
    TMarcReplyRecord single;
};

// Reads a reply text; throws TMarcReplyError when it is not well-formed XML or hit_count is
// not a whole number.
TMarcReply cfReadMarcReply(const QString& text);

// A role code: "0" put in front of the trimmed text, read as a whole number (empty = 0);
// throws TMarcReplyError when it is not one.
int cfMarcRoleCode(const QString& code);

// The readers' common steps on the path an export returned: an empty path shows I/00191;
// the file is read and deleted; a failure status shows the service's text in an error box.
// Returns true with the reply and its text when it is a success (hits may be 0).
bool cfLoadMarcReply(QWidget* parent, const QString& path, TMarcReply& reply, QString& text);

}  // namespace bokla
