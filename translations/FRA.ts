<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Grâce au Club, j’aurais pu économiser</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>Mes économies grâce au Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Total Prix Public</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Total Prix Club</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Total à payer</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Dimanche</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Lundi</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Mardi</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Mercredi</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Jeudi</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Vendredi</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Samedi</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>Janvier</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>Février</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>Mars</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>Avril</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Juin</source>
        <translation>Juin</translation>
    </message>
    <message>
        <source>Juillet</source>
        <translation>Juillet</translation>
    </message>
    <message>
        <source>Août</source>
        <translation>Août</translation>
    </message>
    <message>
        <source>Septembre</source>
        <translation>Septembre</translation>
    </message>
    <message>
        <source>Octobre</source>
        <translation>Octobre</translation>
    </message>
    <message>
        <source>Novembre</source>
        <translation>Novembre</translation>
    </message>
    <message>
        <source>Décembre</source>
        <translation>Décembre</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>Réseau:</source>
        <translation>Réseau:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>Le réseau est caché</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>Réseau Wi-Fi:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Nom du réseau wifi (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Mot de passe:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>Mot de passe WiFi</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotation:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>IP Automatique</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Adresse IP:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Adresse IP</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Masque:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Entrer le masque de sous-réseau</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Passerelle:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Entrez la passerelle</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>Dns:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>Entrez le DNS</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Sortie son:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Tactile:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Redémarrer</translation>
    </message>
</context>
<context>
    <name>NetworkBackend</name>
    <message>
        <source>Automatique</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>90° horaire</source>
        <translation>90° horaire</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° AntiHoraire</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Nom de réseau WiFi invalide</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Adresse IP invalide:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Sauvegarde en cours...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Test en cours...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Mesure en cours...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Adresse IP:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Masque:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Passerelle:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>Serveur DNS:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Nom (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Mot de passe:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Liste réseaux:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Rotation de l&apos;écran:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Résolution fixe (LargeurxHauteur) (pixels):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Sortie son:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Tactile:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Connexion au wifi en cours... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Problème de connexion au wifi </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>Connexion au wifi réussi </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Configuration sauvegardée.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Échec de la sauvegarde de la configuration</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Code d&apos;association:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Compte</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Résolution</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Serveur</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Débit</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Veille</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Adresse IP</translation>
    </message>
    <message>
        <source>Caméra</source>
        <translation>Caméra</translation>
    </message>
    <message>
        <source>CEC</source>
        <translation>CEC</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Entrer le mot de passe</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Entrer le code</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>Le serveur ne répond pas</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>Voulez-vous quitter?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>Non</source>
        <translation>Non</translation>
    </message>
</context>
<context>
    <name>Usine</name>
    <message>
        <source>Entrer le nom du Compte</source>
        <translation>Entrer le nom du Compte</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Entrer le numéro de série</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Entrez le chemin du serveur</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>Entrez le chemin du WebSocket</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>Entrez l&apos;adresse IP de la Caméra</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Entrer le numéro de la télécommande</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Compte:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Numéro de série:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Télécommande:</translation>
    </message>
    <message>
        <source>Serveur:</source>
        <translation>Serveur:</translation>
    </message>
    <message>
        <source>Websocket:</source>
        <translation>Websocket:</translation>
    </message>
    <message>
        <source>Marque:</source>
        <translation>Marque:</translation>
    </message>
    <message>
        <source>Modèle:</source>
        <translation>Modèle:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Chemin:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Code:</translation>
    </message>
    <message>
        <source>Système:</source>
        <translation>Système:</translation>
    </message>
    <message>
        <source>Produit:</source>
        <translation>Produit:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Version produit:</translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation>Kernel:</translation>
    </message>
    <message>
        <source>Caméra:</source>
        <translation>Caméra:</translation>
    </message>
    <message>
        <source>Langue:</source>
        <translation>Langue:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Entrer le mot de passe</translation>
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
        <translation>Saisie</translation>
    </message>
</context>
</TS>
