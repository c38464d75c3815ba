/*
 * Drives a TV package install from the service window against a local Python server playing the
 * TV, then checks the server's own records of what it was sent. JSON-RPC calls and the upload
 * arrive on different paths, so each test row filters the records by path and inspects them
 * separately. The row decides how the server behaves and which package exists, and from that how
 * many requests must have arrived. Both the window and the server run asynchronously, so the end
 * of the install and the arrival of the records are awaited before anything is compared.
 */
#include "datapath.h"
#include "procedurebox.h"

#include <QRandomGenerator>

using namespace Procedures;

namespace {

const QString kUploadPrefix = QStringLiteral("/sony/appupload/");

// Keeps the order of the records, which install() relies on: the first RPC record must be the
// prepare call and the second the install call.
QList<QJsonObject> onPath(PythonServer &tv, const QString &prefix)
{
    QList<QJsonObject> out;
    for (const QJsonObject &record : tv.records())
        if (record.value("path").toString().startsWith(prefix))
            out << record;
    return out;
}

// A failed comparison returns from this helper only: the test is marked as failed, but the caller
// carries on with its next line.
void checkRpc(const QJsonObject &record, const QString &method, const QJsonObject &params)
{
    QCOMPARE(record.value("psk").toString(), QStringLiteral("9381"));
    QCOMPARE(record.value("content_type").toString(), QStringLiteral("application/json"));
    const QJsonObject body = record.value("body").toObject();
    // keys() returns the names sorted, so the expected list is alphabetical, and an extra or
    // missing member fails here.
    QCOMPARE(body.keys(), (QStringList{"id", "method", "params", "version"}));
    QCOMPARE(body.value("method").toString(), method);
    QCOMPARE(body.value("version").toString(), QStringLiteral("1.0"));
    QCOMPARE(body.value("id").toInt(), 104);
    // The parameters are an array holding exactly one object, even when that object is empty: the
    // prepare call sends [{}].
    QCOMPARE(body.value("params").toArray(), QJsonArray{params});
    // Parsing hides the layout, so the raw text is checked too: the body must be indented JSON
    // with "method" on a line of its own, four spaces in.
    QVERIFY(record.value("raw").toString().contains(QStringLiteral("\n    \"method\"")));
}

} // namespace

class TestHalvekTv : public QObject
{
    Q_OBJECT

private slots:
    void install_data();
    void install();
};

void TestHalvekTv::install_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("package");
    QTest::addColumn<int>("uploads");  // upload requests the TV saw
    QTest::addColumn<bool>("installs"); // the install request came

    QTest::newRow("installed") << "ok" << "asset-1" << "pkg.apk" << 1 << true;
    // Unencoded, the slash would add a path segment and the question mark would start a query.
    QTest::newRow("asset ID with a path") << "ok" << "../x?y" << "pkg.apk" << 1 << true;
    QTest::newRow("name with a quote") << "ok" << "a1" << "a\"b.apk" << 1 << true;
    QTest::newRow("TV refuses the key") << "forbidden" << "a1" << "pkg.apk" << 0 << false;
    QTest::newRow("no asset ID") << "noasset" << "a1" << "pkg.apk" << 0 << false;
    QTest::newRow("TV silent") << "silent" << "a1" << "pkg.apk" << 0 << false;
    QTest::newRow("1 MiB reply") << "huge" << "a1" << "pkg.apk" << 0 << false;
    // The upload counts as 1 because the request did reach the TV; only its answer stops the
    // install.
    QTest::newRow("upload answered 500") << "upload500" << "a1" << "pkg.apk" << 1 << false;
    // An empty name means that no file is written and a nonexistent one is asked for. The prepare
    // call is still expected, as in the other rows.
    QTest::newRow("package missing") << "ok" << "a1" << "" << 0 << false;
}

// Prepare, upload (the TV stores the package's bytes under the asset ID it
// gave), install with the same ID; each fault ends the install at its step.
void TestHalvekTv::install()
{
    QFETCH(QString, mode);
    QFETCH(QString, asset);
    QFETCH(QString, package);
    QFETCH(int, uploads);
    QFETCH(bool, installs);

    Box box(QStringLiteral("android"), QStringLiteral("android"));
    QTemporaryDir stored;
    PythonServer tv(QStringLiteral("tvapp_server.py"), {stored.path(), mode, asset});
    QVERIFY(tv.port());
    QByteArray bytes(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    // The fixed seed gives the same content on each run. The division rounds down to stay inside
    // the buffer: 786433 words fill 3145732 of the 3145733 bytes.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString name = package.isEmpty() ? QStringLiteral("missing.apk") : package;
    const QString path = dataPath(name);
    if (!package.isEmpty())
        QVERIFY(writeFile(path, bytes));

    Halvek &halvek = box.halvek();
    halvek.setTvBase(QStringLiteral("http://127.0.0.1:%1").arg(tv.port()));
    halvek.startTvInstall(name);
    QVERIFY(waitFor([&] { return !halvek.updateRunning(); }, 30000));
    // The TV's records of what it was sent reach us through its output.
    QVERIFY(tv.waitRecords((installs ? 2 : 1) + uploads, 10000));

    const QList<QJsonObject> rpc = onPath(tv, QStringLiteral("/sony/appControl"));
    QVERIFY(!rpc.isEmpty());
    checkRpc(rpc.first(), QStringLiteral("prepareAppUpload"), QJsonObject());

    const QList<QJsonObject> sent = onPath(tv, kUploadPrefix);
    QCOMPARE(sent.size(), uploads);
    if (uploads) {
        const QJsonObject upload = sent.first();
        QCOMPARE(upload.value("psk").toString(), QStringLiteral("9381"));
        // The ID is one segment of the path, whatever it holds.
        QCOMPARE(upload.value("asset").toString(), asset);
        QVERIFY(!upload.value("path").toString().mid(kUploadPrefix.size()).contains(QLatin1Char('/')));
        const QJsonObject part = upload.value("parts").toArray().first().toObject();
        QCOMPARE(part.value("name").toString(), QStringLiteral("file"));
        QCOMPARE(part.value("filename").toString(), QString(name).remove(QLatin1Char('"')));
        QCOMPARE(part.value("content_type").toString(), QStringLiteral("application/vnd.android.package-archive"));
        QCOMPARE(md5sumOf(stored.path() + QStringLiteral("/uploaded")), md5sumOf(path));
    }
    // The exact count also catches a repeated prepare call, or an install request sent after a
    // failed step.
    QCOMPARE(rpc.size(), installs ? 2 : 1);
    if (installs)
        checkRpc(rpc.at(1), QStringLiteral("installApp"), QJsonObject{{"assetId", asset}});
    else
        QCOMPARE(MessageLog::count(QStringLiteral("TV install given up at step")), 1);
}

QTEST_MAIN(TestHalvekTv)
#include "tst_halvektv.moc"
