<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Dank dem Club hätte ich sparen können</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>Meine Ersparnisse dank dem Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Gesamtpreis (öffentlich)</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Gesamtpreis Club</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Zu zahlender Betrag</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Sonntag</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Montag</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Dienstag</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Mittwoch</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Donnerstag</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Freitag</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Samstag</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>Januar</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>Februar</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>März</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>April</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Juin</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Juillet</source>
        <translation>Juli</translation>
    </message>
    <message>
        <source>Août</source>
        <translation>August</translation>
    </message>
    <message>
        <source>Septembre</source>
        <translation>September</translation>
    </message>
    <message>
        <source>Octobre</source>
        <translation>Oktober</translation>
    </message>
    <message>
        <source>Novembre</source>
        <translation>November</translation>
    </message>
    <message>
        <source>Décembre</source>
        <translation>Dezember</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>Réseau:</source>
        <translation>Netzwerk:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>Das Netzwerk ist verborgen</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>WLAN-Netzwerk:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Name des WLAN-Netzwerks (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>WLAN-Passwort</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Drehung:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>Automatische IP</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Maske:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Subnetzmaske eingeben</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Gateway eingeben</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>DNS eingeben</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Tonausgang:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Touchscreen:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Neu starten</translation>
    </message>
</context>
<context>
    <name>NetworkBackend</name>
    <message>
        <source>Automatique</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>90° horaire</source>
        <translation>90° im Uhrzeigersinn</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° gegen den Uhrzeigersinn</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Ungültiger WLAN-Name</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Ungültiges WLAN-Passwort: 8 bis 63 Zeichen oder 64 Hexadezimalziffern</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Ungültige IP-Adresse:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Wird gespeichert...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Test läuft...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Messung läuft...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Maske:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>DNS-Server:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Name (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Netzwerkliste:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Bildschirmdrehung:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Feste Auflösung (BreitexHöhe) (Pixel):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Tonausgang:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Touchscreen:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Verbindung mit dem WLAN wird hergestellt... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Problem bei der WLAN-Verbindung </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>WLAN-Verbindung hergestellt </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Konfiguration gespeichert.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Speichern der Konfiguration fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Kopplungscode:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Datenrate</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Caméra</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <source>CEC</source>
        <translation>CEC</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Code eingeben</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>Der Server antwortet nicht</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>Möchten Sie beenden?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Non</source>
        <translation>Nein</translation>
    </message>
</context>
<context>
    <name>Usine</name>
    <message>
        <source>Entrer le nom du Compte</source>
        <translation>Kontoname eingeben</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Seriennummer eingeben</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Serveradresse eingeben</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>WebSocket-Adresse eingeben</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>IP-Adresse der Kamera eingeben</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Nummer der Fernbedienung eingeben</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Konto:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Fernbedienung:</translation>
    </message>
    <message>
        <source>Serveur:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>Websocket:</source>
        <translation>WebSocket:</translation>
    </message>
    <message>
        <source>Marque:</source>
        <translation>Marke:</translation>
    </message>
    <message>
        <source>Modèle:</source>
        <translation>Modell:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Pfad:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Code:</translation>
    </message>
    <message>
        <source>Système:</source>
        <translation>System:</translation>
    </message>
    <message>
        <source>Produit:</source>
        <translation>Produkt:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Produktversion:</translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation>Kernel:</translation>
    </message>
    <message>
        <source>Caméra:</source>
        <translation>Kamera:</translation>
    </message>
    <message>
        <source>Langue:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>VirtualKeyboardDialog</name>
    <message>
        <source>Saisie</source>
        <translation>Eingabe</translation>
    </message>
</context>
</TS>
