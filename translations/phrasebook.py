#!/usr/bin/env python3
"""Fills the unfinished messages of the .ts files from the phrase book below
and reports what is still unfinished (exit status 1 when anything is).

    translations/phrasebook.py [--check]

French is the language the texts are written in: FRA.ts takes each source
text as its translation. A new text of the interface gets a row in BOOK with
its six translations (German, Greek, Spanish, Italian, Dutch, English).
"""
import html
import os
import re
import sys

FOLDER = os.path.dirname(os.path.abspath(__file__))
ORDER = ["GER", "ELL", "ESP", "ITL", "DUT", "US"]

# source text: (German, Greek, Spanish, Italian, Dutch, English)
BOOK = {
    # Ticket panel.
    "Grâce au Club, j’aurais pu économiser": (
        "Dank dem Club hätte ich sparen können", "Χάρη στο Club θα μπορούσα να είχα εξοικονομήσει",
        "Gracias al Club, podría haber ahorrado", "Grazie al Club, avrei potuto risparmiare",
        "Dankzij de Club had ik kunnen besparen", "Thanks to the Club, I could have saved"),
    "Mes économies grâce au Club": (
        "Meine Ersparnisse dank dem Club", "Οι οικονομίες μου χάρη στο Club", "Mis ahorros gracias al Club",
        "I miei risparmi grazie al Club", "Mijn besparingen dankzij de Club", "My savings thanks to the Club"),
    "Total Prix Public": (
        "Gesamtpreis (öffentlich)", "Σύνολο δημόσιας τιμής", "Total precio público", "Totale prezzo al pubblico",
        "Totaal publieksprijs", "Total public price"),
    "Total Prix Club": (
        "Gesamtpreis Club", "Σύνολο τιμής Club", "Total precio Club", "Totale prezzo Club", "Totaal clubprijs",
        "Total Club price"),
    "Total à payer": (
        "Zu zahlender Betrag", "Σύνολο προς πληρωμή", "Total a pagar", "Totale da pagare", "Te betalen totaal",
        "Total to pay"),
    # Days and months.
    "Dimanche": ("Sonntag", "Κυριακή", "Domingo", "Domenica", "Zondag", "Sunday"),
    "Lundi": ("Montag", "Δευτέρα", "Lunes", "Lunedì", "Maandag", "Monday"),
    "Mardi": ("Dienstag", "Τρίτη", "Martes", "Martedì", "Dinsdag", "Tuesday"),
    "Mercredi": ("Mittwoch", "Τετάρτη", "Miércoles", "Mercoledì", "Woensdag", "Wednesday"),
    "Jeudi": ("Donnerstag", "Πέμπτη", "Jueves", "Giovedì", "Donderdag", "Thursday"),
    "Vendredi": ("Freitag", "Παρασκευή", "Viernes", "Venerdì", "Vrijdag", "Friday"),
    "Samedi": ("Samstag", "Σάββατο", "Sábado", "Sabato", "Zaterdag", "Saturday"),
    "Janvier": ("Januar", "Ιανουάριος", "Enero", "Gennaio", "Januari", "January"),
    "Février": ("Februar", "Φεβρουάριος", "Febrero", "Febbraio", "Februari", "February"),
    "Mars": ("März", "Μάρτιος", "Marzo", "Marzo", "Maart", "March"),
    "Avril": ("April", "Απρίλιος", "Abril", "Aprile", "April", "April"),
    "Mai": ("Mai", "Μάιος", "Mayo", "Maggio", "Mei", "May"),
    "Juin": ("Juni", "Ιούνιος", "Junio", "Giugno", "Juni", "June"),
    "Juillet": ("Juli", "Ιούλιος", "Julio", "Luglio", "Juli", "July"),
    "Août": ("August", "Αύγουστος", "Agosto", "Agosto", "Augustus", "August"),
    "Septembre": ("September", "Σεπτέμβριος", "Septiembre", "Settembre", "September", "September"),
    "Octobre": ("Oktober", "Οκτώβριος", "Octubre", "Ottobre", "Oktober", "October"),
    "Novembre": ("November", "Νοέμβριος", "Noviembre", "Novembre", "November", "November"),
    "Décembre": ("Dezember", "Δεκέμβριος", "Diciembre", "Dicembre", "December", "December"),
    # Network page.
    "Réseau:": ("Netzwerk:", "Δίκτυο:", "Red:", "Rete:", "Netwerk:", "Network:"),
    "Le réseau est caché": (
        "Das Netzwerk ist verborgen", "Το δίκτυο είναι κρυφό", "La red está oculta", "La rete è nascosta",
        "Het netwerk is verborgen", "The network is hidden"),
    "Réseau Wi-Fi:": ("WLAN-Netzwerk:", "Δίκτυο Wi-Fi:", "Red Wi-Fi:", "Rete Wi-Fi:", "Wifi-netwerk:", "Wi-Fi network:"),
    "Nom du réseau wifi (SSID)": (
        "Name des WLAN-Netzwerks (SSID)", "Όνομα δικτύου Wi-Fi (SSID)", "Nombre de la red Wi-Fi (SSID)",
        "Nome della rete Wi-Fi (SSID)", "Naam van het wifi-netwerk (SSID)", "Wi-Fi network name (SSID)"),
    "Mot de passe:": ("Passwort:", "Κωδικός:", "Contraseña:", "Password:", "Wachtwoord:", "Password:"),
    "Mot de passe WiFi": (
        "WLAN-Passwort", "Κωδικός Wi-Fi", "Contraseña Wi-Fi", "Password Wi-Fi", "Wifi-wachtwoord", "Wi-Fi password"),
    "Rotation:": ("Drehung:", "Περιστροφή:", "Rotación:", "Rotazione:", "Rotatie:", "Rotation:"),
    "IP Automatique": ("Automatische IP", "Αυτόματη IP", "IP automática", "IP automatico", "Automatisch IP",
                       "Automatic IP"),
    "Adresse IP:": ("IP-Adresse:", "Διεύθυνση IP:", "Dirección IP:", "Indirizzo IP:", "IP-adres:", "IP address:"),
    "Adresse IP": ("IP-Adresse", "Διεύθυνση IP", "Dirección IP", "Indirizzo IP", "IP-adres", "IP address"),
    "Masque:": ("Maske:", "Μάσκα:", "Máscara:", "Maschera:", "Masker:", "Mask:"),
    "Entrer le masque de sous-réseau": (
        "Subnetzmaske eingeben", "Εισαγάγετε τη μάσκα υποδικτύου", "Introduzca la máscara de subred",
        "Inserire la maschera di sottorete", "Voer het subnetmasker in", "Enter the subnet mask"),
    "Passerelle:": ("Gateway:", "Πύλη:", "Puerta de enlace:", "Gateway:", "Gateway:", "Gateway:"),
    "Entrez la passerelle": (
        "Gateway eingeben", "Εισαγάγετε την πύλη", "Introduzca la puerta de enlace", "Inserire il gateway",
        "Voer de gateway in", "Enter the gateway"),
    "Dns:": ("DNS:", "DNS:", "DNS:", "DNS:", "DNS:", "DNS:"),
    "Entrez le DNS": ("DNS eingeben", "Εισαγάγετε το DNS", "Introduzca el DNS", "Inserire il DNS", "Voer de DNS in",
                      "Enter the DNS server"),
    "Sortie son:": ("Tonausgang:", "Έξοδος ήχου:", "Salida de sonido:", "Uscita audio:", "Geluidsuitgang:",
                    "Sound output:"),
    "Tactile:": ("Touchscreen:", "Οθόνη αφής:", "Táctil:", "Touch:", "Aanraakscherm:", "Touch:"),
    "Redémarrer": ("Neu starten", "Επανεκκίνηση", "Reiniciar", "Riavvia", "Opnieuw opstarten", "Restart"),
    "Automatique": ("Automatisch", "Αυτόματη", "Automática", "Automatica", "Automatisch", "Automatic"),
    "90° horaire": ("90° im Uhrzeigersinn", "90° δεξιόστροφα", "90° horario", "90° orario", "90° met de klok mee",
                    "90° clockwise"),
    "180°": ("180°", "180°", "180°", "180°", "180°", "180°"),
    "90° AntiHoraire": ("90° gegen den Uhrzeigersinn", "90° αριστερόστροφα", "90° antihorario", "90° antiorario",
                        "90° tegen de klok in", "90° anticlockwise"),
    "Nom de réseau WiFi invalide": (
        "Ungültiger WLAN-Name", "Μη έγκυρο όνομα δικτύου Wi-Fi", "Nombre de red Wi-Fi no válido",
        "Nome della rete Wi-Fi non valido", "Ongeldige wifi-netwerknaam", "Invalid Wi-Fi network name"),
    "Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux": (
        "Ungültiges WLAN-Passwort: 8 bis 63 Zeichen oder 64 Hexadezimalziffern",
        "Μη έγκυρος κωδικός Wi-Fi: 8 έως 63 χαρακτήρες ή 64 δεκαεξαδικά ψηφία",
        "Contraseña Wi-Fi no válida: de 8 a 63 caracteres o 64 dígitos hexadecimales",
        "Password Wi-Fi non valida: da 8 a 63 caratteri o 64 cifre esadecimali",
        "Ongeldig wifi-wachtwoord: 8 tot 63 tekens of 64 hexadecimale cijfers",
        "Invalid Wi-Fi password: 8 to 63 characters or 64 hexadecimal digits"),
    "Adresse IP invalide:": ("Ungültige IP-Adresse:", "Μη έγκυρη διεύθυνση IP:", "Dirección IP no válida:",
                             "Indirizzo IP non valido:", "Ongeldig IP-adres:", "Invalid IP address:"),
    "Sauvegarde en cours...": ("Wird gespeichert...", "Αποθήκευση σε εξέλιξη...", "Guardando...",
                               "Salvataggio in corso...", "Bezig met opslaan...", "Saving..."),
    "Test en cours...": ("Test läuft...", "Δοκιμή σε εξέλιξη...", "Prueba en curso...", "Test in corso...",
                         "Test bezig...", "Testing..."),
    "Mesure en cours...": ("Messung läuft...", "Μέτρηση σε εξέλιξη...", "Medición en curso...",
                           "Misurazione in corso...", "Meting bezig...", "Measuring..."),
    "Serveur DNS:": ("DNS-Server:", "Διακομιστής DNS:", "Servidor DNS:", "Server DNS:", "DNS-server:", "DNS server:"),
    "Nom (SSID):": ("Name (SSID):", "Όνομα (SSID):", "Nombre (SSID):", "Nome (SSID):", "Naam (SSID):", "Name (SSID):"),
    "Liste réseaux:": ("Netzwerkliste:", "Λίστα δικτύων:", "Lista de redes:", "Elenco reti:", "Netwerklijst:",
                       "Network list:"),
    "Rotation de l'écran:": ("Bildschirmdrehung:", "Περιστροφή οθόνης:", "Rotación de la pantalla:",
                             "Rotazione dello schermo:", "Schermrotatie:", "Screen rotation:"),
    "Résolution fixe (LargeurxHauteur) (pixels):": (
        "Feste Auflösung (BreitexHöhe) (Pixel):", "Σταθερή ανάλυση (ΠλάτοςxΎψος) (pixel):",
        "Resolución fija (AnchoxAlto) (píxeles):", "Risoluzione fissa (LarghezzaxAltezza) (pixel):",
        "Vaste resolutie (BreedtexHoogte) (pixels):", "Fixed resolution (WidthxHeight) (pixels):"),
    "Connexion au wifi en cours... ": (
        "Verbindung mit dem WLAN wird hergestellt... ", "Σύνδεση στο Wi-Fi σε εξέλιξη... ",
        "Conectando al Wi-Fi... ", "Connessione al Wi-Fi in corso... ", "Verbinden met wifi... ",
        "Connecting to Wi-Fi... "),
    "Problème de connexion au wifi ": (
        "Problem bei der WLAN-Verbindung ", "Πρόβλημα σύνδεσης στο Wi-Fi ", "Problema de conexión al Wi-Fi ",
        "Problema di connessione al Wi-Fi ", "Probleem met de wifi-verbinding ", "Wi-Fi connection problem "),
    "Connexion au wifi réussi ": (
        "WLAN-Verbindung hergestellt ", "Η σύνδεση στο Wi-Fi ήταν επιτυχής ", "Conexión al Wi-Fi correcta ",
        "Connessione al Wi-Fi riuscita ", "Wifi-verbinding gelukt ", "Wi-Fi connection successful "),
    "Configuration sauvegardée.": (
        "Konfiguration gespeichert.", "Οι ρυθμίσεις αποθηκεύτηκαν.", "Configuración guardada.",
        "Configurazione salvata.", "Configuratie opgeslagen.", "Configuration saved."),
    "Échec de la sauvegarde de la configuration": (
        "Speichern der Konfiguration fehlgeschlagen", "Η αποθήκευση των ρυθμίσεων απέτυχε",
        "Error al guardar la configuración", "Salvataggio della configurazione non riuscito",
        "Opslaan van de configuratie mislukt", "Saving the configuration failed"),
    # Factory page.
    "Entrer le nom du Compte": ("Kontoname eingeben", "Εισαγάγετε το όνομα του λογαριασμού",
                                "Introduzca el nombre de la cuenta", "Inserire il nome dell'account",
                                "Voer de accountnaam in", "Enter the account name"),
    "Entrer le numéro de série": ("Seriennummer eingeben", "Εισαγάγετε τον σειριακό αριθμό",
                                  "Introduzca el número de serie", "Inserire il numero di serie",
                                  "Voer het serienummer in", "Enter the serial number"),
    "Entrez le chemin du serveur": ("Serveradresse eingeben", "Εισαγάγετε τη διεύθυνση του διακομιστή",
                                    "Introduzca la dirección del servidor", "Inserire l'indirizzo del server",
                                    "Voer het serveradres in", "Enter the server address"),
    "Entrez le chemin du WebSocket": ("WebSocket-Adresse eingeben", "Εισαγάγετε τη διεύθυνση του WebSocket",
                                      "Introduzca la dirección del WebSocket", "Inserire l'indirizzo del WebSocket",
                                      "Voer het WebSocket-adres in", "Enter the WebSocket address"),
    "Entrez l'adresse IP de la Caméra": ("IP-Adresse der Kamera eingeben", "Εισαγάγετε τη διεύθυνση IP της κάμερας",
                                         "Introduzca la dirección IP de la cámara",
                                         "Inserire l'indirizzo IP della telecamera", "Voer het IP-adres van de camera in",
                                         "Enter the camera's IP address"),
    "Entrer le numéro de la télécommande": ("Nummer der Fernbedienung eingeben",
                                            "Εισαγάγετε τον αριθμό του τηλεχειριστηρίου",
                                            "Introduzca el número del mando a distancia",
                                            "Inserire il numero del telecomando",
                                            "Voer het nummer van de afstandsbediening in",
                                            "Enter the remote control number"),
    "Compte:": ("Konto:", "Λογαριασμός:", "Cuenta:", "Account:", "Account:", "Account:"),
    "Numéro de série:": ("Seriennummer:", "Σειριακός αριθμός:", "Número de serie:", "Numero di serie:",
                         "Serienummer:", "Serial number:"),
    "Télécommande:": ("Fernbedienung:", "Τηλεχειριστήριο:", "Mando a distancia:", "Telecomando:",
                      "Afstandsbediening:", "Remote control:"),
    "Serveur:": ("Server:", "Διακομιστής:", "Servidor:", "Server:", "Server:", "Server:"),
    "Websocket:": ("WebSocket:", "WebSocket:", "WebSocket:", "WebSocket:", "WebSocket:", "WebSocket:"),
    "Marque:": ("Marke:", "Μάρκα:", "Marca:", "Marca:", "Merk:", "Brand:"),
    "Modèle:": ("Modell:", "Μοντέλο:", "Modelo:", "Modello:", "Model:", "Model:"),
    "Version:": ("Version:", "Έκδοση:", "Versión:", "Versione:", "Versie:", "Version:"),
    "Chemin:": ("Pfad:", "Διαδρομή:", "Ruta:", "Percorso:", "Pad:", "Path:"),
    "Code:": ("Code:", "Κωδικός:", "Código:", "Codice:", "Code:", "Code:"),
    "Système:": ("System:", "Σύστημα:", "Sistema:", "Sistema:", "Systeem:", "System:"),
    "Produit:": ("Produkt:", "Προϊόν:", "Producto:", "Prodotto:", "Product:", "Product:"),
    "Version produit:": ("Produktversion:", "Έκδοση προϊόντος:", "Versión del producto:", "Versione del prodotto:",
                         "Productversie:", "Product version:"),
    "Kernel:": ("Kernel:", "Πυρήνας:", "Kernel:", "Kernel:", "Kernel:", "Kernel:"),
    "Caméra:": ("Kamera:", "Κάμερα:", "Cámara:", "Telecamera:", "Camera:", "Camera:"),
    "Langue:": ("Sprache:", "Γλώσσα:", "Idioma:", "Lingua:", "Taal:", "Language:"),
    "Entrer le mot de passe": ("Passwort eingeben", "Εισαγάγετε τον κωδικό", "Introduzca la contraseña",
                               "Inserire la password", "Voer het wachtwoord in", "Enter the password"),
    "Information": ("Information", "Πληροφορία", "Información", "Informazione", "Informatie", "Information"),
    # Synchronisation page.
    "Code d'association:": ("Kopplungscode:", "Κωδικός σύζευξης:", "Código de asociación:", "Codice di associazione:",
                            "Koppelcode:", "Pairing code:"),
    "Compte": ("Konto", "Λογαριασμός", "Cuenta", "Account", "Account", "Account"),
    "Résolution": ("Auflösung", "Ανάλυση", "Resolución", "Risoluzione", "Resolutie", "Resolution"),
    "Serveur": ("Server", "Διακομιστής", "Servidor", "Server", "Server", "Server"),
    "Débit": ("Datenrate", "Ταχύτητα", "Velocidad", "Velocità", "Snelheid", "Speed"),
    "Veille": ("Standby", "Αναμονή", "Reposo", "Standby", "Stand-by", "Standby"),
    "Caméra": ("Kamera", "Κάμερα", "Cámara", "Telecamera", "Camera", "Camera"),
    "CEC": ("CEC", "CEC", "CEC", "CEC", "CEC", "CEC"),
    "Le serveur ne répond pas": ("Der Server antwortet nicht", "Ο διακομιστής δεν αποκρίνεται",
                                 "El servidor no responde", "Il server non risponde", "De server reageert niet",
                                 "The server does not answer"),
    "Entrer le code": ("Code eingeben", "Εισαγάγετε τον κωδικό", "Introduzca el código", "Inserire il codice",
                       "Voer de code in", "Enter the code"),
    # Quit question.
    "Voulez-vous quitter?": ("Möchten Sie beenden?", "Θέλετε να τερματίσετε;", "¿Desea salir?",
                             "Vuole uscire?", "Wilt u afsluiten?", "Do you want to quit?"),
    "Oui": ("Ja", "Ναι", "Sí", "Sì", "Ja", "Yes"),
    "Non": ("Nein", "Όχι", "No", "No", "Nee", "No"),
    # On-screen keyboard.
    "Saisie": ("Eingabe", "Εισαγωγή", "Entrada", "Inserimento", "Invoer", "Input"),
}

MESSAGE = re.compile(r"(<message[^>]*>\s*<source>(.*?)</source>.*?)<translation([^>]*)>(.*?)</translation>", re.S)


def fill(code, text):
    column = ORDER.index(code) if code in ORDER else None
    missing = []

    def replace(match):
        head, source, attributes, current = match.group(1), match.group(2), match.group(3), match.group(4)
        if 'type="unfinished"' not in attributes and current:
            return match.group(0)
        plain = html.unescape(source)
        if column is None:
            translated = plain
        elif plain in BOOK:
            translated = BOOK[plain][column]
        else:
            missing.append(plain)
            return match.group(0)
        return head + "<translation>" + html.escape(translated, quote=False).replace("'", "&apos;") + "</translation>"

    return MESSAGE.sub(replace, text), missing


def main():
    check_only = "--check" in sys.argv[1:]
    unfinished = 0
    for code in ["GER", "ELL", "ESP", "FRA", "ITL", "DUT", "US"]:
        path = os.path.join(FOLDER, code + ".ts")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if check_only:
            missing = [html.unescape(m.group(2)) for m in MESSAGE.finditer(text)
                       if 'type="unfinished"' in m.group(3) or not m.group(4)]
        else:
            text, missing = fill(code, text)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        for source in missing:
            print(f"{code}.ts: unfinished: {source!r}")
        unfinished += len(missing)
    print(f"{unfinished} unfinished translation(s)")
    return 1 if unfinished else 0


if __name__ == "__main__":
    sys.exit(main())
