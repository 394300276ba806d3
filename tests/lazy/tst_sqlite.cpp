/*
 * Checks that libsqlite3 is mapped only once a database file is opened, that values and errors
 * pass through SqliteConnection intact, and that the built program does not need the library to
 * start. The tests that open databases use temporary folders, so they leave nothing behind for
 * each other except the loaded library.
 */
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "tests/support/LoadedLibraries.h"

#include <QTemporaryDir>
#include <QTest>

// libsqlite3 comes in when the history file is first opened, not with the program.
class SqliteTest : public QObject {
    Q_OBJECT
private slots:
    // Must stay the first slot: Qt Test runs slots in the order declared, and the error test below
    // opens a file too, which would load the library before this check.
    void openingTheFileLoadsTheLibrary();
    void errorsComeThroughAsTheLibraryGivesThem();
    void programNeedsNoDatabaseLibraryToStart();
};

void SqliteTest::openingTheFileLoadsTheLibrary()
{
    QVERIFY2(!mappedFiles().contains("libsqlite3.so"), "libsqlite3 was loaded before any use");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SqliteConnection file;
    file.open(folder.filePath(QStringLiteral("lazy.sqlite")));
    QVERIFY(mappedFiles().contains("libsqlite3.so.0"));

    // Every kind of value goes in and comes out through the forwarded functions.
    file.exec("CREATE TABLE t (n INTEGER, s TEXT, b BLOB, z)");
    file.transaction([&file] {
        file.exec("INSERT INTO t VALUES (42, 'forty-two', x'00ff', NULL)");
        file.exec("INSERT INTO t VALUES (-7, 'minus seven', x'', NULL)");
    });
    QCOMPARE(file.queryInt("SELECT count(*) FROM t"), qint64(2));
    // 42 + (-7) = 35, so the sign has to survive the way in and out.
    QCOMPARE(file.queryInt("SELECT sum(n) FROM t"), qint64(35));
    // Only the first row has both this text and this blob; the zero byte in x'00ff' must not cut
    // the value short.
    QCOMPARE(file.queryInt("SELECT count(*) FROM t WHERE s = 'forty-two' AND b = x'00ff'"),
             qint64(1));
}

void SqliteTest::errorsComeThroughAsTheLibraryGivesThem()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SqliteConnection file;
    file.open(folder.filePath(QStringLiteral("errors.sqlite")));
    try {
        file.exec("SELECT * FROM no_such_table");
        QFAIL("a query on a missing table went through");
    } catch (const SqliteError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("no_such_table")),
                 error.what());
    }
}

void SqliteTest::programNeedsNoDatabaseLibraryToStart()
{
    const QByteArray loaded = librariesNeededBy(QStringLiteral(MYQUELVOVM_PATH));
    // Without this, an empty listing would pass the next check.
    QVERIFY(loaded.contains("libQt6Widgets.so"));
    QVERIFY2(!loaded.contains("libsqlite3"), loaded.constData());
}

QTEST_MAIN(SqliteTest)
#include "tst_sqlite.moc"
