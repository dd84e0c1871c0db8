// Qt SQL loads its drivers through the application object, and certificates
// need Qt's fonts: a GUI application on the offscreen platform.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "pg_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    qm7rt::records::testing::stopSharedServer();
    return result;
}
