/*
 * Checks how TLibXML moves text between files or streams and its Data list: which encoding is read
 * and written, where lines break, and what survives a failure. Each slot ending in _data supplies
 * rows to the test of the same name, which puts its files under one temporary folder. Loads are
 * judged by comparing Data with the expected lines, saves by comparing the raw bytes on disk. File
 * errors are expected as XmlFileError with the path in the message, while an unreadable stream
 * raises nothing and just empties the lines. The failing saves must leave both the previous file
 * and the lines in memory unchanged.
 */
#include "xml/LibraryXML.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The two characters tell the encodings apart: e-acute takes one byte in Latin-1 and two in UTF-8,
// while the euro sign takes three in UTF-8 and has no place in Latin-1 at all.
const QStringList Lines = {QStringLiteral("<a>\u00E9\u20AC</a>"), QStringLiteral("x")};

// Lines as the given encoding writes them, CR LF after each, without a byte-order mark.
QByteArray encodedLines(QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    // join() puts breaks between the lines only, so the last line needs its own CR LF.
    return encoder(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // The marker text makes a missing file fail the byte comparison visibly, where an empty array
    // could pass for an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly discards what the file held before, so rows can reuse one name. The file closes
    // when the function returns, before a test loads it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test runs initTestCase first and then the other private slots in the order declared, calling
// a test once per row of its _data slot. A new test must therefore be a private slot, and its data
// slot must carry the same name plus _data.
class FilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void savesInTheGivenEncoding_data();
    void savesInTheGivenEncoding();
    void loadsByMarkAndSavesInTheSameEncoding_data();
    void loadsByMarkAndSavesInTheSameEncoding();
    void assignedLinesHaveNoEncoding();
    void splitsTextIntoLines_data();
    void splitsTextIntoLines();
    void loadsLargeText_data();
    void loadsLargeText();
    void loadsStreamInTheGivenEncoding_data();
    void loadsStreamInTheGivenEncoding();
    void streamErrorsEmptyTheLines();
    void loadErrorsNameTheFile_data();
    void loadErrorsNameTheFile();
    void saveIntoMissingFolderNamesTheFile();
    void saveIntoReadOnlyFolderLeavesFileWhole();
    void interruptedSaveLeavesFileWhole_data();
    void interruptedSaveLeavesFileWhole();

private:
    // An empty name gives the temporary folder itself, which the load error rows use as a path
    // that exists but is no file.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Lives as long as the test object and deletes its contents when destroyed. Files left by one
    // test are visible to the next, so tests write a file before they read it.
    QTemporaryDir m_dir;
};

void FilesTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A failure here stops the whole run, so the later tests can rely on the folder.
    QVERIFY(m_dir.isValid());
}

void FilesTest::savesInTheGivenEncoding_data()
{
    // The encoding travels as an int and is cast back in the test.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");

    // "<a>" e-acute euro-sign "</a>" CR LF "x" CR LF.
    QTest::newRow("UTF-8") << int(QStringConverter::Utf8)
                           << QByteArrayLiteral("\xEF\xBB\xBF<a>\xC3\xA9\xE2\x82\xAC</a>\r\nx\r\n");
    // In this byte order e-acute, U+00E9, is E9 00 and the euro sign, U+20AC, is AC 20.
    // QByteArrayLiteral takes its length from the array, so the zero bytes inside count, and the
    // last \0 is the high byte of the final line feed.
    QTest::newRow("UTF-16LE")
        << int(QStringConverter::Utf16LE)
        << QByteArrayLiteral("\xFF\xFE<\0a\0>\0\xE9\0\xAC\x20<\0/\0a\0>\0\r\0\n\0x\0\r\0\n\0");
    QTest::newRow("UTF-16BE")
        << int(QStringConverter::Utf16BE)
        << QByteArrayLiteral("\xFE\xFF\0<\0a\0>\0\xE9\x20\xAC\0<\0/\0a\0>\0\r\0\n\0x\0\r\0\n");
    // The system encoding differs between machines, so the expected bytes are computed at run time
    // instead of being spelled out.
    QTest::newRow("system, no mark")
        << int(QStringConverter::System) << encodedLines(QStringConverter::System);
    // E-acute fits in the single byte E9; the euro sign has no Latin-1 code and is expected as a
    // question mark.
    QTest::newRow("Latin-1, no mark")
        << int(QStringConverter::Latin1) << QByteArrayLiteral("<a>\xE9?</a>\r\nx\r\n");
}

void FilesTest::savesInTheGivenEncoding()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);

    TLibXML xml;
    xml.AssignTS(Lines);
    const QString file = path(QStringLiteral("given.xml"));
    xml.WSave(file, QStringConverter::Encoding(encoding));
    QCOMPARE(fileBytes(file), bytes);
    QCOMPARE(xml.Data, Lines);
}

void FilesTest::loadsByMarkAndSavesInTheSameEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              + encodedLines(QStringConverter::Utf8));
    QTest::newRow("UTF-16LE mark")
        << QByteArray("\xFF\xFE" + encodedLines(QStringConverter::Utf16LE));
    QTest::newRow("UTF-16BE mark")
        << QByteArray("\xFE\xFF" + encodedLines(QStringConverter::Utf16BE));
    QTest::newRow("no mark") << encodedLines(QStringConverter::System);
}

void FilesTest::loadsByMarkAndSavesInTheSameEncoding()
{
    QFETCH(QByteArray, bytes);

    const QString original = path(QStringLiteral("original.xml"));
    QVERIFY(writeFile(original, bytes));
    TLibXML xml;
    xml.LoadFromFile(original);
    QCOMPARE(xml.Data, Lines);
    const QString copy = path(QStringLiteral("copy.xml"));
    // Saving without an encoding must repeat the one found by the load, mark included. The input
    // ends every line with CR LF, as the saver does, so the copy can be compared byte for byte.
    xml.WSave(copy);
    QCOMPARE(fileBytes(copy), bytes);

    QFile file(original);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TLibXML fromStream;
    fromStream.LoadFromStream(file);
    QCOMPARE(fromStream.Data, Lines);
    fromStream.WSave(copy);
    QCOMPARE(fileBytes(copy), bytes);
}

void FilesTest::assignedLinesHaveNoEncoding()
{
    const QString utf16 = path(QStringLiteral("utf16.xml"));
    QVERIFY(writeFile(utf16, "\xFF\xFE" + encodedLines(QStringConverter::Utf16LE)));
    TLibXML xml;
    xml.LoadFromFile(utf16);
    // Assigning the object its own lines keeps the text but drops the remembered UTF-16LE, so the
    // save below is expected in the system encoding without a mark.
    xml.AssignTS(xml.Data);
    const QString copy = path(QStringLiteral("assigned.xml"));
    xml.WSave(copy);
    QCOMPARE(fileBytes(copy), encodedLines(QStringConverter::System));
}

void FilesTest::splitsTextIntoLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringList{a, b};
    QTest::newRow("lone CR and lone LF")
        << QByteArray("a\rb\nc") << QStringList{a, b, QStringLiteral("c")};
    // Only CR followed by LF makes one break. Here the LF ends "a", the CR ends an empty line, and
    // "b" follows: three lines.
    QTest::newRow("LF then CR is two breaks") << QByteArray("a\n\rb") << QStringList{a, {}, b};
    QTest::newRow("break at the end adds no line") << QByteArray("a\r\n") << QStringList{a};
    QTest::newRow("empty last line before the break") << QByteArray("a\n\n") << QStringList{a, {}};
    // One break ends one empty line, so this gives a list with one empty string, unlike the empty
    // text below, which gives no lines.
    QTest::newRow("only a break") << QByteArray("\r\n") << QStringList{QString()};
    QTest::newRow("empty text") << QByteArray() << QStringList();
    QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << QStringList();
    // The length 6 is passed because the constructor would otherwise stop at the NUL and the
    // loader would never see it.
    QTest::newRow("NUL ends the text") << QByteArray("a\0b\r\nc", 6) << QStringList{a};
    // The literal is split before "a" because a hexadecimal escape takes in every hexadecimal
    // digit after it, and "a" is one.
    QTest::newRow("second mark kept as a character") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                   "a")
                                                     << QStringList{QStringLiteral("\uFEFFa")};
}

void FilesTest::splitsTextIntoLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    const QString file = path(QStringLiteral("split.xml"));
    QVERIFY(writeFile(file, bytes));
    TLibXML xml;
    // Old contents make the rows that expect no lines meaningful: a load that left Data alone
    // would fail them.
    xml.Data = {QStringLiteral("old")};
    xml.LoadFromFile(file);
    QCOMPARE(xml.Data, lines);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(buffer.seek(bytes.size()));  // the loader starts from the beginning anyway
    TLibXML fromStream;
    fromStream.LoadFromStream(buffer);
    QCOMPARE(fromStream.Data, lines);
}

void FilesTest::loadsLargeText_data()
{
    // Files of several hundred kilobytes: the loader must give the same lines however it
    // reads them, with breaks, marks and multi-byte characters at any offset.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    const auto encode = [](QStringConverter::Encoding encoding, const QString &text) {
        QStringEncoder encoder(encoding);
        // The encoder's call operator returns a lazy object that refers to the encoder. Converting
        // to QByteArray here does the encoding while that local still exists.
        return QByteArray(encoder(text));
    };
    // 256 KiB is a common buffer size; put a CR LF pair right across that offset.
    const qsizetype across = 256 * 1024;
    // The mark takes offsets 0 to 2 and "a" with its line feed 3 and 4. The 262138 letters then
    // fill 5 to 262142, which puts the line feed at 262143, the last byte before 256 KiB.
    // Replacing it below leaves CR at 262143 and LF at 262144.
    QStringList straddling{QStringLiteral("a"), QString(across - 3 - 2 - 1, u'b'),
                           QStringLiteral("c")};
    QByteArray bytes = "\xEF\xBB\xBF" + encode(QStringConverter::Utf8, straddling.join(u'\n'));
    bytes.replace(across - 1, 1, "\r\n");  // the line feed after the long line becomes CR LF
    QVERIFY(bytes.mid(across - 1, 2) == "\r\n");
    QTest::newRow("CR LF across 256 KiB") << bytes << straddling;

    // 1310720 characters of two bytes each make 2.5 MiB, ten times 256 KiB, without a single
    // break.
    const QStringList longLine{QString(5 * across, u'\u00E9'), QStringLiteral("end")};
    QTest::newRow("one line over many blocks")
        << encode(QStringConverter::Utf8, longLine.join(u'\n')) << longLine;

    QStringList mixed;
    QString text;
    const QString breaks[] = {QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n")};
    for (int i = 0; i < 30000; ++i) {
        // Characters of two, three and four bytes, with numbers of growing length, shift the
        // offsets from line to line. No line is empty, so a lone CR never meets the LF of a later
        // break.
        mixed.append(QStringLiteral("<v%1>\u00E9\u20AC\U0001F600 %1</v%1>").arg(i));
        text += mixed.last() + breaks[i % 3];
    }
    QTest::newRow("UTF-8 without mark, all breaks")
        << encode(QStringConverter::Utf8, text) << mixed;

    // Characters whose bytes hold a line feed's bytes at an odd offset.
    QStringList wide;
    // In little-endian order the characters start 41 0A 00 4E, with 0A 00 at offset 1; in
    // big-endian order they run 0A 41 4E 00 41 00 0A 41, with 00 0A at offset 5. A search for
    // breaks that ignored two-byte alignment would split there.
    for (int i = 0; i < 40000; ++i)
        wide.append(QStringLiteral("\u0A41\u4E00\u4100\u0A41 %1").arg(i));
    const QString wideText = wide.join(QStringLiteral("\r\n"));
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE"
                                            + encode(QStringConverter::Utf16LE, wideText))
                              << wide;
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF"
                                            + encode(QStringConverter::Utf16BE, wideText))
                              << wide;

    QStringList beforeNul;
    QByteArray withNul;
    // The loop counts bytes, not lines, and stops at 786432 or just above, so what follows lies
    // beyond three stretches of 256 KiB.
    for (int i = 0; withNul.size() < 3 * across; ++i) {
        beforeNul.append(QStringLiteral("line %1").arg(i));
        withNul += beforeNul.last().toUtf8() + "\n";
    }
    withNul += "cut here\0after the NUL\nmore\n";
    beforeNul.append(QStringLiteral("cut here"));
    QTest::newRow("NUL far into the file") << withNul << beforeNul;
}

void FilesTest::loadsLargeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    const QString file = path(QStringLiteral("large.xml"));
    QVERIFY(writeFile(file, bytes));
    TLibXML xml;
    xml.LoadFromFile(file);
    QCOMPARE(xml.Data.size(), lines.size());
    QCOMPARE(xml.Data, lines);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TLibXML fromStream;
    fromStream.LoadFromStream(buffer);
    QCOMPARE(fromStream.Data, lines);
}

void FilesTest::loadsStreamInTheGivenEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("savedBytes");

    const QByteArray utf16le = encodedLines(QStringConverter::Utf16LE);
    const QByteArray utf8 = encodedLines(QStringConverter::Utf8);
    QTest::newRow("UTF-16LE with its mark")
        << QByteArray("\xFF\xFE" + utf16le) << int(QStringConverter::Utf16LE) << Lines
        << QByteArray("\xFF\xFE" + utf16le);
    // The given encoding decides when the stream has no mark, and saving adds the mark that the
    // input lacked.
    QTest::newRow("UTF-16LE without a mark")
        << utf16le << int(QStringConverter::Utf16LE) << Lines << QByteArray("\xFF\xFE" + utf16le);
    QTest::newRow("UTF-8 without a mark")
        << utf8 << int(QStringConverter::Utf8) << Lines << QByteArray("\xEF\xBB\xBF" + utf8);
    // Byte 80 must become U+0080 and return as 80. Windows-1252 would read it as the euro sign.
    const QByteArray latin1 = QByteArrayLiteral("<a>\xE9\x80</a>\r\nx\r\n");
    QTest::newRow("Latin-1") << latin1 << int(QStringConverter::Latin1)
                             << QStringList{QStringLiteral("<a>\u00E9\u0080</a>"),
                                            QStringLiteral("x")}
                             << latin1;
}

void FilesTest::loadsStreamInTheGivenEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, savedBytes);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TLibXML xml;
    xml.LoadFromStream(buffer, QStringConverter::Encoding(encoding));
    QCOMPARE(xml.Data, lines);
    const QString copy = path(QStringLiteral("stream.xml"));
    xml.WSave(copy);
    QCOMPARE(fileBytes(copy), savedBytes);
}

void FilesTest::streamErrorsEmptyTheLines()
{
    TLibXML xml;
    // Never opened, so nothing can be read from it. The second case below is open, but for writing
    // only, and also passes an encoding, so both ways of calling the loader are covered.
    QBuffer closed;
    xml.Data = {QStringLiteral("old")};
    xml.LoadFromStream(closed);
    QVERIFY(xml.Data.isEmpty());

    QByteArray bytes;
    QBuffer writeOnly(&bytes);
    QVERIFY(writeOnly.open(QIODevice::WriteOnly));
    xml.Data = {QStringLiteral("old")};
    xml.LoadFromStream(writeOnly, QStringConverter::Utf8);
    QVERIFY(xml.Data.isEmpty());
}

void FilesTest::loadErrorsNameTheFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing file") << path(QStringLiteral("Servers.xml"));
    QTest::newRow("folder") << path(QString());
}

void FilesTest::loadErrorsNameTheFile()
{
    QFETCH(QString, file);
    TLibXML xml;
    xml.Data = {QStringLiteral("kept")};
    try {
        xml.LoadFromFile(file);
        QFAIL("no error raised");
    } catch (const XmlFileError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(QLatin1Char('"') + file + QLatin1Char('"')), error.what());
    }
    // Unlike a failed stream load, a failed file load keeps the earlier lines.
    QCOMPARE(xml.Data, QStringList{QStringLiteral("kept")});
}

void FilesTest::saveIntoMissingFolderNamesTheFile()
{
    const QString file = path(QStringLiteral("missing/Servers.xml"));
    TLibXML xml;
    xml.AssignTS(Lines);
    try {
        xml.WSave(file, QStringConverter::Utf8);
        QFAIL("no error raised");
    } catch (const XmlFileError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(file), error.what());
    }
    QCOMPARE(xml.Data, Lines);
    // The save must report the missing folder, not create it.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
}

void FilesTest::saveIntoReadOnlyFolderLeavesFileWhole()
{
    QTemporaryDir folder(path(QStringLiteral("readonly-XXXXXX")));
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("Servers.xml"));
    const QByteArray previous = QByteArrayLiteral("previous contents\r\n");
    QVERIFY(writeFile(file, previous));
    QFile::Permissions writable = QFile::permissions(folder.path());
    // Without the owner's write permission no file can be created in the folder, though it can
    // still be entered and read. The file itself stays writable, so a save that overwrote it in
    // place would succeed and fail this test.
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    // The folder cannot be emptied while it is read-only. Being declared after it, the guard runs
    // before its destructor, also when a check or the skip leaves the function early.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder.path(), writable); });
    // Some users, such as root, are not bound by permission bits. If the probe can be created, the
    // save would succeed as well and the test would show nothing.
    if (QFile probe(folder.filePath(QStringLiteral("probe"))); probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QSKIP("folder permissions do not bind this user; see interruptedSaveLeavesFileWhole");
    }

    TLibXML xml;
    xml.AssignTS(Lines);
    try {
        xml.WSave(file, QStringConverter::Utf8);
        QFAIL("no error raised");
    } catch (const XmlFileError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(file), error.what());
    }
    QCOMPARE(fileBytes(file), previous);
    QCOMPARE(xml.Data, Lines);
}

void FilesTest::interruptedSaveLeavesFileWhole_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("limit");  // bytes the file may grow to
    // Both rows need far more than their limit: for the small one, 20 pairs of Item tags alone are
    // 260 characters against 64 bytes.
    QTest::newRow("large file") << 20000 << 64 * 1024;
    // Small enough to sit whole in a write buffer until the file is closed.
    QTest::newRow("small file") << 20 << 64;
}

void FilesTest::interruptedSaveLeavesFileWhole()
{
#ifdef Q_OS_UNIX
    QFETCH(int, items);
    QFETCH(int, limit);
    QTemporaryDir folder(path(QStringLiteral("limited-XXXXXX")));
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("Servers.xml"));
    const QByteArray previous = QByteArrayLiteral("previous contents\r\n");
    QVERIFY(writeFile(file, previous));

    TLibXML xml;
    for (int i = 0; i < items; ++i)
        xml.WAddChild(QStringLiteral("Item"), QString::number(i), QStringLiteral("filler"), false);

    // A file size limit makes the write fail part way, as a full disk would.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error that the save can report.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Lowering just the soft limit lets the process raise it again afterwards.
    limited.rlim_cur = rlim_t(limit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The message is kept for later because a failing check returns at once and would leave the
    // size limit in force for the rest of the run. It stays empty if nothing is thrown, which the
    // first check then catches.
    QString message;
    try {
        xml.WSave(file, QStringConverter::Utf8);
    } catch (const XmlFileError &error) {
        message = QString::fromUtf8(error.what());
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    QVERIFY2(message.contains(file), qPrintable(message));
    QCOMPARE(fileBytes(file), previous);
    // Hidden files are listed too, so a partial file left under a name with a leading dot would be
    // noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Servers.xml")});
    QCOMPARE(xml.Data.size(), items);
#else
    QSKIP("needs a file size limit");
#endif
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
