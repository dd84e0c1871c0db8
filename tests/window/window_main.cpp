// The real window's tests run on an offscreen screen of a known size:
// 1024x768 unless --screen=WxH says otherwise (the platform's own default is
// 800x600). Qt reads the size from a configuration file named on the
// platform's option string.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "ui/look.h"
#include "window_fixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int width = 1024, height = 768;
    for (int i = 1; i < argc; ++i) std::sscanf(argv[i], "--screen=%dx%d", &width, &height);
    qm7rt::windowtest::screenSize = QSize(width, height);

    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("qm7rt-screen-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(config);
        out << "{\"windowFrameMargins\": false, \"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": "
            << width << ", \"height\": " << height << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));

    QApplication app(argc, argv);
    qm7rt::ui::applyStationLook(app);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove(config, ec);
    return result;
}
