/*
 * Exposes stored settings and platform data to a page as properties backed by cached members.
 * Apart from the language, the properties have no setter: the page sends edits through the update
 * slots and learns of new values from the notify signals. loadParameters fills the cache and the
 * comparison copies, and saveConfiguration later works from the difference, so the load must come
 * first.
 */
#pragma once

#include "paramstore.h"

#include <QObject>
#include <QString>

// Only a pointer is held here, so the full type is needed in the source file alone.
class QTranslator;

// Back end of the factory settings page: the box's identity and platform
// data, and, each behind an access code checked by the page, the account,
// serial number, server addresses, camera address, remote-control mode,
// factory reset and interface language. Validating writes what changed and
// reboots the box three seconds later.
class UsineBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString accountValue READ accountValue NOTIFY accountValueChanged)
    Q_PROPERTY(QString serialValue READ serialValue NOTIFY serialValueChanged)
    Q_PROPERTY(QString serveurValue READ serveurValue NOTIFY serveurValueChanged)
    Q_PROPERTY(QString webSocketValue READ webSocketValue NOTIFY webSocketValueChanged)
    Q_PROPERTY(QString ipCameraValue READ ipCameraValue NOTIFY ipCameraValueChanged)
    Q_PROPERTY(QString synchValue READ synchValue NOTIFY synchValueChanged)
    Q_PROPERTY(QString marqueValue READ marqueValue NOTIFY marqueValueChanged)
    Q_PROPERTY(QString modeleValue READ modeleValue NOTIFY modeleValueChanged)
    Q_PROPERTY(QString versionValue READ versionValue NOTIFY versionValueChanged)
    Q_PROPERTY(QString cheminValue READ cheminValue NOTIFY cheminValueChanged)
    Q_PROPERTY(QString codeValue READ codeValue NOTIFY codeValueChanged)
    Q_PROPERTY(QString systemValue READ systemValue NOTIFY systemValueChanged)
    Q_PROPERTY(QString produitValue READ produitValue NOTIFY produitValueChanged)
    Q_PROPERTY(QString versionProduitValue READ versionProduitValue NOTIFY versionProduitValueChanged)
    Q_PROPERTY(QString kernelValue READ kernelValue NOTIFY kernelValueChanged)
    Q_PROPERTY(QString resetButtonText READ resetButtonText NOTIFY resetButtonTextChanged)
    Q_PROPERTY(bool serveurVisible READ serveurVisible NOTIFY serveurVisibleChanged)
    Q_PROPERTY(bool webSocketVisible READ webSocketVisible NOTIFY webSocketVisibleChanged)
    Q_PROPERTY(int pageWidth READ pageWidth NOTIFY pageSizeChanged)
    Q_PROPERTY(int pageHeight READ pageHeight NOTIFY pageSizeChanged)
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY currentLanguageChanged)

public:
    explicit UsineBackend(QObject *parent = nullptr);
    ~UsineBackend() override;

    // The getters return cached members and read no file, so bindings may evaluate them as often
    // as they like.
    QString accountValue() const { return m_accountValue; }
    QString serialValue() const { return m_serialValue; }
    QString serveurValue() const { return m_serveurValue; }
    QString webSocketValue() const { return m_webSocketValue; }
    QString ipCameraValue() const { return m_ipCameraValue; }
    QString synchValue() const { return m_synchValue; }
    QString marqueValue() const { return m_marqueValue; }
    QString modeleValue() const { return m_modeleValue; }
    QString versionValue() const { return m_versionValue; }
    QString cheminValue() const { return m_cheminValue; }
    QString codeValue() const { return m_codeValue; }
    QString systemValue() const { return m_systemValue; }
    QString produitValue() const { return m_produitValue; }
    QString versionProduitValue() const { return m_versionProduitValue; }
    QString kernelValue() const { return m_kernelValue; }
    QString resetButtonText() const { return m_resetButtonText; }
    // False once a load has found no stored address for the row.
    bool serveurVisible() const { return m_serveurVisible; }
    bool webSocketVisible() const { return m_webSocketVisible; }
    int pageWidth() const { return m_pageWidth; }
    int pageHeight() const { return m_pageHeight; }
    QString currentLanguage() const { return m_currentLanguage; }
    // The one property setter. Its effect is immediate, unlike the update slots: the translation
    // is installed and stored during the call.
    void setCurrentLanguage(const QString &code);

    // Three-letter store code of a two-letter page code ("FRA" for others),
    // and the reverse ("fr" for others).
    static QString languageStoreCode(const QString &pageCode);
    static QString languagePageCode(const QString &storeCode);

public slots:
    // Call it each time the page is shown: it rereads the stores and drops a reset that was armed
    // but not validated.
    void loadParameters();
    // Requires an earlier loadParameters, whose copies decide what counts as changed.
    void saveConfiguration();
    void resize(int width, int height);
    // The access-code slots for account, serial number, servers and camera only log whether the
    // code matched; none of them unlocks or changes a value here.
    void onAccountButtonClicked(const QString &password);
    void onSerialButtonClicked(const QString &password);
    void onServeurButtonClicked(const QString &password);
    void onWebSocketButtonClicked(const QString &password);
    void onIpCameraButtonClicked(const QString &password);
    // The exception among the code slots: a correct code changes state, by arming the reset.
    void onResetButtonClicked(const QString &password);
    void onSynchButtonClicked();
    void onCancelButtonClicked();
    // The update slots accept any text as it is; an empty server address is filtered out only when
    // saving.
    void updateAccountValue(const QString &value);
    void updateSerialValue(const QString &value);
    void updateServeurValue(const QString &value);
    void updateWebSocketValue(const QString &value);
    void updateIpCameraValue(const QString &value);
    void updateSynchValue(const QString &value);

signals:
    void accountValueChanged();
    void serialValueChanged();
    void serveurValueChanged();
    void webSocketValueChanged();
    void ipCameraValueChanged();
    void synchValueChanged();
    void marqueValueChanged();
    void modeleValueChanged();
    void versionValueChanged();
    void cheminValueChanged();
    void codeValueChanged();
    void systemValueChanged();
    void produitValueChanged();
    void versionProduitValueChanged();
    void kernelValueChanged();
    void resetButtonTextChanged();
    void serveurVisibleChanged();
    void webSocketVisibleChanged();
    // Shared by width and height, which resize changes together.
    void pageSizeChanged();
    // Emitted on cancel, on a validation without changes and on a successful save, but not after a
    // failed one.
    void closeRequested();
    // The type is 1 for a failed save and 0 for a successful one.
    void showMessage(QString message, int type);
    void currentLanguageChanged();

private:
    // Runs from the timer that a successful save starts.
    void rebootBox();

    QString m_accountValue;
    QString m_serialValue;
    // Goes from the build's default to the stored address, or to the word "NULL" when the key is
    // missing; the save skips that word.
    QString m_serveurValue;
    QString m_webSocketValue;
    // Stays in place when there is no camera file to read.
    QString m_ipCameraValue = QStringLiteral("127.0.0.1");
    // Also the value a load chooses when the store has no remote-control key.
    QString m_synchValue = QStringLiteral("0");
    QString m_marqueValue;
    QString m_modeleValue;
    QString m_versionValue;
    QString m_cheminValue;
    QString m_codeValue;
    QString m_systemValue;
    QString m_produitValue;
    QString m_versionProduitValue;
    QString m_kernelValue;
    // Doubles as the reset state: saveConfiguration detects an armed reset by comparing this
    // caption with m_loadedReset.
    QString m_resetButtonText = QStringLiteral("RESET");
    bool m_serveurVisible = true;
    bool m_webSocketVisible = true;
    int m_pageWidth = 800;
    int m_pageHeight = 600;
    QString m_currentLanguage = QStringLiteral("fr");

    // What loadParameters read, compared by saveConfiguration.
    QString m_loadedAccount;
    QString m_loadedSerial;
    // Still empty if no load has found an address, so a first real address always differs from it
    // and is written.
    QString m_loadedServeur;
    QString m_loadedWebSocket;
    QString m_loadedIpCamera;
    QString m_loadedSynch;
    // The idle caption after a load; being empty before one, it would make an unarmed reset look
    // armed.
    QString m_loadedReset;

    // Two separate stores: one holds the account, serial number and agency code, the other the
    // server addresses, remote-control mode and language.
    ParamStore m_boxStore;
    ParamStore m_makerStore;
    // Created in the constructor as a child of this object and reused for each language change.
    QTranslator *m_translator = nullptr;
};
