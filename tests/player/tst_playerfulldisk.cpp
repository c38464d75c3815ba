// The news cache on a data tree whose disk is full to the last byte: the
// page's copy of a feed and the feed as it came keep their last whole text
// when the rewrite fails, and the failure is reported.

#include "engineenv.h"
#include "fulldiskwriter.h"
#include "smalldisk.h"
#include "zelmar.h"

#include <QtTest>

class TestPlayerFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
            QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    }

    void newsCacheKeepsOldBytes()
    {
        EngineEnv env;
        TestSupport::SmallDisk disk(env.root.path(), QStringLiteral("256k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        // The last pass's cache, and the feed just downloaded beside it.
        QVERIFY(TestSupport::writeFile(env.file("RSS/news.xml"), "<rss version=\"2.0\"><channel/></rss>\n"));
        QVERIFY(TestSupport::writeFile(env.file("RSS/news.original"), "<rss><channel><item/></channel></rss>"));
        QVERIFY(TestSupport::writeFile(env.file("RSS/news.tmp"),
                                       "<rss><channel><item><title>Today</title></item></channel></rss>"));
        const Zelmar::RssItems items{{"Today", "", "Mon, 01 Jan 2024 10:00:00", "", ""}};

        Zelmar engine;
        TestSupport::checkWriterOnFullDisk(disk, env.root.path(), [&] {
            // The rewrite consumes the downloaded feed: it is put back for
            // the second call.
            if (!QFileInfo::exists(env.file("RSS/news.tmp")))
                TestSupport::writeFile(env.file("RSS/news.tmp"), "<rss><channel><item/></channel></rss>");
            return engine.writeRssXml(QStringLiteral("news"), items);
        }, QStringLiteral("RSS/news.xml"), QStringLiteral("news.xml"));
    }
};

QTEST_MAIN(TestPlayerFullDisk)
#include "tst_playerfulldisk.moc"
