#include "app/main_frame.h"
#include "app/progress_dlg.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "app/zentap_form.h"
#include "demo_window.h"
#include "x11_session.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Counts the times a window was drawn on screen.
class CExposeCount : public QObject {
public:
    explicit CExposeCount(QWidget& window) { window.installEventFilter(this); }
    int Count() const { return m_nCount; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Show)
            ++m_nCount;
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    int m_nCount = 0;
};
} // namespace

// Under a real window manager: another application keeps the keyboard while the window
// shows its progress and runs rounds.
class TestFocusX11 : public QObject {
    Q_OBJECT
public:
    explicit TestFocusX11(const CX11Session& session) : m_session(session) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void progressLeavesFocusWithOtherClient();
    void roundsLeaveFocusWithOtherClient_data();
    void roundsLeaveFocusWithOtherClient();

private:
    // Opens a window of another X client and gives it the keyboard; its window id.
    QString FocusOtherClient();
    static QString ActiveWindow();

    const CX11Session& m_session;
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
    std::unique_ptr<QProcess> m_pOther;
};

void TestFocusX11::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    if (!m_session.IsUp())
        QSKIP(qPrintable(QStringLiteral("no X session with a window manager: ") +
                         m_session.WhyNot()));
}

void TestFocusX11::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    QVERIFY(m_pApp->InitInstance({QStringLiteral("--demo")}));
    QVERIFY(QTest::qWaitForWindowExposed(m_pApp->GetMainFrame()));
}

void TestFocusX11::cleanup() {
    if (m_pOther) {
        m_pOther->kill();
        m_pOther->waitForFinished(5000);
        m_pOther.reset();
    }
    m_pApp.reset();
    m_pDir.reset();
}

QString TestFocusX11::ActiveWindow() {
    return CX11Session::Run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

QString TestFocusX11::FocusOtherClient() {
    // A title of its own each time, so a window of an earlier case still closing never answers.
    static int s_nClient = 0;
    const QString strTitle = QStringLiteral("zentap-focus-other-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++s_nClient);
    m_pOther = std::make_unique<QProcess>();
    m_pOther->start(QStringLiteral("xmessage"),
                    {QStringLiteral("-title"), strTitle, QStringLiteral("another application")});
    // Searched again until it shows: xdotool's search gives up on a window that vanishes
    // under it, as ours do while the tests open and close them.
    QString strWindow;
    const QDeadlineTimer deadline(30000);
    while (strWindow.isEmpty() && !deadline.hasExpired()) {
        strWindow = CX11Session::Run(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--name"), strTitle})
                        .section(QLatin1Char('\n'), 0, 0);
        if (strWindow.isEmpty())
            QTest::qWait(50);
    }
    CX11Session::Run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), strWindow});
    return strWindow;
}

void TestFocusX11::progressLeavesFocusWithOtherClient() {
    CMainFrame& frame = *m_pApp->GetMainFrame();
    const QString strOther = FocusOtherClient();
    QVERIFY(!strOther.isEmpty());
    QCOMPARE(ActiveWindow(), strOther);
    // The window manager has told us we lost the keyboard.
    QTRY_VERIFY(QGuiApplication::focusWindow() == nullptr);

    CProgressDlg& progress = frame.GetForm().ProgressDlg();
    frame.GetHost().ShowProgress(true);
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    // Mapped and drawn by now: a manager that were to focus it has done so.
    QCOMPARE(ActiveWindow(), strOther);
    QVERIFY(QGuiApplication::focusWindow() == nullptr);
    frame.GetHost().ShowProgress(false);
}

void TestFocusX11::roundsLeaveFocusWithOtherClient_data() {
    QTest::addColumn<int>("nMiB");
    QTest::newRow("1 MiB") << 1;
    QTest::newRow("64 MiB") << 64;
}

void TestFocusX11::roundsLeaveFocusWithOtherClient() {
    QFETCH(int, nMiB);
    CMainFrame& frame = *m_pApp->GetMainFrame();
    const QString strFile = m_pDir->filePath(QStringLiteral("payload.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(nMiB) << 20));
    file.close();
    ConnectDemoTcp(frame);
    DropFile(frame, strFile);

    const QString strOther = FocusOtherClient();
    QVERIFY(!strOther.isEmpty());
    QCOMPARE(ActiveWindow(), strOther);
    QTRY_VERIFY(QGuiApplication::focusWindow() == nullptr);
    CExposeCount exposed(frame.GetForm().ProgressDlg());
    QSignalSpy rounds(&frame.GetView(), &CZentapView::RoundFinished);
    frame.GetCommandAction(ID_TCP_FILE_TEST)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), 1, 30000);
    QCOMPARE(rounds.first().at(0).value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
    QVERIFY(exposed.Count() > 0);
    QCOMPARE(ActiveWindow(), strOther);
    QVERIFY(QGuiApplication::focusWindow() == nullptr);
}

int main(int argc, char** argv) {
    // The display must be there before Qt picks its platform.
    const CX11Session session;
    QApplication app(argc, argv);
    TestFocusX11 test(session);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_focus_x11.moc"
