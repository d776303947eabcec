// The dialling pop-up's panel and controls, for a driver that operates it as
// the user would (tests press its button and read its message).
#pragma once

struct ZorvModemPopup {
    int panel;    // 0 while no dialling pop-up is up
    int mensaje;  // text message: the stage or the reason of a failure
    int boton;    // Cancel, relabelled "exit" during the exit delay
};
ZorvModemPopup Zorv_Modem_Popup(void);
