<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Dankzij de Club had ik kunnen besparen</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>Mijn besparingen dankzij de Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Totaal publieksprijs</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Totaal clubprijs</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Te betalen totaal</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Zondag</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Maandag</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Dinsdag</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Woensdag</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Donderdag</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Vrijdag</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Zaterdag</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>Januari</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>Februari</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>Maart</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>April</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>Mei</translation>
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
        <translation>Augustus</translation>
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
        <translation>December</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>Réseau:</source>
        <translation>Netwerk:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>Het netwerk is verborgen</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>Wifi-netwerk:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Naam van het wifi-netwerk (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>Wifi-wachtwoord</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotatie:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>Automatisch IP</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>IP-adres:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>IP-adres</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Masker:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Voer het subnetmasker in</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Voer de gateway in</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>Voer de DNS in</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Geluidsuitgang:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Aanraakscherm:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Opnieuw opstarten</translation>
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
        <translation>90° met de klok mee</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° tegen de klok in</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Ongeldige wifi-netwerknaam</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Ongeldig wifi-wachtwoord: 8 tot 63 tekens of 64 hexadecimale cijfers</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Ongeldig IP-adres:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Bezig met opslaan...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Test bezig...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Meting bezig...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>IP-adres:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Masker:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>DNS-server:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Naam (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Netwerklijst:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Schermrotatie:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Vaste resolutie (BreedtexHoogte) (pixels):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Geluidsuitgang:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Aanraakscherm:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Verbinden met wifi... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Probleem met de wifi-verbinding </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>Wifi-verbinding gelukt </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Configuratie opgeslagen.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Opslaan van de configuratie mislukt</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Koppelcode:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Resolutie</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Snelheid</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Stand-by</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>IP-adres</translation>
    </message>
    <message>
        <source>Caméra</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>CEC</source>
        <translation>CEC</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Voer het wachtwoord in</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Voer de code in</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>De server reageert niet</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>Wilt u afsluiten?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Non</source>
        <translation>Nee</translation>
    </message>
</context>
<context>
    <name>Usine</name>
    <message>
        <source>Entrer le nom du Compte</source>
        <translation>Voer de accountnaam in</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Voer het serienummer in</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Voer het serveradres in</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>Voer het WebSocket-adres in</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>Voer het IP-adres van de camera in</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Voer het nummer van de afstandsbediening in</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Serienummer:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Afstandsbediening:</translation>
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
        <translation>Merk:</translation>
    </message>
    <message>
        <source>Modèle:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Versie:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Pad:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Code:</translation>
    </message>
    <message>
        <source>Système:</source>
        <translation>Systeem:</translation>
    </message>
    <message>
        <source>Produit:</source>
        <translation>Product:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Productversie:</translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation>Kernel:</translation>
    </message>
    <message>
        <source>Caméra:</source>
        <translation>Camera:</translation>
    </message>
    <message>
        <source>Langue:</source>
        <translation>Taal:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Voer het wachtwoord in</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informatie</translation>
    </message>
</context>
<context>
    <name>VirtualKeyboardDialog</name>
    <message>
        <source>Saisie</source>
        <translation>Invoer</translation>
    </message>
</context>
</TS>
