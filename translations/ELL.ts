<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="el_GR" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Χάρη στο Club θα μπορούσα να είχα εξοικονομήσει</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>Οι οικονομίες μου χάρη στο Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Σύνολο δημόσιας τιμής</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Σύνολο τιμής Club</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Σύνολο προς πληρωμή</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Κυριακή</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Δευτέρα</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Τρίτη</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Τετάρτη</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Πέμπτη</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Παρασκευή</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Σάββατο</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>Ιανουάριος</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>Φεβρουάριος</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>Μάρτιος</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>Απρίλιος</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>Μάιος</translation>
    </message>
    <message>
        <source>Juin</source>
        <translation>Ιούνιος</translation>
    </message>
    <message>
        <source>Juillet</source>
        <translation>Ιούλιος</translation>
    </message>
    <message>
        <source>Août</source>
        <translation>Αύγουστος</translation>
    </message>
    <message>
        <source>Septembre</source>
        <translation>Σεπτέμβριος</translation>
    </message>
    <message>
        <source>Octobre</source>
        <translation>Οκτώβριος</translation>
    </message>
    <message>
        <source>Novembre</source>
        <translation>Νοέμβριος</translation>
    </message>
    <message>
        <source>Décembre</source>
        <translation>Δεκέμβριος</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>Réseau:</source>
        <translation>Δίκτυο:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>Το δίκτυο είναι κρυφό</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>Δίκτυο Wi-Fi:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Όνομα δικτύου Wi-Fi (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Κωδικός:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>Κωδικός Wi-Fi</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Περιστροφή:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>Αυτόματη IP</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Διεύθυνση IP:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Διεύθυνση IP</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Μάσκα:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Εισαγάγετε τη μάσκα υποδικτύου</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Πύλη:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Εισαγάγετε την πύλη</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>Εισαγάγετε το DNS</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Έξοδος ήχου:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Οθόνη αφής:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Επανεκκίνηση</translation>
    </message>
</context>
<context>
    <name>NetworkBackend</name>
    <message>
        <source>Automatique</source>
        <translation>Αυτόματη</translation>
    </message>
    <message>
        <source>90° horaire</source>
        <translation>90° δεξιόστροφα</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° αριστερόστροφα</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Μη έγκυρο όνομα δικτύου Wi-Fi</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Μη έγκυρος κωδικός Wi-Fi: 8 έως 63 χαρακτήρες ή 64 δεκαεξαδικά ψηφία</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Μη έγκυρη διεύθυνση IP:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Αποθήκευση σε εξέλιξη...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Δοκιμή σε εξέλιξη...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Μέτρηση σε εξέλιξη...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Διεύθυνση IP:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Μάσκα:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Πύλη:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>Διακομιστής DNS:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Όνομα (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Κωδικός:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Λίστα δικτύων:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Περιστροφή οθόνης:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Σταθερή ανάλυση (ΠλάτοςxΎψος) (pixel):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Έξοδος ήχου:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Οθόνη αφής:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Σύνδεση στο Wi-Fi σε εξέλιξη... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Πρόβλημα σύνδεσης στο Wi-Fi </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>Η σύνδεση στο Wi-Fi ήταν επιτυχής </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Οι ρυθμίσεις αποθηκεύτηκαν.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Η αποθήκευση των ρυθμίσεων απέτυχε</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Κωδικός σύζευξης:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Λογαριασμός</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Ανάλυση</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Διακομιστής</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Ταχύτητα</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Αναμονή</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Διεύθυνση IP</translation>
    </message>
    <message>
        <source>Caméra</source>
        <translation>Κάμερα</translation>
    </message>
    <message>
        <source>CEC</source>
        <translation>CEC</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Εισαγάγετε τον κωδικό</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Εισαγάγετε τον κωδικό</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>Ο διακομιστής δεν αποκρίνεται</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>Θέλετε να τερματίσετε;</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Ναι</translation>
    </message>
    <message>
        <source>Non</source>
        <translation>Όχι</translation>
    </message>
</context>
<context>
    <name>Usine</name>
    <message>
        <source>Entrer le nom du Compte</source>
        <translation>Εισαγάγετε το όνομα του λογαριασμού</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Εισαγάγετε τον σειριακό αριθμό</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Εισαγάγετε τη διεύθυνση του διακομιστή</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>Εισαγάγετε τη διεύθυνση του WebSocket</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>Εισαγάγετε τη διεύθυνση IP της κάμερας</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Εισαγάγετε τον αριθμό του τηλεχειριστηρίου</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Λογαριασμός:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Σειριακός αριθμός:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Τηλεχειριστήριο:</translation>
    </message>
    <message>
        <source>Serveur:</source>
        <translation>Διακομιστής:</translation>
    </message>
    <message>
        <source>Websocket:</source>
        <translation>WebSocket:</translation>
    </message>
    <message>
        <source>Marque:</source>
        <translation>Μάρκα:</translation>
    </message>
    <message>
        <source>Modèle:</source>
        <translation>Μοντέλο:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Έκδοση:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Διαδρομή:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Κωδικός:</translation>
    </message>
    <message>
        <source>Système:</source>
        <translation>Σύστημα:</translation>
    </message>
    <message>
        <source>Produit:</source>
        <translation>Προϊόν:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Έκδοση προϊόντος:</translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation>Πυρήνας:</translation>
    </message>
    <message>
        <source>Caméra:</source>
        <translation>Κάμερα:</translation>
    </message>
    <message>
        <source>Langue:</source>
        <translation>Γλώσσα:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Εισαγάγετε τον κωδικό</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Πληροφορία</translation>
    </message>
</context>
<context>
    <name>VirtualKeyboardDialog</name>
    <message>
        <source>Saisie</source>
        <translation>Εισαγωγή</translation>
    </message>
</context>
</TS>
