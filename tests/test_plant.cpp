// The plant-wide history against a real PostgreSQL server: forwarding from the command line and
// the window, a server that goes away in the middle of a backup and comes back, a crash between
// the server's commit and the local mark, two PCs in one plant, what the PCs' role may not do,
// the server's chains checked, and each way a server can fail a PC.
#include "app/cli.h"
#include "app/cli_commands.h"
#include "history/formats.h"
#include "history/recording.h"
#include "history/store.h"
#include "qt/history_tap.h"
#include "qt/plant_settings.h"
#include "sim/instrument.h"
#include "ui/compare/backup.h"
#include "ui/compare/compare_actions.h"
#include "ui/compare/compare_dialog.h"
#include "ui/history/history_actions.h"
#include "ui/history/history_dialog.h"
#include "ui/history/history_server_dialog.h"
#include "ui/history/plant_forwarding.h"

#include "support/history_support.h"
#include "support/plant_support.h"
#include "support/window_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <sstream>

using namespace pp;
using namespace pp::test;

namespace {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// paramporter-cli in this process, with `history` and the configured `server`.
Result runCli(const std::vector<std::string>& args, const std::string& history,
              const std::string& server = {}) {
    const cli::ParseResult parsed = cli::parseArguments(args);
    if (!parsed.options)
        return {cli::ExitUsage, {}, parsed.error};
    std::ostringstream out, err;
    cli::Context context{out, err, false, {}, {}, &realFileSystem(), history, server};
    const int code = cli::run(*parsed.options, context);
    return {code, out.str(), err.str()};
}

std::string readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

size_t localCount(const std::string& path) {
    history::Store store;
    if (!store.open(path, history::Store::Mode::Existing))
        return 0;
    return store.list({}, 0).value_or(std::vector<history::Entry>{}).size();
}

// The parameter file of entry `id` of a local history.
std::string localFile(const std::string& path, int64_t id) {
    history::Store store;
    if (!store.open(path, history::Store::Mode::Existing))
        return "<no history>";
    const auto e = store.entry(id);
    return e && e->file ? *e->file : "<no file>";
}

} // namespace

class TestPlant : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void forwardsFromTheCommandLine();
    void forwardsFromTheWindow();
    void offlineThenOnline();
    void crashBetweenInsertAndMarkMakesNoDuplicate();
    void twoPcsOnePlant();
    void insertOnlyRoleRefusesUpdateAndDelete();
    void verifyOnTheServer_data();
    void verifyOnTheServer();
    void badServersKeepEntriesQueued_data();
    void badServersKeepEntriesQueued();

private:
    std::string path(const char* name) const { return tmp_->filePath(name).toStdString(); }
    // `read 2` on the simulated instrument, recorded in `history`.
    Result read(const std::string& history, const std::string& server) {
        return runCli({"--port", sim_->devicePath(), "read", "2", "-o", path("part.QX")}, history,
                      server);
    }

    PlantServer server_;
    QTemporaryDir config_;
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<sim::Instrument> sim_;
};

void TestPlant::initTestCase() {
    isolateCommPorts();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path())); // the window's settings
    qunsetenv(qt::HistoryServerVariable);
    if (!server_.load())
        QSKIP(qPrintable(server_.skipReason()));
}

void TestPlant::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(server_.sql("TRUNCATE paramporter.entry RESTART IDENTITY"));
    qt::storeHistoryServer({});
    sim_ = std::make_unique<sim::Instrument>();
    QVERIFY(sim_->start());
    QVERIFY(sim_->setSystemField(7, "4711")); // the serial number
    sim_->setConfiguredParts({1, 2, 3});
    qputenv("PARAMPORTER_COMM1", QByteArray::fromStdString(sim_->devicePath()));
}

// ------------------------------------------------------------------ forwarding

void TestPlant::forwardsFromTheCommandLine() {
    const std::string h = path("a.sqlite");
    const Result r = read(h, server_.uri());
    QCOMPARE(r.code, cli::ExitOk);
    QCOMPARE(r.err, std::string());
    history::Store store;
    QVERIFY(store.open(h, history::Store::Mode::Existing));
    using Rows = std::vector<std::pair<std::string, long long>>;
    QCOMPARE(server_.entries(), (Rows{{store.installationId(), 1}, {store.installationId(), 2}}));
    QCOMPARE(runCli({"history", "--status"}, h, server_.uri()).out,
             std::string("0 history entries not forwarded\n"));

    // A URI libpq cannot read: a usage error, and nothing is sent to the instrument.
    const Result bad = read(path("u.sqlite"), "postgresql://plant-db/paramporter?colour=blue");
    QCOMPARE(bad.code, cli::ExitUsage);
    QVERIFY2(bad.err.starts_with("paramporter-cli: history server URI: "), bad.err.c_str());
    QVERIFY(!QFile::exists(tmp_->filePath("u.sqlite")));
}

void TestPlant::forwardsFromTheWindow() {
    WindowFixture f;
    ui::MainWindow& w = *f.window;
    const std::string h = path("w.sqlite");
    auto* history = new ui::HistoryActions(w, h);
    auto* forwarding =
        new ui::PlantForwarding(w, history->tap(), h, QString::fromStdString(server_.uri()));
    f.click("cmdSDUpload");
    QTRY_COMPARE(f.status(), QStringLiteral("SUCCESS"));
    QTRY_COMPARE(server_.entries().size(), size_t(1));
    QVERIFY(forwarding->panel()->isHidden());

    // SetUp > History Server...: what libpq cannot read, or a password, is refused; the
    // password comes from the user's password file.
    QAction* setup = f.action("mnuHistoryServer");
    QCOMPARE(setup->text(), QStringLiteral("&History Server..."));
    setup->trigger();
    ui::HistoryServerDialog* d = forwarding->serverDialog();
    QVERIFY(d && d->isVisible());
    auto* uri = d->findChild<QLineEdit*>(QStringLiteral("txtHistoryServer"));
    auto* error = d->findChild<QLabel*>(QStringLiteral("lblHistoryServerError"));
    for (const char* refused : {"postgresql://plant-db/paramporter?colour=blue",
                                "postgresql://pc:pc-secret@plant-db/paramporter"}) {
        uri->setText(QString::fromLatin1(refused));
        d->accept();
        QVERIFY(d->isVisible());
        QVERIFY(!error->isHidden() && !error->text().isEmpty());
        QCOMPARE(qt::storedHistoryServer(), QString());
    }
    QFile pgpass(tmp_->filePath("pgpass"));
    QVERIFY(pgpass.open(QIODevice::WriteOnly));
    pgpass.write(
        QByteArray::fromStdString("127.0.0.1:" + server_.port() + ":plant:pc:pc-secret\n"));
    pgpass.close();
    pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", QFile::encodeName(pgpass.fileName()));
    const QString kept =
        QString::fromStdString("postgresql://pc@127.0.0.1:" + server_.port() + "/plant");
    uri->setText(kept);
    d->accept();
    QVERIFY(!d->isVisible());
    QCOMPARE(qt::storedHistoryServer(), kept);
    QCOMPARE(forwarding->server(), kept);

    f.click("cmdSDUpload");
    QTRY_COMPARE(f.status(), QStringLiteral("SUCCESS"));
    QTRY_COMPARE(server_.entries().size(), size_t(2));

    // History...: This PC / Plant, the plant read through the same paths.
    history->mnuHistory_Click();
    ui::HistoryDialog* dialog = history->dialog();
    auto* plant = dialog->findChild<QRadioButton*>(QStringLiteral("optHistoryPlant"));
    QVERIFY(plant && plant->isVisible());
    QTest::mouseClick(plant, Qt::LeftButton);
    QVERIFY(dialog->showingPlant());
    QTRY_COMPARE(dialog->model()->rowCount(), 2);
    QVERIFY(dialog->select(2));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblHistoryDifferences"))->text(),
             ui::CompareDialog::noDifferencesText());
    dialog->setSaveHook([&](const QString&, const QString&, const QString&) {
        return std::optional<QString>(tmp_->filePath("plant.QX"));
    });
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdHistoryExport")),
                      Qt::LeftButton);
    QCOMPARE(readFile(tmp_->filePath("plant.QX")), localFile(h, 2));
    qunsetenv("PGPASSFILE");

    // A server that never answers: the window is the user's while it waits, then says why.
    BlackHole hole;
    qt::storeHistoryServer(QStringLiteral("postgresql://pc@127.0.0.1:%1/plant").arg(hole.port()));
    QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("optHistoryThisPc")),
                      Qt::LeftButton);
    QTest::mouseClick(plant, Qt::LeftButton);
    auto* note = dialog->findChild<QLabel*>(QStringLiteral("lblHistoryProblem"));
    QCOMPARE(note->text(), QString::fromLatin1(ui::HistoryDialog::ConnectingText));
    QCOMPARE(dialog->model()->rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        note->text().startsWith(QStringLiteral("The history cannot be read: ")), 15000);
    QVERIFY(f.messages.empty());
}

// The server stops in the middle of a backup and starts again: every entry arrives once, in the
// order it was recorded, and the backup never noticed.
void TestPlant::offlineThenOnline() {
    WindowFixture f;
    ui::MainWindow& w = *f.window;
    const std::string h = path("o.sqlite");
    auto* history = new ui::HistoryActions(w, h);
    auto* forwarding =
        new ui::PlantForwarding(w, history->tap(), h, QString::fromStdString(server_.uri()));
    f.click("cmdSDUpload");
    QTRY_COMPARE(f.status(), QStringLiteral("SUCCESS"));
    QTRY_COMPARE(server_.entries().size(), size_t(1));

    bool halted = false;
    struct Resume {
        PlantServer& server;
        bool& halted;
        ~Resume() {
            if (halted)
                server.resume();
        }
    } resume{server_, halted};
    connect(&history->tap(), &qt::HistoryTap::recorded, this, [&] {
        if (!halted)
            halted = server_.halt();
    });
    w.compareActions().backup().setFolderHook([&] { return std::optional<QString>(tmp_->path()); });
    f.action("mnuBackup")->trigger();
    QVERIFY(halted);
    QCOMPARE(f.messages.size(), size_t(1)); // the backup's summary: every part written
    QCOMPARE(QDir(tmp_->path()).entryList({"*.QX"}).size(), 3);
    QTRY_VERIFY(!forwarding->panel()->isHidden());
    QVERIFY(forwarding->panel()->text().endsWith(QStringLiteral(" not forwarded")));
    QVERIFY(!forwarding->panel()->toolTip().isEmpty());

    QVERIFY(server_.resume());
    halted = false;
    forwarding->wake();
    const size_t recorded = localCount(h);
    QCOMPARE(recorded, size_t(5)); // the upload, the backup's system upload and its 3 parts
    QTRY_COMPARE_WITH_TIMEOUT(server_.entries().size(), recorded, 20000);
    const auto rows = server_.entries();
    for (size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].second, static_cast<long long>(i + 1));
    QTRY_VERIFY(forwarding->panel()->isHidden());
}

void TestPlant::crashBetweenInsertAndMarkMakesNoDuplicate() {
    const std::string h = path("c.sqlite");
    QCOMPARE(read(h, server_.uri()).code, cli::ExitOk);
    QCOMPARE(server_.entries().size(), size_t(2));
    // What a crash after the server's commit leaves: the entries not marked.
    QVERIFY(tamper(h, "UPDATE entry SET forwarded = 0"));
    QCOMPARE(runCli({"history", "--status"}, h, server_.uri()).out,
             std::string("2 history entries not forwarded\n"));
    const Result push = runCli({"history", "--push"}, h, server_.uri());
    QCOMPARE(push.code, cli::ExitOk);
    QCOMPARE(push.out, std::string("2 history entries forwarded\n"));
    QCOMPARE(server_.entries().size(), size_t(2));
    QCOMPARE(runCli({"history", "--status"}, h, server_.uri()).out,
             std::string("0 history entries not forwarded\n"));
}

// ------------------------------------------------------------------ the plant

void TestPlant::twoPcsOnePlant() {
    const std::string a = path("a.sqlite"), b = path("b.sqlite");
    QCOMPARE(read(a, server_.uri()).code, cli::ExitOk);
    QCOMPARE(read(b, server_.uri()).code, cli::ExitOk);
    std::set<std::string> sources;
    for (const auto& row : server_.entries())
        sources.insert(row.first);
    QCOMPARE(sources.size(), size_t(2));

    const Result q =
        runCli({"history", "--server", server_.reader(), "--serial", "4711", "--json"}, {});
    QCOMPARE(q.code, cli::ExitOk);
    const QList<QByteArray> lines = QByteArray::fromStdString(q.out).trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    history::Store store;
    QVERIFY(store.open(a, history::Store::Mode::Existing));
    const history::Entry local = *store.entry(2);
    QStringList expectedKeys =
        QJsonDocument::fromJson(QByteArray::fromStdString(history::jsonLine(local)))
            .object()
            .keys();
    expectedKeys << QStringLiteral("source_host");
    expectedKeys.sort();
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.keys(), expectedKeys);
        QCOMPARE(o.value("serial").toString(), QStringLiteral("4711"));
        QCOMPARE(o.value("source_host").toString(), QString::fromStdString(history::hostName()));
    }
    QCOMPARE(runCli({"history", "--server", server_.reader(), "--serial", "4712"}, {}).out,
             std::string());
    // The window's text filter on the plant: any column, any case of A to Z.
    history::Plant plant;
    QVERIFY(plant.open(server_.reader(), {}));
    history::PlantFilter byText;
    byText.filter.text = "SucCess";
    QCOMPARE(plant.list(byText, 0, nullptr).value().size(), size_t(4));
    byText.filter.text = "no such text";
    QCOMPARE(plant.list(byText, 0, nullptr).value().size(), size_t(0));
    QCOMPARE(count(runCli({"history", "--server", server_.reader(), "--host", history::hostName(),
                           "--part", "2"},
                          {})
                       .out,
                   "\n"),
             2);

    // Server IDs: one PC's part upload exported, and compared with the other's.
    const Result exported =
        runCli({"history", "--server", server_.reader(), "--export", "2", "-o", path("e.QX")}, {});
    QCOMPARE(exported.code, cli::ExitOk);
    QCOMPARE(readFile(tmp_->filePath("e.QX")), *local.file);
    QCOMPARE(runCli({"history", "--server", server_.reader(), "--diff", "2", "4"}, {}).code,
             cli::ExitOk);
    QCOMPARE(
        runCli({"history", "--server", server_.reader(), "--export", "9", "-o", path("x.QX")}, {})
            .code,
        cli::ExitUsage);
}

void TestPlant::insertOnlyRoleRefusesUpdateAndDelete() {
    QCOMPARE(read(path("r.sqlite"), server_.uri()).code, cli::ExitOk);
    history::Connection pc;
    QVERIFY2(pc.open(server_.uri(), {}), pc.error().c_str());
    for (const char* sql : {"UPDATE paramporter.entry SET result = 'SUCCESS'",
                            "DELETE FROM paramporter.entry", "TRUNCATE paramporter.entry"}) {
        QVERIFY2(!pc.run(sql), sql);
        QVERIFY2(pc.error().starts_with("permission denied"), pc.error().c_str());
    }
    QCOMPARE(server_.entries().size(), size_t(2));
}

void TestPlant::verifyOnTheServer_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a field edited")
        << "UPDATE paramporter.entry SET result = 'FAILED' WHERE id = 2"
        << "history broken at entry 2: its content does not match its hash";
    QTest::newRow("a file edited") << "UPDATE paramporter.entry SET file = file || ' ' WHERE id = 2"
                                   << "history broken at entry 2: its parameter file was changed";
    QTest::newRow("the first removed") << "DELETE FROM paramporter.entry WHERE id = 1"
                                       << "history broken at entry 2: it is not the first entry";
}

void TestPlant::verifyOnTheServer() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(read(path("v.sqlite"), server_.uri()).code, cli::ExitOk);
    const std::vector<std::string> verify{"history", "--server", server_.reader(), "--verify"};
    const Result intact = runCli(verify, {});
    QCOMPARE(intact.code, cli::ExitOk);
    QCOMPARE(intact.out, std::string("history intact: 2 entries\n"));
    QVERIFY(server_.sql(sql.toStdString()));
    const Result broken = runCli(verify, {});
    QCOMPARE(broken.code, cli::ExitBroken);
    QVERIFY2(QString::fromStdString(broken.out).startsWith(expected), broken.out.c_str());
}

// ------------------------------------------------------------------ faults

void TestPlant::badServersKeepEntriesQueued_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unreachable") << "blackhole"
                                 << "no answer from the history server within 2 s";
    QTest::newRow("nothing listening") << "closed"
                                       << "Connection refused";
    QTest::newRow("login refused") << "password"
                                   << "password authentication failed";
    QTest::newRow("no schema") << "bare" << QString::fromLatin1(history::NoServerSchema);
    QTest::newRow("newer schema") << "newer" << QString::fromLatin1(history::NewerServer);
    QTest::newRow("read-only role")
        << "reader"
        << "the history server refused the entries: permission denied for table entry";
}

// Each says why once, on standard error after the transfer's own words; the transfer succeeds
// and its entries stay queued, the reason kept for history --status.
void TestPlant::badServersKeepEntriesQueued() {
    QFETCH(QString, server);
    QFETCH(QString, reason);
    BlackHole hole;
    const std::string host = "postgresql://pc:pc-secret@127.0.0.1:";
    const std::map<QString, std::string> uris{
        {"blackhole", host + std::to_string(hole.port()) + "/plant"},
        {"closed", host + "1/plant"},
        {"password", "postgresql://pc:wrong@127.0.0.1:" + server_.port() + "/plant"},
        {"bare", server_.bare()},
        {"newer", server_.newer()},
        {"reader", server_.reader()},
    };
    const std::string h = path("q.sqlite");
    const Result r = read(h, uris.at(server));
    QCOMPARE(r.code, cli::ExitOk);
    QCOMPARE(readFile(tmp_->filePath("part.QX")).empty(), false);
    QCOMPARE(count(r.err, "History not forwarded yet: "), 1);
    QVERIFY2(r.err.starts_with("History not forwarded yet: ") &&
                 QString::fromStdString(r.err).contains(reason),
             r.err.c_str());
    const Result status = runCli({"history", "--status"}, h, uris.at(server));
    QVERIFY2(status.out.starts_with("2 history entries not forwarded\nLast error: ") &&
                 QString::fromStdString(status.out).contains(reason),
             status.out.c_str());
    QVERIFY(server_.entries().empty());
}

QTEST_MAIN(TestPlant)
#include "test_plant.moc"
