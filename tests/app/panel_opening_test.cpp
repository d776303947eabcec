// The resource file is read afresh at every opening of a panel: one that has
// gone bad since the start must leave the calling panel as it was, not hidden
// with nothing shown in its place.
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "ui/ui_model.h"

namespace fs = std::filesystem;

namespace {

// A KV9TM.uir in the working directory comes before the program's own; this
// one defines no panel. Removed, with the working directory restored, when
// the object goes.
class BrokenResourceFile {
  public:
    explicit BrokenResourceFile(const kv9tm_test::TempDir& dir)
        : file_(dir.file("KV9TM.uir")), before_(fs::current_path()) {
        std::ofstream(file_) << "no panel definition here\n";
        fs::current_path(dir.path());
    }
    ~BrokenResourceFile() {
        fs::current_path(before_);
        std::error_code ec;
        fs::remove(file_, ec);
    }
    BrokenResourceFile(const BrokenResourceFile&) = delete;
    BrokenResourceFile& operator=(const BrokenResourceFile&) = delete;

  private:
    fs::path file_;
    fs::path before_;
};

}  // namespace

TEST_F(Configuration, APanelThatCannotBeLoadedLeavesItsCallerAsItWas) {
    struct Case {
        const char* what;
        int button;
        int* handle;
    };
    const Case cases[] = {
        {"data acquisition", PRINCIPAL_TOMA_DATOS, &panel_toma_datos},
        {"configuration", PRINCIPAL_CONFIGURACION, &panel_configuracion},
        {"digital output", PRINCIPAL_SALIDA_DIGITAL, &panel_salida_digital},
    };
    {
        BrokenResourceFile broken(dir_);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto before = rt::ui::panel_handles();
            const std::size_t m = mark();
            ASSERT_TRUE(ut::press(panel_principal, c.button));
            ut::run_until_idle();
            EXPECT_EQ(rt::ui::panel_handles(), before);
            EXPECT_EQ(*c.handle, 0);
            EXPECT_TRUE(ut::visible(panel_principal));
            EXPECT_TRUE(sent_since(m).empty());
        }
    }

    // The counters panel opens inside the configuration panel, which stays.
    open();
    BrokenResourceFile broken(dir_);
    const auto before = rt::ui::panel_handles();
    ASSERT_TRUE(ut::press(panel_configuracion, CONFIG_CONTADORES));
    ut::run_until_idle();
    EXPECT_EQ(rt::ui::panel_handles(), before);
    EXPECT_EQ(panel_contadores, 0);
    EXPECT_TRUE(ut::visible(panel_configuracion));
    EXPECT_FALSE(ut::visible(panel_principal));
}
