<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Grazie al Club, avrei potuto risparmiare</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>I miei risparmi grazie al Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Totale prezzo al pubblico</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Totale prezzo Club</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Totale da pagare</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Domenica</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Lunedì</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Martedì</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Mercoledì</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Giovedì</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Venerdì</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Sabato</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>Gennaio</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>Febbraio</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>Marzo</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>Aprile</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>Maggio</translation>
    </message>
    <message>
        <source>Juin</source>
        <translation>Giugno</translation>
    </message>
    <message>
        <source>Juillet</source>
        <translation>Luglio</translation>
    </message>
    <message>
        <source>Août</source>
        <translation>Agosto</translation>
    </message>
    <message>
        <source>Septembre</source>
        <translation>Settembre</translation>
    </message>
    <message>
        <source>Octobre</source>
        <translation>Ottobre</translation>
    </message>
    <message>
        <source>Novembre</source>
        <translation>Novembre</translation>
    </message>
    <message>
        <source>Décembre</source>
        <translation>Dicembre</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>Réseau:</source>
        <translation>Rete:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>La rete è nascosta</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>Rete Wi-Fi:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Nome della rete Wi-Fi (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>Password Wi-Fi</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotazione:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>IP automatico</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Indirizzo IP:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Indirizzo IP</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Maschera:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Inserire la maschera di sottorete</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Inserire il gateway</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>Inserire il DNS</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Uscita audio:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Touch:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Riavvia</translation>
    </message>
</context>
<context>
    <name>NetworkBackend</name>
    <message>
        <source>Automatique</source>
        <translation>Automatica</translation>
    </message>
    <message>
        <source>90° horaire</source>
        <translation>90° orario</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° antiorario</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Nome della rete Wi-Fi non valido</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Password Wi-Fi non valida: da 8 a 63 caratteri o 64 cifre esadecimali</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Indirizzo IP non valido:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Salvataggio in corso...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Test in corso...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Misurazione in corso...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Indirizzo IP:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Maschera:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>Server DNS:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Nome (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Elenco reti:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Rotazione dello schermo:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Risoluzione fissa (LarghezzaxAltezza) (pixel):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Uscita audio:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Touch:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Connessione al Wi-Fi in corso... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Problema di connessione al Wi-Fi </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>Connessione al Wi-Fi riuscita </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Configurazione salvata.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Salvataggio della configurazione non riuscito</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Codice di associazione:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Risoluzione</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Velocità</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Indirizzo IP</translation>
    </message>
    <message>
        <source>Caméra</source>
        <translation>Telecamera</translation>
    </message>
    <message>
        <source>CEC</source>
        <translation>CEC</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Inserire la password</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Inserire il codice</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>Il server non risponde</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>Vuole uscire?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Sì</translation>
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
        <translation>Inserire il nome dell&apos;account</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Inserire il numero di serie</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Inserire l&apos;indirizzo del server</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>Inserire l&apos;indirizzo del WebSocket</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>Inserire l&apos;indirizzo IP della telecamera</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Inserire il numero del telecomando</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Numero di serie:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Telecomando:</translation>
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
        <translation>Marca:</translation>
    </message>
    <message>
        <source>Modèle:</source>
        <translation>Modello:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Versione:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Percorso:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Codice:</translation>
    </message>
    <message>
        <source>Système:</source>
        <translation>Sistema:</translation>
    </message>
    <message>
        <source>Produit:</source>
        <translation>Prodotto:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Versione del prodotto:</translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation>Kernel:</translation>
    </message>
    <message>
        <source>Caméra:</source>
        <translation>Telecamera:</translation>
    </message>
    <message>
        <source>Langue:</source>
        <translation>Lingua:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Inserire la password</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informazione</translation>
    </message>
</context>
<context>
    <name>VirtualKeyboardDialog</name>
    <message>
        <source>Saisie</source>
        <translation>Inserimento</translation>
    </message>
</context>
</TS>
