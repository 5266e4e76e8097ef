#pragma once

#include "app/command_table.h"
#include "app/latency_command.h"
#include "app/main_frame.h"
#include "engine/zentap_view.h"
#include "modal_answerer.h"
#include "view/resource.h"
#include "view_test_seam.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

// Steps a user takes in the demo window before a test: connect to its echo device, drop a file.

// Connects over TCP, taking what the peer dialog proposes and closing the "Connected" box.
inline void ConnectDemoTcp(CMainFrame& frame) {
    CModalAnswerer answerer;
    answerer.Queue([](QWidget* pDialog) {
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    answerer.Queue(
        [](QWidget* pBox) { static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click(); });
    frame.GetCommandAction(ID_TCP_CONNECT)->trigger();
    QTRY_VERIFY(answerer.AllAnswered());
    QTRY_VERIFY(Seam(frame.GetView()).m_bConnected);
}

inline void DropFile(CMainFrame& frame, const QString& strPath, QWidget* pOnto = nullptr) {
    QWidget& onto = pOnto ? *pOnto : frame;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(strPath)});
    const QPoint at = onto.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&onto, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&onto, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&onto, &drop);
    QVERIFY(drop.isAccepted());
}

// Runs a latency test of nCount requests sent back to back, the other parameters as the
// dialog proposes them; true once it has finished.
inline bool RunLatencyTest(CMainFrame& frame, int nCount) {
    CModalAnswerer answerer;
    answerer.Queue([nCount](QWidget* pDialog) {
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LATENCY_COUNT"))->setValue(nCount);
        pDialog->findChild<QDoubleSpinBox*>(QStringLiteral("IDC_LATENCY_INTERVAL"))->setValue(0);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    QSignalSpy finished(&frame.GetLatency(), &CLatencyCommand::Finished);
    frame.GetCommandAction(ID_LATENCY_TEST)->trigger();
    return finished.wait(20000);
}

// A test file of nBytes at strPath; an empty path when it cannot be written.
inline QString WritePayloadFile(const QString& strPath, int nBytes) {
    QByteArray payload(nBytes, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size())
        return QString();
    return strPath;
}
