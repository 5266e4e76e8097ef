#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

// Answers the modal windows a command opens, in order, from inside their own event loop.
// A modal met with no answer left is closed, so a test never hangs on a stray dialog; the
// captions of all modals met are kept for the checks.
class CModalAnswerer : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    CModalAnswerer() {
        connect(&m_timer, &QTimer::timeout, this, &CModalAnswerer::OnTick);
        m_timer.start(5);
    }

    void Queue(Answer answer) { m_answers.push_back(std::move(answer)); }
    // The next box is a message box: its text goes to strShown, and OK closes it.
    void QueueOk(QString& strShown) {
        Queue([&strShown](QWidget* pBox) {
            strShown = static_cast<QMessageBox*>(pBox)->text();
            static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
        });
    }
    const QStringList& Seen() const { return m_seen; }
    bool AllAnswered() const { return m_answers.empty(); }

private:
    void OnTick() {
        QWidget* pModal = QApplication::activeModalWidget();
        if (pModal == nullptr || pModal == m_pLast)
            return;
        m_pLast = pModal;
        m_seen.append(pModal->windowTitle());
        if (m_answers.empty()) {
            if (auto* pDialog = qobject_cast<QDialog*>(pModal))
                pDialog->reject();
            else
                pModal->close();
            return;
        }
        const Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(pModal);
    }

    QTimer m_timer;
    std::deque<Answer> m_answers;
    QPointer<QWidget> m_pLast;
    QStringList m_seen;
};
