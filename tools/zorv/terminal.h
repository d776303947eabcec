// What zorv sets up before a command runs: the texts of the library, its two
// error switches, and a user-interface back end for a terminal. The library
// shows its messages in pop-up windows; here no window opens, and with
// echo_windows the text of each window the library opens (and each new text
// it puts in one) goes to standard error instead.
#pragma once

namespace zorv_tool {

struct TerminalSettings {
    bool echo_windows = false;  // --show-errors
    bool show_errors = false;   // ZORV_Visualiza_errores_comunicacion
    bool log_errors = false;    // ZORV_Loggea_errores_comunicacion
};

// Installs the back end, initialises the toolkit and loads the text table.
void start_terminal(const TerminalSettings& settings);

// Loads language.ini's section in the stored language, or English (section
// 2) when none is stored or the stored one is missing, without storing
// anything. Without a catalogue the table stays empty and the library's
// texts read "". Returns the section loaded, 0 when none.
int load_texts();

}  // namespace zorv_tool
