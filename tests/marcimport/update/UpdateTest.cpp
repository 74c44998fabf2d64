/*
 * Points library 001 at a loopback MARC service for the suite and takes away the book rows a test
 * leaves behind. The suite set-up writes the service's addresses to the settings tables, and
 * useSource comes last because it also reads the cached settings again. Around a test, SetUp notes
 * the highest book_id and TearDown deletes from the next id on, which covers records the code
 * under test created itself.
 */
#include "tests/marcimport/update/UpdateTest.h"

#include "foundation/SettingsCache.h"

namespace bokla::test {

void UpdateTest::SetUpTestSuite() {
    sService = std::make_unique<fakes::MarcServiceFake>();
    bound(QStringLiteral("update m_library set license_key = 'L0001', passwd = 'pw', accnsize = 8 where id = '001'"),
          {}, false);
    bound(
        QStringLiteral("update m_network set marc_uri = :u, protocol = '1.1', proxy_port = '-0' where lib_id = '001'"),
        {{QStringLiteral("u"), sService->searchUrl()}}, false);
    bound(QStringLiteral("update m_library_yobi set varchar_5 = :u where id = '001'"),
          {{QStringLiteral("u"), sService->lookupUrl()}}, false);
    useSource(1);
}

void UpdateTest::TearDownTestSuite() { sService.reset(); }

void UpdateTest::useSource(int marcSelect) {
    bound(QStringLiteral("update m_library set marc_select = :s where id = '001'"), {{QStringLiteral("s"), marcSelect}},
          false);
    cfGetM_Library(true);
    cfGetM_Library_Yobi(true);
    cfGetM_Network(true);
}

void UpdateTest::SetUp() { mMark = number(QStringLiteral("select coalesce(max(book_id), 0) from book")); }

void UpdateTest::TearDown() {
    // The source is a stored setting, so a test that chose 0 or 2 would pass it on to the next.
    useSource(1);
    // Records the code under test made (a split, a copy) go with their child rows.
    dropRecordsFrom(mMark + 1);
}

void UpdateTest::dropRecordsFrom(int bookId) {
    for (const char* t : {"book", "book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc",
                          "book_review", "book_studylist", "book_writer", "book_list"})
        bound(QStringLiteral("delete from %1 where book_id >= :m").arg(QLatin1String(t)),
              {{QStringLiteral("m"), bookId}}, false);
}

int UpdateTest::copyRecord(int bookId) {
    // The id lies above the mark, so TearDown removes the copy as well.
    const int id = number(QStringLiteral("select max(book_id) + 1 from book"));
    bound(
        QStringLiteral(
            "insert into book select (jsonb_populate_record(null::book, to_jsonb(b) || jsonb_build_object('book_id', :n))).*"
            " from book b where book_id = :id"),
        {{QStringLiteral("n"), id}, {QStringLiteral("id"), bookId}}, false);
    return id;
}

}  // namespace bokla::test
