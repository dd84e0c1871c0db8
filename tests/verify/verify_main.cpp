// Qt SQL loads its drivers through the application object; a test server
// started on the way is stopped at the end.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "pg_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    qm7rt::records::testing::stopSharedServer();
    return result;
}
