<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Thanks to the Club, I could have saved</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>My savings thanks to the Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Total public price</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Total Club price</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Total to pay</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>January</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>February</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>March</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>April</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>May</translation>
    </message>
    <message>
        <source>Juin</source>
        <translation>June</translation>
    </message>
    <message>
        <source>Juillet</source>
        <translation>July</translation>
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
        <translation>October</translation>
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
        <translation>Network:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>The network is hidden</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>Wi-Fi network:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Wi-Fi network name (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>Wi-Fi password</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotation:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>Automatic IP</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Mask:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Enter the subnet mask</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Enter the gateway</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>Enter the DNS server</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Sound output:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Touch:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Restart</translation>
    </message>
</context>
<context>
    <name>NetworkBackend</name>
    <message>
        <source>Automatique</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>90° horaire</source>
        <translation>90° clockwise</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° anticlockwise</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Invalid Wi-Fi network name</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Invalid Wi-Fi password: 8 to 63 characters or 64 hexadecimal digits</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Invalid IP address:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Testing...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Measuring...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Mask:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>DNS server:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Name (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Network list:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Screen rotation:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Fixed resolution (WidthxHeight) (pixels):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Sound output:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Touch:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Connecting to Wi-Fi... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Wi-Fi connection problem </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>Wi-Fi connection successful </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Configuration saved.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Saving the configuration failed</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Pairing code:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>IP address</translation>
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
        <translation>Enter the password</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Enter the code</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>The server does not answer</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>Do you want to quit?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Non</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>Usine</name>
    <message>
        <source>Entrer le nom du Compte</source>
        <translation>Enter the account name</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Enter the serial number</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Enter the server address</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>Enter the WebSocket address</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>Enter the camera&apos;s IP address</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Enter the remote control number</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Remote control:</translation>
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
        <translation>Brand:</translation>
    </message>
    <message>
        <source>Modèle:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Path:</translation>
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
        <translation>Product:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Product version:</translation>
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
        <translation>Language:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Enter the password</translation>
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
        <translation>Input</translation>
    </message>
</context>
</TS>
