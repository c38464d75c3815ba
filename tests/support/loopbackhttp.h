#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

class QThread;
class LoopbackHttpCore;

// A small HTTP/1.1 server on 127.0.0.1 for tests, running in a thread of its
// own (so a test may block its main thread while the server goes on). Each
// path answers as its route says: a fixed or generated body, with or without
// Content-Length, a body cut short by a stall or a close, or no answer at
// all. Requests in absolute form ("GET http://host/path") are answered by
// their path too, so the same server stands in for an HTTP proxy and records
// what reached it. Optionally speaks TLS with a given certificate.
class LoopbackHttp
{
public:
    struct Route
    {
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // When >= 0: the body is this many bytes of pattern() instead.
        qint64 generatedSize = -1;
        // Without it the body ends when the server closes the connection.
        bool announceLength = true;
        // When >= 0: the Content-Length sent, whatever the body's size.
        qint64 announcedLength = -1;
        // When >= 0: only this many body bytes are sent; then the server
        // stalls (keeps the connection open, silent) or closes it.
        qint64 stopAfter = -1;
        bool closeAfterStop = false;
        // When > 0 (generated bodies only): the body goes out in pieces of
        // this many bytes, one every trickleIntervalMs.
        qint64 trickleBytes = 0;
        int trickleIntervalMs = 0;
        // The body goes out in chunked transfer encoding (no Content-Length).
        bool chunked = false;
        // The generated body never ends (with chunked or without a length).
        bool endless = false;
        // Reads the request and never answers.
        bool neverAnswer = false;
        // When >= 0 (fixed bodies only): the body goes out in two writes,
        // its first splitAt bytes, then the rest after splitDelayMs.
        qint64 splitAt = -1;
        int splitDelayMs = 0;
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // as on the request line
        QByteArray path;   // without scheme, authority and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // PEM files of the server's certificate and key; empty for plain HTTP.
    struct Tls
    {
        QString certificateFile;
        QString keyFile;
    };

    explicit LoopbackHttp(const Tls &tls = Tls());
    // Listens on a fixed port of 127.0.0.1 (port() is 0 when it is taken).
    explicit LoopbackHttp(quint16 fixedPort, const Tls &tls = Tls());
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp &) = delete;
    LoopbackHttp &operator=(const LoopbackHttp &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" (or https), without trailing "/".
    QString baseUrl() const;

    // Answers requests whose path is exactly `path`; others get 404.
    void setRoute(const QByteArray &path, const Route &route);
    QList<Request> requests() const;
    int connectionCount() const;

    // A fixed answer with the usual reason phrase of `status`; with
    // splitAt >= 0 it goes out in two writes, splitDelayMs apart.
    static Route answer(const QByteArray &body, int status = 200, qint64 splitAt = -1,
                        int splitDelayMs = 150);

    // The generated body's bytes from `offset`: deterministic, not periodic
    // over short spans, cheap to serve in bulk.
    static QByteArray pattern(qint64 offset, qint64 size);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    QThread *m_thread;
    LoopbackHttpCore *m_core;
    quint16 m_port = 0;
    bool m_tls = false;
};
