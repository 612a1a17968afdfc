#pragma once

// What a test's own process writes to standard error (file descriptor 2) and through Qt's message
// handler while the object lives: the log lines a test checks (a failure said once, nothing secret).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace TestSupport {

class ErrorOutputCapture {
public:
    ErrorOutputCapture()
    {
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        if (pipe(m_pipe) == 0) {
            fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
            dup2(m_pipe[1], STDERR_FILENO);
        }
        s_messages = &m_messages;
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_messages->append(text); });
    }
    ~ErrorOutputCapture() { restore(); }

    QString text()
    {
        restore();
        return m_messages.join('\n') + QString::fromUtf8(m_written);
    }

private:
    void restore()
    {
        if (m_saved < 0) {
            return;
        }
        qInstallMessageHandler(m_previous);
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
        close(m_pipe[1]);
        char chunk[4096];
        ssize_t count;
        while ((count = read(m_pipe[0], chunk, sizeof chunk)) > 0) {
            m_written.append(chunk, count);
        }
        close(m_pipe[0]);
    }

    static inline QStringList* s_messages = nullptr;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
    QByteArray m_written;
};

} // namespace TestSupport
