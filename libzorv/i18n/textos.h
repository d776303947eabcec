// Names of the text numbers of the language catalogue that the code uses.
// Written by libzorv/i18n/make_catalogue.py from its table, together with
// resources/language.ini: edit the table there and run the script again, not
// this file.
#pragma once

#include <array>

// configuration (panel title, button)
inline constexpr int kTextoConfiguracion = 1;

// taking readings (panel title, button)
inline constexpr int kTextoTomaDatos = 2;

// digital outputs (panel title, button)
inline constexpr int kTextoSalidasDigitales = 3;

// exit
inline constexpr int kTextoSalir = 5;

// identity (device address)
inline constexpr int kTextoIdentidad = 7;

// type (labels the software version)
inline constexpr int kTextoTipo = 8;

// serial number
inline constexpr int kTextoNumSerie = 9;

// accept (caption of OK buttons)
inline constexpr int kTextoAceptar = 10;

// voltage
inline constexpr int kTextoTension = 12;

// current
inline constexpr int kTextoCorriente = 13;

// energy
inline constexpr int kTextoEnergia = 15;

// port
inline constexpr int kTextoPuerto = 17;

// information (help menu, About panel title)
inline constexpr int kTextoInformacion = 18;

// error (title of error messages)
inline constexpr int kTextoError = 21;

// error in the COM port
inline constexpr int kTextoErrorCom = 22;

// error writing to the port
inline constexpr int kTextoErrorEscritura = 23;

// no answer
inline constexpr int kTextoSinRespuesta = 24;

// CRC error
inline constexpr int kTextoErrorCrc = 25;

// normal voltage (labels the voltage scale)
inline constexpr int kTextoTensionNominal = 27;

// active power
inline constexpr int kTextoPotenciaActiva = 49;

// variable (the alarm's variable)
inline constexpr int kTextoVariable = 58;

// kinds of output
inline constexpr int kTextoTipoSalida = 71;

// digital
inline constexpr int kTextoDigital = 73;

// alarms
inline constexpr int kTextoAlarmas = 74;

// value (the alarm's threshold)
inline constexpr int kTextoValor = 77;

// activation
inline constexpr int kTextoActivacion = 79;

// by maximum
inline constexpr int kTextoPorMaximo = 80;

// by minimum
inline constexpr int kTextoPorMinimo = 81;

// cancel
inline constexpr int kTextoCancelar = 86;

// telephone
inline constexpr int kTextoTelefono = 108;

// counters
inline constexpr int kTextoContadores = 123;

// modem
inline constexpr int kTextoModem = 138;

// time-out error
inline constexpr int kTextoErrorTimeout = 139;

// modem not found
inline constexpr int kTextoModemNoEncontrado = 140;

// looking for the modem
inline constexpr int kTextoBuscandoModem = 141;

// modem found
inline constexpr int kTextoModemEncontrado = 142;

// dialling
inline constexpr int kTextoMarcando = 143;

// connecting
inline constexpr int kTextoConectando = 144;

// the dialled number is busy
inline constexpr int kTextoNumeroOcupado = 145;

// the called modem does not answer
inline constexpr int kTextoModemNoResponde = 146;

// no dial tone
inline constexpr int kTextoSinTono = 147;

// carrier not found
inline constexpr int kTextoSinPortadora = 148;

// unable to dial through the modem
inline constexpr int kTextoNoSePuedeMarcar = 149;

// phase voltage
inline constexpr int kTextoTensionFase = 150;

// line voltage
inline constexpr int kTextoTensionLinea = 151;

// reactive power
inline constexpr int kTextoPotenciaReactiva = 152;

// apparent power
inline constexpr int kTextoPotenciaAparente = 153;

// power factor
inline constexpr int kTextoFactorPotencia = 154;

// frequency
inline constexpr int kTextoFrecuencia = 155;

// neutral (the neutral current)
inline constexpr int kTextoNeutro = 156;

// total (of the three phases)
inline constexpr int kTextoTotal = 157;

// power quality (panel title, button)
inline constexpr int kTextoCalidad = 158;

// demand (panel title, button)
inline constexpr int kTextoDemanda = 159;

// energies (panel title, button)
inline constexpr int kTextoEnergias = 160;

// harmonics (panel title, button)
inline constexpr int kTextoArmonicos = 161;

// maxima and minima (panel title, button)
inline constexpr int kTextoMaxMin = 162;

// error connecting to the database
inline constexpr int kTextoErrorBaseDatos = 163;

// expansion modules (panel title, button)
inline constexpr int kTextoModulos = 164;

// firmware versions (panel title, button)
inline constexpr int kTextoVersiones = 165;

// quality indicators
inline constexpr int kTextoIndicadoresCalidad = 166;

// wiring (how the meter is connected)
inline constexpr int kTextoConexionado = 167;

// wiring: three phases, four wires
inline constexpr int kTextoTrifasica4Hilos = 168;

// wiring: three phases, three wires
inline constexpr int kTextoTrifasica3Hilos = 169;

// wiring: single phase
inline constexpr int kTextoMonofasica = 170;

// current transformer primary
inline constexpr int kTextoPrimarioCorriente = 171;

// current transformer secondary
inline constexpr int kTextoSecundarioCorriente = 172;

// voltage transformer primary
inline constexpr int kTextoPrimarioTension = 173;

// voltage transformer secondary
inline constexpr int kTextoSecundarioTension = 174;

// scale (followed by its number)
inline constexpr int kTextoEscala = 175;

// relays (button to the outputs' settings)
inline constexpr int kTextoReles = 176;

// date and time
inline constexpr int kTextoFechaHora = 177;

// send the computer's clock to the instrument (button)
inline constexpr int kTextoEnviarReloj = 178;

// pulses (an output's mode; a counter, followed by its number)
inline constexpr int kTextoPulsos = 179;

// integration period of the demand
inline constexpr int kTextoPeriodoIntegracion = 180;

// maximum demand
inline constexpr int kTextoMaximaDemanda = 181;

// clear (button that clears counters or records in the instrument)
inline constexpr int kTextoBorrar = 182;

// active energy
inline constexpr int kTextoEnergiaActiva = 183;

// reactive energy
inline constexpr int kTextoEnergiaReactiva = 184;

// apparent energy
inline constexpr int kTextoEnergiaAparente = 185;

// time powered
inline constexpr int kTextoTiempoAlimentado = 186;

// time under load
inline constexpr int kTextoTiempoCarga = 187;

// tariffs (panel title, button)
inline constexpr int kTextoTarifas = 188;

// costs (panel title, button)
inline constexpr int kTextoCostes = 189;

// CO2 emissions (panel title, button)
inline constexpr int kTextoEmisionesCO2 = 190;

// price per kWh of each tariff
inline constexpr int kTextoPrecioKwh = 191;

// emission factor of each tariff
inline constexpr int kTextoFactorEmision = 192;

// harmonic distortion
inline constexpr int kTextoDistorsionArmonica = 193;

// spectrum (panel title, button)
inline constexpr int kTextoEspectro = 194;

// channel (the voltage or current whose spectrum is shown)
inline constexpr int kTextoCanal = 195;

// harmonics in percent of the fundamental
inline constexpr int kTextoArmonicosPorcentaje = 196;

// maximum and minimum (of each value)
inline constexpr int kTextoMaximoMinimo = 197;

// modules connected
inline constexpr int kTextoModulosConectados = 198;

// open (button that opens a module's panel)
inline constexpr int kTextoAbrir = 199;

// mean phase voltage
inline constexpr int kTextoTensionFaseMedia = 200;

// mean line voltage
inline constexpr int kTextoTensionLineaMedia = 201;

// mean current
inline constexpr int kTextoCorrienteMedia = 202;

// instantaneous values
inline constexpr int kTextoValoresInstantaneos = 203;

// version (followed by its number)
inline constexpr int kTextoVersion = 204;

// data logger (the DM1 module's panel)
inline constexpr int kTextoRegistrador = 205;

// recording period (followed by its unit)
inline constexpr int kTextoPeriodoRegistro = 206;

// file (of the data logger)
inline constexpr int kTextoArchivo = 207;

// record (of the data logger)
inline constexpr int kTextoRegistro = 208;

// length (of a record, in registers)
inline constexpr int kTextoLongitud = 209;

// read (button)
inline constexpr int kTextoLeer = 210;

// password
inline constexpr int kTextoContrasena = 211;

// repeat password
inline constexpr int kTextoRepetirContrasena = 212;

// new password
inline constexpr int kTextoNuevaContrasena = 213;

// wrong password
inline constexpr int kTextoContrasenaIncorrecta = 214;

// registers (as the instrument gives them)
inline constexpr int kTextoRegistros = 215;

// input (followed by its number)
inline constexpr int kTextoEntrada = 216;

// module (followed by its kind)
inline constexpr int kTextoModulo = 217;

// asks before a write to the instrument
inline constexpr int kTextoConfirmarEscritura = 218;

// asks before clearing counters or records in the instrument
inline constexpr int kTextoConfirmarBorrado = 219;

// hang up (modem tray menu)
inline constexpr int kTextoColgar = 224;

// baud (labels the speed)
inline constexpr int kTextoBaudios = 225;

// cannot work at the requested speed
inline constexpr int kTextoVelocidadNoSoportada = 226;

// error registering the TCP/IP server
inline constexpr int kTextoErrorRegistroServidor = 272;

// error connecting to the TCP/IP server
inline constexpr int kTextoErrorConexionServidor = 273;

// new TCP/IP client connected
inline constexpr int kTextoClienteConectado = 274;

// TCP/IP client disconnected
inline constexpr int kTextoClienteDesconectado = 275;

// TCP/IP server disconnected
inline constexpr int kTextoServidorDesconectado = 276;

// enter the server's IP address (labels the IP address field, which is narrow)
inline constexpr int kTextoIpServidor = 280;

// base address
inline constexpr int kTextoDireccionBase = 298;

// state (labels the communications switch)
inline constexpr int kTextoEstado = 300;

// language
inline constexpr int kTextoIdioma = 341;

// search for the database
inline constexpr int kTextoBuscarBaseDatos = 367;

// TCP port
inline constexpr int kTextoPuertoTcp = 393;

// close (button that closes a panel inside another)
inline constexpr int kTextoCerrar = 394;

// output (labels the digital output's switch)
inline constexpr int kTextoSalida = 395;

// validate the alarm (button)
inline constexpr int kTextoValidarAlarma = 396;

// time (running time counters, followed by their number)
inline constexpr int kTextoTiempo = 397;

// framing: 8 data bits, no parity, 1 stop bit
inline constexpr int kTextoModo8N1 = 398;

// framing: 8 data bits, odd parity, 1 stop bit
inline constexpr int kTextoModo8O1 = 399;

// framing: 8 data bits, even parity, 1 stop bit
inline constexpr int kTextoModo8E1 = 400;

// framing: 8 data bits, no parity, 2 stop bits
inline constexpr int kTextoModo8N2 = 401;

// about (help menu item, followed by the program's short name)
inline constexpr int kTextoAcercaDe = 402;

// off (caption of an on/off switch in its off state)
inline constexpr int kTextoApagado = 403;

// on (caption of an on/off switch in its on state)
inline constexpr int kTextoEncendido = 404;

// no new reading for (followed by the seconds since the last good one)
inline constexpr int kTextoSinLecturaNueva = 405;

// serial framing mode
inline constexpr int kTextoModoSerie = 406;

// not read yet (the values shown are no measurement)
inline constexpr int kTextoAunSinLectura = 407;

// not written (followed by the setting)
inline constexpr int kTextoNoEscrito = 408;

// refused by the instrument (followed by its exception code)
inline constexpr int kTextoRechazado = 409;

// no valid answer from the instrument
inline constexpr int kTextoRespuestaNoValida = 410;

// serial device not found
inline constexpr int kTextoDispositivoNoEncontrado = 411;

// no permission to open the serial device, with the hint to join the dialout group
inline constexpr int kTextoSinPermiso = 412;

// serial device busy
inline constexpr int kTextoDispositivoOcupado = 413;

// not a serial device
inline constexpr int kTextoNoEsSerie = 414;

// traffic (the window listing requests and replies, and the button that opens it)
inline constexpr int kTextoTrafico = 415;

// pause (button that stops recording the traffic)
inline constexpr int kTextoPausa = 416;

// resume (button that records the traffic again)
inline constexpr int kTextoReanudar = 417;

// clear (button that empties the traffic list)
inline constexpr int kTextoVaciar = 418;

// save (button that writes the traffic to a file)
inline constexpr int kTextoGuardar = 419;

// entries (followed by how many the traffic list holds, of how many it can)
inline constexpr int kTextoEntradasTrafico = 420;

// save the traffic to the file (followed by the file proposed)
inline constexpr int kTextoGuardarEn = 421;

// saved to (followed by the file)
inline constexpr int kTextoGuardado = 422;

// not saved (followed by the file and why)
inline constexpr int kTextoNoGuardado = 423;

// device (button beside the port list that opens the serial device chooser)
inline constexpr int kTextoDispositivo = 424;

// serial devices (title of the device chooser)
inline constexpr int kTextoDispositivosSerie = 425;

// no serial device found
inline constexpr int kTextoNingunDispositivo = 426;

// choose (button that takes the device chosen)
inline constexpr int kTextoElegir = 427;

// link (status line: the link's state follows)
inline constexpr int kTextoEnlace = 440;

// closed (link state: switched off)
inline constexpr int kTextoEnlaceCerrado = 441;

// answering (link state: the last transaction went well)
inline constexpr int kTextoEnlaceContesta = 442;

// not answering (link state: the last transaction failed)
inline constexpr int kTextoEnlaceNoContesta = 443;

// good (count of transactions that went well)
inline constexpr int kTextoCorrectas = 444;

// failed (count of transactions that failed)
inline constexpr int kTextoFallidas = 445;

// last error (followed by it in words and its time)
inline constexpr int kTextoUltimoError = 446;

// age of the last good reading (followed by the seconds)
inline constexpr int kTextoEdadLectura = 447;

// the instrument or its gateway closed the TCP connection
inline constexpr int kTextoConexionCerrada = 448;

// the request could not be sent
inline constexpr int kTextoNoEnviada = 449;

// start logging the readings to a CSV file (button)
inline constexpr int kTextoIniciarRegistro = 450;

// stop logging (button)
inline constexpr int kTextoDetenerRegistro = 451;

// logging stopped (followed by why; the rows written so far stay)
inline constexpr int kTextoRegistroDetenido = 452;

// logging to (followed by the file)
inline constexpr int kTextoRegistrando = 453;

// print or save as PDF (button)
inline constexpr int kTextoImprimir = 454;

// the last minutes (label of the trend graph)
inline constexpr int kTextoUltimosMinutos = 455;

// Every number above, in increasing order.
// clang-format off
inline constexpr std::array<int, 177> kTextosEnUso = {
    kTextoConfiguracion,
    kTextoTomaDatos,
    kTextoSalidasDigitales,
    kTextoSalir,
    kTextoIdentidad,
    kTextoTipo,
    kTextoNumSerie,
    kTextoAceptar,
    kTextoTension,
    kTextoCorriente,
    kTextoEnergia,
    kTextoPuerto,
    kTextoInformacion,
    kTextoError,
    kTextoErrorCom,
    kTextoErrorEscritura,
    kTextoSinRespuesta,
    kTextoErrorCrc,
    kTextoTensionNominal,
    kTextoPotenciaActiva,
    kTextoVariable,
    kTextoTipoSalida,
    kTextoDigital,
    kTextoAlarmas,
    kTextoValor,
    kTextoActivacion,
    kTextoPorMaximo,
    kTextoPorMinimo,
    kTextoCancelar,
    kTextoTelefono,
    kTextoContadores,
    kTextoModem,
    kTextoErrorTimeout,
    kTextoModemNoEncontrado,
    kTextoBuscandoModem,
    kTextoModemEncontrado,
    kTextoMarcando,
    kTextoConectando,
    kTextoNumeroOcupado,
    kTextoModemNoResponde,
    kTextoSinTono,
    kTextoSinPortadora,
    kTextoNoSePuedeMarcar,
    kTextoTensionFase,
    kTextoTensionLinea,
    kTextoPotenciaReactiva,
    kTextoPotenciaAparente,
    kTextoFactorPotencia,
    kTextoFrecuencia,
    kTextoNeutro,
    kTextoTotal,
    kTextoCalidad,
    kTextoDemanda,
    kTextoEnergias,
    kTextoArmonicos,
    kTextoMaxMin,
    kTextoErrorBaseDatos,
    kTextoModulos,
    kTextoVersiones,
    kTextoIndicadoresCalidad,
    kTextoConexionado,
    kTextoTrifasica4Hilos,
    kTextoTrifasica3Hilos,
    kTextoMonofasica,
    kTextoPrimarioCorriente,
    kTextoSecundarioCorriente,
    kTextoPrimarioTension,
    kTextoSecundarioTension,
    kTextoEscala,
    kTextoReles,
    kTextoFechaHora,
    kTextoEnviarReloj,
    kTextoPulsos,
    kTextoPeriodoIntegracion,
    kTextoMaximaDemanda,
    kTextoBorrar,
    kTextoEnergiaActiva,
    kTextoEnergiaReactiva,
    kTextoEnergiaAparente,
    kTextoTiempoAlimentado,
    kTextoTiempoCarga,
    kTextoTarifas,
    kTextoCostes,
    kTextoEmisionesCO2,
    kTextoPrecioKwh,
    kTextoFactorEmision,
    kTextoDistorsionArmonica,
    kTextoEspectro,
    kTextoCanal,
    kTextoArmonicosPorcentaje,
    kTextoMaximoMinimo,
    kTextoModulosConectados,
    kTextoAbrir,
    kTextoTensionFaseMedia,
    kTextoTensionLineaMedia,
    kTextoCorrienteMedia,
    kTextoValoresInstantaneos,
    kTextoVersion,
    kTextoRegistrador,
    kTextoPeriodoRegistro,
    kTextoArchivo,
    kTextoRegistro,
    kTextoLongitud,
    kTextoLeer,
    kTextoContrasena,
    kTextoRepetirContrasena,
    kTextoNuevaContrasena,
    kTextoContrasenaIncorrecta,
    kTextoRegistros,
    kTextoEntrada,
    kTextoModulo,
    kTextoConfirmarEscritura,
    kTextoConfirmarBorrado,
    kTextoColgar,
    kTextoBaudios,
    kTextoVelocidadNoSoportada,
    kTextoErrorRegistroServidor,
    kTextoErrorConexionServidor,
    kTextoClienteConectado,
    kTextoClienteDesconectado,
    kTextoServidorDesconectado,
    kTextoIpServidor,
    kTextoDireccionBase,
    kTextoEstado,
    kTextoIdioma,
    kTextoBuscarBaseDatos,
    kTextoPuertoTcp,
    kTextoCerrar,
    kTextoSalida,
    kTextoValidarAlarma,
    kTextoTiempo,
    kTextoModo8N1,
    kTextoModo8O1,
    kTextoModo8E1,
    kTextoModo8N2,
    kTextoAcercaDe,
    kTextoApagado,
    kTextoEncendido,
    kTextoSinLecturaNueva,
    kTextoModoSerie,
    kTextoAunSinLectura,
    kTextoNoEscrito,
    kTextoRechazado,
    kTextoRespuestaNoValida,
    kTextoDispositivoNoEncontrado,
    kTextoSinPermiso,
    kTextoDispositivoOcupado,
    kTextoNoEsSerie,
    kTextoTrafico,
    kTextoPausa,
    kTextoReanudar,
    kTextoVaciar,
    kTextoGuardar,
    kTextoEntradasTrafico,
    kTextoGuardarEn,
    kTextoGuardado,
    kTextoNoGuardado,
    kTextoDispositivo,
    kTextoDispositivosSerie,
    kTextoNingunDispositivo,
    kTextoElegir,
    kTextoEnlace,
    kTextoEnlaceCerrado,
    kTextoEnlaceContesta,
    kTextoEnlaceNoContesta,
    kTextoCorrectas,
    kTextoFallidas,
    kTextoUltimoError,
    kTextoEdadLectura,
    kTextoConexionCerrada,
    kTextoNoEnviada,
    kTextoIniciarRegistro,
    kTextoDetenerRegistro,
    kTextoRegistroDetenido,
    kTextoRegistrando,
    kTextoImprimir,
    kTextoUltimosMinutos,
};
// clang-format on
