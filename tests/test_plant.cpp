// The plant-wide history against a real PostgreSQL server: forwarding from the command line and
// the window, a server that goes away in the middle of a backup and comes back, a crash between
// the server's commit and the local mark, two PCs in one plant, what the PCs' logins may not
// do, entries the server holds differently, the server's chains checked and compared with a
// PC's, the plant's order, servers of the first and second versions upgraded, the plant's
// approved state and the rules the server keeps for it, and each way a server can fail a PC.
#include "app/cli.h"
#include "app/cli_commands.h"
#include "history/formats.h"
#include "history/recording.h"
#include "history/signing.h"
#include "history/source.h"
#include "history/store.h"
#include "qt/history_tap.h"
#include "qt/server_location.h"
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

#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <termios.h>

using namespace pp;
using namespace pp::test;

namespace {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

using Ask = std::function<std::optional<std::string>(const std::string&, bool, std::string&)>;

// paramporter-cli in this process, with `history` and the configured `server`; `ask` answers
// what it asks at the terminal (none: there is no terminal).
Result runCli(const std::vector<std::string>& args, const std::string& history,
              const std::string& server = {}, Ask ask = {}) {
    const cli::ParseResult parsed = cli::parseArguments(args);
    if (!parsed.options)
        return {cli::ExitUsage, {}, parsed.error};
    std::ostringstream out, err;
    if (!ask)
        ask = [](const std::string&, bool, std::string& why) -> std::optional<std::string> {
            why = "no terminal";
            return std::nullopt;
        };
    cli::Context context{out, err, false, {}, {}, &realFileSystem(), history, server, ask};
    const int code = cli::run(*parsed.options, context);
    return {code, out.str(), err.str()};
}

// The person at the terminal, typing `password` whatever is asked.
Ask typing(const std::string& password) {
    return [password](const std::string&, bool, std::string&) {
        return std::optional<std::string>(password);
    };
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
    if (!store.open(path, history::Store::Mode::ReadOnly))
        return 0;
    return store.list({}, 0).value_or(std::vector<history::Entry>{}).size();
}

// The parameter file of entry `id` of a local history.
std::string localFile(const std::string& path, int64_t id) {
    history::Store store;
    if (!store.open(path, history::Store::Mode::ReadOnly))
        return "<no history>";
    const auto e = store.entry(id);
    return e && e->file ? *e->file : "<no file>";
}

// What a PC of the previous version forwarded: add_entry() as that version's server takes it,
// the login pc's call.
std::string addEntrySql(const history::Entry& e, const std::string& host) {
    auto hex = [](const std::string& b) {
        return "decode('" + QByteArray::fromStdString(b).toHex().toStdString() + "', 'hex')";
    };
    auto textOr = [](const std::string& t) { return t.empty() ? "NULL" : "'" + t + "'"; };
    auto bytesOr = [&](const std::string& b) { return b.empty() ? std::string("NULL") : hex(b); };
    return "SELECT paramporter.add_entry(p_source => '" + e.source + "'::uuid, p_local_id => " +
           std::to_string(e.id) + ", p_parent => NULL, p_source_host => " + hex(host) +
           ", p_format => " + std::to_string(e.format) + ", p_time => '" + e.time +
           "', p_user => " + hex(e.user) + ", p_host => " + hex(e.host) + ", p_port => " +
           hex(e.port) + ", p_action => '" + std::string(history::actionWord(e.action)) +
           "', p_scope => '" + std::string(history::scopeWord(e.scope)) + "', p_part => " +
           textOr(e.part) + ", p_serial => " + bytesOr(e.serial) + ", p_generation => " +
           bytesOr(e.generation) + ", p_result => " + hex(e.result) +
           ", p_stopped_at_field => NULL, p_file => " + (e.file ? hex(*e.file) : "NULL") +
           ", p_file_hash => " + textOr(e.fileHash) + ", p_previous_hash => " +
           textOr(e.previousHash) + ", p_hash => '" + e.hash + "', p_reason => " +
           bytesOr(e.reason) + ", p_meaning => " + textOr(e.meaning) + ", p_subject => " +
           (e.subject ? std::to_string(*e.subject) : "NULL") + ", p_subject_hash => " +
           textOr(e.subjectHash) + ");\n";
}

// paramporter-cli run on a terminal of its own (a pty, its controlling terminal), typing the
// next of `typed` whenever it waits after a prompt ("...: "), Ctrl+C for "^C", the end of input
// for "^D": what the terminal
// showed, its exit status (-1 when a signal ended it) and whether the terminal echoes at the end.
struct TerminalRun {
    int code = -1;
    std::string screen;
    bool echo = false;
};

TerminalRun onTerminal(const std::vector<std::string>& args,
                       const std::vector<std::string>& typed) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {-1, "forkpty failed", false};
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(PP_CLI_BINARY)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PP_CLI_BINARY, argv.data());
        _exit(127);
    }
    TerminalRun run;
    size_t next = 0, answered = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the program ended
            run.screen.append(buffer, size_t(n));
        }
        if (next < typed.size() && run.screen.size() > answered && run.screen.ends_with(": ")) {
            const std::string line = typed[next] == "^C"   ? "\x03"
                                     : typed[next] == "^D" ? "\x04"
                                                           : typed[next] + "\n";
            ++next;
            (void)!::write(master, line.data(), line.size());
            answered = run.screen.size();
        }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) { // still waiting at the deadline
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.screen += "\n[killed at the deadline]";
    }
    termios now{};
    run.echo = tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO);
    ::close(master);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

class TestPlant : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void forwardsFromTheCommandLine();
    void forwardsFromTheWindow();
    void approvalSignedInTheWindow();
    void offlineThenOnline();
    void crashBetweenInsertAndMarkMakesNoDuplicate();
    void twoPcsOnePlant();
    void plantOrderWithOneTimeAndAClockSetBack();
    void reportOfAChainTheReaderCannotCheck();
    void writersAddOnlyTheirOwnEntries();
    void onlyRegisteredPcsWrite();
    void serverRecomputesHashesAndVerifyNamesEveryBreak();
    void twoFirstForwardsAtOnce();
    void reasonRequiredAndLastContactByTheServer();
    void differentEntriesStayQueued_data();
    void differentEntriesStayQueued();
    void verifyOnTheServer_data();
    void verifyOnTheServer();
    void verifyComparesWithTheServer_data();
    void verifyComparesWithTheServer();
    void firstVersionServerUpgradedAndASecondServer();
    void laterVersionServerUpgraded_data();
    void laterVersionServerUpgraded();
    void fourthVersionServerUpgraded();
    void approvalsAcrossThePlant();
    void approvalsAreSignedByAPerson();
    void fourEyesWhateverAPcsClockSays();
    void latestValuesByThePlantsTime();
    void badServersKeepEntriesQueued_data();
    void badServersKeepEntriesQueued();

private:
    std::string path(const char* name) const { return tmp_->filePath(name).toStdString(); }
    // After an upgrade: the server's PC `source` is bound to nothing, and the PC's forward is
    // refused, until plant IT registers this machine and binds the source to it.
    void bindUpgraded(const std::string& db, const std::string& history,
                      const std::string& source) {
        const std::string it = server_.login("it", db);
        history::Connection c;
        QVERIFY(c.open(it, {}));
        const auto unbound =
            c.exec("SELECT count(*)::text FROM paramporter.source WHERE login IS NULL");
        QVERIFY(unbound && unbound->size() == 1);
        QCOMPARE(unbound->front()[0].value_or(""), std::string("1"));
        const std::string pc = server_.login("pc", db);
        QCOMPARE(runCli({"history", "--push"}, history, pc).err,
                 "History not forwarded yet: the history server refused history entry 1 of this "
                 "PC: the PC " +
                     history::hostName() + " is not registered to the login pc\n");
        const Result registered = runCli(
            {"plant", "--register-pc", history::hostName(), "--login", "pc", "--server", it}, {});
        QCOMPARE(registered.out, "PC " + history::hostName() + " registered with the login pc\n");
        QCOMPARE(runCli({"history", "--push"}, history, pc).err,
                 std::string("History not forwarded yet: the history server refused history entry "
                             "1 of this PC: the server's entries of this PC are from before PCs "
                             "were registered; plant IT binds them to their PC "
                             "(paramporter.bind_source)\n"));
        QVERIFY(c.exec("SELECT paramporter.bind_source($1::uuid, $2, 'pc')",
                       {{source, false, false}, {history::hostName(), false, false}}));
    }

    // `read 2` on the simulated instrument, recorded in `history`.
    Result read(const std::string& history, const std::string& server) {
        return runCli({"--port", sim_->devicePath(), "read", "2", "-o", path("part.QX")}, history,
                      server);
    }

    PlantServer server_;
    std::string reader_; // the reader's login, its password in the password file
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
    reader_ = server_.login("quality");
}

void TestPlant::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(server_.clear());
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
    QVERIFY(store.open(h, history::Store::Mode::ReadOnly));
    using Rows = std::vector<std::pair<std::string, long long>>;
    QCOMPARE(server_.entries(), (Rows{{store.installationId(), 1}, {store.installationId(), 2}}));
    QCOMPARE(runCli({"history", "--status"}, h, server_.uri()).out,
             std::string("0 history entries not forwarded\n"));

    // A URI libpq cannot read: a usage error, and nothing is sent to the instrument.
    const Result bad = read(path("u.sqlite"), "postgresql://plant-db/paramporter?colour=blue");
    QCOMPARE(bad.code, cli::ExitUsage);
    QVERIFY2(bad.err.starts_with("paramporter-cli: history server URI: "), bad.err.c_str());
    QVERIFY(!QFile::exists(tmp_->filePath("u.sqlite")));
    // Nor a password among the arguments, which every account of the PC can read.
    const Result secret = runCli({"--history-server", server_.uri(), "history", "--push"}, h);
    QCOMPARE(secret.code, cli::ExitUsage);
    QVERIFY2(secret.err.find("~/.pgpass") != std::string::npos, secret.err.c_str());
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
    f.action("mnuHistoryServer")->trigger();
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
    const QString kept = QString::fromStdString(server_.login("pc"));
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

// Approve... with a plant server: after the meaning and the reason, the approver's own plant
// login and password in a dialog of its own (found by their captions), the password not shown
// and not kept; a wrong one signs nothing, the right one records Bob's signature.
void TestPlant::approvalSignedInTheWindow() {
    WindowFixture f;
    ui::MainWindow& w = *f.window;
    const std::string h = path("s.sqlite");
    auto* history = new ui::HistoryActions(w, h);
    qt::storeHistoryServer(QString::fromStdString(server_.login("pc")));
    auto* forwarding = new ui::PlantForwarding(w, history->tap(), h, qt::historyServerUri());
    f.click("cmdSDUpload");
    QTRY_COMPARE(f.status(), QStringLiteral("SUCCESS"));
    history->mnuHistory_Click();
    ui::HistoryDialog* dialog = history->dialog();
    QVERIFY(dialog->select(1));

    std::vector<QString> seen;
    QPointer<QLineEdit> field; // the password's, gone with its dialog
    auto approve = [&](const QString& password) {
        std::function<void()> sign = [&, password] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QStringLiteral("frmSign")) {
                QTimer::singleShot(10, sign);
                return;
            }
            QLineEdit* login = nullptr;
            QLineEdit* secret = nullptr;
            for (QLineEdit* e : modal->findChildren<QLineEdit*>()) {
                if (e->accessibleName() == QStringLiteral("Plant login"))
                    login = e;
                else if (e->accessibleName() == QStringLiteral("Password"))
                    secret = e;
            }
            QVERIFY(login && secret);
            QCOMPARE(secret->echoMode(), QLineEdit::Password);
            auto* ok = modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QCOMPARE(ok->text(), QStringLiteral("Sign"));
            QTest::keyClicks(login, QStringLiteral("bob"));
            QVERIFY(!ok->isEnabled()); // no password yet
            QTest::keyClicks(secret, password);
            seen.push_back(modal->findChild<QLabel*>(QStringLiteral("lblSignSubject"))->text());
            field = secret;
            ok->click();
        };
        onNextModal([&, sign](QWidget* modal) {
            QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("txtApproveReason")),
                             QStringLiteral("first article"));
            modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            QTimer::singleShot(10, sign);
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdApprove")),
                          Qt::LeftButton);
        QVERIFY(field.isNull());
    };
    approve(QStringLiteral("not-bobs"));
    QTRY_COMPARE(f.messages.size(), size_t(1));
    QVERIFY2(f.messageTexts().back().startsWith(QStringLiteral("Not signed: ")) &&
                 f.messageTexts().back().contains(QStringLiteral("password authentication failed")),
             qPrintable(f.messageTexts().back()));
    QCOMPARE(localCount(h), size_t(1));

    approve(QStringLiteral("bob-secret"));
    QTRY_COMPARE(f.status(),
                 QStringLiteral("System parameters of serial 4711 approved, signed by Bob Berger"));
    QCOMPARE(seen.size(), size_t(2));
    QVERIFY2(seen.back().endsWith(QStringLiteral("\nMeaning: approved")), qPrintable(seen.back()));
    history::Store store;
    QVERIFY(store.open(h, history::Store::Mode::ReadOnly));
    const auto approval = store.entry(2);
    QVERIFY(approval && approval->signature);
    QCOMPARE(approval->signature->login, std::string("bob"));
    QCOMPARE(approval->signature->name, std::string("Bob Berger"));
    store.close();

    // An approval no one signed, made on this PC anyway: the window says once that the server
    // keeps it as refused.
    {
        history::Store write;
        QVERIFY(write.open(h));
        std::string none;
        auto mine = history::approvalFrom(*write.entry(1), "approved", "mine", none);
        QVERIFY(mine && write.append(*mine));
    }
    forwarding->wake();
    QTRY_COMPARE_WITH_TIMEOUT(
        f.status(),
        QStringLiteral("the history server refused history entry 3 of this PC: it is not signed: "
                       "an approval or revocation counts for the plant only when a person signs "
                       "it with their own plant login (the server keeps it as refused; "
                       "forwarding goes on)"),
        10000);
    qt::storeHistoryServer({});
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

    const Result q = runCli({"history", "--server", reader_, "--serial", "4711", "--json"}, {});
    QCOMPARE(q.code, cli::ExitOk);
    const QList<QByteArray> lines = QByteArray::fromStdString(q.out).trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.value("serial").toString(), QStringLiteral("4711"));
        QCOMPARE(o.value("source_host").toString(), QString::fromStdString(history::hostName()));
    }
    // The window's text filter on the plant: any column, any case of A to Z.
    history::Plant plant;
    QVERIFY(plant.open(reader_, {}));
    history::PlantFilter byText;
    byText.filter.text = "SucCess";
    QCOMPARE(plant.list(byText, 0, nullptr).value().size(), size_t(4));
    QCOMPARE(
        count(runCli({"history", "--server", reader_, "--host", history::hostName(), "--part", "2"},
                     {})
                  .out,
              "\n"),
        2);

    // Server IDs: one PC's part upload exported, and compared with the other's.
    const Result exported =
        runCli({"history", "--server", reader_, "--export", "2", "-o", path("e.QX")}, {});
    QCOMPARE(exported.code, cli::ExitOk);
    QCOMPARE(readFile(tmp_->filePath("e.QX")), localFile(a, 2));
    QCOMPARE(runCli({"history", "--server", reader_, "--diff", "2", "4"}, {}).code, cli::ExitOk);
    QCOMPARE(runCli({"history", "--server", reader_, "--export", "9", "-o", path("x.QX")}, {}).code,
             cli::ExitUsage);
}

// Many entries of one time are listed, exported and checked once each, in the order they were
// made; a PC whose clock was set back still lists its newest transfer first.
void TestPlant::plantOrderWithOneTimeAndAClockSetBack() {
    const std::string h = path("many.sqlite");
    QVERIFY(record(h, 1200, "2026-12-08T14:03:07.412Z"));
    QVERIFY(record(h, 1, "2025-01-01T00:00:00.000Z"));
    QCOMPARE(runCli({"history", "--push"}, h, server_.uri()).out,
             std::string("1201 history entries forwarded\n"));

    const Result listed = runCli({"history", "--server", reader_}, {});
    QCOMPARE(listed.code, cli::ExitOk);
    const QStringList lines = QString::fromStdString(listed.out).trimmed().split('\n');
    std::set<QString> ids;
    for (const QString& line : lines)
        ids.insert(line.section(' ', 0, 0));
    QCOMPARE(lines.size(), 1201);
    QCOMPARE(ids.size(), size_t(1201));
    QVERIFY2(lines.front().startsWith(QStringLiteral("1201 2025-01-01")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("1200 ")), qPrintable(lines[1]));
    // Export CSV reads the plant as the window shows it.
    history::PlantSource plant;
    plant.setUri(reader_);
    std::set<int64_t> exported;
    QVERIFY(plant.scan({}, [&](const history::Entry& e) { return exported.insert(e.id).second; }));
    QCOMPARE(exported.size(), size_t(1201));
    QCOMPARE(runCli({"history", "--server", reader_, "--verify"}, {}).out,
             std::string("history intact: 1201 entries\n"));
    // The auditor's report of December holds the entry dated 2025 the PC recorded after them.
    const QString csv = tmp_->filePath("december.csv");
    QCOMPARE(runCli({"audit", "--server", reader_, "--report", csv.toStdString(), "--from",
                     "2026-12-01"},
                    {})
                 .code,
             cli::ExitOk);
    const QStringList rows =
        QString::fromStdString(readFile(csv)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 1203);
    QVERIFY2(rows[1201].startsWith("\"1201\",\"2025-01-01"), qPrintable(rows[1201]));
    QCOMPARE(rows[1202], QString("\"Chain check\",\"intact, 1201 entries\""));
}

// A login that may not read the PCs' table can neither check the chains nor count the plant's
// entries: the command says why, and exits 2.
void TestPlant::reportOfAChainTheReaderCannotCheck() {
    QCOMPARE(read(path("c.sqlite"), server_.uri()).code, cli::ExitOk);
    QVERIFY(server_.sql("REVOKE SELECT ON paramporter.source FROM paramporter_reader"));
    const QString csv = tmp_->filePath("unchecked.csv");
    const Result r = runCli({"audit", "--server", reader_, "--report", csv.toStdString()}, {});
    QVERIFY(server_.sql("GRANT SELECT ON paramporter.source TO paramporter_reader"));
    // What the plant counts are its registered PCs' entries: without that table there is no
    // report to make, and nothing passes for one.
    QCOMPARE(r.code, cli::ExitUsage);
    QVERIFY2(r.err.find("permission denied for table source") != std::string::npos, r.err.c_str());
}

// A login adds entries of its own PC only, as the next link of its chain, and changes none.
void TestPlant::writersAddOnlyTheirOwnEntries() {
    const std::string h = path("r.sqlite");
    QCOMPARE(read(h, server_.uri()).code, cli::ExitOk);
    history::Connection pc;
    QVERIFY2(pc.open(server_.other(), {}), pc.error().c_str());
    for (const char* sql :
         {"UPDATE paramporter.entry SET result = 'SUCCESS'", "DELETE FROM paramporter.entry",
          "TRUNCATE paramporter.entry", "UPDATE paramporter.source SET login = 'pc2'",
          "INSERT INTO paramporter.entry (id, source, local_id, source_host, time, \"user\", "
          "host, port, action, scope, result, hash) OVERRIDING SYSTEM VALUE SELECT id + 1, "
          "source, local_id + 1, source_host, time, \"user\", host, port, action, scope, result, "
          "hash FROM paramporter.entry WHERE id = 2"}) {
        QVERIFY2(!pc.run(sql), sql);
        QVERIFY2(pc.error().starts_with("permission denied"), pc.error().c_str());
    }
    // Another login takes this PC's next number first: refused, and the PC's own goes on.
    history::Store store;
    QVERIFY(store.open(h, history::Store::Mode::ReadOnly));
    history::Entry forged = *store.entry(2);
    forged.id = 3;
    forged.previousHash = forged.hash;
    forged.hash = history::sha256Hex(history::canonicalText(forged));
    const auto taken = history::insertBatch(pc, history::hostName(), {forged}, forged.source);
    QVERIFY2(taken, pc.error().c_str());
    QCOMPARE(taken->held, size_t(0));
    QCOMPARE(taken->stopped, std::string("the history server refused history entry 3 of this PC: "
                                         "this PC's entries come from the login pc, not pc2"));
    QCOMPARE(read(h, server_.uri()).code, cli::ExitOk);
    QCOMPARE(server_.entries().size(), size_t(4));
    QCOMPARE(runCli({"history", "--server", reader_, "--verify"}, {}).out,
             std::string("history intact: 4 entries\n"));
}

// A login writes as the PC plant IT registered it with alone; only plant IT registers, and the
// server records who did from the connection.
void TestPlant::onlyRegisteredPcsWrite() {
    QVERIFY(server_.registerPc("line-1", "pc"));
    QVERIFY(server_.registerPc("line-2", "pc2"));
    history::Entry first = sampleEntry(1);
    first.source = "7b0a4c1e-2f61-4b7a-9c1e-0b7f6a2d4e91";
    first.id = 1;
    first.hash = history::sha256Hex(history::canonicalText(first));
    history::Connection pc2, pc;
    QVERIFY(pc2.open(server_.other(), {}) && pc.open(server_.uri(), {}));
    for (const auto& [c, host, why] :
         {std::tuple{&pc2, "line-1", "the PC line-1 is not registered to the login pc2"},
          std::tuple{&pc, "line-7", "the PC line-7 is not registered to the login pc"}}) {
        const auto taken = history::insertBatch(*c, host, {first}, {});
        QVERIFY2(taken, c->error().c_str());
        QCOMPARE(taken->stopped,
                 "the history server refused history entry 1 of this PC: " + std::string(why));
    }
    QVERIFY(server_.entries().empty());

    // A writer may not register; plant IT's login may, and is recorded as who did.
    history::Plant writer;
    QVERIFY(writer.open(server_.uri(), {}));
    QVERIFY(!writer.registerPc("line-7", "pc"));
    QVERIFY2(writer.error().starts_with("permission denied"), writer.error().c_str());
    const Result registered = runCli(
        {"plant", "--register-pc", "line-7", "--login", "pc", "--server", server_.login("it")}, {});
    QCOMPARE(registered.code, cli::ExitOk);
    QCOMPARE(registered.out, std::string("PC line-7 registered with the login pc\n"));
    const auto by = server_.sql("SELECT registered_by::text FROM paramporter.pc WHERE host = "
                                "'line-7'::bytea AND login = 'pc'");
    QVERIFY(by && by->size() == 1);
    QCOMPARE(by->front()[0].value_or(""), std::string("it"));
    const auto taken = history::insertBatch(pc, "line-7", {first}, {});
    QVERIFY2(taken, pc.error().c_str());
    QCOMPARE(taken->held, size_t(1));
    // The source is line-7's now: the same login under another registered host is refused.
    history::Entry second = sampleEntry(2);
    second.source = first.source;
    second.id = 2;
    second.previousHash = first.hash;
    second.hash = history::sha256Hex(history::canonicalText(second));
    QCOMPARE(history::insertBatch(pc, "line-1", {second}, first.source)->stopped,
             std::string("the history server refused history entry 2 of this PC: this PC's "
                         "entries come from the PC line-7, not line-1"));
}

// The server takes no hash it did not recompute: a planted one is kept as refused, and the
// plant's verify names it and a later edit of an earlier entry both.
void TestPlant::serverRecomputesHashesAndVerifyNamesEveryBreak() {
    const std::string h = path("b.sqlite");
    QVERIFY(record(h, 3));
    QCOMPARE(runCli({"history", "--push"}, h, server_.uri()).code, cli::ExitOk);
    history::Store store;
    QVERIFY(store.open(h, history::Store::Mode::ReadOnly));
    history::Entry planted = *store.entry(3);
    planted.id = 4;
    planted.previousHash = planted.hash;
    planted.hash = std::string(64, 'a');
    history::Connection pc;
    QVERIFY(pc.open(server_.uri(), {}));
    const auto taken = history::insertBatch(pc, history::hostName(), {planted}, planted.source);
    QVERIFY2(taken, pc.error().c_str());
    QCOMPARE(taken->refused, std::vector<std::string>{"the history server refused history entry 4 "
                                                      "of this PC: its hash is not that of its "
                                                      "content"});
    QVERIFY(server_.sql("UPDATE paramporter.entry SET \"user\" = 'someone' WHERE id = 2"));
    const Result verify = runCli({"history", "--server", reader_, "--verify"}, {});
    QCOMPARE(verify.code, cli::ExitBroken);
    const std::string of = " of " + history::hostName() + ")\n";
    QCOMPARE(verify.out,
             "history broken at entry 2: its content does not match its hash (entry 2" + of +
                 "history broken at entry 4: its content does not match its hash (entry 4" + of);
}

// Two forwards of one new PC's history at once (the window's thread and a command) both end
// with everything on the server once, and neither is told of a conflict.
void TestPlant::twoFirstForwardsAtOnce() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string h = path(("twice" + std::to_string(attempt) + ".sqlite").c_str());
        QVERIFY(record(h, 100));
        history::Forwarder a(h, server_.uri()), b(h, server_.uri());
        history::ForwardResult ra, rb;
        std::thread other([&] { rb = b.forward(); });
        ra = a.forward();
        other.join();
        QVERIFY2(ra.done && ra.error.empty(), ra.error.c_str());
        QVERIFY2(rb.done && rb.error.empty(), rb.error.c_str());
        QCOMPARE(localCount(h), size_t(100));
        QCOMPARE(runCli({"history", "--status"}, h, server_.uri()).out,
                 std::string("0 history entries not forwarded\n"));
    }
    QCOMPARE(server_.entries().size(), size_t(300));
}

// Where the plant requires a reason, the server refuses a download without one (spaces that do
// not break, vertical tabs and escape sequences are none), yet it still counts as what the
// instrument holds; its last contact is when the server took it, whatever the PC's clock.
void TestPlant::reasonRequiredAndLastContactByTheServer() {
    QVERIFY(
        server_.sql("INSERT INTO paramporter.plant_setting VALUES ('reason_required', 'true')"));
    struct Clear {
        PlantServer& s;
        ~Clear() { s.sql("DELETE FROM paramporter.plant_setting"); }
    } clear{server_};
    const std::string nothing = "\xc2\xa0\v\x1b[2J\xe2\x80\x8b";
    QCOMPARE(
        runCli({"history", "--revoke", "--serial", "1", "--scope", "system", "--reason", nothing},
               path("n.sqlite"))
            .err,
        std::string("--reason needs a text"));
    history::Entry download = sampleEntry(1, "2099-01-01T00:00:00.000Z");
    download.action = history::Action::Download;
    download.source = "7b0a4c1e-2f61-4b7a-9c1e-0b7f6a2d4e92";
    download.id = 1;
    download.reason = nothing;
    download.fileHash = history::sha256Hex(*download.file);
    download.hash = history::sha256Hex(history::canonicalText(download));
    history::Connection pc;
    QVERIFY(pc.open(server_.uri(), {}));
    const auto taken = history::insertBatch(pc, history::hostName(), {download}, {});
    QVERIFY2(taken, pc.error().c_str());
    QCOMPARE(taken->refused, std::vector<std::string>{"the history server refused history entry 1 "
                                                      "of this PC: the plant requires a reason "
                                                      "for every download"});
    history::Plant plant;
    QVERIFY(plant.open(reader_, {}));
    const auto scopes = plant.scopes(download.serial);
    QVERIFY(scopes && scopes->size() == 1);
    QVERIFY2(scopes->front().lastContact.starts_with("20") && scopes->front().lastContact < "2099",
             scopes->front().lastContact.c_str());
    QCOMPARE(plant.lastKnown(download.serial, download.scope, download.part)->entry.hash,
             download.hash);
}

void TestPlant::differentEntriesStayQueued_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("two PCs from one disk image") << "image";
    QTest::newRow("the newest entry removed") << "removed";
    QTest::newRow("an older copy restored") << "restored";
}

// What the server holds differently is never taken for held: it is named and the entries
// before it are kept; a copy's new chain is taken from its parent's login alone, a history
// restored from an older copy goes on in a chain of its own, anything else stays queued.
void TestPlant::differentEntriesStayQueued() {
    QFETCH(QString, how);
    const std::string h = path("pc.sqlite"), a = path("a.sqlite"), b = path("b.sqlite");
    QVERIFY(record(h, 3));
    QCOMPARE(runCli({"history", "--push"}, h, server_.uri()).code, cli::ExitOk);
    const std::vector<std::string> push{"history", "--push"}, status{"history", "--status"};
    if (how == "image") {
        for (const std::string& copy : {a, b}) {
            QVERIFY(QFile::copy(QString::fromStdString(h), QString::fromStdString(copy)));
            QVERIFY(tamper(copy, "UPDATE meta SET value = 'image' WHERE key = 'machine'"));
            QVERIFY(record(copy, 3));
        }
        // A copy's new chain is taken from the login and host of the one it goes on from alone.
        QCOMPARE(runCli(push, a, server_.uri()).out, std::string("3 history entries forwarded\n"));
        const std::string host = history::hostName();
        QCOMPARE(runCli(push, b, server_.other()).err,
                 "History not forwarded yet: the history server refused history entry 4 of this "
                 "PC: the history it goes on from is bound to the login pc on " +
                     host + ", not to the login pc2 on " + host + "\n");
        QCOMPARE(server_.entries().size(), size_t(6));
        QCOMPARE(runCli({"history", "--server", reader_, "--verify"}, {}).out,
                 std::string("history intact: 6 entries\n"));
        // The copy compares its own chain alone: its parent's entries up to the copy, not the
        // other copy's nor the parent's later ones.
        QCOMPARE(runCli({"history", "--verify"}, a, server_.uri()).out,
                 std::string("history intact: 6 entries\nthe history server holds 6 of them, the "
                             "same\n"));
        return;
    }
    const std::string why =
        how == "removed" ? "history entry 4 of this PC differs from the server's: it does not "
                           "follow the server's entry 3"
                         : "history entry 3 of this PC differs from the server's: the server "
                           "holds another entry 3 of this PC (server entry 3)";
    if (how == "removed") {
        QVERIFY(tamper(h, "DELETE FROM entry WHERE id = 3"));
    } else {
        QVERIFY(QFile::copy(QString::fromStdString(h), QString::fromStdString(a)));
        QVERIFY(tamper(a, "DELETE FROM entry WHERE id = 3; UPDATE meta SET value = '2' WHERE "
                          "key = 'last_id'"));
        QVERIFY(QFile::remove(QString::fromStdString(h)));
        QVERIFY(QFile::rename(QString::fromStdString(a), QString::fromStdString(h)));
    }
    QVERIFY(record(h, 2));
    const Result r = runCli(push, h, server_.uri());
    if (how == "restored") {
        // Numbers the server holds reused: the PC goes on in a chain of its own from the last
        // entry both hold, and its verify compares that chain alone.
        QCOMPARE(r.code, cli::ExitOk);
        QCOMPARE(r.out, std::string("2 history entries forwarded\n"));
        QCOMPARE(r.err, "paramporter-cli: " + why +
                            "; this PC's entries not forwarded go on in a chain of their own\n");
        QCOMPARE(server_.entries().size(), size_t(5));
        QCOMPARE(runCli({"history", "--verify"}, h, server_.uri()).out,
                 std::string("history intact: 4 entries\nthe history server holds 4 of them, the "
                             "same\n"));
        QCOMPARE(runCli({"history", "--server", reader_, "--verify"}, {}).out,
                 std::string("history intact: 5 entries\n"));
        return;
    }
    QCOMPARE(r.code, cli::ExitLink);
    QCOMPARE(r.err, "History not forwarded yet: " + why + "\n");
    QCOMPARE(runCli(status, h, server_.uri()).out,
             "2 history entries not forwarded\nLast error: " + why + "\n");
    QCOMPARE(server_.entries().size(), size_t(3));
}

// One row per column the server stores (its ID cannot be changed: it is generated always).
void TestPlant::verifyOnTheServer_data() {
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("expected");
    const QString second = QStringLiteral("history broken at entry 2: ");
    auto row = [&](const char* column, const char* value, const char* why = "") {
        QTest::newRow(column) << QStringLiteral("%1 = %2").arg(column, value)
                              << second + QString::fromLatin1(why);
    };
    row("source", "'00000000-0000-4000-8000-000000000000'", "it is not the first entry");
    row("local_id", "3", "the entry before it was removed");
    row("source_host", "'elsewhere'", "what the server recorded with it");
    row("received", "received - interval '1 day'", "what the server recorded with it");
    row("time", "'2026-01-01T00:00:00.000Z'", "its content does not match its hash");
    row("\"user\"", "'someone'");
    row("host", "'elsewhere'");
    row("port", "'COM9'");
    row("action", "'download'");
    row("scope", "'system'");
    row("part", "'03'");
    row("serial", "'9999'");
    row("generation", "'V7.0'");
    row("result", "'FAILED'");
    row("stopped_at_field", "4");
    row("file", "file || ' '", "its parameter file was changed");
    row("file_hash", "md5('x') || md5('y')");
    row("previous_hash", "hash");
    row("hash", "md5('x') || md5('y')");
    row("format", "1");
    row("login", "'pc2'", "what the server recorded with it");
    row("order_time", "order_time + interval '1 day'", "what the server recorded with it");
    row("seal", "md5('x')", "what the server recorded with it");
    row("reason", "'a reason'::bytea", "its content does not match its hash");
    row("meaning", "'approved'");
    row("subject", "1");
    row("subject_hash", "hash");
    row("findings", "'basis 1:x'::bytea");
    row("signature", "'number 1:1'::bytea");
    QTest::newRow("the first removed") << "DELETE" << second + "it is not the first entry";
    QTest::newRow("the newest removed")
        << "DELETE NEWEST"
        << "history broken at entry 1: the entries after it, up to entry 2";
}

void TestPlant::verifyOnTheServer() {
    QFETCH(QString, set);
    QFETCH(QString, expected);
    QCOMPARE(read(path("v.sqlite"), server_.uri()).code, cli::ExitOk);
    const std::vector<std::string> verify{"history", "--server", reader_, "--verify"};
    const Result intact = runCli(verify, {});
    QCOMPARE(intact.code, cli::ExitOk);
    QCOMPARE(intact.out, std::string("history intact: 2 entries\n"));
    const std::string sql = set == "DELETE"          ? "DELETE FROM paramporter.entry WHERE id = 1"
                            : set == "DELETE NEWEST" ? "DELETE FROM paramporter.entry WHERE id = 2"
                                                     : "UPDATE paramporter.entry SET " +
                                                           set.toStdString() + " WHERE id = 2";
    QVERIFY2(server_.sql(sql), sql.c_str());
    const Result broken = runCli(verify, {});
    QCOMPARE(broken.code, cli::ExitBroken);
    QVERIFY2(QString::fromStdString(broken.out).startsWith(expected), broken.out.c_str());
}

void TestPlant::verifyComparesWithTheServer_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("serverSql");
    QTest::newRow("untouched") << ""
                               << "history intact: 2 entries\n"
                                  "the history server holds 2 of them, the same\n"
                               << "";
    QTest::newRow("the newest removed")
        << "DELETE FROM entry WHERE id = 2; UPDATE meta SET value = '1' WHERE key = 'last_id'"
        << "history broken at entry 2: it was removed from this history; the history server "
           "holds it (server entry 2)\n"
        << "";
    QTest::newRow("the newest rewritten")
        << "UPDATE entry SET result = 'Check sum error' WHERE id = 2"
        << "history broken at entry 2: it differs from the history server's copy (server entry "
           "2)\n"
        << "";
    QTest::newRow("lost on the server")
        << ""
        << "history broken at entry 2: the history server lacks it, though it was forwarded "
           "there\n"
        << "DELETE FROM paramporter.entry WHERE id = 2";
}

// A tail removed or rewritten here, hashes and all, shows against the copy the server holds.
void TestPlant::verifyComparesWithTheServer() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QFETCH(QString, serverSql);
    const std::string h = path("t.sqlite");
    QCOMPARE(read(h, server_.uri()).code, cli::ExitOk);
    if (!sql.isEmpty())
        QVERIFY(tamper(h, sql.toStdString()) && rehash(h));
    if (!serverSql.isEmpty())
        QVERIFY(server_.sql(serverSql.toStdString()));
    QCOMPARE(runCli({"history", "--verify"}, h).out.substr(0, 16), std::string("history intact: "));
    const Result r = runCli({"history", "--verify"}, h, server_.uri());
    QCOMPARE(QString::fromStdString(r.out), expected);
    QCOMPARE(r.code, sql.isEmpty() && serverSql.isEmpty() ? cli::ExitOk : cli::ExitBroken);
}

// A server of the first version, with what PCs forwarded to it then: until it is upgraded the
// PCs keep their entries; after, they go on where they were. Pointed at a second server, a PC
// forwards it every entry.
void TestPlant::firstVersionServerUpgradedAndASecondServer() {
    QVERIFY(server_.sql("DROP DATABASE IF EXISTS upgraded"));
    QVERIFY(server_.sql("CREATE DATABASE upgraded"));
    QVERIFY(server_.psql("upgraded", QStringLiteral(PP_TEST_DATA "/history-server-v1.sql")));
    const std::string upgraded = server_.login("pc", "upgraded");
    const std::string h = path("v1.sqlite");
    QVERIFY(
        QFile::copy(QStringLiteral(PP_TEST_DATA "/history-v1.sqlite"), QString::fromStdString(h)));
    QFile::setPermissions(QString::fromStdString(h), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(server_.psql("upgraded", QStringLiteral(PP_TEST_DATA "/history-server-v1-rows.sql")));
    QVERIFY(record(h, 1));
    const Result waiting = runCli({"history", "--push"}, h, upgraded);
    QCOMPARE(waiting.err, "History not forwarded yet: " + std::string(history::OlderServer) + "\n");

    QVERIFY(server_.psql("upgraded", QStringLiteral(PP_SERVER_SQL)));
    bindUpgraded("upgraded", h, "5d0c3a8e-2f61-4b7a-9c1e-0b7f6a2d4e90");
    QCOMPARE(runCli({"history", "--push"}, h, upgraded).out,
             std::string("5 history entries forwarded\n"));
    QCOMPARE(
        runCli({"history", "--server", server_.login("quality", "upgraded"), "--verify"}, {}).out,
        std::string("history intact: 5 entries\n"));
    QCOMPARE(runCli({"history", "--verify"}, h, upgraded).code, cli::ExitOk);

    QCOMPARE(runCli({"history", "--push"}, h, server_.uri()).out,
             std::string("5 history entries forwarded\n"));
    QCOMPARE(server_.entries().size(), size_t(5));
}

void TestPlant::laterVersionServerUpgraded_data() {
    QTest::addColumn<QString>("schema");
    QTest::newRow("version 2") << QStringLiteral(PP_TEST_DATA "/history-server-v2.sql");
    QTest::newRow("version 3") << QStringLiteral(PP_TEST_DATA "/history-server-v3.sql");
}

// A server of version 2 or 3, with what a PC of version 2 forwarded to it (through each one's
// add_entry): the PC, now of this version, cannot have an old entry's approval signed until
// the server is upgraded and plant IT has bound the PC's chain; then Ann signs it, and the old
// entries verify as before, on both sides.
void TestPlant::laterVersionServerUpgraded() {
    QFETCH(QString, schema);
    QVERIFY(server_.sql("DROP DATABASE IF EXISTS second"));
    QVERIFY(server_.sql("CREATE DATABASE second"));
    QVERIFY(server_.psql("second", schema));
    QVERIFY(server_.psql("second", QStringLiteral(PP_TEST_DATA "/history-server-v2-rows.sql")));
    const std::string second = server_.login("pc", "second");
    const std::string h = path("v3.sqlite");
    QVERIFY(
        QFile::copy(QStringLiteral(PP_TEST_DATA "/history-v3.sqlite"), QString::fromStdString(h)));
    QFile::setPermissions(QString::fromStdString(h), QFile::ReadOwner | QFile::WriteOwner);
    const std::vector<std::string> approve{"history",       "--approve", "2",
                                           "--meaning",     "approved",  "--reason",
                                           "first article", "--login",   "ann"};
    const Ask ann = typing("ann-secret");
    const Result waiting = runCli(approve, h, second, ann);
    QCOMPARE(waiting.code, cli::ExitUsage); // nothing to sign it with
    QCOMPARE(waiting.err, "paramporter-cli: " + std::string(history::OlderServer) + "\n");
    QCOMPARE(localCount(h), size_t(5));

    QVERIFY(server_.psql("second", QStringLiteral(PP_SERVER_SQL)));
    bindUpgraded("second", h, "d2e2a1c0-21fe-491f-944d-af5cbe5d7fc7");
    {
        history::Connection it;
        QVERIFY(it.open(server_.login("it", "second"), {}));
        QVERIFY(it.exec("SELECT 'ok'::text FROM paramporter.register_person('ann', 'Ann "
                        "Approver', ARRAY['ann'])"));
    }
    const Result signedAfter = runCli(approve, h, second, ann);
    QVERIFY2(signedAfter.code == cli::ExitOk, signedAfter.err.c_str());
    QCOMPARE(signedAfter.err, std::string());
    QCOMPARE(runCli({"history", "--push"}, h, second).out,
             std::string("0 history entries forwarded\n"));
    const std::string reader = server_.login("quality", "second");
    QCOMPARE(runCli({"history", "--server", reader, "--verify"}, {}).out,
             std::string("history intact: 6 entries\n"));
    QCOMPARE(runCli({"history", "--verify"}, h, second).code, cli::ExitOk);
    history::Plant plant;
    QVERIFY(plant.open(reader, {}));
    QCOMPARE(plant.approval("1234", history::Scope::Part, "05")->entry.file, localFile(h, 2));
    QVERIFY(server_.sql("DROP DATABASE second WITH (FORCE)"));
}

// A server of version 4 held an approval no one signed: upgraded, it still lists it and its
// chains verify, but it counts for nothing until a person signs it again.
void TestPlant::fourthVersionServerUpgraded() {
    QVERIFY(server_.sql("DROP DATABASE IF EXISTS fourth"));
    QVERIFY(server_.sql("CREATE DATABASE fourth"));
    QVERIFY(server_.psql("fourth", QStringLiteral(PP_TEST_DATA "/history-server-v4.sql")));
    // This PC's upload and its approval, as a PC of version 4 hashed and forwarded them.
    const std::string h = path("v4.sqlite");
    {
        history::Store store;
        history::Entry upload = sampleEntry(1);
        QVERIFY(store.open(h) && store.append(upload));
        QVERIFY(store.approve(1, "approved", "first article"));
    }
    QVERIFY(test::tamper(h, "UPDATE entry SET format = 3"));
    QVERIFY(test::rehash(h));
    history::Store store;
    QVERIFY(store.open(h, history::Store::Mode::ReadOnly));
    const std::string host = history::hostName();
    std::string sql = "SELECT paramporter.register_pc('" + host +
                      "', 'pc');\n"
                      "SET SESSION AUTHORIZATION pc;\n";
    for (int64_t id : {1, 2}) {
        const auto e = store.entry(id); // with its file
        QVERIFY(e && e->format == 3);
        sql += addEntrySql(*e, host);
    }
    store.close();
    QFile rows(tmp_->filePath("v4-rows.sql"));
    QVERIFY(rows.open(QIODevice::WriteOnly) && rows.write(sql.c_str()) > 0);
    rows.close();
    QVERIFY(server_.psql("fourth", rows.fileName()));
    QVERIFY(test::tamper(h, "UPDATE entry SET forwarded = 1"));

    QVERIFY(server_.psql("fourth", QStringLiteral(PP_SERVER_SQL)));
    const std::string reader = server_.login("quality", "fourth");
    const Result upgraded = runCli({"history", "--server", reader, "--verify"}, {});
    QVERIFY2(upgraded.out == "history intact: 2 entries\n", (upgraded.out + upgraded.err).c_str());
    history::Plant plant;
    QVERIFY(plant.open(reader, {}));
    QVERIFY(!plant.approval("1234", history::Scope::Part, "05"));
    QVERIFY(plant.error().empty());
    QVERIFY(runCli({"history", "--server", reader, "--action", "approve"}, {})
                .out.ends_with(" approve part 05 1234 " + host +
                               " approved, unsigned, local; "
                               "reason: first article\n"));

    {
        history::Connection it;
        QVERIFY(it.open(server_.login("it", "fourth"), {}));
        QVERIFY(it.exec("SELECT 'ok'::text FROM paramporter.register_person('ann', 'Ann "
                        "Approver', ARRAY['ann'])"));
    }
    const Result again = runCli({"history", "--server", reader, "--approve", "1", "--meaning",
                                 "approved", "--reason", "first article", "--login", "ann"},
                                h, server_.login("pc", "fourth"), typing("ann-secret"));
    QVERIFY2(again.code == cli::ExitOk, again.err.c_str());
    const auto inForce = plant.approval("1234", history::Scope::Part, "05");
    QVERIFY2(inForce && inForce->entry.signature, plant.error().c_str());
    QCOMPARE(inForce->entry.signature->name, std::string("Ann Approver"));
    QCOMPARE(runCli({"history", "--server", reader, "--verify"}, {}).out,
             std::string("history intact: 3 entries\n"));
    QVERIFY(server_.sql("DROP DATABASE fourth WITH (FORCE)"));
}

namespace {

// Two instruments, three scopes: transfers, approvals, a revocation, a reason and findings.
bool recordScopes(const std::string& path) {
    using namespace history;
    Store store;
    if (!store.open(path))
        return false;
    bool ok = true;
    for (int i = 0; i < 6; ++i) {
        Entry e = sampleEntry(i, "2026-12-0" + std::to_string(i + 1) + "T08:00:00.000Z");
        e.serial = i < 5 ? "1234" : "777";
        e.scope = i == 0 ? Scope::System : Scope::Part;
        e.part = i == 0 ? "" : i == 5 ? "06" : "05";
        e.action = i == 2 ? Action::Download : Action::Upload;
        e.reason = i == 2 ? "new batch" : "";
        if (i == 3)
            e.findings = {{"approved", "Leak Limit", "1.5", "1.6"}};
        ok = ok && store.append(e);
    }
    return ok && store.approve(1, "approved", "system set") && store.approve(2, "approved", "a") &&
           store.approve(3, "reviewed", "b") && store.revoke("1234", Scope::Part, "05", "c") &&
           store.approve(6, "approved", "d");
}

} // namespace

// Approvals from this PC and from the plant: the plant's approval in force is the latest from any
// PC, a revocation from another PC ends it there (not in this PC's history), and the plant lists
// the instruments' scopes as the PC that recorded them does.
void TestPlant::approvalsAcrossThePlant() {
    const std::string a = path("a.sqlite"), b = path("b.sqlite");
    QVERIFY(recordScopes(a));
    QCOMPARE(runCli({"history", "--push"}, a, server_.uri()).code, cli::ExitOk);
    history::Store store;
    QVERIFY(store.open(a, history::Store::Mode::ReadOnly));
    history::PlantSource plant;
    plant.setUri(reader_);
    const auto local = store.scopes({}), onServer = plant.scopes({});
    QVERIFY2(onServer, plant.error().c_str());
    QCOMPARE(onServer->size(), size_t(3));
    // The same, but for the last contact (on the plant when the server took it) and the
    // approvals: this PC's are unsigned and local, and count for nothing on the plant.
    auto contacts = *onServer;
    for (size_t i = 0; i < contacts.size() && i < local->size(); ++i) {
        QVERIFY(!contacts[i].approval && !contacts[i].revoked);
        contacts[i].lastContact = (*local)[i].lastContact;
        contacts[i].approval = (*local)[i].approval;
        contacts[i].revoked = (*local)[i].revoked;
    }
    QVERIFY(*local == contacts);
    QCOMPARE(plant.lastKnown("1234", history::Scope::Part, "05"),
             store.lastKnown("1234", history::Scope::Part, "05"));
    QCOMPARE(count(runCli({"history", "--server", reader_, "--action", "approve"}, {}).out, "\n"),
             4);

    // Another PC approves this PC's download on the plant, and then revokes it, Bob signing.
    const std::vector<std::string> onPlant{"history", "--server", reader_, "--login", "bob"};
    auto from = [&](std::vector<std::string> args) {
        args.insert(args.begin(), onPlant.begin(), onPlant.end());
        return runCli(args, b, server_.other(), typing("bob-secret"));
    };
    const Result approved =
        from({"--approve", "3", "--meaning", "approved", "--reason", "new batch checked"});
    QVERIFY2(approved.code == cli::ExitOk, approved.err.c_str());
    QVERIFY2(approved.out.find(" approve part 05 1234 approved, signed by Bob Berger (bob) at ") !=
                     std::string::npos &&
                 approved.out.ends_with("; reason: new batch checked\n"),
             approved.out.c_str());
    QCOMPARE(plant.approval("1234", history::Scope::Part, "05")->subject,
             std::optional<int64_t>(3));
    // This PC follows the plant's approval once it has forwarded (and so copied) again, also
    // while the server cannot be reached; the rules it used are the plant's, not its own.
    const Result pushed = runCli({"history", "--push"}, a, server_.uri());
    QCOMPARE(pushed.code, cli::ExitOk);
    QVERIFY2(pushed.err.empty(), pushed.err.c_str());
    const std::string away = "postgresql://127.0.0.1:1/none";
    const Result offline = runCli({"audit", "--serial", "1234"}, a, away);
    QVERIFY2(offline.out.find("1234 part 05 approval revoked") == std::string::npos &&
                 offline.out.find("1234 part 05 ") != std::string::npos,
             offline.out.c_str());
    const Result own = runCli({"audit", "--serial", "1234"}, a, {});
    QVERIFY2(own.out.find("1234 part 05 approval revoked") != std::string::npos, own.out.c_str());
    QVERIFY(
        server_.sql("INSERT INTO paramporter.plant_setting VALUES ('reason_required', 'true')"));
    QCOMPARE(runCli({"history", "--push"}, a, server_.uri()).code, cli::ExitOk);
    QVERIFY(server_.sql("DELETE FROM paramporter.plant_setting"));
    std::ostringstream said;
    QVERIFY(cli::plantPolicy(away, a, said).reasonRequired);
    QVERIFY2(said.str().find("those copied from it at ") != std::string::npos, said.str().c_str());
    QVERIFY(cli::plantPolicy(away, path("never.sqlite"), said).approverNotAuthor);
    const std::vector<std::string> revoke{"--revoke", "--serial", "1234",     "--scope",    "part",
                                          "--part",   "5",        "--reason", "wrong batch"};
    QCOMPARE(from(revoke).code, cli::ExitOk);
    QVERIFY(!plant.approval("1234", history::Scope::Part, "05"));
    QVERIFY(plant.error().empty());
    const Result again = from(revoke);
    QCOMPARE(again.code, cli::ExitUsage);
    QCOMPARE(again.err,
             std::string("paramporter-cli: no approval is in force for part 05 of 1234\n"));
    QCOMPARE(localCount(b), size_t(2));
    QVERIFY(!store.approval("1234", history::Scope::Part, "05")); // revoked here before
    QCOMPARE(store.approval("1234", history::Scope::System, "")->subject,
             std::optional<int64_t>(1));

    // Approved again on a PC whose clock is four minutes ahead, then revoked from another:
    // the order the server took them in decides, so the revocation holds.
    {
        history::Store pc1;
        QVERIFY(pc1.open(a));
        const auto subject = pc1.entry(3);
        QVERIFY(subject);
        std::string refusal;
        auto ahead = history::approvalFrom(*subject, "approved", "again", refusal, {}, "quality");
        QVERIFY2(ahead, refusal.c_str());
        ahead->time = history::utcTimestamp(QDateTime::currentMSecsSinceEpoch() + 4 * 60 * 1000);
        history::Credentials ann{"ann", "ann-secret"};
        const history::SignResult signedAhead =
            history::signAtPlant(*ahead, a, server_.uri(), ann, {});
        QVERIFY2(signedAhead.signedOk, signedAhead.why.c_str());
        QVERIFY(pc1.append(*ahead));
    }
    QCOMPARE(runCli({"history", "--push"}, a, server_.uri()).code, cli::ExitOk);
    QVERIFY(plant.approval("1234", history::Scope::Part, "05"));
    QCOMPARE(from(revoke).code, cli::ExitOk);
    QVERIFY(!plant.approval("1234", history::Scope::Part, "05"));
    const auto states = plant.scopes("1234");
    QVERIFY2(states, plant.error().c_str());
    for (const history::ScopeState& st : *states)
        if (st.part == "05")
            QVERIFY(st.revoked && !st.approval);

    // Approved on the plant, approved again on this PC but forwarded only after another PC's
    // revocation was signed: the order of signing decides, here and in this PC's copy.
    QVERIFY(from({"--approve", "3", "--meaning", "approved", "--reason", "back"}).code ==
            cli::ExitOk);
    {
        history::Store pc1;
        QVERIFY(pc1.open(a));
        std::string refusal;
        auto late = history::approvalFrom(*pc1.entry(3), "approved", "late", refusal, {});
        history::Credentials ann{"ann", "ann-secret"};
        QVERIFY(late && history::signAtPlant(*late, a, server_.uri(), ann, {}).signedOk);
        QVERIFY(pc1.append(*late));
    }
    QCOMPARE(from(revoke).code, cli::ExitOk);
    QCOMPARE(runCli({"history", "--push"}, a, server_.uri()).code, cli::ExitOk);
    QVERIFY(!plant.approval("1234", history::Scope::Part, "05"));
    QVERIFY(plant.error().empty());
    const auto signedOrder = plant.scopes("1234");
    QVERIFY2(signedOrder, plant.error().c_str());
    for (const history::ScopeState& st : *signedOrder)
        if (st.part == "05")
            QVERIFY(st.revoked && !st.approval);
    history::Store copy;
    QVERIFY(copy.open(a, history::Store::Mode::ReadOnly));
    copy.setApprovalsFromPlant(true);
    QVERIFY(!copy.approval("1234", history::Scope::Part, "05"));
    QVERIFY(copy.error().empty());
}

// Approvals signed by a person: at the server, in a connection of the approver's own login
// and password, typed in at each signing. Where the plant wants another person to approve, the
// author of the download, found through the plant's people, may approve neither it nor the
// upload that reads it back; a wrong password, a login that is no approver, or no terminal
// signs nothing. What no person signed (unsigned, a signature the server never gave, one given
// to another entry, one on other values) the server keeps as refused, counting for nothing.
void TestPlant::approvalsAreSignedByAPerson() {
    QVERIFY(server_.sql("INSERT INTO paramporter.plant_setting VALUES ('approver_not_author', "
                        "'true')"));
    struct Clear {
        PlantServer& s;
        ~Clear() { s.sql("DELETE FROM paramporter.plant_setting"); }
    } clear{server_};
    history::Plant plant;
    QVERIFY(plant.open(reader_, {}));

    // Ann's account downloads; the upload after it reads the same values back.
    const std::string h = path("p.sqlite");
    history::Entry download = sampleEntry(1);
    download.action = history::Action::Download;
    download.user = history::accountName();
    history::Entry readBack = sampleEntry(1);
    readBack.user = history::accountName();
    {
        history::Store store;
        QVERIFY(store.open(h) && store.append(download) && store.append(readBack));
    }
    std::vector<std::string> asked;
    auto approve = [&](const std::string& id, const std::string& login,
                       const std::string& password) {
        return runCli({"history", "--approve", id, "--meaning", "approved", "--reason", "checked",
                       "--login", login},
                      h, server_.uri(),
                      [&, password](const std::string& prompt, bool echo, std::string&) {
                          asked.push_back(prompt + (echo ? "" : " (not echoed)"));
                          return std::optional<std::string>(password);
                      });
    };
    const std::string notHers = "paramporter-cli: not signed: These values were downloaded by Ann "
                                "Approver (server entry 1); the plant requires another person to "
                                "approve them.\n";
    for (const char* id : {"1", "2"}) {
        const Result r = approve(id, "ann", "ann-secret");
        QCOMPARE(r.code, cli::ExitUsage);
        QCOMPARE(r.err, notHers);
    }
    QCOMPARE(asked, std::vector<std::string>(2, "Password for ann:  (not echoed)"));
    QCOMPARE(localCount(h), size_t(2));

    const Result wrong = approve("2", "bob", "not-bobs");
    QCOMPARE(wrong.code, cli::ExitLink);
    QVERIFY2(wrong.err.find("password authentication failed for user \"bob\"") != std::string::npos,
             wrong.err.c_str());
    const Result noTerminal =
        runCli({"history", "--approve", "2", "--meaning", "approved", "--reason", "checked"}, h,
               server_.uri());
    QCOMPARE(noTerminal.err, std::string("paramporter-cli: not signed: no terminal\n"));
    const Result carl = approve("2", "carl", "carl-secret");
    QVERIFY2(carl.code == cli::ExitUsage, carl.err.c_str());
    QCOMPARE(carl.err, std::string("paramporter-cli: not signed: the login carl may not sign: "
                                   "plant IT grants paramporter_approver to the people who "
                                   "approve\n"));
    QCOMPARE(localCount(h), size_t(2));

    // Bob signs: the server takes who signed from the connection, with his printed name and its
    // own time, and the PC's entry carries the same.
    const Result bob = approve("2", "bob", "bob-secret");
    QCOMPARE(bob.code, cli::ExitOk);
    QVERIFY2(bob.out.find(" approve part 05 1234 approved, signed by Bob Berger (bob) at 20") !=
                     std::string::npos &&
                 bob.out.ends_with("; reason: checked\n"),
             bob.out.c_str());
    const auto inForce = plant.approval("1234", history::Scope::Part, "05");
    QVERIFY2(inForce && inForce->entry.signature, plant.error().c_str());
    QCOMPARE(inForce->entry.signature->login, std::string("bob"));
    QCOMPARE(inForce->entry.signature->name, std::string("Bob Berger"));
    QCOMPARE(inForce->entry.user, history::accountName()); // the PC's account, not the signer
    const auto rows = server_.sql("SELECT login::text, printed_name, entry::text, to_char(signed "
                                  "AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') FROM "
                                  "paramporter.signature");
    QVERIFY(rows && rows->size() == 1);
    QCOMPARE((*rows)[0][0].value_or(""), std::string("bob"));
    QCOMPARE((*rows)[0][2].value_or(""), std::to_string(inForce->entry.id));
    QCOMPARE((*rows)[0][3].value_or(""), inForce->entry.signature->time);
    history::Store store;
    QVERIFY(store.open(h, history::Store::Mode::ReadOnly));
    const history::Entry signedHere = *store.entry(3);
    QCOMPARE(signedHere.signature, inForce->entry.signature);
    QCOMPARE(signedHere.hash, inForce->entry.hash);
    store.close();
    // The auditor's report shows the signature: printed name, login, the server's time, the
    // meaning and the entry signed.
    const QString csv = tmp_->filePath("signed.csv");
    runCli({"audit", "--server", reader_, "--report", csv.toStdString()}, {});
    const QStringList csvRows =
        QString::fromStdString(readFile(csv)).split("\r\n", Qt::SkipEmptyParts);
    QVERIFY2(csvRows.size() == 5 && csvRows[0].endsWith("\"Findings\",\"Signed By\",\"Signer "
                                                        "Login\",\"Signed At\""),
             qPrintable(csvRows.join('\n')));
    QVERIFY2(csvRows[3].startsWith("\"3\",") &&
                 csvRows[3].contains(QString::fromStdString("\"Bob Berger\",\"bob\",\"" +
                                                            inForce->entry.signature->time + "\"")),
             qPrintable(csvRows[3]));

    // What no person signed, as a PC might forward it anyway.
    std::string none;
    const history::Entry unsigned_ =
        *history::approvalFrom(readBack, "approved", "mine", none, {}, "quality");
    history::Entry madeUp = unsigned_, reused = unsigned_;
    madeUp.signature = history::Signature{999, "bob", "Bob Berger", signedHere.signature->time};
    reused.signature = signedHere.signature;
    history::Entry tampered = *history::approvalFrom(readBack, "reviewed", "as read", none);
    history::Credentials bobs{"bob", "bob-secret"};
    QVERIFY(history::signAtPlant(tampered, h, server_.uri(), bobs, {}).signedOk);
    QVERIFY(bobs.password.empty());
    tampered.meaning = "approved";
    {
        history::Store write;
        QVERIFY(write.open(h));
        for (history::Entry* e : {&tampered, &reused, &madeUp})
            QVERIFY(write.append(*e));
        history::Entry plain = unsigned_;
        QVERIFY(write.append(plain));
    }
    const std::string kept = " (the server keeps it as refused; forwarding goes on)\n";
    const Result push = runCli({"history", "--push"}, h, server_.uri());
    QCOMPARE(push.out, std::string("4 history entries forwarded\n"));
    const std::string refused = "paramporter-cli: the history server refused history entry ";
    QCOMPARE(push.err,
             refused + "4 of this PC: it is not what its signer signed" + kept + refused +
                 "5 of this PC: its signature was given to server entry 3" + kept + refused +
                 "6 of this PC: its signature is not one the server recorded" + kept + refused +
                 "7 of this PC: it is not signed: an approval or revocation counts for the plant "
                 "only when a person signs it with their own plant login" +
                 kept);
    QCOMPARE(plant.approval("1234", history::Scope::Part, "05")->entry.id, inForce->entry.id);
    QCOMPARE(runCli({"history", "--server", reader_, "--verify"}, {}).out,
             std::string("history intact: 7 entries\n"));
    // The report shows no signer for them, only that the server refused them.
    runCli({"audit", "--server", reader_, "--report", csv.toStdString()}, {});
    const QStringList withRefused =
        QString::fromStdString(readFile(csv)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(withRefused.size(), 9);
    for (int row = 4; row <= 7; ++row)
        QVERIFY2(withRefused[row].endsWith("\"refused by the plant server\",\"\",\"\""),
                 qPrintable(withRefused[row]));

    // A signature is for the history it was made for: forwarded in another PC's, it counts
    // for nothing.
    history::Entry elsewhere = *history::approvalFrom(readBack, "approved", "elsewhere", none);
    history::Credentials again{"bob", "bob-secret"};
    QVERIFY(history::signAtPlant(elsewhere, h, server_.uri(), again, {}).signedOk);
    const std::string other = path("other.sqlite");
    {
        history::Store write;
        QVERIFY(write.open(other) && write.append(elsewhere));
    }
    QCOMPARE(runCli({"history", "--push"}, other, server_.other()).err,
             refused + "1 of this PC: its signature was made for another PC's history" + kept);

    // A PC's login may not sign; revoking needs an approver too.
    history::Connection own;
    QVERIFY(own.open(server_.uri(), {}));
    QVERIFY(!own.exec("SELECT * FROM paramporter.sign('revoke', '1234', 'part', '05', NULL, "
                      "NULL, NULL, 'x', gen_random_uuid())"));
    QVERIFY2(own.error().find("permission denied for function sign") != std::string::npos,
             own.error().c_str());
    QVERIFY(!own.exec("SELECT signed_text FROM paramporter.signature"));
    auto revoke = [&](const std::string& login, const std::string& password) {
        return runCli({"history", "--revoke", "--serial", "1234", "--scope", "part", "--part", "5",
                       "--reason", "wrong batch", "--login", login},
                      h, server_.uri(), typing(password));
    };
    QCOMPARE(revoke("carl", "carl-secret").code, cli::ExitUsage);
    QVERIFY(plant.approval("1234", history::Scope::Part, "05"));
    QCOMPARE(revoke("ann", "ann-secret").code, cli::ExitOk);
    QVERIFY(!plant.approval("1234", history::Scope::Part, "05"));
    QVERIFY(plant.error().empty());
    // On a real terminal: the login echoed as typed, the password not.
    const std::vector<std::string> onIt{
        "--history",    h,   "--history-server", server_.login("pc"), "history",
        "--approve",    "2", "--meaning",        "reviewed",          "--reason",
        "on a terminal"};
    const TerminalRun typed = onTerminal(onIt, {"bob", "bob-secret"});
    QVERIFY2(typed.code == cli::ExitOk, typed.screen.c_str());
    QVERIFY2(typed.screen.starts_with("Plant login: bob\r\nPassword for bob: \r\n") &&
                 typed.screen.find("bob-secret") == std::string::npos &&
                 typed.screen.find(" reviewed, signed by Bob Berger (bob) at ") !=
                     std::string::npos,
             typed.screen.c_str());
    QVERIFY(typed.echo);
    // Ctrl+C at the password: the terminal echoes again, nothing is signed.
    const TerminalRun stopped = onTerminal(onIt, {"bob", "^C"});
    QCOMPARE(stopped.code, -1);
    QVERIFY2(stopped.echo, stopped.screen.c_str());
    // The end of input at the password is no empty password: nothing is signed, and why.
    const TerminalRun ended = onTerminal(onIt, {"bob", "^D"});
    QVERIFY2(ended.code == cli::ExitUsage &&
                 ended.screen.ends_with("paramporter-cli: not signed: there is no terminal to "
                                        "type the approver's login and password in (they are "
                                        "never read from a pipe or a file)\r\n"),
             ended.screen.c_str());
    QVERIFY(ended.echo);
}

// Four eyes by the order the server took the entries as well as by the plant's time: Ann's
// download, from a PC whose clock dates it before Bob's, is still the latest before the upload
// that reads it back, and Ann may not approve that upload.
void TestPlant::fourEyesWhateverAPcsClockSays() {
    QVERIFY(server_.sql("INSERT INTO paramporter.plant_setting VALUES ('approver_not_author', "
                        "'true')"));
    struct Clear {
        PlantServer& s;
        ~Clear() { s.sql("DELETE FROM paramporter.plant_setting"); }
    } clear{server_};
    const std::string a = path("a.sqlite"), b = path("b.sqlite");
    auto record = [](const std::string& path, history::Action action, const std::string& user,
                     const std::string& time) {
        history::Entry e = sampleEntry(1, time);
        e.action = action;
        e.user = user;
        history::Store store;
        return store.open(path) && store.append(e);
    };
    QVERIFY(record(a, history::Action::Download, "bob", "2026-12-08T10:00:00.000Z"));
    QCOMPARE(runCli({"history", "--push"}, a, server_.uri()).code, cli::ExitOk);
    QVERIFY(
        record(b, history::Action::Download, history::accountName(), "2026-12-08T09:00:00.000Z"));
    QCOMPARE(runCli({"history", "--push"}, b, server_.other()).code, cli::ExitOk);
    QVERIFY(record(a, history::Action::Upload, "bob", "2026-12-08T11:00:00.000Z"));
    const Result ann = runCli({"history", "--approve", "2", "--meaning", "approved", "--reason",
                               "read back", "--login", "ann"},
                              a, server_.uri(), typing("ann-secret"));
    QCOMPARE(ann.code, cli::ExitUsage);
    QCOMPARE(ann.err,
             std::string("paramporter-cli: not signed: These values were downloaded by Ann "
                         "Approver (server entry 2); the plant requires another person to "
                         "approve them.\n"));
}

// What an instrument holds on the plant is its latest transfer by the plant's time, not by the
// order PCs happened to forward: an upload dated earlier that arrives later is not the latest.
void TestPlant::latestValuesByThePlantsTime() {
    const std::string a = path("a.sqlite"), b = path("b.sqlite");
    auto upload = [](const std::string& path, int n, const std::string& time) {
        history::Entry e = sampleEntry(n, time);
        history::Store store;
        return store.open(path) && store.append(e);
    };
    QVERIFY(upload(a, 1, "2026-12-08T11:00:00.000Z"));
    QCOMPARE(runCli({"history", "--push"}, a, server_.uri()).code, cli::ExitOk);
    QVERIFY(upload(b, 2, "2026-12-08T10:00:00.000Z"));
    QCOMPARE(runCli({"history", "--push"}, b, server_.other()).code, cli::ExitOk);
    history::Plant plant;
    QVERIFY(plant.open(reader_, {}));
    const auto states = plant.scopes("1234");
    QVERIFY2(states && states->size() == 1, plant.error().c_str());
    QVERIFY(states->front().latestValues);
    QCOMPARE(states->front().latestValues->file, std::optional<std::string>("part 5, take 1"));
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
        << "the history server refused the entries: permission denied for function add_entry";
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
