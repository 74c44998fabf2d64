/*
 * Turns an update cabinet into installed files and can undo it. cpApplyCab runs the whole course:
 * it clears leftovers, has cpCheckCab test the signature, expand the cabinet and compare versions,
 * then lets one TPlacement put the files where cfPlaceTarget maps their packaged names. TPlacement
 * copies what a path held into the recovery folder and writes a journal line before it touches the
 * path. rollback() undoes from memory, cfRecoverInterruptedPlacement from the journal after a run
 * was cut off. Failures travel as TUpdateError, with one text for the log and another for the
 * operator.
 */
#include "tools/update/CabPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

// glib names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libgcab.h>
#pragma pop_macro("signals")

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MsgBox.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/update/UpdateTrust.h"

namespace bokla::update {

namespace {

// Programs and libraries as this platform names them.
const QString kLibrarySuffix = QStringLiteral(".so");

// An extension other than these three gives an empty name, which cfPlaceTarget turns into "not
// placed". So "i7_back.pn_" becomes "i7_back.png", while an "i7_" file with an unlisted extension
// is left out.
QString imageName(const QString& base, const QString& ext) {
    if (ext == QLatin1String(".pn_")) return base + QStringLiteral(".png");
    if (ext == QLatin1String(".gi_")) return base + QStringLiteral(".gif");
    if (ext == QLatin1String(".bm_")) return base + QStringLiteral(".bmp");
    return QString();
}

// Looks the first three letters up, case-sensitive: "btn_ok.gi_" has the prefix "btn" and goes to
// "Data/Image008". A prefix not in the table goes to "Data" itself, so a GIF is placed in either
// case.
QString gifFolder(const QString& prefix) {
    static const QList<QPair<QString, QString>> folders = {
        {QStringLiteral("j33"), QStringLiteral("Image001")}, {QStringLiteral("syo"), QStringLiteral("Image002")},
        {QStringLiteral("j38"), QStringLiteral("Image003")}, {QStringLiteral("j16"), QStringLiteral("Image005")},
        {QStringLiteral("sel"), QStringLiteral("Image006")}, {QStringLiteral("ima"), QStringLiteral("Image007")},
        {QStringLiteral("btn"), QStringLiteral("Image008")}, {QStringLiteral("hen"), QStringLiteral("Image008")},
        {QStringLiteral("jyo"), QStringLiteral("Image008")}, {QStringLiteral("kas"), QStringLiteral("Image008")},
        {QStringLiteral("mod"), QStringLiteral("Image008")}};
    for (const auto& f : folders)
        if (f.first == prefix) return QStringLiteral("Data/") + f.second;
    return QStringLiteral("Data");
}

// Matches the whole base name without regard to case, so "Copying.tx_" lands in "license/7zip". An
// empty result does not stop the placement: the text then goes into the program folder itself.
QString licenseFolder(const QString& base) {
    auto is = [&base](const char* n) { return base.compare(QString::fromUtf8(n), Qt::CaseInsensitive) == 0; };
    if (is("7-zip") || is("copying")) return QStringLiteral("license/7zip");
    if (is("LICENSE") || is("Note")) return QStringLiteral("license/info-zip");
    if (is("readme")) return QStringLiteral("license/PostgreSQL");
    if (is("サードパーティ製品について")) return QStringLiteral("license");
    return QString();
}

// glib hands the caller an error it has to free; the holder does so when the scope is left, also
// by a throw.
struct GErrorHolder {
    GError* e = nullptr;
    ~GErrorHolder() {
        if (e) g_error_free(e);
    }
    // Returns a copy of the message, so the text put into an exception outlives the freed GError.
    std::string text() const { return e ? std::string(e->message) : std::string("unknown error"); }
};

// The loaded cabinet; its stream stays open as long as it.
struct Cab {
    GFile* file = nullptr;
    GFileInputStream* in = nullptr;
    GCabCabinet* cab = nullptr;
    explicit Cab(const QString& path) {
        // The encoded bytes need a variable of their own: the pointer from constData() is valid
        // only while the array lives.
        const QByteArray p = QFile::encodeName(path);
        file = g_file_new_for_path(p.constData());
        GErrorHolder err;
        in = g_file_read(file, nullptr, &err.e);
        if (!in) throw TUpdateError("cannot open cabinet " + path.toStdString() + ": " + err.text());
        cab = gcab_cabinet_new();
        if (!gcab_cabinet_load(cab, G_INPUT_STREAM(in), nullptr, &err.e))
            throw TUpdateError("not a cabinet " + path.toStdString() + ": " + err.text());
    }
    // Releases in the opposite order of creation, so the cabinet goes before the stream it reads
    // from.
    ~Cab() {
        if (cab) g_object_unref(cab);
        if (in) g_object_unref(in);
        if (file) g_object_unref(file);
    }
    // A copy would release the same three references a second time, so copying is ruled out.
    Cab(const Cab&) = delete;
    Cab& operator=(const Cab&) = delete;
};

// Cabinet names may separate folders with a backslash; from here on the code sees "/" alone, so
// "help\a.htm_" reads "help/a.htm_".
QString entryName(GCabFile* f) {
    return QString::fromUtf8(gcab_file_get_name(f)).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

gboolean extractOne(GCabFile* f, gpointer) {
    // Checked before the expansion too; a name that got here unsafe is skipped.
    return cfIsSafeEntryName(entryName(f)) ? TRUE : FALSE;
}

// True means that nothing is left at the path, so a path that was already empty counts as success.
// exists() follows links and is false for a dangling one, hence the extra isSymLink() test. A link
// is removed itself, also when it points to a folder; a real folder is refused.
bool removePath(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink()) return true;
    if (fi.isDir() && !fi.isSymLink()) return false;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner);
    return QFile::remove(path);
}

// The copy covers a rename that the system refuses, for example between file systems. When the
// last remove fails, the result is false although the new file exists; placeOne has recorded the
// path by then, so the rollback takes it away again.
bool moveFile(const QString& from, const QString& to) {
    if (QFile::rename(from, to)) return true;
    return QFile::copy(from, to) && QFile::remove(from);
}

// A cabinet carries no Unix mode: a placed file gets the one of its kind, and the owner of
// the folder it lies in (when the placement runs as the superuser).
bool setPlacedMode(const QString& path, bool program) {
    const QByteArray p = QFile::encodeName(path);
    if (::geteuid() == 0) {
        struct stat dir {};
        if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &dir) != 0 ||
            ::lchown(p.constData(), dir.st_uid, dir.st_gid) != 0)
            return false;
    }
    // chmod sets the mode exactly, whatever the process umask is, so that programs come out
    // runnable for everyone.
    return ::chmod(p.constData(), program ? 0755 : 0644) == 0;
}

// A recovery copy back in place, with its mode and the folder's owner.
bool restoreFile(const QString& kept, const QString& target) {
    // QFile::copy does not overwrite, so the callers clear the target first. It carries the
    // permissions over, which is how the former mode comes back from the recovery copy.
    if (!QFile::copy(kept, target)) return false;
    struct stat dir {};
    if (::geteuid() == 0 && ::stat(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &dir) == 0)
        return ::lchown(QFile::encodeName(target).constData(), dir.st_uid, dir.st_gid) == 0;
    return true;
}

void probe(const char* point, const QString& name = QString(), int placed = 0) {
    if (gPlacementProbe) gPlacementProbe(point, name, placed);
}

// An empty result stands for "use another text", whether the table could not be read or its text
// was empty.
QString messageText(const QString& code) {
    try {
        return cfGetMsg(QStringLiteral("I"), code);
    } catch (const std::exception&) {
        return QString();  // no database: the caller's fixed text
    }
}

}  // namespace

QString cfUpdateMessage(const QString& code) {
    // The tools of an update run before (or without) the database: the table's texts, kept here too.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("91100"),
         QStringLiteral("アップデート用の証明書がインストールされていないため、アップデートできません。"
                        "Boklaのインストールを確認してください。")},
        {QStringLiteral("91101"),
         QStringLiteral("アップデートファイルの署名を確認できないため、アップデートを中止しました。"
                        "アップデートファイルは削除しました。")},
        {QStringLiteral("91102"),
         QStringLiteral("アップデートファイルの中のバージョンがファイル名のバージョンと一致しないため、"
                        "アップデートを中止しました。アップデートファイルは削除しました。")},
        {QStringLiteral("91103"),
         QStringLiteral("管理者権限で実行するためのプログラム（pkexec）がインストールされていないため、"
                        "アップデートツールを起動できません。システム管理者に連絡してください。")},
        {QStringLiteral("91104"),
         QStringLiteral("管理者権限での実行が許可されなかったため、アップデートツールを起動できませんでした。")},
    };
    // The table wins over the fixed texts. A code known to neither gives an empty string, and
    // cfUpdateErrorText then goes on to the error's own text.
    const QString text = messageText(code);
    return text.isEmpty() ? texts.value(code) : text;
}

namespace {}  // namespace

// The tests run from the special to the general and the first match decides: uninstaller, the
// running program's own files, program extensions, then image prefixes, other extensions and last
// the unchanged name. For instance "BoklaDesk.ex_" becomes "BoklaDesk", "x.dl_" becomes "x.so",
// and "BoklaVersion.txt" keeps its name, all in the program folder. Most extension tests are
// case-sensitive, so reordering or loosening one can send files elsewhere.
TPlaceTarget cfPlaceTarget(const QString& fileName, TPlaceMode mode, const QString& ownProgram) {
    TPlaceTarget t;
    // Splits at the last dot and leaves the dot in ext: "a.b.dl_" gives the base "a.b" and the
    // extension ".dl_", hence "a.b.so".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot);
    const QString prefix = base.left(3);
    // Fills the t of the function itself, so the later branches can ignore the returned value. An
    // empty name, as imageName gives for an unlisted extension, marks the file as not placed.
    auto place = [&t](const QString& folder, const QString& name) {
        t.placed = !name.isEmpty();
        t.folder = folder;
        t.name = name;
        return t;
    };
    if (fileName.compare(QLatin1String("Unins.ex_"), Qt::CaseInsensitive) == 0 ||
        fileName.compare(QLatin1String("BoklaUninstall.ex_"), Qt::CaseInsensitive) == 0) {
        // Kept inside the program folder: nothing of a cabinet lands outside it.
        t.uninstaller = true;
        t.program = true;
        return place(QStringLiteral("Unins"), base);
    }
    const bool program = ext == QLatin1String(".ee_") || ext == QLatin1String(".ex_") || ext == QLatin1String(".dl_");
    // The pending copy's detached signature goes with it.
    if (mode == TPlaceMode::Move && !ownProgram.isEmpty() &&
        fileName.compare(ownProgram + QStringLiteral(".p7s"), Qt::CaseInsensitive) == 0)
        return place(QString(), ownProgram + QStringLiteral(".eee.p7s"));
    // The running program is not replaced under its own name: with ownProgram "BoklaBoot",
    // "BoklaBoot.ex_" is placed as "BoklaBoot.eee". The signature "BoklaBoot.p7s" has the same
    // base, so its test has to come before this one, or it would be taken for the program.
    if (mode == TPlaceMode::Move && !ownProgram.isEmpty() && base.compare(ownProgram, Qt::CaseInsensitive) == 0) {
        t.pendingSelf = true;
        t.program = true;
        return place(QString(), base + QStringLiteral(".eee"));
    }
    t.program = program;
    if (ext == QLatin1String(".ee_") || ext == QLatin1String(".ex_"))
        place(QString(), base);
    else if (ext == QLatin1String(".dl_"))
        place(QString(), base + kLibrarySuffix);
    else if (ext == QLatin1String(".xl_"))
        place(QStringLiteral("Data/Xls"), base + QStringLiteral(".xls"));
    else if (prefix == QLatin1String("i7_"))
        place(QStringLiteral("Data/Image007"), imageName(base, ext));
    else if (prefix == QLatin1String("i8_") || prefix == QLatin1String("pop"))
        place(QStringLiteral("Data/Image008"), imageName(base, ext));
    else if (ext == QLatin1String(".gi_"))
        place(gifFolder(prefix), base + QStringLiteral(".gif"));
    else if (ext.compare(QLatin1String(".tx_"), Qt::CaseInsensitive) == 0)
        place(licenseFolder(base), fileName.compare(QLatin1String("LICENSE.TX_"), Qt::CaseInsensitive) == 0
                                       ? base
                                       : base + QStringLiteral(".txt"));
    else if (ext == QLatin1String(".htm_"))
        place(QStringLiteral("help"), base + QStringLiteral(".html"));
    else if (ext == QLatin1String(".ht_"))
        place(QStringLiteral("help"), base + QStringLiteral(".htm"));
    else if (ext == QLatin1String(".pd_"))
        place(QStringLiteral("help"), base + QStringLiteral(".pdf"));
    else
        place(QString(), fileName);
    // A new start-up program from the update tool replaces a pending copy the launcher
    // would otherwise put back over it.
    if (mode == TPlaceMode::Copy && t.folder.isEmpty() &&
        t.name.compare(QLatin1String("BoklaBoot"), Qt::CaseInsensitive) == 0)
        t.pendingSelf = true;
    return t;
}

// Serves both the names in a cabinet and the paths read back from the journal. On top of the
// archive check, the split finds "a//b", "a/./b", a leading "/" and a trailing "/", the last two
// because they leave an empty part at one end.
bool cfIsSafeEntryName(const QString& name) {
    if (!archive::isSafeEntryName(name)) return false;
    // A cabinet's names also never hold an empty or "." part.
    for (const QString& part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".")) return false;
    return true;
}

QStringList cfCabEntries(const QString& cab) {
    Cab c(cab);
    QStringList names;
    GPtrArray* folders = gcab_cabinet_get_folders(c.cab);
    for (guint i = 0; folders && i < folders->len; ++i) {
        GSList* files = gcab_folder_get_files(GCAB_FOLDER(g_ptr_array_index(folders, i)));
        for (GSList* l = files; l; l = l->next) names << entryName(GCAB_FILE(l->data));
        // Frees the list alone; the file objects in it belong to the folder. The folder array is
        // the cabinet's own and is not freed here.
        g_slist_free(files);
    }
    return names;
}

void cpExpandCab(const QString& cab, const QString& folder) {
    // Goes through all the names before the first byte is written, so one bad name refuses the
    // whole cabinet and not just its own entry. cfCabEntries loads and closes the cabinet by
    // itself, which is why it is loaded again below.
    for (const QString& name : cfCabEntries(cab))
        if (!cfIsSafeEntryName(name)) throw TUpdateError("unsafe name in cabinet: " + name.toStdString());
    Cab c(cab);
    GFile* dir = g_file_new_for_path(QFile::encodeName(folder).constData());
    GErrorHolder err;
    const gboolean ok = gcab_cabinet_extract_simple(c.cab, dir, extractOne, nullptr, nullptr, &err.e);
    g_object_unref(dir);
    if (!ok) throw TUpdateError("cabinet expansion failed: " + err.text());
}

// Tries the message of the code, then the error's text, then the fallback. The "not newer" error
// of cpCheckCab has no code and shows its text; a cabinet that cannot be opened has neither, so
// the operator reads the fallback.
QString cfUpdateErrorText(const TUpdateError& e, const QString& fallback) {
    QString text = e.code().isEmpty() ? QString() : cfUpdateMessage(e.code());
    if (text.isEmpty()) text = e.text();
    return text.isEmpty() ? fallback : text;
}

int cfCompareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(QLatin1Char('.')), pb = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        // Numbers, not text, are compared, so "7.1.10" is above "7.1.9", and "7.1" equals "7.1.0".
        // A part that is no number also counts as 0; an empty version therefore ranks as 0, below
        // any version with a part above zero.
        const qulonglong x = i < pa.size() ? pa.at(i).toULongLong() : 0, y = i < pb.size() ? pb.at(i).toULongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool cfIsVersionText(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        // Nine digits fit the number type of cfCompareVersions with room to spare; a part too long
        // for it would be read as 0 there. An empty text splits into one empty part and is refused
        // here too.
        if (part.isEmpty() || part.size() > 9) return false;
        // Compares with the ASCII digits, because QChar's own digit test also accepts those of
        // other scripts, full-width ones included.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

QString cfCabNameVersion(const QString& cab) {
    const QString name = QFileInfo(cab).fileName();
    if (!name.startsWith(kCabPrefix) || !name.endsWith(QLatin1String(".cab"))) return QString();
    // For "BoklaV7.1.6.cab" the prefix goes first, leaving "7.1.6.cab", and then the four
    // characters of ".cab". A bare "BoklaV.cab" leaves nothing and so gives no version.
    const QString v = name.mid(kCabPrefix.size()).chopped(4);
    return cfIsVersionText(v) ? v : QString();
}

QString cfExpandedVersion(const QString& folder) {
    QString v;
    const QString desk = QDir(folder).filePath(QStringLiteral("BoklaDesk.ex_"));
    if (QFileInfo(desk).isFile()) {
        cfGetVersionText(desk, 3, v);
        // The program decides once it is there: if its version text is unusable the result is
        // empty, and "BoklaVersion.txt" is not asked.
        return cfIsVersionText(v) ? v : QString();
    }
    QFile f(QDir(folder).filePath(QStringLiteral("BoklaVersion.txt")));
    // Reads at most 64 bytes, so a file without line breaks is not pulled in whole.
    if (f.open(QIODevice::ReadOnly)) v = QString::fromLatin1(f.readLine(64)).trimmed();
    return cfIsVersionText(v) ? v : QString();
}

// The text is returned unchecked. When it is empty, cfCompareVersions takes it as 0, so a folder
// without the main program accepts a cabinet of any version above zero.
QString cfInstalledVersion(const QString& programFolder) {
    QString v;
    cfGetVersionText(QDir(programFolder).filePath(QStringLiteral("BoklaDesk")), 3, v);
    return v;
}

QString cfNewestCab(const QString& folder) {
    QString best, bestVersion;
    for (const QString& name :
         QDir(folder).entryList({kCabPrefix + QStringLiteral("*.cab")}, QDir::Files, QDir::Name)) {
        const QString v = cfCabNameVersion(name);
        // Cabinets whose name gives no version are passed over. "BoklaV7.1.10.cab" wins over
        // "BoklaV7.1.9.cab" although it sorts before it; of two equal versions the first in name
        // order stays.
        if (!v.isEmpty() && (best.isEmpty() || cfCompareVersions(v, bestVersion) > 0)) {
            best = QDir(folder).filePath(name);
            bestVersion = v;
        }
    }
    return best;
}

// The order matters: the signature is checked before the cabinet is opened, and the version is
// taken from the expanded content, which the signature covers, not from the file name, which it
// does not. The program folder is only read here, apart from what folder and cab themselves lie
// in.
QString cpCheckCab(const QString& programFolder, const QString& cab, const QString& folder,
                   const QString& expectedVersion) {
    const std::string name = cab.toStdString();
    QString report;
    switch (cfCheckUpdateSignature(programFolder, cab, &report)) {
    case TTrust::Ok:
        break;
    // Without the pinned certificate nothing is known about the cabinet, so it is left where it
    // is; a refused signature below deletes it.
    case TTrust::Missing:
        throw TUpdateError("update refused, " + report.toStdString(), cfUpdateMessage(QStringLiteral("91100")),
                           QStringLiteral("91100"));
    case TTrust::Refused:
        QFile::remove(cab);
        throw TUpdateError("cabinet signature does not verify: " + name + ": " + report.toStdString(),
                           cfUpdateMessage(QStringLiteral("91101")), QStringLiteral("91101"));
    }
    cpExpandCab(cab, folder);
    const QString version = cfExpandedVersion(folder);
    // An empty version on either side counts as a mismatch, since cfCompareVersions alone would
    // take two empty texts as equal. Through cpApplyCab, a cabinet whose name gives no version
    // ends here and is deleted.
    if (version.isEmpty() || expectedVersion.isEmpty() || cfCompareVersions(version, expectedVersion) != 0) {
        QFile::remove(cab);
        throw TUpdateError("the signed version " + version.toStdString() + " of " + name + " is not the offered " +
                               expectedVersion.toStdString(),
                           cfUpdateMessage(QStringLiteral("91102")), QStringLiteral("91102"));
    }
    const QString installed = cfInstalledVersion(programFolder);
    // The same version is refused as well as an older one. The cabinet itself is in order, so it
    // is not deleted.
    if (cfCompareVersions(version, installed) <= 0)
        throw TUpdateError("cabinet " + version.toStdString() + " is not newer than the installed " +
                               installed.toStdString(),
                           QStringLiteral("現在のバージョンよりも古いバージョンのファイルです。"));
    return version;
}

TPlacement::TPlacement(const QString& programFolder, TPlaceMode mode, const QString& ownProgram)
    : mProgram(QDir::cleanPath(programFolder)), mRecover(mProgram + QLatin1Char('/') + kRecoverFolder), mMode(mode),
      mOwn(ownProgram) {
    cfRecoverInterruptedPlacement(mProgram);
    cpDeleteDirectory(mRecover);
}

QString TPlacement::journalPath() const { return mRecover + QStringLiteral("/placed.lst"); }

// Appends one line per path, such as "K", a tab and "BoklaDesk" for a file with a recovery copy,
// or "N" for a path that was empty. The folder is created here too, because a run that starts with
// a new file has made no recovery copy yet. A failed write throws before the target is touched.
void TPlacement::journal(const Done& d) {
    QDir().mkpath(mRecover);
    QFile f(journalPath());
    const QByteArray line =
        (d.kept.isEmpty() ? "N\t" : "K\t") + QDir(mProgram).relativeFilePath(d.target).toUtf8() + '\n';
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line) != line.size() || !f.flush())
        throw TUpdateError("cannot write the placement journal " + journalPath().toStdString(),
                           QStringLiteral("以下のファイルの展開に失敗しました。\r\n　") +
                               QFileInfo(d.target).fileName());
}

bool cfRecoverInterruptedPlacement(const QString& programFolder) {
    const QString program = QDir::cleanPath(programFolder);
    const QString recover = program + QLatin1Char('/') + kRecoverFolder;
    QFile f(recover + QStringLiteral("/placed.lst"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    QSet<QString> seen;
    bool ok = true;
    // Only the first record of a path tells what the path held before the run.
    std::vector<std::pair<bool, QString>> firsts;
    for (const QByteArray& line : lines) {
        // Drops the empty piece that split leaves after the last line break, and lines that are
        // not a letter, a tab and a path.
        if (line.size() < 3 || line.at(1) != '\t') continue;
        const QString rel = QString::fromUtf8(line.mid(2));
        // Paths are relative to the program folder; one that would lead out of it is skipped,
        // since the loop below deletes what the paths name.
        if (!cfIsSafeEntryName(rel) || seen.contains(rel)) continue;
        seen.insert(rel);
        firsts.emplace_back(line.at(0) == 'K', rel);
    }
    // Undoes the last placement first. A path marked "N" is just removed; one marked "K" is
    // removed and then filled from its recovery copy. A failure is noted and the remaining paths
    // are still handled.
    for (auto it = firsts.rbegin(); it != firsts.rend(); ++it) {
        const QString target = program + QLatin1Char('/') + it->second;
        if (!removePath(target)) ok = false;
        if (it->first && !restoreFile(recover + QLatin1Char('/') + it->second, target)) ok = false;
    }
    if (ok) cpDeleteDirectory(recover);
    return ok;
}

int cpFinishInterruptedUpdate(const QString& programFolder, const QString& ownMutex) {
    // The journal file, not the recovery folder, shows an unfinished run: commit() deletes it
    // first. With no journal the mutexes are not looked at.
    if (!QFileInfo::exists(QDir(programFolder).filePath(kRecoverFolder + QStringLiteral("/placed.lst")))) return 0;
    // A placement that runs now has a journal too: only one that nobody runs is put back.
    for (const QString& updater : {QStringLiteral("BoklaBoot"), QStringLiteral("BoklaV7UpTool")})
        if (updater != ownMutex && !cfMutexFree(updater)) return 0;
    return cfRecoverInterruptedPlacement(programFolder) ? 1 : -1;
}

void cpLogFinishedUpdate(int result) {
    if (result == 0) return;
    try {
        cpSetVerUpLog(QStringLiteral("006"), result > 0 ? QStringLiteral("中断したアップデートを元に戻しました")
                                                        : QStringLiteral("中断したアップデートを元に戻せませんでした"));
    } catch (const std::exception&) {
        // The folder counts, not its log row.
    }
}

// Subfolders are not entered; cpApplyCab calls this again for the one it wants. The second call
// uses the same records, so "start" is not told again once something was placed.
void TPlacement::placeFolder(const QString& source) {
    const QStringList files = QDir(source).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (mDone.empty()) probe("start");
    for (const QString& f : files) placeOne(QDir(source).filePath(f), f);
}

// For each path the order is: recovery copy, journal line, removal, new file, mode. Wherever the
// run stops, a changed path thus already has its record, and its former content lies in the
// recovery folder. A throw leaves the undoing to the caller, which is cpApplyCab's rollback.
void TPlacement::placeOne(const QString& source, const QString& fileName) {
    const TPlaceTarget t = cfPlaceTarget(fileName, mMode, mOwn);
    if (!t.placed) return;
    auto fail = [&fileName](const QString& why) {
        throw TUpdateError((why + QStringLiteral(": ") + fileName).toStdString(),
                           QStringLiteral("以下のファイルの展開に失敗しました。\r\n　") + fileName);
    };
    const QString dir = t.folder.isEmpty() ? mProgram : mProgram + QLatin1Char('/') + t.folder;
    if (!QDir().mkpath(dir)) fail(QStringLiteral("cannot create folder ") + dir);
    // Keeps what a path holds now, once per run: a second file for the same path must not
    // overwrite the first one's recovery copy.
    auto keep = [&](const QString& target) {
        Done d{target, QString(), false};
        // The same path can come twice, for instance from the cabinet's top level and from its
        // inner folder. The second record gets no copy and no journal line, because what lies
        // there by then is this run's own file.
        for (const Done& e : mDone)
            if (e.target == target) d.repeat = true;
        const QFileInfo fi(target);
        if (!d.repeat && (fi.exists() || fi.isSymLink())) {
            d.kept = mRecover + QLatin1Char('/') + QDir(mProgram).relativeFilePath(target);
            // A former copy under this name has to go first, because QFile::copy fails when its
            // destination exists.
            if (!QDir().mkpath(QFileInfo(d.kept).absolutePath()) || !removePath(d.kept) || !QFile::copy(target, d.kept))
                fail(QStringLiteral("cannot keep a recovery copy of ") + target);
        }
        // Written after the copy is complete and before the target changes, so a "K" line has a
        // whole recovery copy behind it.
        if (!d.repeat) journal(d);
        mDone.push_back(d);
    };
    // The pending copies are recorded like placed files before they are deleted, so an undone run
    // brings them back.
    if (t.pendingSelf && mMode == TPlaceMode::Copy) {
        for (const QString& pending :
             {mProgram + QStringLiteral("/BoklaBoot.eee"), mProgram + QStringLiteral("/BoklaBoot.eee.p7s")}) {
            if (!QFileInfo::exists(pending)) continue;
            keep(pending);
            if (!removePath(pending)) fail(QStringLiteral("cannot delete ") + pending);
        }
    }
    const QString target = dir + QLatin1Char('/') + t.name;
    keep(target);
    // Neither rename nor copy of QFile overwrites, so the old file has to be gone. A folder of
    // that name makes removePath fail and stops the run.
    if (!removePath(target)) fail(QStringLiteral("cannot replace ") + target);
    // The uninstaller is moved in copying mode too, so its expanded file does not stay behind in
    // the source folder.
    const bool moved = mMode == TPlaceMode::Move || t.uninstaller;
    if (!(moved ? moveFile(source, target) : QFile::copy(source, target)))
        fail(QStringLiteral("cannot write ") + target);
    if (!setPlacedMode(target, t.program)) fail(QStringLiteral("cannot set the mode of ") + target);
    // Tells the caller of cpApplyCab, through programToStart, that a pending copy is waiting; it
    // is set only after the file was written and has its mode.
    if (t.pendingSelf && mMode == TPlaceMode::Move) mStart = mOwn;
    probe("file", t.name, placedCount());
}

bool TPlacement::rollback() {
    bool ok = true;
    for (auto it = mDone.rbegin(); it != mDone.rend(); ++it) {
        // The first record of the path holds the state before the run; acting on a repeat would
        // remove the file for nothing.
        if (it->repeat) continue;
        if (!removePath(it->target)) ok = false;
        if (!it->kept.isEmpty() && !restoreFile(it->kept, it->target)) ok = false;
    }
    mDone.clear();
    mStart.clear();
    // When something did not go back, the journal and the copies stay on disk, so
    // cfRecoverInterruptedPlacement can try again. The records in memory are cleared either way,
    // so a second rollback() finds nothing to do.
    if (ok) {
        QFile::remove(journalPath());
        cpDeleteDirectory(mRecover);
    }
    return ok;
}

// From here the run can no longer be undone. The probe comes first, while the count and the
// journal still exist.
void TPlacement::commit() {
    probe("end", QString(), placedCount());
    mDone.clear();
    // The journal first: a recovery folder left without it is never played back.
    QFile::remove(journalPath());
    cpDeleteDirectory(mRecover);
}

void cpApplyCab(const QString& programFolder, const QString& cab, TPlaceMode mode, const QString& ownProgram,
                QString* programToStart, const std::function<void(int)>& step) {
    auto at = [&step](int n) {
        if (step) step(n);
    };
    at(2);
    const QDir program(programFolder);
    // Looks in the program folder itself, not below it, so the workbooks placed in "Data/Xls" are
    // not touched.
    for (const QString& left :
         program.entryList({QStringLiteral("*.xl_"), QStringLiteral("*.gi_"), QStringLiteral("*.xls")}, QDir::Files))
        removePath(program.filePath(left));
    const QString expand = program.filePath(kExpandFolder);
    // Starts from an empty folder: placeFolder takes whatever files it finds, and those of an
    // earlier cabinet would be installed along with the new ones.
    cpDeleteDirectory(expand);
    if (!QDir().mkpath(expand)) throw TUpdateError("cannot create " + expand.toStdString());
    at(3);
    // Comes before the TPlacement exists, so a refused cabinet has changed no installed file and
    // needs no rollback.
    cpCheckCab(programFolder, cab, expand, cfCabNameVersion(cab));
    at(4);
    TPlacement placement(programFolder, mode, ownProgram);
    try {
        placement.placeFolder(expand);
        // completeBaseName cuts at the last dot: "BoklaV7.1.6.cab" gives "BoklaV7.1.6", where
        // baseName would give "BoklaV7". The folder is optional, and its files, placed second, win
        // over those of the top level.
        const QString sub = QDir(expand).filePath(QFileInfo(cab).completeBaseName());
        if (QFileInfo(sub).isDir()) {
            placement.placeFolder(sub);
            cpDeleteDirectory(sub);
        }
    } catch (TUpdateError& e) {
        // The error is caught by reference and thrown on with a bare throw, so the flag set here
        // reaches the caller in the same object.
        e.restoreFailed = !placement.rollback();
        throw;
    }
    if (programToStart) *programToStart = placement.programToStart();
    placement.commit();
}

}  // namespace bokla::update
