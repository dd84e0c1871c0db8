#include "records/whole_file.h"

#include <QFile>

#include "os/system.h"

namespace qm7rt::records {

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    std::string why;
    if (!os::replaceFile(path.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                         &why))
        return fail(QString::fromStdString(why));
    // A disk may still take less than it said it did: only what reads back counts.
    QFile back(path);
    if (!back.open(QIODevice::ReadOnly)) return fail(back.errorString());
    const QByteArray read = back.readAll();
    back.close();
    if (read != bytes) {
        QFile::remove(path);
        return fail(QString("写入后读回的内容不完整（读回 %1 字节，应为 %2 字节），磁盘可能已满")
                        .arg(read.size())
                        .arg(bytes.size()));
    }
    return true;
}

}  // namespace qm7rt::records
