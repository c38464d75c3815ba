/*
 * Checks the data and manager objects that pages bind to by property name, mostly through Qt's
 * meta-object system rather than their C++ getters. One table of class names and list properties
 * feeds the data-driven tests, and a factory turns each class name into a fresh object, so a row
 * needs nothing but strings. The data class tests cover the declared names, the signals a write
 * sends and how a screen's data flag follows its lists. The manager test covers the four child
 * objects, their order and their lifetime. No object is shared between tests, so they can run
 * singly or in any order.
 */
#include "mediascreendata.h"
#include "meteodata.h"
#include "meteomanager.h"
#include "recorders.h"
#include "rssdata.h"
#include "rssmanager.h"
#include "screendata.h"
#include "screentimemanager.h"
#include "scrollingtextdata.h"
#include "scrollingtextmanager.h"
#include "webpagedata.h"
#include "webpagemanager.h"

#include <QMetaProperty>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// The list properties of each data class, in the order the pages know them.
const QList<std::pair<QString, QStringList>> &listClasses()
{
    // The order matters twice: the properties must stand as the class declares them, because they
    // are looked up by position, and MediaScreenData must stay first, because the test of clear()
    // takes its lists from the first entry.
    static const QList<std::pair<QString, QStringList>> classes = {
        {"MediaScreenData",
         {"enableList", "typeList", "delayList", "videoList", "imageList", "opacityList", "txtList",
          "nomList", "idAffluenceList"}},
        {"ScreenData",
         {"dateDebut", "dateFin", "timeDebut", "timeFin", "dateDebut2", "dateFin2", "timeDebut2",
          "timeFin2", "dayOfWeek", "dayOfWeek2"}},
        {"MeteoData", {"type", "delay", "city", "langue", "zip"}},
        {"RssData", {"type", "adress", "delay"}},
        {"WebPageData", {"type", "adress", "refresh", "jsScript"}},
        {"ScrollingTextData", {"type", "delay", "text", "textColor", "backgroundColor"}},
    };
    return classes;
}

// Gives null for a name it doesn't know. The tests use the result without a check, so a class
// added to a table needs a branch here too, or its row crashes instead of failing.
std::unique_ptr<QObject> create(const QString &className)
{
    if (className == "MediaScreenData")
        return std::make_unique<MediaScreenData>();
    if (className == "ScreenData")
        return std::make_unique<ScreenData>();
    if (className == "MeteoData")
        return std::make_unique<MeteoData>();
    if (className == "RssData")
        return std::make_unique<RssData>();
    if (className == "WebPageData")
        return std::make_unique<WebPageData>();
    if (className == "ScrollingTextData")
        return std::make_unique<ScrollingTextData>();
    if (className == "ScreenTimeManager")
        return std::make_unique<ScreenTimeManager>();
    if (className == "MeteoManager")
        return std::make_unique<MeteoManager>();
    if (className == "RssManager")
        return std::make_unique<RssManager>();
    if (className == "WebPageManager")
        return std::make_unique<WebPageManager>();
    if (className == "ScrollingTextManager")
        return std::make_unique<ScrollingTextManager>();
    return nullptr;
}

// No class name is needed: of the classes in the table, MediaScreenData alone has lists with these
// names; the others call theirs "delay". enableList is included although it doesn't decide the
// value of hasData, since writing it still sends hasDataChanged.
bool hasDataFollows(const QString &property)
{
    return property == "enableList" || property == "delayList";
}

} // namespace

// QtTest runs the private slots as tests and calls the one ending in _data first to get the rows.
class TestScreenModels : public QObject
{
    Q_OBJECT

private slots:
    void declaresThePagesNames_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("lists");
        for (const auto &[className, lists] : listClasses())
            QTest::newRow(qPrintable(className)) << className << lists;
    }

    // The pages bind by name: every list property must exist under its name,
    // in order, writable, empty at first, with the NOTIFY signal named after it.
    void declaresThePagesNames()
    {
        QFETCH(QString, className);
        QFETCH(QStringList, lists);

        const auto object = create(className);
        const QMetaObject *meta = object->metaObject();
        QStringList expectedSignals;
        for (int i = 0; i < lists.size(); ++i) {
            // propertyOffset() skips what is inherited from QObject, such as objectName, so index
            // 0 is the first property the class itself declares.
            const QMetaProperty property = meta->property(meta->propertyOffset() + i);
            QCOMPARE(property.name(), lists.at(i));
            QCOMPARE(property.metaType(), QMetaType::fromType<QStringList>());
            QVERIFY(property.isWritable());
            QVERIFY(property.hasNotifySignal());
            QCOMPARE(QString::fromLatin1(property.notifySignal().name()), lists.at(i) + "Changed");
            QVERIFY(property.read(object.get()).toStringList().isEmpty());
            expectedSignals << lists.at(i) + "Changed";
        }

        int extra = 0;
        if (className == "MediaScreenData") {
            // hasData must come right after the nine lists, as the tenth property. It has no
            // setter, and starts false because the lists start empty.
            const QMetaProperty hasData = meta->property(meta->propertyOffset() + lists.size());
            QCOMPARE(hasData.name(), "hasData");
            QCOMPARE(hasData.metaType(), QMetaType::fromType<bool>());
            QVERIFY(!hasData.isWritable());
            QCOMPARE(hasData.notifySignal().name(), QByteArray("hasDataChanged"));
            QCOMPARE(hasData.read(object.get()).toBool(), false);
            // dataUpdated is the notify signal of no property checked here, so it appears just in
            // this list of expected signals, after hasDataChanged.
            expectedSignals << "hasDataChanged" << "dataUpdated";
            extra = 1;
        }
        // The loop above looks at expected properties only; this count catches one too many.
        // MediaScreenData must give 9 + 1 = 10, ScreenData 10 + 0.
        QCOMPARE(meta->propertyCount() - meta->propertyOffset(), lists.size() + extra);
        QCOMPARE(declaredSignals(meta), expectedSignals);
    }

    // One row for each property of each class, tagged like "MeteoData.zip", so a failure names the
    // setter at fault.
    void listWriteNotifiesOnChangeOnly_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("property");
        for (const auto &[className, lists] : listClasses())
            for (const QString &property : lists)
                QTest::newRow(qPrintable(className + "." + property)) << className << property;
    }

    // Every list write, from C++ or from a page, goes through the setter: a
    // list equal element by element (case-sensitive) changes nothing.
    void listWriteNotifiesOnChangeOnly()
    {
        QFETCH(QString, className);
        QFETCH(QString, property);

        const auto object = create(className);
        // Held in a variable because constData() points into it and is used again at each step.
        const QByteArray nameBytes = property.toLatin1();
        SignalCounter counter(object.get());
        QStringList once{property + "Changed"};
        // Expected on every changing step, even where hasData keeps its value: from "ON, OFF,
        // empty" to "ON, off, empty" delayList stays filled, yet hasDataChanged is due.
        if (hasDataFollows(property))
            once << "hasDataChanged";

        struct Step
        {
            QStringList value;
            bool notifies;
        };
        // Each step is judged against the list left by the one before, starting from the empty
        // list of a new object, so steps can't be reordered or dropped without revising the flags.
        const QList<Step> steps = {
            {{"ON", "OFF", ""}, true},
            {{"ON", "OFF", ""}, false},  // an equal copy
            {{"ON", "off", ""}, true},   // case counts
            {{"ON", "off"}, true},       // length counts
            {{"ON", "off", ""}, true},   // an empty entry counts
            {{}, true},
            {{}, false},
        };
        for (const Step &step : steps) {
            counter.clear();
            // setProperty() returns false for a name the class doesn't declare, and stores a
            // dynamic property instead; without this check the read below would still succeed.
            QVERIFY(object->setProperty(nameBytes.constData(), step.value));
            QCOMPARE(object->property(nameBytes.constData()).toStringList(), step.value);
            QCOMPARE(counter.fired(), step.notifies ? once : QStringList());
        }
    }

    void hasDataFollowsTheDelayList_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("hasData");
        QTest::newRow("delayList") << "delayList" << true;
        // Writing enableList announces hasDataChanged, but with delayList still empty the value
        // read must be false.
        QTest::newRow("enableList") << "enableList" << false;
    }

    // The own signal comes first so that a page reading hasData on
    // hasDataChanged already sees the new list.
    void hasDataFollowsTheDelayList()
    {
        QFETCH(QString, property);
        QFETCH(bool, hasData);

        MediaScreenData screen;
        QStringList order;
        QList<bool> seen;
        // These connections are direct, within one thread, so the recorded order is the order of
        // emission.
        connect(&screen, &MediaScreenData::delayListChanged, this, [&] { order << "delayListChanged"; });
        connect(&screen, &MediaScreenData::enableListChanged, this, [&] { order << "enableListChanged"; });
        connect(&screen, &MediaScreenData::hasDataChanged, this, [&] {
            order << "hasDataChanged";
            // Read inside the signal, as a page would: a flag updated after the emission would be
            // recorded with its old value, though the later checks would pass.
            seen << screen.hasData();
        });

        QVERIFY(screen.setProperty(property.toLatin1().constData(), QStringList{"10", "5"}));
        QCOMPARE(order, (QStringList{property + "Changed", "hasDataChanged"}));
        QCOMPARE(seen, QList<bool>{hasData});
        QCOMPARE(screen.hasData(), hasData);
        QCOMPARE(screen.property("hasData").toBool(), hasData);

        // An empty entry is still a slide.
        screen.setDelayList({""});
        QVERIFY(screen.hasData());
        screen.setDelayList({});
        QVERIFY(!screen.hasData());
    }

    // The engine empties a screen before it rewrites it: nothing but
    // hasDataChanged may reach the pages in between.
    void clearEmptiesEveryListQuietly()
    {
        MediaScreenData screen;
        const auto &lists = listClasses().first().second;
        for (const QString &list : lists)
            screen.setProperty(list.toLatin1().constData(), QStringList{"x", "y"});
        QVERIFY(screen.hasData());

        // Created after the fill, so the signals of those writes aren't counted.
        SignalCounter counter(&screen);
        screen.clear();
        QCOMPARE(counter.fired(), QStringList{"hasDataChanged"});
        QVERIFY(!screen.hasData());
        for (const QString &list : lists)
            QVERIFY2(screen.property(list.toLatin1().constData()).toStringList().isEmpty(), qPrintable(list));

        // The next fill of the same lists is a change again.
        counter.clear();
        // The same values as before clear(): the setter must compare with the emptied list,
        // otherwise this write would pass for an equal one and send nothing.
        screen.setDelayList({"x", "y"});
        QCOMPARE(counter.fired(), (QStringList{"delayListChanged", "hasDataChanged"}));
    }

    void managerOwnsFourScreens_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("child");
        QTest::newRow("ScreenTimeManager") << "ScreenTimeManager" << "ScreenData";
        QTest::newRow("MeteoManager") << "MeteoManager" << "MeteoData";
        QTest::newRow("RssManager") << "RssManager" << "RssData";
        QTest::newRow("WebPageManager") << "WebPageManager" << "WebPageData";
        QTest::newRow("ScrollingTextManager") << "ScrollingTextManager" << "ScrollingTextData";
    }

    void managerOwnsFourScreens()
    {
        QFETCH(QString, manager);
        QFETCH(QString, child);

        auto object = create(manager);
        const QMetaObject *meta = object->metaObject();
        QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 4);
        // The four properties are constant, so they need no notify signal.
        QVERIFY(declaredSignals(meta).isEmpty());

        // QPointer turns null when its object is deleted, which lets the end of the test see
        // whether the children went with their manager.
        QList<QPointer<QObject>> screens;
        for (int n = 1; n <= 4; ++n) {
            const QMetaProperty property = meta->property(meta->propertyOffset() + n - 1);
            QCOMPARE(property.name(), QByteArray("ecran" + QByteArray::number(n)));
            QVERIFY(property.isConstant());
            QVERIFY(!property.isWritable());
            QCOMPARE(property.metaType().name(), QByteArray(child.toLatin1() + "*"));

            // The variant holds a pointer to the child class; QVariant converts it to QObject*, so
            // one test serves all the managers.
            QObject *screen = property.read(object.get()).value<QObject *>();
            QVERIFY(screen);
            QCOMPARE(screen->metaObject()->className(), child);
            QCOMPARE(screen->parent(), object.get());
            QVERIFY(!screens.contains(screen));
            // The same object on every read.
            QCOMPARE(property.read(object.get()).value<QObject *>(), screen);
            screens << screen;
        }
        // Created in the order ecran1 to ecran4.
        QCOMPARE(object->children().size(), 4);
        // QObject keeps children in the order they were added, so this compares creation order
        // with ecran1 to ecran4.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(object->children().at(i), screens.at(i).data());

        // Deleting the manager must delete its children through QObject parentship; the test
        // itself never deletes a screen.
        object.reset();
        for (const auto &screen : screens)
            QVERIFY(screen.isNull());
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestScreenModels)
#include "tst_screenmodels.moc"
