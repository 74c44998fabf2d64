/*
 * Answers inter-library-loan requests from accounts, schools, history and lendings held in memory.
 * answer() parses and records a request, takes at most one queued mode, and in the normal case
 * passes it to reply(), which checks the password and offers it to exchange() for the lending
 * steps. Test calls and request handling share the data under mLock. reply() holds that lock while
 * it calls knows() and exchange(), so those two must not take it again.
 */
#include "tests/fakes/ill/IllServerFake.h"

namespace bokla::fakes {

IllServerFake::IllServerFake(const QByteArray& olcode, const QByteArray& password, int port)
    : FakeHttpServer(port), mCode(olcode), mPassword(password) {
    // Started in the body, when the members that answer() reads are already built.
    start();
}

// Stops the server while the lock, the queue and the data still exist; the base destructor runs
// only after they are gone.
IllServerFake::~IllServerFake() { stop(); }

void IllServerFake::addAccount(const QByteArray& olcode, const QByteArray& password) {
    std::lock_guard<std::mutex> g(mLock);
    mAccounts.append({olcode, password});
}

// Expects mLock to be held. The first account with the code decides, so adding a code a second
// time does not change its password.
bool IllServerFake::knows(const QByteArray& code, const QByteArray& password) const {
    if (code == mCode) return password == mPassword;
    for (const auto& [c, p] : mAccounts)
        if (c == code) return p == password;
    return false;
}

// Puts the school on the list only; without an account of its own, its requests get e03.
void IllServerFake::addSchool(const QByteArray& id, const QByteArray& code, const QByteArray& name,
                              const QByteArray& yomi) {
    std::lock_guard<std::mutex> g(mLock);
    mSchools.append({id, code, name, yomi});
}

void IllServerFake::addHistory(const QByteArray& row) {
    std::lock_guard<std::mutex> g(mLock);
    mHistory.append(row);
}

void IllServerFake::setPageSize(int rows) {
    std::lock_guard<std::mutex> g(mLock);
    mPageSize = rows;
}

void IllServerFake::setAnnouncedTotal(int total) {
    std::lock_guard<std::mutex> g(mLock);
    mAnnounced = total;
}

void IllServerFake::setEndWord(const QByteArray& word) {
    std::lock_guard<std::mutex> g(mLock);
    mEndWord = word;
}

void IllServerFake::setNoHistoryStatus(const QByteArray& status) {
    std::lock_guard<std::mutex> g(mLock);
    mNoHistory = status;
}

// Queued modes are used up one per request, whatever script is asked for; status matters only for
// TMode::Status.
void IllServerFake::queue(TMode mode, int count, const QByteArray& status) {
    std::lock_guard<std::mutex> g(mLock);
    for (int i = 0; i < count; ++i) mQueue.emplace_back(mode, status);
}

void IllServerFake::setReply(const QByteArray& script, const QByteArray& body) {
    std::lock_guard<std::mutex> g(mLock);
    mReplies[script] = body;
}

QByteArray IllServerFake::TSeen::field(const QByteArray& name) const {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return QByteArray();
}

bool IllServerFake::TSeen::has(const QByteArray& name) const {
    for (const auto& f : fields)
        if (f.first == name) return true;
    return false;
}

// Returns a copy, since further requests may be added once the lock is released.
std::vector<IllServerFake::TSeen> IllServerFake::seen() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSeen;
}

int IllServerFake::count(const QByteArray& script) const {
    std::lock_guard<std::mutex> g(mLock);
    int n = 0;
    for (const TSeen& s : mSeen) n += s.script == script ? 1 : 0;
    return n;
}

// A target "/bridla/lend.php?x=1" gives the script "lend.php" and the query "x=1". The fields come
// from the body alone.
bool IllServerFake::answer(const THttpRequest& request, QByteArray& response) {
    TSeen s;
    const qsizetype q = request.target.indexOf('?');
    const QByteArray path = q < 0 ? request.target : request.target.left(q);
    s.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    s.script = path.mid(path.lastIndexOf('/') + 1);
    s.fields = splitFields(request.body);
    std::pair<TMode, QByteArray> mode{TMode::Normal, QByteArray()};
    {
        // The request is recorded before its mode is applied, so silent and failed ones count in
        // seen() too. The lock must end with this block because reply() takes it again.
        std::lock_guard<std::mutex> g(mLock);
        mSeen.push_back(s);
        if (!mQueue.empty()) {
            mode = mQueue.front();
            mQueue.pop_front();
        }
    }
    switch (mode.first) {
    case TMode::Silent:
        return false;
    case TMode::HttpError:
        response = httpResponse(500, "internal error", "text/plain");
        return true;
    case TMode::Status:
        response = httpResponse(200, "status:" + mode.second + "\nerrmsg:e" + mode.second.mid(1) + "\n",
                                "text/plain; charset=utf-8");
        return true;
    case TMode::Normal:
        break;
    }
    response = httpResponse(200, reply(s), "text/plain; charset=utf-8");
    return true;
}

QByteArray IllServerFake::reply(const TSeen& s) {
    std::lock_guard<std::mutex> g(mLock);
    // A set reply comes before the password check and all other handling, and leaves the lendings
    // as they are.
    if (mReplies.contains(s.script)) return mReplies.value(s.script);
    const QByteArray head = "date:2026/04/01 10:00:00\n";
    if (s.script == "school.php") {
        // The school list is open: only the code is asked for.
        QByteArray body = "status:ok\nerrmsg:\n" + head + "count:" + QByteArray::number(mSchools.size()) + "\ndata\n";
        for (const QList<QByteArray>& r : mSchools) body += r.join('\t') + "\n";
        return body;
    }
    if (!knows(s.field("olcode"), s.field("passwd"))) return "status:e03\nerrmsg:e03\n" + head;
    // An empty result means that exchange() did not take the request, and the scripts below get
    // their turn.
    const QByteArray traded = exchange(s, head);
    if (!traded.isEmpty()) return traded;
    if (s.script == "restore.php") {
        if (mHistory.isEmpty()) return "status:" + mNoHistory + "\nerrmsg:e" + mNoHistory.mid(1) + "\n" + head;
        const int start = s.has("start") ? s.field("start").toInt() : 0;
        // With 250 rows and a page size of 100, start=200 gives end = 250, dcount 50 and the end
        // word; start=0 gives next:100. A start past the last row gives dcount 0 and no rows.
        const int end = qMin(int(mHistory.size()), start + mPageSize);
        const int total = mAnnounced >= 0 ? mAnnounced : int(mHistory.size());
        QByteArray body = "status:ok\nerrmsg:\n" + head + "count:" + QByteArray::number(total) +
                          "\ndcount:" + QByteArray::number(qMax(0, end - start)) +
                          "\nnext:" + (end >= mHistory.size() ? mEndWord : QByteArray::number(end)) + "\n";
        for (int i = start; i < end; ++i) body += (i == start ? "data:" : "") + mHistory.at(i) + "\n";
        return body;
    }
    // Numbers run on over all schools, so the first code for school A is "A-000001". No lending
    // exists until lend.php sends the code back.
    if (s.script == "get_ill_code.php")
        return "status:ok\nerrmsg:\n" + head + "ilcode:" + s.field("olcode") + "-" +
               QByteArray::number(++mNextCode).rightJustified(6, '0') + "\n";
    // lend, cancel, confirm, return: the books counted back.
    return "status:ok\nerrmsg:\n" + head + "ilcode:" + s.field("ilcode") + "\ncount:" + s.field("count") + "\n";
}

// The steps of a lending between two schools; empty when the request is none of them.
QByteArray IllServerFake::exchange(const TSeen& s, const QByteArray& head) {
    const QByteArray me = s.field("olcode"), ok = "status:ok\nerrmsg:\n" + head;
    const QByteArray nothing = "status:e12\nerrmsg:e12\n" + head;
    // Splits the data into rows, drops empty lines and turns a written backslash and t into a real
    // TAB.
    auto rows = [](const QByteArray& data) {
        QList<QByteArray> out;
        for (const QByteArray& l : data.split('\n'))
            if (!l.isEmpty()) out.append(QByteArray(l).replace("\\t", "\t"));
        return out;
    };
    if (s.script == "get_brw_list.php" || s.script == "get_rcp_list.php") {
        const bool borrower = s.script == "get_brw_list.php";
        QList<QByteArray> codes;
        for (const TLending& l : mLendings) {
            if (l.cancelled) continue;
            // The borrower sees a lending until it confirms it; the lender sees it from the return
            // until the receipt is confirmed.
            if (borrower ? (l.borrower == me && !l.accepted) : (l.lender == me && l.returned && !l.received))
                codes.append(l.code);
        }
        return codes.isEmpty() ? nothing : ok + "ilcode:" + codes.join("//") + "\n";
    }
    if (s.script == "lend.php") {
        if (s.field("data").isEmpty() || s.field("alcode").isEmpty()) return "status:e07\nerrmsg:e07\n" + head;
        TLending l;
        l.code = s.field("ilcode");
        l.lender = me;
        l.borrower = s.field("alcode");
        l.count = s.field("count").toInt();
        l.lddate = s.field("lddate");
        l.pldate = s.field("pldate");
        l.lines = rows(s.field("data"));
        mLendings.append(l);
        // The count is that of the rows actually read, not the number the client sent.
        return ok + "count:" + QByteArray::number(l.lines.size()) + "\n";
    }
    TLending* l = nullptr;
    // Without a break, the latest lending wins when a code was used twice. Cancelled ones are
    // passed over.
    for (TLending& x : mLendings)
        if (x.code == s.field("ilcode") && !x.cancelled) l = &x;
    // An unknown or cancelled code falls through to reply(), whose last answer repeats the code
    // and count as ok.
    if (!l) return QByteArray();
    const QByteArray count = "count:" + QByteArray::number(l->lines.size()) + "\n";
    const QByteArray code = "ilcode:" + l->code + "\n";
    if (s.script == "cancel.php") {
        // Only the lender may cancel, and only until the borrower has confirmed.
        if (l->lender != me || l->accepted) return "status:e08\nerrmsg:e08\n" + head;
        l->cancelled = true;
        return ok + code + count;
    }
    // Fetching changes no state, so the borrower can repeat it; only confirm.php with iltype
    // "borrow" marks the lending as accepted.
    if (s.script == "borrow.php" && l->borrower == me) {
        QByteArray body = ok + code + count + "lddate:" + l->lddate + "\npldate:" + l->pldate + "\n";
        for (qsizetype i = 0; i < l->lines.size(); ++i) body += (i == 0 ? "data:" : "") + l->lines.at(i) + "\n";
        return body;
    }
    if (s.script == "confirm.php" && s.field("iltype") == "borrow" && l->borrower == me) {
        l->accepted = true;
        return ok + count;
    }
    if (s.script == "return.php" && l->borrower == me && l->accepted) {
        // A repeated return replaces the earlier rows.
        l->returnLines = rows(s.field("data"));
        l->returned = true;
        return ok + "count:" + QByteArray::number(l->returnLines.size()) + "\n";
    }
    if (s.script == "receipt.php" && l->lender == me && l->returned) {
        QByteArray body = ok + code + "count:" + QByteArray::number(l->returnLines.size()) + "\n";
        for (qsizetype i = 0; i < l->returnLines.size(); ++i)
            body += (i == 0 ? "data:" : "") + l->returnLines.at(i) + "\n";
        return body;
    }
    // The same script closes the other half: the lender confirms the returned books. The count is
    // still that of the rows lent, even if fewer came back.
    if (s.script == "confirm.php" && s.field("iltype") == "receipt" && l->lender == me && l->returned) {
        l->received = true;
        return ok + count;
    }
    // The lending exists, but the script, the school or the stage does not fit, such as a return
    // before the borrower's confirmation.
    return "status:e09\nerrmsg:e09\n" + head;
}

}  // namespace bokla::fakes
