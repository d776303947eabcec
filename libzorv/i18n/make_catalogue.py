#!/usr/bin/env python3
"""Writes resources/language.ini, the language catalogue, and libzorv/i18n/textos.h, the
names of its text numbers in the code, from the table below.

Edit the wordings and names here, never the two files: run
`python3 libzorv/i18n/make_catalogue.py` to write them again, or `--check` to fail when
either differs from what this table gives (a test does that).

Every section holds the texts 0000 to LAST. A number that the program and the
library do not use reads PLACEHOLDER in every language; a number they use
carries a wording in each of the five languages. The sections stand in the
fixed order of the language menu, whose items select them by position.

Every number the code uses has a name here, and the code names it so
(Zorv_Texto(kTextoErrorCom), never Zorv_Texto(22)): a number without a row has
no name, so code cannot use a text that the catalogue does not word.
"""

import argparse
import pathlib
import re
import sys

LAST = 455
PLACEHOLDER = "-"

# Section names as the language lists show them, in file order.
LANGUAGES = ["Español", "English", "Deutsch", "Português", "Italiano"]

# number: (name in the code, meaning, Spanish, English, German, Portuguese, Italian)
TEXTS = {
    1: ("kTextoConfiguracion", "configuration (panel title, button)",
        "Configuración", "Configuration", "Konfiguration", "Configuração", "Configurazione"),
    2: ("kTextoTomaDatos", "taking readings (panel title, button)",
        "Toma de datos", "Data acquisition", "Datenerfassung", "Aquisição de dados", "Acquisizione dati"),
    3: ("kTextoSalidasDigitales", "digital outputs (panel title, button)",
        "Salidas digitales", "Digital outputs", "Digitalausgänge", "Saídas digitais", "Uscite digitali"),
    5: ("kTextoSalir", "exit",
        "Salir", "Exit", "Beenden", "Sair", "Esci"),
    7: ("kTextoIdentidad", "identity (device address)",
        "Identidad", "Identity", "Kennung", "Identidade", "Identificativo"),
    8: ("kTextoTipo", "type (labels the software version)",
        "Tipo", "Type", "Typ", "Tipo", "Tipo"),
    9: ("kTextoNumSerie", "serial number",
        "Nº de serie", "Serial number", "Seriennummer", "Nº de série", "Numero di serie"),
    10: ("kTextoAceptar", "accept (caption of OK buttons)",
         "Aceptar", "OK", "OK", "OK", "OK"),
    12: ("kTextoTension", "voltage",
         "Tensión", "Voltage", "Spannung", "Tensão", "Tensione"),
    13: ("kTextoCorriente", "current",
         "Corriente", "Current", "Strom", "Corrente", "Corrente"),
    15: ("kTextoEnergia", "energy",
         "Energía", "Energy", "Energie", "Energia", "Energia"),
    17: ("kTextoPuerto", "port",
         "Puerto", "Port", "Port", "Porta", "Porta"),
    18: ("kTextoInformacion", "information (help menu, About panel title)",
         "Información", "Information", "Information", "Informação", "Informazioni"),
    21: ("kTextoError", "error (title of error messages)",
         "Error", "Error", "Fehler", "Erro", "Errore"),
    22: ("kTextoErrorCom", "error in the COM port",
         "Error en el puerto COM", "COM port error", "Fehler an der COM-Schnittstelle", "Erro na porta COM",
         "Errore nella porta COM"),
    23: ("kTextoErrorEscritura", "error writing to the port",
         "Error al escribir en el puerto", "Error writing to the port", "Fehler beim Schreiben auf den Port",
         "Erro ao escrever na porta", "Errore di scrittura sulla porta"),
    24: ("kTextoSinRespuesta", "no answer",
         "Sin respuesta", "No answer", "Keine Antwort", "Sem resposta", "Nessuna risposta"),
    25: ("kTextoErrorCrc", "CRC error",
         "Error de CRC", "CRC error", "CRC-Fehler", "Erro de CRC", "Errore CRC"),
    27: ("kTextoTensionNominal", "normal voltage (labels the voltage scale)",
         "Tensión nominal", "Nominal voltage", "Nennspannung", "Tensão nominal", "Tensione nominale"),
    49: ("kTextoPotenciaActiva", "active power",
         "Potencia activa", "Active power", "Wirkleistung", "Potência ativa", "Potenza attiva"),
    58: ("kTextoVariable", "variable (the alarm's variable)",
         "Variable", "Variable", "Messgröße", "Variável", "Variabile"),
    71: ("kTextoTipoSalida", "kinds of output",
         "Tipo de salida", "Output type", "Ausgangsart", "Tipo de saída", "Tipo di uscita"),
    73: ("kTextoDigital", "digital",
         "Digital", "Digital", "Digital", "Digital", "Digitale"),
    74: ("kTextoAlarmas", "alarms",
         "Alarmas", "Alarms", "Alarme", "Alarmes", "Allarmi"),
    77: ("kTextoValor", "value (the alarm's threshold)",
         "Valor", "Value", "Wert", "Valor", "Valore"),
    79: ("kTextoActivacion", "activation",
         "Activación", "Activation", "Auslösung", "Ativação", "Attivazione"),
    80: ("kTextoPorMaximo", "by maximum",
         "Por máximo", "By maximum", "Bei Maximum", "Por máximo", "Per massimo"),
    81: ("kTextoPorMinimo", "by minimum",
         "Por mínimo", "By minimum", "Bei Minimum", "Por mínimo", "Per minimo"),
    86: ("kTextoCancelar", "cancel",
         "Cancelar", "Cancel", "Abbrechen", "Cancelar", "Annulla"),
    108: ("kTextoTelefono", "telephone",
          "Teléfono", "Telephone", "Telefon", "Telefone", "Telefono"),
    123: ("kTextoContadores", "counters",
          "Contadores", "Counters", "Zähler", "Contadores", "Contatori"),
    138: ("kTextoModem", "modem",
          "Módem", "Modem", "Modem", "Modem", "Modem"),
    139: ("kTextoErrorTimeout", "time-out error",
          "Error de tiempo de espera", "Time-out error", "Zeitüberschreitung", "Tempo de espera esgotado",
          "Errore di timeout"),
    140: ("kTextoModemNoEncontrado", "modem not found",
          "Módem no encontrado", "Modem not found", "Modem nicht gefunden", "Modem não encontrado",
          "Modem non trovato"),
    141: ("kTextoBuscandoModem", "looking for the modem",
          "Buscando el módem ...", "Looking for the modem ...", "Modem wird gesucht ...", "Procurando o modem ...",
          "Ricerca del modem ..."),
    142: ("kTextoModemEncontrado", "modem found",
          "Módem encontrado", "Modem found", "Modem gefunden", "Modem encontrado", "Modem trovato"),
    143: ("kTextoMarcando", "dialling",
          "Marcando ...", "Dialling ...", "Wählen ...", "Discando ...", "Composizione del numero ..."),
    144: ("kTextoConectando", "connecting",
          "Conectando ...", "Connecting ...", "Verbindung wird hergestellt ...", "Conectando ...",
          "Connessione in corso ..."),
    145: ("kTextoNumeroOcupado", "the dialled number is busy",
          "El número marcado está ocupado", "The dialled number is busy", "Die gewählte Nummer ist besetzt",
          "O número discado está ocupado", "Il numero chiamato è occupato"),
    146: ("kTextoModemNoResponde", "the called modem does not answer",
          "El módem llamado no responde", "The called modem does not answer", "Das angerufene Modem antwortet nicht",
          "O modem chamado não responde", "Il modem chiamato non risponde"),
    147: ("kTextoSinTono", "no dial tone",
          "No hay tono de marcado", "No dial tone", "Kein Wählton", "Sem tom de discagem", "Nessun segnale di linea"),
    148: ("kTextoSinPortadora", "carrier not found",
          "Portadora no encontrada", "Carrier not found", "Kein Trägersignal gefunden", "Portadora não encontrada",
          "Portante non trovata"),
    149: ("kTextoNoSePuedeMarcar", "unable to dial through the modem",
          "No se puede marcar con el módem", "Unable to dial through the modem", "Wählen über das Modem nicht möglich",
          "Não é possível discar pelo modem", "Impossibile chiamare tramite il modem"),
    # 150 to 219: the PQX7's panels (label functions PQX7_Poner_Etiquetas_*).
    150: ("kTextoTensionFase", "phase voltage",
         "Tensión de fase", "Phase voltage", "Phasenspannung", "Tensão de fase", "Tensione di fase"),
    151: ("kTextoTensionLinea", "line voltage",
         "Tensión de línea", "Line voltage", "Leiterspannung", "Tensão de linha", "Tensione concatenata"),
    152: ("kTextoPotenciaReactiva", "reactive power",
         "Potencia reactiva", "Reactive power", "Blindleistung", "Potência reativa", "Potenza reattiva"),
    153: ("kTextoPotenciaAparente", "apparent power",
         "Potencia aparente", "Apparent power", "Scheinleistung", "Potência aparente", "Potenza apparente"),
    154: ("kTextoFactorPotencia", "power factor",
         "Factor de potencia", "Power factor", "Leistungsfaktor", "Fator de potência", "Fattore di potenza"),
    155: ("kTextoFrecuencia", "frequency",
         "Frecuencia", "Frequency", "Frequenz", "Frequência", "Frequenza"),
    156: ("kTextoNeutro", "neutral (the neutral current)",
         "Neutro", "Neutral", "Neutralleiter", "Neutro", "Neutro"),
    157: ("kTextoTotal", "total (of the three phases)",
         "Total", "Total", "Gesamt", "Total", "Totale"),
    158: ("kTextoCalidad", "power quality (panel title, button)",
         "Calidad de red", "Power quality", "Netzqualität", "Qualidade de energia", "Qualità della rete"),
    159: ("kTextoDemanda", "demand (panel title, button)",
         "Demanda", "Demand", "Leistungsbedarf", "Demanda", "Domanda"),
    160: ("kTextoEnergias", "energies (panel title, button)",
         "Energías", "Energies", "Energien", "Energias", "Energie"),
    161: ("kTextoArmonicos", "harmonics (panel title, button)",
         "Armónicos", "Harmonics", "Oberschwingungen", "Harmônicos", "Armoniche"),
    162: ("kTextoMaxMin", "maxima and minima (panel title, button)",
         "Máximos y mínimos", "Maxima and minima", "Maxima und Minima", "Máximos e mínimos", "Massimi e minimi"),
    164: ("kTextoModulos", "expansion modules (panel title, button)",
         "Módulos de expansión", "Expansion modules", "Erweiterungsmodule", "Módulos de expansão", "Moduli di espansione"),
    165: ("kTextoVersiones", "firmware versions (panel title, button)",
         "Versiones de firmware", "Firmware versions", "Firmware-Versionen", "Versões de firmware", "Versioni del firmware"),
    166: ("kTextoIndicadoresCalidad", "quality indicators",
         "Indicadores de calidad", "Quality indicators", "Qualitätskennwerte", "Indicadores de qualidade", "Indicatori di qualità"),
    167: ("kTextoConexionado", "wiring (how the meter is connected)",
         "Conexionado", "Wiring", "Anschlussart", "Ligação", "Collegamento"),
    168: ("kTextoTrifasica4Hilos", "wiring: three phases, four wires",
         "3 fases, 4 hilos", "3 phases, 4 wires", "3 Phasen, 4 Leiter", "3 fases, 4 fios", "3 fasi, 4 fili"),
    169: ("kTextoTrifasica3Hilos", "wiring: three phases, three wires",
         "3 fases, 3 hilos", "3 phases, 3 wires", "3 Phasen, 3 Leiter", "3 fases, 3 fios", "3 fasi, 3 fili"),
    170: ("kTextoMonofasica", "wiring: single phase",
         "Monofásica", "Single phase", "Einphasig", "Monofásica", "Monofase"),
    171: ("kTextoPrimarioCorriente", "current transformer primary",
         "Primario de corriente", "Current primary", "Stromwandler primär", "Primário de corrente", "Primario di corrente"),
    172: ("kTextoSecundarioCorriente", "current transformer secondary",
         "Secundario de corriente", "Current secondary", "Stromwandler sekundär", "Secundário de corrente", "Secondario di corrente"),
    173: ("kTextoPrimarioTension", "voltage transformer primary",
         "Primario de tensión", "Voltage primary", "Spannungswandler primär", "Primário de tensão", "Primario di tensione"),
    174: ("kTextoSecundarioTension", "voltage transformer secondary",
         "Secundario de tensión", "Voltage secondary", "Spannungswandler sekundär", "Secundário de tensão", "Secondario di tensione"),
    175: ("kTextoEscala", "scale (followed by its number)",
         "Escala", "Scale", "Skala", "Escala", "Scala"),
    176: ("kTextoReles", "relays (button to the outputs' settings)",
         "Relés", "Relays", "Relais", "Relés", "Relè"),
    177: ("kTextoFechaHora", "date and time",
         "Fecha y hora", "Date and time", "Datum und Uhrzeit", "Data e hora", "Data e ora"),
    178: ("kTextoEnviarReloj", "send the computer's clock to the instrument (button)",
         "Enviar el reloj del ordenador", "Send the computer's clock", "Uhrzeit des Computers senden", "Enviar o relógio do computador", "Invia l'orologio del computer"),
    179: ("kTextoPulsos", "pulses (an output's mode; a counter, followed by its number)",
         "Pulsos", "Pulses", "Impulse", "Pulsos", "Impulsi"),
    180: ("kTextoPeriodoIntegracion", "integration period of the demand",
         "Periodo de integración", "Integration period", "Integrationszeit", "Período de integração", "Periodo di integrazione"),
    181: ("kTextoMaximaDemanda", "maximum demand",
         "Máxima demanda", "Maximum demand", "Maximaler Leistungsbedarf", "Demanda máxima", "Domanda massima"),
    182: ("kTextoBorrar", "clear (button that clears counters or records in the instrument)",
         "Borrar", "Clear", "Löschen", "Apagar", "Azzera"),
    183: ("kTextoEnergiaActiva", "active energy",
         "Energía activa", "Active energy", "Wirkenergie", "Energia ativa", "Energia attiva"),
    184: ("kTextoEnergiaReactiva", "reactive energy",
         "Energía reactiva", "Reactive energy", "Blindenergie", "Energia reativa", "Energia reattiva"),
    185: ("kTextoEnergiaAparente", "apparent energy",
         "Energía aparente", "Apparent energy", "Scheinenergie", "Energia aparente", "Energia apparente"),
    186: ("kTextoTiempoAlimentado", "time powered",
         "Tiempo alimentado", "Time powered", "Betriebszeit", "Tempo alimentado", "Tempo alimentato"),
    187: ("kTextoTiempoCarga", "time under load",
         "Tiempo en carga", "Time under load", "Zeit unter Last", "Tempo em carga", "Tempo sotto carico"),
    188: ("kTextoTarifas", "tariffs (panel title, button)",
         "Tarifas", "Tariffs", "Tarife", "Tarifas", "Tariffe"),
    189: ("kTextoCostes", "costs (panel title, button)",
         "Costes", "Costs", "Kosten", "Custos", "Costi"),
    190: ("kTextoEmisionesCO2", "CO2 emissions (panel title, button)",
         "Emisiones de CO2", "CO2 emissions", "CO2-Emissionen", "Emissões de CO2", "Emissioni di CO2"),
    191: ("kTextoPrecioKwh", "price per kWh of each tariff",
         "Precio por kWh", "Price per kWh", "Preis pro kWh", "Preço por kWh", "Prezzo per kWh"),
    192: ("kTextoFactorEmision", "emission factor of each tariff",
         "Factor de emisión", "Emission factor", "Emissionsfaktor", "Fator de emissão", "Fattore di emissione"),
    193: ("kTextoDistorsionArmonica", "harmonic distortion",
         "Distorsión armónica", "Harmonic distortion", "Oberschwingungsgehalt", "Distorção harmônica", "Distorsione armonica"),
    194: ("kTextoEspectro", "spectrum (panel title, button)",
         "Espectro", "Spectrum", "Spektrum", "Espectro", "Spettro"),
    195: ("kTextoCanal", "channel (the voltage or current whose spectrum is shown)",
         "Canal", "Channel", "Kanal", "Canal", "Canale"),
    196: ("kTextoArmonicosPorcentaje", "harmonics in percent of the fundamental",
         "Armónicos (% de la fundamental)", "Harmonics (% of the fundamental)", "Oberschwingungen (% der Grundschwingung)", "Harmônicos (% da fundamental)", "Armoniche (% della fondamentale)"),
    197: ("kTextoMaximoMinimo", "maximum and minimum (of each value)",
         "Máximo y mínimo", "Maximum and minimum", "Maximum und Minimum", "Máximo e mínimo", "Massimo e minimo"),
    198: ("kTextoModulosConectados", "modules connected",
         "Módulos conectados", "Modules connected", "Angeschlossene Module", "Módulos conectados", "Moduli collegati"),
    199: ("kTextoAbrir", "open (button that opens a module's panel)",
         "Abrir", "Open", "Öffnen", "Abrir", "Apri"),
    200: ("kTextoTensionFaseMedia", "mean phase voltage",
         "Tensión de fase media", "Mean phase voltage", "Mittlere Phasenspannung", "Tensão de fase média", "Tensione di fase media"),
    201: ("kTextoTensionLineaMedia", "mean line voltage",
         "Tensión de línea media", "Mean line voltage", "Mittlere Leiterspannung", "Tensão de linha média", "Tensione concatenata media"),
    202: ("kTextoCorrienteMedia", "mean current",
         "Corriente media", "Mean current", "Mittlerer Strom", "Corrente média", "Corrente media"),
    203: ("kTextoValoresInstantaneos", "instantaneous values",
         "Valores instantáneos", "Instantaneous values", "Momentanwerte", "Valores instantâneos", "Valori istantanei"),
    204: ("kTextoVersion", "version (followed by its number)",
         "Versión", "Version", "Version", "Versão", "Versione"),
    205: ("kTextoRegistrador", "data logger (the DM1 module's panel)",
         "Registrador de datos", "Data logger", "Datenlogger", "Registrador de dados", "Registratore di dati"),
    206: ("kTextoPeriodoRegistro", "recording period (followed by its unit)",
         "Periodo de registro", "Recording period", "Aufzeichnungsintervall", "Período de registro", "Periodo di registrazione"),
    207: ("kTextoArchivo", "file (of the data logger)",
         "Archivo", "File", "Datei", "Arquivo", "File"),
    208: ("kTextoRegistro", "record (of the data logger)",
         "Registro", "Record", "Datensatz", "Registro", "Record"),
    209: ("kTextoLongitud", "length (of a record, in registers)",
         "Longitud", "Length", "Länge", "Comprimento", "Lunghezza"),
    210: ("kTextoLeer", "read (button)",
         "Leer", "Read", "Lesen", "Ler", "Leggi"),
    215: ("kTextoRegistros", "registers (as the instrument gives them)",
         "Registros", "Registers", "Register", "Registros", "Registri"),
    216: ("kTextoEntrada", "input (followed by its number)",
         "Entrada", "Input", "Eingang", "Entrada", "Ingresso"),
    217: ("kTextoModulo", "module (followed by its kind)",
         "Módulo", "Module", "Modul", "Módulo", "Modulo"),
    218: ("kTextoConfirmarEscritura", "asks before a write to the instrument",
         "¿Escribir en el instrumento?", "Write to the instrument?", "In das Gerät schreiben?", "Escrever no instrumento?", "Scrivere nello strumento?"),
    219: ("kTextoConfirmarBorrado", "asks before clearing counters or records in the instrument",
         "¿Borrar en el instrumento?", "Clear in the instrument?", "Im Gerät löschen?", "Apagar no instrumento?", "Azzerare nello strumento?"),
    163: ("kTextoErrorBaseDatos", "error connecting to the database",
          "Error al conectar con la base de datos", "Error connecting to the database",
          "Fehler beim Verbinden mit der Datenbank", "Erro ao conectar ao banco de dados",
          "Errore di connessione al database"),
    211: ("kTextoContrasena", "password",
          "Contraseña", "Password", "Passwort", "Senha", "Password"),
    212: ("kTextoRepetirContrasena", "repeat password",
          "Repetir contraseña", "Repeat password", "Passwort wiederholen", "Repetir senha", "Ripeti password"),
    213: ("kTextoNuevaContrasena", "new password",
          "Nueva contraseña", "New password", "Neues Passwort", "Nova senha", "Nuova password"),
    214: ("kTextoContrasenaIncorrecta", "wrong password",
          "Contraseña incorrecta", "Wrong password", "Falsches Passwort", "Senha incorreta", "Password errata"),
    224: ("kTextoColgar", "hang up (modem tray menu)",
          "Colgar", "Hang up", "Auflegen", "Desligar", "Riaggancia"),
    225: ("kTextoBaudios", "baud (labels the speed)",
          "Baudios", "Baud", "Baud", "Baud", "Baud"),
    226: ("kTextoVelocidadNoSoportada", "cannot work at the requested speed",
          "No se puede trabajar a la velocidad solicitada", "Cannot work at the requested speed",
          "Betrieb mit der gewünschten Geschwindigkeit nicht möglich", "Não é possível operar na velocidade solicitada",
          "Impossibile lavorare alla velocità richiesta"),
    272: ("kTextoErrorRegistroServidor", "error registering the TCP/IP server",
          "Error al registrar el servidor TCP/IP", "Error registering the TCP/IP server",
          "Fehler beim Registrieren des TCP/IP-Servers", "Erro ao registrar o servidor TCP/IP",
          "Errore nella registrazione del server TCP/IP"),
    273: ("kTextoErrorConexionServidor", "error connecting to the TCP/IP server",
          "Error al conectar con el servidor TCP/IP", "Error connecting to the TCP/IP server",
          "Fehler beim Verbinden mit dem TCP/IP-Server", "Erro ao conectar ao servidor TCP/IP",
          "Errore di connessione al server TCP/IP"),
    274: ("kTextoClienteConectado", "new TCP/IP client connected",
          "Nuevo cliente TCP/IP conectado", "New TCP/IP client connected", "Neuer TCP/IP-Client verbunden",
          "Novo cliente TCP/IP conectado", "Nuovo client TCP/IP connesso"),
    275: ("kTextoClienteDesconectado", "TCP/IP client disconnected",
          "Cliente TCP/IP desconectado", "TCP/IP client disconnected", "TCP/IP-Client getrennt",
          "Cliente TCP/IP desconectado", "Client TCP/IP disconnesso"),
    276: ("kTextoServidorDesconectado", "TCP/IP server disconnected",
          "Servidor TCP/IP desconectado", "TCP/IP server disconnected", "TCP/IP-Server getrennt",
          "Servidor TCP/IP desconectado", "Server TCP/IP disconnesso"),
    280: ("kTextoIpServidor", "enter the server's IP address (labels the IP address field, which is narrow)",
          "IP del servidor", "Server IP address", "Server-IP-Adresse", "IP do servidor", "IP del server"),
    298: ("kTextoDireccionBase", "base address",
          "Dirección base", "Base address", "Basisadresse", "Endereço base", "Indirizzo base"),
    300: ("kTextoEstado", "state (labels the communications switch)",
          "Estado", "State", "Status", "Estado", "Stato"),
    341: ("kTextoIdioma", "language",
          "Idioma", "Language", "Sprache", "Idioma", "Lingua"),
    367: ("kTextoBuscarBaseDatos", "search for the database",
          "Buscar la base de datos", "Search for the database", "Datenbank suchen", "Procurar o banco de dados",
          "Cerca il database"),
    393: ("kTextoPuertoTcp", "TCP port",
          "Puerto TCP", "TCP port", "TCP-Port", "Porta TCP", "Porta TCP"),
    # 394 to 414 lie beyond the shared numbering's built-in table: texts of
    # this program only (labels the panel definition would otherwise give).
    394: ("kTextoCerrar", "close (button that closes a panel inside another)",
          "Cerrar", "Close", "Schließen", "Fechar", "Chiudi"),
    395: ("kTextoSalida", "output (labels the digital output's switch)",
          "Salida", "Output", "Ausgang", "Saída", "Uscita"),
    396: ("kTextoValidarAlarma", "validate the alarm (button)",
          "Validar alarma", "Validate alarm", "Alarm übernehmen", "Validar alarme", "Conferma allarme"),
    397: ("kTextoTiempo", "time (running time counters, followed by their number)",
          "Tiempo", "Time", "Zeit", "Tempo", "Tempo"),
    398: ("kTextoModo8N1", "framing: 8 data bits, no parity, 1 stop bit",
          "8 bits de datos, sin paridad, 1 bit de parada", "8 data bits, no parity, 1 stop bit",
          "8 Datenbits, keine Parität, 1 Stoppbit", "8 bits de dados, sem paridade, 1 bit de parada",
          "8 bit di dati, nessuna parità, 1 bit di stop"),
    399: ("kTextoModo8O1", "framing: 8 data bits, odd parity, 1 stop bit",
          "8 bits de datos, paridad impar, 1 bit de parada", "8 data bits, odd parity, 1 stop bit",
          "8 Datenbits, ungerade Parität, 1 Stoppbit", "8 bits de dados, paridade ímpar, 1 bit de parada",
          "8 bit di dati, parità dispari, 1 bit di stop"),
    400: ("kTextoModo8E1", "framing: 8 data bits, even parity, 1 stop bit",
          "8 bits de datos, paridad par, 1 bit de parada", "8 data bits, even parity, 1 stop bit",
          "8 Datenbits, gerade Parität, 1 Stoppbit", "8 bits de dados, paridade par, 1 bit de parada",
          "8 bit di dati, parità pari, 1 bit di stop"),
    401: ("kTextoModo8N2", "framing: 8 data bits, no parity, 2 stop bits",
          "8 bits de datos, sin paridad, 2 bits de parada", "8 data bits, no parity, 2 stop bits",
          "8 Datenbits, keine Parität, 2 Stoppbits", "8 bits de dados, sem paridade, 2 bits de parada",
          "8 bit di dati, nessuna parità, 2 bit di stop"),
    402: ("kTextoAcercaDe", "about (help menu item, followed by the program's short name)",
          "Acerca de", "About", "Über", "Sobre", "Informazioni su"),
    403: ("kTextoApagado", "off (caption of an on/off switch in its off state)",
          "Apagado", "Off", "Aus", "Desligado", "Spento"),
    404: ("kTextoEncendido", "on (caption of an on/off switch in its on state)",
          "Encendido", "On", "Ein", "Ligado", "Acceso"),
    405: ("kTextoSinLecturaNueva", "no new reading for (followed by the seconds since the last good one)",
          "Sin lectura nueva desde hace", "No new reading for", "Keine neue Messung seit", "Sem nova leitura há",
          "Nessuna nuova lettura da"),
    406: ("kTextoModoSerie", "serial framing mode",
          "Formato serie", "Serial format", "Datenformat", "Formato serial", "Formato seriale"),
    # 407 to 414: the state of the readings, refused writes and why a serial
    # port did not open. None may hold text 22, 23, 24 or 25, which would make
    # a message a communication error that the error display can keep quiet.
    407: ("kTextoAunSinLectura", "not read yet (the values shown are no measurement)",
          "Aún sin lectura", "Not read yet", "Noch nicht gelesen", "Ainda sem leitura", "Non ancora letto"),
    408: ("kTextoNoEscrito", "not written (followed by the setting)",
          "No escrito", "Not written", "Nicht geschrieben", "Não escrito", "Non scritto"),
    409: ("kTextoRechazado", "refused by the instrument (followed by its exception code)",
          "El instrumento lo rechazó", "Refused by the instrument", "Vom Gerät abgelehnt",
          "Recusado pelo instrumento", "Rifiutato dallo strumento"),
    410: ("kTextoRespuestaNoValida", "no valid answer from the instrument",
          "El instrumento no contestó bien", "No valid answer from the instrument", "Keine gültige Antwort vom Gerät",
          "O instrumento não respondeu corretamente", "Lo strumento non ha risposto correttamente"),
    411: ("kTextoDispositivoNoEncontrado", "serial device not found",
          "dispositivo no encontrado", "device not found", "Gerät nicht gefunden", "dispositivo não encontrado",
          "dispositivo non trovato"),
    412: ("kTextoSinPermiso", "no permission to open the serial device, with the hint to join the dialout group",
          "permiso denegado: el usuario debe pertenecer al grupo dialout",
          "permission denied: add your user to the dialout group",
          "Zugriff verweigert: den Benutzer in die Gruppe dialout aufnehmen",
          "permissão negada: o usuário deve pertencer ao grupo dialout",
          "permesso negato: l'utente deve appartenere al gruppo dialout"),
    413: ("kTextoDispositivoOcupado", "serial device busy",
          "ocupado por otro programa", "busy: in use by another program",
          "belegt: von einem anderen Programm verwendet", "ocupado por outro programa",
          "occupato da un altro programma"),
    414: ("kTextoNoEsSerie", "not a serial device",
          "no es un dispositivo serie", "not a serial device", "kein serielles Gerät", "não é um dispositivo serial",
          "non è un dispositivo seriale"),
    # 415 to 423: the traffic view.
    415: ("kTextoTrafico", "traffic (the window listing requests and replies, and the button that opens it)",
          "Tráfico", "Traffic", "Datenverkehr", "Tráfego", "Traffico"),
    416: ("kTextoPausa", "pause (button that stops recording the traffic)",
          "Pausa", "Pause", "Anhalten", "Pausar", "Pausa"),
    417: ("kTextoReanudar", "resume (button that records the traffic again)",
          "Reanudar", "Resume", "Fortsetzen", "Retomar", "Riprendi"),
    418: ("kTextoVaciar", "clear (button that empties the traffic list)",
          "Vaciar", "Clear", "Leeren", "Limpar", "Svuota"),
    419: ("kTextoGuardar", "save (button that writes the traffic to a file)",
          "Guardar…", "Save…", "Speichern…", "Salvar…", "Salva…"),
    420: ("kTextoEntradasTrafico", "entries (followed by how many the traffic list holds, of how many it can)",
          "Entradas", "Entries", "Einträge", "Entradas", "Voci"),
    421: ("kTextoGuardarEn", "save the traffic to the file (followed by the file proposed)",
          "Guardar el tráfico en el archivo", "Save the traffic to the file", "Datenverkehr in Datei speichern",
          "Salvar o tráfego no arquivo", "Salva il traffico nel file"),
    422: ("kTextoGuardado", "saved to (followed by the file)",
          "Guardado en", "Saved to", "Gespeichert in", "Salvo em", "Salvato in"),
    423: ("kTextoNoGuardado", "not saved (followed by the file and why)",
          "No guardado", "Not saved", "Nicht gespeichert", "Não salvo", "Non salvato"),
    # 424 to 427: the serial device chooser.
    424: ("kTextoDispositivo", "device (button beside the port list that opens the serial device chooser)",
          "Dispositivo…", "Device…", "Gerät…", "Dispositivo…", "Dispositivo…"),
    425: ("kTextoDispositivosSerie", "serial devices (title of the device chooser)",
          "Dispositivos serie", "Serial devices", "Serielle Geräte", "Dispositivos seriais", "Dispositivi seriali"),
    426: ("kTextoNingunDispositivo", "no serial device found",
          "No se encontró ningún dispositivo serie", "No serial device found", "Kein serielles Gerät gefunden",
          "Nenhum dispositivo serial encontrado", "Nessun dispositivo seriale trovato"),
    427: ("kTextoElegir", "choose (button that takes the device chosen)",
          "Elegir", "Choose", "Wählen", "Escolher", "Scegli"),
    # 440 to 455: the polling panels' status line, trend, log and print.
    440: ("kTextoEnlace", "link (status line: the link's state follows)",
          "Enlace", "Link", "Verbindung", "Ligação", "Collegamento"),
    441: ("kTextoEnlaceCerrado", "closed (link state: switched off)",
          "cerrado", "closed", "geschlossen", "fechada", "chiuso"),
    442: ("kTextoEnlaceContesta", "answering (link state: the last transaction went well)",
          "contesta", "answering", "antwortet", "a responder", "risponde"),
    443: ("kTextoEnlaceNoContesta", "not answering (link state: the last transaction failed)",
          "no contesta", "not answering", "antwortet nicht", "não responde", "non risponde"),
    444: ("kTextoCorrectas", "good (count of transactions that went well)",
          "Correctas", "Good", "Erfolgreich", "Corretas", "Riuscite"),
    445: ("kTextoFallidas", "failed (count of transactions that failed)",
          "Fallidas", "Failed", "Fehlgeschlagen", "Falhadas", "Fallite"),
    446: ("kTextoUltimoError", "last error (followed by it in words and its time)",
          "Último error", "Last error", "Letzter Fehler", "Último erro", "Ultimo errore"),
    447: ("kTextoEdadLectura", "age of the last good reading (followed by the seconds)",
          "Edad de la lectura", "Reading age", "Alter der Messung", "Idade da leitura", "Età della lettura"),
    448: ("kTextoConexionCerrada", "the instrument or its gateway closed the TCP connection",
          "El instrumento cerró la conexión", "Connection closed by the instrument",
          "Verbindung vom Gerät geschlossen", "Ligação fechada pelo instrumento", "Connessione chiusa dallo strumento"),
    449: ("kTextoNoEnviada", "the request could not be sent",
          "Petición no enviada", "Request not sent", "Anfrage nicht gesendet", "Pedido não enviado",
          "Richiesta non inviata"),
    450: ("kTextoIniciarRegistro", "start logging the readings to a CSV file (button)",
          "Registrar en CSV…", "Log to CSV…", "In CSV aufzeichnen…", "Registar em CSV…", "Registra in CSV…"),
    451: ("kTextoDetenerRegistro", "stop logging (button)",
          "Detener registro", "Stop logging", "Aufzeichnung beenden", "Parar registo", "Ferma registrazione"),
    452: ("kTextoRegistroDetenido", "logging stopped (followed by why; the rows written so far stay)",
          "Registro detenido", "Logging stopped", "Aufzeichnung beendet", "Registo parado",
          "Registrazione interrotta"),
    453: ("kTextoRegistrando", "logging to (followed by the file)",
          "Registrando en", "Logging to", "Aufzeichnung in", "A registar em", "Registrazione in"),
    454: ("kTextoImprimir", "print or save as PDF (button)",
          "Imprimir…", "Print…", "Drucken…", "Imprimir…", "Stampa…"),
    455: ("kTextoUltimosMinutos", "the last minutes (label of the trend graph)",
          "Últimos 5 minutos", "Last 5 minutes", "Letzte 5 Minuten", "Últimos 5 minutos", "Ultimi 5 minuti"),
}

HEADER = """\
; KV9TM language catalogue, written by libzorv/i18n/make_catalogue.py from its table:
; edit the table there and run the script again, not this file.
; One section per language, in the order of the language menu. Each item is
; one text: its tag is the text number in four digits, its value the text.
; Numbers that the program does not use read "{placeholder}".
"""


def escape(text):
    """Writes a text as an item value: backslashes, control characters and
    blanks at either end as escape codes, since blanks there do not count."""
    out = []
    for i, ch in enumerate(text):
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or (ch == " " and (i == 0 or i == len(text) - 1)):
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


NAME = re.compile(r"kTexto[A-Z0-9][A-Za-z0-9]*\Z")

HEADER_H = """\
// Names of the text numbers of the language catalogue that the code uses.
// Written by libzorv/i18n/make_catalogue.py from its table, together with
// resources/language.ini: edit the table there and run the script again, not
// this file.
#pragma once

#include <array>
"""


def check_table():
    problems = []
    names = {}
    for number, row in sorted(TEXTS.items()):
        if not 0 <= number <= LAST:
            problems.append("text %d is beyond %04d" % (number, LAST))
        if len(row) != 2 + len(LANGUAGES):
            problems.append("text %d needs a name, a meaning and %d wordings" % (number, len(LANGUAGES)))
            continue
        name, meaning = row[0], row[1]
        if not NAME.match(name):
            problems.append("text %d: %r is not a name kTexto<Word>" % (number, name))
        elif name in names:
            problems.append("texts %d and %d share the name %s" % (names[name], number, name))
        names.setdefault(name, number)
        if not meaning.strip() or "\n" in meaning:
            problems.append("text %d needs a meaning on one line" % number)
        for language, wording in zip(LANGUAGES, row[2:]):
            if not wording.strip() or wording == PLACEHOLDER:
                problems.append("text %d has no %s wording" % (number, language))
    return problems


def catalogue():
    lines = [HEADER.format(placeholder=PLACEHOLDER), "\n"]
    for column, language in enumerate(LANGUAGES, start=1):
        lines.append("[%s]\n" % language)
        for number in range(LAST + 1):
            row = TEXTS.get(number)
            text = row[column + 1] if row else PLACEHOLDER
            lines.append("%04d = %s\n" % (number, escape(text)))
        lines.append("\n")
    return "".join(lines).rstrip("\n") + "\n"


def header():
    lines = [HEADER_H]
    for number, row in sorted(TEXTS.items()):
        lines.append("\n// %s\ninline constexpr int %s = %d;\n" % (row[1], row[0], number))
    # One name a line, as written here: the formatter would pack them in columns.
    lines.append("\n// Every number above, in increasing order.\n// clang-format off\n")
    lines.append("inline constexpr std::array<int, %d> kTextosEnUso = {\n" % len(TEXTS))
    for number, row in sorted(TEXTS.items()):
        lines.append("    %s,\n" % row[0])
    lines.append("};\n// clang-format on\n")
    return "".join(lines)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=pathlib.Path, default=root / "resources" / "language.ini",
                        help="catalogue to write (default: %(default)s)")
    parser.add_argument("--header", type=pathlib.Path, default=root / "libzorv" / "i18n" / "textos.h",
                        help="header of the text names to write (default: %(default)s)")
    parser.add_argument("--check", action="store_true", help="only compare the files with the table")
    args = parser.parse_args()

    problems = check_table()
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    outputs = [(args.output, catalogue().encode("utf-8")), (args.header, header().encode("utf-8"))]
    if args.check:
        stale = [path for path, text in outputs if (path.read_bytes() if path.exists() else b"") != text]
        for path in stale:
            print("%s is not what %s writes; run it again" % (path, pathlib.Path(__file__).name), file=sys.stderr)
        return 1 if stale else 0
    for path, text in outputs:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
