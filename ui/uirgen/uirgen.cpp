// kv9tm_uirgen: writes the header of resource identifiers for a panel
// resource file, numbered exactly as the run-time loader numbers them, with
// prototypes of the callbacks the file names and a function that registers
// them all by name.
//
//   kv9tm_uirgen <file.uir> <out.h>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ui/ui.h"
#include "ui/ui_uir.h"

namespace {

// Takes the text after the last '/', cuts it at the first '.', and turns every character that is
// not a letter or digit into '_'. An empty or digit-led result gets a leading '_'. Example:
// "ui/2-main.v1.uir" gives "2-main", then "2_main", then "_2_main".
std::string stem(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    std::string out;
    for (char c : base)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "_" + out;
    return out;
}

// Writes one #define per panel, control, bar, menu and named item, using the ids the parser gave
// them. Separators take ids but get no line.
std::string render(const rt::uir::File& file, const std::string& uir_name) {
    std::ostringstream h;
    h << "// Resource identifiers of " << uir_name << ", written by kv9tm_uirgen at build time.\n"
      << "// Change the .uir file, never this one.\n#pragma once\n\n#include \"ui/ui.h\"\n\n";
    for (const auto& p : file.panels) {
        h << "#define " << p.name << " " << p.id << "\n";
        for (const auto& c : p.controls) {
            h << "#define " << c.name << " " << c.id << "  // " << rt::uir::kind_name(c.kind) << "\n";
        }
        h << "\n";
    }
    for (const auto& b : file.menubars) {
        h << "#define " << b.name << " " << b.id << "\n";
        for (const auto& m : b.menus) {
            h << "#define " << m.name << " " << m.id << "\n";
            for (const auto& it : m.items) {
                if (!it.separator) h << "#define " << it.name << " " << it.id << "\n";
            }
        }
        h << "\n";
    }

    // Each callback once, in file order, by form.
    std::set<std::string> seen;
    std::ostringstream protos, regs;
    // Skips empty names and names already seen. A name used in two places keeps the form of its
    // first place in file order. The registration line uses a macro whose name ends in that form.
    auto add = [&](const std::string& name, const char* form) {
        if (name.empty() || !seen.insert(name).second) return;
        if (std::string(form) == "CTRL") {
            protos << "int CVICALLBACK " << name
                   << "(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);\n";
        } else if (std::string(form) == "PANEL") {
            protos << "int CVICALLBACK " << name
                   << "(int panel, int event, void* callbackData, int eventData1, int eventData2);\n";
        } else {
            protos << "void CVICALLBACK " << name << "(int menuBar, int menuItem, void* callbackData, int panel);\n";
        }
        regs << "    KV9TM_UI_CALLBACK_" << form << "(" << name << ");\n";
    };
    for (const auto& p : file.panels) {
        add(p.callback, "PANEL");
        for (const auto& c : p.controls)
            add(c.callback, "CTRL");
    }
    for (const auto& b : file.menubars) {
        for (const auto& m : b.menus) {
            for (const auto& it : m.items)
                add(it.callback, "MENU");
        }
    }
    h << "// Callbacks that " << uir_name << " names.\n"
      << protos.str() << "\n"
      << "// Registers every callback above under its name, so LoadPanel can bind them.\n"
      << "inline void " << stem(uir_name) << "_register_callbacks() {\n"
      << regs.str() << "}\n";
    return h.str();
}

}  // namespace

// Exits with 2 on wrong usage, and with 1 when parsing or writing fails.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv9tm_uirgen <file.uir> <out.h>\n");
        return 2;
    }
    rt::uir::File file;
    std::string err;
    if (!rt::uir::parse_file(argv[1], &file, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // The header mentions only the file's base name, not its directory.
    const std::string text = render(file, std::string(argv[1]).substr(std::string(argv[1]).find_last_of('/') + 1));
    // Rewrite only on change, so the code that includes it is not rebuilt for nothing.
    std::ifstream old(argv[2], std::ios::binary);
    std::ostringstream prev;
    if (old) prev << old.rdbuf();
    // An identical header is left untouched, so its timestamp does not change.
    if (old && prev.str() == text) return 0;
    old.close();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    // The flush shows whether the whole text reached the disk before the exit code reports
    // success.
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
