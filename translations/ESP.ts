<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="fr_FR">
<context>
    <name>API_CADREL</name>
    <message>
        <source>Grâce au Club, j’aurais pu économiser</source>
        <translation>Gracias al Club, podría haber ahorrado</translation>
    </message>
    <message>
        <source>Mes économies grâce au Club</source>
        <translation>Mis ahorros gracias al Club</translation>
    </message>
    <message>
        <source>Total Prix Public</source>
        <translation>Total precio público</translation>
    </message>
    <message>
        <source>Total Prix Club</source>
        <translation>Total precio Club</translation>
    </message>
    <message>
        <source>Total à payer</source>
        <translation>Total a pagar</translation>
    </message>
</context>
<context>
    <name>EcranPrincipal</name>
    <message>
        <source>Dimanche</source>
        <translation>Domingo</translation>
    </message>
    <message>
        <source>Lundi</source>
        <translation>Lunes</translation>
    </message>
    <message>
        <source>Mardi</source>
        <translation>Martes</translation>
    </message>
    <message>
        <source>Mercredi</source>
        <translation>Miércoles</translation>
    </message>
    <message>
        <source>Jeudi</source>
        <translation>Jueves</translation>
    </message>
    <message>
        <source>Vendredi</source>
        <translation>Viernes</translation>
    </message>
    <message>
        <source>Samedi</source>
        <translation>Sábado</translation>
    </message>
    <message>
        <source>Janvier</source>
        <translation>Enero</translation>
    </message>
    <message>
        <source>Février</source>
        <translation>Febrero</translation>
    </message>
    <message>
        <source>Mars</source>
        <translation>Marzo</translation>
    </message>
    <message>
        <source>Avril</source>
        <translation>Abril</translation>
    </message>
    <message>
        <source>Mai</source>
        <translation>Mayo</translation>
    </message>
    <message>
        <source>Juin</source>
        <translation>Junio</translation>
    </message>
    <message>
        <source>Juillet</source>
        <translation>Julio</translation>
    </message>
    <message>
        <source>Août</source>
        <translation>Agosto</translation>
    </message>
    <message>
        <source>Septembre</source>
        <translation>Septiembre</translation>
    </message>
    <message>
        <source>Octobre</source>
        <translation>Octubre</translation>
    </message>
    <message>
        <source>Novembre</source>
        <translation>Noviembre</translation>
    </message>
    <message>
        <source>Décembre</source>
        <translation>Diciembre</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>Réseau:</source>
        <translation>Red:</translation>
    </message>
    <message>
        <source>Le réseau est caché</source>
        <translation>La red está oculta</translation>
    </message>
    <message>
        <source>Réseau Wi-Fi:</source>
        <translation>Red Wi-Fi:</translation>
    </message>
    <message>
        <source>Nom du réseau wifi (SSID)</source>
        <translation>Nombre de la red Wi-Fi (SSID)</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Mot de passe WiFi</source>
        <translation>Contraseña Wi-Fi</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotación:</translation>
    </message>
    <message>
        <source>IP Automatique</source>
        <translation>IP automática</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Dirección IP:</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Dirección IP</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Máscara:</translation>
    </message>
    <message>
        <source>Entrer le masque de sous-réseau</source>
        <translation>Introduzca la máscara de subred</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Puerta de enlace:</translation>
    </message>
    <message>
        <source>Entrez la passerelle</source>
        <translation>Introduzca la puerta de enlace</translation>
    </message>
    <message>
        <source>Dns:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Entrez le DNS</source>
        <translation>Introduzca el DNS</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Salida de sonido:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Táctil:</translation>
    </message>
    <message>
        <source>Redémarrer</source>
        <translation>Reiniciar</translation>
    </message>
</context>
<context>
    <name>NetworkBackend</name>
    <message>
        <source>Automatique</source>
        <translation>Automática</translation>
    </message>
    <message>
        <source>90° horaire</source>
        <translation>90° horario</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>90° AntiHoraire</source>
        <translation>90° antihorario</translation>
    </message>
    <message>
        <source>Nom de réseau WiFi invalide</source>
        <translation>Nombre de red Wi-Fi no válido</translation>
    </message>
    <message>
        <source>Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux</source>
        <translation>Contraseña Wi-Fi no válida: de 8 a 63 caracteres o 64 dígitos hexadecimales</translation>
    </message>
    <message>
        <source>Adresse IP invalide:</source>
        <translation>Dirección IP no válida:</translation>
    </message>
    <message>
        <source>Sauvegarde en cours...</source>
        <translation>Guardando...</translation>
    </message>
    <message>
        <source>Test en cours...</source>
        <translation>Prueba en curso...</translation>
    </message>
    <message>
        <source>Mesure en cours...</source>
        <translation>Medición en curso...</translation>
    </message>
    <message>
        <source>Adresse IP:</source>
        <translation>Dirección IP:</translation>
    </message>
    <message>
        <source>Masque:</source>
        <translation>Máscara:</translation>
    </message>
    <message>
        <source>Passerelle:</source>
        <translation>Puerta de enlace:</translation>
    </message>
    <message>
        <source>Serveur DNS:</source>
        <translation>Servidor DNS:</translation>
    </message>
    <message>
        <source>Nom (SSID):</source>
        <translation>Nombre (SSID):</translation>
    </message>
    <message>
        <source>Mot de passe:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Liste réseaux:</source>
        <translation>Lista de redes:</translation>
    </message>
    <message>
        <source>Rotation de l&apos;écran:</source>
        <translation>Rotación de la pantalla:</translation>
    </message>
    <message>
        <source>Résolution fixe (LargeurxHauteur) (pixels):</source>
        <translation>Resolución fija (AnchoxAlto) (píxeles):</translation>
    </message>
    <message>
        <source>Sortie son:</source>
        <translation>Salida de sonido:</translation>
    </message>
    <message>
        <source>Tactile:</source>
        <translation>Táctil:</translation>
    </message>
    <message>
        <source>Connexion au wifi en cours... </source>
        <translation>Conectando al Wi-Fi... </translation>
    </message>
    <message>
        <source>Problème de connexion au wifi </source>
        <translation>Problema de conexión al Wi-Fi </translation>
    </message>
    <message>
        <source>Connexion au wifi réussi </source>
        <translation>Conexión al Wi-Fi correcta </translation>
    </message>
    <message>
        <source>Configuration sauvegardée.</source>
        <translation>Configuración guardada.</translation>
    </message>
    <message>
        <source>Échec de la sauvegarde de la configuration</source>
        <translation>Error al guardar la configuración</translation>
    </message>
</context>
<context>
    <name>Pravix</name>
    <message>
        <source>Code d&apos;association:</source>
        <translation>Código de asociación:</translation>
    </message>
    <message>
        <source>Compte</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Résolution</source>
        <translation>Resolución</translation>
    </message>
    <message>
        <source>Serveur</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>Débit</source>
        <translation>Velocidad</translation>
    </message>
    <message>
        <source>Veille</source>
        <translation>Reposo</translation>
    </message>
    <message>
        <source>Adresse IP</source>
        <translation>Dirección IP</translation>
    </message>
    <message>
        <source>Caméra</source>
        <translation>Cámara</translation>
    </message>
    <message>
        <source>CEC</source>
        <translation>CEC</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Entrer le code</source>
        <translation>Introduzca el código</translation>
    </message>
    <message>
        <source>Le serveur ne répond pas</source>
        <translation>El servidor no responde</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>Voulez-vous quitter?</source>
        <translation>¿Desea salir?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Sí</translation>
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
        <translation>Introduzca el nombre de la cuenta</translation>
    </message>
    <message>
        <source>Entrer le numéro de série</source>
        <translation>Introduzca el número de serie</translation>
    </message>
    <message>
        <source>Entrez le chemin du serveur</source>
        <translation>Introduzca la dirección del servidor</translation>
    </message>
    <message>
        <source>Entrez le chemin du WebSocket</source>
        <translation>Introduzca la dirección del WebSocket</translation>
    </message>
    <message>
        <source>Entrez l&apos;adresse IP de la Caméra</source>
        <translation>Introduzca la dirección IP de la cámara</translation>
    </message>
    <message>
        <source>Entrer le numéro de la télécommande</source>
        <translation>Introduzca el número del mando a distancia</translation>
    </message>
    <message>
        <source>Compte:</source>
        <translation>Cuenta:</translation>
    </message>
    <message>
        <source>Numéro de série:</source>
        <translation>Número de serie:</translation>
    </message>
    <message>
        <source>Télécommande:</source>
        <translation>Mando a distancia:</translation>
    </message>
    <message>
        <source>Serveur:</source>
        <translation>Servidor:</translation>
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
        <translation>Modelo:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Versión:</translation>
    </message>
    <message>
        <source>Chemin:</source>
        <translation>Ruta:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Código:</translation>
    </message>
    <message>
        <source>Système:</source>
        <translation>Sistema:</translation>
    </message>
    <message>
        <source>Produit:</source>
        <translation>Producto:</translation>
    </message>
    <message>
        <source>Version produit:</source>
        <translation>Versión del producto:</translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation>Kernel:</translation>
    </message>
    <message>
        <source>Caméra:</source>
        <translation>Cámara:</translation>
    </message>
    <message>
        <source>Langue:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Entrer le mot de passe</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
</context>
<context>
    <name>VirtualKeyboardDialog</name>
    <message>
        <source>Saisie</source>
        <translation>Entrada</translation>
    </message>
</context>
</TS>
