#pragma once

// Shared by the sources of NetworkBackend only.

#include <QString>

namespace NetworkPrivate {

inline const QString kNetworkFile = QStringLiteral("DATA/NETWORK.txt");
inline const QString kScreenFile = QStringLiteral("DATA/SCREEN.txt");
inline const QString kIpMode = QStringLiteral("IP_MODE");
inline const QString kAddress = QStringLiteral("ADRESS_IP");
inline const QString kMask = QStringLiteral("ADRESS_MASK");
inline const QString kGateway = QStringLiteral("ADRESS_GATEWAY");
inline const QString kDns = QStringLiteral("ADRESS_DNS");
inline const QString kSsid = QStringLiteral("#011#");
inline const QString kPassword = QStringLiteral("#012#");
inline const QString kHidden = QStringLiteral("SSIDCACHE");
inline const QString kRotation = QStringLiteral("#300#");
inline const QString kTouchId = QStringLiteral("#302#");
inline const QString kSound = QStringLiteral("#400#");
inline const QString kWidth = QStringLiteral("#LARGEUR#");
inline const QString kHeight = QStringLiteral("#HAUTEUR#");

QString board();
bool isRaspberry(const QString &board);
bool isX11Raspberry(const QString &board);
// The box's home folder ("/home/KELVO", or the data root of a test).
QString kelvoHome();
bool isDigits(const QString &text);
bool readIndex(const QString &value, int *index);

// What wpa_supplicant takes: an SSID of at most 32 bytes, a password empty,
// 8 to 63 bytes or 64 hexadecimal digits; neither with a control character.
bool wifiNameAccepted(const QString &ssid);
bool wifiPasswordAccepted(const QString &password);
bool isDottedIpv4(const QString &text);
bool isRawPsk(const QString &password);

} // namespace NetworkPrivate
