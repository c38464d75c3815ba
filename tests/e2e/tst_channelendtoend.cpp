// The real program under an X server of its own, started as a box starts
// (with its connectivity check), its file server and its WebSocket peer on
// loopback (named by the box's MAKER.tarvo): the box connects, a CMD 1 from
// the peer starts a content check, and a SAV 2 brings back a JPEG of the
// slide on screen.

#include "channelbox.h"

#include <QtTest>

class tst_ChannelEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void commandsFromTheServer();
};

void tst_ChannelEndToEnd::commandsFromTheServer()
{
    ChannelBox box;
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    ChannelPeer &peer = box.peer;
    const int before = box.checksumRequests();
    peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
    QVERIFY2(TestSupport::waitFor([&] { return box.checksumRequests() > before; }, 30000, 100),
             "CMD 1 started no content check");

    peer.send(QStringLiteral("SAV"), QJsonObject{{"SAV", 2}, {"URL", ""}});
    QVERIFY2(peer.waitMessages(QStringLiteral("DEBUG"), 1, 30000), "SAV 2 brought no picture");
    const QJsonObject data = peer.messages(QStringLiteral("DEBUG")).first();
    QCOMPARE(data.value(QStringLiteral("DEBUG")).toInt(), 3);
    QByteArray base64 = data.value(QStringLiteral("MESSAGE")).toString().toLatin1();
    if (data.contains(QStringLiteral("messageFile")))
        base64 = TestSupport::readFile(data.value(QStringLiteral("messageFile")).toString());
    const QByteArray jpeg = QByteArray::fromBase64(base64);
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    const QImage shot = QImage::fromData(jpeg, "JPEG");
    QCOMPARE(shot.size(), ChannelBox::kScreen / 2);
    const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    QVERIFY2(c.green() > 170 && c.red() < 40 && c.blue() < 40, qPrintable(c.name()));
    box.passed = true;
}

QTEST_GUILESS_MAIN(tst_ChannelEndToEnd)
#include "tst_channelendtoend.moc"
