#include "records/whole_file.h"

#include <QFile>
#include <QSaveFile>

namespace qm7rt::records {

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
        // Gone out of scope uncommitted, the temporary file is removed.
        if (file.write(bytes) != bytes.size() || !file.flush()) return fail(file.errorString());
        if (!file.commit()) return fail(file.errorString());
    }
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
