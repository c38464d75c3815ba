// Ticket printing figure: the median time from a ticket address to the end of
// its `lp`, against a plain `lp` of the same file on the same queue.

#include "kelvoenv.h"

#include "cupsserver.h"
#include "kelvo.h"
#include "messagelog.h"
#include "ticketprinter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// Takes a copy, so sorting leaves the caller's list in order. With 21 values it picks index 10,
// the middle one; an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Percent-encodes twice, so a quote becomes %22 and then %2522. The output is plain ASCII, which
// makes the Latin-1 conversions lossless.
QString twice(const QByteArray &data)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(data)))));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestSupport::QuietMessages quiet;
    KelvoEnv env(QStringLiteral("ubuntu"));
    CupsServer cups;
    QString failure;
    if (!cups.start({{QStringLiteral("Office")}, {QStringLiteral("ticket-sanei")}}, &failure)) {
        std::printf("ticket: cupsd did not start: %s\n", qPrintable(failure));
        return 1;
    }
    Kelvo kelvo;
    QSignalSpy printed(kelvo.ticketPrinter(), &TicketPrinter::printed);
    // The plain lp below prints this file, so in each round the ticket has to come first.
    const QString file = env.root.file(QStringLiteral("TEMP/Num.jpg"));

    // An odd number, so the median is a time that was really measured.
    const int rounds = 21;
    QList<double> viaBox, plain;
    for (int i = 0; i < rounds; ++i) {
        // The round's number goes into the ticket, so no two addresses are the same.
        const QString url = QStringLiteral("http://127.0.0.1/app.html?ticket=")
                            + twice(QStringLiteral(R"({"number":"%1","waiting":"5","name":"Caisse"})").arg(i).toUtf8());
        QElapsedTimer clock;
        clock.start();
        // Drops the previous round's report; otherwise the wait below would end at once on the old
        // one.
        printed.clear();
        kelvo.slotUrlTactile(url);
        // The signal's first argument tells whether printing succeeded, so a report of failure
        // stops the run just as a timeout does.
        if (!QTest::qWaitFor([&] { return !printed.isEmpty(); }, 10000) || !printed.at(0).at(0).toBool()) {
            std::printf("ticket: print %d failed\n", i);
            return 1;
        }
        viaBox << clock.nsecsElapsed() / 1e6;

        QProcess lp;
        clock.restart();
        lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("ticket-sanei"), QStringLiteral("-o"),
                                        QStringLiteral("media=w576h240"), QStringLiteral("-o"),
                                        QStringLiteral("fit-to-page"), file});
        // Also catches an lp that could not be started, for which waitForFinished() returns false.
        if (!lp.waitForFinished(10000) || lp.exitCode() != 0) {
            std::printf("ticket: plain lp %d failed\n", i);
            return 1;
        }
        plain << clock.nsecsElapsed() / 1e6;
    }
    const double box = median(viaBox);
    const double reference = median(plain);
    std::printf("ticket: median %.1f ms from ticket address to lp exit, plain lp %.1f ms: ratio %.2f (goal <= 2), %d rounds, %u cores\n",
                box, reference, box / reference, rounds, std::thread::hardware_concurrency());
    return 0;
}
