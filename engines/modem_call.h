// The process's one modem call: its state, hang-up and status.
#pragma once

extern int modem_conectado;
extern char telefono_del_modem[44];
extern int puerto_del_modem;
extern int velocidad_del_modem;

void Zorv_Colgar_Modem(void);
int Zorv_Estado_del_Modem(void);
