#pragma once

// The main program's GUI thread seen from outside: a maintenance "G" asked
// on port 1234 every 20 ms (the service program asks it every 50); the longest
// round trip is the longest the screen was held. A question still waiting
// counts for as long as it waits. Watching the program's process, it also
// keeps the most CPU time its GUI thread ran while one question waited: the
// part of a stall that is the program's own work, which no load stretches
// (asked this often, a stall's work falls almost whole inside one round trip).

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include "threadcpu.h"

#include <algorithm>

class GuiRoundTrip
{
public:
    explicit GuiRoundTrip(quint16 port = 1234)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_buffer += m_socket.readAll();
            // One answer a line.
            while (m_buffer.contains('\n')) {
                m_buffer.remove(0, m_buffer.indexOf('\n') + 1);
                if (m_asked.isValid()) {
                    m_longest = std::max(m_longest, m_asked.elapsed());
                    m_longestCpu = std::max(m_longestCpu, m_cpu.ms());
                    ++m_answers;
                    m_asked.invalidate();
                }
            }
        });
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return;
            if (m_asked.isValid()) {
                m_longest = std::max(m_longest, m_asked.elapsed());
                return;
            }
            m_cpu.start();
            m_socket.write(frame());
            m_asked.start();
        });
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool start(int timeoutMs = 10000)
    {
        if (!m_socket.waitForConnected(timeoutMs))
            return false;
        m_ticker.start(20);
        return true;
    }
    // The program whose GUI thread's CPU time is kept (its process id).
    void watch(qint64 pid) { m_cpu.watch(pid); }
    // Starts a new measure.
    void reset()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_answers = 0;
    }
    qint64 longest() const { return m_asked.isValid() ? std::max(m_longest, m_asked.elapsed()) : m_longest; }
    // The most CPU time the watched GUI thread ran during one round trip, in ms.
    qint64 longestCpu() const { return m_asked.isValid() ? std::max(m_longestCpu, m_cpu.ms()) : m_longestCpu; }
    int answers() const { return m_answers; }

private:
    // STX, "G", "00", checksum, ETX, LF: an empty identity question.
    static QByteArray frame()
    {
        QByteArray head("\x02G00");
        int sum = 0;
        for (char c : head)
            sum += quint8(c);
        head += QByteArray::number((256 - sum % 256) % 256, 16).toUpper().rightJustified(2, '0');
        return head + "\x03\n";
    }

    QTcpSocket m_socket;
    QTimer m_ticker;
    QElapsedTimer m_asked;
    QByteArray m_buffer;
    TestSupport::ThreadCpuSpan m_cpu;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
    int m_answers = 0;
};
