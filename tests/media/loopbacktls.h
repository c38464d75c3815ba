#pragma once

// A certificate for the loopback HTTPS servers of the widget tests, made by
// openssl once per test run, and trusted by every request that keeps the
// default TLS configuration.

#include "testsupport.h"

#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

class LoopbackTls
{
public:
    // Makes the certificate; false (with the reason in `error`) when openssl fails.
    bool make(QString *error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        if (QFileInfo::exists(certificate()))
            return true;
        const auto made = TestSupport::run(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out",
             certificate(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
        if (made.exitCode != 0) {
            *error = QString::fromLocal8Bit(made.err);
            return false;
        }
        return true;
    }

    QString certificate() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString key() const { return m_dir.filePath(QStringLiteral("key.pem")); }

    // Adds the certificate to (or, with false, restores) the default TLS
    // configuration of this process.
    void trust(bool on)
    {
        if (!m_saved) {
            m_default = QSslConfiguration::defaultConfiguration();
            m_saved = true;
        }
        QSslConfiguration config = m_default;
        if (on)
            config.addCaCertificates(QSslCertificate::fromPath(certificate()));
        QSslConfiguration::setDefaultConfiguration(config);
    }

private:
    QTemporaryDir m_dir;
    QSslConfiguration m_default;
    bool m_saved = false;
};
