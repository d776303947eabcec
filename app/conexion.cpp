// Connection control: the main panel's communications switch opens and closes
// the link and keeps the link globals that every instrument call passes.
#include <array>
#include <cstdio>
#include <cstring>

#include "KV9TM.h"
#include "app/kv9tm_app.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/rs232.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/kv9tm.h"

int Velocidad = 0;
int Modo = 0;
int Bits = 0;
int Paridad = 0;
int Stops = 0;
unsigned char Identidad = 0;
char IP[16] = "";
int TCP_Puerto = 0;
char Telefono[20] = "";
int Dirbase = 0;

namespace {

struct Trama {
    int bits, paridad, stops;
};
// Serial framings by mode: 8N1, 8O1, 8E1, 8N2.
constexpr std::array<Trama, 4> kTramas{{{8, 0, 1}, {8, 1, 1}, {8, 2, 1}, {8, 0, 2}}};

int enlace_abierto = 0;
int ultimo_resultado = 0;
std::array<char, 1024> ultimo_error{};

// The library's message: the RS-232 library's text for the code, then which
// device and why.
void componer_error_serie(int resultado) {
    Zorv_Texto_Apertura_Serie(resultado, ultimo_error.data(), static_cast<int>(ultimo_error.size()));
}

// Settings that belong to the serial link and to the TCP link.
constexpr std::array<int, 4> kAjustesSerie{PRINCIPAL_MODO, PRINCIPAL_VELOCIDAD, PRINCIPAL_PUERTO,
                                           PRINCIPAL_DISPOSITIVO};
constexpr std::array<int, 2> kAjustesTCP{PRINCIPAL_IP, PRINCIPAL_TCP_PUERTO};

void atenuar(int panel, const auto& controls, int dimmed) {
    for (int control : controls)
        SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed);
}

}  // namespace

int KV9TM_Enlace_Abierto(void) {
    return enlace_abierto;
}

int KV9TM_Seleccionar_Puerto(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    if (KV9TM_Comunicaciones_On_Off(panel_principal) == 1) {
        // The base moves with the instrument's configuration, so it is read
        // afresh at every opening; a failed read keeps the previous one.
        Zorv_KV9TM_LeerDirBase(Puerto, Identidad, &Dirbase, Telefono, TCP_Puerto, IP);
    }
    return 0;
}

int KV9TM_Comunicaciones_On_Off(int panel) {
    int identidad = 0;
    GetCtrlVal(panel, PRINCIPAL_IDENTIDAD, &identidad);
    Identidad = static_cast<unsigned char>(identidad);
    int interruptor = 0;
    GetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, &interruptor);

    if (interruptor != 1) {
        atenuar(panel, kAjustesSerie, 0);
        atenuar(panel, kAjustesTCP, 0);
        // Close what was opened, even if the port selector changed since.
        Zorv_Cerrar_Puerto(Puerto);
        enlace_abierto = 0;
        return interruptor;
    }

    GetCtrlVal(panel, PRINCIPAL_PUERTO, &Puerto);
    GetCtrlVal(panel, PRINCIPAL_VELOCIDAD, &Velocidad);
    GetCtrlVal(panel, PRINCIPAL_MODO, &Modo);

    // 99 carries RTU frames over TCP (Modbus TCP on TCP port 502), 100
    // Modbus TCP on any TCP port.
    if (zorv_es_tcp(Puerto)) {
        char ip[256] = {};
        GetCtrlVal(panel, PRINCIPAL_IP, ip);
        std::strncpy(IP, ip, sizeof IP - 1);
        IP[sizeof IP - 1] = '\0';
        GetCtrlVal(panel, PRINCIPAL_TCP_PUERTO, &TCP_Puerto);
        ultimo_resultado =
            Zorv_Abrir_Puerto(Puerto, Velocidad, Bits, Paridad, Stops, static_cast<unsigned short>(TCP_Puerto), IP);
        if (ultimo_resultado < 0) {
            std::snprintf(ultimo_error.data(), ultimo_error.size(), "%s", "Connection to server failed !");
            SetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, 0);
            MessagePopup("TCP Client", ultimo_error.data());
            return -2;
        }
        atenuar(panel, kAjustesSerie, 1);
        atenuar(panel, kAjustesTCP, 0);
    } else {
        if (Modo >= 0 && Modo < static_cast<int>(kTramas.size())) {
            Bits = kTramas[Modo].bits;
            Paridad = kTramas[Modo].paridad;
            Stops = kTramas[Modo].stops;
        }
        TCP_Puerto = 0;
        IP[0] = '\0';
        ultimo_resultado = Zorv_Abrir_Puerto(Puerto, Velocidad, Bits, Paridad, Stops, 0, "");
        if (ultimo_resultado < 0) {
            componer_error_serie(ultimo_resultado);
            MessagePopup("Apertura del Puerto", ultimo_error.data());
            SetCtrlVal(panel, PRINCIPAL_COMUNICACIONES, 0);
            return -1;
        }
        atenuar(panel, kAjustesSerie, 0);
        atenuar(panel, kAjustesTCP, 1);
    }
    enlace_abierto = 1;
    // Settings that reached the link are the ones worth starting with next time.
    KV9TM_Guardar_Ajustes_Enlace(panel);
    return 1;
}
