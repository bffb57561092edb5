// pp-shots OUTDIR [--scale F]: renders the main window against the simulated instrument, every
// dialog and every message box the program shows into PNG files, so they can be looked at
// for clipped or misaligned text at 100 % and other scales.
#include "files/param_file.h"
#include "files/settings.h"
#include "history/entry.h"
#include "history/source.h"
#include "link/status_texts.h"
#include "qt/history_tap.h"
#include "qt/session_driver.h"
#include "sheet/catalogue.h"
#include "sheet/compare.h"
#include "sim/instrument.h"
#include "ui/compare/backup.h"
#include "ui/compare/compare_dialog.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/mode_window.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/dialogs/print_dialog.h"
#include "ui/dialogs/reason_dialog.h"
#include "ui/dialogs/user_guide.h"
#include "ui/features.h"
#include "ui/history/approve_dialog.h"
#include "ui/history/history_actions.h"
#include "ui/history/history_dialog.h"
#include "ui/history/history_server_dialog.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

QString outDir;
int failures = 0;

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void shoot(QWidget* widget, const QString& name) {
    widget->show();
    settle();
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "pp-shots: cannot write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\t%dx%d\n", qPrintable(path), widget->width(), widget->height());
}

void shootMessage(const QString& name, std::string_view text, pp::Buttons buttons = pp::Buttons::Ok,
                  std::string_view caption = pp::AppTitle, QWidget* parent = nullptr) {
    const auto box = pp::ui::QtWindow::makeBox(text, buttons, caption, parent);
    shoot(box.get(), QStringLiteral("msg-") + name);
    box->hide();
}

template <typename T> T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "pp-shots: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    QString scale;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
            scale = QString::fromLocal8Bit(argv[++i]);
        else if (argv[i][0] != '-' && outDir.isEmpty())
            outDir = QString::fromLocal8Bit(argv[i]);
    }
    if (outDir.isEmpty()) {
        std::fprintf(stderr, "usage: pp-shots OUTDIR [--scale FACTOR]\n");
        return 2;
    }
    // Read once, when the application starts.
    if (!scale.isEmpty())
        qputenv("QT_SCALE_FACTOR", scale.toLatin1());
    if (!QDir().mkpath(outDir))
        fail("cannot create the output folder");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ParamPorter"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    pp::sim::Instrument instrument;
    if (!instrument.start())
        fail("cannot start the simulated QX7400");
    instrument.setConfiguredParts({1, 2, 5});
    qputenv("PARAMPORTER_COMM1", QByteArray::fromStdString(instrument.devicePath()));

    pp::ui::MainWindow w;
    w.session().setCommPortNumber(1);
    // The transfers below are recorded in a history of their own.
    QTemporaryDir historyFolder;
    auto* history = pp::ui::attachFeatures(
                        w, historyFolder.filePath(QStringLiteral("history.sqlite")).toStdString())
                        .history;
    // Questions the window asks while it is driven here are answered "Yes" unseen.
    w.window().setMessageHook([](const QString&, pp::Buttons buttons, const QString&) {
        return buttons == pp::Buttons::YesNo ? pp::Answer::Yes : pp::Answer::Ok;
    });
    shoot(&w, QStringLiteral("main-start"));

    auto* tabs = child<QTabWidget>(w, "SSTab1");
    auto* parts = child<QComboBox>(w, "cmbParts");
    auto* custCode = child<QLineEdit>(w, "txtCustCode");
    const auto systemUpload = [&] {
        tabs->setCurrentIndex(0);
        w.window().setStatus("");
        child<QPushButton>(w, "cmdSDUpload")->click();
        if (!waitFor([&] { return w.statusPanel(1)->text() == QLatin1String("SUCCESS"); }))
            fail("system upload did not succeed");
    };
    const auto partUpload = [&](int index) {
        tabs->setCurrentIndex(1);
        // Turning to the part tab may ask for the part list first.
        if (!waitFor([&] { return parts->count() > index && !w.session().busy(); }))
            fail("no part list");
        parts->setCurrentIndex(index);
        emit parts->activated(index);
        w.window().setStatus("");
        child<QPushButton>(w, "cmdPartUpload")->click();
        if (!waitFor([&] {
                return w.statusPanel(1)->text() == QLatin1String("SUCCESS") &&
                       !custCode->text().isEmpty();
            }))
            fail("part upload did not succeed");
    };

    systemUpload();
    shoot(&w, QStringLiteral("main-system"));
    partUpload(1);
    shoot(&w, QStringLiteral("main-part"));

    // Values changed since the upload: marked. A typed leak limit drags the gross limit along.
    {
        auto* leak = child<QLineEdit>(w, "txtLeakLimit");
        leak->setFocus();
        leak->setText(QStringLiteral("12.35"));
        emit leak->editingFinished();
        child<QScrollBar>(w, "scrFillTime")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        shoot(&w, QStringLiteral("main-part-marked"));
        // The same in a dark palette: the marker follows the palette's highlight colour.
        const QPalette light = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(55, 55, 58));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::ToolTipBase, QColor(55, 55, 58));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        shoot(&w, QStringLiteral("main-part-marked-dark"));
        QApplication::setPalette(light);
        w.document().undoAction()->trigger();
        w.document().undoAction()->trigger();
        settle();
    }

    // A long status text (a device path with its reason) in panel 1.
    w.window().setStatus("Could not open /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-"
                         "if00-port0: Permission denied");
    shoot(&w, QStringLiteral("main-long-status"));
    w.window().setStatus("SUCCESS");

    // Secondary windows.
    pp::ui::ModeWindow* mode = w.modeWindow();
    shoot(mode, QStringLiteral("mode-window"));
    mode->cmdReqMode_Click();
    waitFor([&] { return !w.session().busy(); });
    shoot(mode, QStringLiteral("mode-window-answered"));
    mode->hide();

    pp::ui::PortDialog* port = w.portDialog();
    shoot(port, QStringLiteral("port-dialog"));
    port->hide();

    auto* about = new pp::ui::AboutBox(&w);
    shoot(about, QStringLiteral("about-box"));
    delete about;

    pp::ui::FormPrinter* print = pp::ui::printDialogFor(&w, &w.window());
    print->setSheet(w.sheet());
    print->load();
    shoot(print, QStringLiteral("print-dialog"));
    print->hide();

    {
        // The instrument changed under the sheet on screen: its serial number and part 01.
        const pp::Sheet onScreen = w.sheet();
        instrument.setSystemField(7, "4711");
        systemUpload();
        partUpload(0);
        pp::ui::CompareDialog rows(pp::compareSheets(onScreen, w.sheet()),
                                   QStringLiteral("Compare With QX7400"),
                                   QStringLiteral("In QX7400"), &w);
        shoot(&rows, QStringLiteral("compare-rows"));
        pp::ui::CompareDialog none({}, QStringLiteral("Compare With File"),
                                   QStringLiteral("In file"), &w);
        shoot(&none, QStringLiteral("compare-none"));
        pp::ui::CompareDialog take(pp::compareSheets(onScreen, w.sheet()),
                                   QStringLiteral("Compare With QX7400"),
                                   QStringLiteral("In QX7400"), &w);
        take.offerTake([](const std::vector<pp::Difference>&) { return false; });
        take.tree()->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        shoot(&take, QStringLiteral("compare-take"));
    }

    {
        // The four uploads so far; the part upload before the instrument changed, with what
        // changed since the upload before it.
        history->historyAction()->trigger();
        pp::ui::HistoryDialog* dialog = history->dialog();
        dialog->resize(900, 600);
        shoot(dialog, QStringLiteral("history"));
        // The latest part upload approved, then the changed one seen against it.
        if (const auto first = dialog->model()->entryAt(0)) {
            std::string refusal;
            pp::history::LocalSource source(
                historyFolder.filePath(QStringLiteral("history.sqlite")).toStdString());
            const auto subject = source.ready() ? source.entry(first->id) : std::nullopt;
            if (subject)
                if (auto approval =
                        pp::history::approvalFrom(*subject, "approved", "first article", refusal))
                    history->tap().record(*approval);
        }
        // The instrument's keypad: another leak limit.
        instrument.setPartField(1, 11, "8.5");
        partUpload(0);
        dialog->reload();
        shoot(dialog, QStringLiteral("history-found"));
        dialog->showInstruments();
        shoot(dialog, QStringLiteral("history-instruments"));
        dialog->hide();
        pp::ui::ApproveDialog approve(QStringLiteral("Part 01 of serial 4711, uploaded "
                                                     "2026-12-08T14:03:07.412Z by anna on line-1"),
                                      &w);
        shoot(&approve, QStringLiteral("approve"));
        pp::ui::ReasonDialog reason({"New fixture", "Calibration", "Restore approved values"}, true,
                                    &w);
        shoot(&reason, QStringLiteral("reason"));
    }

    {
        QProgressDialog progress(QStringLiteral("Uploading part 05 (3 of 3)..."),
                                 QStringLiteral("Cancel"), 0, 3, &w);
        progress.setWindowTitle(QStringLiteral("ParamPorter"));
        progress.setValue(2);
        shoot(&progress, QStringLiteral("all-parts-progress"));
    }

    // Backup summaries: everything written; one failure and a cancel; nothing read.
    const std::string folder = "/home/operator/QX7400 Backups";
    const std::string caption = pp::ui::PartsBackup::summaryCaption().toStdString();
    pp::ui::BackupSummary full;
    full.written = {"a", "b", "c", "d"};
    shootMessage(QStringLiteral("backup-written"), pp::ui::backupSummaryText(full, folder),
                 pp::Buttons::Ok, caption, &w);
    pp::ui::BackupSummary partial;
    partial.written = {"a", "b"};
    partial.failed = {{"05", std::string(pp::text::NoResponse)}};
    partial.notRead = {"07", "12", "31"};
    partial.cancelled = true;
    shootMessage(QStringLiteral("backup-partial"), pp::ui::backupSummaryText(partial, folder),
                 pp::Buttons::Ok, caption, &w);
    pp::ui::BackupSummary none;
    none.failure = std::string(pp::text::CantOpenPort);
    shootMessage(QStringLiteral("backup-nothing"), pp::ui::backupSummaryText(none, folder),
                 pp::Buttons::Ok, caption, &w);

    // Every other message box, as QtWindow shows it.
    struct Message {
        const char* name;
        std::string text;
        pp::Buttons buttons = pp::Buttons::Ok;
        std::string caption = std::string(pp::AppTitle);
    };
    const Message messages[] = {
        {"cant-open-port", std::string(pp::text::CantOpenPort)},
        {"cant-open-port-mode", std::string(pp::text::CantOpenPortMode)},
        {"no-response", std::string(pp::text::NoResponse)},
        {"nak", std::string(pp::text::NakReceived)},
        {"write-failed", std::string(pp::text::WriteFailed)},
        {"connection-lost", std::string(pp::text::ConnectionLost)},
        {"check-mode", std::string(pp::text::CheckMode)},
        {"select-part", std::string(pp::text::SelectPartNumber)},
        {"enter-customer-code", std::string(pp::text::EnterCustomerCode)},
        {"test-in-progress", std::string(pp::text::TestInProgress)},
        {"error-reading-file", std::string(pp::ErrorReadingFile)},
        {"error-writing-file", std::string(pp::ErrorWritingFile)},
        {"error-writing-app-file", std::string(pp::ErrorWritingAppFile)},
        {"convert", std::string(pp::ConvertQuestion), pp::Buttons::YesNo,
         std::string(pp::ConvertCaption)},
        {"save-changes", "The parameters have been changed. Save them?",
         pp::Buttons::SaveDiscardCancel},
        {"save-changes-nowhere", "The parameters have been changed. Save them?",
         pp::Buttons::DiscardCancel},
        {"typed-out-of-range", "Leak Limit: 0 to 99.9"},
        {"drop-not-qx", "Only QX7400 parameter files (*.QX) can be opened."},
        {"keep-values", "Do you want to keep the current values of all parameters?",
         pp::Buttons::YesNo, "QX7400 Parameters"},
        {"no-printers", "No printers are available!"},
        {"select-printer", "Please select a printer!"},
        {"no-part-numbers", "No part numbers are listed. Query QX7400 for its part numbers first."},
        {"wait-transfer", "Please wait until the transfer with QX7400 has ended."},
        {"no-upload-recorded", "No upload of this QX7400 has been recorded."},
        {"another-instrument",
         "The QX7400 on COMM 2 is serial 5678; the values on screen came from serial 1234. "
         "Download them to serial 5678?",
         pp::Buttons::NoYes},
        {"part-not-uploaded",
         "Part 05 could not be uploaded: " + std::string(pp::text::NoResponse)},
    };
    for (const Message& m : messages)
        shootMessage(QString::fromLatin1(m.name), m.text, m.buttons, m.caption, &w);

    {
        // A URI with a password, refused under the help text.
        pp::ui::HistoryServerDialog server(&w);
        server.setUri(QStringLiteral("postgresql://line_pc:secret@plant-db/paramporter"));
        shoot(&server, QStringLiteral("history-server"));
        server.accept();
        settle();
        shoot(&server, QStringLiteral("history-server-refused"));
    }
    {
        // A small panel: the values scroll; the tabs, the transfer buttons and the status bar stay.
        pp::ui::MainWindow small;
        small.setMaximumSize(1024, 560);
        small.resize(1024, 560);
        shoot(&small, QStringLiteral("main-small-screen"));
    }

    pp::ui::UserGuide* guide = w.userGuide();
    shoot(guide, QStringLiteral("user-guide"));
    guide->hide();

    instrument.stop();
    return failures == 0 ? 0 : 1;
}
